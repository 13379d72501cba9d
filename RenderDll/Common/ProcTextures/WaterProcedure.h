// Water procedures: ripples on a height field of half the image's resolution, from drops defined
// in the script or added by the host; plain water refracts the layer's texture, Phong water
// lights it.
#pragma once

#include "RenderDll/Common/ProcTextures/TexProcedure.h"

// Drop kinds (SWaterDrop::mKind); the script names are in gDropKindNames.
enum eDropKind
{
  eDK_FixedDepth = 0,
  eDK_PhaseSpot,
  eDK_ShallowSpot,
  eDK_HalfAmpl,
  eDK_RandomMover,
  eDK_FixedRandomSpot,
  eDK_Whirly,
  eDK_HorizontalLine,
  eDK_VerticalLine,
  eDK_DiagonalLine1,
  eDK_DiagonalLine2,
  eDK_HorizontalOsc,
  eDK_VerticalOsc,
  eDK_DiagonalOsc1,
  eDK_DiagonalOsc2,
  eDK_RainDrops,
  eDK_AreaClamp,
  eDK_LeakyTap,
  eDK_DrippyTap,
  eDK_WhirlyBack,      // a Whirly that turns backwards (run-time additions only)
};
extern const char* const gDropKindNames[19];
// The last touch of any water procedure: x, y, flags.
extern int gWaterTouch[3];

const int MAX_WATER_DROPS = 256;

struct SWaterDrop
{
  int32_t mKind;        // eDropKind
  uint8_t mDepth;       // the height most kinds write ("Depth")
  uint8_t mX, mY;       // field cell: the image position halved
  uint8_t mSpare0;
  int16_t mPhase;       // 8.8 fixed point, advanced by mSpeed each frame
  int16_t mSpeed;       // 8.8 fixed point
  uint8_t mSizeX, mSizeY;
  uint8_t mSpare1[2];
};
static_assert(sizeof(SWaterDrop) == 16, "drop record");

class CWaterBaseProcedure : public CPixelProcedure
{
public:
  CWaterBaseProcedure();
  ~CWaterBaseProcedure() override;

  void mfRelease() override;                       // the host's release keeps water alive
  void mfReset(int flags) override;
  void mfTouch(int flags, float x, float y) override;
  void mfPostLoad() override;
  void mfSetPixel(int x, int y, float value) override;
  // 14: 0x1 adds a drop at the image point, 0x2 then removes the drops near it.
  virtual void mfAddRemoveDrop(int flags, float x, float y);

  // One frame of every drop, in list order.
  void mfApplyDrops();
  // A drop at an image point, of the run-time kind and parameters below.
  void mfAddDrop(int x, int y);

  int32_t mDropKind;            // run-time additions: kind and parameters (only the host sets them)
  uint8_t mDropSpeed, mDropPhase, mDropSize, mDropSizeX, mDropSizeY, mDropDepth;
  uint8_t mWaveAmplitude;       // "WaveAmplitude"
  int mnDrops;
  SWaterDrop mDrops[MAX_WATER_DROPS];
  uint8_t* mpField;             // w x h / 2 bytes, 128 = level; host allocator ("malloc")
  int mnFieldBytes;             // size of mpField
  uint8_t* mpShift;             // Water and refracting WaterPhong: the kernel's shift of each
                                // image texel, w x h, kept apart from the image so that a redraw
                                // for another texture shifts it alike; host allocator ("malloc")
  uint8_t mWaveTable[1024];     // Water: signed displacements; WaterPhong: brightness
  uint8_t mClampTable[1536];    // clamp(floor(i / 2) - 256, 0, 255)
  uint8_t mnFieldFrame;         // simulated frames; the low bit sets the kernel's direction
  int mTableAmplitude;          // the amplitude mWaveTable was built for, -1 when none

protected:
  // Cell writes of the drops: both buffers, or the first and the second apart.
  void mfWrite(int x, int y, uint8_t v);
  void mfWritePair(int x, int y, uint8_t first, uint8_t second);
  void mfRemoveNear(int x, int y);
  // One frame of one drop, by kind family.
  void mfDropSpot(SWaterDrop& d);
  void mfDropWhirly(SWaterDrop& d);
  void mfDropLine(SWaterDrop& d);
  void mfDropArea(SWaterDrop& d);
  void mfDropTap(SWaterDrop& d);
  // The common load of Water and WaterPhong: the shared keywords and drops; false for an id that
  // is not one of them.
  bool mfWaterKeyword(int id, char* name, char* data);
  // Reads one "Drop" entry into the next slot.
  void mfCompileDrop(const char* kind, char* list);
  // A field step, then the kernel's values into `out` through the wave table (w and h at
  // least 8).
  void mfStep(uint8_t* out);
  // Frees mpShift and makes a cleared one of the procedure's size.
  void mfNewShift();
  // Image texels become the texture's picture texels shifted along the row by mpShift.
  void mfApplyWaterTexture();
};

class CWaterProcedure : public CWaterBaseProcedure
{
public:
  int mfLoad(char* text) override;
  void mfFrame(int repeat) override;
  void mfPostLoad() override;
};

// Lights the texture through a light table at upload, or refracts it with "Refraction".
class CWaterPhongProcedure : public CWaterBaseProcedure
{
public:
  CWaterPhongProcedure();

  int mfLoad(char* text) override;
  void mfFrame(int repeat) override;
  void mfPostLoad() override;
  void mfUpload(int bindFlags) override;

  // The light table from the angles and the Phong highlight.
  void mfBuildLightTable();

  int mbRefraction;             // "Refraction": refract as Water instead of lighting
  uint8_t mBumpMapLight, mBumpMapAngle, mPhongRange, mPhongSize;
};
