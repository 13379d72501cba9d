// CModelBsp: the compiled world. Reads the lumps of a ".ylv" pack into its arrays, replaces file
// numbers by pointers once they are checked, and answers the visibility queries.
#pragma once

#include <cstdint>

#include "RenderDll/Common/Batch/FogVolume.h"
#include "RenderDll/Common/Effectors/EffectorHolds.h"
#include "RenderDll/Common/Models/BspFile.h"
#include "RenderDll/Common/Models/Model.h"
#include "Shared/VecMath.h"

class CCObject;
class CRendElement;
struct SEffector;
struct STexPic;

struct SBspTexInfo
{
  float mVecs[2][4];
  int mFlags;
  char* mName;             // owned; the "Clip" texinfo's is static
  SEffector* mpEffector;   // set when the world's effectors are made
};

struct SBspBrush
{
  int mContents;
  int mnFirstSide;         // checked: the sides lie in the side array
  int mnSides;
  int mSndEnvironment;
};

struct SBspBrushSide
{
  SPlane* mpPlane;      // never null: a bad number gives a spare zero plane
  SBspTexInfo* mpTexInfo;  // never null: none gives the "Clip" texinfo
};

struct SLightStyle
{
  int mStyle;
  float mColor[3];         // red, green, blue last blended into the page; 0 at load
  int mValueA, mValueB;
  int mWidth, mHeight;     // texels; 0 for a style the loader refused
  uint8_t* mpTexels;       // into the world's style texels, 3 bytes a texel
  int mReserved2;
  STexPic* mpPage;         // the lightmap page holding the patch
  int mX, mY;              // patch position in that page
};

struct SSurface
{
  int mFrame;
  int mSkyFrame;
  SEffector* mpEffector;
  CRendElement* mpRE;
  int mFogIndex;           // file fog number + 1, 0 none
  int mFlags;              // bit 0: texture coordinates need no scaling
  SBspTexInfo* mpTexInfo;  // never null
  int mnLightmap;          // static page, -2 none
  int mnLightStyles;
  SLightStyle* mpLightStyles;
  SPlane* mpPlane;      // never null
  SSurface* mpNextInGroup;
  SSurface* mpNextDirty;   // next surface of its page's light-style update list
  CCObject* mpObject;      // a world effect's object, made by its element; owned by the world
};

struct SBspNode;

// The fields nodes and leaves share; walks tell them apart by mContents == -1.
struct SBspNodeBase
{
  int mContents;
  int mVisFrame;
  int mSkyVisFrame;
  float mMins[3], mMaxs[3];
  SBspNode* mpParent;      // null for the root
};

struct SBspNode : SBspNodeBase
{
  SPlane* mpPlane;
  SBspNodeBase* mpChildren[2];
  int mChildNums[2];       // as in the file
};

struct SBspLeaf : SBspNodeBase
{
  int mCluster;            // -1 none
  int mArea;
  SSurface** mpFirstLeafFace;  // entries are null where the file named no surface
  int mnLeafFaces;
  int16_t mValues[2];
  int mnMarked;
  CRendElement** mpMarked;     // owned
};

// A world effect (a surface standing at an object of its own: a tree, a terrain, a flare) and a
// leaf that lists it.
struct SWorldEffectLeaf
{
  SBspLeaf* mpLeaf;
  SSurface* mpSurface;
};

struct SBspModel
{
  float mMins[3], mMaxs[3];  // widened by 1
  float mOrigin[3];
  float mRadius;
  int mValues[3];
};

struct SBspArea
{
  int mValues[2];
};

struct SVisHeader
{
  int mnClusters;
  int mOffsets[1][2];      // per cluster: PVS and PHS row offsets from the lump start
};

// Counts the loader keeps for tools and status: surfaces by type and refused records.
struct SWorldLoadStats
{
  int mnSurfacesByType[5];   // index = type; 0 counts unknown types
  int mnBadRecords;          // records reported and skipped
};

