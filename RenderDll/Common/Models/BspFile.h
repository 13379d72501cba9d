// Records of the compiled world file (".ylv"): a pack whose named lumps hold these records, all
// little-endian. The loader and our world writer both use these layouts.
#pragma once

#include <cstdint>

#define BSP_IDENT "YBSP"
const int BSP_VERSION_50 = 50;  // 36-character texinfo names
const int BSP_VERSION_51 = 51;  // 64-character texinfo names

// Lump names, in the order the loader reads them.
#define LUMP_HEADER "SHeader"
#define LUMP_TEXINFO "STexInfo"
#define LUMP_LIGHTING "SLighting"
#define LUMP_LSTYLES "SLStyles"
#define LUMP_LSTYLEDATA "SLStyleData"
#define LUMP_PLANES "SPlanes"
#define LUMP_BRUSHSIDES "SBrushSides"
#define LUMP_BRUSHES "SBrushes"
#define LUMP_FOG "SFog"
#define LUMP_SURFACES "SSurfaces"
#define LUMP_INDEXES "SIndexes"
#define LUMP_VERTEXES "SVertexes"
#define LUMP_LEAFFACES "SLeafFaces"
#define LUMP_MODELS "SModels"
#define LUMP_LEAFBRUSHES "SLeafBrushes"
#define LUMP_LEAFS "SLeafs"
#define LUMP_NODES "SNodes"
#define LUMP_VISIBILITY "SVisibility"
#define LUMP_GRIDPOINTS "SGridPoints"
#define LUMP_OBJECTS "SObjects"

// A lightmap page in the file: 128 x 128 RGB texels.
const int LIGHTMAP_SIZE = 128;
const int LIGHTMAP_FILE_BYTES = LIGHTMAP_SIZE * LIGHTMAP_SIZE * 3;  // 49152
const int LIGHTMAP_PAGE_BYTES = LIGHTMAP_SIZE * LIGHTMAP_SIZE * 4;  // 65536, RGBA in memory

// Surface types of SSurfaceFile::type.
enum ESurfaceType
{
  SURF_FACE = 1,
  SURF_PATCH = 2,
  SURF_TRIMESH = 3,
  SURF_WORLDEFFECT = 4,
};

#pragma pack(push, 1)

struct SBspHeaderFile
{
  char id[4];       // "YBSP"
  int32_t version;  // 50 or 51
};
static_assert(sizeof(SBspHeaderFile) == 8, "file layout");

struct STexInfoFile50
{
  float vecs[2][4];  // texture s and t vectors: xyz and offset
  int32_t flags;
  int32_t unused;
  char name[36];     // effector name, not always NUL-terminated
};
static_assert(sizeof(STexInfoFile50) == 76, "file layout");

struct STexInfoFile51
{
  float vecs[2][4];
  int32_t flags;
  int32_t unused;
  char name[64];
};
static_assert(sizeof(STexInfoFile51) == 104, "file layout");

struct SLightStyleFile
{
  int32_t style;    // light style number
  int32_t valueA;
  int32_t valueB;
  int32_t width;    // patch size in texels
  int32_t height;
  int32_t offset;   // byte offset of the patch's RGB texels in "SLStyleData"
};
static_assert(sizeof(SLightStyleFile) == 24, "file layout");

struct SPlaneFile
{
  float normal[3];
  float dist;
  int32_t type;     // 0, 1, 2 axial, 3 any
};
static_assert(sizeof(SPlaneFile) == 20, "file layout");

struct SBrushSideFile
{
  int32_t plane;
  int32_t texinfo;  // negative: no texinfo ("Clip")
};
static_assert(sizeof(SBrushSideFile) == 8, "file layout");

struct SBrushFile
{
  int32_t firstSide;
  int32_t numSides;
  int32_t contents;
};
static_assert(sizeof(SBrushFile) == 12, "file layout");

struct SFogFile
{
  char effector[64];
  int32_t brush;    // the brush whose first six sides bound the volume
  int32_t unused;
};
static_assert(sizeof(SFogFile) == 72, "file layout");

struct SSurfaceFile
{
  int32_t texinfo;
  int32_t fog;          // -1 none
  int32_t type;         // ESurfaceType
  int32_t firstVert, numVerts, firstIndex, numIndexes;     // first geometry
  int32_t firstVert2, numVerts2, firstIndex2, numIndexes2; // second geometry; 0 counts: absent
  int32_t lightmap;     // static page number, negative: none
  int32_t unused[4];
  float vecA[3];        // triangle meshes: sphere centre
  float vecB[3];        // patch bounds min; triangle-mesh box min
  float vecC[3];        // patch bounds max; triangle-mesh box max
  float normal[3];      // triangle meshes: normal[0] is the sphere radius
  int32_t numStyles;
  int32_t firstStyle;   // index into "SLStyles"
  int32_t noScale;      // non-zero: texture coordinates need no scaling
  int32_t plane;
  int32_t patchWidth;   // faces: a value kept in the face element
  int32_t patchHeight;
};
static_assert(sizeof(SSurfaceFile) == 136, "file layout");

struct SVertexFile
{
  float pos[3];
  float st[2];
  float lightmap[2];
  float normal[3];
  uint8_t color[4];
};
static_assert(sizeof(SVertexFile) == 44, "file layout");

struct SModelFile
{
  float mins[3], maxs[3];
  float origin[3];
  int32_t values[3];    // kept for the host
  uint8_t unused[8];
};
static_assert(sizeof(SModelFile) == 56, "file layout");

struct SLeafFile
{
  int32_t cluster;      // -1 none
  int32_t area;
  int32_t mins[3], maxs[3];
  int32_t firstLeafFace, numLeafFaces;
  int16_t values[2];    // kept, not read
  int32_t contents;
};
static_assert(sizeof(SLeafFile) == 48, "file layout");

struct SNodeFile
{
  int32_t plane;
  int32_t children[2];  // negative: leaf -1 - child
  int32_t mins[3], maxs[3];
};
static_assert(sizeof(SNodeFile) == 36, "file layout");

struct SGridPointFile
{
  uint8_t ambient[3];
  uint8_t directed[3];
  uint8_t dir[2];       // latitude, longitude
};
static_assert(sizeof(SGridPointFile) == 8, "file layout");

#pragma pack(pop)
