/*
 * Loads a BSP world from the lumps of the current resource file into a CModelBsp, then answers
 * visibility and point-location queries on it. mfLoadModel reads the header and then each lump in
 * an order where every later lump can point into earlier ones: texinfos and planes before the
 * sides, brushes and surfaces that use them, surfaces before leaf faces, and leafs before the
 * nodes whose children point at them. Most bad numbers in a record are reported, counted in
 * mStats.mnBadRecords and replaced by a spare entry, a fallback or an empty range. A missing leaf
 * lump or a tree that cannot be walked refuses the whole world. gpWorld names the current world,
 * and it is cleared when that world is refused or destroyed. PVS and PHS rows are run-length
 * decoded into static buffers.
 */
#include "RenderDll/Common/Models/ModelBsp.h"

#include <cmath>
#include <cstring>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/WorldLumps.h"
#include "RenderDll/Common/Render3D.h"
#include "Shared/Bounds.h"
#include "Shared/ResFile.h"

// The world that the queries and the brush-model pass use; WorldBecomesCurrent sets it, and it is
// cleared only while it still names a world being refused or freed.
CModelBsp* gpWorld;
// Nonzero when the header named version 51; mfLoadTexinfo reads it to pick the record layout, so
// the header must be read first.
int gWorldVersion51;

// Stands for brush sides and surfaces that name no texinfo, or a texinfo that does not exist.
static char sClipName[] = "Clip";
static SBspTexInfo sClipTexInfo = {{{0}}, 0, sClipName, nullptr};

// Row buffers of the PVS and PHS queries, valid until the next query of the same kind.
static uint8_t sPVSRow[MAX_VIS_ROW];
// Separate buffers, so a caller can hold a PVS row and a PHS row at the same time.
static uint8_t sPHSRow[MAX_VIS_ROW];

// The fog index lives in 6 bits of the render-item sort key.
static const int MAX_FOG_INDEX = 63;
// Areas are kept as a square table of connections.
static const int MAX_AREAS = 256;
// A PVS row holds one bit per cluster in MAX_VIS_ROW bytes.
static const int MAX_CLUSTERS = MAX_VIS_ROW * 8;

// Grid spacing starts at 64 by 64 by 128 units, with the reciprocals kept beside it. Every count
// starts at zero and every buffer at null, so the destructor can run on a world whose load stopped
// early.
CModelBsp::CModelBsp()
  : mnSubModels(0), mnPlanes(0), mnClusters(0), mnLeafs(0), mnNodes(0), mnTexInfos(0),
    mnSurfaces(0), mnLeafFaces(0), mnLeafBrushes(0), mnBrushes(0), mnBrushSides(0),
    mnFogVolumes(0), mnAreas(0), mpVisibility(nullptr), mpVisHeader(nullptr), mnVisSize(0),
    mnLightingSize(0), mnLightmaps(0), mpLightmaps(nullptr), mnLightOverbright(-1),
    mpObjects(nullptr),
    mnObjectsSize(0), mGridSize{64, 64, 128}, mInvGridSize{1.0f / 64, 1.0f / 64, 1.0f / 128},
    mGridOrigin{}, mGridBounds{}, mnGridPoints(0), mStats{}, mpSkyEffector(nullptr),
    mpLightningEffector(nullptr), mpSkyZone(nullptr), mpCurFlare(nullptr)
{
  // mfPointInLeaf refuses any model whose type is not MODEL_BSP.
  mType = MODEL_BSP;
}

CModelBsp::~CModelBsp() noexcept(false)
{
  RGUARD("CModelBsp::~CModelBsp()")
  {
    // The surface elements are freed while mSurfaces still exists, before any of the arrays below.
    mfFreeSurfaceElements();
    // Only the counted leaves are visited; the spare leaves past mnLeafs are not.
    for (int i = 0; i < mnLeafs && i < mLeafs.Num(); i++)
      RendDelete(mLeafs[i].mpMarked);
    // Names that fell back to the shared static sClipName are not heap blocks, so they are
    // skipped.
    for (int i = 0; i < mTexInfos.Num(); i++)
      if (mTexInfos[i].mName != sClipName)
        RendDelete(mTexInfos[i].mName);
    mSubModels.Free();
    mPlanes.Free();
    mLeafs.Free();
    mNodes.Free();
    mTexInfos.Free();
    // No page's update reads a surface of this world once it is gone.
    ForgetWaitingSurfaces(mSurfaces.mData, mSurfaces.Num());
    mSurfaces.Free();
    mLeafFaces.Free();
    mLeafBrushes.Free();
    mBrushes.Free();
    mBrushSides.Free();
    mFogVolumes.Free();
    mLightStyles.Free();
    mWorldEffectLeaves.Free();
    mStyleTexels.Free();
    mAreas.Free();
    mAreaConnections.Free();
    mGridPoints.Free();
    mGridFile.Free();
    mLightFile.Free();
    RendDelete(mpVisibility);
    RendDelete(mpLightmaps);
    RendDelete(mpObjects);
    // Another world may have become current since; only this world's pointer goes.
    if (gpWorld == this)
      gpWorld = nullptr;
  }
  RUNGUARD;
}

// Makes the world current and drops state tied to the previous one: both remembered view clusters
// become -1 and the dirty lightmap lists are emptied.
void WorldBecomesCurrent(CModelBsp* world)
{
  gpWorld = world;
  // Without a renderer there are no old views to reset.
  if (gpRender)
    gpRender->mOldViews[0].mnCluster = gpRender->mOldViews[1].mnCluster = -1;
  memset(gDirtyLightmapLists, 0, sizeof(gDirtyLightmapLists));
}

