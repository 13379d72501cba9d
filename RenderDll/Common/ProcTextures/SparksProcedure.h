// The sparks procedure: generators and the particles they emit draw heat into the layer
// texture's own 8-bit picture, and a four-tap filter spreads and cools it, so that trails fade
// through the texture's palette.
#pragma once

#include "RenderDll/Common/ProcTextures/TexProcedure.h"

// Spark kinds (SSpark::mKind). Below eSK_None: generators, named by gSparkTypeNames up to
// Sprinkler; from eSK_FirstParticle: particles.
enum eSparkKind
{
  eSK_Burn = 0, eSK_Sparkle, eSK_Pulse, eSK_Signal, eSK_Blaze, eSK_OzHasSpoken, eSK_Cone,
  eSK_BlazeRight, eSK_BlazeLeft, eSK_Cylinder, eSK_Cylinder3D, eSK_Lissajous, eSK_Jugglers,
  eSK_Emit, eSK_Fountain, eSK_Flocks, eSK_Eels, eSK_Organic, eSK_WanderOrganic, eSK_RandomCloud,
  eSK_CustomCloud, eSK_LocalCloud, eSK_Stars, eSK_LineLightning, eSK_RampLightning,
  eSK_SphereLightning, eSK_Wheel, eSK_Gametes, eSK_Sprinkler,
  eSK_LissajousX = 29,      // a Lissajous on one axis (run-time additions)
  eSK_LissajousY = 30,
  eSK_None = 31,            // does nothing
  eSK_FirstParticle = 32,
  eSK_LastParticle = 43,
};
extern const char* const gSparkTypeNames[29];

// One entry: a generator or a particle. A to D mean what the kind makes of them.
struct SSpark
{
  uint8_t mKind;      // eSparkKind
  uint8_t mHeat;      // 0..255
  uint8_t mX, mY;     // picture coordinates
  uint8_t mA, mB, mC, mD;
};
static_assert(sizeof(SSpark) == 8, "spark record");

class CSparksProcedure : public CPixelProcedure
{
public:
  CSparksProcedure();
  ~CSparksProcedure() override;

  int mfLoad(char* text) override;
  void mfReset(int flags) override;
  void mfFrame(int repeat) override;
  void mfTouch(int flags, float x, float y) override;
  void mfTouchDot(int flags, float x, float y) override;
  void mfPostLoad() override;
  void mfSetPixel(int x, int y, float value) override;

  // The host's pointer: 0x1 the first button (adds), 0x2 the second (removes).
  void mfPointer(int x, int y, int flags);
  // A run-time entry of the template kind at a picture point.
  void mfAddSpark(int x, int y);
  void mfAddSparkLine(int x0, int y0, int x1, int y1);
  // One frame of every entry, in order.
  void mfSimulate();
  void mfRefreshStars();
  // A jagged line from (x, y) by (a, b), magnitudes with the sign in bit 0, its heat running
  // from one end's to the other's.
  void mfDrawLightning(int x, int y, int a, int b, int startHeat, int endHeat);

  uint8_t mHeat;                // "Heat": the cooling table's level
  int mbRising;                 // "Rising": the picture moves up a row a frame
  int mTplKind;                 // run-time additions (only the host sets them): kind,
  uint8_t mTplHeat;             // heat
  uint8_t mTplParams[7];        // and p1..p7
  int mTplCopies;               // 2, 3 or 4: run-time Cylinders come with mirrored copies
  int mLimitSparks;             // "LimitSparks": the array's size after post-load
  int mnSparks;                 // active entries, the first of mSparks
  TArray<SSpark> mSparks;       // the rest up to its count are free slots
  int mTableHeat;               // mHeat of mHeatTable, -1 when none
  uint8_t mHeatTable[1024];     // the filter's cooling table
  uint8_t mbStars;              // a Stars entry may exist
  uint8_t mPressX, mPressY;     // where the first button went down, 0 when up
  int mPrevX, mPrevY, mPrevButtons;  // the pointer at its previous call
  int mPendingLightning;        // a run-time lightning waiting for its end point, -1 when none

private:
  void mfCompileSpark(const char* kind, char* list);
  bool mfRoom() const;
  // The next free slot as a new active entry of that kind.
  SSpark& mfEmit(int kind);
  void mfPlot(int x, int y, int v);
  void mfWalk(SSpark& s, int a, int b);
  void mfWander(SSpark& s);
  void mfDrift(SSpark& s);
  void mfRemoveNear(int x, int y);
  // One frame of one entry; true when it dies.
  void mfGenerator(SSpark& s);
  void mfEmitter(SSpark& s);
  void mfSwarm(SSpark& s);
  void mfLightning(SSpark& s);
  bool mfParticle(SSpark& s);
  // The kind's settings of a run-time entry.
  void mfTemplate(SSpark& e, int x);
};
