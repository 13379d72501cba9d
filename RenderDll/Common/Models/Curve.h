// Curved world surfaces: the tessellator that turns a patch's biquadratic control grid into a
// vertex grid with a level-of-detail error per line, and the curve element that draws that grid
// and answers the host's traces through the patch's collision facets.
#pragma once

#include "RenderDll/Common/RendElements/RendElement.h"

struct SPatchCollide;
struct SSurface;
struct STraceWork;
struct STraceResult;

// A grid vertex, ten floats; control points arrive in this layout with the normal not yet filled.
struct SCurveVertex
{
  float mPos[3];
  float mSt[2];
  float mLmSt[2];
  float mNormal[3];      // unit, or zero where the neighbours give no surface
};
static_assert(sizeof(SCurveVertex) == 40, "ten floats a vertex");

// Vertices of the tessellator's grid in each direction.
const int MAX_CURVE_GRID = 65;
// Error table entry of a line that was flat; such lines are removed.
const float CURVE_FLAT_LINE = 999.0f;

class CRECurve;

// Whether an empty render batch holds a strip of two rows of `columns` grid vertices: the fill
// draws nothing of an element whose strip does not fit.
bool CurveStripFits(int columns);

// The tessellator: one process-wide object whose only state is its working grid.
class CTess
{
public:
  // The element of a width x height control grid (odd sizes, 3 to 65), points row after row;
  // null after a report for any other size.
  CRECurve* mfTessCurve(int width, int height, const SCurveVertex* points);
  static void mfMidPoint(const SCurveVertex& a, const SCurveVertex& b, SCurveVertex* out);
  // Transposes the working grid in place: rows become columns.
  void mfTransposeGrid(int width, int height);
  void mfCalcNormals(int width, int height);
  // The element of the working grid; errors[0] per column, errors[1] per row.
  CRECurve* mfCreateRE(int width, int height, const float (*errors)[MAX_CURVE_GRID]);

  // [row][column]; rows are MAX_CURVE_GRID long whatever the current width.
  SCurveVertex mGrid[MAX_CURVE_GRID][MAX_CURVE_GRID];

private:
  void mfSubdividePass(int* width, int height, float* errors);
  void mfPutOnCurve(int width, int height);
  void mfRemoveFlatLines(int* width, int* height, float (*errors)[MAX_CURVE_GRID]);
};
extern CTess gTess;

class CRECurve : public CRendElement
{
public:
  CRECurve();
  ~CRECurve() override;
  void mfFillRB() override;                                           // 1
  int mfMarkDynLights(int mask) override;                             // 4
  void mfAddSurface(void* surface) override;                          // 5
  void mfAddSurfaceLit(void* surface, int mask) override;             // 6
  CRendElement* mfClone() override;                                   // 8
  void mfGetCenter(float* centre) override;                           // 10
  virtual void mfTrace(const STraceWork* work, const float* start, const float* end,
                       STraceResult* result, int pointTrace);         // 16
  virtual int mfPositionTest(const STraceWork* work, const float* position, SPlane** bestPlane,
                             float* bestDepth);                       // 17

  // 1 when the element lies outside the view, counting the outcome of its tests.
  int mfCull();
  // Adds the lights of `mask` whose spheres reach the bounds to the element's mask, which starts
  // empty on the first mark of a frame; returns the element's mask.
  int mfMarkLights(int mask);
  // The add of slots 5 (lit false) and 6: 0 when added or curves are off, the culling counter
  // when culled, the page of a light-style update when the surface's styles changed.
  int mfAdd(SSurface* surface, int mask, bool lit);
  // Writes rows `first` to `first + rows - 1` of the row table, each at the columns of the column
  // table, into the batch's next vertices.
  void mfTessellate(int first, const int* rowTable, const int* columnTable, int rows, int columns);
  // The grid lines the level of detail keeps in the current view with the lod centre at
  // `lodCentre` (world space): the columns into columnTable and their count into *columns, the
  // rows into rowTable; returns the rows' count. Both tables hold the first and last lines.
  int mfLodLines(const float* lodCentre, int* columnTable, int* rowTable, int* columns) const;

  float mMins[3], mMaxs[3];    // bounds of all grid positions
  float mLocalOrigin[3];       // middle of the bounds
  float mMeshRadius;           // from the local origin to mMaxs
  float mLodOrigin[3];         // centre of the level of detail (the world loader's)
  float mLodRadius;
  SCurveVertex* mpVerts;       // mnWidth x mnHeight, row after row; owned unless mbShared
  int mnWidth, mnHeight;
  float* mpWidthLodErrors;     // per column; owned unless mbShared
  float* mpHeightLodErrors;    // per row; owned unless mbShared
  // The dynamic light mask is the base's mDLightMask, which the world walk reads.
  SPatchCollide* mpPatchCollide;  // null when the patch has no collision; owned unless mbShared
  int mbShared;                // a clone: the arrays belong to the element it was copied from
};