// Copies a name of at most `size` characters from the file, which may not end it with a NUL.
static char* CopyName(const char* name, size_t size)
{
  // strnlen stops at size, so a name that fills its whole field with no NUL is cut at the field's
  // end; a field of size bytes that are all letters gives a copy of size plus one bytes.
  size_t len = strnlen(name, size);
  char* copy = (char*)RendAlloc(len + 1, "new");
  if (copy)
  {
    memcpy(copy, name, len);
    copy[len] = 0;
  }
  // Null when the allocation fails; mfLoadTexinfo then falls back to sClipName.
  return copy;
}

// ---------------------------------------------------------------------------------------------
// Header and the order of the lumps.

bool CModelBsp::mfLoadHeader()
{
  // The header lump must be exactly the size of SBspHeaderFile, so the id and version reads below
  // stay inside it.
  SWorldLump lump = WorldLumpRead(LUMP_HEADER, mName);
  if (lump.mSize != (int)sizeof(SBspHeaderFile))
  {
    gpConsole->LevelPrintf(3, "<%s> is not a YLV file\n", mName);
    return false;
  }
  const SBspHeaderFile* header = (const SBspHeaderFile*)lump.mpData;
  if (memcmp(header->id, BSP_IDENT, 4))
  {
    gpConsole->LevelPrintf(3, "LoadBSPModel: <%s> is not a YLV file\n", mName);
    return false;
  }
  // The version is stored little-endian; only versions 50 and 51 load.
  int version = LE32(&header->version);
  if (version != BSP_VERSION_50 && version != BSP_VERSION_51)
  {
    gpConsole->LevelPrintf(3, "LoadBSPModel: <%s> has wrong version number (%i should be %i)\n",
                           mName, version, BSP_VERSION_50);
    return false;
  }
  gWorldVersion51 = version == BSP_VERSION_51;
  return true;
}

// The lumps without which there is no world to walk or draw: the tree, its planes, the world's
// own bounds and its surfaces. A world without one of them is refused by name, rather than loaded
// to draw nothing. Vertices and indices are optional: without them a surface that names any is
// refused alone by its range check, and one that names none loads empty.
bool CModelBsp::mfHasRequiredLumps()
{
  static const char* const kRequired[] = {LUMP_PLANES, LUMP_NODES, LUMP_LEAFS, LUMP_MODELS,
                                          LUMP_SURFACES};
  bool whole = true;
  // Every lump is checked even after one is missing, so each missing lump is reported in a single
  // pass; with no resource file open, every lump counts as missing.
  for (const char* lump : kRequired)
    if (!gCurResFile || gCurResFile->mfFileFind(lump) < 0)
    {
      gpConsole->ErrorPrintf("CModelBsp::mfLoadModel: no %s lump in resource <%s>", lump, mName);
      whole = false;
    }
  return whole;
}

void CModelBsp::mfLoadModel()
{
  RGUARD("CModelBsp::mfLoadModel")
  {
    // Called before any lump of this load is read.
    WorldLumpBegin();
    if (!mfLoadHeader() || !mfHasRequiredLumps())
      return;
    // The world becomes current before its lumps load, so gpWorld already names this world during
    // the loads.
    WorldBecomesCurrent(this);

    // Texinfos come first, because brush sides and surfaces point into mTexInfos and the texinfo
    // count bounds their numbers.
    mfLoadTexinfo();
    // Without graphics, no lightmaps, styles or fog are loaded. mnLightmaps and mnFogVolumes then
    // stay zero, and each surface gets lightmap -2 and fog index 0.
    if (!gbNoGraphics)
    {
      mfLoadLighting();
      mfLoadLightStyles();
    }
    // Planes come before the brush sides and nodes that hold plane pointers. Brush sides come
    // before the brushes whose side ranges they bound, and brushes before fog, which reads a
    // brush's sides.
    mfLoadPlanes();
    mfLoadBrushSides();
    mfLoadBrushes();
    if (!gbNoGraphics)
      mfLoadFog();
    // Surfaces need the fog, lightmap and style counts set above; the leaf faces that follow hold
    // pointers into mSurfaces.
    mfLoadSurfaces();
    mfLoadLeafFaces();
    mfLoadBModels();
    mfLoadLeafBrushes();
    // A tree that cannot be walked safely leaves the world unloaded, and not current.
    if (!mfLoadLeafs() || !mfLoadNodes())
    {
      // With the counts at zero, mfPointInLeaf reports a bad object instead of walking a partial
      // tree, and mbLoaded stays unset.
      mnNodes = 0;
      mnLeafs = 0;
      if (gpWorld == this)
        gpWorld = nullptr;
      return;
    }
    mfLoadVisibility();
    if (!gbNoGraphics)
      mfLoadLightGrid();
    mfLoadObjects();

    // Reached only when the tree has loaded whole.
    mfPostLoad();
    mbLoaded = 1;
  }
  RUNGUARD;
}

void CModelBsp::mfPostLoad()
{
  RGUARD("CModelBsp::mfPostLoad")
  {
    mfPrepareWorld();
    mfMakeVertBuffers();
  }
  RUNGUARD;
}

// ---------------------------------------------------------------------------------------------
// Lumps.

