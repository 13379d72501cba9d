// Writes compiled worlds (".ylv", versions 50 and 51) from a small description in code: rooms made
// of boxes along the x axis, each a leaf and a cluster of its own, with their wall brushes and
// faces, and optional curved patches, triangle meshes, world effects, fog volumes, light styles,
// a light grid and an objects block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RenderDll/Common/Models/BspFile.h"

// One named lump of a world pack, in the loader's reading order.
struct SWorldLumpOut
{
  std::string mName;
  std::vector<uint8_t> mBytes;
};

struct SWorldVertex
{
  float mPos[3];
  float mSt[2];
  float mLightmap[2];
  float mNormal[3];
  uint8_t mColor[4];
};

class CWorldWriter
{
public:
  int mVersion = BSP_VERSION_51;

  // A texinfo naming an effector; the same name and flags give the same texinfo.
  int TexInfo(const std::string& name, int flags = 0);
  int Plane(float nx, float ny, float nz, float dist);
  // A box brush: six axial sides in the order -x, +x, -y, +y, -z, +z.
  int Brush(const float mins[3], const float maxs[3], int contents, int texinfo);
  // A lightmap page of 128 x 128 RGB texels (49152 bytes).
  int LightmapPage(const std::vector<uint8_t>& rgb);
  // A light-style patch of w x h RGB texels, placed at (x, y) of its surface's lightmap page.
  int LightStyle(int style, int w, int h, const std::vector<uint8_t>& rgb, int x = 0, int y = 0);
  int Fog(const std::string& effector, int brush);

  // Surfaces. Index values count from the surface's first vertex. Each returns the surface number.
  int Face(int texinfo, const std::vector<SWorldVertex>& verts, const std::vector<int>& indices,
           int plane, int lightmap = -1, int fog = -1, int firstStyle = 0, int numStyles = 0);
  int Patch(int texinfo, int width, int height, const std::vector<SWorldVertex>& points,
            int lightmap = -1, int fog = -1);
  int TriMesh(int texinfo, const std::vector<SWorldVertex>& verts, const std::vector<int>& indices,
              int fog = -1);
  // A world effect; its client effect's object stands at `origin` (none: the world's origin).
  int WorldEffect(int texinfo, const float* origin = nullptr);
  // A world effect with the values its element reads: the origin (vector A), a colour (vector B),
  // the surface normal and a light style with the one the surface had before (the patch words).
  int WorldEffectAt(int texinfo, const float* origin, const float* normal, const float* color,
                    int style, int previousStyle);

  // A room: a box whose inside faces (and outer x walls at the ends of the row) are drawn, with a
  // lightmap page of its own. Rooms must be added in order of x, each starting where the previous
  // one ends; a room has no +x wall when it opens on the next, and the next then has no -x wall.
  // Returns the room number.
  struct SRoom
  {
    float mMins[3], mMaxs[3];
    std::string mWalls = "Walls/Brick", mFloor = "Floors/Stone", mCeiling = "Ceilings/Plaster";
    bool mbFog = false;      // fill the room with a fog volume of mFogEffector
    std::string mFogEffector = "Fog/Mist";
    bool mbPatch = false;    // a curved wall standing on the floor
    std::string mPatch = "Walls/Curved";  // its effector
    bool mbTriMesh = false;  // a small pyramid mesh
    // A light-style patch of style 1, named by the floor's faces (or mStyleSide's). Its texels lie
    // over the side's own light region only with mbFlatLight; otherwise they lie at the page's
    // corner, the light region of the -x wall, so that is where the style shows (the sample hall's
    // end wall, not its floor).
    bool mbStyle = false;
    int mStyleSide = 4;      // the side whose faces name it
    uint8_t mStyleLight[3] = {200, 120, 40};  // the patch's one colour
    bool mbOpenEnd = false;  // no +x wall: a doorway into the next room
    int mArea = 0;           // the area of the room's leaf
    int mnTiles = 1;         // each wall is made of mnTiles x mnTiles faces
    // Per side (-x, +x, -y, +y, -z, +z): the effector, in place of the walls', floor's or
    // ceiling's when not empty; and, with mbFlatLight, the one lightmap colour of the side.
    std::string mSides[6];
    bool mbFlatLight = false;
    uint8_t mSideLight[6][3] = {};
    uint8_t mPatchLight[3] = {};  // with mbFlatLight, the curved wall's lightmap colour
    // The side that opens on the sky (-1 none; its effector names the sky in mSides): the solid
    // slab behind it carries the sky flag, so that a trace that stops there reports the sky.
    int mSkySide = -1;
  };
  int Room(const SRoom& room);

