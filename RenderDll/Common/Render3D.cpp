/*
 * Defines the renderer's shared globals and the CRender3D operations common to both back-ends.
 * These cover the echo-reply text, the stencil shadow gate, the log, the border tiles around an
 * inset view and the release of loaded resources on close. The remaining functions map flag words
 * to the picture render state and to the hardware effectors line.
 */
#include "RenderDll/Common/Render3D.h"

#include <cstdarg>
#include <cstring>

#include "Platform/Win32/Clock.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Common/Textures/Textures.h"
#include "Shared/Basic/Names.h"
#include "Shared/Paths.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/RenderStatus.h"

CRender3D* gpRender;
int gnBackEndKind;
int gbSwapRB;
int gnFrameID;
float gSunDir[3];
float gTime;
float gObjTime;

CRender3D::~CRender3D()
{
  RenderStatusForget();
}

int CRender3D::mfGetBackEndKind()
{
  return gnBackEndKind;
}

int CRender3D::mfIsOpen()
{
  return mbOpened;
}

int CRender3D::mfPrintEchoReply(long reply)
{
  int result = 0;
  RGUARD("CRender3D::mfPrintEchoReply")
  {
    char text[64];
    // A negative reply prints as 0, and snprintf keeps the text within 64 bytes.
    snprintf(text, sizeof(text), "echo reply: %lu  ", (unsigned long)(reply < 0 ? 0 : reply));
    mfSetFont(0);
    if (gpTextY)
      *gpTextY = mHeight - 8;
    if (gpTextX)
      *gpTextX = mWidth - 8 * (int)strlen(text);
    result = mfPrintText(text, 3, -1, 1);
  }
  RUNGUARD;
  return result;
}

int CRender3D::mfGetStencilShadows()
{
  int shadows = r_Shadows.mIntValue;
  // Stencil shadows need both a nonzero r_Shadows and more than 3 stencil bits; otherwise 0.
  return (shadows && mStencilBits > 3) ? shadows : 0;
}

void CRender3D::mfLog(const char* format, ...)
{
  if (!mLogFile)
    return;
  va_list args;
  va_start(args, format);
  vfprintf(mLogFile, format, args);
  va_end(args);
}

void CRender3D::mfDrawBorderTiles()
{
  RGUARD("CRender3D::mfDrawBorderTiles")
  {
    const int x = gHostView.mViewport[0], y = gHostView.mViewport[1];
    const int w = gHostView.mViewport[2], h = gHostView.mViewport[3];
    if (x == 0)
      return;
    // An unset cvar string is passed as "" rather than null.
    const int number = mfGetTexForName(r_BorderTexture.mStringValue ? r_BorderTexture.mStringValue : "", 0);
    float colour[4] = {0.988235f, 0.988235f, 0.988235f, 1.0f};
    SPicRect tiles[4] = {
      {0, 0, x, mHeight},                       // left
      {x + w, 0, mWidth - x - w, mHeight},      // right
      {x, 0, w, y},                             // top
      {x, y + h, w, mHeight - y - h},           // bottom
    };
    // Each tile shows the picture at one texel a pixel, so that it repeats across the border.
    for (SPicRect& tile : tiles)
    {
      SPicRect source = tile;
      mfDrawPartialPicForNum(number, &tile, &source, colour, 2);
    }
  }
  RUNGUARD;
}

void CRender3D::mfFreeLoaded()
{
  EffectorsFreeLoaded();
  // The interned names indexed those scripts; nothing else holds one once models and effectors
  // are gone.
  CName::mfFreeTable();
  for (int i = 0; i < MAX_TEXPICS; i++)
    GL_FreeTexPic(i);
  // The texture records were just freed, so the cached picture pointers are cleared until the next
  // open makes them again.
  gnTexPics = gnKeptTexPics = 0;
  mpNoTexture = mpWhiteTexture = mpFlareDotTexture = mpFogTexture = mpDetailSpotTexture = nullptr;
  memset(gLightmapPics, 0, sizeof(gLightmapPics));
  gnLightmapPics = 0;
  for (int n = 0; n < 4; n++)
  {
    mFonts[n].mpEffector = nullptr;
    mFonts[n].mnGlyphs = 0;
    mFontHolds[n].Set(nullptr);
  }
}

unsigned int PictureState(int flags)
{
  // With bit 0 set the other bits are ignored: flags 3 gives 0x10065, while flags 4 gives 0x10004.
  return (flags & 1) ? 0x10065u : ((unsigned int)flags | 0x10000u);
}

const char* HWEffectorsLine(int features)
{
  // GeForce2 is tested first, so a word with both chip bits gets the GeForce2 line.
  if (features & RFT_HW_GF2)
    return " Use Hardware Effectors for GeForce2 Chip\n";
  if (features & RFT_HW_GF3)
    return " Use Hardware Effectors for GeForce3 Chip\n";
  return " Hardware Effectors not supported\n";
}
