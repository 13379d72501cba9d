// The effector registry: the script index of both categories, the effector table with its ordinary
// and copy ids, lookups by name with lightmap copies and automatic effectors, and the system
// effectors.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <set>
#include <utility>

#include "Platform/Win32/CRuntime.h"
#include "Platform/Win32/FileSystem.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/BackEnd.h"
#include "RenderDll/Common/Effectors/EffectorHolds.h"
#include "RenderDll/Common/Effectors/EffectorInternal.h"
#include "RenderDll/Common/Effectors/HWShaders.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Effectors/LightMaterial.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RendElements/ClientPoly.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Common/View/RenderView.h"
#include "Shared/AddressSet.h"
#include "Shared/Basic/Names.h"

CEffector gEf;
TArray<SEffector*> gEffectors;
SEffector* gpDefaultEffector;
SEffector* gpStencilShadowEffector;
SEffector* gpDefaultModelEffector;
SEfEditorRecord* gEfEditorRecords;
TArray<int>* gEfProcNumbers;

// Silences the progress messages of later builds of the system effectors.
static int sbSystemBuilt;

// Ordinary ids by name: chains through sNameNext from the head of the name's bucket, so that a
// lookup visits only the effectors of that name. Entries are checked against mName on use.
const int EF_NAME_BUCKETS = 4096;
static int sNameHead[EF_NAME_BUCKETS];   // id + 1, 0 = empty
static int sNameNext[EF_TABLE_SIZE];     // id + 1 of the next entry, 0 = end
static int snHoles;                      // emptied ordinary ids below mnEffectors

// What each ordinary effector was asked for, so that it can be compiled again for another device.
struct SEfRequest
{
  int mnLightmap;        // the lightmap page asked for; -1 none, -2 the white texture
  int mFlags;            // the request's flags
  bool mbNamed;          // compiled for its name (the registry's own white effectors are not)
};
static SEfRequest sRequests[EF_TABLE_SIZE];

static int NameBucket(const char* name)
{
  return (int)(NameHash(name) & (EF_NAME_BUCKETS - 1));
}

// Enters an ordinary effector under its current name.
static void NameIndexAdd(SEffector* ef)
{
  if (ef->mId < 0 || ef->mId >= MAX_EFFECTORS)
    return;
  int b = NameBucket(ef->mName);
  sNameNext[ef->mId] = sNameHead[b];
  sNameHead[b] = ef->mId + 1;
}

static void NameIndexRemove(SEffector* ef)
{
  if (ef->mId < 0 || ef->mId >= MAX_EFFECTORS)
    return;
  for (int* link = &sNameHead[NameBucket(ef->mName)]; *link; link = &sNameNext[*link - 1])
    if (*link == ef->mId + 1)
    {
      *link = sNameNext[ef->mId];
      sNameNext[ef->mId] = 0;
      return;
    }
}

static void NameIndexClear()
{
  memset(sNameHead, 0, sizeof(sNameHead));
  memset(sNameNext, 0, sizeof(sNameNext));
  snHoles = 0;
}

// Every effector of the table by its address, so that a handle the host kept past the free of its
// effector is refused without being read.
static TAddressSet<2 * EF_TABLE_SIZE> sAddresses;

bool EffectorIsLive(const SEffector* ef)
{
  if (!ef)
    return false;
  if (sAddresses.Has(ef))
    return true;
  // An effector a caller put in the table itself (the tests' and benchmarks' own) is live too.
  for (int i = 0; i < gEffectors.Num(); i++)
    if (gEffectors[i] == ef)
      return true;
  return false;
}

// Who holds each effector of the table besides the host, by id.
struct SEfHolds
{
  int mnHolds;         // the worlds, models, elements and fonts that draw through it
  bool mbSystem;       // one of the registry's system effectors, held while the table stands
  bool mbFreed;        // the host freed it while it was held: it goes with the last hold
  uint32_t mnSerial;   // the allocation in this id, from sLastSerial; 0 for none
};
static SEfHolds sHolds[EF_TABLE_SIZE];
// Bumped by each allocation and never reset, so that no two records made in one process share a
// serial, across clears too.
static uint32_t sLastSerial;

// The holds of a live effector of the table; null for any other.
static SEfHolds* HoldsOf(const SEffector* ef)
{
  if (!EffectorIsLive(ef) || ef->mId < 0 || ef->mId >= EF_TABLE_SIZE ||
      gEffectors.Num() <= ef->mId || gEffectors[ef->mId] != ef)
    return nullptr;
  return &sHolds[ef->mId];
}

// The holds of the effector a hold names: live, at that address, of that allocation.
static SEfHolds* HoldsOf(const SEffector* ef, uint32_t serial)
{
  SEfHolds* h = HoldsOf(ef);
  return h && h->mnSerial == serial ? h : nullptr;
}

// One hold more on a live effector of the table; the serial it is held by, 0 for anything else.
static uint32_t Hold(SEffector* ef)
{
  SEfHolds* h = HoldsOf(ef);
  if (!h)
    return 0;
  h->mnHolds++;
  return h->mnSerial;
}

// One hold less; a let-go of the last hold deletes an effector the host freed meanwhile. A hold
// whose effector is gone (its address perhaps another's since) is passed over unread.
static void LetGo(SEffector* ef, uint32_t serial)
{
  SEfHolds* h = HoldsOf(ef, serial);
  if (!h || h->mnHolds <= 0)
    return;
  if (--h->mnHolds == 0 && h->mbFreed && !h->mbSystem)
    gEf.mfDelete(ef);
}

void EffectorFree(SEffector* ef)
{
  SEfHolds* h = HoldsOf(ef);
  if (!h)
    return;
  if (h->mnHolds > 0 || h->mbSystem)
    h->mbFreed = true;
  else
    gEf.mfDelete(ef);
}

