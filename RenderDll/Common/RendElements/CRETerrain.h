// The terrain element: a height field cut into 32 x 32-cell sectors, held in a tree of boxes,
// walked against the view each frame with a level of detail per sector, and traced by the host.
// The back-ends draw the chosen sectors (CRETerrain::mfDrawSectors) and keep their geometry
// (STerrainSector::mfReleaseGeometry).
#pragma once

#include <cstdint>
#include <cstdio>

#include "RenderDll/Common/RendElements/RendElement.h"
#include "Shared/TCommon.h"

struct STexPic;
struct STraceWork;
struct STraceResult;
struct SPlane;
class CRETerrain;

const int TERRAIN_SECTOR = 32;            // cells along each side of a sector
const int TERRAIN_MAX_SIZE = 4096;        // cells along a side; keeps every derived size in range
const int TERRAIN_MAX_STATIC_NAMES = 64;
const int TERRAIN_NAME_SIZE = 64;
const int TERRAIN_TREE_DEPTH = 12;        // leaves of the sector tree
const int TERRAIN_LOD_NONE = 100;

// Cover textures go by the texture names TERRAIN_TEX_BASE + n, n below gnTerrainTextures: after
// the 512 lightmap pages, which start at 0x1100.
const unsigned int TERRAIN_TEX_BASE = 0x1300;
// Cover textures made since the back-end last freed them.
extern int gnTerrainTextures;

struct STerrainPlane
{
  float mNormal[3];     // unit
  float mDist;          // normal . point
  int mSignBits;        // bit k: normal component k is negative
  int mNearestNormal;   // VecNearestNormalIndex of the normal
};

struct STerrainFacet
{
  int mnPlane;          // index into the record's planes
  int mnEdges;          // 3 or 4
  int mEdges[4];        // edge planes facing away from the facet
  float mMins[2], mMaxs[2];  // the facet's extent along X and Y, widened by 1: traces skip
                             // facets their box does not reach
  float mCorners[4][3];      // the polygon, mnEdges corners in edge order: the bevels that a
                             // box trace needs are made from it
};

// One plane of a facet's volume as a box trace tests it: normal and dist.
struct STerrainVolumePlane
{
  float mPlane[4];
};

// Where a facet's volume lies in its record's list: mnFirst -1 until a box trace first needs it.
struct STerrainVolumeSpan
{
  int mnFirst, mnCount;
};

// A sector's collision planes and facets: one facet per flat quad, two triangles otherwise.
struct STerrainCollision
{
  float mMins[3], mMaxs[3];           // the sector's bounds widened by 1
  TUArray<STerrainPlane> mPlanes;
  TUArray<STerrainFacet> mFacets;
  // The facets' volumes (surface first, back side last), each made from its corners when a box
  // trace first reaches the facet and kept: made again for every trace, they were most of its
  // time. Empty until the first box trace; one span a facet after it.
  TUArray<STerrainVolumeSpan> mVolumeSpans;
  TUArray<STerrainVolumePlane> mVolumePlanes;
};

// A static object that the static map places at a cell; the renderer draws nothing of it.
struct STerrainStatic
{
  float mHeight;        // the grid height at the cell
  int mnRow, mnColumn;  // grid row (along X) and column (along Y)
  uint8_t mbLit;        // the lightmap's byte at the cell is above 64
  uint8_t mnIndex;      // 1 .. the number of static names
  uint8_t mPad[2];
};

struct STerrainSector;

// Two pointers of a circular list of sectors; an empty list's head points to itself.
struct STerrainLink
{
  STerrainLink* mpNext;
  STerrainLink* mpPrev;
  STerrainSector* mpSector;   // null in a list head
};

