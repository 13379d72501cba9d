// The world's precomputed light: static lightmap pages, light-style patches packed into further
// pages, and the light grid.
#include <cmath>
#include <cstring>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Models/WorldLumps.h"
#include "RenderDll/Common/Render3D.h"

// The style page being filled and the column heights of its allocator.
static uint8_t gStylePage[LIGHTMAP_PAGE_BYTES];
int gLightmapColumns[LIGHTMAP_SIZE];

// Left shift of the file's light values: the map's overbright bits beyond what the display
// gives. A display brighter than the map gives no shift (not a negative one), and the shift is
// kept below the point where every value saturates.
int LightmapShift()
{
  int shift = r_MapOverbrightBits.mIntValue - (gpRender ? gpRender->mnOverbright : 0);
  if (shift < 0)
    return 0;
  return shift > 8 ? 8 : shift;
}

// Shifts one RGB texel; when a component passes 255 all three are scaled down together, so the
// colour keeps its hue.
void ShiftLightTexel(const uint8_t* in, uint8_t* out, int shift)
{
  int r = in[0] << shift, g = in[1] << shift, b = in[2] << shift;
  int max = r > g ? r : g;
  if (b > max)
    max = b;
  if (max > 255)
  {
    r = r * 255 / max;
    g = g * 255 / max;
    b = b * 255 / max;
  }
  out[0] = (uint8_t)r;
  out[1] = (uint8_t)g;
  out[2] = (uint8_t)b;
}

// The intensity view for level design: the texel's brightness as a hue from red to magenta.
static void IntensityTexel(const uint8_t* in, uint8_t* out, float* brightest)
{
  float intensity = 0.33f * in[0] + 0.685f * in[1] + 0.063f * in[2];
  float v = intensity > 255 ? 1.0f : intensity / 255;
  if (v > *brightest)
    *brightest = v;
  float h = 5 * v;
  int i = (int)floorf(h);
  float f = h - i;
  float rgb[3];
  switch (i)
  {
    case 0: rgb[0] = 0.5f; rgb[1] = f / 2; rgb[2] = 0; break;
    case 1: rgb[0] = (1 - f) / 2; rgb[1] = 0.5f; rgb[2] = 0; break;
    case 2: rgb[0] = 0; rgb[1] = 0.5f; rgb[2] = f / 2; break;
    case 3: rgb[0] = 0; rgb[1] = (1 - f) / 2; rgb[2] = 0.5f; break;
    case 4: rgb[0] = f / 2; rgb[1] = 0; rgb[2] = 0.5f; break;
    default: rgb[0] = 0.5f; rgb[1] = 0; rgb[2] = (1 - f) / 2; break;
  }
  for (int k = 0; k < 3; k++)
    out[k] = (uint8_t)(int)(rgb[k] * 255);
}

// The overbright shift the display gives now (its gamma ramp's), which the world's light is made for.
static int DisplayOverbright()
{
  return gpRender ? gpRender->mnOverbright : 0;
}

void CModelBsp::mfLoadLighting()
{
  SWorldLump lump = WorldLumpRead(LUMP_LIGHTING, mName);
  mpLightmaps = nullptr;
  mnLightmaps = 0;
  mLightFile.Free();
  mnLightOverbright = DisplayOverbright();
  mnLightingSize = lump.mSize;
  if (!lump.mSize || gbYelvarMap)
    return;
  int count = lump.mSize / LIGHTMAP_FILE_BYTES;
  if (count > MAX_LIGHTSURFS)
  {
    gpConsole->ErrorPrintf("CModelBsp::mfLoadLighting: %d lightmaps in resource <%s>, %d kept",
                           count, mName, MAX_LIGHTSURFS);
    count = MAX_LIGHTSURFS;
  }
  if (!count)
    return;
  mpLightmaps = (uint8_t*)RendAlloc((size_t)count * LIGHTMAP_PAGE_BYTES, "malloc");
  if (!mpLightmaps)
    return;
  mnLightmaps = count;
  // The file's light stays with the world: the pages are made from it again when the display's
  // overbright shift changes (a full-screen open after the load).
  if (!r_VertexLight.mIntValue)
  {
    const int bytes = count * LIGHTMAP_SIZE * LIGHTMAP_SIZE * 3;
    if (!AllocZeroed(mLightFile, bytes))
    {
      RendDelete(mpLightmaps);
      mpLightmaps = nullptr;
      mnLightmaps = 0;
      return;
    }
    memcpy(mLightFile.mData, lump.mpData, (size_t)bytes);
  }
  mfMakeLightPages();
  mfBuildLightmaps();
}