void CEffectorHold::Set(SEffector* ef)
{
  // The new one is held before the old one goes: they may be the same.
  const uint32_t serial = Hold(ef);
  SEffector* const before = mpEf;
  const uint32_t beforeSerial = mnSerial;
  mpEf = ef;
  mnSerial = serial;
  if (before)
    LetGo(before, beforeSerial);
}

SEffector* CEffectorHold::Get() const
{
  if (!mpEf || !mnSerial)
    return mpEf;
  return HoldsOf(mpEf, mnSerial) ? mpEf : nullptr;
}

void CEffectorHolds::Take(SEffector* ef)
{
  SEfHolds* const h = HoldsOf(ef);
  if (!h)
    return;
  // The held ones in address order: a world's thousands of surfaces look their effector up in the
  // few it holds.
  SHeld* const first = mHeld.mData;
  const int lo = (int)(std::lower_bound(first, first + mHeld.Num(), ef,
                                        [](const SHeld& a, const SEffector* b) {
                                          return std::less<const SEffector*>()(a.mpEf, b);
                                        }) -
                       first);
  if (lo < mHeld.Num() && mHeld[lo].mpEf == ef)
  {
    // Held already; or an entry of a record gone with a clear, whose address this one took.
    if (mHeld[lo].mnSerial != h->mnSerial)
    {
      mHeld[lo].mnSerial = h->mnSerial;
      h->mnHolds++;
    }
    return;
  }
  if (!mHeld.Grow(1))
    return;
  memmove((void*)&mHeld[lo + 1], &mHeld[lo], sizeof(SHeld) * (size_t)(mHeld.Num() - 1 - lo));
  mHeld[lo] = {ef, h->mnSerial};
  h->mnHolds++;
}

void CEffectorHolds::LetGoAll()
{
  // Each goes before it is let go: a let-go may delete an effector whose going lets go of more.
  while (mHeld.Num())
  {
    const SHeld held = mHeld[--mHeld.mnUse];
    LetGo(held.mpEf, held.mnSerial);
  }
  mHeld.Free();
}

static const SParseToken gEfKwScript[] = {
  {1, ".StartScript"}, {2, ".EndScript"}, {3, ".Effector"}, {4, "Version"}, {0, nullptr}};
static const SParseToken gEfKwListScript[] = {
  {1, ".StartScript"}, {2, ".EndScript"}, {3, ".Effector"}, {4, "Version"}, {0, nullptr}};

int EfNameBucket(const char* name)
{
  return (int)(NameHash(name) & 0x1FFF);
}

int SEffector::mfIsPlaying(CCObject* obj, float time)
{
  if (mpClientEffect)
    return mpClientEffect->mfIsPlaying(this, obj, time);
  for (int l = 0; l < mLayers.Num(); l++)
  {
    SEfLayer& layer = mLayers[l];
    for (int t = 0; t < layer.mTexLayers.Num(); t++)
    {
      STexSequence* seq = layer.mTexLayers[t]->mpSequence;
      if (!seq || seq->mTime == 0 || !seq->mpFirst || seq->mnFrames <= 0)
        continue;
      if (!SequenceFrame(seq, SequenceFrameCount(obj, time, seq)))
        return 0;
    }
  }
  return 1;
}

// ---- script index ----

// The directory of a category, with "/" at the end; the hardware category adds the back-end's
// and the hardware level's directories. False when the category has no directory.
static bool CategoryDir(int category, char* out)
{
  out[0] = 0;
  const char* base = gEffectorsPath[category] ? gEffectorsPath[category] : "";
  if (gpFileSystem)
    gpFileSystem->MakePath("", base, out);
  else
    snprintf(out, HOST_MAX_PATH, "%s", base);
  for (char* c = out; *c; c++)
    if (*c == '\\')
      *c = '/';
  if (category == 0)
    return true;

  size_t n = strlen(out);
  if (n && out[n - 1] != '/' && n + 1 < HOST_MAX_PATH)
  {
    out[n] = '/';
    out[n + 1] = 0;
  }
  int kind = gpRender ? gpRender->mfGetBackEndKind() : gnBackEndKind;
  if (kind == 4)
    StrAppend(out, HOST_MAX_PATH, "OpenGL/");
  else if (kind == 3)
    StrAppend(out, HOST_MAX_PATH, "Direct3D/");
  int features = gpRender ? gpRender->mFeatures : 0;
  if (features & RFT_HW_GF2)
    StrAppend(out, HOST_MAX_PATH, "GF2/");
  else if (features & RFT_HW_GF3)
    StrAppend(out, HOST_MAX_PATH, "GF3/");
  else
    return false;
  return true;
}

void CEffector::mfLoadEffectorFiles(int category)
{
  mnScriptFiles[category] = 0;
  mnCategory = category;

  char* dir = mEfDirs[category];
  bool hasDir = CategoryDir(category, dir);
  if (category == 1)
  {
    if (!hasDir)
      return;
    gpConsole->LevelPrintf(4, "\n  Load all hardware effectors (scanning directory '%s')...\n", dir);
  }
  else
    gpConsole->LevelPrintf(4, "\n  Load all common effectors (scanning directory '%s')...\n", dir);

  int n = mfFindScriptFiles(dir, 0);
  if (!n)
  {
    gpConsole->LevelPrintf(4, "Effectors couldn't be found (assume defaults)\n\n");
    return;
  }
  if (n == MAX_EF_FILES)
    gpConsole->LevelPrintf(4, "MAX_EF_FILES were hit (skipping)\n");
  gpConsole->LevelPrintf(4, "  %d Effector files found.\n\n", n);
  mnScriptFiles[category] = n;

  if (!mScriptMaps[category])
    mScriptMaps[category] = RendNewTagged<TMap<int, SEfScriptEntry*>>("new TMap");

  // The parser writes NULs into the text it reads: scan a copy's worth of damage, then restore.
  for (int f = 0; f < n; f++)
  {
    char* text = mScriptTexts[category][f];
    size_t len = strlen(text) + 1;
    char* saved = (char*)RendAlloc(len, "malloc");
    if (!saved)
      continue;
    memcpy(saved, text, len);
    mfScanScript(text, f);
    memcpy(text, saved, len);
    RendDelete(saved);
  }
}

