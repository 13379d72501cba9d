// The effector compiler: the top level of a body, the general parameters, waves, deforms, light
// styles, physical and light materials, client effects and the map-editor surface block.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/Effectors/EffectorInternal.h"
#include "RenderDll/Common/Effectors/HWShaders.h"
#include "RenderDll/Common/Effectors/LightMaterial.h"
#include "RenderDll/Common/ProcTextures/TexProcedure.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/TexPic.h"

// Top-level keywords of an effector body; each id selects a case in mfCompile's switch, entries
// may stand in any order, and the list ends with a zero id and a null name.
static const SParseToken gEfKwEffector[] = {
  {1, "Params"}, {3, "Flare"}, {2, "Layer"}, {4, "SunFlares"}, {5, "CurFlare"}, {11, "YelvarMap"},
  {6, "ClientEffect"}, {7, "Orient"}, {9, "TexProcedure"}, {8, "LightStyle"},
  {10, "DeclareMaterial"}, {12, "DeclareLightMaterial"}, {13, "HW"}, {0, nullptr}};

// Keywords of a Params block; ids 9 to 14 go to EfSkyParam, which indexes its own word list by id
// minus 9, so those six ids must stay contiguous and in that order.
static const SParseToken gEfKwParams[] = {
  {1, "NoMipmaps"}, {18, "NoSpots"}, {19, "Material"}, {2, "PolygonOffset"}, {3, "FogParms"},
  {4, "FogGen"}, {5, "Portal"}, {6, "Lightning"}, {7, "DeformVertexes"}, {20, "NoDeformEdges"},
  {8, "TessSize"}, {9, "SkyBox"}, {10, "SkyTessPoint"}, {11, "SkySmoothZone0"},
  {12, "SkySmoothZone1"}, {14, "SkyBorderColor"}, {13, "SkySmoothLayersMask"}, {15, "Cull"},
  {16, "FogOnly"}, {17, "Sort"}, {21, "Detail"}, {22, "NoDetail"}, {23, "Normal"},
  {24, "BumpEval"}, {25, "BumpScale"}, {26, "BumpOffset"}, {27, "SndEnvironment"},
  {28, "LightMaterial"}, {0, nullptr}};

// FogParms sub-keywords; mfCompileParams names the missing one through a word list indexed by
// these ids, so the ids must stay 1 to 3.
static const SParseToken gEfKwFogParms[] = {{1, "Color"}, {2, "Density"}, {3, "Axis"}, {0, nullptr}};
// Clamp (id 6) takes no value: mfCompileWaveForm only sets the clamp bit for it.
static const SParseToken gEfKwWaveForm[] = {{1, "Type"}, {2, "Level"}, {3, "Amp"}, {4, "Phase"},
                                            {5, "Freq"}, {6, "Clamp"}, {0, nullptr}};
// DeformVertexes sub-keywords: id 1 reads a divisor, and anything else is treated as a DeformGen
// wave block.
static const SParseToken gEfKwDeform[] = {{1, "Div"}, {2, "DeformGen"}, {0, nullptr}};
static const SParseToken gEfKwLightStyle[] = {{1, "ValueString"}, {0, nullptr}};
// mfCompileSideMaterial's message list is indexed by these ids (Diffuse is 2 and Specular 3), so
// ids and words must agree.
static const SParseToken gEfKwSideMaterial[] = {{1, "Ambient"}, {3, "Specular"}, {2, "Diffuse"},
                                                {4, "Emission"}, {5, "Shininess"}, {0, nullptr}};
// Ids index the message words in mfCompileDeclareLightMaterial; Both (3) compiles into the back
// side and copies it to the front.
static const SParseToken gEfKwDeclareLightMaterial[] = {{1, "Front"}, {2, "Back"}, {3, "Both"},
                                                        {4, "Side"}, {0, nullptr}};
// Listed in id order 1 to 7, because mfCompileMaterial names a missing argument as
// gEfKwMaterial[id - 1]; ids 3 to 7 map to sound slots 0 to 4.
static const SParseToken gEfKwMaterial[] = {{1, "Type"}, {2, "Friction"}, {3, "FootSound"},
                                            {4, "RFootSound"}, {5, "HitSound"}, {6, "ExplodeSound"},
                                            {7, "AmbientSound"}, {0, nullptr}};
// Ids listed in kFlagWords only set surface flag bits; 13, 27 and 28 are value-less booleans; 22
// is a colour; every other id needs a value; the zero end lets mfCompileYelvarMap search this
// table for a keyword's name.
static const SParseToken gEfKwYelvarMap[] = {
  {2, "LMRes"}, {1, "TransHole"}, {31, "Mins"}, {32, "Maxs"}, {17, "NoLightmap"}, {20, "NoDraw"},
  {14, "NoSolid"}, {18, "NoDamage"}, {4, "NoImpact"}, {19, "Hint"}, {6, "Fog"}, {3, "Sky"},
  {7, "AreaPortal"}, {8, "Trans"}, {5, "Structural"}, {10, "Water"}, {11, "Slime"}, {12, "Lava"},
  {15, "PlayerClip"}, {16, "MonsterClip"}, {9, "Origin"}, {21, "SurfLight"}, {23, "SurfLStyle"},
  {22, "SurfColor"}, {24, "SunParms"}, {30, "MapTexture"}, {13, "NoSkyLight"}, {25, "LFType"},
  {29, "LFFunc"}, {26, "LFScale"}, {28, "LFPerPixel"}, {27, "LFNormalizedColor"}, {0, nullptr}};

