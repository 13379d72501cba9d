// Global blocks that effector keywords fill: the sky parameters, lightning, the orients and the
// sun-flare sets.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/Effectors/EffectorInternal.h"
#include "RenderDll/Common/TexPic.h"

const char* const gSkyBoxSuffixes[6] = {"rt", "bk", "lf", "ft", "up", "dn"};

TArray<SSunFlares*> gSunFlares;
SSunFlares* gCurFlare;

static const SParseToken gEfKwLightning[] = {{1, "Map"}, {2, "Distance"}, {3, "Delay"},
                                             {5, "SndVolume"}, {4, "SndDelay"}, {0, nullptr}};
static const SParseToken gEfKwOrient[] = {{1, "X"}, {2, "Y"}, {3, "Origin"}, {0, nullptr}};
static const SParseToken gEfKwSunFlares[] = {{1, "Flare"}, {0, nullptr}};
static const SParseToken gEfKwFlare[] = {{1, "Name"}, {2, "Location"}, {3, "Scale"}, {4, "Color"},
                                         {0, nullptr}};

SEfEditorRecord* EditorRecordOf(const SEffector* ef)
{
  if (!gbYelvarMap || !gEfEditorRecords || ef->mId < 0 || ef->mId >= EF_TABLE_SIZE)
    return nullptr;
  return &gEfEditorRecords[ef->mId];
}

static const SColorF kSkyDefault = {0.988235f, 0.988235f, 0.988235f, 1.0f};

// ---- who wrote the blocks ----

// The sky, lightning and current-flare blocks are one set for the renderer: a compile for the
// host's ask (a sky of another world) writes over the current world's. Each effector that wrote
// them since they were last settled keeps what they held before its first write, in the order of
// the writes. When one goes, what it wrote goes with it: the last writer's going puts the blocks
// back, an earlier one's hands what it kept to the writer after it. So an ask and its free leave
// the sky and sun as they were, whatever else was asked for meanwhile. The lightning's strike
// schedule belongs to the frames and stays as it stands.
namespace
{
struct SGlobalBlocks
{
  char mLightningMap[sizeof(SLightning::mMap)];
  float mLightningRanges[4][2];  // distance, delay, sound delay, sound volume
  STexPic* mSkyBox[6];
  float mSkyTessPoint[3];
  SColorF mSkyColors[4][MAX_SKY_LAYERS];  // point, corner, smooth corner 0, smooth corner 1
  SColorF mSkyBorderColor;
  float mSkySmoothZone0, mSkySmoothZone1;
  int mnSkySmoothLayers;
  SSunFlares* mpCurFlare;
};

struct SBlocksWrite
{
  const SEffector* mpWriter;
  SGlobalBlocks mBefore;         // what the blocks held before its first write
};
// The writes since the blocks were last settled, the last on top. A world's set-up settles them,
// so a few sky effectors at most stand here; past the limit the oldest write is forgotten (its
// effector's going then leaves the blocks as they stand).
const int kBlocksWrites = 16;
SBlocksWrite sWrites[kBlocksWrites];
int snWrites;

// The blocks' fields in one list, each copied between the registry and a snapshot.
template <class F>
void EachBlockField(SGlobalBlocks& b, F copy)
{
  CEffector& e = gEf;
  SLightning& l = e.mLightning;
  copy(b.mLightningMap, l.mMap);
  copy(b.mLightningRanges[0], l.mDistance);
  copy(b.mLightningRanges[1], l.mDelay);
  copy(b.mLightningRanges[2], l.mSndDelay);
  copy(b.mLightningRanges[3], l.mSndVolume);
  copy(b.mSkyBox, e.mSkyBox);
  copy(b.mSkyTessPoint, e.mSkyTessPoint);
  copy(b.mSkyColors[0], e.mSkyPointColors);
  copy(b.mSkyColors[1], e.mSkyCornerColors);
  copy(b.mSkyColors[2], e.mSkySmoothColors0);
  copy(b.mSkyColors[3], e.mSkySmoothColors1);
  copy(b.mSkyBorderColor, e.mSkyBorderColor);
  copy(b.mSkySmoothZone0, e.mSkySmoothZone0);
  copy(b.mSkySmoothZone1, e.mSkySmoothZone1);
  copy(b.mnSkySmoothLayers, e.mnSkySmoothLayers);
  copy(b.mpCurFlare, gCurFlare);
}
}  // namespace