namespace
{
// Directories already entered by the current search, by identity: a cycle of links is entered
// once.
std::set<std::pair<uint64_t, uint64_t>>* spVisitedDirs;
}  // namespace

int CEffector::mfFindScriptFiles(const char* dir, int n)
{
  if (n >= MAX_EF_FILES)
    return MAX_EF_FILES;

  std::set<std::pair<uint64_t, uint64_t>> visited;
  bool outer = !spVisitedDirs;
  if (outer)
    spVisitedDirs = &visited;

  char spec[HOST_MAX_PATH * 2];
  snprintf(spec, sizeof(spec), "%s*.*", dir);
  for (char* c = spec; *c; c++)
    if (*c == '/')
      *c = '\\';

  _finddata_t fd;
  intptr_t h = _findfirst(spec, &fd);
  if (h != -1)
  {
    do
    {
      if (fd.name[0] == '.')
        continue;
      char path[HOST_MAX_PATH * 2];
      snprintf(path, sizeof(path), "%s%s", dir, fd.name);
      if (fd.attrib & _A_SUBDIR)
      {
        if (!spVisitedDirs->insert({fd.device, fd.inode}).second)
          continue;
        if (strlen(path) + 2 >= HOST_MAX_PATH)
          continue;
        StrAppend(path, sizeof(path), "/");
        n = mfFindScriptFiles(path, n);
        if (n >= MAX_EF_FILES)
          break;
        continue;
      }
      size_t len = strlen(path);
      if (len < 5 || _stricmp(path + len - 4, ".yes"))
        continue;
      // Only regular files: opening a pipe or a device of that name would wait or read for ever.
      struct stat st;
      if (stat(FileResolvePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        continue;
      FILE* f = FileOpenUnbuffered(path);
      if (!f)
        continue;
      fseek(f, 0, SEEK_END);
      long size = ftell(f);
      fseek(f, 0, SEEK_SET);
      if (size <= 0)
      {
        fclose(f);
        continue;
      }
      char* text = (char*)RendAlloc((size_t)size + 1, "malloc");
      if (!text)
      {
        fclose(f);
        gpConsole->ErrorPrintf("Can't allocate %d bytes for effector file '%s'\n", (int)size + 1, path);
        continue;
      }
      size_t got = fread(text, 1, (size_t)size, f);
      fclose(f);
      text[got] = 0;
      const char* rel = path;
      size_t base = strlen(mEfDirs[mnCategory]);
      if (!_strnicmp(path, mEfDirs[mnCategory], (unsigned long)base))
        rel = path + base;
      size_t relLen = strlen(rel) + 1;
      char* name = (char*)RendAlloc(relLen, "malloc");
      if (!name)
      {
        RendDelete(text);
        continue;
      }
      memcpy(name, rel, relLen);
      RendDelete(mScriptTexts[mnCategory][n]);
      RendDelete(mScriptFileNames[mnCategory][n]);
      mScriptTexts[mnCategory][n] = text;
      mScriptFileNames[mnCategory][n] = name;
      if (n == MAX_EF_FILES - 1)
      {
        n = MAX_EF_FILES;
        break;
      }
      n++;
    } while (_findnext(h, &fd) == 0);
    _findclose(h);
  }

  if (outer)
    spVisitedDirs = nullptr;
  return n;
}

// Reads the file's objects up to ".EndScript"; calls `onEffector` for each ".Effector" with a
// quoted name and a body. False when the version is wrong.
template <class F>
static bool WalkScript(char* text, const SParseToken* table, F onEffector)
{
  char* cur = text;
  char* name;
  char* data;
  bool started = false;
  int id;
  while ((id = ParseGetObject(&cur, table, &name, &data)) >= 0)
  {
    if (!started)
    {
      if (id == 1)
        started = true;
      continue;
    }
    if (id == 2)
      break;
    if (id == 3)
    {
      if (!name || !data)
      {
        gpConsole->LevelPrintf(3, "Effector without a name or a body in script (skipping)\n");
        continue;
      }
      onEffector(name, data);
    }
    else if (id == 4)
    {
      float v = data ? ParseGetFloat(data) : (name ? ParseGetFloat(name) : 0.0f);
      if (v != 1.0f)
      {
        gpConsole->LevelPrintf(3, "Effector Script version (%f) must be %f\n", v, 1.0);
        return false;
      }
    }
  }
  return true;
}

void CEffector::mfScanScript(char* text, int file)
{
  RGUARD("CEffector::mfScanScript")
  {
    TMap<int, SEfScriptEntry*>* map = mScriptMaps[mnCategory];
    if (!map)
      return;
    WalkScript(text, gEfKwScript, [&](char* name, char* body) {
      CName cn(name, 1);
      int bucket = EfNameBucket(name);
      SEfScriptEntry* last = nullptr;
      for (SEfScriptEntry* e = map->FindRef(bucket); e; e = e->mpNext)
      {
        if (e->mNameId == cn.mNameIndex)
        {
          gpConsole->LevelPrintf(3, "Effector '%s' is duplicated\n", name);
          return;
        }
        last = e;
      }
      SEfScriptEntry* e = (SEfScriptEntry*)RendAlloc(sizeof(SEfScriptEntry), "new SEfScriptEntry");
      if (!e)
        return;
      e->mNameId = cn.mNameIndex;
      e->mnFile = file;
      e->mnOffset = (int)(body - text);
      e->mnLength = (int)strlen(body);
      e->mpNext = nullptr;
      if (last)
        last->mpNext = e;
      else
        map->Set(bucket, e);
    });
  }
  RUNGUARD;
}

static char* sListNames[MAX_EF_FILES + 1];

char** CEffector::mfListInScript(char* text)
{
  char** result = nullptr;
  RGUARD("CEffector::mfListInScript")
  {
    int n = 0;
    bool ok = WalkScript(text, gEfKwListScript, [&](char* name, char*) {
      if (n >= MAX_EF_FILES)
        return;
      RendDelete(sListNames[n]);
      size_t len = strlen(name) + 1;
      sListNames[n] = (char*)RendAlloc(len, "malloc");
      if (sListNames[n])
      {
        memcpy(sListNames[n], name, len);
        n++;
      }
    });
    for (int i = n; i <= MAX_EF_FILES && sListNames[i]; i++)
    {
      RendDelete(sListNames[i]);
      sListNames[i] = nullptr;
    }
    result = ok ? sListNames : nullptr;
  }
  RUNGUARD;
  return result;
}

char* CEffector::mfGetScript(const char* name)
{
  TMap<int, SEfScriptEntry*>* map = mScriptMaps[mnCategory];
  if (!map || !name)
    return nullptr;
  CName cn(name, 0);
  if (!cn.mNameIndex)
    return nullptr;
  for (SEfScriptEntry* e = map->FindRef(EfNameBucket(name)); e; e = e->mpNext)
  {
    if (e->mNameId != cn.mNameIndex)
      continue;
    char* copy = (char*)RendAlloc((size_t)e->mnLength + 1, "new");
    if (!copy)
      return nullptr;
    memcpy(copy, mScriptTexts[mnCategory][e->mnFile] + e->mnOffset, (size_t)e->mnLength);
    copy[e->mnLength] = 0;
    return copy;
  }
  return nullptr;
}

SEffector* CEffector::mfCompileForName(const char* name, SEffector* ef)
{
  int saved = mnCategory;
  const char* savedScript = gParseScriptName;
  gParseScriptName = nullptr;

  mnCategory = 1;
  char* script = mfGetScript(name);
  if (!script)
  {
    mnCategory = 0;
    int features = gpRender ? gpRender->mFeatures : 0;
    size_t len = strlen(name);
    if ((features & (RFT_BUMP_DOT3 | RFT_BUMP_EMBM)) && !(len >= 5 && !_stricmp(name + len - 5, "_bump")))
    {
      char bump[128];
      snprintf(bump, sizeof(bump), "%s_bump", name);
      script = mfGetScript(bump);
    }
    if (!script)
      script = mfGetScript(name);
  }
  if (!script)
  {
    mnCategory = saved;
    gParseScriptName = savedScript;
    return nullptr;
  }

  char header[160];
  snprintf(header, sizeof(header), "Effector '%s' script error!\n", name);
  gParseScriptName = header;
  mfCompile(ef, script);
  gParseScriptName = savedScript;
  RendDelete(script);
  mnCategory = saved;
  return ef;
}

// ---- the table ----

// The back-end's render routine for an effector of the type.
static PFN_RenderRoutine RenderRoutineFor(int type)
{
  int kind = 0;
  if (type == 5)
    kind = r_MotModelRenderType.mIntValue ? 0 : 2;
  else if (type == 6)
    kind = 4;
  return gpRender ? gpRender->mfGetRenderRoutine(kind) : nullptr;
}

SEffector* CEffector::mfAlloc(int type, int id)
{
  if (!gEffectors.mData)
    return nullptr;
  if (type == 7)
  {
    id = -1;
    for (int i = mnCopyBase; i < EF_TABLE_SIZE; i++)
      if (!gEffectors[i])
      {
        id = i;
        break;
      }
    if (id < 0)
    {
      gpConsole->LevelPrintf(3, "MAX_COPY_EFFECTORS hit\n");
      return nullptr;
    }
  }
  else
  {
    if (mnEffectors >= mnMaxEffectors)
    {
      gpConsole->LevelPrintf(3, "MAX_EFFECTORS hit\n");
      return nullptr;
    }
    if (id < 0)
      id = mnEffectors++;
  }

  void* block = gpMemory->Alloc(sizeof(SEffector), "new SEffector");
  if (!block)
  {
    gpConsole->ErrorPrintf("CEffector::mfAlloc: Can't allocate effector %d\n", id);
    return nullptr;
  }
  memset(block, 0, sizeof(SEffector));
  SEffector* ef = new (block) SEffector;
  if (gEffectors[id])
    sAddresses.Remove(gEffectors[id]);
  gEffectors[id] = ef;
  sAddresses.Add(ef);
  sHolds[id] = {};
  if (++sLastSerial == 0)
    ++sLastSerial;
  sHolds[id].mnSerial = sLastSerial;
  ef->mId = id;

  ef->mpfnRender = RenderRoutineFor(type);
  ef->mType = type;
  sRequests[id] = {-1, 0, false};
  return ef;
}

// Points the first lightmap texture layer at `lm`.
static void RetargetLightmapLayer(SEffector* ef, STexPic* lm)
{
  for (int l = 0; l < ef->mLayers.Num(); l++)
    for (int t = 0; t < ef->mLayers[l].mTexLayers.Num(); t++)
      if (ef->mLayers[l].mTexLayers[t]->mbLightmap)
      {
        ef->mLayers[l].mTexLayers[t]->mpTexture = lm;
        return;
      }
}

static STexPic* WhiteTexture()
{
  return gpRender ? gpRender->mpWhiteTexture : nullptr;
}

// Pages are numbered from 0, so a lightmap number equal to the count names no page either.
static int RequestedLightmap(int L)
{
  return L >= gnLightmapPics ? -1 : L;
}

SEffector* CEffector::mfFind(const char* nameIn, int L, int t, SEffector** templOut)
{
  L = RequestedLightmap(L);
  char name[64];
  StrCopy(name, sizeof(name), nameIn ? nameIn : "");

  // The scan in id order, over the effectors of this name only: the first that fits is
  // returned, the first with a lightmap of its own is the template for a copy.
  SEffector* found = nullptr;
  SEffector* templ = nullptr;
  bool anyType = gbYelvarMap || gbNoGraphics;
  for (int link = sNameHead[NameBucket(name)]; link; link = sNameNext[link - 1])
  {
    SEffector* ef = link - 1 < mnEffectors ? gEffectors[link - 1] : nullptr;
    if (!ef || _stricmp(ef->mName, name))
      continue;
    if (anyType)
    {
      if (!found || ef->mId < found->mId)
        found = ef;
      continue;
    }
    if (ef->mType != t)
      continue;
    if ((ef->mnLightmap == L || ef->mnLightmap == -3) && (!found || ef->mId < found->mId))
      found = ef;
    if (ef->mnLightmap >= 0 && (!templ || ef->mId < templ->mId))
      templ = ef;
  }
  if (templOut)
    *templOut = templ;
  return found;
}

SEffector* CEffector::mfForName(const char* nameIn, int L, int t, int flags)
{
  SEffector* result = nullptr;
  RGUARD("CEffector::mfForName")
  {
    L = RequestedLightmap(L);
    char name[64];
    StrCopy(name, sizeof(name), nameIn ? nameIn : "");
    SEffector* templ = nullptr;
    if (SEffector* found = mfFind(name, L, t, &templ))
    {
      // Asked for again, it is the asker's again: a free the host made while it was held is
      // forgotten.
      if (SEfHolds* h = HoldsOf(found))
        h->mbFreed = false;
      return found;
    }

    // The last empty entry below the count.
    int empty = -1;
    for (int i = mnEffectors - 1; snHoles > 0 && i >= 0; i--)
      if (!gEffectors[i])
      {
        empty = i;
        break;
      }

    int id = (empty >= 0 && !templ) ? empty : -1;
    SEffector* ef = mfAlloc(t, id);
    if (!ef)
      return gpDefaultEffector;

    if (id >= 0)
      snHoles--;
    if (templ)
    {
      int newId = ef->mId;
      ef->mfAssign(templ);
      ef->mId = newId;
      sRequests[newId] = {L, flags, true};
      NameIndexAdd(ef);
      ef->mSortKey = ((uint32_t)ef->mSort << 21 | (uint32_t)newId) << 7;
      if (ef->mpLightmap)
      {
        ef->mnLightmap = L;
        if (L == -2)
          ef->mpLightmap = WhiteTexture();
        else if (L == -1)
        {
          if (t == 1 && !gbNoGraphics)
            gpConsole->LevelPrintf(3,
                "$Lightmap specified in '%s', no lightmap found in Level file (probably need to re-BSP)\n",
                ef->mName);
          ef->mpLightmap = WhiteTexture();
        }
        else
          ef->mpLightmap = gLightmapPics[L];
        RetargetLightmapLayer(ef, ef->mpLightmap);
      }
      return ef;
    }

    StrCopy(ef->mName, sizeof(ef->mName), name);
    NameIndexAdd(ef);
    // The script is indexed under the whole name; the record keeps (and is compared by) its
    // first 63 characters.
    mfCompileNamed(ef, nameIn ? nameIn : "", L, t, flags);
    result = ef;
  }
  RUNGUARD;
  return result;
}

void CEffector::mfCompileNamed(SEffector* ef, const char* name, int L, int t, int flags)
{
  RGUARD("CEffector::mfCompileNamed")
  {
    sRequests[ef->mId] = {L, flags, true};
    // An effector compiled for other features than the rest of the table: the next open compiles
    // the table again.
    if (mnCompiledFeatures != EfCompileFeatures())
      mnCompiledFeatures = -1;
    ef->mnLightmap = L;
    if (L == -2)
      ef->mpLightmap = WhiteTexture();
    else if (L >= 0)
      ef->mpLightmap = gLightmapPics[L];
    if (mfCompileForName(name, ef))
      return;

    // No script: an automatic effector with one layer of the texture of that name.
    ef->mFlags |= EF_AUTOMATIC;
    if (!ef->mLayers.Grow(1))
      return;
    ef->mLayers.Shrink();
    SEfLayer& layer = ef->mLayers[0];
    memset((void*)&layer, 0, sizeof(layer));
    if (!layer.mfAddTexLayers(1))
      return;
    // Opaque, so it writes depth as a script's opaque layer does: a model of such an effector
    // would otherwise be covered by whatever farther away is drawn after it.
    layer.mState = LS_DEPTHWRITE;
    if (t == 4 && L == -1)
    {
      layer.mnRgbGen = 7;
      ef->mFlags |= EF_LIGHTING;
    }
    if (flags & 0x10)
    {
      layer.mState = BF_SRC_ALPHA | BD_ONE_MINUS_SRC_ALPHA << 4;
      layer.mnRgbGen = 11;
      layer.mColor[0] = layer.mColor[1] = layer.mColor[2] = 255;
      layer.mColor[3] = 127;
    }
    int texFlags = 3;
    if (t == 1)
      texFlags = (layer.mState & LS_ALPHATESTMASK) ? 0x4000000 : 0;
    layer.mTexLayers[0]->mpTexture =
        gpRender ? gpRender->mfLoadTexture(ef->mName, texFlags, (int)layer.mState, 0) : nullptr;
    mfPrepare(ef);
  }
  RUNGUARD;
}

void CEffector::mfRecompile(SEffector* ef)
{
  if (!ef || ef->mId < 0 || ef->mId >= mnCopyBase || ef->mId >= gEffectors.Num() ||
      gEffectors[ef->mId] != ef)
    return;
  RGUARD("CEffector::mfRecompile")
  {
    const int id = ef->mId, type = ef->mType;
    const SEfRequest request = sRequests[id];
    if (!request.mbNamed)
      return;
    char name[sizeof(ef->mName)];
    memcpy(name, ef->mName, sizeof(name));
    // The client effect stays: the world's objects were made by it and point at it. What its
    // compiling wrote into the effector comes along.
    CRendElement* element = ef->mpClientEffect;
    const uint32_t elementFlags = ef->mFlags & EF_NOBREAKABLE;
    ef->mpClientEffect = nullptr;
    ef->mfRelease();
    ef->SEffector::~SEffector();
    memset((void*)ef, 0, sizeof(SEffector));
    new (ef) SEffector;
    ef->mId = id;
    ef->mType = type;
    ef->mpfnRender = RenderRoutineFor(type);
    memcpy(ef->mName, name, sizeof(name));
    ef->mpClientEffect = element;
    if (element)
      ef->mFlags |= elementFlags;

    SEffector* const saved = mpRecompiling;
    mpRecompiling = ef;
    mfCompileNamed(ef, name, request.mnLightmap, type, request.mFlags);
    mpRecompiling = saved;
  }
  RUNGUARD;
}

SEffector* CEffector::mfCopy(SEffector* src)
{
  if (!src)
    return nullptr;
  SEffector* ef = mfAlloc(7, -1);
  if (!ef)
    return nullptr;
  int id = ef->mId;
  ef->mfAssign(src);
  ef->mId = id;
  return ef;
}

void CEffector::mfDelete(SEffector* ef)
{
  if (!ef)
    return;
  sAddresses.Remove(ef);
  if (ef->mId >= 0 && ef->mId < gEffectors.Num() && gEffectors[ef->mId] == ef)
  {
    gEffectors[ef->mId] = nullptr;
    sHolds[ef->mId] = {};
    if (ef->mId < gEf.mnEffectors)
    {
      NameIndexRemove(ef);
      snHoles++;
    }
  }
  if (ef == gpDefaultEffector)
    gpDefaultEffector = nullptr;
  if (ef == gpStencilShadowEffector)
    gpStencilShadowEffector = nullptr;
  if (ef == gpDefaultModelEffector)
    gpDefaultModelEffector = nullptr;
  // Nothing draws through an effector that is gone: the current world's sky and its lightning,
  // the sky zone its client effect places, a font, the batch, the queued polygons and items. What
  // another effector's sky keywords wrote over the world's goes with it.
  if (ef == gpSkyEffector)
    ClearWorldSky();
  EfGlobalBlocksWriterGone(ef);
  if (ef == gpLightningEffector)
    gpLightningEffector = nullptr;
  if (ef->mpClientEffect && ef->mpClientEffect == gEf.gpCurSkyZone)
    gEf.gpCurSkyZone = nullptr;
  if (gpRender)
    for (SFontInfo& font : gpRender->mFonts)
      if (font.mpEffector == ef)
        font.mpEffector = nullptr;
  if (gRenderBatch.mpEffector == ef)
    gRenderBatch.mpEffector = nullptr;
  ForgetEffectorPolys(ef);
  ef->mfRelease();
  ef->SEffector::~SEffector();
  gpMemory->Free(ef);
}

// ---- set-up ----

void CEffector::mfInit()
{
  if (!mbInitialised)
  {
    if (gbYelvarMap)
    {
      if (!gEfProcNumbers)
      {
        gEfProcNumbers = (TArray<int>*)RendAlloc(sizeof(TArray<int>) * EF_TABLE_SIZE, "new TArray");
        if (gEfProcNumbers)
          memset((void*)gEfProcNumbers, 0, sizeof(TArray<int>) * EF_TABLE_SIZE);
      }
      if (!gEfEditorRecords)
      {
        gEfEditorRecords =
            (SEfEditorRecord*)RendAlloc(sizeof(SEfEditorRecord) * EF_TABLE_SIZE, "new SEfEditorRecord");
        if (gEfEditorRecords)
          memset((void*)gEfEditorRecords, 0, sizeof(SEfEditorRecord) * EF_TABLE_SIZE);
      }
    }
    mnEffectors = 0;
    NameIndexClear();
    mnMaxEffectors = MAX_EFFECTORS;
    mnCopyBase = EF_COPY_BASE;
    void* table = gpMemory->Realloc(gEffectors.mData, sizeof(SEffector*) * EF_TABLE_SIZE, "TArray");
    if (!table)
    {
      RendOutOfMemory("TArray", sizeof(SEffector*) * EF_TABLE_SIZE);
      return;
    }
    gEffectors.mData = (SEffector**)table;
    memset(table, 0, sizeof(SEffector*) * EF_TABLE_SIZE);
    sAddresses.Clear();
    memset(sHolds, 0, sizeof(sHolds));
    gEffectors.mnMax = EF_TABLE_SIZE;
    gEffectors.mnUse = EF_TABLE_SIZE;

    mnCompiledFeatures = EfCompileFeatures();
    mfLoadScripts();
    mfInitSystem();
    mbInitialised = 1;
  }
  else if (mnCompiledFeatures != EfCompileFeatures())
  {
    // The effectors that wrote the sky and sun over the current world's set-up (a sky the host
    // asked for after the world's load), in the order they wrote.
    const SEffector* writers[16];
    const int nWriters = EfGlobalBlocksWriters(writers, 16);
    mfCompileForDevice();
    // Every world's effectors were compiled again, in id order: the sky and sun of the last ones
    // are set up, which need not be the current world's. The current world's are set up again,
    // and those writers write over them again, as they did before the compile.
    if (gpWorld)
    {
      gpWorld->mfSetUpSkyAndSun();
      for (int i = 0; i < nWriters; i++)
        if (EffectorIsLive(writers[i]))
          mfRecompile(const_cast<SEffector*>(writers[i]));
    }
  }

  for (int i = 0; i < mnEffectors; i++)
    if (gEffectors[i] && gEffectors[i]->mpClientEffect)
      gEffectors[i]->mpClientEffect->mfBuildGeometry();
}

void CEffector::mfLoadScripts()
{
  mfFreeScripts();
  mfLoadEffectorFiles(0);
  if (r_UseHWEffectors.mIntValue)
    mfLoadEffectorFiles(1);
  mnCategory = 0;
}

int EfCompileFeatures()
{
  if (!gpRender)
    return 0;
  int mask = RFT_MULTITEXTURE | RFT_TEXENV_ADD | RFT_BUMP_DOT3 | RFT_BUMP_EMBM | RFT_PALETTED;
  if (r_UseHWEffectors.mIntValue)
    mask |= RFT_HW_GF2 | RFT_HW_GF3;
  return gpRender->mFeatures & mask;
}

// Whether the effector may compile otherwise for another device: one with layers or hardware
// items (a hardware script's shade layers, which a device without hardware effectors does not
// draw), or one a hardware or "_bump" script now names. Those with none hold what the system
// scripts declare (flares, procedures, materials, styles), which no device changes.
static bool CompiledForDevice(CEffector* reg, const SEffector* ef)
{
  if (ef->mLayers.Num() || ef->mHW.Num())
    return true;
  const int saved = reg->mnCategory;
  char* script = nullptr;
  if (reg->mnScriptFiles[1])
  {
    reg->mnCategory = 1;
    script = reg->mfGetScript(ef->mName);
  }
  if (!script && (EfCompileFeatures() & (RFT_BUMP_DOT3 | RFT_BUMP_EMBM)))
  {
    char bump[128];
    snprintf(bump, sizeof(bump), "%s_bump", ef->mName);
    reg->mnCategory = 0;
    script = reg->mfGetScript(bump);
  }
  reg->mnCategory = saved;
  const bool named = script != nullptr;
  RendDelete(script);
  return named;
}

void CEffector::mfCompileForDevice()
{
  RGUARD("CEffector::mfCompileForDevice")
  {
    mfLoadScripts();
    mnCompiledFeatures = EfCompileFeatures();
    // In id order, as they were made: a lightmap copy's template, the system effectors and the
    // programs the hardware scripts declare come before what uses them.
    for (int i = 0; i < mnEffectors; i++)
      if (SEffector* ef = gEffectors[i])
        if (CompiledForDevice(this, ef))
          mfRecompile(ef);
  }
  RUNGUARD;
}

// Prints a progress text only while the system effectors have not been built before.
static void Progress(const char* text)
{
  if (!sbSystemBuilt)
    gpConsole->LevelPrintf(4, "%s", text);
}

// A system effector with one layer of the white texture. One the table holds already stays as it
// is, with its id: a rebuild of the defaults makes it again only when it is gone, so that the
// sort keys of what draws through it (the shadows' items, sorted by id among their sort) are a
// fresh renderer's, and no rebuild takes another id.
static SEffector* MakeWhiteEffector(CEffector* reg, SEffector* made, int type, const char* name)
{
  if (made && made->mId >= 0 && made->mId < reg->mnEffectors && made->mId < gEffectors.Num() &&
      gEffectors[made->mId] == made)
    return made;
  SEffector* ef = reg->mfAlloc(type, -1);
  if (!ef)
    return nullptr;
  StrCopy(ef->mName, sizeof(ef->mName), name);
  NameIndexAdd(ef);
  if (ef->mLayers.Grow(1))
  {
    ef->mLayers.Shrink();
    SEfLayer& layer = ef->mLayers[0];
    memset((void*)&layer, 0, sizeof(layer));
    layer.mState = LS_DEPTHWRITE;
    if (layer.mfAddTexLayers(1))
      layer.mTexLayers[0]->mpTexture = WhiteTexture();
  }
  reg->mfPrepare(ef);
  return ef;
}

static bool CompiledFromScript(SEffector* ef)
{
  return ef && !(ef->mFlags & EF_AUTOMATIC);
}

// A system effector stays while the table does: the host's free of it waits for the clear.
static SEffector* System(SEffector* ef)
{
  if (SEfHolds* h = HoldsOf(ef))
    h->mbSystem = true;
  return ef;
}

void CEffector::mfInitSystem()
{
  Progress("Construct Effector '<Default>'...");
  gpDefaultEffector = System(MakeWhiteEffector(this, gpDefaultEffector, 0, "<default>"));
  Progress("Ok.\n");

  Progress("Construct Effector '<Stencil Shadow>'...");
  gpStencilShadowEffector =
      System(MakeWhiteEffector(this, gpStencilShadowEffector, 5, "<Stencil Shadow>"));
  if (gpStencilShadowEffector)
  {
    gpStencilShadowEffector->mSort = 14;
    gpStencilShadowEffector->mFlags |= EF_LIGHTING;
  }
  Progress("Ok.\n");

  auto system = [&](const char* text, const char* name) {
    Progress(text);
    Progress(CompiledFromScript(System(mfForName(name, -1, 0, 0))) ? "Ok.\n" : "Fail.\n");
  };
  system("Compile System Effector 'SunFlares'...", "SunFlares");
  system("Compile System Effector 'Orients'...", "Orients");
  system("Compile System Effector 'LightStyles'...", "LightStyles");

  Progress("Compile System Effector 'Procedures'...");
  if (!CompiledFromScript(System(mfForName("Procedures", -1, 0, 0))))
    Progress("Fail.\n");
  else
  {
    int n = 1;
    for (;; n++)
    {
      char name[32];
      snprintf(name, sizeof(name), "Procedures%d", n);
      if (!CompiledFromScript(System(mfForName(name, -1, 0, 0))))
        break;
    }
    if (!sbSystemBuilt)
      gpConsole->LevelPrintf(4, "Ok (%d Files).\n", n);
  }

  system("Compile System Effector 'Materials'...", "Materials");
  system("Compile System Effector 'LightMaterials'...", "LightMaterials");
  system("Compile System HW Effector 'VProgramms'...", "VProgramms");
  system("Compile System HW Effector 'PShaders'...", "PShaders");

  Progress("Compile Default Model Effector (\"Models/<Default>\")...");
  gpDefaultModelEffector = System(mfForName("Models/<Default>", -1, 5, 0));
  Progress(CompiledFromScript(gpDefaultModelEffector) ? "Ok.\n" : "Fail.\n");
  Progress("\n");

  // Only a registry that holds its system effectors counts as set up; otherwise the next set-up
  // tries again.
  sbSystemBuilt = 1;
  if (gpDefaultEffector)
    mbInitialised = 1;
}

void CEffector::mfFreeScripts()
{
  for (int c = 0; c < 2; c++)
  {
    if (TMap<int, SEfScriptEntry*>* map = mScriptMaps[c])
    {
      auto* pairs = (TMap<int, SEfScriptEntry*>::Pair*)map->Pairs.Data;
      for (int i = 0; i < map->Pairs.ArrayNum; i++)
        for (SEfScriptEntry* e = pairs[i].Value; e;)
        {
          SEfScriptEntry* next = e->mpNext;
          RendDelete(e);
          e = next;
        }
      RendDestroy(map);
      mScriptMaps[c] = nullptr;
    }
    for (int f = 0; f < MAX_EF_FILES; f++)
    {
      RendDelete(mScriptTexts[c][f]);
      RendDelete(mScriptFileNames[c][f]);
      mScriptTexts[c][f] = nullptr;
      mScriptFileNames[c][f] = nullptr;
    }
    mnScriptFiles[c] = 0;
  }
}

void CEffector::mfClearAll()
{
  RGUARD("CEffector::mfClearAll")
  {
    // The blocks stay as they stand while their writers go.
    EfGlobalBlocksSettled();
    // Effectors asked for after an earlier clear (the fonts') are in the table as well.
    if (gEffectors.mData)
    {
      // Copies too: a reload would otherwise run out of copy ids.
      for (int i = 0; i < EF_TABLE_SIZE; i++)
        if (i < mnEffectors || i >= mnCopyBase)
          if (SEffector* ef = gEffectors[i])
            mfDelete(ef);
      mnEffectors = 0;
    }
    NameIndexClear();
    // The table itself stays, empty: a rebuild of the system effectors fills it again without a
    // new set-up.
    for (int i = 0; i < gSunFlares.Num(); i++)
    {
      SSunFlares* set = gSunFlares[i];
      RendDelete(set->mpFlares);
      set->mpFlares = nullptr;
      set->mnFlares = 0;
      RendDelete(set);
    }
    gCurFlare = nullptr;
    gSunFlares.Free();
    mbInitialised = 0;
    mnCompiledFeatures = EfCompileFeatures();
  }
  RUNGUARD;
}

void EffectorsFreeLoaded()
{
  gEf.mfFreeScripts();
  for (int i = 0; i <= MAX_EF_FILES; i++)
  {
    RendDelete(sListNames[i]);
    sListNames[i] = nullptr;
  }
  if (gEfEditorRecords)
  {
    for (int i = 0; i < EF_TABLE_SIZE; i++)
      EditorRecordRelease(&gEfEditorRecords[i]);
    RendDelete(gEfEditorRecords);
    gEfEditorRecords = nullptr;
  }
  if (gEfProcNumbers)
  {
    for (int i = 0; i < EF_TABLE_SIZE; i++)
      gEfProcNumbers[i].Free();
    RendDelete(gEfProcNumbers);
    gEfProcNumbers = nullptr;
  }
  SLightMaterial::mfFreeAll();
  // A cleared registry gives its empty table back too; the next set-up makes it again.
  if (!gEf.mbInitialised)
  {
    gEffectors.Free();
    sAddresses.Clear();
  }
}

void EffectorShutdown()
{
  gEf.mfClearAll();
  EffectorsFreeLoaded();
  gEffectors.Free();
  sAddresses.Clear();
  CVProgram::mfClearAll();
  CPShader::mfClearAll();
  sbSystemBuilt = 0;
  gEf.mnCategory = 0;
}

bool EffectorIsDefault(const SEffector* ef)
{
  return ef && (ef->mFlags & EF_AUTOMATIC);
}

void EffectorFontTextureSize(const SEffector* ef, int* width, int* height)
{
  if (!ef)
    return;
  bool opaque = (ef->mFlags2 & EF2_FORCEOPAQUE) != 0;
  for (int l = 0; l < ef->mLayers.Num(); l++)
    for (int t = 0; t < ef->mLayers[l].mTexLayers.Num(); t++)
    {
      const STexLayer* tl = ef->mLayers[l].mTexLayers[t];
      // A lightmap page has the size of the atlas, not of the picture the coordinates are for:
      // without multitexture it is the first layer of every lit effector.
      if (tl->mbLightmap)
        continue;
      bool fits = opaque ? tl->mbForceOpaque != 0 : (tl->mpTexture || (tl->mpSequence && !tl->mbLightmap));
      if (!fits)
        continue;
      const STexPic* tex = tl->mpTexture ? tl->mpTexture : (tl->mpSequence ? tl->mpSequence->mpFirst : nullptr);
      if (tex)
      {
        *width = tex->mSrcWidth;
        *height = tex->mSrcHeight;
      }
      return;
    }
}

void EffectorsInit()
{
  gEf.mfInit();
}

void EffectorsSetUpBeforeOpen()
{
  // Only a renderer that will open later, with an empty table: a set-up that failed once leaves
  // what was made since to the open.
  if (gEf.mbInitialised || gEf.mnEffectors || !gpRender || gpRender->mbOpened || gbNoGraphics)
    return;
  if (RenderLoadDefaultTextures())
    gEf.mfInit();
}

void EffectorsInitSystem()
{
  gEf.mfInitSystem();
}

void EffectorsClearAll()
{
  gEf.mfClearAll();
}
