// The terrain element's record, its keywords and derived sizes, the two map files with their
// readers and the smoothing, its textures and its destruction.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Platform/Win32/FileSystem.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/RendElements/CRETerrain.h"
#include "RenderDll/Common/TexPic.h"
#include "Shared/Parser.h"
#include "Shared/Paths.h"
#include "Shared/RendMemory.h"

int gnTerrainTextures;

namespace
{
enum ETerrainToken
{
  TT_HEIGHTSCALE = 1, TT_TWIDTH, TT_THEIGHT, TT_HEIGHTMAP, TT_STATICMAP, TT_DETAIL, TT_SCALEDETAIL,
  TT_LIGHTMAP, TT_COVERTEX, TT_COVERWRAP, TT_WATERLEVEL, TT_SCALEX, TT_SCALEY, TT_MAXDISTANCE,
};

// Rows in the order the parser tries them (it matches prefixes, first row first).
const SParseToken gTerrainTokens[] = {
  {TT_HEIGHTSCALE, "HeightScale"}, {TT_TWIDTH, "TWidth"},       {TT_THEIGHT, "THeight"},
  {TT_HEIGHTMAP, "HeightMap"},     {TT_STATICMAP, "StaticMap"}, {TT_DETAIL, "Detail"},
  {TT_SCALEDETAIL, "ScaleDetail"}, {TT_COVERTEX, "CoverTex"},   {TT_COVERWRAP, "CoverWrap"},
  {TT_LIGHTMAP, "Lightmap"},       {TT_WATERLEVEL, "WaterLevel"}, {TT_SCALEX, "ScaleX"},
  {TT_SCALEY, "ScaleY"},           {TT_MAXDISTANCE, "MaxDistance"}, {0, nullptr}};

// The keywords in id order, for messages.
const char* const kTokenNames[] = {"",          "HeightScale", "TWidth",   "THeight",
                                   "HeightMap", "StaticMap",   "Detail",   "ScaleDetail",
                                   "Lightmap",  "CoverTex",    "CoverWrap", "WaterLevel",
                                   "ScaleX",    "ScaleY",      "MaxDistance"};

// A size keyword's float truncated to an int; values no int holds become -1, which the size
// check refuses.
int SizeOf(float v)
{
  return v > -1e9f && v < 1e9f ? (int)v : -1;
}

int RoundUp32(int n)
{
  return n > 0 ? (n + TERRAIN_SECTOR - 1) / TERRAIN_SECTOR * TERRAIN_SECTOR : n;
}

// Opens a file of the terrain directory, "rb"; `path` receives its full name for messages. A map,
// read in one or two large reads, is opened without a stream buffer (`whole`); the static names
// are read by line.
FILE* OpenTerrainFile(const char* name, char* path, bool whole)
{
  path[0] = 0;
  if (!gpFileSystem || !name || !gpFileSystem->MakePath(name, gTerrainsPath, path) || !path[0])
    return nullptr;
  char backslashed[HOST_MAX_PATH];
  PathToBackslash(backslashed, path);
  return whole ? FileOpenUnbuffered(backslashed) : FileOpen(backslashed, "rb");
}
}  // namespace

STexPic* TerrainLoadTexture(const char* name, int flags)
{
  if (!gpRender)
    return nullptr;
  char* const saved = gTexturesPath;
  gTexturesPath = gTerrainsPath;
  STexPic* pic = nullptr;
  try
  {
    pic = gpRender->mfLoadTexture(name, flags, 0, 0);
  }
  catch (...)
  {
    gTexturesPath = saved;
    throw;
  }
  gTexturesPath = saved;
  return pic;
}

// ---------------------------------------------------------------------------------------------
// The record.

CRETerrain::CRETerrain()
    : mpHeights(nullptr), mpDetailTex(nullptr), mpLightmapTex(nullptr), mpStaticMap(nullptr),
      mnStaticNames(0), mStaticNames{}, mnSectorsY(0), mCamOffsetX(0), mCamOffsetY(0), TWidth(0),
      THeight(0), mGridW(0), mGridH(0), mMins{0, 0, 0}, mMaxs{0, 0, 0}, HeightScale(2.0f / 3.0f),
      mLodFactor(1.0f / 180.0f), MaxDistance(512), mNearDistance(256), mFarDistance(512 - 64),
      mnHalfWidth(0), mnHalfHeight(0), mbLowOrNear(0), WaterLevel(46.66f), ScaleDetail(0.25f),
      ScaleX(1), ScaleY(1), mpDistTable(nullptr), mFadeScale(0), CoverWrap(0), mbUsable(0),
      mpCoverTex(nullptr)
{
  mType = RE_TERRAIN;
  mFlags = 7;
}

CRendElement* TerrainCreate()
{
  return RendNewTagged<CRETerrain>("new CRETerrain");
}