void EfGlobalBlocksWrittenBy(SEffector* ef)
{
  if (!ef || (snWrites > 0 && sWrites[snWrites - 1].mpWriter == ef))
    return;
  if (snWrites == kBlocksWrites)
  {
    memmove(&sWrites[0], &sWrites[1], sizeof(sWrites[0]) * (kBlocksWrites - 1));
    snWrites--;
  }
  SBlocksWrite& w = sWrites[snWrites++];
  w.mpWriter = ef;
  EachBlockField(w.mBefore, [](auto& kept, const auto& now) {
    static_assert(sizeof(kept) == sizeof(now), "a field kept whole");
    memcpy(&kept, &now, sizeof(kept));
  });
}

void EfGlobalBlocksSettled()
{
  snWrites = 0;
}

int EfGlobalBlocksWriters(const SEffector** out, int max)
{
  int n = 0;
  for (int i = 0; i < snWrites && n < max; i++)
    out[n++] = sWrites[i].mpWriter;
  return n;
}

void EfGlobalBlocksWriterGone(const SEffector* ef)
{
  for (int i = snWrites - 1; ef && i >= 0; i--)
  {
    if (sWrites[i].mpWriter != ef)
      continue;
    if (i == snWrites - 1)
      EachBlockField(sWrites[i].mBefore, [](const auto& kept, auto& now) {
        static_assert(sizeof(kept) == sizeof(now), "a field put back whole");
        memcpy(&now, &kept, sizeof(now));
      });
    else
      sWrites[i + 1].mBefore = sWrites[i].mBefore;
    memmove(&sWrites[i], &sWrites[i + 1], sizeof(sWrites[0]) * (size_t)(snWrites - 1 - i));
    snWrites--;
  }
}

void EfTakeCurFlare(SEffector* ef)
{
  // A sun taken already is no new write: a world's surfaces take it one by one.
  if (!ef || !ef->mbNamesCurFlare || gCurFlare == ef->mpCurFlare)
    return;
  EfGlobalBlocksWrittenBy(ef);
  gCurFlare = ef->mpCurFlare;
}

// The sky's colours (its border and the layers' gradient colours) are kept in the back-end's
// order: red and blue exchanged where vertex colours are Direct3D words, so that the sky pass
// packs them as they are. The editor's record keeps them as the script names them.
static SColorF SkyColorForBackEnd(SColorF c)
{
  if (gbSwapRB)
    std::swap(c.r, c.b);
  return c;
}

void EfSkyParam(SEffector* ef, int id, char* v)
{
  static const char* const kWords[] = {"SkyBox", "SkyTessPoint", "SkySmoothZone0", "SkySmoothZone1",
                                       "SkySmoothLayersMask", "SkyBorderColor"};
  const char* word = kWords[id - 9];
  if (EfEmpty(v))
  {
    gpConsole->LevelPrintf(3, "missing %s argument in Effector '%s'\n", word, ef->mName);
    return;
  }
  CEffector& e = gEf;
  SEfEditorRecord* rec = EditorRecordOf(ef);
  EfGlobalBlocksWrittenBy(ef);
  switch (id)
  {
    case 9:
    {
      e.mbSkyBoxPending = 1;
      for (int f = 0; f < 6; f++)
      {
        char name[192];
        snprintf(name, sizeof(name), "%s_%s", v, gSkyBoxSuffixes[f]);
        e.mSkyBox[f] = gpRender ? gpRender->mfLoadTexture(name, 0x8000B, 101, 0) : nullptr;
      }
      e.mSkyPointColors[0] = e.mSkyCornerColors[0] = e.mSkySmoothColors0[0] = e.mSkySmoothColors1[0] =
          e.mSkyBorderColor = kSkyDefault;
      e.mSkyTessPoint[0] = e.mSkyTessPoint[1] = e.mSkyTessPoint[2] = 0;
      e.mSkySmoothZone0 = 2048;
      e.mSkySmoothZone1 = 16384;
      e.mnSkySmoothLayers = 1;
      if (rec)
      {
        for (int k = 0; k < 4; k++)
          rec->mSkyColors[0][k] = kSkyDefault;
        rec->mSkyBorderColor = kSkyDefault;
        memset(rec->mSkyTessPoint, 0, sizeof(rec->mSkyTessPoint));
        rec->mSkySmoothZone0 = 2048;
        rec->mSkySmoothZone1 = 16384;
        rec->mnSkySmoothLayers = 1;
        StrCopy(rec->mSkyBoxName, sizeof(rec->mSkyBoxName), v);
      }
      break;
    }
    case 10:
      EfVec3(v, e.mSkyTessPoint);
      if (rec)
        memcpy(rec->mSkyTessPoint, e.mSkyTessPoint, sizeof(rec->mSkyTessPoint));
      break;
    case 11:
      e.mSkySmoothZone0 = ParseGetFloat(v);
      if (rec)
        rec->mSkySmoothZone0 = e.mSkySmoothZone0;
      break;
    case 12:
      e.mSkySmoothZone1 = ParseGetFloat(v);
      if (rec)
        rec->mSkySmoothZone1 = e.mSkySmoothZone1;
      break;
    case 13:
      e.mnSkySmoothLayers = ParseGetInt(v);
      if (rec)
        rec->mnSkySmoothLayers = e.mnSkySmoothLayers;
      break;
    case 14:
    {
      SColorF c;
      EfColor(v, c);
      if (rec)
        rec->mSkyBorderColor = c;
      e.mSkyBorderColor = SkyColorForBackEnd(c);
      break;
    }
  }
}

