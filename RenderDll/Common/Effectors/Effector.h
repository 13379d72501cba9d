// Effectors: the compiled form of the surface shaders that effector scripts (".yes" files)
// describe, the process-wide registry that indexes the scripts and hands out effector ids, and the
// records that the script compiler fills (layers, texture stages, modifiers, sequences, deforms,
// hardware items, surface records) together with the global blocks (sky, lightning, orients, sun
// flares) that some keywords fill.
//
// Effector flags whose names differ between the pieces of the system that read them. The meanings
// below are the ones the effector record holds; readers use these names:
//   EF_DYNVERTS   0x4000      the evaluators run for every batch (set by the preparation)
//   EF_NODEFORMEDGES 0x8000   no deform at edges (also read by the curve and mesh fills)
//   EF_PROCEDURE  0x1000 | 0x20000000  texture-procedure effector (both bits together)
//   EF2_STATICTC  mFlags2 0x1 static texture coordinates (not "has a bump layer": that is mFlags 0x1)
//   EF2_OPAQUE    mFlags2 0x8 sort value below 4
#pragma once

#include <cstdint>

#include "RenderDll/Common/Render3D.h"
#include "Shared/ColorF.h"
#include "Shared/TArray.h"
#include "Shared/TCommon.h"

class CRendElement;
class CTexProcedure;
class CVProgram;
class CPShader;
class CCObject;
struct STexPic;
struct SLightMaterial;
struct SSunFlares;


// ---- flags of SEffector::mFlags ----
const uint32_t EF_BUMP = 0x1;                 // a bump or environment-bump layer
const uint32_t EF_AUTOPROC = 0x2;             // a layer uses "$AutoProc"
const uint32_t EF_AUTOPIC = 0x4;              // a layer uses "$AutoPic"
const uint32_t EF_DETAIL = 0x8;               // detail texture given
const uint32_t EF_CULL = 0x10;                // cull mode given
const uint32_t EF_NOBREAKABLE = 0x20;         // a flare's light style is not switchable
const uint32_t EF_ORIENT = 0x80;
const uint32_t EF_MATERIAL = 0x100;           // declares a physical material
const uint32_t EF_LIGHTMAPLAYER = 0x200;      // a texture layer is a lightmap layer
const uint32_t EF_USESLIGHTMAP = 0x400;       // a layer's texture is the effector's lightmap
const uint32_t EF_LIGHTSTYLE = 0x800;
const uint32_t EF_PROCEDURE = 0x20001000;
const uint32_t EF_SUNFLARES = 0x2000;
const uint32_t EF_DYNVERTS = 0x4000;
const uint32_t EF_NODEFORMEDGES = 0x8000;
const uint32_t EF_AUTOMATIC = 0x10000;        // no script was found
const uint32_t EF_SKY = 0x40000;
const uint32_t EF_NODETAIL = 0x80000;
const uint32_t EF_LIGHTNING = 0x100000;
const uint32_t EF_FOGONLY = 0x200000;
const uint32_t EF_POLYGONOFFSET = 0x800000;
const uint32_t EF_NOMIPMAPS = 0x1000000;
const uint32_t EF_HASLAYERS = 0x2000000;      // the body defines its layers
const uint32_t EF_MERGED = 0x4000000;         // layers merged for multitexture
const uint32_t EF_LIGHTING = 0x8000000;       // lit by the light sources
const uint32_t EF_DYNLIGHTING = 0x40000000;
const uint32_t EF_NOSPOTS = 0x80000000;

// ---- flags of SEffector::mFlags2 ----
const uint32_t EF2_STATICTC = 0x1;
const uint32_t EF2_OPAQUE = 0x8;
const uint32_t EF2_FOGONLYBLENDED = 0x10;
const uint32_t EF2_TESSSIZE = 0x20;
const uint32_t EF2_FORCEOPAQUE = 0x40;
const uint32_t EF2_ANIMPOLYBLEND = 0x80;
const uint32_t EF2_SEQUENCE = 0x100;
const uint32_t EF2_CURFLARE = 0x200;
const uint32_t EF2_FOGDOUBLED = 0x400;        // fog density doubled for untessellated fog