// One surface record as the element builders get it: the record and the world's vertex and
// index lumps, whose ranges the loader has checked (index values lie below their geometry's
// vertex count). Valid only while the surfaces are read.
struct SSurfaceGeometry
{
  int mType;                       // ESurfaceType
  const SSurfaceFile* mpRecord;    // fields still in file byte order
  const SVertexFile* mpVerts;      // the whole "SVertexes" lump
  const uint8_t* mpIndices;        // the whole "SIndexes" lump, 32-bit values
};

// Gives a fog volume the values of its fog effector (null: none found).
void FogVolumeFromEffector(SBspFogVolume* fog, SEffector* ef);

// The curved patch of a surface record, tessellated; null when it has no geometry.
CRendElement* CurvePatchCreate(SSurface* surface, const SSurfaceGeometry& geometry);

// The effector of the lightning map of the world's sky; null when the world has none.
extern SEffector* gpLightningEffector;
// Forgets the sky the current world's effectors set up (the sky effector, its box, border colour and
// lightning): none until the sky's effector is compiled for a world again.
void ClearWorldSky();

// A sub-model's bounds and origin lie within this of 0 (units), far past any world's extent: a
// model whose values do not is refused as a bad record.
const float MAX_WORLD_COORD = 1e6f;

class CModelBsp : public CModel
{
public:
  CModelBsp();
  ~CModelBsp() noexcept(false) override;

  void mfLoadModel() override;                         // 1
  virtual void mfDecompressVis(const uint8_t* row, uint8_t* out);   // 26
  virtual SBspLeaf* mfPointInLeaf(const float* point);               // 27
  virtual uint8_t* mfClusterPVS(int cluster);                        // 28
  virtual uint8_t* mfClusterPHS(int cluster);                        // 29

  void mfPostLoad();
  void mfPrepareWorld();
  void mfLoadLighting();
  // The static pages made from the file's light for the display's overbright shift.
  void mfMakeLightPages();
  void mfBuildLightmaps();
  // Uploads the static pages, made again first when the display's overbright shift is not the
  // one they were made for, and packs the style pages after them.
  void mfUploadLight();
  void mfLoadLightStyles();
  // Packs the style patches into the pages after the static ones and uploads them.
  void mfPackLightStyles();
  // The texels of a light-style page as the loader packed it: every style patch that `page`
  // holds, on black (LIGHTMAP_PAGE_BYTES into `out`). A device that lost its textures builds the
  // page again from it.
  void mfStylePageTexels(const STexPic* page, uint8_t* out) const;
  void mfLoadLightGrid();
  // The grid's light from the file's values for the display's overbright shift.
  void mfShiftLightGrid();

  int mnSubModels;             TArray<SBspModel> mSubModels;
  int mnPlanes;                TArray<SPlane> mPlanes;        // + 12 spare zero planes
  int mnClusters;
  int mnLeafs;                 TArray<SBspLeaf> mLeafs;          // + 7
  int mnNodes;                 TArray<SBspNode> mNodes;          // + 6
  int mnTexInfos;              TArray<SBspTexInfo> mTexInfos;
  int mnSurfaces;              TArray<SSurface> mSurfaces;
  int mnLeafFaces;             TArray<SSurface*> mLeafFaces;
  int mnLeafBrushes;           TArray<int> mLeafBrushes;         // + 1
  int mnBrushes;               TArray<SBspBrush> mBrushes;       // + 1
  int mnBrushSides;            TArray<SBspBrushSide> mBrushSides;  // + 6
  int mnFogVolumes;            TArray<SBspFogVolume> mFogVolumes;  // entry 0 stays zero
  TArray<SLightStyle> mLightStyles;
  // Every leaf's world effects, which may reach past their leaves' boxes: the walk asks each of a
  // leaf it marked, also where the leaf's box is out of view (filled by mfPrepareWorld).
  TArray<SWorldEffectLeaf> mWorldEffectLeaves;
  TArray<uint8_t> mStyleTexels;
  int mnAreas;
  TArray<SBspArea> mAreas;
  TArray<int> mAreaConnections;
  uint8_t* mpVisibility;       // owned copy of "SVisibility", null: every cluster sees all
  SVisHeader* mpVisHeader;     // the same block
  int mnVisSize;               // its size in bytes
  int mnLightingSize;
  int mnLightmaps;
  uint8_t* mpLightmaps;        // owned, LIGHTMAP_PAGE_BYTES a page
  TArray<uint8_t> mLightFile;  // the file's light, RGB a texel, that the pages are made from
  int mnLightOverbright;       // the renderer's overbright shift the pages and grid are made for
  uint8_t* mpObjects;          // owned copy of "SObjects", or null
  int mnObjectsSize;
  float mGridSize[3];
  float mInvGridSize[3];
  float mGridOrigin[3];
  int mGridBounds[3];
  int mnGridPoints;
  TArray<SGridPointFile> mGridPoints;  // shifted for the display as the pages are
  TArray<SGridPointFile> mGridFile;    // the file's values they are made from