// Names of the sort values and the sound environments, in their numbering.
static const struct
{
  // Compared case-insensitively with the Sort value.
  const char* mName;
  // Stored as is in ef->mSort; the numbers 10, 11, 13 and 14 have no name here and are reachable
  // only as numbers.
  int mnSort;
} kSortNames[] = {{"Portal", 1}, {"Sky", 2}, {"Opaque", 3}, {"Decal", 4}, {"SeeThrough", 5},
                  {"Banner", 6}, {"UnderWater", 7}, {"Water", 8}, {"Additive", 9},
                  {"FogOnly", 12}, {"Nearest", 15}};
// A name's index, 0 to 24, is what mfCompileParams stores in mSndEnvironment; the search loop's
// bound of 25 must match this size.
static const char* const kSndEnvironments[25] = {
  "GENERIC", "PADDEDCELL", "ROOM", "BATHROOM", "LIVINGROOM", "STONEROOM", "AUDITORIUM",
  "CONCERTHALL", "CAVE", "ARENA", "CARPETEDHALLWAY", "HALLWAY", "STONECORRIDOR", "ALLEY",
  "FOREST", "CITY", "MOUNTAINS", "QUARRY", "PLAIN", "PARKINGLOT", "SEWERPIPE", "UNDERWATER",
  "DRUGGED", "DIZZY", "PSYCHOTIC"};
// Index 0 marks no type: the lookup starts at 1, so an unknown name leaves mnType at 0 and the
// material is refused.
static const char* const kMaterialTypes[11] = {"", "Stone", "Glass", "Wood", "Water", "HotLava",
                                               "Metal", "Poison", "Soft", "Sand", "Mud"};

// True when a stored fixed-size name equals name as the field would hold it; case is ignored.
// Example: field 8 and name "SunsetGlow" give n = 7, so a stored "sunsetg" matches and a stored
// "Sunset" does not.
bool EfFieldNameIs(const char* stored, size_t field, const char* name)
{
  // At most field - 1 characters, the most a field of that size holds beside its terminator.
  size_t n = strnlen(name, field - 1);
  return strlen(stored) == n && !_strnicmp(stored, name, n);
}

// Returns true, after a level-3 console message, when the value is empty; callers then skip that
// keyword and keep the field's earlier value.
bool EfMissing(const char* value, const char* keyword, const SEffector* ef)
{
  if (!EfEmpty(value))
    return false;
  gpConsole->LevelPrintf(3, "missing %s argument in Effector '%s'\n", keyword, ef->mName);
  return true;
}

// Reads a colour and, only when the caller asks and gbSwapRB is set, exchanges red and blue.
void EfColor(const char* text, SColorF& out, bool swap)
{
  // The value as written, blanks included: a colour reads alike in every block and variable.
  ParseGetColor(text, out);
  if (swap && gbSwapRB)
  {
    float r = out.r;
    out.r = out.b;
    out.b = r;
  }
}

