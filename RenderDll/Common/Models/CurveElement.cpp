// The curve element: culls itself, adds its item and marks its lights each frame, emits its grid
// at the level of detail its distance asks for, and answers the host's traces. Also the world
// loader's step that makes it from a patch surface record.
#include <cmath>
#include <cstring>

#include "engine/CurvWorld.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/Curve.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Models/WorldLumps.h"
#include "RenderDll/Common/RendElements/WorldElements.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/View/RenderView.h"

namespace {

const uint8_t kWhite[4] = {255, 255, 255, 255};

// A level of detail's distance never falls below this.
const float MIN_LOD_DISTANCE = 1.0f;

// The counter of the culling outcome, raised; 0 when the element is visible.
int CullCount(const CRECurve& curve)
{
  SWorldElementStats& st = gWorldElementStats;
  st.mnCurvesTested++;
  const int sphere = CullSphere(curve.mLocalOrigin, curve.mMeshRadius);
  if (sphere == 2)
    return ++st.mnCurveSphereOut;
  if (sphere == 0)
  {
    st.mnCurveSphereIn++;
    return 0;
  }
  st.mnCurveSphereClip++;
  const int box = CullBoxTransformed(curve.mMins, curve.mMaxs);
  if (box == 2)
    return ++st.mnCurveBoxOut;
  if (box == 1)
    st.mnCurveBoxClip++;
  else
    st.mnCurveBoxIn++;
  return 0;
}

// The lines of one direction the level of detail keeps: both ends, and the inner lines whose
// error is within it.
int LodTable(const float* errors, int count, float lodError, int* table)
{
  int n = 0;
  table[n++] = 0;
  for (int i = 1; i < count - 1; i++)
    if (errors[i] <= lodError)
      table[n++] = i;
  table[n++] = count - 1;
  return n;
}

}  // namespace

CRECurve::CRECurve()
  : mMins{}, mMaxs{}, mLocalOrigin{}, mMeshRadius(0), mLodOrigin{}, mLodRadius(0),
    mpVerts(nullptr), mnWidth(0), mnHeight(0), mpWidthLodErrors(nullptr),
    mpHeightLodErrors(nullptr), mpPatchCollide(nullptr), mbShared(0)
{
  mType = RE_CURVE;
  mFlags = 3;
  mbTakesLights = 1;
}

CRECurve::~CRECurve()
{
  if (mbShared)
    return;
  RendDelete(mpVerts);
  RendDelete(mpWidthLodErrors);
  RendDelete(mpHeightLodErrors);
  PatchCollideFree(mpPatchCollide);
}

int CRECurve::mfCull()
{
  return CullCount(*this) ? 1 : 0;
}

int CRECurve::mfMarkDynLights(int mask)
{
  return mfMarkLights(mask);
}

int CRECurve::mfMarkLights(int mask)
{
  // A mask belongs to one frame: the first mark of a frame starts from none.
  if (mDLightFrame != gnFrameID)
  {
    mDLightFrame = gnFrameID;
    mDLightMask = 0;
  }
  const uint32_t have = (uint32_t)mDLightMask;
  uint32_t add = 0;
  for (int i = 0; i < gnDynLights && i < MAX_DYN_LIGHTS; i++)
  {
    const uint32_t bit = 1u << i;
    if (!((uint32_t)mask & bit) || (have & bit))
      continue;
    const SDynLight& light = gDynLights[i];
    bool reaches = true;
    for (int k = 0; k < 3 && reaches; k++)
      reaches = light.mOrigin[k] - light.mRadius <= mMaxs[k] &&
                light.mOrigin[k] + light.mRadius >= mMins[k];
    if (reaches)
      add |= bit;
  }
  mDLightMask = (int)(have | add);
  return mDLightMask;
}

int CRECurve::mfAdd(SSurface* s, int mask, bool lit)
{
  if (!r_Curves.mIntValue || !s || !s->mpEffector)
    return 0;
  const int culled = CullCount(*this);
  if (culled)
    return culled;

  // The light mask: none for the plain add, this frame's lights for the lit one.
  if (!lit || mDLightFrame != gnFrameID)
  {
    mDLightFrame = gnFrameID;
    mDLightMask = 0;
  }
  if (lit && mask)
    mfMarkLights(mask);
  RendItemAdd(SurfaceKey(s) | (lit && mDLightMask ? REND_KEY_LIT : 0), this);

  return SurfaceCheckStyles(s);
}

