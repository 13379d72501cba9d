#include "RenderDll/Common/Models/Model.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/Animation.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Models/ModelMesh.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include "RenderDll/Common/Render3D.h"
#include "Shared/ResFile.h"

TArray<CModel*> gModels;
CResFile* gCurResFile;

// Highest level of detail looked for after a mesh or motion model.
static const int MAX_LOD_LEVELS = 15;

void* CModel::operator new(size_t size) noexcept
{
  return RendNew(size);
}

void CModel::operator delete(void* block)
{
  RendDelete(block);
}

CModel::CModel()
  : mnRegistry(0), mbLoadPending(1), mbLoaded(0), mType(MODEL_BASE), mMins{}, mMaxs{},
    mRadius(0)
{
  mName[0] = 0;
}

CModel::~CModel() noexcept(false) {}
void CModel::mfLoadModel() {}
void CModel::mfOcclude() {}
void CModel::mfReserved3(int) {}
int CModel::mfPlayAction(SAnimState*, const char*, int, int, int, int, int, SAnimEvent*, PFN_AnimEvent,
                         float, int)
{
  return 0;
}
int CModel::mfUpdateAnim(SAnimState*, CCObject*, float) { return 0; }
int CModel::mfUpdateAnimTimed(SAnimState*, CCObject*, float) { return 0; }
int CModel::mfStopChannels(SAnimState*, int) { return 0; }
int CModel::mfSetActionParam(SAnimState*, int, const char*, UAnimValue) { return 0; }
int CModel::mfGetAliasTransform(SAnimState*, const char*, float*) { return 0; }
int CModel::mfApplyChannels(SAnimState*, int) { return 0; }
int CModel::mfApplyChannelKeys(SAnimState*, int, float) { return 0; }
int CModel::mfUpdateChannelInfo(SAnimState*, float) { return 0; }
int CModel::mfTraceBones(SAnimState*, SBoneTrace*, const SBoneTraceRequest*, const SBoneTraceEntity*)
{
  return 1;
}
int CModel::mfReserved14(int, int, int, int) { return 1; }
float CModel::mfGetBoneDamageScale(int) { return 1.0f; }
int CModel::mfAddDamageAll(CCObject*, float, float, float) { return -1; }
int CModel::mfAddBoneDamage(CCObject*, float, int, float, float) { return -1; }
int CModel::mfGetBoneGroup(int) { return 0; }
int CModel::mfGetBoneGroupType(int) { return 0; }
void CModel::mfGetAliasPosition(CCObject*, const char*, float*) {}
int CModel::mfGetNumBones() { return 0; }
int CModel::mfGetNumGroups() { return 0; }
int CModel::mfGetAliasBone(const char*) { return 0; }
void CModel::mfGetBoneBounds(int, float*, float*) {}
int CModel::mfGetBoneInfo(int) { return 0; }

CModelBrush::CModelBrush() : mnFirstSurface(0), mnSurfaces(0)
{
  mType = MODEL_BRUSH;
}

bool CModel::mfIsUsable() const
{
  if (mType == MODEL_MESH || mType == MODEL_MOTION || mType == MODEL_BSP)
    return mbLoaded != 0;
  return true;
}

// The class a name selects, by its first character or its extension (any letter case).
static CModel* NewModelForName(const char* name)
{
  if (name[0] == '*')
    return new CModelBrush;
  size_t len = strlen(name);
  const char* ext = len >= 4 ? name + len - 4 : "";
  if (!strcasecmp(ext, ".ylv"))
    return new CModelBsp;
  if (!strcasecmp(ext, ".ymd"))
    return new CRModelMotion;
  if (!strcasecmp(ext, ".ymm"))
    return new CRModelMesh;
  return new CModel;
}

// A new model of the same class as `like` (mesh or motion), for a level of detail.
static CModel* NewModelLike(const CModel* like)
{
  if (like->mType == MODEL_MESH)
    return new CRModelMesh;
  return new CRModelMotion;
}

