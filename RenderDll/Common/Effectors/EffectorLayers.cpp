// Layers of an effector: texture stages, blends, generators, texture-coordinate modifiers and texture
// sequences (numbered frames and image directories). Their draw-time side is EffectorLayerDraw.cpp.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>

#include "Platform/Win32/CRuntime.h"
#include "Platform/Win32/FileSystem.h"
#include "RenderDll/Common/BackEnd.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/EffectorInternal.h"
#include "RenderDll/Common/ProcTextures/TexProcedure.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/TexPic.h"
#include "Shared/ImageFile.h"
#include "Shared/Paths.h"

// The cube map faces in the order LayerTexture loads them. The name of face f is the map name, "_"
// and the suffix, and only the first face's texture is kept on the texture layer.
const char* const gCubeMapSuffixes[6] = {"xpos", "xneg", "ypos", "yneg", "zpos", "zneg"};

// Ids do not follow table order, because LayerKeyword switches on the id. The sky colour ids 19 to
// 22 must stay at entries 23 to 26, since LayerKeyword reads the keyword's name by that position.
static const SParseToken gEfKwLayer[] = {
  {1, "Map"}, {24, "TexType"}, {2, "Blend"}, {3, "NoPortalBlend"}, {5, "DepthFunc"},
  {4, "AlphaFunc"}, {6, "ClampTexCoords"}, {7, "rgbGen"}, {8, "AlphaGen"}, {9, "TexGen"},
  {10, "tcGen"}, {11, "TexCoordMod"}, {12, "tcMod"}, {13, "DepthMask"}, {14, "NoDepthTest"},
  {15, "Sequence"}, {23, "Procedure"}, {25, "NoMipmaps"}, {26, "BumpDetect"}, {27, "TexColorOp"},
  {16, "CloudsDepth"}, {17, "CloudsSize"}, {18, "CloudsSpeed"}, {19, "SkyPointColor"},
  {20, "SkyCornerColor"}, {21, "SkySmoothCornerColor0"}, {22, "SkySmoothCornerColor1"},
  {28, "ForceOpaque"}, {0, nullptr}};

// Ids 1 to 7 index kKinds in mfCompileTexModificate, and id - 1 indexes this table for the
// keyword's name in its message. Both rely on ids matching positions.
static const SParseToken gEfKwTexModificate[] = {
  {1, "Turbulence"}, {2, "Scale"}, {3, "Scroll"}, {4, "ConstScroll"}, {5, "Stretch"},
  {6, "Transform"}, {7, "Rotate"}, {0, nullptr}};
static const SParseToken gEfKwTCTurbulence[] = {{1, "Const"}, {2, "Scale"}, {3, "Start"},
                                                {4, "Freq"}, {0, nullptr}};
static const SParseToken gEfKwTCScale[] = {{1, "UScale"}, {2, "VScale"}, {0, nullptr}};
static const SParseToken gEfKwTCScroll[] = {{1, "UScroll"}, {2, "VScroll"}, {0, nullptr}};
static const SParseToken gEfKwTCStretch[] = {{1, "Form"}, {2, "Const"}, {3, "Scale"},
                                             {4, "Start"}, {5, "Freq"}, {0, nullptr}};
static const SParseToken gEfKwTCTransform[] = {{1, "VecsU"}, {2, "VecsV"}, {0, nullptr}};
static const SParseToken gEfKwTCRotate[] = {{1, "Angle"}, {2, "Time"}, {0, nullptr}};
// Loop (4) is the only sequence keyword that takes no value.
static const SParseToken gEfKwSequence[] = {{1, "Maps"}, {2, "Time"}, {3, "Random"},
                                            {4, "Loop"}, {0, nullptr}};

// The index of the matched name is the factor mfCompileBlend stores. Entry 0 is empty, so that 0
// can mean no blending. The destination list is one shorter and has the source colour pair in
// place of the destination one.
static const char* const kSrcBlends[] = {"", "ZERO", "ONE", "DST_COLOR", "ONE_MINUS_DST_COLOR",
                                         "SRC_ALPHA", "ONE_MINUS_SRC_ALPHA", "DST_ALPHA",
                                         "ONE_MINUS_DST_ALPHA", "SRC_ALPHA_SATURATE"};
static const char* const kDstBlends[] = {"", "ZERO", "ONE", "SRC_COLOR", "ONE_MINUS_SRC_COLOR",
                                         "SRC_ALPHA", "ONE_MINUS_SRC_ALPHA", "DST_ALPHA",
                                         "ONE_MINUS_DST_ALPHA"};

// Record size for a modifier kind. 0 for an unknown kind, which TexModsCopy takes as a reason to
// leave that modifier out.
size_t TexEvalSize(int kind)
{
  switch (kind)
  {
    case TM_TRANSFORM: return sizeof(STexEvalTransform);
    case TM_TURBULENCE: case TM_STRETCH: return sizeof(STexEvalWave);
    case TM_SCROLL: case TM_CONSTSCROLL: case TM_SCALE: return sizeof(STexEvalUV);
    case TM_ROTATE: return sizeof(STexEvalRotate);
  }
  return 0;
}

// ---- records ----

static STexLayer* TexLayerNew()
{
  // A zeroed texture layer, or null when out of memory.
  STexLayer* tl = (STexLayer*)RendAlloc(sizeof(STexLayer), "new STexLayer");
  if (tl)
    memset((void*)tl, 0, sizeof(STexLayer));
  return tl;
}

// Frees the frame list and then the record. The frame textures themselves are not touched here.
static void SequenceDelete(STexSequence* seq)
{
  if (seq)
    seq->mFrames.Free();
  RendDestroy(seq);
}

// True, after its message, when the sequence holds as many frames as it may.
static bool SequenceFull(const SEffector* ef, const STexSequence* seq)
{
  // Callers test this before each add, so a list stops at exactly MAX_SEQUENCE_FRAMES and the
  // message is printed once for the read it stops.
  if (seq->mFrames.Num() < MAX_SEQUENCE_FRAMES)
    return false;
  gpConsole->LevelPrintf(3, "Sequence '%s' holds more than %d frames in Effector '%s' (the rest are skipped)\n",
                         seq->mMaps.Text(), MAX_SEQUENCE_FRAMES, ef->mName);
  return true;
}

// Appends a frame; false when out of memory.
static bool SequenceAddFrame(STexSequence* seq, STexPic* tex)
{
  if (seq->mFrames.AddElem(tex) < 0)
    return false;
  // mpFirst follows frame 0 after every add. mfCompileSequence tests it to learn whether any frame
  // was loaded.
  seq->mpFirst = seq->mFrames[0];
  return true;
}

// Frees the modifier records, their list, the sequence and the layer. mpTexture and mpProcedure
// are left alone.
void TexLayerDelete(STexLayer* tl)
{
  if (!tl)
    return;
  for (int i = 0; i < tl->mTexMods.Num(); i++)
    RendDelete(tl->mTexMods[i]);
  tl->mTexMods.Free();
  SequenceDelete(tl->mpSequence);
  RendDelete(tl);
}

static STexSequence* SequenceCopy(const STexSequence* src)
{
  if (!src)
    return nullptr;
  STexSequence* seq = RendNewTagged<STexSequence>("new STexSequence");
  if (!seq)
    return nullptr;
  seq->mpFirst = src->mpFirst;
  // The copy points at the same frame textures. mnFrames is taken from the list actually built, so
  // a failed add gives a shorter count that still matches the list.
  for (int i = 0; i < src->mFrames.Num(); i++)
    seq->mFrames.AddElem(src->mFrames[i]);
  seq->mMaps = src->mMaps;
  seq->mnRandom = src->mnRandom;
  seq->mnFrames = seq->mFrames.Num();
  seq->mbLoop = src->mbLoop;
  seq->mTime = src->mTime;
  return seq;
}