void CModelBsp::mfLoadTexinfo()
{
  SWorldLump lump = WorldLumpRead(LUMP_TEXINFO, mName);
  int n;
  if (gWorldVersion51)
    n = lump.mSize / (int)sizeof(STexInfoFile51);
  else
    n = WorldLumpCount(lump, sizeof(STexInfoFile50), "CModelBsp::mfLoadTexinfo", mName);
  // The count stays zero until the array exists, so a failed allocation leaves an empty table,
  // never a count with no storage; the other lump loaders follow the same pattern.
  mnTexInfos = 0;
  if (!AllocZeroed(mTexInfos, n))
    return;
  mnTexInfos = n;
  for (int i = 0; i < n; i++)
  {
    // Version 50 records are widened to the version 51 layout first.
    STexInfoFile51 rec;
    if (gWorldVersion51)
      memcpy(&rec, lump.mpData + (size_t)i * sizeof(STexInfoFile51), sizeof(rec));
    else
    {
      STexInfoFile50 old;
      memcpy(&old, lump.mpData + (size_t)i * sizeof(STexInfoFile50), sizeof(old));
      memcpy(rec.vecs, old.vecs, sizeof(rec.vecs));
      rec.flags = old.flags;
      rec.unused = old.unused;
      // The version 51 name field is zeroed first, so the shorter version 50 name is followed by
      // zeros.
      memset(rec.name, 0, sizeof(rec.name));
      memcpy(rec.name, old.name, sizeof(old.name));
    }
    SBspTexInfo& ti = mTexInfos[i];
    // Two texture axes of four values each.
    for (int v = 0; v < 2; v++)
      for (int k = 0; k < 4; k++)
        ti.mVecs[v][k] = LEFloat(&rec.vecs[v][k]);
    ti.mFlags = LE32(&rec.flags);
    ti.mName = CopyName(rec.name, sizeof(rec.name));
    if (!ti.mName)
      ti.mName = sClipName;
  }
}

void CModelBsp::mfLoadPlanes()
{
  SWorldLump lump = WorldLumpRead(LUMP_PLANES, mName);
  int n = WorldLumpCount(lump, sizeof(SPlaneFile), "CModelBsp::mfLoadPlanes", mName);
  mnPlanes = 0;
  // Twelve spare zero planes follow the file's; bad plane numbers elsewhere point at the first.
  if (!AllocZeroed(mPlanes, n + 12))
    return;
  mnPlanes = n;
  const SPlaneFile* in = (const SPlaneFile*)lump.mpData;
  for (int i = 0; i < n; i++)
  {
    SPlane& p = mPlanes[i];
    for (int k = 0; k < 3; k++)
      p.mNormal[k] = LEFloat(&in[i].normal[k]);
    p.mDist = LEFloat(&in[i].dist);
    int type = LE32(&in[i].type);
    // Types 0 to 3 from the file are kept; any other value is derived from the normal.
    p.mType = (uint8_t)(type >= 0 && type <= 3 ? type : PlaneAxialType(p.mNormal));
    PlaneSignMask(&p);
    p.mNearestNormal = (uint8_t)VecNearestNormalIndex(p.mNormal);
  }
}

// The plane a file number names, or the spare zero plane for a number outside the file's.
static SPlane* PlaneFor(CModelBsp* world, int num)
{
  // Null only when the plane array was never allocated. Otherwise any number outside 0 to mnPlanes
  // - 1 gives the first spare, at index mnPlanes: with 100 planes, both 100 and -1 give
  // mPlanes[100].
  if (!world->mPlanes.Num())
    return nullptr;
  return &world->mPlanes[num >= 0 && num < world->mnPlanes ? num : world->mnPlanes];
}

void CModelBsp::mfLoadBrushSides()
{
  SWorldLump lump = WorldLumpRead(LUMP_BRUSHSIDES, mName);
  int n = WorldLumpCount(lump, sizeof(SBrushSideFile), "CModelBsp::mfLoadBrushSides", mName);
  mnBrushSides = 0;
  // Six spare sides follow the file's, each given the spare plane and the clip texinfo below.
  if (!AllocZeroed(mBrushSides, n + 6))
    return;
  mnBrushSides = n;
  const SBrushSideFile* in = (const SBrushSideFile*)lump.mpData;
  for (int i = 0; i < n; i++)
  {
    int plane = LE32(&in[i].plane);
    int texinfo = LE32(&in[i].texinfo);
    if (plane < 0 || plane >= mnPlanes)
    {
      gpConsole->ErrorPrintf("CModelBsp::mfLoadBrushSides: bad plane number (%d) in resource <%s>",
                             plane, mName);
      mStats.mnBadRecords++;
    }
    mBrushSides[i].mpPlane = PlaneFor(this, plane);
    if (texinfo >= mnTexInfos)
    {
      gpConsole->ErrorPrintf("CModelBsp::mfLoadBrushSides: Bad brushside texinfo");
      mStats.mnBadRecords++;
    }
    // Any number outside the table, negative included, gets sClipTexInfo.
    mBrushSides[i].mpTexInfo = texinfo >= 0 && texinfo < mnTexInfos ? &mTexInfos[texinfo]
                                                                   : &sClipTexInfo;
  }
  for (int i = n; i < n + 6; i++)
  {
    mBrushSides[i].mpPlane = PlaneFor(this, -1);
    mBrushSides[i].mpTexInfo = &sClipTexInfo;
  }
}

void CModelBsp::mfLoadBrushes()
{
  SWorldLump lump = WorldLumpRead(LUMP_BRUSHES, mName);
  int n = WorldLumpCount(lump, sizeof(SBrushFile), "CModelBsp::mfLoadBrushes", mName);
  mnBrushes = 0;
  // One spare brush follows the file's.
  if (!AllocZeroed(mBrushes, n + 1))
    return;
  mnBrushes = n;
  const SBrushFile* in = (const SBrushFile*)lump.mpData;
  for (int i = 0; i < n; i++)
  {
    SBspBrush& b = mBrushes[i];
    b.mnFirstSide = LE32(&in[i].firstSide);
    b.mnSides = LE32(&in[i].numSides);
    b.mContents = LE32(&in[i].contents);
    // A range outside the brush sides becomes empty, so no walk reads a side through it.
    if (!InRange(b.mnFirstSide, b.mnSides, mnBrushSides))
    {
      gpConsole->ErrorPrintf("CModelBsp::mfLoadBrushes: bad side range (%d, %d) in resource <%s>",
                             b.mnFirstSide, b.mnSides, mName);
      mStats.mnBadRecords++;
      b.mnFirstSide = 0;
      b.mnSides = 0;
    }
  }
}