// Links `level` after `previous` in a mesh or motion model's chain of levels of detail. A level
// of the other class, or one that would close a loop (a level registered before under a name of
// the chain), is not linked.
static bool LinkLevel(CModel* previous, CModel* level)
{
  if (previous->mType != level->mType)
    return false;
  if (level->mType == MODEL_MESH)
  {
    for (CRModelMesh* m = (CRModelMesh*)level; m; m = m->mpNextLevel)
      if (m == previous)
        return false;
    ((CRModelMesh*)previous)->mpNextLevel = (CRModelMesh*)level;
    return true;
  }
  for (CRModelMotion* m = (CRModelMotion*)level; m; m = m->mpNextLevel)
    if (m == previous)
      return false;
  ((CRModelMotion*)previous)->mpNextLevel = (CRModelMotion*)level;
  return true;
}

// Longer names are cut to the field.
static void SetModelName(CModel* model, const char* name)
{
  size_t len = strnlen(name, sizeof(model->mName) - 1);
  memcpy(model->mName, name, len);
  model->mName[len] = 0;
}

// Appends a model to the registry; false (nothing registered) when the array cannot grow.
static bool Register(CModel* model)
{
  int index = gModels.AddElem(model);
  if (index < 0)
    return false;
  model->mnRegistry = index;
  return true;
}

static CModel* FindRegistered(const char* name)
{
  for (int i = 0; i < gModels.Num(); i++)
    if (gModels[i] && !strcasecmp(gModels[i]->mName, name))
      return gModels[i];
  return nullptr;
}

CModel* CModel::mfFindName(const char* name)
{
  CModel* model = nullptr;
  RGUARD("CModel::mfFindName")
  {
    if (!name || !name[0])
    {
      gpConsole->ErrorPrintf("CModel::mfFindName: NULL name\n");
      return nullptr;
    }
    // A name that does not fit the field is refused: cut, it would lose the extension that
    // chooses the class and name another file.
    if (strnlen(name, MAX_MODEL_NAME) >= MAX_MODEL_NAME)
    {
      gpConsole->ErrorPrintf("CModel::mfFindName: name too long (more than %d characters)\n",
                             MAX_MODEL_NAME - 1);
      return nullptr;
    }
    model = FindRegistered(name);
    if (model)
      return model;

    if (!gModels.Num())
    {
      CModel* null = new CModel;
      if (!null)
        return nullptr;
      SetModelName(null, "NULL model");
      null->mbLoadPending = 0;
      if (!Register(null))
      {
        delete null;
        return nullptr;
      }
    }

    model = NewModelForName(name);
    if (!model)
      return nullptr;
    SetModelName(model, name);
    model->mbLoadPending = 1;
    if (!Register(model))
    {
      delete model;
      return nullptr;
    }
  }
  RUNGUARD;
  return model;
}

CModel* CModel::mfForName(const char* name, int report)
{
  CModel* model = nullptr;
  RGUARD("CModel::mfForName")
  {
    model = mfFindName(name);
    if (model)
      model = model->mfLoadModel(report);
  }
  RUNGUARD;
  return model;
}

// Reports a file that does not open: the error print only when asked for, the level-3 line always.
static void ReportMissing(const char* path, const char* kind, int report)
{
  if (report)
    gpConsole->ErrorPrintf("CModel::mfLoadModel: <%s> not found", path);
  gpConsole->LevelPrintf(3, "Can't load %s model '%s'\n", kind, path);
}

// The name without its extension (the last '.' after the last separator), into out.
static void StripExtension(const char* name, char* out, size_t size)
{
  snprintf(out, size, "%s", name);
  char* dot = strrchr(out, '.');
  if (dot && !strchr(dot, '/') && !strchr(dot, '\\'))
    *dot = 0;
}

