// The render batch: the one staging record through which every triangle drawn from the sorted
// render items passes. Elements append vertices and indices; the back-end draws it layer by layer
// when the effector changes. Shared by the common code and both back-ends.
#pragma once

#include <cstddef>
#include <cstdint>

struct SEffector;
struct SEfLayer;
struct STexLayer;
struct STexPic;
class CRendElement;
class StaticVB;
class StaticIB;

// The index element of the batch: the common code is compiled once per plug-in with its width
// (YELVAR_RB_INDEX_BITS): 32 bits for Parvane (GL_UNSIGNED_INT), 16 for Quillax (D3DFMT_INDEX16).
#if YELVAR_RB_INDEX_BITS == 16
typedef uint16_t RBIndex;
#elif YELVAR_RB_INDEX_BITS == 32
typedef uint32_t RBIndex;
#else
#error "YELVAR_RB_INDEX_BITS must be 16 or 32"
#endif

// Vertices and triangles a batch can hold; copied from "gl_RB_Verts" and "gl_RB_Tris" at every
// allocation. Elements flush the batch before they would reach either.
extern int MAX_RENDVERTS;
extern int MAX_RENDTRIS;

// Fast-memory ring: slot 0 is the system-memory vertex array, 1..16 the fenced ones.
const int RB_MAX_FENCES = 16;

struct SRBSlot
{
  uint32_t mFence;             // GL fence name; 0 for slot 0
  unsigned char* mpVerts;      // the slot's vertex array
};

// Per-vertex normal with a spare word (edge mark, or the poly blends' run records).
struct SRBNormal
{
  float mX, mY, mZ;
  int32_t mSpare;
};
static_assert(sizeof(SRBNormal) == 16, "normal entries are 16 bytes");

struct SRenderBatch
{
  SEffector* mpEffector;       // effector of the batch; written by batch start
  int32_t mnLayers;            // layers drawn
  uint32_t mDynLightMask;      // bit i: dynamic light i touches the batch
  int32_t mnStride;            // bytes from one vertex to the next
  int32_t mnTexCoordOffset;    // first coordinate pair in a vertex; a second follows 8 bytes on
  int32_t mnColorOffset;       // the 32-bit colour in a vertex (bytes R, G, B, A)
  unsigned char* mpVerts;      // vertices read by the evaluators and the draws
  unsigned char* mpFillVerts;  // where the fills write next; mpVerts at batch start
  RBIndex* mpIndices;          // capacity 3 x MAX_RENDTRIS
  int32_t mnIndices;           // three per triangle
  int32_t mnVerts;
  int32_t mbArraysSet;         // colour and coordinate arrays pointed once for the whole batch
  int32_t mnFences;            // fences of the vertex ring; 0 = no fast memory
  int32_t mnSlot;              // ring slot of the current batch; 0 = system memory
  int32_t mnSlotUses;          // slot uses since the allocation, below 2 mnFences
  SRBSlot mSlots[RB_MAX_FENCES + 1];
  int32_t mbFogInLayer;        // a layer of the batch folded the fog into its colours: the
                               // appended fog layers are not drawn; 0 before the layers
  int32_t mnFog;               // fog volume index, 0 = none
  void* mpFogVolume;           // the world's fog volume record for mnFog; null without fog
  SRBNormal* mpNormals;        // MAX_RENDVERTS + 2 entries
  SRBNormal* mpBumpArrays[8];  // MAX_RENDVERTS + 2 entries each; only with RFT_BUMP_DOT3
  float* mpTexCoords;          // s, t per vertex, kept apart from the vertex
  float* mpLMTexCoords;        // lightmap s, t per vertex
  float* mpFogFactors;         // one per vertex, from the fog evaluators
  uint32_t* mpColors;          // the element's colour per vertex
  int32_t mnVertexKind;        // what the fills write; 0x20 added while normals are shown
  int16_t* mpStripList;        // strips and fans of render kind 2; null = none
  SEfLayer* mpLayers;          // the effector's layers, or gRBLayerCopy
  CRendElement* mpSelfDraw;    // an element that draws the whole batch itself; null by default
  SEfLayer* mpFogLayer;        // the fog layer batch start appended to gRBLayerCopy; null when none
  int32_t mbFogLayerDropped;   // batch start left the last fog layer out for a first layer
                               // that folds the fog

  unsigned char* mpBlock;      // the host block holding every per-vertex array (system memory)
  void* mpFastMemory;          // the driver's fast memory holding the ring slots; null when none

  // Quillax keeps the vertices and indices in device buffers, locked while the batch fills
  // (mpVerts and mpIndices then point into them); the other back-end leaves these null.
  StaticIB* mpIB;              // the batch's 16-bit indices, 3 x MAX_RENDTRIS
  StaticIB* mpClipIB;          // indices written by the dynamic-light pass
  uint32_t mFVF;               // vertex format code of the locked vertex buffer
  StaticVB* mpVB;              // the vertex buffer of the current render vertex format
  int32_t mnFormat;            // the render vertex format last locked
  int32_t mbScreen;            // 1 when mfRB_Reset started the batch (the screen layout), 0
                               // after mfRB_Begin: a batch that overflows starts again alike
};