void EfSkyLayerColor(SEffector* ef, int layer, int slot, const char* keyword, const char* v)
{
  if (EfEmpty(v))
  {
    gpConsole->LevelPrintf(3, "missing %s argument in Effector '%s'\n", keyword, ef->mName);
    return;
  }
  SColorF c;
  EfColor(v, c);
  EfGlobalBlocksWrittenBy(ef);
  SColorF* tables[4] = {gEf.mSkyPointColors, gEf.mSkyCornerColors, gEf.mSkySmoothColors0,
                        gEf.mSkySmoothColors1};
  // The tables hold 8 layers; colours of later layers have no place.
  if (layer >= 0 && layer < MAX_SKY_LAYERS)
    tables[slot][layer] = SkyColorForBackEnd(c);
  if (SEfEditorRecord* rec = EditorRecordOf(ef))
    if (layer >= 0 && layer < MAX_EDITOR_LAYERS)
      rec->mSkyColors[layer][slot] = c;
}

void CEffector::mfCompileLightning(SEffector* ef, char* text)
{
  RGUARD("CEffector::mfCompileLightning")
  {
    EfGlobalBlocksWrittenBy(ef);
    SLightning& l = mLightning;
    l.mDistance[0] = 8192;
    l.mDistance[1] = 16384;
    l.mDelay[0] = 2;
    l.mDelay[1] = 10;
    l.mSndDelay[0] = 0.2f;
    l.mSndDelay[1] = 4;
    l.mSndVolume[0] = 0.5f;
    l.mSndVolume[1] = 1;
    l.mNextStrike = 0;

    char* cur = text;
    char* name;
    char* data;
    int id;
    while ((id = ParseGetObject(&cur, gEfKwLightning, &name, &data)) > 0)
    {
      char* v = EfValue(name, data);
      static const char* const kMissing[] = {
        "", "missing Map name in Lightning stage (Effector: '%s')\n",
        "missing Distance parms in Lightning stage (Effector: '%s')\n",
        "missing Delay parms in Lightning stage (Effector: '%s')\n",
        "missing SndDelay parms in Lightning stage (Effector: '%s')\n",
        "missing SndVolume parms in Lightning stage (Effector: '%s')\n"};
      if (EfEmpty(v))
      {
        gpConsole->LevelPrintf(3, kMissing[id], ef->mName);
        continue;
      }
      if (id == 1)
      {
        StrCopy(l.mMap, sizeof(l.mMap), v);
        ef->mFlags |= EF_LIGHTNING;
        continue;
      }
      float* pair = id == 2 ? l.mDistance : id == 3 ? l.mDelay : id == 4 ? l.mSndDelay : l.mSndVolume;
      float a, b;
      int n = sscanf(v, "%f %f", &a, &b);
      if (n == 1)
        pair[0] = pair[1] = a;
      else if (n == 2)
      {
        pair[0] = a;
        pair[1] = b;
      }
    }
    if (SEfEditorRecord* rec = EditorRecordOf(ef))
      memcpy(&rec->mLightning, &l, sizeof(SLightning));
  }
  RUNGUARD;
}