void CModelBsp::mfLoadFog()
{
  SWorldLump lump = WorldLumpRead(LUMP_FOG, mName);
  mnFogVolumes = 0;
  // With no lump, or with fog switched off, mnFogVolumes stays zero and no surface gets fog.
  if (!lump.mSize || r_NoFog.mIntValue)
    return;
  int n = WorldLumpCount(lump, sizeof(SFogFile), "CModelBsp::mfLoadFog", mName);
  if (!AllocZeroed(mFogVolumes, n + 1))
    return;
  // Slot 0 stands for no fog, and file volume i lives at slot i + 1; that is why the entity pass's
  // fog search starts at 1.
  mnFogVolumes = n + 1;
  const SFogFile* in = (const SFogFile*)lump.mpData;
  for (int i = 0; i < n; i++)
  {
    SBspFogVolume& fog = mFogVolumes[i + 1];
    int brush = LE32(&in[i].brush);
    fog.mnBrush = brush;
    // A refused volume keeps an inverted box, so that no box overlaps it.
    for (int k = 0; k < 3; k++)
    {
      fog.mMins[k] = 1;
      fog.mMaxs[k] = -1;
    }
    if (brush < 0 || brush >= mnBrushes)
    {
      gpConsole->ErrorPrintf("CModelBsp::mfLoadFog: fog brushNumber out of range (%d) in resource <%s>",
                             brush, mName);
      mStats.mnBadRecords++;
      continue;
    }
    // The volume's box is the brush's first six sides: -x, +x, -y, +y, -z, +z.
    int side = mBrushes[brush].mnFirstSide;
    // Six sides must exist both in the brush and in the side array, since all six are read below.
    if (mBrushes[brush].mnSides < 6 || side + 6 > mnBrushSides)
    {
      gpConsole->ErrorPrintf("CModelBsp::mfLoadFog: fog brush sideNumber out of range (%d) in resource <%s>",
                             side, mName);
      mStats.mnBadRecords++;
      continue;
    }
    for (int k = 0; k < 3; k++)
    {
      // The minimum is the negated distance of the -x, -y or -z side and the maximum is the
      // distance of the opposite side as it is: a -x side at distance 32 and a +x side at 96 give
      // x from -32 to 96.
      fog.mMins[k] = -mBrushSides[side + 2 * k].mpPlane->mDist;
      fog.mMaxs[k] = mBrushSides[side + 2 * k + 1].mpPlane->mDist;
    }
    // The effector field need not end with a NUL, so it is copied into a buffer one byte longer
    // and terminated.
    char name[sizeof(in[i].effector) + 1];
    memcpy(name, in[i].effector, sizeof(in[i].effector));
    name[sizeof(in[i].effector)] = 0;
    // Without a renderer the volume gets a null effector.
    SEffector* ef = gpRender ? gpRender->mfEfForName(name, -1, 1, 1024) : nullptr;
    FogVolumeFromEffector(&fog, ef);
  }
}

// Checks one geometry range of a surface and its index values; false with nothing read when the
// file's numbers do not fit its lumps.
static bool GeometryFits(const SWorldLump& verts, const SWorldLump& indices, int firstVert,
                         int numVerts, int firstIndex, int numIndexes)
{
  // Totals are whole records in each lump, and an index takes four bytes.
  int64_t vertTotal = verts.mSize / (int)sizeof(SVertexFile);
  int64_t indexTotal = indices.mSize / 4;
  if (!InRange(firstVert, numVerts, vertTotal) || !InRange(firstIndex, numIndexes, indexTotal))
    return false;
  const uint8_t* idx = indices.mpData + (size_t)firstIndex * 4;
  // Every index in the range is read, so an index past the range's vertices refuses the surface
  // here: with numVerts 4, an index value of 4 fails.
  for (int i = 0; i < numIndexes; i++)
  {
    // Index values count from the geometry's first vertex.
    uint32_t v = (uint32_t)LE32(idx + (size_t)i * 4);
    if (v >= (uint32_t)numVerts)
      return false;
  }
  return true;
}

