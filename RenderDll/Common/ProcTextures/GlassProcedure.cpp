#include "RenderDll/Common/ProcTextures/GlassProcedure.h"

#include <cmath>

#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/TexPic.h"

const char* const gPanningStyleNames[5] = {"Linear", "Circullar", "Gestation", "WavyX", "WavyY"};
float gGlassTouch[2] = {0, 0};

namespace
{
enum
{
  GK_TEXTURE = PRK_KIND,
  GK_STYLE,
  GK_TIME,
  GK_HORIZ,
  GK_VERT,
  GK_FREQUENCY,
  GK_AMPLITUDE,
  GK_MOVEGLASS,
};
const SParseToken kGlassTokens[] = {
  {PRK_USIZE, "USize"}, {PRK_VSIZE, "VSize"}, {PRK_FRAMERATE, "FrameRate"},
  {GK_TEXTURE, "GlassTexture"}, {GK_STYLE, "PanningStyle"}, {GK_TIME, "TimeMethod"},
  {GK_HORIZ, "HorizPanSpeed"}, {GK_VERT, "VertPanSpeed"}, {GK_FREQUENCY, "Frequency"},
  {GK_AMPLITUDE, "Amplitude"}, {GK_MOVEGLASS, "MoveGlass"}, {0, nullptr}};
const char* const kTimeMethodNames[2] = {"FrameRate", "RealTime"};

// The frame step of the "FrameRate" time method, seconds.
const float kGlassFrameStep = 0.0083f;

// The index of `value` in `names` (without case), else -1.
int NameIndex(const char* value, const char* const* names, int count)
{
  for (int i = 0; i < count; i++)
    if (!_stricmp(value, names[i]))
      return i;
  return -1;
}
}  // namespace

CGlassProcedure::CGlassProcedure()
    : mpGlass(nullptr), mePanningStyle(ePS_Linear), meTimeMethod(eTM_FrameRate),
      mHorizPanSpeed(0), mVertPanSpeed(0), mFrequency(0), mAmplitude(0), mbMoveGlass(0),
      mPanTime(0), mPanU(0), mPanV(0), mPanX(0), mPanY(0), mLastPanX(-1), mLastPanY(-1),
      mbRedraw(1)
{
}

CGlassProcedure::~CGlassProcedure()
{
  RendDelete(mpImage);
  mpImage = nullptr;
}

int CGlassProcedure::mfLoad(char* text)
{
  RGUARD("CGlassProcedure::mfLoad")
  {
    mfParse(text, kGlassTokens, [&](int id, char* name, char* data) {
      char* v = mfValue(name, data, kGlassTokens[id < PRK_KIND ? id - 1 : id - PRK_KIND + 3].name);
      if (!v || mfCommonKeyword(id, v))
        return;
      switch (id)
      {
        case GK_TEXTURE:
          mpGlass = gpRender ? gpRender->mfLoadPalTexture(v, 0, 0, 0, 0) : nullptr;
          break;
        case GK_STYLE:
          mePanningStyle = NameIndex(v, gPanningStyleNames, 5);
          if (mePanningStyle < 0)
          {
            gpConsole->LevelPrintf(3, "unknown PanningStyle type (%s) in Procedure '%s' for Effector '%s'\n",
                                   v, mfTypeName(meType), mName);
            mePanningStyle = ePS_Linear;
          }
          break;
        case GK_TIME:
          meTimeMethod = NameIndex(v, kTimeMethodNames, 2);
          if (meTimeMethod < 0)
          {
            gpConsole->LevelPrintf(3, "unknown TimeMethod type (%s) in Procedure '%s' for Effector '%s'\n",
                                   v, mfTypeName(meType), mName);
            meTimeMethod = eTM_FrameRate;
          }
          break;
        case GK_HORIZ: mHorizPanSpeed = (uint8_t)ParseGetInt(v); break;
        case GK_VERT: mVertPanSpeed = (uint8_t)ParseGetInt(v); break;
        case GK_FREQUENCY: mFrequency = (uint8_t)ParseGetInt(v); break;
        case GK_AMPLITUDE: mAmplitude = (uint8_t)ParseGetInt(v); break;
        default: mbMoveGlass = ParseGetInt(v); break;
      }
    });
    mfPostLoad();
  }
  RUNGUARD;
  return 1;
}

void CGlassProcedure::mfPostLoad()
{
  mfPixelPostLoad();
  // Glass of another size than the image (or none at all) would be read past: it is dropped.
  if (mpGlass && (mWidth < 8 || mHeight < 8 || !mpGlass->Data || mpGlass->mSrcWidth != mWidth ||
                  mpGlass->mSrcHeight != mHeight))
    mpGlass = nullptr;
  mbRedraw = 1;
  mfNewImage();
}