// Walks the body's top-level objects, dispatching each keyword to its compiler; then turns the
// pending sky box and layer count into flags and runs mfPrepare. Always returns ef.
SEffector* CEffector::mfCompile(SEffector* ef, char* text)
{
  RGUARD("CEffector::mfCompile")
  {
    char* cur = text;
    char* name;
    char* data;
    int id;
    int nLayers = 0;
    // Compiled again in its record: its client effect, flares and procedures are there already.
    const bool again = mpRecompiling == ef;
    // ParseGetObject yields one keyword per call and a value of zero or less at the end of the
    // text.
    while ((id = ParseGetObject(&cur, gEfKwEffector, &name, &data)) > 0)
    {
      char* value = EfValue(name, data);
      switch (id)
      {
        case 1:
          if (data)
            mfCompileParams(ef, data);
          break;

        case 2:
        {
          // The new layer is meant to go at the current count. On failure every entry from that
          // index up is released and the count is cut back, so a partly added layer leaves nothing
          // behind.
          int index = ef->mLayers.Num();
          if (!mfCompileLayer(ef, index, data ? data : (char*)"", nullptr))
          {
            // A dropped layer frees what it holds; its index is used again.
            for (int i = index; i < ef->mLayers.Num(); i++)
              LayerRelease(&ef->mLayers[i]);
            ef->mLayers.mnUse = index;
            break;
          }
          nLayers++;
          SEfLayer& l = ef->mLayers[index];
          // Outside bump effectors, a layer after the first that is neither blended nor free of
          // depth writes is only warned about and is still kept.
          if (index > 0 && !(ef->mFlags & EF_BUMP))
          {
            if (!(l.mState & LS_BLENDMASK))
              gpConsole->LevelPrintf(3, "Effector '%s' has opaque maps defined after layer 0!!!\n", ef->mName);
            if (l.mState & LS_DEPTHWRITE)
              gpConsole->LevelPrintf(3, "Effector '%s' has depthmask enabled after layer 0!!!\n", ef->mName);
          }
          break;
        }

        case 3:
        {
          // On a recompile an existing client effect stays; otherwise a successfully compiled
          // Flare replaces any earlier client effect, and a failed one is deleted.
          if (again && ef->mpClientEffect)
            break;
          CRendElement* re = ClientEffectCreate("Flare");
          if (re && re->mfCompile(ef, data ? data : (char*)""))
          {
            RendElementDelete(ef->mpClientEffect);
            ef->mpClientEffect = re;
          }
          else
            RendElementDelete(re);
          break;
        }

        case 4:
          // Each compile appends a new set to gSunFlares, so a recompile must not add a duplicate.
          if (!again)
            mfCompileSunFlares(ef, name ? name : "", data ? data : (char*)"");
          break;

        case 5:
        {
          if (EfEmpty(data))
          {
            gpConsole->LevelPrintf(3, "missing CurFlare name in Effector '%s' (skipping)!\n", ef->mName);
            break;
          }
          // Registers ef as a writer before gCurFlare changes, so its before-state is kept for
          // EfGlobalBlocksWriterGone; gCurFlare is cleared even when the name is not found.
          EfGlobalBlocksWrittenBy(ef);
          gCurFlare = nullptr;
          // The first set whose stored name matches wins.
          for (int i = 0; i < gSunFlares.Num(); i++)
            if (EfFieldNameIs(gSunFlares[i]->mName, sizeof(gSunFlares[i]->mName), data))
            {
              gCurFlare = gSunFlares[i];
              break;
            }
          // Set even when no set matched (mpCurFlare is then null), so a later EfTakeCurFlare for
          // this effector clears the current flare.
          ef->mbNamesCurFlare = true;
          ef->mpCurFlare = gCurFlare;
          if (gCurFlare)
          {
            ef->mFlags2 |= EF2_CURFLARE;
            if (SEfEditorRecord* rec = EditorRecordOf(ef))
              rec->mpCurFlare = gCurFlare;
          }
          else
            gpConsole->LevelPrintf(3, "Can't find Global Flare '%s' in Effector '%s' (skipping)!\n", data,
                                   ef->mName);
          break;
        }

        case 6:
          // On a recompile an existing client effect is kept silently; on a first compile a second
          // ClientEffect is refused with a message.
          if (again && ef->mpClientEffect)
            break;
          if (ef->mpClientEffect)
          {
            gpConsole->LevelPrintf(3, "ClientEffect already defined in Effector '%s' (skipping)!\n", ef->mName);
            break;
          }
          mfClEfCompile(ef, data ? data : (char*)"", name);
          break;

        case 7:
          // The orient number is the keyword's name; EF_ORIENT is set before mfCompileOrient
          // checks that number against its range.
          if (EfEmpty(name))
          {
            gpConsole->LevelPrintf(3, "missing Orients number in Orient Effector (skipping)!\n");
            break;
          }
          ef->mFlags |= EF_ORIENT;
          mfCompileOrient(ef, ParseGetInt(name), data ? data : (char*)"");
          break;

        case 8:
          if (EfEmpty(name))
          {
            gpConsole->LevelPrintf(3, "missing LightStyle number in LightStyles Effector (skipping)!\n");
            break;
          }
          mfCompileLightStyle(ef, ParseGetInt(name), data ? data : (char*)"");
          break;

        case 9:
        {
          if (EfEmpty(name))
          {
            gpConsole->LevelPrintf(3, "missing TexProcedure name in Procedures Effector (skipping)!\n");
            break;
          }
          // Copied so that strtok_r can cut "Class:Proc" without changing name. Example:
          // "Noise:Fire" gives class "Noise" and procedure "Fire"; a name longer than the buffer
          // is cut short first.
          char full[128];
          StrCopy(full, sizeof(full), name);
          char* save = nullptr;
          char* cls = strtok_r(full, ":", &save);
          if (!cls)
          {
            gpConsole->LevelPrintf(3, "unknown procedure class (%s) in Procedure Effector (skipping)!\n", name);
            break;
          }
          char* proc = strtok_r(nullptr, ":", &save);
          if (!proc)
          {
            gpConsole->LevelPrintf(3,
                "unknown procedure name for class (%s) in Procedure Effector (skipping)!\n", cls);
            break;
          }
          // The flag is kept on a recompile, but the procedure is not created again.
          ef->mFlags |= EF_PROCEDURE;
          if (again)
            break;
          // In map mode, the index the new procedure will take (the count before mfCreate) is
          // recorded in this effector's slot of gEfProcNumbers.
          if (gbYelvarMap && gEfProcNumbers && ef->mId >= 0 && ef->mId < EF_TABLE_SIZE)
            gEfProcNumbers[ef->mId].AddElem(CTexProcedure::mfCount());
          if (CTexProcedure* p = CTexProcedure::mfCreate(cls, proc))
            p->mfLoad(data ? data : (char*)"");
          break;
        }

        case 10:
          if (EfEmpty(name))
          {
            gpConsole->LevelPrintf(3, "missing Material name in 'Materials' Effector (skipping)!\n");
            break;
          }
          mfCompileMaterial(ef, name, data ? data : (char*)"");
          break;

        case 11:
          mfCompileYelvarMap(ef, data ? data : (char*)"");
          break;

        case 12:
          if (EfEmpty(name))
          {
            gpConsole->LevelPrintf(3, "missing DeclareLightMaterial name in Effector '%s' (skipping)!\n",
                                   ef->mName);
            break;
          }
          mfCompileDeclareLightMaterial(ef, name, data ? data : (char*)"");
          break;

        case 13:
          // The item is appended to mHW; if the append fails, it is deleted here.
          if (SEfHW* hw = mfCompileHW(ef, data ? data : (char*)""))
            if (ef->mHW.AddElem(hw) < 0)
              HWItemDelete(hw);
          break;
      }
      (void)value;
    }

    // mbSkyBoxPending is raised by a SkyBox keyword inside Params; it is cleared here so that it
    // marks only the effector being compiled.
    if (mbSkyBoxPending)
    {
      mbSkyBoxPending = 0;
      ef->mFlags |= EF_SKY;
    }
    // An effector with no compiled layer still counts as having layers when it is a sky or
    // fog-only effector.
    if (nLayers || (ef->mFlags & (EF_SKY | EF_FOGONLY)))
      ef->mFlags |= EF_HASLAYERS;
    // Runs once, after every keyword, so that it sees the final flags and layers.
    mfPrepare(ef);
  }
  RUNGUARD;
  return ef;
}