void CModelBsp::mfLoadSurfaces()
{
  SWorldLump lump = WorldLumpRead(LUMP_SURFACES, mName);
  SWorldLump indices = WorldLumpRead(LUMP_INDEXES, mName);
  SWorldLump verts = WorldLumpRead(LUMP_VERTEXES, mName);
  int n = WorldLumpCount(lump, sizeof(SSurfaceFile), "CModelBsp::mfLoadSurfaces", mName);
  mnSurfaces = 0;
  if (!AllocZeroed(mSurfaces, n))
    return;
  mnSurfaces = n;
  // File fog numbers count from 0 while fog slots count from 1, so the file has mnFogVolumes - 1
  // volumes.
  const int fileFogs = mnFogVolumes > 0 ? mnFogVolumes - 1 : 0;
  const int styles = mLightStyles.Num();
  const SSurfaceFile* in = (const SSurfaceFile*)lump.mpData;
  // Every element created in the loop is made between this call and mfEndSurfaceElements.
  mfBeginSurfaceElements();
  for (int i = 0; i < n; i++)
  {
    SSurfaceFile rec;
    // The record is copied out of the lump before its fields are read. geo.mpRecord points at this
    // copy, so that pointer is valid only during this pass of the loop.
    memcpy(&rec, &in[i], sizeof(rec));
    SSurface& s = mSurfaces[i];
    // Each problem below is reported at once, but the surface is counted as bad only once, at the
    // end. A bad surface gets no render element, and the entity pass skips a surface whose mpRE is
    // null.
    bool usable = true;

    int texinfo = LE32(&rec.texinfo);
    if (texinfo < 0 || texinfo >= mnTexInfos)
    {
      gpConsole->ErrorPrintf("CModelBsp::mfLoadFaces: Error texinfo number (%i >= %i)", texinfo,
                             mnTexInfos);
      s.mpTexInfo = &sClipTexInfo;
      usable = false;
    }
    else
      s.mpTexInfo = &mTexInfos[texinfo];

    int plane = LE32(&rec.plane);
    if (plane >= mnPlanes)
    {
      gpConsole->ErrorPrintf("CModelBsp::mfLoadSurfaces: bad plane number (%d) in resource <%s>",
                             plane, mName);
      usable = false;
    }
    s.mpPlane = PlaneFor(this, plane);

    int fog = LE32(&rec.fog);
    s.mFogIndex = 0;
    // A fog number is reported only while fog is on: when it is past the file's volumes or its
    // slot would not fit the sort key's index. A negative number means no fog. With 3 file
    // volumes, fog 2 gets index 3, while fog 3 is reported and left at 0.
    if (fog >= 0 && (fog >= fileFogs || fog + 1 > MAX_FOG_INDEX) && !r_NoFog.mIntValue &&
        !gbNoGraphics)
    {
      gpConsole->ErrorPrintf("CModelBsp::mfLoadSurfaces: bad fog number (%d) in resource <%s>",
                             fog, mName);
      mStats.mnBadRecords++;
    }
    else if (fog >= 0 && fog < fileFogs)
      s.mFogIndex = fog + 1;

    s.mnLightmap = LE32(&rec.lightmap);
    // -2 marks a surface without a lightmap: a negative number, no lightmaps loaded, or a number
    // past the loaded ones.
    if (s.mnLightmap < 0 || !mnLightmaps)
      s.mnLightmap = -2;
    else if (s.mnLightmap >= mnLightmaps)
    {
      gpConsole->ErrorPrintf("CModelBsp::mfLoadSurfaces: bad lightmap number (%d) in resource <%s>",
                             s.mnLightmap, mName);
      mStats.mnBadRecords++;
      s.mnLightmap = -2;
    }

    int numStyles = LE32(&rec.numStyles);
    int firstStyle = LE32(&rec.firstStyle);
    // A style range outside mLightStyles is reported, and the surface keeps no styles.
    if (numStyles > 0 && styles)
    {
      if (InRange(firstStyle, numStyles, styles))
      {
        s.mnLightStyles = numStyles;
        s.mpLightStyles = &mLightStyles[firstStyle];
      }
      else
      {
        gpConsole->ErrorPrintf("CModelBsp::mfLoadSurfaces: bad light style range (%d, %d) in resource <%s>",
                               firstStyle, numStyles, mName);
        mStats.mnBadRecords++;
      }
    }
    // mFlags is 1 when the file's noScale field is nonzero and 0 otherwise.
    s.mFlags = LE32(&rec.noScale) ? 1 : 0;

    int type = LE32(&rec.type);
    SSurfaceGeometry geo{};
    geo.mType = type;
    geo.mpRecord = &rec;
    geo.mpVerts = (const SVertexFile*)verts.mpData;
    geo.mpIndices = indices.mpData;
    int fv = LE32(&rec.firstVert), nv = LE32(&rec.numVerts);
    int fi = LE32(&rec.firstIndex), ni = LE32(&rec.numIndexes);
    int fv2 = LE32(&rec.firstVert2), nv2 = LE32(&rec.numVerts2);
    int fi2 = LE32(&rec.firstIndex2), ni2 = LE32(&rec.numIndexes2);
    // The second vertex and index range is checked only when it is not empty.
    if (!GeometryFits(verts, indices, fv, nv, fi, ni) ||
        ((nv2 || ni2) && !GeometryFits(verts, indices, fv2, nv2, fi2, ni2)))
    {
      gpConsole->ErrorPrintf("CModelBsp::mfLoadSurfaces: bad geometry in surface %d of resource <%s>",
                             i, mName);
      usable = false;
    }
    if (!usable)
    {
      mStats.mnBadRecords++;
      continue;
    }
    // Types outside SURF_FACE to SURF_WORLDEFFECT are counted in slot 0.
    mStats.mnSurfacesByType[type >= SURF_FACE && type <= SURF_WORLDEFFECT ? type : 0]++;
    mfCreateSurfaceElement(&s, geo);
  }
  mfEndSurfaceElements();
}

void CModelBsp::mfLoadLeafFaces()
{
  SWorldLump lump = WorldLumpRead(LUMP_LEAFFACES, mName);
  // Each leaf face is a four-byte surface number.
  int n = WorldLumpCount(lump, 4, "CModelBsp::mfLoadLeafFaces", mName);
  mnLeafFaces = 0;
  if (!AllocZeroed(mLeafFaces, n))
    return;
  mnLeafFaces = n;
  for (int i = 0; i < n; i++)
  {
    int num = LE32(lump.mpData + (size_t)i * 4);
    // A bad number leaves a null pointer in its slot, since the array was zeroed.
    if (num < 0 || num >= mnSurfaces)
    {
      gpConsole->ErrorPrintf("CModelBsp::mfLoadLeafFaces: bad surface number");
      mStats.mnBadRecords++;
      continue;
    }
    mLeafFaces[i] = &mSurfaces[num];
  }
}