// Normalises v when its length is not 0; false when it is 0.
static bool Normalise(float* v)
{
  float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len == 0)
    return false;
  for (int i = 0; i < 3; i++)
    v[i] /= len;
  return true;
}

void CEffector::mfCompileOrient(SEffector* ef, int n, char* text)
{
  RGUARD("CEffector::mfCompileOrient")
  {
    if (n < 0 || n >= MAX_ORIENTS)
    {
      gpConsole->LevelPrintf(3, "MAX_ORIENTS hit\n");
      return;
    }
    if (gnOrients < n + 1)
      gnOrients = n + 1;
    SOrient& o = gOrients[n];
    memset(&o, 0, sizeof(o));

    char* cur = text;
    char* name;
    char* data;
    int id;
    while ((id = ParseGetObject(&cur, gEfKwOrient, &name, &data)) > 0)
    {
      char* v = EfValue(name, data);
      if (EfMissing(v, gEfKwOrient[id - 1].name, ef))
        continue;
      if (id == 1)
      {
        EfVec3(v, o.mX);
        if (!Normalise(o.mX))
          o.mFlags |= 1;
      }
      else if (id == 2)
      {
        EfVec3(v, o.mY);
        Normalise(o.mY);
      }
      else
        EfVec3(v, o.mOrigin);
    }
    const float* X = o.mX;
    const float* Y = o.mY;
    o.mNormal[0] = X[1] * Y[2] - X[2] * Y[1];
    o.mNormal[1] = X[2] * Y[0] - X[0] * Y[2];
    o.mNormal[2] = X[0] * Y[1] - X[1] * Y[0];
  }
  RUNGUARD;
}

int CEffector::mfCompileSunFlares(SEffector* ef, const char* setName, char* text)
{
  int result = 0;
  RGUARD("CEffector::mfCompileSunFlares")
  {
    SSunFlares* set = (SSunFlares*)RendAlloc(sizeof(SSunFlares), "new SSunFlares");
    if (!set)
      return 0;
    memset(set, 0, sizeof(*set));
    StrCopy(set->mName, sizeof(set->mName), setName);
    if (gSunFlares.AddElem(set) < 0)
    {
      RendDelete(set);
      return 0;
    }

    SSunFlare flares[MAX_SUNFLARES];
    int n = 0;
    char* cur = text;
    char* name;
    char* data;
    while (ParseGetObject(&cur, gEfKwSunFlares, &name, &data) > 0)
    {
      if (n == MAX_SUNFLARES)
      {
        gpConsole->LevelPrintf(3, "Too many flares in system Effector '%s'\n", ef->mName);
        break;
      }
      memset(&flares[n], 0, sizeof(SSunFlare));
      if (mfCompileFlare(ef, &flares[n], data ? data : (char*)""))
        n++;
    }
    if (!n)
      return 0;
    set->mpFlares = (SSunFlare*)RendAlloc(sizeof(SSunFlare) * (size_t)n, "new SSunFlare");
    if (!set->mpFlares)
      return 0;
    memcpy(set->mpFlares, flares, sizeof(SSunFlare) * (size_t)n);
    set->mnFlares = n;
    ef->mFlags |= EF_SUNFLARES;
    result = 1;
  }
  RUNGUARD;
  return result;
}

