// The glass procedure: the layer's texture seen through moving patterned glass. A second 8-bit
// picture shifts every texel along its row, and one of the two pans over the other.
#pragma once

#include "RenderDll/Common/ProcTextures/TexProcedure.h"

// How the pan moves ("PanningStyle"); the names are in gPanningStyleNames.
enum ePanningStyle
{
  ePS_Linear = 0,
  ePS_Circular,      // "Circullar"
  ePS_Gestation,
  ePS_WavyX,
  ePS_WavyY,
};
extern const char* const gPanningStyleNames[5];

// What drives the pan ("TimeMethod").
enum eTimeMethod
{
  eTM_FrameRate = 0,   // fixed steps at the procedure's frame rate
  eTM_RealTime = 1,    // the elapsed time of every tick
};

// The pointer's previous point for the drags of every glass procedure.
extern float gGlassTouch[2];

// A linear pan position this far from 0 (texels) goes back to half of it plus its place within
// the image: a power of two, so a whole number of turns of every side up to PROC_MAX_SIDE, and far
// enough from 0 that the style's swing (at most 257 texels) never changes its sign.
const float GLASS_PAN_WRAP = 65536.0f;

class CGlassProcedure : public CPixelProcedure
{
public:
  CGlassProcedure();
  ~CGlassProcedure() override;

  void mfTick(float elapsed) override;
  int mfLoad(char* text) override;
  void mfFrame(int repeat) override;
  void mfTouch(int flags, float x, float y) override;
  void mfPostLoad() override;

  // Moves the pan by `step` seconds and redraws when it reaches another whole texel.
  void mfAdvance(float step);
  void mfAdvancePan(float step);
  void mfDrawGlass();          // the texture pans under still glass
  void mfDrawMovingGlass();    // the glass pans over the still texture

  STexPic* mpGlass;            // "GlassTexture"; not owned; null when unusable
  int mePanningStyle;          // ePanningStyle
  int meTimeMethod;            // eTimeMethod
  uint8_t mHorizPanSpeed, mVertPanSpeed, mFrequency, mAmplitude;
  int mbMoveGlass;             // "MoveGlass": pan the glass instead of the texture
  double mPanTime;             // pan clock, 1/1200 seconds; double so that days of it keep moving
  float mPanU, mPanV;          // linear pan position, texels; kept within GLASS_PAN_WRAP
  float mPanX, mPanY;          // pan position after the style
  float mLastPanX, mLastPanY;  // whole-texel pan of the last drawing, -1 before the first
  int mbRedraw;                // the next advance draws whatever the pan
};