// New records of each modifier of `src` into the empty list `dst`.
static void TexModsCopy(TArray<STexEval*>& dst, const TArray<STexEval*>& src)
{
  // `dst` still holds a byte copy of the source's list, so it is cleared rather than freed:
  // freeing it would free the source's storage.
  memset((void*)&dst, 0, sizeof(dst));
  for (int i = 0; i < src.Num(); i++)
  {
    // Each record is copied whole by its kind's size. An unknown kind, an allocation failure or a
    // failed append leaves that modifier out.
    size_t n = TexEvalSize(src[i]->mnKind);
    STexEval* m = n ? (STexEval*)RendAlloc(n, "new STexEval") : nullptr;
    if (!m)
      continue;
    memcpy((void*)m, src[i], n);
    if (dst.AddElem(m) < 0)
      RendDelete(m);
  }
}

STexLayer* TexLayerCopy(const STexLayer* src)
{
  STexLayer* tl = TexLayerNew();
  if (!tl)
    return nullptr;
  // Byte copy first: texture and procedure pointers are shared with `src`. The sequence and the
  // modifiers are then replaced by copies of their own.
  memcpy((void*)tl, src, sizeof(STexLayer));
  tl->mpSequence = SequenceCopy(src->mpSequence);
  TexModsCopy(tl->mTexMods, src->mTexMods);
  return tl;
}

// Capacity becomes exactly mnUse + n, then n zeroed texture layers are appended. If one fails to
// allocate, those already added stay counted and false is returned.
bool SEfLayer::mfAddTexLayers(int n)
{
  // The list grows to its new length at once: that is the length it is fitted to anyway.
  int old = mTexLayers.mnMax;
  mTexLayers.mnMax = mTexLayers.mnUse + n;
  if (!mTexLayers.Realloc())
  {
    mTexLayers.mnMax = old;
    return false;
  }
  for (int i = 0; i < n; i++)
  {
    STexLayer* tl = TexLayerNew();
    if (!tl)
      return false;
    mTexLayers[mTexLayers.mnUse++] = tl;
  }
  return true;
}

// The layer record itself is not freed, since it lives inside an array. The wave pointers are
// nulled so that a second release does not free them again.
void LayerRelease(SEfLayer* layer)
{
  for (int t = 0; t < layer->mTexLayers.Num(); t++)
    TexLayerDelete(layer->mTexLayers[t]);
  layer->mTexLayers.Free();
  RendDelete(layer->mpRgbWave);
  RendDelete(layer->mpAlphaWave);
  layer->mpRgbWave = layer->mpAlphaWave = nullptr;
}

static SWaveForm* WaveCopy(const SWaveForm* w)
{
  if (!w)
    return nullptr;
  SWaveForm* c = (SWaveForm*)RendAlloc(sizeof(SWaveForm), "new SWaveForm");
  if (c)
    *c = *w;
  return c;
}

void LayerCopy(SEfLayer* dst, const SEfLayer* src)
{
  // Every field is copied by bytes. The list is then cleared so `dst` does not share `src`'s
  // storage, and it gets its own waves and texture layers. A texture layer that fails to copy is
  // left out.
  memcpy((void*)dst, src, sizeof(SEfLayer));
  memset((void*)&dst->mTexLayers, 0, sizeof(dst->mTexLayers));
  dst->mpRgbWave = WaveCopy(src->mpRgbWave);
  dst->mpAlphaWave = WaveCopy(src->mpAlphaWave);
  for (int t = 0; t < src->mTexLayers.Num(); t++)
    if (STexLayer* tl = TexLayerCopy(src->mTexLayers[t]))
      if (dst->mTexLayers.AddElem(tl) < 0)
        TexLayerDelete(tl);
  dst->mTexLayers.Shrink();
}

// ---- layer compile ----