  // Puts a surface into a room's leaf (rooms list their own faces already).
  void LeafFace(int room, int surface);
  void Objects(const std::vector<uint8_t>& bytes) { mObjects = bytes; }
  bool mbLightmaps = true;   // give each room a lightmap page
  bool mbGrid = true;        // write a light grid over the rooms
  uint8_t mGridDir[2] = {64, 0};  // the grid's light direction: latitude from the zenith and
                                  // longitude from +x, 256 a turn (64, 0: level, from +x)
  bool mbVisibility = true;  // write PVS and PHS rows: each room sees itself and its neighbours
  int mnVisRange = 1;        // how many rooms on each side a room sees

  // The lumps of the world in reading order, for the version in mVersion.
  std::vector<SWorldLumpOut> Lumps() const;

  // Expected figures of what Lumps() writes, for tests and tools.
  int NumPlanes() const { return (int)mPlanes.size(); }
  int NumSurfaces() const { return (int)mSurfaces.size(); }
  int NumRooms() const { return (int)mRooms.size(); }
  int NumLightmaps() const { return (int)mLightmaps.size() / LIGHTMAP_FILE_BYTES; }
  int NumBrushes() const { return (int)mBrushes.size(); }
  int NumFogs() const { return (int)mFogs.size(); }
  // Bounds of all rooms, as written into sub-model 0.
  void Bounds(float mins[3], float maxs[3]) const;

private:
  struct SLeafOut
  {
    int mRoom;
    std::vector<int> mFaces, mBrushes;
  };
  int AddSurface(SSurfaceFile rec, const std::vector<SWorldVertex>& verts,
                 const std::vector<int>& indices);
  int RoomLightmap(int room, const SRoom& desc);

  std::vector<STexInfoFile51> mTexInfos;
  std::vector<SPlaneFile> mPlanes;
  std::vector<SBrushSideFile> mSides;
  std::vector<SBrushFile> mBrushes;
  std::vector<SFogFile> mFogs;
  std::vector<SSurfaceFile> mSurfaces;
  std::vector<SVertexFile> mVerts;
  std::vector<int32_t> mIndices;
  std::vector<uint8_t> mLightmaps;
  std::vector<SLightStyleFile> mStyles;
  std::vector<uint8_t> mStyleData;
  std::vector<SRoom> mRooms;
  std::vector<SLeafOut> mLeafs;
  std::vector<uint8_t> mObjects;
};

// A small face in no leaf whose texinfo carries the sky flag: it makes `effector` (which sets a
// sky box) the world's sky effector. The faces through which the sky is seen name the same
// effector without the flag. Returns the surface number.
int SkyMarkerFace(CWorldWriter& writer, const std::string& effector);

// Run-length codes one visibility row: zero bytes become a zero and a count (at most 255).
std::vector<uint8_t> CompressVisRow(const std::vector<uint8_t>& row);

// Writes the lumps into a world pack, stored or LZSS-packed; false when the file cannot be written.
// The lumps' bytes become the pack's: lumps moved in (as Lumps() gives them) are not copied.
bool WriteWorldPack(const char* path, std::vector<SWorldLumpOut> lumps, bool lzss = false);

// The sample world of the demo: four rooms in a row, three with textured walls, a patch, a fog
// volume, a triangle mesh and light styles; in the third, procedural water on the floor, sparks
// before its open end, a glass pane on a side wall, a mirror on the other and a grove of generated
// trees along it; the fourth, beyond it, a yard of terrain under the sky; and, as its last
// surface, a camera portal's square for an entity to place.
void BuildSampleWorld(CWorldWriter& writer);
// Where the sample world's trees stand: x, y, z of each, and its effector.
struct SSampleTree
{
  float mOrigin[3];
  const char* mEffector;
};
extern const SSampleTree kSampleGrove[4];
// The sample world's yard (its bounds) and the corner of the terrain covering its floor, whose
// files (effector "Terrain/Yard": "yard.hmp", "yard.smp", "yard.txt", "yard_cover.tga", a
// green-and-brown checker of 16-texel squares) go into the terrain directory.
extern const float kSampleYardMins[3], kSampleYardMaxs[3], kSampleYardTerrain[3];
bool WriteSampleYardTerrain(const std::string& terrainsDir);
// The height of the yard's land at world (x, y), before the loader's smoothing.
float SampleYardHeight(float x, float y);
// The sample world's textures, and those of the demo scripts' effectors it does not place, as
// loose image files under `texturesDir`; false when one cannot be written.
bool WriteSampleTextures(const std::string& texturesDir);