CRETerrain::~CRETerrain() noexcept
{
  RendDelete(mpHeights);
  RendDelete(mpStaticMap);
  RendDelete(mpDistTable);
  mpHeights = mpDistTable = nullptr;
  mpStaticMap = nullptr;
  mNodes.Empty();
  for (int i = 0; i < mSectors.Num(); i++)
  {
    STerrainSector* s = mSectors(i);
    if (!s)
      continue;
    s->mfFree();
    s->~STerrainSector();
    RendDelete(s);
  }
  mSectors.Empty();
  mVisible.Empty();
}

// ---------------------------------------------------------------------------------------------
// Compiling.

int CRETerrain::mfCompile(SEffector* ef, char* params)
{
  RGUARD("CRETerrain::mfCompile")
  {
    const char* const efName = ef ? ef->mName : "";
    char* cursor = params ? params : (char*)"";
    char *name, *data;
    int id;
    while ((id = ParseGetObject(&cursor, gTerrainTokens, &name, &data)) > 0)
    {
      char* v = name ? name : data;
      // A keyword without a value is named and skipped, where it would pass without a word: the
      // script's author must see which argument is missing.
      if (!v || !*v)
      {
        gpConsole->LevelPrintf(3, "missing %s argument for Terrain in Effector '%s'\n",
                               kTokenNames[id], efName);
        continue;
      }
      switch (id)
      {
        case TT_HEIGHTSCALE: HeightScale = ParseGetFloat(v); break;
        case TT_TWIDTH: TWidth = SizeOf(ParseGetFloat(v)); break;
        case TT_THEIGHT: THeight = SizeOf(ParseGetFloat(v)); break;
        case TT_HEIGHTMAP: HeightMap = TUString(v); break;
        case TT_STATICMAP: StaticMap = TUString(v); break;
        case TT_DETAIL: Detail = TUString(v); break;
        case TT_SCALEDETAIL: ScaleDetail = ParseGetFloat(v); break;
        case TT_LIGHTMAP: Lightmap = TUString(v); break;
        case TT_COVERTEX: CoverTex = TUString(v); break;
        case TT_COVERWRAP:
          // A negative piece size would cut pieces out of nothing.
          CoverWrap = ParseGetInt(v);
          if (CoverWrap < 0)
          {
            gpConsole->LevelPrintf(3, "negative CoverWrap (%d) for Terrain in Effector '%s' (using 0)\n",
                                   CoverWrap, efName);
            CoverWrap = 0;
          }
          break;
        case TT_WATERLEVEL: WaterLevel = ParseGetFloat(v); break;
        case TT_SCALEX: ScaleX = ParseGetFloat(v); break;
        case TT_SCALEY: ScaleY = ParseGetFloat(v); break;
        case TT_MAXDISTANCE: MaxDistance = ParseGetFloat(v); break;
        default: break;
      }
    }

    // The derived sizes.
    TWidth = RoundUp32(TWidth);
    THeight = RoundUp32(THeight);
    mbUsable = mfCheckSizes(efName);
    mGridW = TWidth + 1;
    mGridH = THeight + 1;
    mnHalfWidth = TWidth / 2;
    mnHalfHeight = THeight / 2;
    // Within 32 cells of the centre the fade would divide by nothing or turn round: a terrain
    // of 64 cells or less fades over its last cell.
    const int fadeCells = TWidth / 2 - 32;
    mFadeScale = 16.0f / (float)(fadeCells > 1 ? fadeCells : 1);
    mFarDistance = MaxDistance - 64;

    mfBuild();
    InitTerrainPools();
  }
  RUNGUARD;
  return 1;
}