// Loads levels 1 to 15 of a mesh or motion model from the files "<path>_<n>.ymm" or ".ymd" that
// exist, each as a registered model of its own, and links them after the base model.
static void LoadLodChain(CModel* base, const char* fullPath)
{
  const bool mesh = base->mType == MODEL_MESH;
  const char* ext = mesh ? "ymm" : "ymd";
  char pathStem[HOST_MAX_PATH], nameStem[MAX_MODEL_NAME];
  StripExtension(fullPath, pathStem, sizeof(pathStem));
  StripExtension(base->mName, nameStem, sizeof(nameStem));

  CModel* previous = base;
  for (int level = 1; level <= MAX_LOD_LEVELS; level++)
  {
    char path[HOST_MAX_PATH + 16], name[MAX_MODEL_NAME + 16];
    snprintf(path, sizeof(path), "%s_%d.%s", pathStem, level, ext);
    CResFile* file = RendNewTagged<CResFile>("new", path);
    if (!file || !file->Open(1))
    {
      RendDestroy(file);
      return;
    }
    gCurResFile = file;
    snprintf(name, sizeof(name), "%s_%d.%s", nameStem, level, ext);
    CModel* lod = FindRegistered(name);
    if (!lod)
    {
      lod = NewModelLike(base);
      if (lod)
      {
        SetModelName(lod, name);
        lod->mbLoadPending = 0;
        if (Register(lod))
          lod->mfLoadModel();
        else
        {
          delete lod;
          lod = nullptr;
        }
      }
    }
    RendDestroy(file);
    gCurResFile = nullptr;
    if (!lod || !lod->mbLoaded || !LinkLevel(previous, lod))
    {
      gpConsole->LevelPrintf(3, "Can't load LOD level %d for %s model '%s' (skipping)\n", level,
                             mesh ? "Mesh" : "Motion", base->mName);
      return;
    }
    previous = lod;
  }
}

CModel* CModel::mfLoadModel(int report)
{
  RGUARD("CModel::mfLoadModel")
  {
    if (!mbLoadPending)
    {
      if (!mfIsUsable())
        return nullptr;
      // A loaded world asked for again is the level the host goes to.
      if (mType == MODEL_BSP && mbLoaded)
        static_cast<CModelBsp*>(this)->mfMakeCurrent();
      return this;
    }
    mbLoadPending = 0;

    if (mType == MODEL_BSP || mType == MODEL_MESH || mType == MODEL_MOTION)
    {
      const char* kind = mType == MODEL_BSP ? "BSP" : mType == MODEL_MESH ? "Mesh" : "Motion";
      char path[HOST_MAX_PATH];
      path[0] = 0;
      gpFileSystem->MakePath(mName, mType == MODEL_BSP ? gWorldsPath : gModelsPath, path);
      CResFile* file = RendNewTagged<CResFile>("new", path);
      if (!file || !file->Open(1))
      {
        RendDestroy(file);
        ReportMissing(path, kind, report);
        return nullptr;
      }
      gCurResFile = file;
      mfLoadModel();
      if (mType == MODEL_BSP)
      {
        gpMemory->Compact();
        // The world keeps copies of what it needs; the pack and its lumps go now.
        file->mfClose();
        RendDestroy(file);
        gCurResFile = nullptr;
      }
      else
      {
        RendDestroy(file);
        gCurResFile = nullptr;
        LoadLodChain(this, path);
      }
      return mbLoaded ? this : nullptr;
    }

    mbLoaded = 1;
  }
  RUNGUARD;
  return this;
}

void CModel::mfClearAll()
{
  RGUARD("CModel::mfClearAll")
  {
    if (!gModels.Num())
      return;
    for (int i = 0; i < gModels.Num(); i++)
      delete gModels[i];
    gModels.Free();
    // The controllers go with the motion models that named them.
    CMAnimation::mfClearAll();
  }
  RUNGUARD;
}

int ModelIdForName(const char* name)
{
  CModel* model = gpRender ? gpRender->mfLoadModel(name, 1) : nullptr;
  return model ? model->mnRegistry : 0;
}

// The host's model request goes through the registry: flag 1 asks for no error on a miss.
CModel* CRender3D::mfLoadModel(const char* name, int flags)
{
  CModel* model = nullptr;
  RGUARD("CRender3D::mfLoadModel")
  {
    // A model's effectors come from a registry set up as the open's would be.
    EffectorsSetUpBeforeOpen();
    model = CModel::mfForName(name, (flags & 1) ? 0 : 1);
  }
  RUNGUARD;
  return model;
}