void CModelBsp::mfLoadBModels()
{
  SWorldLump lump = WorldLumpRead(LUMP_MODELS, mName);
  int n = WorldLumpCount(lump, sizeof(SModelFile), "CModelBsp::mfLoadBModels", mName);
  mnSubModels = 0;
  if (!AllocZeroed(mSubModels, n))
    return;
  mnSubModels = n;
  const SModelFile* in = (const SModelFile*)lump.mpData;
  for (int i = 0; i < n; i++)
  {
    SBspModel& m = mSubModels[i];
    float corner[3];
    for (int k = 0; k < 3; k++)
    {
      // The box is widened by one unit on every side.
      m.mMins[k] = LEFloat(&in[i].mins[k]) - 1;
      m.mMaxs[k] = LEFloat(&in[i].maxs[k]) + 1;
      m.mOrigin[k] = LEFloat(&in[i].origin[k]);
      m.mValues[k] = LE32(&in[i].values[k]);
      corner[k] = fabsf(m.mMins[k]) > fabsf(m.mMaxs[k]) ? fabsf(m.mMins[k]) : fabsf(m.mMaxs[k]);
    }
    // Bounds and origin place the light grid, the terrain's camera and the culling: values that
    // are not numbers, or lie past any world, leave the model at the origin with no extent.
    bool sound = true;
    // fabsf of a NaN compares false, so a value that is not a number also fails this test.
    for (int k = 0; k < 3; k++)
      sound = sound && fabsf(m.mMins[k]) <= MAX_WORLD_COORD && fabsf(m.mMaxs[k]) <= MAX_WORLD_COORD &&
              fabsf(m.mOrigin[k]) <= MAX_WORLD_COORD;
    if (!sound)
    {
      gpConsole->ErrorPrintf("CModelBsp::mfLoadBModels: bad bounds of model %d in resource <%s>", i, mName);
      mStats.mnBadRecords++;
      for (int k = 0; k < 3; k++)
        m.mMins[k] = m.mMaxs[k] = m.mOrigin[k] = corner[k] = 0;
    }
    // On each axis, the corner takes the larger of the two faces' distances from the origin, and
    // the radius is the corner's length. Mins (-11, -21, -1) and maxs (31, 6, 9) after widening
    // give corner (31, 21, 9) and radius sqrt(1483), about 38.5.
    m.mRadius = sqrtf(corner[0] * corner[0] + corner[1] * corner[1] + corner[2] * corner[2]);
  }
}

void CModelBsp::mfLoadLeafBrushes()
{
  SWorldLump lump = WorldLumpRead(LUMP_LEAFBRUSHES, mName);
  int n = WorldLumpCount(lump, 4, "CModelBsp::mfLoadLeafBrushes", mName);
  mnLeafBrushes = 0;
  // One spare entry follows the file's; a bad brush number becomes brush 0.
  if (!AllocZeroed(mLeafBrushes, n + 1))
    return;
  mnLeafBrushes = n;
  for (int i = 0; i < n; i++)
  {
    int num = LE32(lump.mpData + (size_t)i * 4);
    if (num < 0 || num >= mnBrushes)
    {
      gpConsole->ErrorPrintf("CModelBsp::mfLoadLeafBrushes: bad brush number (%d) in resource <%s>",
                             num, mName);
      mStats.mnBadRecords++;
      num = 0;
    }
    mLeafBrushes[i] = num;
  }
}

bool CModelBsp::mfLoadLeafs()
{
  SWorldLump lump = WorldLumpRead(LUMP_LEAFS, mName);
  int n = WorldLumpCount(lump, sizeof(SLeafFile), "CModelBsp::mfLoadLeafs", mName);
  mnLeafs = 0;
  mnClusters = 0;
  mnAreas = 0;
  // A world with no leaf cannot answer mfPointInLeaf, so it is refused.
  if (!n)
  {
    gpConsole->ErrorPrintf("CModelBsp::mfLoadLeafs: no leafs in resource <%s>", mName);
    return false;
  }
  // Seven spare leaves follow the file's.
  if (!AllocZeroed(mLeafs, n + 7))
    return false;
  mnLeafs = n;
  const SLeafFile* in = (const SLeafFile*)lump.mpData;
  for (int i = 0; i < n; i++)
  {
    SBspLeaf& leaf = mLeafs[i];
    for (int k = 0; k < 3; k++)
    {
      leaf.mMins[k] = (float)LE32(&in[i].mins[k]);
      leaf.mMaxs[k] = (float)LE32(&in[i].maxs[k]);
    }
    leaf.mContents = LE32(&in[i].contents);
    if (leaf.mContents == -1)
      leaf.mContents = 0;  // -1 marks nodes in the walks
    leaf.mCluster = LE32(&in[i].cluster);
    leaf.mArea = LE32(&in[i].area);
    // -1 is the cluster of a leaf in no cluster; a number that a PVS row has no bit for is set to
    // it.
    if (leaf.mCluster < -1 || leaf.mCluster >= MAX_CLUSTERS)
    {
      gpConsole->ErrorPrintf("CModelBsp::mfLoadLeafs: bad cluster (%d) in resource <%s>",
                             leaf.mCluster, mName);
      mStats.mnBadRecords++;
      leaf.mCluster = -1;
    }
    if (leaf.mArea < 0 || leaf.mArea >= MAX_AREAS)
    {
      gpConsole->ErrorPrintf("CModelBsp::mfLoadLeafs: bad area (%d) in resource <%s>", leaf.mArea,
                             mName);
      mStats.mnBadRecords++;
      leaf.mArea = 0;
    }
    int first = LE32(&in[i].firstLeafFace), count = LE32(&in[i].numLeafFaces);
    if (!InRange(first, count, mnLeafFaces))
    {
      gpConsole->ErrorPrintf("CModelBsp::mfLoadLeafs: bad leaf face range (%d, %d) in resource <%s>",
                             first, count, mName);
      mStats.mnBadRecords++;
      first = count = 0;
    }
    // Null when the leaf-face table is empty.
    leaf.mpFirstLeafFace = mLeafFaces.Num() ? &mLeafFaces[first] : nullptr;
    leaf.mnLeafFaces = count;
    leaf.mValues[0] = LE16(&in[i].values[0]);
    leaf.mValues[1] = LE16(&in[i].values[1]);
    // Cluster and area counts are one past the highest number used; cluster -1 adds nothing.
    if (leaf.mCluster + 1 > mnClusters)
      mnClusters = leaf.mCluster + 1;
    if (leaf.mArea + 1 > mnAreas)
      mnAreas = leaf.mArea + 1;
  }
  // One record per area, plus a square table of mnAreas times mnAreas connections, at most 256 by
  // 256 entries.
  if (!AllocZeroed(mAreas, mnAreas) || !AllocZeroed(mAreaConnections, mnAreas * mnAreas))
    return false;
  return true;
}