// The sort value of a "Sort" text; false after its message.
static bool SortValue(const char* v, const SEffector* ef, int* out)
{
  for (const auto& s : kSortNames)
    if (!_stricmp(v, s.mName))
    {
      *out = s.mnSort;
      return true;
    }
  if (v[0] >= '0' && v[0] <= '9')
  {
    // Read wide, so that a number past the int range is out of range rather than wrapped.
    errno = 0;
    // Base 0 also accepts hex and octal prefixes: "0x5" gives 11 and "010" gives 14.
    long long n = strtoll(v, nullptr, 0);
    if (errno != ERANGE && n >= 1 - 6 && n <= 15 - 6)
    {
      *out = (int)n + 6;
      return true;
    }
    gpConsole->LevelPrintf(3, "Sort value '%s' out of range in Effector '%s'\n", v, ef->mName);
    return false;
  }
  gpConsole->LevelPrintf(3, "Bad Sort value '%s' in Effector '%s'\n", v, ef->mName);
  return false;
}

// Reads a Params block into ef's flags and fields; a bad or missing value leaves the field as it
// was, apart from the cases that reset it. Always returns 1.
int CEffector::mfCompileParams(SEffector* ef, char* text)
{
  RGUARD("CEffector::mfCompileParams")
  {
    char* cur = text;
    char* name;
    char* data;
    int id;
    while ((id = ParseGetObject(&cur, gEfKwParams, &name, &data)) > 0)
    {
      char* v = EfValue(name, data);
      switch (id)
      {
        case 1: ef->mFlags |= EF_NOMIPMAPS; break;
        case 2: ef->mFlags |= EF_POLYGONOFFSET; break;
        case 3:
        {
          if (EfMissing(data, "FogParms", ef))
            break;
          char* c2 = data;
          char* n2;
          char* d2;
          int id2;
          while ((id2 = ParseGetObject(&c2, gEfKwFogParms, &n2, &d2)) > 0)
          {
            char* v2 = EfValue(n2, d2);
            static const char* const kFogKw[] = {"", "Color", "Density", "Axis"};
            // Color is read even without a value; Density and Axis are skipped when empty.
            if (id2 != 1 && EfMissing(v2, kFogKw[id2], ef))
              continue;
            if (id2 == 1)
              EfColor(v2, ef->mFogColor, true);
            else if (id2 == 2)
              ef->mFogDensity = ParseGetFloat(v2);
            else
              ef->mFogAxis = ParseGetInt(v2);
          }
          break;
        }
        case 4:
          if (!EfMissing(data, "FogGen", ef))
            mfCompileWaveForm(&ef->mFogWave, data);
          break;
        // The same number the "Portal" name gives through kSortNames.
        case 5: ef->mSort = 1; break;
        case 6:
          // The check is on the value, but the whole data text is passed to mfCompileLightning.
          if (EfEmpty(v))
          {
            gpConsole->LevelPrintf(3, "missing Lightning name in Effector '%s'\n", ef->mName);
            break;
          }
          mfCompileLightning(ef, data ? data : (char*)"");
          break;
        case 7:
          if (EfEmpty(name))
          {
            gpConsole->LevelPrintf(3, "Unknown deform type %s in Effector '%s' (skipping)\n", "", ef->mName);
            break;
          }
          mfCompileDeform(ef, name, data ? data : (char*)"");
          break;
        case 8:
          // The flag is set even without a value; the number is kept only in the editor record,
          // and only in map mode.
          ef->mFlags2 |= EF2_TESSSIZE;
          if (gbYelvarMap && !EfEmpty(v))
            if (SEfEditorRecord* rec = EditorRecordOf(ef))
              rec->mnTessSize = ParseGetInt(v);
          break;
        case 9: case 10: case 11: case 12: case 13: case 14:
          EfSkyParam(ef, id, v);
          break;
        case 15:
          // EF_CULL is set in every case. An empty value gives 0, and an unrecognised one leaves
          // mCull unchanged; "Back" and "Front" are prefix matches, so "BackFace" gives 1.
          ef->mFlags |= EF_CULL;
          if (EfEmpty(v))
          {
            gpConsole->LevelPrintf(3, "missing Cull argument in Effector '%s'\n", ef->mName);
            ef->mCull = 0;
          }
          else if (!_stricmp(v, "None") || !_stricmp(v, "TwoSided") || !_stricmp(v, "Disable"))
            ef->mCull = 2;
          else if (!_strnicmp(v, "Back", 4))
            ef->mCull = 1;
          else if (!_strnicmp(v, "Front", 5))
            ef->mCull = 0;
          else
            gpConsole->LevelPrintf(3, "invalid Cull parm '%s' in Effector '%s'\n", v, ef->mName);
          break;
        case 16: ef->mFlags |= EF_FOGONLY; break;
        case 17:
        {
          int s;
          // A bad or out-of-range value leaves mSort unchanged.
          if (!EfMissing(v, "Sort", ef) && SortValue(v, ef, &s))
            ef->mSort = s;
          break;
        }
        case 18: ef->mFlags |= EF_NOSPOTS; break;
        case 19:
          if (EfEmpty(v))
            gpConsole->LevelPrintf(3, "missing Material name in Effector '%s'\n", ef->mName);
          else if (gpfnMaterialForName)
            ef->mhMaterial = gpfnMaterialForName(v, 1);
          break;
        case 20: ef->mFlags |= EF_NODEFORMEDGES; break;
        case 21:
          if (EfEmpty(v))
          {
            gpConsole->LevelPrintf(3, "missing Detail argument in Effector '%s'\n", ef->mName);
            break;
          }
          ef->mFlags |= EF_DETAIL;
          // The detail texture is loaded with flags 0x200000; when the result carries FT_SYSTEM,
          // the detail is dropped and its flag cleared again.
          ef->mpDetail = gpRender ? gpRender->mfLoadTexture(v, 0x200000, 0, 0) : nullptr;
          if (ef->mpDetail && (ef->mpDetail->mFlags & FT_SYSTEM))
          {
            ef->mpDetail = nullptr;
            ef->mFlags &= ~EF_DETAIL;
          }
          break;
        case 22: ef->mFlags |= EF_NODETAIL; break;
        case 23:
          if (EfMissing(v, "Normal", ef))
            break;
          // Kinds: Front 1, Back 2, Custom 3, Wave 4, Edge 5, InvEdge 6; an unknown word leaves
          // mNormalKind unchanged. Custom without a vector falls back to (1, 0, 0).
          if (!_stricmp(v, "Custom"))
          {
            ef->mNormalKind = 3;
            if (EfEmpty(data))
            {
              gpConsole->LevelPrintf(3, "missing RgbStyle Fixed value in Effector '%s' (use 1.0)\n", ef->mName);
              ef->mNormal[0] = 1;
              ef->mNormal[1] = ef->mNormal[2] = 0;
            }
            else
              EfVec3(data, ef->mNormal);
          }
          else if (!_stricmp(v, "Wave"))
          {
            ef->mNormalKind = 4;
            if (!EfMissing(data, "Normal Wave", ef))
              mfCompileWaveForm(&ef->mNormalWave, data);
          }
          else if (!_strnicmp(v, "Front", 5))
            ef->mNormalKind = 1;
          else if (!_strnicmp(v, "Back", 4))
            ef->mNormalKind = 2;
          else if (!_stricmp(v, "Edge"))
            ef->mNormalKind = 5;
          else if (!_stricmp(v, "InvEdge"))
            ef->mNormalKind = 6;
          break;
        case 24:
          // An empty value resets the kind to 0, while an unknown word leaves it unchanged; only
          // Wave reads a wave block from data.
          if (EfEmpty(v))
          {
            gpConsole->LevelPrintf(3, "missing BumpEval argument in Effector '%s'\n", ef->mName);
            ef->mBumpEvalKind = 0;
          }
          else if (!_stricmp(v, "Yelvar"))
            ef->mBumpEvalKind = 1;
          else if (!_stricmp(v, "Eye"))
            ef->mBumpEvalKind = 2;
          else if (!_stricmp(v, "Wave"))
          {
            ef->mBumpEvalKind = 3;
            if (!EfMissing(data, "BumpEval Wave", ef))
              mfCompileWaveForm(&ef->mBumpEvalWave, data);
          }
          break;
        case 25:
          if (!EfMissing(v, "BumpScale", ef))
            ef->mBumpScale = ParseGetFloat(v);
          break;
        case 26:
          if (!EfMissing(v, "BumpOffset", ef))
            ef->mBumpOffset = ParseGetFloat(v);
          break;
        case 27:
        {
          if (EfMissing(v, "SndEnvironment", ef))
            break;
          int found = -1;
          // No name appears twice, so at most one index matches.
          for (int i = 0; i < 25; i++)
            if (!_stricmp(v, kSndEnvironments[i]))
              found = i;
          if (found < 0)
            gpConsole->LevelPrintf(3, "Bad SndEnvironment value '%s' in Effector '%s'\n", v, ef->mName);
          else
            ef->mSndEnvironment = found;
          break;
        }
        case 28:
          // Without a value the lookup itself reports the missing name.
          ef->mpLightMaterial = SLightMaterial::mfGet(EfEmpty(v) ? nullptr : v);
          break;
      }
    }
  }
  RUNGUARD;
  return 1;
}