// The sort value of opaque surfaces, drawn after the portals (1) and the sky's surfaces (2) and
// before decals and blended ones.
const int EF_SORT_OPAQUE = 3;

// ---- layer state word ----
const uint32_t LS_BLENDMASK = 0xFF;           // source bits 0-3, destination bits 4-7
const uint32_t LS_DEPTHWRITE = 0x100;
const uint32_t LS_WIREFRAME = 0x1000;         // polygons drawn as lines
const uint32_t LS_CLAMPTC = 0x2000;
const uint32_t LS_NODEPTHTEST = 0x10000;
const uint32_t LS_DEPTHEQUAL = 0x100000;
const uint32_t LS_ANIMSEQUENCE = 0x800000;
const uint32_t LS_ALPHATEST_GT0 = 0x10000000;
const uint32_t LS_ALPHATEST_LT128 = 0x20000000;
const uint32_t LS_ALPHATEST_GE128 = 0x40000000;
const uint32_t LS_ALPHATESTMASK = 0x70000000;

// Blend factors; destination factors are stored shifted left by 4.
enum
{
  BF_ZERO = 1, BF_ONE = 2, BF_DST_COLOR = 3, BF_ONE_MINUS_DST_COLOR = 4, BF_SRC_ALPHA = 5,
  BF_ONE_MINUS_SRC_ALPHA = 6, BF_DST_ALPHA = 7, BF_ONE_MINUS_DST_ALPHA = 8, BF_SRC_ALPHA_SATURATE = 9
};
enum
{
  BD_ZERO = 1, BD_ONE = 2, BD_SRC_COLOR = 3, BD_ONE_MINUS_SRC_COLOR = 4, BD_SRC_ALPHA = 5,
  BD_ONE_MINUS_SRC_ALPHA = 6, BD_DST_ALPHA = 7, BD_ONE_MINUS_DST_ALPHA = 8
};

// Texture-coordinate generators of a texture layer.
enum eGenTC
{
  eGenTC_None = 0, eGenTC_Lightmap = 1, eGenTC_Base = 2, eGenTC_Environment = 3, eGenTC_SphereMap = 4,
  eGenTC_SphereMapEnvironment = 5, eGenTC_Stored = 6
};

// A wave, evaluated by the wave functions.
struct SWaveForm
{
  int mType;          // 0 none, 1 sine, 2 square, 3 triangle, 4 sawtooth, 5 inverse sawtooth,
                      // 6 hill, 7 inverse hill
  float mLevel;
  float mAmp;
  float mPhase;
  float mFreq;
  int mbClamp;        // 1 when "Clamp" is given
};

// One vertex deform.
struct SDeform
{
  int mType;          // 1 wave, 2 bulge, 3 squeeze, 4 from centre
  SWaveForm mWave;
  float mInvDiv;      // 1 / Div; 0 when no Div is given
};

// One texture-coordinate modifier. The kind says which record follows the kind word.
enum
{
  TM_TRANSFORM = 1, TM_TURBULENCE = 2, TM_SCROLL = 3, TM_CONSTSCROLL = 4, TM_SCALE = 5,
  TM_STRETCH = 6, TM_ROTATE = 7
};
struct STexEval
{
  int mnKind;
};
struct STexEvalTransform : STexEval
{
  float mVecsU[3];
  float mVecsV[3];
};
// Turbulence (type 0) and Stretch: level "Const", amplitude "Scale", phase "Start", freq "Freq".
struct STexEvalWave : STexEval
{
  SWaveForm mWave;
};
// Scroll and ConstScroll (speeds), Scale (scales).
struct STexEvalUV : STexEval
{
  float mU;
  float mV;
};
struct STexEvalRotate : STexEval
{
  float mAngle;
  float mTime;
};
// Bytes of a modifier record of the kind; 0 for an unknown kind.
size_t TexEvalSize(int kind);