bool CRETerrain::mfCheckSizes(const char* effector)
{
  if (TWidth < TERRAIN_SECTOR || THeight < TERRAIN_SECTOR || TWidth > TERRAIN_MAX_SIZE ||
      THeight > TERRAIN_MAX_SIZE)
  {
    gpConsole->LevelPrintf(3, "bad Terrain size %d x %d in Effector '%s' (32 to %d cells; no terrain)\n",
                           TWidth, THeight, effector, TERRAIN_MAX_SIZE);
    return false;
  }
  // The sectors, the traces and the back-ends step over one size along both axes.
  if (TWidth != THeight)
  {
    gpConsole->LevelPrintf(3, "Terrain %d x %d in Effector '%s' is not square (no terrain)\n",
                           TWidth, THeight, effector);
    return false;
  }
  if (!(ScaleX > 0 && ScaleY > 0 && std::isfinite(ScaleX) && std::isfinite(ScaleY)))
  {
    gpConsole->LevelPrintf(3, "bad Terrain scale %g x %g in Effector '%s' (no terrain)\n", ScaleX,
                           ScaleY, effector);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Building.

int CRETerrain::mfBuild()
{
  int result = 0;
  RGUARD("CRETerrain::mfBuild")
  {
    if (!mbUsable)
      return 0;
    // 1. The distance table: cells from each entry to the table's centre.
    RendDelete(mpDistTable);
    mpDistTable = (float*)RendAlloc(RendArrayBytes((size_t)TWidth * THeight, sizeof(float)),
                                    "CRETerrain::mfBuild");
    if (!mpDistTable)
      return 0;
    for (int r = 0; r < THeight; r++)
      for (int c = 0; c < TWidth; c++)
      {
        const float dr = (float)(r - THeight / 2), dc = (float)(c - TWidth / 2);
        mpDistTable[(size_t)r * TWidth + c] = sqrtf(dr * dr + dc * dc);
      }

    // 2. The maps; without them the terrain stays empty.
    if (!mfLoadMaps())
      return 0;

    // 3. Textures, sectors and their tree.
    mfLoadTextures();
    mfBuildSectors();
    mfCreateTree();
    result = 1;
  }
  RUNGUARD;
  return result;
}

int TerrainReadHeightMap(CRETerrain* t)
{
  // 1. The file's buffer and the grid.
  const size_t cells = (size_t)t->TWidth * t->THeight;
  float* buffer = (float*)RendAlloc(RendArrayBytes(cells, sizeof(float)), "TerrainReadHeightMap");
  RendDelete(t->mpHeights);
  t->mpHeights = (float*)RendAlloc(
      RendArrayBytes((size_t)t->mGridW * t->mGridH, sizeof(float)), "TerrainReadHeightMap");

  // 2. The file.
  char path[HOST_MAX_PATH];
  FILE* f = buffer && t->mpHeights ? OpenTerrainFile(t->HeightMap.Text(), path, true) : nullptr;
  if (!f)
  {
    RendDelete(buffer);
    RendDelete(t->mpHeights);
    t->mpHeights = nullptr;
    return 0;
  }

  // 3. Sizes that differ from the keywords, and a file shorter than its sizes, are refused, each
  //    with a message naming the map: a hostile or stale map must not fail silently.
  int32_t size[2] = {0, 0};
  bool ok = fread(size, sizeof(int32_t), 2, f) == 2;
  if (ok && (size[0] != t->TWidth || size[1] != t->THeight))
  {
    gpConsole->LevelPrintf(3, "Terrain height map '%s' is %d x %d, not %d x %d\n", path, size[0],
                           size[1], t->TWidth, t->THeight);
    ok = false;
  }
  else if (!ok || fread(buffer, sizeof(float), cells, f) != cells)
  {
    gpConsole->LevelPrintf(3, "Terrain height map '%s' is too short\n", path);
    ok = false;
  }
  fclose(f);
  if (!ok)
  {
    RendDelete(buffer);
    return 0;
  }

  // 4. Row i of the file is grid row i, scaled; the last row and column stay 0. Heights that
  // are not numbers would poison every bound and trace: they become 0.
  memset(t->mpHeights, 0, (size_t)t->mGridW * t->mGridH * sizeof(float));
  for (int i = 0; i < t->THeight; i++)
    for (int k = 0; k < t->TWidth; k++)
    {
      const float h = buffer[(size_t)i * t->TWidth + k] * t->HeightScale;
      t->mpHeights[(size_t)i * t->mGridW + k] = std::isfinite(h) && fabsf(h) < 1e7f ? h : 0.0f;
    }
  RendDelete(buffer);
  return 1;
}

int TerrainReadStaticNames(CRETerrain* t, FILE* list, const char* file)
{
  char line[1024];
  int n = 0;
  while (n < TERRAIN_MAX_STATIC_NAMES && fgets(line, sizeof(line), list))
  {
    // "name number": an empty name or a number of 0 (or none) ends the list.
    const char* p = line;
    while (*p == ' ' || *p == '\t')
      p++;
    const char* end = p;
    while (*end && *end != ' ' && *end != '\t' && *end != '\r' && *end != '\n')
      end++;
    const size_t length = (size_t)(end - p);
    char* after = nullptr;
    const float number = strtof(end, &after);
    if (!length || after == end || number == 0)
      break;
    if (length >= TERRAIN_NAME_SIZE)
      gpConsole->LevelPrintf(3, "Terrain static name %d in '%s' is longer than %d characters (cut)\n",
                             n, file, TERRAIN_NAME_SIZE - 1);
    const size_t kept = length < TERRAIN_NAME_SIZE ? length : TERRAIN_NAME_SIZE - 1;
    memcpy(t->mStaticNames[n], p, kept);
    t->mStaticNames[n][kept] = 0;
    n++;
  }
  return n;
}

int TerrainReadStaticMap(CRETerrain* t)
{
  // 1. The map and its file.
  const size_t cells = (size_t)t->TWidth * t->THeight;
  RendDelete(t->mpStaticMap);
  t->mpStaticMap = (uint8_t*)RendAlloc(cells, "TerrainReadStaticMap");
  if (!t->mpStaticMap)
    return 0;
  memset(t->mpStaticMap, 0, cells);
  char path[HOST_MAX_PATH];
  FILE* f = OpenTerrainFile(t->StaticMap.Text(), path, true);
  if (!f)
    return 0;

  // 2. One byte a cell; a short map is the file's fault.
  const size_t got = fread(t->mpStaticMap, 1, cells, f);
  fclose(f);
  if (got != cells)
  {
    gpConsole->LevelPrintf(3, "Terrain static map '%s' is too short (%d of %d bytes)\n", path,
                           (int)got, (int)cells);
    return 0;
  }

  // 3. The companion list; without it the indices stay unchecked.
  char listName[HOST_MAX_PATH];
  PathStripExt(t->StaticMap.Text() ? t->StaticMap.Text() : "", listName);
  if (!PathAddDefaultExt(listName, ".txt"))
    return 1;
  char listPath[HOST_MAX_PATH];
  FILE* list = OpenTerrainFile(listName, listPath, false);
  if (!list)
    return 1;

  // 4. The names; indices beyond them name nothing.
  t->mnStaticNames = TerrainReadStaticNames(t, list, listPath);
  fclose(list);
  for (size_t i = 0; i < cells; i++)
    if (t->mpStaticMap[i] >= t->mnStaticNames)
      t->mpStaticMap[i] = 0;
  return 1;
}

int CRETerrain::mfLoadMaps()
{
  int result = 0;
  RGUARD("CRETerrain::mfLoadMaps")
  {
    // 1. Both maps.
    if (!TerrainReadHeightMap(this) || !TerrainReadStaticMap(this))
      return 0;

    // 2. The border sits at 0.
    for (int c = 0; c < mGridW; c++)
      mpHeights[c] = mpHeights[(size_t)THeight * mGridW + c] = 0;
    for (int r = 0; r < mGridH; r++)
      mpHeights[(size_t)r * mGridW] = mpHeights[(size_t)r * mGridW + TWidth] = 0;

    // 3. Two 3 x 3 means in place, ascending then descending: each pass reads what it has
    // already replaced. Along a row the window's three columns move in locals, one column read
    // at each step and the cell just written kept; the nine are summed in the grid's order.
    for (int pass = 0; pass < 2; pass++)
      for (int n = 0; n <= THeight - 2; n++)
      {
        const bool ascending = pass == 0;
        const int r = ascending ? n : THeight - 2 - n;
        const float* const top = mpHeights + (size_t)r * mGridW;
        float* const middle = mpHeights + (size_t)(r + 1) * mGridW;
        const float* const bottom = mpHeights + (size_t)(r + 2) * mGridW;
        const int last = ascending ? TWidth - 2 : 0;
        int c = ascending ? 0 : TWidth - 2;
        float t0 = top[c], t1 = top[c + 1], t2 = top[c + 2];
        float m0 = middle[c], m1 = middle[c + 1], m2 = middle[c + 2];
        float b0 = bottom[c], b1 = bottom[c + 1], b2 = bottom[c + 2];
        for (;;)
        {
          const float sum = 0.0f + t0 + t1 + t2 + m0 + m1 + m2 + b0 + b1 + b2;
          m1 = middle[c + 1] = sum / 9;
          if (c == last)
            break;
          if (ascending)
          {
            c++;
            t0 = t1, t1 = t2, t2 = top[c + 2];
            m0 = m1, m1 = m2, m2 = middle[c + 2];
            b0 = b1, b1 = b2, b2 = bottom[c + 2];
          }
          else
          {
            c--;
            t2 = t1, t1 = t0, t0 = top[c];
            m2 = m1, m1 = m0, m0 = middle[c];
            b2 = b1, b1 = b0, b0 = bottom[c];
          }
        }
      }
    result = 1;
  }
  RUNGUARD;
  return result;
}

int CRETerrain::mfLoadTextures()
{
  RGUARD("CRETerrain::mfLoadTextures")
  {
    // 1. The detail texture, unless its record is one of the renderer's own.
    mpDetailTex = nullptr;
    if (Detail.Text() && *Detail.Text())
    {
      mpDetailTex = TerrainLoadTexture(Detail.Text(), 0);
      if (mpDetailTex && (mpDetailTex->mFlags & FT_SYSTEM))
        mpDetailTex = nullptr;
    }
    // 2. The lightmap's pixels stay in the record for the statics' lit flags.
    mpLightmapTex = TerrainLoadTexture(Lightmap.Text() ? Lightmap.Text() : "",
                                       FT_NOUPLOAD | FT_HEIGHTBYTES);
  }
  RUNGUARD;
  return 1;
}