// A texture of one colour (8 x 8 texels), or of two (64 x 64, the right half `rightRgb`), written
// as the loose image file `texturesDir`/`name`.png; false when it cannot be written.
bool WriteFlatTexture(const std::string& texturesDir, const std::string& name, const uint8_t rgb[3],
                      const uint8_t* rightRgb = nullptr);

// A box room of one face per side, each side an effector of its own (the lightmap times one
// texture of one colour) and one lightmap colour, written under a data root: the world as
// Worlds/`name`.ylv, the textures as loose files under Textures/, the effectors as
// Effectors/`name`.yes. Side effectors are named "`name`/side<N>". False when a file cannot be
// written.
struct SBoxRoom
{
  float mMins[3] = {-128, -128, 0};
  float mMaxs[3] = {128, 128, 256};
  uint8_t mColors[6][3] = {};      // texture colour per side, -x, +x, -y, +y, -z, +z
  uint8_t mLights[6][3] = {};      // lightmap colour per side
  int mStyleSide = -1;             // a side whose light light style 1 adds to, when 0 or more:
  uint8_t mStyleLight[3] = {};     // this colour times the style's
  std::string mTexLayer[6];        // further text inside the texture's layer per side
  std::string mLayers[6];          // further effector layer text per side, after the texture's
  std::string mParams[6];          // effector parameters text per side
  bool mbStripes[6] = {};          // the side's texture is 64 x 64, its left half mColors and
  uint8_t mColors2[6][3] = {};     // its right half these
  bool mbFog = false;              // the room is a fog volume of effector "`name`/fog"
  std::string mFogParams;          // that effector's parameters
  // A square of 2 x mEntityHalf units in the plane x = 0, facing -x, centred on the origin, as
  // the world's surface 6 (7 with the curved wall) in no leaf: a brush model's surface for an
  // entity to place. Its effector "`name`/entity" is its texture alone, of one colour.
  bool mbEntityQuad = false;
  float mEntityHalf = 32;
  uint8_t mEntityColor[3] = {};
  std::string mEntityEffector;     // when not empty, the body of that effector's script in place
                                   // of the texture alone (a portal's, say)
  // The room's curved wall (see CWorldWriter::SRoom), its effector "`name`/patch" its texture of
  // one colour times its lightmap of one colour.
  bool mbPatch = false;
  uint8_t mPatchColor[3] = {}, mPatchLight[3] = {};
  // A side that opens on the sky, drawn by the sky effector "`name`/sky" whose body (sky box,
  // cloud layers) is mSkyBody; -1 for none.
  int mSkySide = -1;
  std::string mSkyBody;
  // A mirror standing mMirrorGap units before side mMirrorSide (-1 for none), over [mMirrorLo,
  // mMirrorHi] of the side's two other axes (x, y, z order after the side's own, wrapping), in the
  // room's leaf and without a lightmap: effector "`name`/mirror", the sample world's mirror (a
  // portal whose one layer multiplies by the white image). The last surface of the world.
  int mMirrorSide = -1;
  float mMirrorGap = 16;
  float mMirrorLo[2] = {}, mMirrorHi[2] = {};
  // When above 1, the mirror is that many faces of its plane, strips across its second axis, each
  // of 2 x (mMirrorStripCuts + 1) vertices along its first.
  int mMirrorStrips = 1;
  int mMirrorStripCuts = 1;
};
bool WriteBoxRoom(const std::string& root, const std::string& name, const SBoxRoom& room);
// The second world of the demo, as a data root: Worlds/second.ylv, its textures under
// Textures/Second and its effectors in Effectors/Second.yes. Two rooms that do not see each other:
// the pool room, whose ceiling opens on the sky, with a pool of water (a liquid brush, contents
// kSecondLiquidContents, under a translucent surface) on the -x half of its floor and a
// bump-mapped +y wall; and, beyond its +x wall, the sky room of bright magenta, where the sky zone
// stands, so that the sky over the pool room shows it. False when a file cannot be written.
extern const float kSecondPoolMins[3], kSecondPoolMaxs[3];  // the water's box
extern const float kSecondSkyZone[3];                        // the sky zone's point
const int kSecondLiquidContents = 0x20;
bool WriteSecondWorld(const std::string& root);
// A world of about `megabytes` MiB, mostly triangle-mesh geometry, for the load benchmark.
void BuildLargeWorld(CWorldWriter& writer, int megabytes);