void CRECurve::mfAddSurface(void* surface)
{
  mfAdd((SSurface*)surface, 0, false);
}

void CRECurve::mfAddSurfaceLit(void* surface, int mask)
{
  mfAdd((SSurface*)surface, mask, true);
}

CRendElement* CRECurve::mfClone()
{
  CRECurve* copy = RendNewTagged<CRECurve>("new CRECurve");
  if (!copy)
    return nullptr;
  *copy = *this;
  // The copy uses the arrays of this element, which keeps and frees them.
  copy->mbShared = 1;
  return copy;
}

void CRECurve::mfGetCenter(float* centre)
{
  memcpy(centre, mLocalOrigin, sizeof(mLocalOrigin));
}

void CRECurve::mfTrace(const STraceWork* work, const float* start, const float* end,
                       STraceResult* result, int pointTrace)
{
  CCurvWorld::mfTraceThroughPatch(work, start, end, result, mpPatchCollide, pointTrace);
}

int CRECurve::mfPositionTest(const STraceWork* work, const float* position, SPlane** bestPlane,
                             float* bestDepth)
{
  return CCurvWorld::mfPositionTest(work, position, mpPatchCollide, bestPlane, bestDepth);
}

int CRECurve::mfLodLines(const float* lodCentre, int* columnTable, int* rowTable, int* columns) const
{
  // The distance of the lod centre along the view's forward axis.
  float along = 0;
  for (int k = 0; k < 3; k++)
    along += (lodCentre[k] - gCurView.mOrigin[k]) * gCurView.mAxes[0][k];
  float distance = fabsf(along) - mLodRadius;
  if (!(distance >= MIN_LOD_DISTANCE))
    distance = MIN_LOD_DISTANCE;
  const float lodError = r_CurveLodBias.mFloatValue / distance;
  *columns = LodTable(mpWidthLodErrors, mnWidth, lodError, columnTable);
  return LodTable(mpHeightLodErrors, mnHeight, lodError, rowTable);
}

bool CurveStripFits(int columns)
{
  return MAX_RENDVERTS / columns >= 2 && 3 * MAX_RENDTRIS / (6 * columns) >= 1;
}

void CRECurve::mfTessellate(int first, const int* rowTable, const int* columnTable, int rows,
                            int columns)
{
  const int kind = gRenderBatch.mnVertexKind;
  for (int r = first; r < first + rows; r++)
  {
    const SCurveVertex* row = mpVerts + (size_t)rowTable[r] * mnWidth;
    for (int c = 0; c < columns; c++)
    {
      const SCurveVertex& v = row[columnTable[c]];
      RBWriteVertex(SRBFillVertex{v.mPos, v.mSt, v.mLmSt, kWhite, false, false, v.mNormal}, kind);
    }
  }
}