// A linear pan position brought back near the origin by whole turns of the image, keeping its sign:
// only the texel it names modulo the image's side is drawn, and a position that grew without
// bound (hours of panning, a host's touch far away) would lose its fraction and then overflow the
// texel it is cut to. What is not a number starts again at 0.
static float WrapPan(float pan, int side)
{
  if (!std::isfinite(pan))
    return 0;
  if (fabsf(pan) < GLASS_PAN_WRAP || side <= 0)
    return pan;
  // GLASS_PAN_WRAP / 2 is a whole number of turns of any side up to PROC_MAX_SIDE.
  const float turned = GLASS_PAN_WRAP / 2 + fmodf(fabsf(pan), (float)side);
  return pan < 0 ? -turned : turned;
}

void CGlassProcedure::mfTouch(int flags, float x, float y)
{
  // The host's touch point: one that is not a finite number is not a place.
  if (!std::isfinite(x) || !std::isfinite(y))
    return;
  if (!(flags & 0x1))
  {
    mPanU = WrapPan(mPanU + (gGlassTouch[0] - x), mWidth);
    mPanX = mPanU;
    mPanV = WrapPan(mPanV + (gGlassTouch[1] - y), mHeight);
    mPanY = mPanV;
  }
  gGlassTouch[0] = x;
  gGlassTouch[1] = y;
}

void CGlassProcedure::mfTick(float elapsed)
{
  if (meTimeMethod == eTM_RealTime)
    mfAdvance(elapsed);
  else
    CTexProcedure::mfTick(elapsed);
}

void CGlassProcedure::mfFrame(int repeat)
{
  // A repeat (a bind with no time passed: the first, a second texture in the frame, a clock set
  // back by a restart) draws the pan where it stands: a step there would move the picture with
  // the number of binds, not with time.
  mfAdvance(repeat ? 0 : kGlassFrameStep);
}

void CGlassProcedure::mfAdvance(float step)
{
  if (!mpGlass || !mSource || !mSource->Data || !mpImage || mSource->mSrcWidth != mWidth ||
      mSource->mSrcHeight != mHeight)
    return;
  mfAdvancePan(step);
  const float px = (float)(int)mPanX, py = (float)(int)mPanY;
  if (px == mLastPanX && py == mLastPanY && !mbRedraw)
    return;
  mLastPanX = px;
  mLastPanY = py;
  if (mbMoveGlass)
    mfDrawMovingGlass();
  else
    mfDrawGlass();
  mbRedraw = 0;
}

void CGlassProcedure::mfAdvancePan(float step)
{
  mPanTime += step * 1200;
  mPanU = WrapPan(mPanU - 2.0f * (mHorizPanSpeed + 128) * step, mWidth);
  mPanV = WrapPan(mPanV + 2.0f * (mVertPanSpeed + 128) * step, mHeight);
  const double t = mPanTime, f = mFrequency + 1, a = mAmplitude + 1;
  switch (mePanningStyle)
  {
    case ePS_Circular:
      mPanX = (float)(int)(sin(f * t * 0.0012) * a) + mPanU;
      mPanY = (float)(int)(cos(f * t * 0.0012) * a) + mPanV;
      break;
    case ePS_Gestation:
      mPanX = (float)(int)(sin(f * t * 0.0012) * a) + mPanU;
      mPanY = (float)(int)(cos(f * t * 0.0011) * a) + mPanV;
      break;
    case ePS_WavyX:
      mPanX = (float)(int)(sin(f * t * 0.0012) * a * 0.5) + mPanU;
      mPanY = mPanV;
      break;
    case ePS_WavyY:
      mPanX = mPanU;
      mPanY = (float)(int)(cos(f * t * 0.0012) * a * 0.5) + mPanV;
      break;
    default:
      mPanX = mPanU;
      mPanY = mPanV;
      break;
  }
}

void CGlassProcedure::mfDrawGlass()
{
  const int wm = mWidth - 1, hm = mHeight - 1;
  const int px = (int)mLastPanX & wm, py = (int)mLastPanY & hm;
  const uint8_t* s = mSource->Data;
  const uint8_t* g = mpGlass->Data;
  for (int y = 0; y < mHeight; y++)
  {
    const uint8_t* srow = s + (((y + py) & hm) << mWidthShift);
    const uint8_t* grow = g + (y << mWidthShift);
    uint8_t* out = mpImage + (y << mWidthShift);
    for (int x = 0; x < mWidth; x++)
      out[x] = srow[(uint8_t)(x + px + grow[x]) & wm];
  }
}

void CGlassProcedure::mfDrawMovingGlass()
{
  const int wm = mWidth - 1, hm = mHeight - 1;
  const int px = (int)mLastPanX & wm, py = (int)mLastPanY & hm;
  const uint8_t* s = mSource->Data;
  const uint8_t* g = mpGlass->Data;
  for (int y = 0; y < mHeight; y++)
  {
    const uint8_t* srow = s + (y << mWidthShift);
    const uint8_t* grow = g + (((y + py) & hm) << mWidthShift);
    uint8_t* out = mpImage + (y << mWidthShift);
    for (int x = 0; x < mWidth; x++)
      out[x] = srow[(uint8_t)(x + grow[(x + px) & wm]) & wm];
  }
}