struct STerrainSector
{
  CRETerrain* mpTerrain;            // the owner
  STerrainCollision* mpCollision;   // owned
  float mMins[3], mMaxs[3], mCenter[3];
  STerrainLink mLink;               // in the list of its sector-tree node
  TUArray<STerrainStatic> mStatics;
  float* mpHeights;                 // 33 x 33, [i][j] = grid [mnX + i][mnY + j]; owned
  float mDist;                      // view origin to mCenter, written by the walk
  float mErr[4];                    // geometric error of the levels 0 to 3 (steps 1, 2, 4, 8)
  int mnTexture;                    // cover texture name, 0 none
  int mnX, mnY;                     // first grid row (along X) and column (along Y)
  int mGeomInterior, mGeomFull;     // back-end geometry handles, 0 none
  uint8_t mnFrame;                  // low byte of the frame in which the walk last chose it
  uint8_t mnLod;                    // 0 finest .. 3, TERRAIN_LOD_NONE none
  uint8_t mnGeomLod;                // the level mGeomInterior was built for
  uint8_t mnWallSides;              // bit k: side k (as mfSideHeight numbers them) meets a
                                    // neighbour of other quad sizes; set once all sectors are built
  float mCoverRect[4];              // its piece of the whole cover texture, as fractions of it:
                                    // left, top, width, height (for back-ends that bind it whole)

  void mfInit(int x0, int y0, CRETerrain* terrain);
  void mfBuildCollision();
  void mfMakeCoverTexture();
  void mfLinkToTree();
  void mfFree();
  // Height of sector-local grid point (i, j), 0 <= i, j <= 32.
  float mfHeight(int i, int j) const { return mpHeights[i * (TERRAIN_SECTOR + 1) + j]; }

  // The walk's level rules.
  void mfLimitLod(int level);
  // Coarser neighbours: bit 0 +X, 1 -X, 2 +Y, 3 -Y.
  int mfCoarserNeighbours() const;
  STerrainSector* mfNeighbour(int di, int dj) const;

  // Traces against the collision record; non-zero on a hit.
  int mfTrace(const STraceWork* work, const float* start, const float* end, STraceResult* result,
              int variant);
  int mfTraceFacets(const STraceWork* work, const float* start, const float* end,
                    STraceResult* result);
  // The walls on the sector's sides where a neighbour's quads differ in size: there the two
  // sectors' edges part, and the land is the higher of them. `own` reports the wall's own plane
  // rather than the one pushed out by the box.
  int mfTraceWalls(const STraceWork* work, const float* start, const float* end,
                   STraceResult* result, bool own);
  // Notes the sides where the neighbour's collision quads differ in size from the sector's.
  void mfFindWallSides();
  // Cells along a side of the collision quads: 4 on rough land (2-cell error above 5), else 8.
  int mfQuadCells() const { return mErr[1] > 5 ? 4 : 8; }
  // The height of the sector's collision edge on side `side` (0 low X, 1 high X, 2 low Y, 3 high
  // Y) at `cells` along it, its quads `quad` cells long.
  float mfSideHeight(int side, int quad, float cells) const;

  // Back-end operations: the sector's drawing and the release of its kept geometry.
  void mfBuildGeometry();
  void mfDraw();
  void mfDrawFar();
  void mfDrawFarRows(int step);
  void mfReleaseGeometry();
};

struct STerrainNode
{
  float mMins[3], mMaxs[3];
  int mnAxis;                   // 0 split along X, 1 along Y, -1 leaf
  float mSplit;
  STerrainNode* mpChild[2];     // the half above the split first; null in a leaf
  STerrainLink mSectorList;     // head of the node's circular sector list
  int mnSectors;                // sectors linked to the node and the nodes below it: the walk
                                // passes over a subtree without any
};

// One piece of the cover texture already cut, by its texel origin.
struct STerrainCoverPiece
{
  int mnU, mnV;      // piece column and row, texels
  int mnTexture;     // its texture name
};
extern TUArray<STerrainCoverPiece>& gTerrainCoverPieces;
// The cover texture while pieces are being cut; null otherwise.
extern STexPic* gpTerrainCoverTex;
// Ends a run of cuts: forgets the pieces and drops the cover texture's pixels, so that nothing of
// them outlives the build or the walk that cut them.
void TerrainEndCoverCuts();