bool CModelBsp::mfLoadNodes()
{
  SWorldLump lump = WorldLumpRead(LUMP_NODES, mName);
  int n = WorldLumpCount(lump, sizeof(SNodeFile), "CModelBsp::mfLoadNodes", mName);
  mnNodes = 0;
  if (!AllocZeroed(mNodes, n + 6))
    return false;
  mnNodes = n;
  const SNodeFile* in = (const SNodeFile*)lump.mpData;
  for (int i = 0; i < n; i++)
  {
    SBspNode& node = mNodes[i];
    // Contents of -1 mark a node; the walks stop at leaves because the loader rewrote a leaf's -1
    // to 0.
    node.mContents = -1;
    int plane = LE32(&in[i].plane);
    if (plane < 0 || plane >= mnPlanes)
    {
      gpConsole->ErrorPrintf("CModelBsp::mfLoadNodes: bad plane number (%d) in resource <%s>",
                             plane, mName);
      mStats.mnBadRecords++;
    }
    node.mpPlane = PlaneFor(this, plane);
    for (int k = 0; k < 3; k++)
    {
      node.mMins[k] = (float)LE32(&in[i].mins[k]);
      node.mMaxs[k] = (float)LE32(&in[i].maxs[k]);
    }
    for (int c = 0; c < 2; c++)
    {
      int child = LE32(&in[i].children[c]);
      // Negative numbers name leaves: -1 is leaf 0 and -5 is leaf 4. The check turns the number
      // into a leaf number in 64 bits, so the most negative int does not overflow.
      node.mChildNums[c] = child;
      // A child outside the tree cannot be walked: the world is refused.
      if (child >= 0 ? child >= n : -1 - (int64_t)child >= mnLeafs)
      {
        gpConsole->ErrorPrintf("CModelBsp::mfLoadNodes: bad child (%d) of node %d in resource <%s>",
                               child, i, mName);
        return false;
      }
      node.mpChildren[c] = child >= 0 ? (SBspNodeBase*)&mNodes[child]
                                      : (SBspNodeBase*)&mLeafs[-1 - child];
    }
  }
  // An empty node lump is accepted; mfPointInLeaf then answers with the first leaf.
  if (!n)
    return true;

  // Link the parents from the root down. Each node must be reached once: a child that leads back
  // up the tree (or to a node reached before) would make every walk endless.
  TArray<int> stack;
  // Each node is pushed at most once, since a second arrival stops the walk, so n slots are
  // enough.
  if (!stack.Grow(n))
    return false;
  int top = 0;
  stack[top++] = 0;
  bool sound = true;
  TArray<uint8_t> seen;
  if (!AllocZeroed(seen, n))
  {
    stack.Free();
    return false;
  }
  seen[0] = 1;
  while (top > 0 && sound)
  {
    SBspNode* node = &mNodes[stack[--top]];
    for (int c = 0; c < 2; c++)
    {
      SBspNodeBase* child = node->mpChildren[c];
      // Leaves get their parent too; a leaf named by several nodes keeps the last one linked.
      child->mpParent = node;
      int num = node->mChildNums[c];
      if (num < 0)
        continue;
      if (seen[num])
      {
        gpConsole->ErrorPrintf("CModelBsp::mfLoadNodes: node %d is reached twice in resource <%s>",
                               num, mName);
        sound = false;
        break;
      }
      seen[num] = 1;
      stack[top++] = num;
    }
  }
  stack.Free();
  seen.Free();
  // The root has no parent; this is set after the walk.
  mNodes[0].mpParent = nullptr;
  return sound;
}