void CEffector::mfCompileBlend(char* text, SEffector* ef, int* src, int* dst)
{
  RGUARD("CEffector::mfCompileBlend")
  {
    // Reads two words separated by white space: the source factor, then the destination factor.
    // For example, "SRC_ALPHA ONE_MINUS_SRC_ALPHA" gives 5 and 6. A missing word leaves `*src` and
    // `*dst` as they were.
    char w1[32] = "", w2[32] = "";
    const char* p = text ? text : "";
    auto word = [&](char* out) {
      while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        p++;
      size_t n = 0;
      while (*p && !(*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
      {
        // Characters past 31 are dropped but still counted. A word of 32 or more characters
        // therefore returns false, while the kept part stays NUL-terminated.
        if (n < 31)
          out[n] = *p;
        n++;
        p++;
      }
      out[n < 31 ? n : 31] = 0;
      return n > 0 && n < 32;
    };
    if (!word(w1) || !word(w2))
    {
      gpConsole->LevelPrintf(3, "invalid Blend name '%s' in Effector '%s'\n", text ? text : "", ef->mName);
      return;
    }
    int s = 0, d = 0;
    // Names compare without case, and a name that is not found stays 0 and falls back to ONE with
    // a message.
    for (int i = 1; i <= 9; i++)
      if (!_stricmp(w1, kSrcBlends[i]))
        s = i;
    for (int i = 1; i <= 8; i++)
      if (!_stricmp(w2, kDstBlends[i]))
        d = i;
    if (!s)
    {
      gpConsole->LevelPrintf(3, "unknown SRC BlendMode '%s' in Effector '%s', substituting ONE\n", w1, ef->mName);
      s = BF_ONE;
    }
    if (!d)
    {
      gpConsole->LevelPrintf(3, "unknown DST BlendMode '%s' in Effector '%s', substituting ONE\n", w2, ef->mName);
      d = BD_ONE;
    }
    *src = s;
    *dst = d;
  }
  RUNGUARD;
}

// The name/value table of a generator keyword.
struct SEfWord
{
  const char* mName;
  int mnValue;
};

// The value of the first name equal to `v` without case, or -1 when none matches.
static int FindWord(const SEfWord* words, int count, const char* v)
{
  for (int i = 0; i < count; i++)
    if (!_stricmp(v, words[i].mName))
      return words[i].mnValue;
  return -1;
}

// A value of 0..1 as a byte of 0..255; out-of-range values clamp and NaN gives 0.
static uint8_t UnitToByte(float f)
{
  // Truncates rather than rounds: 0.5 gives 127.5 and then 127. NaN fails `x > 0` and gives 0.
  float x = f * 255.0f;
  if (!(x > 0))
    return 0;
  return x >= 255 ? 255 : (uint8_t)x;
}

// What a layer block sets before the layer's states and texture are made.
struct SLayerWork
{
  char mMap[128];            // map name; empty loads nothing
  int mnSrc, mnDst;          // blend factors, 0 for no blending
  // Portal counterparts of the blend and depth word, used only for mPortalState.
  int mnPortalSrc, mnPortalDst;
  uint32_t mDepth;           // depth word (LS_DEPTHWRITE, LS_NODEPTHTEST)
  uint32_t mPortalDepth;
  uint32_t mAlphaTest;       // LS_ALPHATEST_* bits
  uint32_t mDepthFunc;       // LS_DEPTHEQUAL or 0
  uint32_t mExtra;           // LS_CLAMPTC
  uint32_t mBumpDetect;      // texture flags of the bump channel
  bool mbNoMips;
  int mnTexKind;             // 0 base, 1 bump, 2 environment, 3 normal, 4 cube
  CTexProcedure* mpProc;     // the layer's procedure, or null
};

// The layer's state word as the working values stand.
static uint32_t LayerStateWord(const SLayerWork& w)
{
  // The source factor sits in the low bits and the destination factor is shifted left by 4, with
  // the flag words OR'd in. For example, source 5 and destination 6 give 0x65 plus the flags.
  return w.mDepth | (uint32_t)(w.mnDst << 4) | (uint32_t)w.mnSrc | w.mExtra | w.mDepthFunc | w.mAlphaTest;
}

// The layer record and its current texture layer: entry `index` of the effector's layers (grown
// and zeroed as needed), or a new texture layer of the shade layer; null when out of memory.
static SEfLayer* LayerRecord(SEffector* ef, int index, SEfShadeLayer* shade, STexLayer** tl)
{
  SEfLayer* layer;
  if (!shade)
  {
    // Without a shade layer, entry `index` of the effector's layers is used, and capacity grows to
    // exactly index + 1.
    TArray<SEfLayer>& layers = ef->mLayers;
    if (index + 1 > layers.mnMax)
    {
      int old = layers.mnMax;
      layers.mnMax = index + 1;
      if (!layers.Realloc())
      {
        layers.mnMax = old;
        return nullptr;
      }
    }
    // Only entries new to the count are zeroed. Entries between the old count and `index` become
    // layers with no texture layers.
    for (int i = layers.mnUse; i <= index; i++)
      memset((void*)&layers[i], 0, sizeof(SEfLayer));
    if (layers.mnUse < index + 1)
      layers.mnUse = index + 1;
    layer = &layers[index];
    // The state is reset before the block, so a sequence loaded while the block is read sees
    // LS_DEPTHWRITE. The texture layer returned is the entry's first.
    layer->mState = LS_DEPTHWRITE;
    if (!layer->mfAddTexLayers(1))
      return nullptr;
    *tl = layer->mTexLayers[0];
  }
  else
  {
    layer = shade;
    // Each call appends a texture layer to the shade layer and returns it, so every Layer keyword
    // of a shade layer adds a stage.
    if (!layer->mfAddTexLayers(1))
      return nullptr;
    *tl = layer->mTexLayers[layer->mTexLayers.Num() - 1];
  }
  return layer;
}

// Compiles a colour or alpha wave into the layer's wave record, making the record on first use.
static void LayerWave(CEffector* reg, SWaveForm*& wave, char* data)
{
  // The record is made zeroed on first use, so a wave keyword without data leaves a zeroed wave. A
  // later wave keyword recompiles into the same record.
  if (!wave)
  {
    wave = (SWaveForm*)RendAlloc(sizeof(SWaveForm), "new SWaveForm");
    if (wave)
      memset(wave, 0, sizeof(SWaveForm));
  }
  if (wave && !EfEmpty(data))
    reg->mfCompileWaveForm(wave, data);
}

// The generator that an "rgbGen" or "AlphaGen" value names, or -1 after its message. Both forms
// name it ('Fixed' ( 1 0 0 ) and = Identity); only the quoted one leaves data for the generator.
static int GeneratorWord(const SEffector* ef, const char* keyword, const SEfWord* words, int count, char* name,
                         char* data, char** genData)
{
  // With a quoted name, the name is the generator and the data is left for it. Unquoted, the data
  // is the generator and nothing is left. So = Fixed has no colour and falls back to 1.0 with its
  // message.
  char* word = EfValue(name, data);
  *genData = name ? data : nullptr;
  if (EfEmpty(word))
  {
    gpConsole->LevelPrintf(3, "missing parameters for %s in Effector '%s' (Skipping)\n", keyword, ef->mName);
    return -1;
  }
  int g = FindWord(words, count, word);
  if (g < 0)
    gpConsole->LevelPrintf(3, "unknown %s parameter '%s' in Effector '%s'\n", keyword, word, ef->mName);
  return g;
}

// "rgbGen": the colour generator, its wave or its fixed colour.
static void LayerRgbGen(CEffector* reg, SEffector* ef, SEfLayer* layer, char* name, char* data)
{
  static const SEfWord kRgb[] = {{"Wave", 6}, {"Identity", 0}, {"Object", 2},
                                 {"OneMinusObject", 3}, {"FromClient", 4},
                                 {"LightingDiffuse", 7}, {"DynLightingDiffuse", 13},
                                 {"LightingDiffuseSpecular", 12},
                                 {"OneMinusFromClient", 5}, {"Fixed", 11}};
  char* genData;
  int g = GeneratorWord(ef, "rgbGen", kRgb, 10, name, data, &genData);
  if (g < 0)
    return;
  // The generator values are stored as they stand; the table order only serves the lookup.
  layer->mnRgbGen = g;
  if (g == 6)
    LayerWave(reg, layer->mpRgbWave, genData);
  else if (g == 7)
    ef->mFlags |= EF_LIGHTING;
  else if (g == 13)
    ef->mFlags |= EF_LIGHTING | EF_DYNLIGHTING;
  else if (g == 11)
  {
    if (EfEmpty(genData))
    {
      gpConsole->LevelPrintf(3, "missing RgbGen Fixed value in Effector '%s' (use 1.0)\n", ef->mName);
      layer->mColor[0] = layer->mColor[1] = layer->mColor[2] = 255;
    }
    else
    {
      SColorF c;
      // EfColor is called without its swap flag, so red and blue are exchanged here when gbSwapRB
      // is set. With the swap, (1, 0.5, 0) becomes bytes 0, 127, 255.
      EfColor(genData, c);
      if (gbSwapRB)
      {
        float r = c.r;
        c.r = c.b;
        c.b = r;
      }
      const float comps[4] = {c.r, c.g, c.b, c.a};
      for (int i = 0; i < 4; i++)
        layer->mColor[i] = UnitToByte(comps[i]);
    }
  }
}

// "AlphaGen": the alpha generator, its wave, fixed alpha or decay.
static void LayerAlphaGen(CEffector* reg, SEffector* ef, SEfLayer* layer, char* name, char* data)
{
  static const SEfWord kAlpha[] = {{"Wave", 7}, {"Identity", 0}, {"Object", 2},
                                   {"OneMinusObject", 3}, {"FromClient", 4},
                                   {"LightingSpecular", 6}, {"DynLightingSpecular", 13},
                                   {"OneMinusFromClient", 5}, {"Portal", 8}, {"Fixed", 12},
                                   {"VertDecay", 14}, {"TimeDecay", 15}};
  char* genData;
  int g = GeneratorWord(ef, "AlphaGen", kAlpha, 12, name, data, &genData);
  if (g < 0)
    return;
  layer->mnAlphaGen = g;
  if (g == 7)
    LayerWave(reg, layer->mpAlphaWave, genData);
  else if (g == 13)
    ef->mFlags |= EF_DYNLIGHTING;
  else if (g == 12)
  {
    if (EfEmpty(genData))
    {
      gpConsole->LevelPrintf(3, "missing AlphaGen Fixed value in Effector '%s' (use 1.0)\n", ef->mName);
      layer->mColor[3] = 255;
    }
    else
      layer->mColor[3] = UnitToByte(ParseGetFloat(genData));
  }
  else if (g == 14 || g == 15)
  {
    float a = 1, b = 1;
    int n = 0;
    // Up to a start, an end and a count are read, and only the start is required. For example,
    // "0.5" gives start 127, end 255 and count 0. When nothing is read, the generator falls back
    // to 0.
    if (EfEmpty(genData) || sscanf(genData, "%f %f %i", &a, &b, &n) < 1)
    {
      gpConsole->LevelPrintf(3, g == 14 ? "missing AlphaGen VertDecay value in Effector '%s' (use 1.0)\n"
                                        : "missing AlphaGen TimeDecay value in Effector '%s' (use 1.0)\n",
                             ef->mName);
      layer->mnAlphaGen = 0;
    }
    else
    {
      layer->mDecayStart = UnitToByte(a);
      layer->mDecayEnd = UnitToByte(b);
      layer->mnDecay = (int16_t)n;
    }
  }
}

// "BumpDetect": the channel a bump map is read from.
static void LayerBumpDetect(const SEffector* ef, int index, SLayerWork& w, const char* v)
{
  if (EfEmpty(v))
  {
    gpConsole->LevelPrintf(3, "missing BumpDetect argument for layer %d in Effector '%s'\n", index,
                           ef->mName);
    return;
  }
  static const SEfWord kBump[] = {{"Green", 0x10000000}, {"Red", 0x20000000},
                                  {"Blue", 0x40000000}, {"Intensity", (int)0x80000000},
                                  {"Alpha", 0x8000000}};
  // The lookup result is compared with -1 rather than tested as negative, because Intensity's
  // value is negative as an int.
  int b = FindWord(kBump, 5, v);
  if (b == -1)
  {
    gpConsole->LevelPrintf(3, "invalid BumpDetect argument '%s' in Effector '%s'\n", v, ef->mName);
    // An unknown channel falls back to Intensity, with a message. LayerLoadFlags ORs the stored
    // word into the texture flags.
    b = (int)0x80000000;
  }
  w.mBumpDetect = (uint32_t)b;
}

// "TexColorOp": the colour operation of the current texture layer.
static void LayerColorOp(const SEffector* ef, STexLayer* tl, const char* v)
{
  if (EfEmpty(v))
  {
    gpConsole->LevelPrintf(3, "missing parameters for TexColorOp in Effector '%s' (Skipping)\n", ef->mName);
    return;
  }
  static const SEfWord kOps[] = {{"BlendDiffuseAlpha", 4}, {"Modulate", 1}, {"Modulate4X", 3},
                                 {"Modulate2X", 2}, {"Add", 6}, {"AddSigned", 7},
                                 {"AddSigned2X", 8}, {"BumpEnvMap", 9}, {"SelectArg1", 10}};
  int op = FindWord(kOps, 9, v);
  if (op < 0)
    gpConsole->LevelPrintf(3,
        "unknown TexColorOp parameter '%s' for TexColorOp in Effector '%s' (Skipping)\n", v, ef->mName);
  else
    tl->mnColorOp = (uint8_t)op;
}

// One keyword of a layer block into the layer, its current texture layer or the working values.
static void LayerKeyword(CEffector* reg, SEffector* ef, int index, SEfLayer* layer, STexLayer* tl, SLayerWork& w,
                         int id, char* name, char* data)
{
  // Keywords that change how the texture loads go into `w`. Generators, texture generation,
  // modifiers and the colour op go straight into the layer or its current texture layer.
  char* v = EfValue(name, data);
  switch (id)
  {
    case 1:
      if (EfEmpty(v))
        gpConsole->LevelPrintf(3, "missing Map argument for layer %d in Effector '%s'\n", index, ef->mName);
      else
        StrCopy(w.mMap, sizeof(w.mMap), v);
      break;
    case 2:
      // A blended layer stops writing depth unless a later DepthMask sets it again. A DepthMask
      // given before Blend is undone here.
      w.mDepth = 0;
      reg->mfCompileBlend(v, ef, &w.mnSrc, &w.mnDst);
      break;
    case 3:
      w.mPortalDepth = 0;
      reg->mfCompileBlend(v, ef, &w.mnPortalSrc, &w.mnPortalDst);
      break;
    case 4:
      if (EfMissing(v, "AlphaFunc", ef))
        break;
      if (!_stricmp(v, "GT0"))
        w.mAlphaTest = LS_ALPHATEST_GT0;
      else if (!_stricmp(v, "LT128"))
        w.mAlphaTest = LS_ALPHATEST_LT128;
      else if (!_stricmp(v, "GE128"))
        w.mAlphaTest = LS_ALPHATEST_GE128;
      else
        gpConsole->LevelPrintf(3, "invalid AlphaFunc name '%s' in Effector '%s'\n", v, ef->mName);
      break;
    case 5:
      if (EfMissing(v, "DepthFunc", ef))
        break;
      if (!_stricmp(v, "LEqual"))
        w.mDepthFunc = 0;
      else if (!_stricmp(v, "Equal"))
        w.mDepthFunc = LS_DEPTHEQUAL;
      else
        gpConsole->LevelPrintf(3, "unknown DepthFunc name '%s' in Effector '%s'\n", v, ef->mName);
      break;
    // The clamp bit is shared by the normal and portal state words.
    case 6: w.mExtra |= LS_CLAMPTC; break;
    case 7:
      LayerRgbGen(reg, ef, layer, name, data);
      break;
    case 8:
      LayerAlphaGen(reg, ef, layer, name, data);
      break;
    // TexGen and tcGen are the same keyword, and the last value given wins.
    case 9:
    case 10:
    {
      if (EfEmpty(v))
      {
        gpConsole->LevelPrintf(3, "missing parameters for TexGen in Effector '%s' (Skipping)\n", ef->mName);
        break;
      }
      static const SEfWord kGen[] = {{"Environment", 3}, {"SphereMap", 4},
                                     {"SphereMapEnvironment", 5}, {"Lightmap", 1},
                                     {"Texture", 2}, {"Base", 2}};
      int g = FindWord(kGen, 6, v);
      if (g < 0)
        gpConsole->LevelPrintf(3, "unknown TexGen parameter '%s' in Effector '%s'\n", v, ef->mName);
      else
        tl->mnTexGen = (uint8_t)g;
      break;
    }
    case 11:
    case 12:
      // Modifiers need unquoted data; a quoted name alone counts as missing.
      if (!EfMissing(data, "tcMod", ef))
        reg->mfCompileTexModificate(ef, layer, data, tl);
      break;
    case 13:
      // No value, or a true one, turns depth writing on; only an explicit false turns it off.
      if (!EfEmpty(v) && !ParseGetBool(v))
        w.mDepth &= ~LS_DEPTHWRITE;
      else
        w.mDepth |= LS_DEPTHWRITE;
      break;
    case 14:
      // Turning off the depth test also turns off depth writing.
      w.mDepth = (w.mDepth & ~LS_DEPTHWRITE) | LS_NODEPTHTEST;
      break;
    case 15:
      // The frames load at once, with the state the layer has before its keywords are summed
      // up (0x100 for a new layer; a shade layer's own).
      if (!EfMissing(data, "Sequence", ef))
        reg->mfCompileSequence(ef, layer, tl, index, data);
      break;
    case 23:
      if (EfEmpty(v))
        gpConsole->LevelPrintf(3, "missing Procedure argument for layer %d in Effector '%s'\n", index,
                               ef->mName);
      else
        w.mpProc = tl->mpProcedure = CTexProcedure::mfForName(v, 0);
      break;
    case 25: w.mbNoMips = true; break;
    case 26:
      LayerBumpDetect(ef, index, w, v);
      break;
    case 27:
      LayerColorOp(ef, tl, v);
      break;
    case 16:
    case 17:
    case 18:
    {
      static const char* const kClouds[] = {"CloudsDepth", "CloudsSize", "CloudsSpeed"};
      if (EfEmpty(v))
      {
        gpConsole->LevelPrintf(3, "missing %s argument for layer %d in Effector '%s'\n", kClouds[id - 16],
                               index, ef->mName);
        break;
      }
      float f = ParseGetFloat(v);
      // The sky pass scales the layer's heights, sizes and scroll by these.
      if (!std::isfinite(f))
      {
        gpConsole->LevelPrintf(3, "%s of layer %d in Effector '%s' is not a number: '%s' (skipped)\n",
                               kClouds[id - 16], index, ef->mName, v);
        break;
      }
      if (id == 16)
        layer->mCloudsDepth.f = f;
      else if (id == 17)
        layer->mCloudsSize = f;
      else
        layer->mCloudsSpeed = f;
      break;
    }
    case 19: case 20: case 21: case 22:
      // The slot is id - 19, and the keyword's name comes from the table position that pairs with
      // it.
      EfSkyLayerColor(ef, index, id - 19, gEfKwLayer[id - 19 + 23].name, v);
      break;
    case 28:
      // Marks both the effector and the current texture layer.
      ef->mFlags2 |= EF2_FORCEOPAQUE;
      tl->mbForceOpaque = 1;
      break;
    case 24:
      if (EfEmpty(v))
      {
        gpConsole->LevelPrintf(3, "missing TexType argument for layer %d in Effector '%s'\n", index, ef->mName);
        break;
      }
      // Prefixes compare without case, so "Bumpy" counts as Bump and "Environment" as Env. An
      // unknown value falls back to 0 with a message.
      if (!_strnicmp(v, "Base", 4))
        w.mnTexKind = 0;
      else if (!_strnicmp(v, "Bump", 4))
        w.mnTexKind = 1;
      else if (!_strnicmp(v, "Env", 3))
        w.mnTexKind = 2;
      else if (!_strnicmp(v, "Normal", 6))
        w.mnTexKind = 3;
      else if (!_strnicmp(v, "Cube", 4))
        w.mnTexKind = 4;
      else
      {
        gpConsole->LevelPrintf(3, "unknown TexType argument (%s) for layer %d in Effector '%s'\n", v, index,
                               ef->mName);
        w.mnTexKind = 0;
      }
      break;
  }
}

// A blend of ONE and ZERO is no blending; the state words from the working values.
static void LayerStates(SEfLayer* layer, SLayerWork& w)
{
  // ONE, ZERO is no blending.
  if (w.mnSrc == BF_ONE && w.mnDst == BD_ZERO)
  {
    // Becoming unblended also restores depth writing. This overrides a NoDepthTest or a DepthMask
    // false read earlier in the block.
    w.mnSrc = w.mnDst = 0;
    w.mDepth = LS_DEPTHWRITE;
  }
  if (w.mnPortalSrc == BF_ONE && w.mnPortalDst == BD_ZERO)
  {
    w.mnPortalSrc = w.mnPortalDst = 0;
    w.mPortalDepth = LS_DEPTHWRITE;
  }

  // The state words.
  layer->mState = LayerStateWord(w);
  // The portal word shares clamp, depth function and alpha test with the main word; only the blend
  // and depth parts differ.
  layer->mPortalState = w.mPortalDepth | (uint32_t)(w.mnPortalDst << 4) | (uint32_t)w.mnPortalSrc | w.mExtra |
                        w.mDepthFunc | w.mAlphaTest;
}

// The texture flags `t` and load state `m` of the layer; false when it asks for bump or
// environment texturing that the device lacks.
static bool LayerLoadFlags(SEffector* ef, const SLayerWork& w, const SEfLayer* layer, int* t, int* m)
{
  // Texture flags and load state.
  *t = ((ef->mFlags & EF_NOMIPMAPS) || w.mbNoMips) ? 3 : 0;
  *t |= (int)w.mBumpDetect;
  if (layer->mState & LS_BLENDMASK)
    *t |= 0x40000;
  if (ef->mType == 6)
    *t |= 0x4000;
  *m = (int)layer->mState;

  // Bump and environment layers need the capability.
  if (w.mnTexKind == 1 || w.mnTexKind == 2)
  {
    // With no renderer, the capability counts as missing and the layer is dropped.
    int features = gpRender ? gpRender->mFeatures : 0;
    if (!(features & (RFT_BUMP_DOT3 | RFT_BUMP_EMBM)))
      return false;
    // EF_BUMP set here stops the later shade-layer warnings in mfCompileHWShadeLayer. Bump and
    // environment layers replace the load state with their own fixed value.
    ef->mFlags |= EF_BUMP;
    *m = w.mnTexKind == 1 ? 160 : 176;
  }
  return true;
}

// The texture of the current texture layer from the map name (or the procedure); false when the
// layer must be dropped for want of a previous layer.
static bool LayerTexture(SEffector* ef, int index, SEfShadeLayer* shade, SEfLayer* layer, STexLayer* tl,
                         SLayerWork& w, int t, int m)
{
  bool noGfxMsg = gbNoGraphics != 0;
  STexPic* placeholder = gpRender ? gpRender->mpNoTexture : nullptr;
  // With no renderer, the layer is dropped as well.
  if (!gpRender)
    return false;
  if (w.mpProc)
  {
    // With a procedure, a $Whiteimage map loads a fixed palette texture without the procedure's
    // flags. Any other map loads with them.
    bool white = !_stricmp(w.mMap, "$Whiteimage");
    int pf = t;
    if ((gpRender->mFeatures & RFT_PALETTED) && (w.mpProc->mFlags & 0x8))
      pf |= 0x2000000;
    // Sparks procedures add the same bits as NoMipmaps.
    if (w.mpProc->meType == eTPT_Sparks)
      pf |= 3;
    STexPic* tex = white ? gpRender->mfLoadPalTexture("T00/white", 0, 0, m, w.mnTexKind)
                         : gpRender->mfLoadPalTexture(w.mMap, pf, 0, m, w.mnTexKind);
    if (!tex)
    {
      if (!noGfxMsg)
        gpConsole->LevelPrintf(3, "Couldn't load ProcTexture '%s' in Effector '%s'\n", w.mMap, ef->mName);
      // On failure, the layer is kept with the placeholder texture, and the procedure is removed
      // from it.
      tl->mpProcedure = nullptr;
      tl->mpTexture = placeholder;
    }
    // A texture of no size is one whose image was never read (the command-line tools check scripts
    // without their images): its size cannot disagree with the procedure's. A texture made from
    // memory under the name is its maker's picture, shown as it is whatever its size (the
    // procedure's bind shows what it cannot draw into as it is), so that a layer compiled after
    // the make shows what a layer compiled before it does.
    else if ((tex->mSrcWidth || tex->mSrcHeight) && !tex->mbMade &&
             (w.mpProc->mWidth != tex->mSrcWidth || w.mpProc->mHeight != tex->mSrcHeight))
    {
      gpConsole->LevelPrintf(3, "Texture '%s' size not correspond to Procedure '%s' size in Effector '%s'\n",
                             w.mMap, w.mpProc->mName, ef->mName);
      tl->mpProcedure = nullptr;
      tl->mpTexture = placeholder;
    }
    else
      tl->mpTexture = tex;
  }
  else if (w.mMap[0] == '$' && !_stricmp(w.mMap, "$Whiteimage"))
    tl->mpTexture = gpRender->mpWhiteTexture;
  else if (w.mMap[0] == '$' && !_stricmp(w.mMap, "$Lightmap"))
  {
    if (ef->mpLightmap)
    {
      // Marked here, by its name: a face without a lightmap lends the white texture as its
      // lightmap, and a layer that names `$Whiteimage` must not pass for this one.
      tl->mpTexture = ef->mpLightmap;
      tl->mbLightmap = 1;
    }
    else
    {
      // Only effectors of type 1 report the missing lightmap. Every type falls back to the white
      // texture.
      if (ef->mType == 1 && !noGfxMsg)
        gpConsole->LevelPrintf(3,
            "$Lightmap specified in '%s', no lightmap found in Level file (probably need to rebuild)\n",
            ef->mName);
      tl->mpTexture = gpRender->mpWhiteTexture;
    }
  }
  else if (w.mMap[0] == '$' && (!_stricmp(w.mMap, "$AutoProc") || !_stricmp(w.mMap, "$AutoPic")) && w.mnTexKind == 1)
  {
    bool autoProc = !_stricmp(w.mMap, "$AutoProc");
    // A layer of index 0, or a shade layer, has no previous layer to copy from, so it is dropped.
    if (index == 0 || shade)
    {
      gpConsole->LevelPrintf(5, autoProc ? "$AutoProc map name specified for Layer 0 in Effector '%s'\n"
                                         : "$AutoPic map name specified for Layer 0 in Effector '%s'\n",
                             ef->mName);
      return false;
    }
    SEfLayer& prev = ef->mLayers[index - 1];
    // The previous layer's first texture layer gives the size for $AutoProc, or the file for
    // $AutoPic.
    STexPic* prevTex = prev.mTexLayers.Num() ? prev.mTexLayers[0]->mpTexture : nullptr;
    if (!prevTex)
    {
      gpConsole->LevelPrintf(5, autoProc ? "Missing Layer %d in Effector '%s'\n"
                                         : "Missing Layer texture %d in Effector '%s'\n",
                             index - 1, ef->mName);
      return false;
    }
    if (autoProc)
    {
      char texName[192];
      // For example, effector "water" gives the name "water_$AutoProc".
      snprintf(texName, sizeof(texName), "%s_%s", ef->mName, w.mMap);
      // No initial pixels: the procedure that uses the texture fills it.
      tl->mpTexture = gpRender->mfCreateTexture(texName, prevTex->mWidth, prevTex->mHeight, t | 0x10000,
                                                nullptr, m);
      ef->mFlags |= EF_AUTOPROC;
    }
    else
    {
      // Loads the previous layer's file again with this layer's flags and state, as kind 1.
      tl->mpTexture = gpRender->mfLoadTexture(prevTex->mFullName, t, m, 1);
      ef->mFlags |= EF_AUTOPIC;
    }
  }
  else if (w.mMap[0])
  {
    // Alpha-tested layers add a load flag to their texture.
    if (layer->mState & LS_ALPHATESTMASK)
      t |= 0x4000000;
    if (w.mnTexKind == 4)
    {
      // For example, map "sky" loads sky_xpos to sky_zneg. All six are loaded, but only the xpos
      // face is kept on the texture layer.
      for (int f = 0; f < 6; f++)
      {
        char face[192];
        snprintf(face, sizeof(face), "%s_%s", w.mMap, gCubeMapSuffixes[f]);
        STexPic* tex = gpRender->mfLoadTexture(face, t, m, 4);
        if (f == 0)
          tl->mpTexture = tex;
      }
    }
    else
      tl->mpTexture = gpRender->mfLoadTexture(w.mMap, t, m, w.mnTexKind);
  }
  return true;
}

// Returns 1 only when the current texture layer ends with a loaded texture. On 0, the layer record
// and its texture layer stay in their arrays.
int CEffector::mfCompileLayer(SEffector* ef, int index, char* text, SEfShadeLayer* shade)
{
  int result = 0;
  RGUARD("CEffector::mfCompileLayer")
  {
    // 1. The layer record and its current texture layer.
    STexLayer* tl = nullptr;
    SEfLayer* layer = LayerRecord(ef, index, shade, &tl);
    if (!layer)
      return 0;

    // 2. Working values.
    SLayerWork w;
    // Zeroed: no map, no blending, no alpha test, texture kind 0 and no procedure.
    memset((void*)&w, 0, sizeof(w));
    w.mDepth = w.mPortalDepth = LS_DEPTHWRITE;

    // 3. The block.
    char* cur = text;
    char* name;
    char* data;
    int id;
    while ((id = ParseGetObject(&cur, gEfKwLayer, &name, &data)) > 0)
      LayerKeyword(this, ef, index, layer, tl, w, id, name, data);

    // 4-5. The state words.
    LayerStates(layer, w);

    // 6-7. Texture flags and load state; bump layers need the capability.
    int t = 0, m = 0;
    if (!LayerLoadFlags(ef, w, layer, &t, &m))
      return 0;

    // 8. The texture of the current texture layer.
    if (!LayerTexture(ef, index, shade, layer, tl, w, t, m))
      return 0;

    // 9. The layer needs its texture.
    bool noGfxMsg = gbNoGraphics != 0;
    // A placeholder from a failed procedure load passes this test unless it is marked
    // FT_NOTLOADED.
    if (!tl->mpTexture || (tl->mpTexture->mFlags & FT_NOTLOADED))
    {
      if (!noGfxMsg)
        gpConsole->LevelPrintf(3, "Couldn't load Texture '%s' in Effector '%s'\n", w.mMap, ef->mName);
      return 0;
    }
    // The texture kind is stored only for a layer that succeeds.
    tl->mnTexType = w.mnTexKind;
    result = 1;
  }
  RUNGUARD;
  return result;
}

// ---- texture-coordinate modifiers ----

// Runs a modifier reader's keyword loop: `apply` gets each keyword id with its non-empty value;
// an empty value ends the reader with its message.
template <class F>
static int ReadModifier(SEffector* ef, char* text, const SParseToken* table, const char* what, F apply)
{
  char* cur = text;
  char* name;
  char* data;
  int id;
  while ((id = ParseGetObject(&cur, table, &name, &data)) > 0)
  {
    char* v = EfValue(name, data);
    // Values applied before an empty one stay in the record, but the caller deletes the record
    // when 0 comes back.
    if (EfEmpty(v))
    {
      gpConsole->LevelPrintf(3, "missing TexMod %s parm in Effector '%s'\n", what, ef->mName);
      return 0;
    }
    apply(id, v);
  }
  return 1;
}

int CEffector::mfCompileTCTurbulence(STexEvalWave* rec, SEffector* ef, char* text)
{
  int r = 0;
  RGUARD("CEffector::mfCompileTCTurbulence")
  {
    r = ReadModifier(ef, text, gEfKwTCTurbulence, "Turbulence", [&](int id, char* v) {
      float f = ParseGetFloat(v);
      // Const, Scale, Start and Freq fill level, amplitude, phase and frequency.
      if (id == 1) rec->mWave.mLevel = f;
      else if (id == 2) rec->mWave.mAmp = f;
      else if (id == 3) rec->mWave.mPhase = f;
      else rec->mWave.mFreq = f;
    });
    if (r)
      rec->mnKind = TM_TURBULENCE;
  }
  RUNGUARD;
  return r;
}

int CEffector::mfCompileTCScale(STexEvalUV* rec, SEffector* ef, char* text)
{
  int r = 0;
  RGUARD("CEffector::mfCompileTCScale")
  {
    r = ReadModifier(ef, text, gEfKwTCScale, "Scale", [&](int id, char* v) {
      (id == 1 ? rec->mU : rec->mV) = ParseGetFloat(v);
    });
    if (r)
      rec->mnKind = TM_SCALE;
  }
  RUNGUARD;
  return r;
}

int CEffector::mfCompileTCScroll(STexEvalUV* rec, SEffector* ef, char* text, int kind)
{
  int r = 0;
  RGUARD("CEffector::mfCompileTCScroll")
  {
    r = ReadModifier(ef, text, gEfKwTCScroll, "Scroll", [&](int id, char* v) {
      (id == 1 ? rec->mU : rec->mV) = ParseGetFloat(v);
    });
    // The kind passed in separates Scroll from ConstScroll, which share this reader.
    if (r)
      rec->mnKind = kind;
  }
  RUNGUARD;
  return r;
}

int CEffector::mfCompileTCStretch(STexEvalWave* rec, SEffector* ef, char* text)
{
  int r = 0;
  RGUARD("CEffector::mfCompileTCStretch")
  {
    r = ReadModifier(ef, text, gEfKwTCStretch, "Stretch", [&](int id, char* v) {
      // Form is the wave type as an int; the other keywords are floats.
      if (id == 1) rec->mWave.mType = ParseGetInt(v);
      else if (id == 2) rec->mWave.mLevel = ParseGetFloat(v);
      else if (id == 3) rec->mWave.mAmp = ParseGetFloat(v);
      else if (id == 4) rec->mWave.mPhase = ParseGetFloat(v);
      else rec->mWave.mFreq = ParseGetFloat(v);
    });
    if (r)
      rec->mnKind = TM_STRETCH;
  }
  RUNGUARD;
  return r;
}

int CEffector::mfCompileTCTransform(STexEvalTransform* rec, SEffector* ef, char* text)
{
  int r = 0;
  RGUARD("CEffector::mfCompileTCTransform")
  {
    r = ReadModifier(ef, text, gEfKwTCTransform, "Transform", [&](int id, char* v) {
      // EfVec3 leaves the parts it cannot read unchanged. The caller zeroed the record, so those
      // parts are 0.
      EfVec3(v, id == 1 ? rec->mVecsU : rec->mVecsV);
    });
    if (r)
      rec->mnKind = TM_TRANSFORM;
  }
  RUNGUARD;
  return r;
}

int CEffector::mfCompileTCRotate(STexEvalRotate* rec, SEffector* ef, char* text)
{
  int r = 0;
  RGUARD("CEffector::mfCompileTCRotate")
  {
    r = ReadModifier(ef, text, gEfKwTCRotate, "Rotate", [&](int id, char* v) {
      (id == 1 ? rec->mAngle : rec->mTime) = ParseGetFloat(v);
    });
    if (r)
      rec->mnKind = TM_ROTATE;
  }
  RUNGUARD;
  return r;
}

void CEffector::mfCompileTexModificate(SEffector* ef, SEfLayer*, char* text, STexLayer* tl)
{
  RGUARD("CEffector::mfCompileTexModificate")
  {
    // Keyword id -> stored kind.
    static const int kKinds[] = {0, TM_TURBULENCE, TM_SCALE, TM_SCROLL, TM_CONSTSCROLL, TM_STRETCH,
                                 TM_TRANSFORM, TM_ROTATE};
    // Modifiers are appended in the order they are written. An empty value skips its keyword with
    // a message, and the ones after it still compile.
    char* cur = text;
    char* name;
    char* data;
    int id;
    while ((id = ParseGetObject(&cur, gEfKwTexModificate, &name, &data)) > 0)
    {
      char* v = EfValue(name, data);
      if (EfEmpty(v))
      {
        // id - 1 is the keyword's position in gEfKwTexModificate.
        gpConsole->LevelPrintf(3, "missing TexMod %s parms in Effector '%s'\n", gEfKwTexModificate[id - 1].name,
                               ef->mName);
        continue;
      }
      int kind = kKinds[id];
      size_t size = TexEvalSize(kind);
      // Each modifier gets a zeroed record of its kind's size. A reader failure or a failed append
      // deletes it again.
      STexEval* rec = (STexEval*)RendAlloc(size, "new STexEval");
      if (!rec)
        continue;
      memset((void*)rec, 0, size);
      int ok = 0;
      switch (kind)
      {
        case TM_TURBULENCE: ok = mfCompileTCTurbulence((STexEvalWave*)rec, ef, v); break;
        case TM_SCALE: ok = mfCompileTCScale((STexEvalUV*)rec, ef, v); break;
        case TM_SCROLL: case TM_CONSTSCROLL: ok = mfCompileTCScroll((STexEvalUV*)rec, ef, v, kind); break;
        case TM_STRETCH: ok = mfCompileTCStretch((STexEvalWave*)rec, ef, v); break;
        case TM_TRANSFORM: ok = mfCompileTCTransform((STexEvalTransform*)rec, ef, v); break;
        case TM_ROTATE: ok = mfCompileTCRotate((STexEvalRotate*)rec, ef, v); break;
      }
      if (!ok || tl->mTexMods.AddElem(rec) < 0)
        RendDelete(rec);
    }
    // The list is fitted once, after all modifiers are added.
    tl->mTexMods.Shrink();
  }
  RUNGUARD;
}

// ---- sequences ----

int CEffector::mfCompileSequence(SEffector* ef, SEfLayer* layer, STexLayer* tl, int index, char* text)
{
  int result = 0;
  RGUARD("CEffector::mfCompileSequence")
  {
    char pattern[128] = "";
    float time = 0;
    int random = 0, loop = 0;
    char* cur = text;
    char* name;
    char* data;
    int id;
    while ((id = ParseGetObject(&cur, gEfKwSequence, &name, &data)) > 0)
    {
      char* v = EfValue(name, data);
      static const char* const kMissing[] = {
        "", "missing Maps Sequence argument for layer %d in Effector '%s'\n",
        "missing Time Sequence argument for layer %d in Effector '%s'\n",
        "missing Random Sequence argument for layer %d in Effector '%s'\n"};
      // A missing value for anything but Loop aborts the sequence before the texture layer is
      // touched.
      if (id != 4 && EfEmpty(v))
      {
        gpConsole->LevelPrintf(3, kMissing[id], index, ef->mName);
        return 0;
      }
      if (id == 1)
        StrCopy(pattern, sizeof(pattern), v);
      else if (id == 2)
        time = ParseGetFloat(v);
      else if (id == 3)
        random = ParseGetInt(v);
      else
        loop = 1;
    }
    // Without Maps, 0 is returned and any earlier sequence of the texture layer is kept.
    if (!pattern[0])
      return 0;

    // A new sequence replaces the old one before any frame is read.
    SequenceDelete(tl->mpSequence);
    STexSequence* seq = tl->mpSequence = RendNewTagged<STexSequence>("new STexSequence");
    if (!seq)
      return 0;
    seq->mMaps = TUString(pattern);

    // Three forms are handled. "*.*" reads every image of a directory, '#' reads numbered frames,
    // and any other name loads a single texture with no frames while the sequence keeps its time
    // and random values.
    if (strstr(pattern, "*.*"))
      mfReadAllImgFiles(ef, tl, seq, pattern);
    else if (strchr(pattern, '#'))
      mfReadTexSequence(ef, layer, tl, pattern);
    else if (gpRender)
      tl->mpTexture = gpRender->mfLoadTexture(pattern, 0, (int)layer->mState, 0);

    // Neither frames nor a texture: the sequence is deleted. This test can pass on a texture the
    // layer held before.
    if (!tl->mpTexture && !seq->mpFirst)
    {
      SequenceDelete(seq);
      tl->mpSequence = nullptr;
      return 0;
    }
    if (seq->mpFirst)
    {
      const int frames = seq->mnFrames = seq->mFrames.Num();
      int start = 0;
      // A negative Random picks the start frame in [0, min(frames, -Random)). For example, -4 with
      // 10 frames gives 0 to 3, and -20 gives 0 to 9. The negation is done in long long so the
      // lowest int does not overflow.
      if (random < 0)
      {
        int limit = frames < -(long long)random ? frames : (int)-(long long)random;
        start = rand_msvc() % limit;
      }
      tl->mpTexture = seq->mFrames[start];
      seq->mbLoop = loop;
    }
    // Time and random are stored even when there are no frames.
    seq->mnRandom = random;
    seq->mTime = time;
    result = 1;
  }
  RUNGUARD;
  return result;
}

ESequencePattern SequenceReadPattern(const char* pattern, SSequencePattern& out)
{
  // The shape is a prefix, a run of '#', the first number, one separator character, the last
  // number and a suffix. For example, "fire##0-15.tga" gives the prefix "fire", 2 digits, 0 to 15
  // and the suffix ".tga".
  const char* hash = strchr(pattern, '#');
  if (!hash)
    return SEQ_NO_FRAMES;
  int k = 0;
  while (hash[k] == '#')
    k++;
  // More than 9 '#' is rejected, so that its caller can report it.
  if (k > 9)
    return SEQ_TOO_MANY_HASHES;
  StrCopy(out.mPrefix, sizeof(out.mPrefix), pattern);
  // The prefix is cut at the first '#', or at the end of its buffer.
  out.mPrefix[hash - pattern < (long)sizeof(out.mPrefix) ? hash - pattern : (long)sizeof(out.mPrefix) - 1] = 0;
  out.mnDigits = k;
  const char* p = hash + k;
  char* end;
  out.mFirst = strtol(p, &end, 10);
  // A first number with nothing after it gives no frames.
  if (end == p || !*end)
    return SEQ_NO_FRAMES;
  p = end + 1;  // the separator
  out.mLast = strtol(p, &end, 10);
  if (end == p)
    return SEQ_NO_FRAMES;
  out.mpSuffix = end;
  // Numbers stay within an int; the sequence's own bound ends a longer run.
  if (out.mFirst < 0 || out.mFirst > 0x7FFFFFFF)
    return SEQ_NO_FRAMES;
  // The last number is clamped; a first number above the last gives an empty run.
  if (out.mLast > 0x7FFFFFFF)
    out.mLast = 0x7FFFFFFF;
  return SEQ_FRAMES;
}

void SequenceFrameName(const SSequencePattern& p, long n, char* name, size_t size)
{
  // %.*d pads with zeros to the count of '#': frame 7 of the example above is "fire07.tga".
  snprintf(name, size, "%s%.*d%s", p.mPrefix, p.mnDigits, (int)n, p.mpSuffix);
}

int CEffector::mfReadTexSequence(SEffector* ef, SEfLayer* layer, STexLayer* tl, const char* pattern)
{
  int loaded = 0;
  RGUARD("CEffector::mfReadTexSequence")
  {
    SSequencePattern seq;
    const ESequencePattern read = SequenceReadPattern(pattern, seq);
    if (read == SEQ_TOO_MANY_HASHES)
      gpConsole->LevelPrintf(3, "Too many '#' in sequence pattern '%s' in Effector '%s'\n", pattern, ef->mName);
    if (read != SEQ_FRAMES)
      return 0;
    // Frames load in order with the layer's current state. The read stops at the first frame that
    // is missing or not loaded, at the cap, or at a failed add, and it returns how many frames it
    // added.
    for (long n = seq.mFirst; n <= seq.mLast && gpRender; n++)
    {
      char name[192];
      SequenceFrameName(seq, n, name, sizeof(name));
      // The cap is checked before a load, so no texture is loaded past it.
      if (SequenceFull(ef, tl->mpSequence))
        break;
      STexPic* tex = gpRender->mfLoadTexture(name, 0, (int)layer->mState, 0);
      if (!tex || (tex->mFlags & FT_NOTLOADED) || !SequenceAddFrame(tl->mpSequence, tex))
        break;
      loaded++;
    }
  }
  RUNGUARD;
  return loaded;
}

int CEffector::mfReadAllImgFiles(SEffector* ef, STexLayer* tl, STexSequence* seq, const char* pattern)
{
  int made = 0;
  RGUARD("CEffector::mfReadAllImgFiles")
  {
    // The first piece between "%" marks, leading marks skipped: "%TexturesPath%*.*" names the
    // textures directory.
    char whole[128];
    StrCopy(whole, sizeof(whole), pattern);
    char* piece = whole + strspn(whole, "%");
    if (char* pct = strchr(piece, '%'))
      *pct = 0;
    char dir[HOST_MAX_PATH] = "";
    const char* hostPath = nullptr;
    bool named = false;
    if (!strcmp(piece, "ModelsPath"))
      hostPath = gModelsPath, named = true;
    else if (!strcmp(piece, "TexturesPath"))
      hostPath = gTexturesPath, named = true;
    else if (!strcmp(piece, "SystemPath"))
      hostPath = gSystemPath, named = true;

    char spec[HOST_MAX_PATH * 2];
    if (named && hostPath && gpFileSystem)
    {
      // A named root builds a path from the effector's name and that root. The directory part of
      // that path, up to the later of its two kinds of separator, becomes the search directory.
      gpFileSystem->MakePath(ef->mName, hostPath, dir);
      // The directory part of the made path.
      char* slash = strrchr(dir, '/');
      char* bslash = strrchr(dir, '\\');
      char* cut = slash > bslash ? slash : bslash;
      if (cut)
        cut[1] = 0;
      else
        dir[0] = 0;
      snprintf(spec, sizeof(spec), "%s*.*", dir);
    }
    else
    {
      const char* whole = piece[0] ? piece : pattern;
      snprintf(spec, sizeof(spec), "%s", whole);
      StrCopy(dir, sizeof(dir), whole);
      char* slash = strrchr(dir, '/');
      char* bslash = strrchr(dir, '\\');
      char* cut = slash > bslash ? slash : bslash;
      if (cut)
        cut[1] = 0;
      else
        dir[0] = 0;
    }
    // An empty directory is tested as ".".
    if (!InsideDataRoots(dir[0] ? dir : "."))
    {
      gpConsole->LevelPrintf(3, "Image directory '%s' is outside the data directories in Effector '%s'\n", spec,
                             ef->mName);
      return 0;
    }
    // Only the search string is converted to backslashes; `dir` keeps its separators for the file
    // names built below.
    for (char* c = spec; *c; c++)
      if (*c == '/')
        *c = '\\';

    _finddata_t fd;
    intptr_t h = _findfirst(spec, &fd);
    if (h == -1)
      return 0;
    do
    {
      // Subdirectories and names starting with '.' are skipped. Frames follow the order in which
      // _findnext returns files.
      if ((fd.attrib & _A_SUBDIR) || fd.name[0] == '.')
        continue;
      if (SequenceFull(ef, seq))
        break;
      char file[HOST_MAX_PATH * 2];
      snprintf(file, sizeof(file), "%s%s", dir, fd.name);
      // A file that does not decode is no frame; the decoded image is ours to delete.
      CImageFile* image = ImageLoadFile(file);
      if (!image)
        continue;
      STexPic* tex = nullptr;
      // Only an image read with no error and a type other than 0 becomes a texture, without
      // mipmaps. The image is destroyed either way.
      if (gImageError == IMGERR_OK && image->mType != 0)
        tex = ImageToTexture(image, file, "AllImages", FT_NOMIPS_LINEAR | FT_NOMIPS, 0, 0);
      RendDestroy(image);
      if (!tex)
        continue;
      // A failed append ends the read; the frames added so far stay.
      if (!SequenceAddFrame(seq, tex))
        break;
      made++;
    } while (_findnext(h, &fd) == 0);
    _findclose(h);
    (void)tl;
  }
  RUNGUARD;
  return made;
}