// Per-frame counters, zeroed by the frame statistics' reset.
struct STerrainStats
{
  int mnRenderedTris;
  int mnVisibleSectors;
  int mnPoolBuffers[5];       // Quillax's vertex pools
  int mnPoolSwitches;
  int mnCulled, mnInside, mnCrossing;
};
extern STerrainStats gTerrainStats;

class CRETerrain : public CRendElement
{
public:
  CRETerrain();
  ~CRETerrain() noexcept override;
  void mfFillRB() override;                                           // 1
  int mfOccludeObject(CCObject* obj) override;                        // 3
  void mfAddSurface(void* surface) override;                          // 5
  void mfAddSurfaceLit(void* surface, int mask) override;             // 6
  CRendElement* mfCreateObject(SEffector* ef, void* surface, void* rec) override;  // 7
  void mfBuildGeometry() override;                                    // 14
  int mfCompile(SEffector* ef, char* params) override;                // 15
  virtual void mfTrace(const STraceWork* work, const float* start, const float* end,
                       STraceResult* result, int variant);            // 16
  virtual int mfPositionTest(const STraceWork* box, const float* position, SPlane** plane,
                             float* depth);                           // 17
  virtual int mfBuild();                                              // 18

  // Slot 2, for an entity or surface: culls the terrain's box moved by the object's origin
  // and, when seen, makes the object an entity of the frame and adds a render item with the
  // effector's key at it. Without an effector the key cannot be formed: the test is made and the
  // answer returned (0 seen, 1 not), and the caller adds the item for its own entity.
  int mfOcclude(CCObject* obj, SEffector* ef) override;                 // 2
  // The walk and the back-end's drawing; returns mbLowOrNear, or 1 when nothing was chosen.
  int mfWalk();
  void mfWalkNode(STerrainNode* node, int mask);
  void mfAddNodeSectors(STerrainNode* node);
  void mfSmoothLods();
  void mfDrawSectors();                                               // back-end

  // Build steps.
  int mfLoadMaps();
  int mfLoadTextures();
  int mfBuildSectors();
  void mfCreateTree();
  int mfAddNode(int depth, const float* mins, const float* maxs);
  // Whether the keywords make a terrain that can be built; says why not, naming the effector.
  bool mfCheckSizes(const char* effector);

  // The sector of indices (i along X, j along Y), or null outside the grid.
  STerrainSector* mfSector(int i, int j) const;
  // Sector count along X (TWidth / 32).
  int mfSectorsX() const { return TWidth / TERRAIN_SECTOR; }
  float mfGrid(int r, int c) const { return mpHeights[(size_t)r * mGridW + c]; }

  TUArray<STerrainNode> mNodes;        // the sector tree, root first
  float* mpHeights;                    // mGridH rows of mGridW: row r along X, column c along Y
  STexPic* mpDetailTex;
  STexPic* mpLightmapTex;
  uint8_t* mpStaticMap;                // THeight rows of TWidth bytes
  int mnStaticNames;
  char mStaticNames[TERRAIN_MAX_STATIC_NAMES][TERRAIN_NAME_SIZE];
  int mnSectorsY;
  TUArray<STerrainSector*> mSectors;   // X outer, Y inner
  TUArray<STerrainSector*> mVisible;   // this frame's chosen sectors
  float mCamOffsetX, mCamOffsetY;      // the view origin in cells less half the width
  int TWidth, THeight;                 // cells, multiples of 32 after compiling
  int mGridW, mGridH;                  // TWidth + 1, THeight + 1
  float mMins[3], mMaxs[3];            // bounds of all sectors
  float HeightScale;
  float mLodFactor;                    // viewing distance to the largest error a sector may show
  float MaxDistance;
  float mNearDistance;
  float mFarDistance;                  // sectors at or beyond it are drawn far
  int mnHalfWidth, mnHalfHeight;
  int mbLowOrNear;
  float WaterLevel;
  float ScaleDetail;
  float ScaleX, ScaleY;                // world units per cell
  float* mpDistTable;                  // THeight rows of TWidth: cells to the table's centre
  float mFadeScale;
  TUString HeightMap, StaticMap, Detail, Lightmap, CoverTex;
  int CoverWrap;                       // texels of the cover texture a sector takes; 0 all
  int mbUsable;                        // the keywords passed the size checks
  STexPic* mpCoverTex;                 // the whole cover texture, for a back-end that binds it
                                       // rather than its pieces; null until it first needs it
};