// A texture sequence of a texture layer. Its frames are listed in the sequence itself, so that
// effectors naming the same textures never change each other's order.
struct STexSequence
{
  STexPic* mpFirst;   // first frame, null when the sequence loaded a single texture
  TUString mMaps;     // the "Maps" pattern
  int mnRandom;
  int mnFrames;       // mFrames.Num()
  int mbLoop;         // stepping wraps around after the last frame
  float mTime;        // seconds per frame
  TArray<STexPic*> mFrames;  // in order; the textures are not owned
};
// Frames one sequence may hold: a pattern asking for more keeps this many, with a message.
const int MAX_SEQUENCE_FRAMES = 512;
// An animated map's pattern: PREFIX, a run of '#' (each number has as many digits at least, 9 at
// most), FIRST, one character, LAST, SUFFIX: "Fx/torch#1-8" names Fx/torch1 to Fx/torch8.
struct SSequencePattern
{
  char mPrefix[128];     // cut to fit
  int mnDigits;          // the '#'s
  long mFirst, mLast;    // FIRST within an int; LAST at most the int's largest
  const char* mpSuffix;  // in the pattern read, which outlives the record
};
enum ESequencePattern { SEQ_NO_FRAMES, SEQ_FRAMES, SEQ_TOO_MANY_HASHES };
// Reads `pattern` (which has a '#') as the frames it names; SEQ_NO_FRAMES for one that names none
// (no range, a FIRST outside an int).
ESequencePattern SequenceReadPattern(const char* pattern, SSequencePattern& out);
// The name of frame `n` of `p`, cut to `size`.
void SequenceFrameName(const SSequencePattern& p, long n, char* name, size_t size);
// The frame that a step count reaches, or null past the last frame.
inline STexPic* SequenceFrame(const STexSequence* seq, long long n)
{
  return n >= 0 && n < seq->mFrames.Num() ? seq->mFrames[(int)n] : nullptr;
}

// One texture stage. Allocated zeroed (tag "new STexLayer").
struct SEfLayer;

struct STexLayer
{
  STexPic* mpTexture;             // current texture; not owned
  CTexProcedure* mpProcedure;     // not owned
  STexSequence* mpSequence;       // owned
  uint8_t mnColorOp;              // 1 modulate, 2 modulate 2x, 3 modulate 4x, 4 blend diffuse alpha,
                                  // 6 add, 7 add signed, 8 add signed 2x, 9 bump env map, 10 select arg 1
  uint8_t mnTexGen;               // eGenTC
  uint8_t mbLightmap;
  uint8_t mbForceOpaque;
  TArray<STexEval*> mTexMods;     // owned
  int mnTexType;                  // 0 base, 1 bump, 2 environment, 3 normal, 4 cube

  // Steps the sequence to the frame for the object's time; sets mpTexture.
  void mfUpdateSequence(CCObject* obj, int frameOffset);
  // Binds the current texture on `unit` (-1: the active unit), through its procedure when it has
  // one; 0 when there is nothing to bind. A back-end operation (BackEnd.h).
  int mfSetTexture(int flags, int unit);
  // Binds the texture as the bump map of an effector layer's bump pass, rebuilding its bump
  // levels from the heights of the layer's procedure when `convert` is set; 1. Defined by the
  // back-ends that draw environment-mapped bumps.
  int mfSetBumpTexture(SEfLayer* layer, int convert);
};

// Frees a texture layer's modifiers, list and sequence, then the layer itself.
void TexLayerDelete(STexLayer* tl);
// A deep copy: a new sequence with the same frames and new modifier records.
STexLayer* TexLayerCopy(const STexLayer* src);

// One drawing pass of an effector.
struct SEfLayer
{
  TArray<STexLayer*> mTexLayers;  // owned
  SWaveForm* mpRgbWave;           // colour generator 6; owned
  int mnRgbGen;                   // 0 identity, 1 vertex, 2 object, 3 1-object, 4 client,
                                  // 5 1-client, 6 wave, 7 lighting diffuse, 11 fixed,
                                  // 12 diffuse+specular, 13 dynamic diffuse
  SWaveForm* mpAlphaWave;         // alpha generator 7; owned
  int mnAlphaGen;                 // 0 identity, 1 vertex, 2 object, 3 1-object, 4 client,
                                  // 5 1-client, 6 specular, 7 wave, 8 portal, 12 fixed,
                                  // 13 dynamic specular, 14 vertex decay, 15 time decay
  uint8_t mColor[4];              // fixed red, green, blue, alpha
  uint8_t mDecayStart;            // value x 255
  uint8_t mDecayEnd;              // value x 255
  int16_t mnDecay;
  uint32_t mState;                // LS_ bits and the blend byte
  uint32_t mPortalState;          // built from "NoPortalBlend"
  float mCloudsSize;
  union
  {
    float f;                      // "CloudsDepth" of sky layers
    int i;                        // fog-pass kind 1, 2 or 3 of blended layers (preparation)
  } mCloudsDepth;
  float mCloudsSpeed;
  int mbTemporary;                // appended by a batch start (fog layers); owns its lists