// Resets only the clamp bit, so Level, Amp, Phase, Freq and Type keep earlier values unless their
// keywords appear.
void CEffector::mfCompileWaveForm(SWaveForm* w, char* text)
{
  RGUARD("CEffector::mfCompileWaveForm")
  {
    w->mbClamp = 0;
    char* cur = text;
    char* name;
    char* data;
    int id;
    while ((id = ParseGetObject(&cur, gEfKwWaveForm, &name, &data)) > 0)
    {
      // A keyword without a value reads as an empty text: wave type 0, or 0 for a float.
      const char* v = EfValue(name, data);
      // EfValue can give null; an empty text then reads as 0.
      if (!v)
        v = "";
      if (id == 6)
      {
        w->mbClamp = 1;
        continue;
      }
      switch (id)
      {
        case 1:
        {
          static const struct
          {
            const char* mName;
            int mnType;
          } kTypes[] = {{"Sin", 1}, {"Square", 2}, {"Triangle", 3}, {"SawTooth", 4},
                        {"InverseSawTooth", 5}, {"InvSawTooth", 5}, {"Hill", 6}, {"InverseHill", 7},
                        {"InvHill", 7}};
          // An unknown type name gives 0; InvSawTooth and InvHill are aliases for 5 and 7.
          w->mType = 0;
          for (const auto& t : kTypes)
            if (!_stricmp(v, t.mName))
              w->mType = t.mnType;
          break;
        }
        case 2: w->mLevel = ParseGetFloat(v); break;
        case 3: w->mAmp = ParseGetFloat(v); break;
        case 4: w->mPhase = ParseGetFloat(v); break;
        case 5: w->mFreq = ParseGetFloat(v); break;
      }
    }
  }
  RUNGUARD;
}