void CModelBsp::mfMakeLightPages()
{
  if (!mpLightmaps)
    return;
  if (r_VertexLight.mIntValue || !mLightFile.mData)
  {
    // Vertex lighting leaves the file's light out of the pages, but every lightmapped layer still
    // multiplies by them: they hold full light (the texel the display shows as 1), so that the
    // walls show their colours lit. Zero would draw them black.
    const int full = gpRender && gpRender->mnOverbright255 > 0 ? gpRender->mnOverbright255 : 255;
    memset(mpLightmaps, full > 255 ? 255 : full, (size_t)mnLightmaps * LIGHTMAP_PAGE_BYTES);
    return;
  }
  const bool intensity = r_LightMap.mIntValue == 2;
  const int shift = LightmapShift();
  float brightest = 0;
  const int texels = mnLightmaps * LIGHTMAP_SIZE * LIGHTMAP_SIZE;
  const uint8_t* in = mLightFile.mData;
  uint8_t* out = mpLightmaps;
  for (int i = 0; i < texels; i++, in += 3, out += 4)
  {
    if (intensity)
      IntensityTexel(in, out, &brightest);
    else
      ShiftLightTexel(in, out, shift);
    out[3] = 255;
    if (gbSwapRB)
    {
      const uint8_t t = out[0];
      out[0] = out[2];
      out[2] = t;
    }
  }
  if (intensity)
    gpConsole->LevelPrintf(5, "Brightest lightmap value: %d\n", (int)(brightest * 255));
}

void WorldLightFollowsDisplay()
{
  CModelBsp* world = gpWorld;
  if (world && !gbNoGraphics && (world->mpLightmaps || world->mnGridPoints) &&
      world->mnLightOverbright != DisplayOverbright())
    world->mfUploadLight();
}

void CModelBsp::mfUploadLight()
{
  if (mnLightOverbright != DisplayOverbright())
  {
    mnLightOverbright = DisplayOverbright();
    mfMakeLightPages();
    mfShiftLightGrid();
  }
  mfBuildLightmaps();
  mfPackLightStyles();
}

// Uploads one page; its number is the count of pages before it. Pages past the back-end's table
// are refused rather than written beyond it.
static STexPic* UploadPage(uint8_t* texels)
{
  int number = gnLightmapPics;
  if (number < 0 || number >= MAX_LIGHTSURFS)
    return nullptr;
  gpLight->mfUploadBlock(texels);
  return gLightmapPics[number];
}

void CModelBsp::mfBuildLightmaps()
{
  RGUARD("CModelBsp::mfBuildLightmaps")
  {
    if (!mpLightmaps || !gpLight)
      return;
    gpConsole->LevelPrintf(5, "\n  Upload static lightmaps (%i lightmaps)...\n", mnLightmaps);
    gpLight->mfBeginUploadBlocks(this);
    for (int i = 0; i < mnLightmaps; i++)
      UploadPage(mpLightmaps + (size_t)i * LIGHTMAP_PAGE_BYTES);
    gpLight->mfEndUploadBlocks();
  }
  RUNGUARD;
}

// Finds room for a w x h patch in the page being filled: the lowest place, the leftmost among
// equally low ones. False when the page has no room.
bool LightmapAllocBlock(int w, int h, int* x, int* y)
{
  int best = LIGHTMAP_SIZE;
  *x = *y = 0;
  for (int i = 0; i <= LIGHTMAP_SIZE - w; i++)
  {
    int base = 0, j;
    for (j = 0; j < w; j++)
    {
      if (gLightmapColumns[i + j] >= best)
        break;
      if (gLightmapColumns[i + j] > base)
        base = gLightmapColumns[i + j];
    }
    if (j == w)
    {
      *x = i;
      *y = best = base;
    }
  }
  if (best + h > LIGHTMAP_SIZE)
    return false;
  for (int i = 0; i < w; i++)
    gLightmapColumns[*x + i] = best + h;
  return true;
}