  // Appends n zeroed texture layers, then fits the list to its length. False when out of memory.
  bool mfAddTexLayers(int n);
};

// Frees what a layer owns (texture layers, their list, the two waves); not the layer record.
void LayerRelease(SEfLayer* layer);
// Deep copy of `src` into the raw record `dst`.
void LayerCopy(SEfLayer* dst, const SEfLayer* src);

// A hardware shade layer: a layer with its pixel shader (not owned).
struct SEfShadeLayer : SEfLayer
{
  CPShader* mpPShader;
};

// One hardware item of an effector.
struct SEfHW
{
  TArray<SEfShadeLayer> mShadeLayers;
  CVProgram* mpVProgram;          // the back-end's registry owns it
};

// Surface record of the "YelvarMap" block (map-editor mode only).
struct SEfSurface
{
  int mnLMRes;
  uint32_t mSurfFlags;
  uint32_t mSurfFlags2;
  char mMapTexture[64];
  int mbNoSkyLight;
  float mSurfLight;
  SColorF mSurfColor;
  int mnSurfLStyle;
  char mSunParms[128];
  int mbLFPerPixel;
  int mbLFNormalizedColor;
  float mLFScale;
  int mnLFFunc;                   // 1 modulate
  int mnLFType;                   // 1 colour, 2 alpha, 3 both
  float mMins[3];
  float mMaxs[3];
};

// The compiled effector. Allocated zeroed (tag "new SEffector"); owned by gEffectors.
struct SEffector
{
  virtual int mfIsPlaying(CCObject* obj, float time);

  uint32_t mSortKey;              // mSort << 28 | mId << 7
  uint32_t mFlags;                // EF_
  uint32_t mFlags2;               // EF2_
  int mCull;                      // 0 front, 1 back, 2 none
  int mVertexFormat;
  int mSort;                      // 1..15, 0 until prepared
  int mId;                        // index in gEffectors
  int mType;                      // requester kind, 0..9
  char mName[64];
  STexPic* mpLightmap;
  int mnLightmap;                 // page from 0; -1 none, -2 current (white), -3 any
  PFN_RenderRoutine mpfnRender;
  TArray<SEfLayer> mLayers;
  TArray<SDeform> mDeforms;
  STexPic* mpDetail;
  int mbNotModel;                 // 0 for model effectors (type 5)
  int mNormalKind;                // 0 none, 1 front, 2 back, 3 custom, 4 wave, 5 edge, 6 inv edge
  float mNormal[3];
  SWaveForm mNormalWave;
  int mBumpEvalKind;              // 0 none, 1 "Yelvar", 2 eye, 3 wave
  SWaveForm mBumpEvalWave;
  float mBumpScale;
  float mBumpOffset;
  SColorF mFogColor;
  int mFogAxis;
  float mFogDensity;
  SWaveForm mFogWave;
  CRendElement* mpClientEffect;   // owned
  int mSndEnvironment;            // 0..24
  void* mhMaterial;               // the host's physical material
  SLightMaterial* mpLightMaterial;
  TArray<SEfHW*> mHW;             // owned
  SEfSurface* mpSurface;          // owned
  bool mbPrepared = false;        // finished by CEffector::mfPrepare, which finishes it once
  // The current flare its body's CurFlare keyword chose (null when no set had that name), which
  // every world drawing through it takes again at its load (EfTakeCurFlare).
  bool mbNamesCurFlare = false;
  SSunFlares* mpCurFlare = nullptr;

  // Frees what the effector owns; the record itself is freed by its owner.
  void mfRelease();
  // Deep copy of every field from `src`; mId and mSortKey are the source's until changed.
  void mfAssign(const SEffector* src);
};