int CEffector::mfCompileFlare(SEffector* ef, SSunFlare* flare, char* text)
{
  int result = 0;
  RGUARD("CEffector::mfCompileFlare")
  {
    char tex[128] = "";
    char* cur = text;
    char* name;
    char* data;
    int id;
    while ((id = ParseGetObject(&cur, gEfKwFlare, &name, &data)) > 0)
    {
      char* v = EfValue(name, data);
      static const char* const kMissing[] = {"", "Missing flare name in system Effector '%s'\n",
                                             "Missing Location arg in system Effector '%s'\n",
                                             "Missing Scale arg in system Effector '%s'\n",
                                             "Missing Color arg in system Effector '%s'\n"};
      if (EfEmpty(v))
      {
        gpConsole->LevelPrintf(3, kMissing[id], ef->mName);
        return 0;
      }
      switch (id)
      {
        case 1: StrCopy(tex, sizeof(tex), v); break;
        case 2: flare->mLocation = ParseGetFloat(v); break;
        case 3: flare->mScale = ParseGetFloat(v); break;
        case 4:
          EfColor(v, flare->mColor);
          if (gbSwapRB)
          {
            float r = flare->mColor.r;
            flare->mColor.r = flare->mColor.b;
            flare->mColor.b = r;
          }
          break;
      }
    }
    flare->mpTexture = gpRender ? gpRender->mfLoadTexture(tex, 3, 0, 0) : nullptr;
    result = 1;
  }
  RUNGUARD;
  return result;
}

// ---- editor records ----

static void EditorLayerRelease(SEfEditorLayer* el)
{
  RendDelete(el->mLayer.mpRgbWave);
  RendDelete(el->mLayer.mpAlphaWave);
  for (int i = 0; i < el->mTexLayer.mTexMods.Num(); i++)
    RendDelete(el->mTexLayer.mTexMods[i]);
  el->mTexLayer.mTexMods.Free();
  el->mSequence.mMaps.~TUString();
  el->mSequence.mFrames.Free();
  memset((void*)el, 0, sizeof(*el));
}

void EditorRecordRelease(SEfEditorRecord* rec)
{
  for (int i = 0; i < MAX_EDITOR_LAYERS; i++)
    EditorLayerRelease(&rec->mLayers[i]);
}

void EditorRecordSnapshot(SEffector* ef)
{
  SEfEditorRecord* rec = EditorRecordOf(ef);
  if (!rec)
    return;
  EditorRecordRelease(rec);
  int n = ef->mLayers.Num() < MAX_EDITOR_LAYERS ? ef->mLayers.Num() : MAX_EDITOR_LAYERS;
  for (int i = 0; i < n; i++)
  {
    SEfEditorLayer& el = rec->mLayers[i];
    const SEfLayer& src = ef->mLayers[i];
    memcpy((void*)&el.mLayer, &src, sizeof(SEfLayer));
    memset((void*)&el.mLayer.mTexLayers, 0, sizeof(el.mLayer.mTexLayers));
    el.mLayer.mpRgbWave = nullptr;
    el.mLayer.mpAlphaWave = nullptr;
    if (src.mpRgbWave && (el.mLayer.mpRgbWave = (SWaveForm*)RendAlloc(sizeof(SWaveForm), "new SWaveForm")))
      *el.mLayer.mpRgbWave = *src.mpRgbWave;
    if (src.mpAlphaWave && (el.mLayer.mpAlphaWave = (SWaveForm*)RendAlloc(sizeof(SWaveForm), "new SWaveForm")))
      *el.mLayer.mpAlphaWave = *src.mpAlphaWave;
    if (src.mTexLayers.Num())
    {
      if (STexLayer* copy = TexLayerCopy(src.mTexLayers[0]))
      {
        memcpy((void*)&el.mTexLayer, copy, sizeof(STexLayer));
        if (copy->mpSequence)
        {
          el.mSequence.mpFirst = copy->mpSequence->mpFirst;
          // The snapshot takes the copy's frame list.
          memcpy((void*)&el.mSequence.mFrames, &copy->mpSequence->mFrames, sizeof(el.mSequence.mFrames));
          memset((void*)&copy->mpSequence->mFrames, 0, sizeof(copy->mpSequence->mFrames));
          el.mSequence.mMaps = copy->mpSequence->mMaps;
          el.mSequence.mnRandom = copy->mpSequence->mnRandom;
          el.mSequence.mnFrames = copy->mpSequence->mnFrames;
          el.mSequence.mbLoop = copy->mpSequence->mbLoop;
          el.mSequence.mTime = copy->mpSequence->mTime;
          RendDestroy(copy->mpSequence);
        }
        el.mTexLayer.mpSequence = nullptr;
        RendDelete(copy);  // its modifier list now belongs to the snapshot
      }
    }
  }
  rec->mbUsed = 1;
  rec->mnLayers = ef->mLayers.Num();
}