void CEffector::mfCompileDeform(SEffector* ef, const char* type, char* text)
{
  RGUARD("CEffector::mfCompileDeform")
  {
    // A matching name's position plus one is the deform's mType, 1 to 4.
    static const char* const kTypes[] = {"Wave", "Bulge", "Squeeze", "FromCenter"};
    int kind = 0;
    for (int i = 0; i < 4; i++)
      if (!_stricmp(type, kTypes[i]))
        kind = i + 1;
    if (!kind)
    {
      gpConsole->LevelPrintf(3, "Unknown deform type %s in Effector '%s' (skipping)\n", type, ef->mName);
      return;
    }
    TArray<SDeform>& defs = ef->mDeforms;
    int old = defs.mnMax;
    // The array grows by exactly one entry; if Realloc fails, the old capacity is restored and no
    // deform is added.
    defs.mnMax = defs.mnUse + 1;
    if (!defs.Realloc())
    {
      defs.mnMax = old;
      return;
    }
    SDeform& d = defs[defs.mnUse++];
    // Zeroed, so a deform without a Div keeps mInvDiv at 0.
    memset(&d, 0, sizeof(d));
    d.mType = kind;

    char* cur = text;
    char* name;
    char* data;
    int id;
    while ((id = ParseGetObject(&cur, gEfKwDeform, &name, &data)) > 0)
    {
      char* v = EfValue(name, data);
      if (id == 1)
      {
        if (EfMissing(v, "Div", ef))
          continue;
        float div = ParseGetFloat(v);
        // The reciprocal is stored: Div 4 gives 0.25. A Div of 0 stores 100 instead, with a
        // message.
        if (div != 0)
          defs[defs.mnUse - 1].mInvDiv = 1.0f / div;
        else
        {
          defs[defs.mnUse - 1].mInvDiv = 100.0f;
          gpConsole->LevelPrintf(3, "illegal div value (0) in DeformVertexes command for Effector '%s'\n",
                                 ef->mName);
        }
      }
      else if (!EfMissing(data, "DeformGen", ef))
        mfCompileWaveForm(&defs[defs.mnUse - 1].mWave, data);
    }
  }
  RUNGUARD;
}

int CEffector::mfCompileLightStyle(SEffector* ef, int style, char* text)
{
  RGUARD("CEffector::mfCompileLightStyle")
  {
    // Set even when no ValueString follows; each non-empty ValueString is passed to the callback
    // with the style number, so several of them call it several times.
    ef->mFlags |= EF_LIGHTSTYLE;
    char* cur = text;
    char* name;
    char* data;
    while (ParseGetObject(&cur, gEfKwLightStyle, &name, &data) > 0)
    {
      char* v = EfValue(name, data);
      if (EfEmpty(v))
        gpConsole->LevelPrintf(3, "missing ValueString argument for LightStyle %i in Effector '%s'\n", style,
                               ef->mName);
      else if (gpfnSetLightStyle)
        gpfnSetLightStyle(style, v);
    }
  }
  RUNGUARD;
  return 1;
}