void CRECurve::mfFillRB()
{
  SRenderBatch& rb = gRenderBatch;
  gWorldElementStats.mnCurvesFilled++;
  rb.mDynLightMask |= (uint32_t)mDLightMask;
  if (!mpVerts || mnWidth < 2 || mnHeight < 2 || !rb.mpFillVerts || !rb.mpIndices)
    return;

  // The level of detail, from the lod centre as the current object places it.
  float lodCentre[3];
  for (int k = 0; k < 3; k++)
    lodCentre[k] = gObjOrigin[k] + mLodOrigin[0] * gObjAxes[0][k] + mLodOrigin[1] * gObjAxes[1][k] +
                   mLodOrigin[2] * gObjAxes[2][k];
  int columnTable[MAX_CURVE_GRID], rowTable[MAX_CURVE_GRID], columns = 0;
  const int rows = mfLodLines(lodCentre, columnTable, rowTable, &columns);

  // Strips of as many rows as the batch has room for, each sharing its first row with the last
  // one of the strip before.
  int verts = 0, indices = 0;
  bool fresh = false;   // the batch was just started for this element
  for (int row = 0; row < rows - 1;)
  {
    const int vertexRows = (MAX_RENDVERTS - rb.mnVerts) / columns;
    const int indexRows = (3 * MAX_RENDTRIS - rb.mnIndices) / (6 * columns);
    if (vertexRows < 2 || indexRows < 1)
    {
      // Two rows that do not fit an empty batch never will.
      if (fresh || (!rb.mnVerts && !rb.mnIndices))
      {
        if (vertexRows < 2)
          gpConsole->ErrorPrintf("gfRB_CheckOverflow: numVerts > MAX (%d > %d)\n", 2 * columns,
                                 MAX_RENDVERTS);
        else
          gpConsole->ErrorPrintf("gfRB_CheckOverflow: numIndices > MAX (%d > %d)\n",
                                 6 * columns, 3 * MAX_RENDTRIS);
        break;
      }
      RBNextBatch();
      rb.mDynLightMask |= (uint32_t)mDLightMask;  // the new batch starts without them
      fresh = true;
      continue;
    }
    fresh = false;
    int strip = indexRows < vertexRows - 1 ? indexRows : vertexRows - 1;
    if (strip > rows - 1 - row)
      strip = rows - 1 - row;

    const int base = rb.mnVerts;
    mfTessellate(row, rowTable, columnTable, strip + 1, columns);
    RBIndex* out = rb.mpIndices + rb.mnIndices;
    for (int r = 0; r < strip; r++)
      for (int c = 0; c < columns - 1; c++)
      {
        const int a = base + r * columns + c, b = a + 1, d = a + columns, e = d + 1;
        *out++ = (RBIndex)a;
        *out++ = (RBIndex)d;
        *out++ = (RBIndex)b;
        *out++ = (RBIndex)b;
        *out++ = (RBIndex)d;
        *out++ = (RBIndex)e;
      }
    const int added = strip * (columns - 1) * 6;
    rb.mnIndices += added;
    indices += added;
    verts += (strip + 1) * columns;
    row += strip;
  }
  gWorldElementStats.mnCurveVerts += verts;
  gWorldElementStats.mnCurveIndices += indices;
}

// ---------------------------------------------------------------------------------------------
// The world loader's patch surfaces.

CRendElement* CurvePatchCreate(SSurface* surface, const SSurfaceGeometry& g)
{
  (void)surface;
  const SSurfaceFile& rec = *g.mpRecord;
  const int width = LE32(&rec.patchWidth), height = LE32(&rec.patchHeight);
  const int numVerts = LE32(&rec.numVerts);

  // Control points beyond the surface's vertices would be read from another surface's.
  if (width > 0 && height > 0 && (int64_t)width * height > numVerts)
  {
    gpConsole->LevelPrintf(3, "Empty curve patch!\n");
    return nullptr;
  }

  // The control points as grid vertices; sizes the tessellator refuses are not copied.
  static SCurveVertex sPoints[MAX_CURVE_GRID * MAX_CURVE_GRID];
  const bool fits = width >= 1 && height >= 1 && width <= MAX_CURVE_GRID && height <= MAX_CURVE_GRID;
  const SVertexFile* in = g.mpVerts + LE32(&rec.firstVert);
  for (int i = 0; fits && i < width * height; i++)
  {
    SCurveVertex& v = sPoints[i];
    for (int k = 0; k < 3; k++)
      v.mPos[k] = LEFloat(&in[i].pos[k]);
    for (int k = 0; k < 2; k++)
    {
      v.mSt[k] = LEFloat(&in[i].st[k]);
      v.mLmSt[k] = LEFloat(&in[i].lightmap[k]);
    }
    v.mNormal[0] = v.mNormal[1] = v.mNormal[2] = 0;
  }
  CRECurve* curve = gTess.mfTessCurve(width, height, sPoints);
  if (!curve)
  {
    gpConsole->LevelPrintf(3, "Empty curve patch!\n");
    return nullptr;
  }

  // The level of detail is centred on the record's box; the collision follows the control points.
  float centre[3], d[3];
  for (int k = 0; k < 3; k++)
  {
    const float lo = LEFloat(&rec.vecB[k]), hi = LEFloat(&rec.vecC[k]);
    centre[k] = (lo + hi) * 0.5f;
    d[k] = centre[k] - lo;
  }
  memcpy(curve->mLodOrigin, centre, sizeof(centre));
  curve->mLodRadius = sqrtf(VecDot(d, d));
  curve->mpPatchCollide = CCurvWorld::mfCreatePatchFacets(width, height, sPoints[0].mPos,
                                                          sizeof(SCurveVertex) / sizeof(float));
  return curve;
}