// The style patches: their page numbers follow this world's static pages, in an upload bracket of
// their own, so they never continue the numbering of a world loaded before.
struct SStylePacker
{
  CModelBsp* mpWorld;
  int mnFirstPending;    // first style not yet given a page
  int mnNextPage;        // number the next page gets
  bool mbOpen;
  bool mbFilled;         // patches were copied into the page being filled

  void Flush(int upTo)
  {
    if (!gpLight)
      return;
    if (!mbOpen)
    {
      gpLight->mfBeginUploadBlocks(mpWorld);
      gnLightmapPics = mnNextPage;
      mbOpen = true;
    }
    STexPic* page = UploadPage(gStylePage);
    mnNextPage++;
    for (int i = mnFirstPending; i < upTo; i++)
      if (mpWorld->mLightStyles[i].mWidth)
        mpWorld->mLightStyles[i].mpPage = page;
    mnFirstPending = upTo;
    mbFilled = false;
    memset(gStylePage, 0, sizeof(gStylePage));
  }
};

// Copies a style's patch into a page of RGBA texels at its place there.
static void CopyStylePatch(const SLightStyle& s, uint8_t* page)
{
  for (int row = 0; row < s.mHeight; row++)
  {
    const uint8_t* src = s.mpTexels + (size_t)row * s.mWidth * 3;
    uint8_t* dst = page + ((size_t)(s.mY + row) * LIGHTMAP_SIZE + s.mX) * 4;
    for (int t = 0; t < s.mWidth; t++, src += 3, dst += 4)
    {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
      dst[3] = 255;
    }
  }
}

void CModelBsp::mfStylePageTexels(const STexPic* page, uint8_t* out) const
{
  memset(out, 0, LIGHTMAP_PAGE_BYTES);
  for (int i = 0; page && i < mLightStyles.Num(); i++)
    if (mLightStyles[i].mWidth && mLightStyles[i].mpPage == page)
      CopyStylePatch(mLightStyles[i], out);
}

void CModelBsp::mfLoadLightStyles()
{
  mLightStyles.Free();
  mStyleTexels.Free();
  SWorldLump lump = WorldLumpRead(LUMP_LSTYLES, mName);
  if (!lump.mSize)
    return;
  int n = WorldLumpCount(lump, sizeof(SLightStyleFile), "CModelBsp::mfLoadLightStyles", mName);
  SWorldLump data = WorldLumpRead(LUMP_LSTYLEDATA, mName);
  if (!data.mSize || !n)
    return;
  if (!AllocZeroed(mLightStyles, n) || !AllocZeroed(mStyleTexels, data.mSize))
  {
    mLightStyles.Free();
    mStyleTexels.Free();
    return;
  }
  memcpy(mStyleTexels.mData, data.mpData, (size_t)data.mSize);

  const SLightStyleFile* in = (const SLightStyleFile*)lump.mpData;
  for (int i = 0; i < n; i++)
  {
    SLightStyle& s = mLightStyles[i];
    s.mStyle = LE32(&in[i].style);
    s.mValueA = LE32(&in[i].valueA);
    s.mValueB = LE32(&in[i].valueB);
    int w = LE32(&in[i].width), h = LE32(&in[i].height), offset = LE32(&in[i].offset);
    // A and B place the patch within its surface's lightmap, so they lie within a page's side
    // either way; a value far outside would overflow the sums of the style update.
    const bool placed = s.mValueA >= -LIGHTMAP_SIZE && s.mValueA <= LIGHTMAP_SIZE &&
                        s.mValueB >= -LIGHTMAP_SIZE && s.mValueB <= LIGHTMAP_SIZE;
    if (w < 1 || h < 1 || w > LIGHTMAP_SIZE || h > LIGHTMAP_SIZE || !placed ||
        !((int64_t)offset >= 0 && (int64_t)offset + (int64_t)w * h * 3 <= data.mSize))
    {
      gpConsole->ErrorPrintf("CModelBsp::mfLoadLightStyles: bad patch of style %d in resource <%s>",
                             s.mStyle, mName);
      mStats.mnBadRecords++;
      continue;  // width 0: not packed
    }
    s.mWidth = w;
    s.mHeight = h;
    s.mpTexels = &mStyleTexels[offset];
    if (gbSwapRB)
      for (int t = 0; t < w * h; t++)
      {
        uint8_t* texel = s.mpTexels + t * 3;
        uint8_t c = texel[0];
        texel[0] = texel[2];
        texel[2] = c;
      }
  }

  mfPackLightStyles();
}