// Index entry of one effector body in a script text.
struct SEfScriptEntry
{
  int mNameId;                    // CName index of the effector name
  int mnFile;                     // file index in the category
  int mnOffset;                   // body text offset from the start of the file text
  int mnLength;                   // body text length
  SEfScriptEntry* mpNext;         // next entry of the same hash bucket
};

// The lightning block (also copied byte for byte into editor records).
struct SLightning
{
  char mMap[64];
  STexPic* mpMapTexture;          // filled by the world and sky code
  float mDistance[2];
  float mDelay[2];
  float mSndDelay[2];
  float mSndVolume[2];
  float mNextStrike;              // seconds of render time; 0 while none is scheduled (mnState)
  float mStrikeFraction;          // where the last strike fell in the distance range, 0 to 1
                                  // (the word the back-end's sky code keeps, mReserved)
};

struct SOrient
{
  float mOrigin[3];
  float mNormal[3];               // X x Y
  float mX[3];
  float mY[3];
  int mFlags;                     // bit 0: X was given with zero length
};
const int MAX_ORIENTS = 64;

struct SSunFlare
{
  float mScale;
  float mLocation;
  SColorF mColor;
  STexPic* mpTexture;
  float mPos[3];                  // written by the flare pass each time the set is drawn
  float mSize;                    // likewise: the quad's half size (the flare drawing's words)
};
const int MAX_SUNFLARES = 64;

struct SSunFlares
{
  char mName[32];
  int mnFlares;
  SSunFlare* mpFlares;            // host allocation
};

const int MAX_SKY_LAYERS = 8;
const int MAX_EDITOR_LAYERS = 16;

// Editor record of one effector (map-editor mode).
struct SEfEditorLayer
{
  SEfLayer mLayer;                // its waves are new records; its texture-layer list is empty
  STexLayer mTexLayer;            // copy of the first texture layer, modifiers are new records
  STexSequence mSequence;         // copy of that texture layer's sequence
};
struct SEfEditorRecord
{
  int mbUsed;
  int mReserved;
  int mnLayers;
  SEfEditorLayer mLayers[MAX_EDITOR_LAYERS];
  SSunFlares* mpCurFlare;
  char mSkyBoxName[64];
  SColorF mSkyColors[MAX_EDITOR_LAYERS][4];  // point, corner, smooth corner 0, smooth corner 1
  float mSkyTessPoint[3];
  SColorF mSkyBorderColor;
  float mSkySmoothZone0;
  float mSkySmoothZone1;
  int mnSkySmoothLayers;
  SLightning mLightning;
  int mnTessSize;
};

const int MAX_EF_FILES = 256;
const int MAX_EFFECTORS = 1535;        // ordinary ids 0..1534
const int EF_COPY_BASE = 1536;         // copy ids 1536..2047
const int EF_TABLE_SIZE = 2048;

// The registry and compiler: one process-wide instance, zeroed at start-up.
class CEffector
{
public:
  TMap<int, SEfScriptEntry*>* mScriptMaps[2];   // per category: bucket -> first entry
  int mbInitialised;
  char* mScriptFileNames[2][MAX_EF_FILES];      // relative to the category directory
  char* mScriptTexts[2][MAX_EF_FILES];          // whole file texts with a NUL
  int mnScriptFiles[2];

  SLightning mLightning;

  // The sky block.
  STexPic* mSkyBox[6];
  float mSkyTessPoint[3];
  SColorF mSkyPointColors[MAX_SKY_LAYERS];
  SColorF mSkyCornerColors[MAX_SKY_LAYERS];
  SColorF mSkySmoothColors0[MAX_SKY_LAYERS];
  SColorF mSkySmoothColors1[MAX_SKY_LAYERS];
  SColorF mSkyBorderColor;
  float mSkySmoothZone0;
  float mSkySmoothZone1;
  int mnSkySmoothLayers;

  CRendElement* gpCurSkyZone;   // the current sky-zone element
  int mbSkyBoxPending;
  int mnCategory;               // 0 common, 1 hardware: the category script lookups use
  int gnOrients;
  SOrient gOrients[MAX_ORIENTS];