  SWorldLoadStats mStats;

  // A world asked for again becomes the current world, with what its load set up beside it and
  // another world's load replaced: its lightmap pages, its sky and sky zone, its sun flares.
  void mfMakeCurrent();
  // Sets up the world's sky and sun as its load did: the sky box, border colour, lightning and
  // sun-flare set live in the effector registry, and the last effector compiled that names them
  // (another world's, or one compiled again for a device) wrote its own there.
  void mfSetUpSkyAndSun();
  // What the load set up beside the world (mfPrepareWorld keeps it).
  SEffector* mpSkyEffector;        // the sky's effector, null for none
  SEffector* mpLightningEffector;  // its lightning map's, null for none
  CRendElement* mpSkyZone;         // the sky-zone element of the world's effects, null for none
  struct SSunFlares* mpCurFlare;   // the sun-flare set its effectors chose
  // The effectors its surfaces, texinfos, sky and lightning draw through, held while it lives.
  CEffectorHolds mEffectorHolds;

private:
  bool mfLoadHeader();
  bool mfHasRequiredLumps();  // false, naming each, when a lump the world needs is missing
  void mfLoadTexinfo();
  void mfLoadPlanes();
  void mfLoadBrushSides();
  void mfLoadBrushes();
  void mfLoadFog();
  void mfLoadSurfaces();
  void mfLoadLeafFaces();
  void mfLoadBModels();
  void mfLoadLeafBrushes();
  bool mfLoadLeafs();
  bool mfLoadNodes();
  void mfLoadVisibility();
  void mfLoadObjects();
  void mfBeginSurfaceElements();
  void mfCreateSurfaceElement(SSurface* surface, const SSurfaceGeometry& geometry);
  void mfEndSurfaceElements();
  void mfFreeSurfaceElements();
  void mfMakeVertBuffers();
  uint8_t* mfExpandRow(int cluster, int which, uint8_t* buffer);
};

// The current world: set when a world's header is accepted or a loaded world is asked for again,
// cleared when it is deleted.
extern CModelBsp* gpWorld;
// Makes the world the current one: the walk starts afresh from the view's leaf, and surfaces of
// another world queued for a light-style update are forgotten.
void WorldBecomesCurrent(CModelBsp* world);
// 1 while a version 51 world is read.
extern int gWorldVersion51;

// Row buffers of the PVS and PHS queries.
const int MAX_VIS_ROW = 32000;

// Lighting helpers shared by the pages, the style patches and the light grid.
int LightmapShift();                                             // left shift of file light values
void ShiftLightTexel(const uint8_t* in, uint8_t* out, int shift);  // RGB, hue kept on overflow
bool LightmapAllocBlock(int w, int h, int* x, int* y);           // room in the style page
// The current world's light made again when the display's overbright shift is no longer the one
// its pages were made for (a world loaded before a full-screen open, or windowed after one).
void WorldLightFollowsDisplay();
extern int gLightmapColumns[LIGHTMAP_SIZE];                      // its column heights

// The first of the world's fog volumes from number 1 whose box overlaps the box on all three
// axes, 0 for none or no world. Volumes whose number does not fit the sort key's fog field are
// not looked at.
int OverlappingFogVolume(const CModelBsp* world, const float* mins, const float* maxs);