void CModelBsp::mfPackLightStyles()
{
  // Pack the patches into pages and upload each page when it is full. A page holds no style's
  // light yet: each style is blended in when its surface is next checked.
  const int n = mLightStyles.Num();
  for (int i = 0; i < n; i++)
    memset(mLightStyles[i].mColor, 0, sizeof(mLightStyles[i].mColor));
  SStylePacker packer = {this, 0, mpLightmaps ? mnLightmaps : 0, false, false};
  memset(gLightmapColumns, 0, sizeof(gLightmapColumns));
  memset(gStylePage, 0, sizeof(gStylePage));
  for (int i = 0; i < n; i++)
  {
    SLightStyle& s = mLightStyles[i];
    if (!s.mWidth)
      continue;
    int x = 0, y = 0;
    if (!LightmapAllocBlock(s.mWidth, s.mHeight, &x, &y))
    {
      packer.Flush(i);
      memset(gLightmapColumns, 0, sizeof(gLightmapColumns));
      if (!LightmapAllocBlock(s.mWidth, s.mHeight, &x, &y))
      {
        gpConsole->ErrorPrintf("Lightmap allocation failed (%d x %d) for style %d", s.mWidth,
                               s.mHeight, s.mStyle);
        s.mWidth = s.mHeight = 0;
        continue;
      }
    }
    s.mX = x;
    s.mY = y;
    packer.mbFilled = true;
    CopyStylePatch(s, gStylePage);
  }
  if (packer.mbFilled)
    packer.Flush(n);
  if (packer.mbOpen)
    gpLight->mfEndUploadBlocks();
}

void CModelBsp::mfLoadLightGrid()
{
  mnGridPoints = 0;
  mGridPoints.Free();
  mGridFile.Free();
  for (int k = 0; k < 3; k++)
  {
    mGridSize[k] = k < 2 ? 64.0f : 128.0f;
    mInvGridSize[k] = 1.0f / mGridSize[k];
    mGridOrigin[k] = 0;
    mGridBounds[k] = 0;
  }
  // The grid spans the first sub-model, the world itself, one point per grid cell corner; a
  // world without one has no room for points, so any grid it brings is a mismatch.
  int64_t points = mnSubModels ? 1 : 0;
  for (int k = 0; k < 3 && mnSubModels; k++)
  {
    double size = mGridSize[k];
    double origin = size * ceil(mSubModels[0].mMins[k] / size);
    double top = size * floor(mSubModels[0].mMaxs[k] / size);
    double bounds = (top - origin) / size + 1;
    mGridOrigin[k] = (float)origin;
    mGridBounds[k] = bounds >= 1 && bounds <= 1 << 16 ? (int)bounds : 0;
    points *= mGridBounds[k];
  }
  SWorldLump lump = WorldLumpRead(LUMP_GRIDPOINTS, mName);
  if (!lump.mSize)
    return;
  if (points * 8 != lump.mSize)
  {
    gpConsole->LevelPrintf(3, "Light grid mismatch");
    return;
  }
  if (!AllocZeroed(mGridPoints, (int)points))
    return;
  if (!AllocZeroed(mGridFile, (int)points))
  {
    mGridPoints.Free();
    return;
  }
  mnGridPoints = (int)points;
  memcpy(mGridFile.mData, lump.mpData, (size_t)points * sizeof(SGridPointFile));
  mfShiftLightGrid();
}

void CModelBsp::mfShiftLightGrid()
{
  const int shift = LightmapShift();
  for (int i = 0; i < mnGridPoints; i++)
  {
    const SGridPointFile& in = mGridFile[i];
    SGridPointFile& p = mGridPoints[i];
    ShiftLightTexel(in.ambient, p.ambient, shift);
    ShiftLightTexel(in.directed, p.directed, shift);
    p.dir[0] = in.dir[0];
    p.dir[1] = in.dir[1];
  }
}