void CModelBsp::mfLoadVisibility()
{
  SWorldLump lump = WorldLumpRead(LUMP_VISIBILITY, mName);
  mpVisibility = nullptr;
  mpVisHeader = nullptr;
  mnVisSize = 0;
  if (!lump.mSize)
    return;
  // The lump starts with a four-byte cluster count, followed by a PVS offset and a PHS offset for
  // each cluster, eight bytes per cluster.
  int clusters = lump.mSize >= 4 ? LE32(lump.mpData) : -1;
  if (clusters < 0 || clusters > MAX_CLUSTERS || 4 + (int64_t)clusters * 8 > lump.mSize)
  {
    gpConsole->ErrorPrintf("CModelBsp::mfLoadVisibility: bad cluster count (%d) in resource <%s>",
                           clusters, mName);
    mStats.mnBadRecords++;
    return;
  }
  // A copy is kept, and the offsets in it are rewritten in host order.
  mpVisibility = (uint8_t*)RendAlloc((size_t)lump.mSize, "malloc");
  if (!mpVisibility)
    return;
  memcpy(mpVisibility, lump.mpData, (size_t)lump.mSize);
  mnVisSize = lump.mSize;
  mpVisHeader = (SVisHeader*)mpVisibility;
  // The count is stored back in host order, because mfDecompressVis and mfExpandRow read it
  // directly.
  mpVisHeader->mnClusters = clusters;
  int* offsets = (int*)(mpVisibility + 4);
  bool reported = false;
  for (int i = 0; i < clusters * 2; i++)
  {
    // With 10 clusters the offset table ends at byte 84, so a usable offset lies from 84 up to the
    // lump's last byte.
    int offset = LE32(&offsets[i]);
    // A row outside the lump is read as "sees everything".
    if (offset < 4 + clusters * 8 || offset >= lump.mSize)
    {
      if (!reported)
        gpConsole->ErrorPrintf("CModelBsp::mfLoadVisibility: bad row offset (%d) in resource <%s>",
                               offset, mName);
      // Only the first bad offset is printed, and the lump adds one bad record however many bad
      // offsets it had.
      reported = true;
      offset = -1;
    }
    offsets[i] = offset;
  }
  if (reported)
    mStats.mnBadRecords++;
}

void CModelBsp::mfLoadObjects()
{
  SWorldLump lump = WorldLumpRead(LUMP_OBJECTS, mName);
  mpObjects = nullptr;
  mnObjectsSize = 0;
  if (!lump.mSize)
    return;
  // The objects lump is kept as raw bytes; a failed allocation leaves no objects.
  mpObjects = (uint8_t*)RendAlloc((size_t)lump.mSize, "malloc");
  if (mpObjects)
  {
    memcpy(mpObjects, lump.mpData, (size_t)lump.mSize);
    mnObjectsSize = lump.mSize;
  }
}

// ---------------------------------------------------------------------------------------------
// Visibility.

void CModelBsp::mfDecompressVis(const uint8_t* row, uint8_t* out)
{
  // A row holds one bit per cluster, rounded up to whole bytes: 10 clusters give 2 bytes.
  int rowBytes = mpVisHeader ? (mpVisHeader->mnClusters + 7) >> 3 : 0;
  if (rowBytes > MAX_VIS_ROW)
    rowBytes = MAX_VIS_ROW;
  // The row may not run past the lump; what it leaves out is not visible.
  const uint8_t* end = mpVisibility ? mpVisibility + mnVisSize : row;
  uint8_t* o = out;
  uint8_t* const oEnd = out + rowBytes;
  while (o < oEnd)
  {
    if (row >= end)
    {
      memset(o, 0, (size_t)(oEnd - o));
      break;
    }
    // A nonzero byte is copied as it is; a zero byte is followed by a count of zero bytes to
    // write. The bytes FF 00 03 01 decode to FF 00 00 00 01.
    if (*row)
    {
      *o++ = *row++;
      continue;
    }
    if (row + 1 >= end)
    {
      memset(o, 0, (size_t)(oEnd - o));
      break;
    }
    int count = row[1];
    row += 2;
    // A count of zero writes nothing, and decoding goes on with the next byte.
    if (!count)
    {
      gpConsole->ErrorPrintf("CModelBsp::mfDecompressVis: 0 repeat");
      continue;
    }
    // A run longer than what is left of the row is cut at the row's end.
    if (count > oEnd - o)
      count = (int)(oEnd - o);
    memset(o, 0, (size_t)count);
    o += count;
  }
}

// which 0 reads the cluster's PVS offset and which 1 its PHS offset; the decoded row goes into
// buffer, which is also returned.
uint8_t* CModelBsp::mfExpandRow(int cluster, int which, uint8_t* buffer)
{
  int offset = -1;
  if (mpVisHeader && cluster >= 0 && cluster < mpVisHeader->mnClusters)
    offset = mpVisHeader->mOffsets[cluster][which];
  // With no visibility, a cluster outside the header, or an offset refused at load, the row is all
  // ones, so every cluster is visible. The byte count comes from the leafs' cluster count.
  if (offset < 0)
  {
    int bytes = (mnClusters + 7) >> 3;
    memset(buffer, 0xFF, (size_t)(bytes < MAX_VIS_ROW ? bytes : MAX_VIS_ROW));
    return buffer;
  }
  mfDecompressVis(mpVisibility + offset, buffer);
  return buffer;
}

uint8_t* CModelBsp::mfClusterPVS(int cluster)
{
  // The row lives in sPVSRow and is overwritten by the next PVS query.
  return mfExpandRow(cluster, 0, sPVSRow);
}

uint8_t* CModelBsp::mfClusterPHS(int cluster)
{
  return mfExpandRow(cluster, 1, sPHSRow);
}

SBspLeaf* CModelBsp::mfPointInLeaf(const float* p)
{
  if (mType != MODEL_BSP || !mnLeafs)
  {
    gpConsole->ErrorPrintf("CModelBsp::mfPointInLeaf: bad object");
    return nullptr;
  }
  // A world with no nodes is a single leaf.
  if (!mnNodes)
    return &mLeafs[0];
  SBspNodeBase* at = &mNodes[0];
  // The loader refused trees that lead back up, so the walk ends at a leaf.
  while (at->mContents == -1)
  {
    SBspNode* node = (SBspNode*)at;
    const SPlane* plane = node->mpPlane;
    float d = plane->mNormal[0] * p[0] + plane->mNormal[1] * p[1] + plane->mNormal[2] * p[2] -
              plane->mDist;
    // Points in front of the plane go to child 0; points on the plane or behind it go to child 1.
    at = node->mpChildren[d > 0 ? 0 : 1];
  }
  return (SBspLeaf*)at;
}