extern SRenderBatch gRenderBatch;

// The layers of fogged batches: batch start copies an effector's layers here and appends its fog
// layers, marked temporary. Zeroed at start-up; a temporary layer owns its texture entries.
const int RB_LAYER_COPY_SIZE = 32;
extern SEfLayer gRBLayerCopy[RB_LAYER_COPY_SIZE];

// Releases what the temporary layers of the copy own, zeroes all of them and forgets the batch's
// fog layer: their textures are about to go.
void RBClearLayerCopy();

// ---- batch start, shared by the back-ends ----
// Frees every temporary layer a previous batch appended to the copy, wherever the batch's layers
// pointed since.
void RBReleaseTemporaries();
// Opens the batch for `ef` with fog volume `fog` (0 none; a screen batch passes 0): empties it and
// takes the layers, copying them with the fog layers appended when the batch is fogged.
void RBTakeEffector(SEffector* ef, int fog);
// The render vertex format the effector's batches need: as many coordinate pairs in a vertex as
// its layers read (the lightmap pair included), up to three.
int RBRenderFormatOf(const SEffector* ef);
// The vertex kind the fills write and the layout of render vertex format `format`.
void RBSetVertexLayout(const SEffector* ef, int format);
// Brings the light styles of the lightmaps the drawn layers use up to date.
void RBUpdateLightStyles();
// The frame of a texture entry's sequence for the shader time: the entry's texture becomes it.
void RBPickFrame(STexLayer* tl);

// Textures of the animated poly blends in the current batch: per layer (at most four) up to 32
// textures, each with the chain of quad runs drawn with it (the texture's mRunList, run records in
// the spare words of the batch's normal entries: vertex count, first index, index count, next
// vertex). The first null slot ends a row.
const int RB_ANIM_ROWS = 4, RB_ANIM_TEXTURES = 32;
extern STexPic* gAnimPolyTextures[RB_ANIM_ROWS][RB_ANIM_TEXTURES];

// Render vertex formats, indexed by the effector's format (the 2D batch always uses 4).
struct SRBVertexFormat
{
  int mnStride;
  int mnColorOffset;
  int mnTexCoordOffset;
};
const int RB_NUM_VERTEX_FORMATS = 5;
extern const SRBVertexFormat gRBVertexFormats[RB_NUM_VERTEX_FORMATS];

// Bounds of the batch limits: the block must stay addressable and every vertex reachable by an
// index (16-bit indices reach 65,536 vertices).
const int RB_MIN_VERTS = 16, RB_MAX_VERTS = YELVAR_RB_INDEX_BITS == 16 ? 1 << 16 : 1 << 20;
const int RB_MIN_TRIS = 16, RB_MAX_TRIS = 1 << 21;

// Bytes of the index array of `tris` triangles (three indices each), with 32 bytes to spare.
size_t RBIndexArrayBytes(int tris);

// Tables the evaluators read: one block, filled at every allocation, in this order in memory.
enum EWaveTable
{
  WT_HILL, WT_INVSAWTOOTH, WT_SAWTOOTH, WT_TRIANGLE, WT_SQUARE, WT_COS, WT_SIN, WT_COUNT
};
const int WAVE_TABLE_SIZE = 1024;
struct SWaveTables
{
  float mFogCurve[256];        // sqrt(i / 255); the other back-end's code calls it gSqrtTable
  unsigned char mRandBytes[256];  // rand() x 255 / 32767; also called gRandBytes
  float mRandFloats[256];      // rand() / 32767 x 2 - 1; also called gRandFloats
  float mWaves[WT_COUNT][WAVE_TABLE_SIZE];  // one period each; sine and cosine step 2pi / 1023

  // gWaveTables[WT_SIN][i] reads a wave table.
  float* operator[](int table) { return mWaves[table]; }
  const float* operator[](int table) const { return mWaves[table]; }
};
extern SWaveTables gWaveTables;

// Fills the wave, random and fog-curve tables (the random ones from the process generator).
void RBFillTables();
// The tail of every back-end's render-buffer allocation: the tables above, and the evaluation
// functions copied into gRBEvalFuncs.
void RBFinishAllocation();

// The per-vertex evaluation functions. Each slot takes what its kind needs: nothing for colour
// and fog slots, the coordinate set for generators, the modifier's parameters and the set for
// modifiers, the deform record for deforms.
typedef void (*PFN_RBEval)(const void* params, int set);
const int RB_NUM_EVAL_FUNCS = 35;
extern const PFN_RBEval RBEvalFuncsDefault[RB_NUM_EVAL_FUNCS];
extern PFN_RBEval gRBEvalFuncs[RB_NUM_EVAL_FUNCS];