int CEffector::mfCompileMaterial(SEffector* ef, const char* matName, char* text)
{
  int result = 0;
  RGUARD("CEffector::mfCompileMaterial")
  {
    // The host's material for the name, asked with 0 where the Material param asks with 1; with no
    // callback or no material, nothing is flagged and 0 is returned.
    SHostMaterial* m = gpfnMaterialForName ? (SHostMaterial*)gpfnMaterialForName(matName, 0) : nullptr;
    if (!m)
      return 0;
    ef->mFlags |= EF_MATERIAL;
    char* cur = text;
    char* name;
    char* data;
    int id;
    while ((id = ParseGetObject(&cur, gEfKwMaterial, &name, &data)) > 0)
    {
      char* v = EfValue(name, data);
      if (EfEmpty(v))
      {
        gpConsole->LevelPrintf(3, "missing %s argument for material '%s' in Materials Effector '%s'\n",
                               gEfKwMaterial[id - 1].name, matName, ef->mName);
        continue;
      }
      if (id == 1)
      {
        // Reset only when a Type keyword appears; without one, whatever mnType held before decides
        // the result.
        m->mnType = 0;
        for (int i = 1; i <= 10; i++)
          if (!_stricmp(v, kMaterialTypes[i]))
            m->mnType = i;
        if (!m->mnType)
          gpConsole->LevelPrintf(3, "Unknown material type '%s' for material '%s' in Materials Effector '%s'\n",
                                 v, matName, ef->mName);
      }
      else if (id == 2)
        m->mFriction = ParseGetFloat(v);
      else
        m->mhSounds[id - 3] = gpfnSoundForName ? gpfnSoundForName(v, 0) : nullptr;
    }
    // Succeeds only with a known type; a friction of 0 then becomes 1.0.
    if (m->mnType)
    {
      if (m->mFriction == 0)
        m->mFriction = 1.0f;
      result = 1;
    }
  }
  RUNGUARD;
  return result;
}

int CEffector::mfCompileDeclareLightMaterial(SEffector* ef, const char* lmName, char* text)
{
  RGUARD("CEffector::mfCompileDeclareLightMaterial")
  {
    // The light material is attached to ef at once and defaults to both sides (mnSide 2). This
    // function returns 0 on every path.
    SLightMaterial* lm = SLightMaterial::mfAdd(lmName);
    if (!lm)
      return 0;
    ef->mpLightMaterial = lm;
    lm->mnSide = 2;
    char* cur = text;
    char* name;
    char* data;
    int id;
    while ((id = ParseGetObject(&cur, gEfKwDeclareLightMaterial, &name, &data)) > 0)
    {
      char* v = EfValue(name, data);
      static const char* const kWords[] = {"", "Front", "Back", "Both", "Side"};
      if (EfEmpty(v))
      {
        gpConsole->LevelPrintf(3, "missing %s %s for LightMaterial '%s' in LightMaterials Effector '%s'\n",
                               kWords[id], id == 4 ? "argument" : "properties", lmName, ef->mName);
        continue;
      }
      if (id == 1)
        mfCompileSideMaterial(ef, lmName, &lm->mFront, v);
      else if (id == 2 || id == 3)
      {
        // Both fills the back side and copies it to the front; a later Front keyword then changes
        // only the front.
        mfCompileSideMaterial(ef, lmName, &lm->mBack, v);
        if (id == 3)
          lm->mFront = lm->mBack;
      }
      else
      {
        // Only exact Front, Back or Both are taken; any other word leaves mnSide unchanged.
        if (!_stricmp(v, "Front"))
          lm->mnSide = 0;
        else if (!_stricmp(v, "Back"))
          lm->mnSide = 1;
        else if (!_stricmp(v, "Both"))
          lm->mnSide = 2;
      }
    }
  }
  RUNGUARD;
  return 0;
}

void CEffector::mfCompileSideMaterial(SEffector* ef, const char* lmName, SLightMaterialSide* side,
                                      char* text)
{
  RGUARD("CEffector::mfCompileSideMaterial")
  {
    char* cur = text;
    char* name;
    char* data;
    int id;
    while ((id = ParseGetObject(&cur, gEfKwSideMaterial, &name, &data)) > 0)
    {
      char* v = EfValue(name, data);
      static const char* const kWords[] = {"", "Ambient", "Diffuse", "Specular", "Emission", "Shininess"};
      if (EfEmpty(v))
      {
        gpConsole->LevelPrintf(3, "missing %s argument for LightMaterial '%s' in LightMaterials Effector '%s'\n",
                               kWords[id], lmName, ef->mName);
        continue;
      }
      switch (id)
      {
        case 1: EfColor(v, side->mAmbient); break;
        case 2: EfColor(v, side->mDiffuse); break;
        case 3: EfColor(v, side->mSpecular); break;
        case 4: EfColor(v, side->mEmission); break;
        // Shininess is the only non-colour property; an empty value leaves the property unchanged.
        case 5: side->mShininess = ParseGetFloat(v); break;
      }
    }
  }
  RUNGUARD;
}