  // Registry state.
  int mnEffectors;              // ordinary ids in use, holes included
  int mnMaxEffectors;           // 1535
  int mnCopyBase;               // 1536
  char mEfDirs[2][HOST_MAX_PATH];  // the directory each category was loaded from
  int mnCompiledFeatures;       // the device features (EfCompileFeatures) the table's effectors
                                // were compiled for; -1 when not all for the same
  SEffector* mpRecompiling;     // the effector compiled again in place, while it is

  // ---- registry ----
  void mfInit();
  void mfInitSystem();
  void mfLoadEffectorFiles(int category);
  // Both categories of scripts afresh: the hardware ones when the device has hardware effectors.
  void mfLoadScripts();
  int mfFindScriptFiles(const char* dir, int next);
  void mfScanScript(char* text, int file);
  char** mfListInScript(char* text);
  char* mfGetScript(const char* name);
  SEffector* mfCompileForName(const char* name, SEffector* ef);
  SEffector* mfAlloc(int type, int id);
  // The loaded effector that mfForName returns for this request, or null when it would make one;
  // `templ` (when given) gets the effector a new one would be copied from.
  SEffector* mfFind(const char* name, int lightmap, int type, SEffector** templ = nullptr);
  SEffector* mfForName(const char* name, int lightmap, int type, int flags);
  // Compiles a new effector (its id and type given) for its name: from its script, else as an
  // automatic effector of the texture of that name.
  void mfCompileNamed(SEffector* ef, const char* name, int lightmap, int type, int flags);
  // Compiles the effector again in its own record, as the registry first compiled it, for the
  // device the renderer has now: whatever holds it keeps it. Its client effect (the objects a
  // world made with it), and the sun flares and procedures its script declares, stay as they are.
  void mfRecompile(SEffector* ef);
  // The scripts again, the hardware ones among them, and every effector whose compiling reads the
  // device compiled again for it: an open finds effectors compiled before it.
  void mfCompileForDevice();
  SEffector* mfCopy(SEffector* ef);
  void mfDelete(SEffector* ef);
  void mfClearAll();
  void mfFreeScripts();
  uint32_t mfPrepare(SEffector* ef);

  // ---- compiler: body and blocks ----
  SEffector* mfCompile(SEffector* ef, char* text);
  int mfCompileParams(SEffector* ef, char* text);
  void mfCompileWaveForm(SWaveForm* wave, char* text);
  void mfCompileDeform(SEffector* ef, const char* type, char* text);
  int mfCompileLightStyle(SEffector* ef, int style, char* text);
  int mfCompileMaterial(SEffector* ef, const char* name, char* text);
  int mfCompileDeclareLightMaterial(SEffector* ef, const char* name, char* text);
  void mfCompileSideMaterial(SEffector* ef, const char* name, struct SLightMaterialSide* side,
                             char* text);
  void mfClEfCompile(SEffector* ef, char* params, const char* kind);
  void mfCompileYelvarMap(SEffector* ef, char* text);

  // ---- layers ----
  int mfCompileLayer(SEffector* ef, int layer, char* text, SEfShadeLayer* shade);
  void mfCompileBlend(char* text, SEffector* ef, int* src, int* dst);
  void mfCompileTexModificate(SEffector* ef, SEfLayer* layer, char* text, STexLayer* tl);
  int mfCompileTCTurbulence(STexEvalWave* rec, SEffector* ef, char* text);
  int mfCompileTCScale(STexEvalUV* rec, SEffector* ef, char* text);
  int mfCompileTCScroll(STexEvalUV* rec, SEffector* ef, char* text, int kind);
  int mfCompileTCStretch(STexEvalWave* rec, SEffector* ef, char* text);
  int mfCompileTCTransform(STexEvalTransform* rec, SEffector* ef, char* text);
  int mfCompileTCRotate(STexEvalRotate* rec, SEffector* ef, char* text);
  int mfCompileSequence(SEffector* ef, SEfLayer* layer, STexLayer* tl, int layerIndex, char* text);
  int mfReadTexSequence(SEffector* ef, SEfLayer* layer, STexLayer* tl, const char* pattern);
  int mfReadAllImgFiles(SEffector* ef, STexLayer* tl, STexSequence* seq, const char* pattern);