// Makes a terrain element (tag "new CRETerrain"); null when out of memory.
CRendElement* TerrainCreate();

// The readers of the two map files, steps of the build; non-zero on success.
int TerrainReadHeightMap(CRETerrain* t);
int TerrainReadStaticMap(CRETerrain* t);
// Reads the static map's companion list ("name number" lines) into the terrain's names; the
// count read. `file` names the list in messages.
int TerrainReadStaticNames(CRETerrain* t, FILE* list, const char* file);

// A record's planes by the direction of their normals, while the record is made: the lookup
// tests only the planes whose normals can be near enough to hold the points, in plane order, and
// so finds the plane the full search finds. Planes whose normal is not of unit length are kept
// aside and always tested; past its room the index is given up and the lookups search in full.
struct STerrainPlaneIndex
{
  static const int kSide = 8;                   // cells along each component, from -1 to 1
  static const int kCells = kSide * kSide * kSide;
  static const int kRoom = 8 * (TERRAIN_SECTOR / 4) * (TERRAIN_SECTOR / 4);   // a sector's most
  int mnPlanes = 0;                             // planes of the record it holds
  int mFirst[kCells + 1], mLast[kCells + 1];    // each cell's list; the last one the odd planes
  int mNext[kRoom];
  STerrainPlaneIndex();
};

// Collision helpers: plane indices, -1 when the points make no plane. With an index (null: none),
// the lookup reads it and notes a new plane in it.
int TerrainPlaneFromPoints(STerrainCollision* c, const float* p0, const float* p1, const float* p2,
                           STerrainPlaneIndex* index = nullptr);
int TerrainFindPlane(STerrainCollision* c, const float* normal, float dist, const float* p0,
                     const float* p1, const float* p2, STerrainPlaneIndex* index = nullptr);
int TerrainEdgePlane(STerrainCollision* c, const STerrainFacet& facet, const float* a,
                     const float* b, STerrainPlaneIndex* index = nullptr);

// Traces take no shortcut: every sector of every step, every facet whatever the swept box
// reaches, and every plane of a facet on the way are tested, each facet's volume made afresh
// rather than the kept one read (tests compare the two).
extern bool gbTerrainTraceNoShortcuts;

// Clips the segment to the terrain's box widened by the box extent `offsets` (null: a point);
// false when nothing of it lies inside.
bool TerrainClipToBox(const CRETerrain* t, float* start, float* end, const STraceWork* work);
// The sectors a box of half size (rx, ry) sectors centred at (cx, cy) overlaps, the current
// (bx, by) first: up to 64 pairs in `out`; returns the count.
int TerrainBoxSectors(float rx, float ry, float cx, float cy, int bx, int by, int (*out)[2]);

// The status block of "scr_printrenderstatus" 9.
void TerrainPrintStatus();

// A texture of the terrain directory (the renderer's texture directory points there while it
// loads); null without a renderer.
STexPic* TerrainLoadTexture(const char* name, int flags);

// Back-end operation: its set-up after every terrain compile (Quillax's vertex-buffer pools).
void InitTerrainPools();