// The effect type comes from the keyword's name and is checked with ClientEffectType before
// anything is created; an existing effect is replaced only after the new one compiles.
void CEffector::mfClEfCompile(SEffector* ef, char* params, const char* kind)
{
  RGUARD("CEffector::mfClEfCompile")
  {
    if (EfEmpty(kind))
    {
      gpConsole->LevelPrintf(3, "missing parameter in ClientEffect for Effector '%s' (skipping)\n", ef->mName);
      return;
    }
    if (!ClientEffectType(kind))
    {
      gpConsole->LevelPrintf(3, "unknown ClientEffect (%s) in Effector '%s' (skipping)\n", kind, ef->mName);
      return;
    }
    CRendElement* re = ClientEffectCreate(kind);
    if (!re)
      return;
    if (re->mfCompile(ef, params))
    {
      RendElementDelete(ef->mpClientEffect);
      ef->mpClientEffect = re;
    }
    else
      RendElementDelete(re);
  }
  RUNGUARD;
}

void CEffector::mfCompileYelvarMap(SEffector* ef, char* text)
{
  RGUARD("CEffector::mfCompileYelvarMap")
  {
    // Outside map mode the block is ignored entirely.
    if (!gbYelvarMap)
      return;
    if (!ef->mpSurface)
    {
      ef->mpSurface = (SEfSurface*)RendAlloc(sizeof(SEfSurface), "new SEfSurface");
      if (!ef->mpSurface)
        return;
    }
    SEfSurface* s = ef->mpSurface;
    // The surface is cleared on every block, so a second YelvarMap block in one body throws away
    // the first one's settings.
    memset(s, 0, sizeof(*s));

    // Flag keywords: ids 1 to 20 but 2 and 13, with what they OR into the two flag words.
    static const struct
    {
      // Matched against the parsed keyword id.
      int mnId;
      // ORed into mSurfFlags and mSurfFlags2; id 15 sets bits in both words, and several entries
      // share the top bit of mSurfFlags.
      uint32_t mFlags, mFlags2;
    } kFlagWords[] = {{1, 0, 0x800000}, {3, 0, 0x4}, {4, 0, 0x200}, {5, 0x800, 0},
                      {6, 0x80000080, 0}, {7, 0x80008000, 0}, {8, 0x10000000, 0},
                      {9, 0x81000000, 0}, {10, 0x80000020, 0}, {11, 0x80000010, 0},
                      {12, 0x80000008, 0}, {14, 0x80000000, 0}, {15, 0x80010000, 0x2000000},
                      {16, 0x80020000, 0}, {17, 0, 0x200000}, {18, 0, 0x1000000},
                      {19, 0, 0x100}, {20, 0, 0x80}};

    char* cur = text;
    char* name;
    char* data;
    int id;
    while ((id = ParseGetObject(&cur, gEfKwYelvarMap, &name, &data)) > 0)
    {
      char* v = EfValue(name, data);
      bool flagWord = false;
      for (const auto& f : kFlagWords)
        if (f.mnId == id)
        {
          // The loop does not stop at the first match, so every entry with this id adds its bits.
          s->mSurfFlags |= f.mFlags;
          s->mSurfFlags2 |= f.mFlags2;
          flagWord = true;
        }
      if (flagWord)
        continue;
      switch (id)
      {
        // Value-less booleans, set whenever the keyword appears.
        case 13: s->mbNoSkyLight = 1; continue;
        case 27: s->mbLFNormalizedColor = 1; continue;
        case 28: s->mbLFPerPixel = 1; continue;
      }
      const char* kw = "";
      // Finds the keyword's name for the missing-value message; the table's zero end stops the
      // search.
      for (const SParseToken* t = gEfKwYelvarMap; t->id; t++)
        if (t->id == id)
          kw = t->name;
      // A colour without a value is white, as the colour reader makes it.
      if (id == 22)
      {
        EfColor(v, s->mSurfColor);
        continue;
      }
      if (EfMissing(v, kw, ef))
        continue;
      switch (id)
      {
        // Every id from here on requires a value; an empty one was reported and skipped above.
        case 2: s->mnLMRes = ParseGetInt(v); break;
        case 21: s->mSurfLight = ParseGetFloat(v); break;
        case 23: s->mnSurfLStyle = ParseGetInt(v); break;
        case 24: StrCopy(s->mSunParms, sizeof(s->mSunParms), v); break;
        case 25:
          // Color 1, Alpha 2, and AlphaColor or ColorAlpha 3; an unknown word keeps the cleared
          // value 0.
          if (!_stricmp(v, "Color"))
            s->mnLFType = 1;
          else if (!_stricmp(v, "Alpha"))
            s->mnLFType = 2;
          else if (!_stricmp(v, "AlphaColor") || !_stricmp(v, "ColorAlpha"))
            s->mnLFType = 3;
          else
            gpConsole->LevelPrintf(3, "Unknown LFType '%s' in Effector '%s'\n", v, ef->mName);
          break;
        case 26: s->mLFScale = ParseGetFloat(v); break;
        case 29:
          // Modulate is the only function; anything else leaves mnLFFunc at 0.
          if (!_stricmp(v, "Modulate"))
            s->mnLFFunc = 1;
          else
            gpConsole->LevelPrintf(3, "Unknown LFFunc '%s' in Effector '%s'\n", v, ef->mName);
          break;
        // Copied into a fixed buffer whose size bounds the copy.
        case 30: StrCopy(s->mMapTexture, sizeof(s->mMapTexture), v); break;
        case 31: EfVec3(v, s->mMins); break;
        case 32: EfVec3(v, s->mMaxs); break;
      }
    }
  }
  RUNGUARD;
}