  // ---- hardware sections ----
  SEfHW* mfCompileHW(SEffector* ef, char* text);
  int mfCompileHWShadeLayer(SEffector* ef, char* text, SEfHW* hw);

  // ---- global blocks ----
  void mfCompileLightning(SEffector* ef, char* text);
  void mfCompileOrient(SEffector* ef, int n, char* text);
  int mfCompileSunFlares(SEffector* ef, const char* name, char* text);
  int mfCompileFlare(SEffector* ef, SSunFlare* flare, char* text);
};

extern CEffector gEf;

// Indexed by effector id; the host reads the array and the count in place. The count follows
// the table: 2048 while the registry is set up, 0 before and after (the table is freed).
extern TArray<SEffector*> gEffectors;

extern SEffector* gpDefaultEffector;       // "<default>"
extern SEffector* gpStencilShadowEffector; // "<Stencil Shadow>"
extern SEffector* gpDefaultModelEffector;  // "Models/<Default>"

// The sun-flare sets and the current one.
extern TArray<SSunFlares*> gSunFlares;
extern SSunFlares* gCurFlare;

// The sky, lightning and current-flare blocks are one set for the renderer, which the compile of
// any effector with their keywords writes. What an effector wrote goes at its going
// (CEffector::mfDelete calls EfGlobalBlocksWriterGone): the blocks hold again what they held
// before its compile, or what a later writer's going will put back. A world that sets them up as
// its own, and the registry's clear, settle them: no effector's going puts them back over that.
void EfGlobalBlocksSettled();
void EfGlobalBlocksWriterGone(const SEffector* ef);
// The effectors whose writes stand since the blocks were last settled, the first of them first,
// at most `max` of them into `out`; their count.
int EfGlobalBlocksWriters(const SEffector** out, int max);
// The current flare that `ef`'s body named, taken again as its compile took it (a write of the
// blocks by `ef`): a world's load takes the sun of each effector it draws through, whether this
// load compiled the effector or something before it did. One that names none changes nothing.
void EfTakeCurFlare(SEffector* ef);

// Map-editor tables indexed by effector id (created by the first mfInit in that mode).
extern SEfEditorRecord* gEfEditorRecords;
extern TArray<int>* gEfProcNumbers;

// Names of the system effectors' textures and the cube and sky-box face suffixes.
extern const char* const gCubeMapSuffixes[6];
extern const char* const gSkyBoxSuffixes[6];

// The 13-bit bucket of an effector name (upper-cased CRC-32 steps, no final inversion).
int EfNameBucket(const char* name);

// Releases the registry's own memory at the end of a process or test (script texts, maps, sun
// flares, editor tables, the effector table).
void EffectorShutdown();

// Whether `ef` is an effector the table holds; false for null and for a handle kept past the free
// of its effector, which is never read.
bool EffectorIsLive(const SEffector* ef);

// Whether the effector was made for a name no script defines.
bool EffectorIsDefault(const SEffector* ef);

// The size in texels of the texture a font effector draws its glyphs from: the first texture
// layer that qualifies (a forced-opaque one when the effector forces opacity, else one with a
// texture or a sequence), lightmaps never. Leaves the sizes as they are when none does.
void EffectorFontTextureSize(const SEffector* ef, int* width, int* height);

// The effector registry as the open and the release of resources use it: compile every script
// and build the system effectors; build the system effectors again; free every effector.
void EffectorsInit();
void EffectorsInitSystem();
// Sets the registry up as the open does (the default textures, the scripts, the system
// effectors) for a renderer not open yet whose host asks for effectors or models: what it loads
// then is compiled from the scripts, the open finds the registry set up and keeps it, and the
// world loaded closed draws after the open. Nothing when the registry is set up or holds
// effectors already, or when the back-end has no device.
void EffectorsSetUpBeforeOpen();
void EffectorsClearAll();
// The device features that compiling an effector reads: the multitexture merges, the bump layers
// and their "_bump" scripts, paletted procedures, and with the hardware effectors the folder of
// their scripts.
int EfCompileFeatures();
// Frees what the registry loaded besides its effectors (script texts and their index, listed
// names, editor tables, light materials); the next set-up loads them again. Call after
// EffectorsClearAll: effectors point at the light materials.
void EffectorsFreeLoaded();
