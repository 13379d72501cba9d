// Records of the mesh model file (".ymm") and the motion model file (".ymd"): packs whose named
// lumps hold these records, all little-endian. The loaders and our model writers both use them.
#pragma once

#include <cstdint>

// ---- mesh model (".ymm") ----

#define YMM_LUMP_HEADER "YMMHeader"
#define YMM_LUMP_ST "YMMSt"
#define YMM_LUMP_TRIS "YMMTris"
#define YMM_LUMP_FRAMES "YMMFrames"
#define YMM_LUMP_SKINS "YMMSkins"

const int YMM_VERSION = 8;
const int YMM_SKIN_NAME = 64;   // bytes of one zero-padded skin name
const int YMM_MAX_SKINS = 64;   // names the loader keeps

#pragma pack(push, 1)

// 17 words; only the named ones are read.
struct SYmmHeaderFile
{
  int32_t ident;          // not read
  int32_t version;        // YMM_VERSION
  int32_t skinWidth;      // not read
  int32_t skinHeight;     // not read
  int32_t frameSize;      // bytes of one "YMMFrames" record: head plus 4 per vertex
  int32_t numSkins;       // not read: the skins lump's size counts them
  int32_t numVerts;       // positions in every frame
  int32_t numSt;          // texture-coordinate pairs
  int32_t numTris;
  int32_t numGlCmds;      // not read
  int32_t numFrames;
  int32_t reserved[6];    // not read
};
static_assert(sizeof(SYmmHeaderFile) == 68, "file layout");

struct SYmmStFile
{
  int16_t s, t;           // taken as floats unchanged
};
static_assert(sizeof(SYmmStFile) == 4, "file layout");

struct SYmmTriFile
{
  int16_t verts[3];       // position indices
  int16_t st[3];          // texture-coordinate indices
};
static_assert(sizeof(SYmmTriFile) == 12, "file layout");

// The head of a frame record; frameSize bytes from one head to the next.
struct SYmmFrameFile
{
  float scale[3];
  float translate[3];
  char name[16];          // not read
  // followed by numVerts packed vertices: uint8 x, y, z and an unused byte
};
static_assert(sizeof(SYmmFrameFile) == 40, "file layout");

#pragma pack(pop)

// ---- motion model (".ymd") ----

#define YMD_LUMP_INFO "MModelInfo"
#define YMD_LUMP_VERTEXES "MVertexes"
#define YMD_LUMP_TEXCOORDS "MTexCoords"
#define YMD_LUMP_BONES "MBones"
#define YMD_LUMP_BONEEFFECTORS "MBoneEffectors"
#define YMD_LUMP_NAMEEFFECTORS "MNameEffectors"
#define YMD_LUMP_FACES "MFaces"
#define YMD_LUMP_CHILDS "MChilds"
#define YMD_LUMP_PARENTS "MParents"
#define YMD_LUMP_WEIGHTS "MWeights"
#define YMD_LUMP_JOINTS "MJoints"
#define YMD_LUMP_RENDCMDS "MRendCmds"
#define YMD_LUMP_DEPENDS "MDepends"

const int YMD_FORMAT = 1;
const int YMD_INFO_SHORT = 164;   // no bone effectors
const int YMD_INFO_LONG = 168;
const int YMD_NAME = 64;          // bytes of a bone or effector name

#pragma pack(push, 1)

struct SYmdInfoFile
{
  char reserved0[64];     // not read
  int32_t format;         // YMD_FORMAT
  int16_t numVertexes;
  int16_t numTexCoords;
  int16_t numBones;
  int16_t numFaces;
  int16_t numChilds;
  int16_t numParents;
  int16_t numWeights;
  int16_t reserved82;     // not read
  int16_t numJoints;
  int16_t numDepends;
  int32_t numRendCmds;
  char effector[64];      // default effector, empty for none
  int16_t rootChild;      // index into "MChilds" of the root bone
  int16_t reserved158;    // not read
  float scale;            // 0 means 1
  int16_t numBoneEffectorBytes;  // long info only
  int16_t numEffectorNames;      // long info only
};
static_assert(sizeof(SYmdInfoFile) == YMD_INFO_LONG, "file layout");

struct SYmdVertexFile
{
  float pos[3];
  float normal[3];
  uint8_t reserved[12];   // not read
  int32_t flags;          // bit 5 kept
};
static_assert(sizeof(SYmdVertexFile) == 40, "file layout");

struct SYmdTexCoordFile
{
  float s, t;
};
static_assert(sizeof(SYmdTexCoordFile) == 8, "file layout");

struct SYmdFaceFile
{
  int16_t verts[3];       // model vertex numbers
  int16_t st[3];
  uint8_t reserved[4];    // not read
};
static_assert(sizeof(SYmdFaceFile) == 16, "file layout");

struct SYmdWeightFile
{
  int16_t vertex;         // vertex number within the bone
  int16_t reserved;       // not read
  float weight;
};
static_assert(sizeof(SYmdWeightFile) == 8, "file layout");

struct SYmdJointFile
{
  int32_t value[3];       // kept, not used
  uint8_t boneA, boneB;
  int16_t firstWeightA, firstWeightB;  // into "MWeights"
  int16_t numWeightsA, numWeightsB;
  int16_t reserved;       // not read
  int32_t flagsA, flagsB; // bit 0: that side is the child
};
static_assert(sizeof(SYmdJointFile) == 32, "file layout");

struct SYmdDependFile
{
  int16_t count;          // bones sharing the vertex, 1 to 4
  int16_t vertex[4];      // vertex number within each bone
  uint8_t bone[4];
};
static_assert(sizeof(SYmdDependFile) == 14, "file layout");

#pragma pack(pop)

// The three layouts of a "MBones" record, as byte offsets of its fields; the name (64 bytes) is at
// 0, the position offset at 64, mins and maxs at 112 and 124 and the flags at 188 in all of them.
// -1: the layout has no such field.
struct SYmdBoneLayout
{
  int size;
  int numFaces, firstFace;           // int16
  int numParents, firstParent;       // int16
  int numChilds, firstChild;         // int16
  int firstVertex, numVertexes;      // int16
  int numRendCmds;                   // int16
  int firstRendCmd;                  // int32
  int rotationOrder;                 // int32
  int matrix;                        // float[16]
  int numEffectors, firstEffector;   // int32, long info only
};
const int YMD_BONE_OFFSET = 64, YMD_BONE_MINS = 112, YMD_BONE_MAXS = 124, YMD_BONE_FLAGS = 188;
const int YMD_NUM_BONE_LAYOUTS = 3;
//                                                 size faces    parents  childs   verts   cmds first rot  mtx  effectors
const SYmdBoneLayout gYmdBoneLayouts[YMD_NUM_BONE_LAYOUTS] = {
  {284, 192, 194, 196, 198, 200, 202, 204, 206, 208, 212, 216, 220, -1, -1},   // short info
  {292, 192, 194, 196, 198, 200, 202, 204, 206, 208, 212, 216, 220, 284, 288}, // long info
  {324, 196, 204, 212, 214, 216, 218, 220, 222, 224, 232, 248, 252, 316, 320}, // long info
};
