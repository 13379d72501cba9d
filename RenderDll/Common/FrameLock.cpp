// The steps of a frame's lock that both back-ends run.
#include "RenderDll/Common/FrameLock.h"

#include <cmath>

#include "Platform/Win32/Clock.h"
#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/HostVars.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/Batch/RenderBatchEval.h"
#include "RenderDll/Common/View/RenderView.h"
#include "Shared/ColorF.h"
#include "Shared/Parser.h"

// Holds the host's last key code. Nothing in this file writes it.
int gLastKey;
// r_SkyColor's default until an open takes the variable's colour.
float gClearColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
// Filled by TakeGammaChange on first need. While the host has no "vid_gamma" it stays null, so the
// lookup is tried again on each call.
SHostCVar* gpVidGamma;

// Bit flow: a change of r_Shadows sets 0x1 alone, unless counting has begun (0x4).
// StencilShadowSample adds 0x2. Each lock's test then drops 0x2 during warm-up, or clears 0x1 and
// 0x2 and sets 0x8 or 0x10.
int gStencilTestState;
int gStencilTestFrames;
float gStencilTestTime;
// Negative means the timed frame has not reached its present yet, so StencilShadowTest measures up
// to the lock instead.
float gStencilTestSpan = -1.0f;

namespace
{
// A log longer than this is started afresh when logging starts.
const long kLogFileLimit = 65536;

float NowSeconds()
{
  // The product is formed in double, so a large tick count keeps its precision until the final
  // narrowing to float.
  return (float)((double)ReadTimeStamp() * gSecondsPerTick);
}
}  // namespace

bool TakeModified(SHostCVar& var)
{
  if (!(var.mFlags & VF_MODIFIED))
    return false;
  var.mFlags &= ~VF_MODIFIED;
  return true;
}

void SetHostVariable(const char* name, const char* value)
{
  // The host's setter leaves the change mark. Clearing it afterwards keeps the renderer's own
  // setting from being taken as a change at the next TakeModified.
  if (gpfnSetVariable)
    gpfnSetVariable(name, value);
  if (SHostCVar* var = HostVar(name))
    var->mFlags &= ~VF_MODIFIED;
}

void StencilShadowSample()
{
  gStencilTestTime = NowSeconds();
  // The span goes back to -1 so that StencilShadowFrameEnd records only the first present after
  // this sample.
  gStencilTestSpan = -1.0f;
  gStencilTestState |= 0x2;
}

void StencilShadowFrameEnd()
{
  // Only the first frame end after a sample sets the span; later ends see a span of 0 or more and
  // leave it.
  if ((gStencilTestState & 0x2) && gStencilTestSpan < 0.0f)
    gStencilTestSpan = NowSeconds() - gStencilTestTime;
}

void StencilShadowTest(CRender3D* r, int warmUp)
{
  // Any change restarts the count. Off clears the request and the sample. Under 4 stencil bits, or
  // after an earlier failure (0x8), the variable is set back to 0. Otherwise, when counting has
  // not yet begun, the state becomes 0x1 alone.
  if (TakeModified(r_Shadows))
  {
    gStencilTestFrames = 0;
    if (!r_Shadows.mIntValue)
      gStencilTestState &= ~(0x1 | 0x2);
    else if (r->mStencilBits < 4 || (gStencilTestState & 0x8))
    {
      SetHostVariable("r_shadows", "0");
      gpConsole->LevelPrintf(3, "Stencil shadows is disabled (No Stencil buffer)\n");
    }
    else if (!(gStencilTestState & 0x4))
      gStencilTestState = 0x1;
    return;
  }
  // Without a sample in the last frame there is nothing to judge.
  if (!(gStencilTestState & 0x2))
    return;
  gStencilTestState |= 0x4;
  // Post-increment: with warmUp 2, the samples counted 0 and 1 are dropped and the third is
  // judged.
  if (gStencilTestFrames++ < warmUp)
  {
    gStencilTestState &= ~0x2;
    return;
  }
  gStencilTestState &= ~(0x1 | 0x2);
  // A frame that was never presented keeps a negative span, so it is measured up to now.
  const float span = gStencilTestSpan >= 0.0f ? gStencilTestSpan : NowSeconds() - gStencilTestTime;
  // Example: a sample at 10.0 s and a present at 10.5 s gives 0.5 > 0.4. The resulting 0x8 makes
  // every later enable of r_Shadows turn shadows off again.
  if (span > 0.4f)
  {
    gStencilTestState |= 0x8;
    SetHostVariable("r_shadows", "0");
    gpConsole->LevelPrintf(3, "Stencil shadows is disabled (Stencil buffer isn't hardware)\n");
  }
  else
    gStencilTestState |= 0x10;
}

void RenderLogBanner(FILE* file, const char* api, const char* what, const char* lead)
{
  char date[16], time[16];
  fprintf(file, "%s==========================================\n", lead);
  fprintf(file, "%s Log file %s: %s (%s)\n", api, what, _strdate(date), _strtime(time));
  fprintf(file, "==========================================\n");
}

void OpenRenderLog(CRender3D* r, const char* name, const char* api)
{
  if (r->mLogFile)
    return;
  gpConsole->LevelPrintf(5, "%s log file '%s'\n", api, name);
  // "a+" creates a missing file. The seek to the end makes ftell report the file's length.
  r->mLogFile = fopen(name, "a+");
  if (!r->mLogFile)
    return;
  fseek(r->mLogFile, 0, SEEK_END);
  const long length = ftell(r->mLogFile);
  // Example: a 70000-byte log is reopened with "w" and truncated; one of exactly 65536 bytes is
  // kept.
  if (length > kLogFileLimit)
  {
    fclose(r->mLogFile);
    // If the reopen fails, mLogFile stays null and the next open tries again.
    r->mLogFile = fopen(name, "w");
    if (!r->mLogFile)
      return;
  }
  RenderLogBanner(r->mLogFile, api, "open", "\n");
}

void CloseRenderLog(CRender3D* r, const char* api)
{
  if (!r->mLogFile)
    return;
  RenderLogBanner(r->mLogFile, api, "close", "\n");
  fclose(r->mLogFile);
  // Nulling the pointer lets OpenRenderLog open again and makes a second close do nothing.
  r->mLogFile = nullptr;
}

void TakeSkyColor()
{
  // The mark comes off even without a string, so a null value is not retried every frame.
  r_SkyColor.mFlags &= ~VF_MODIFIED;
  if (!r_SkyColor.mStringValue)
    return;
  SColorF c;
  ParseGetColor(r_SkyColor.mStringValue, c);
  gClearColor[0] = c.r;
  gClearColor[1] = c.g;
  gClearColor[2] = c.b;
  gClearColor[3] = c.a;
}

void ApplyViewVariables()
{
  if (r_SkyColor.mFlags & VF_MODIFIED)
    TakeSkyColor();
  // Returning here leaves the light-style marks set for the next view that has a world.
  if (gHostView.mFlags & HOSTVIEW_NOWORLD)
    return;
  if (TakeModified(r_NoLightStyles) && gpLight)
    gpLight->mfResetStyles(r_NoLightStyles.mIntValue ? 1 : 2);
  if (TakeModified(r_NoLightStylesFlare) && gpLight)
    gpLight->mfResetStyles(r_NoLightStylesFlare.mIntValue ? 4 : 8);
}

void ApplyShininessVariable()
{
  if (TakeModified(r_Shininess))
    for (int i = 0; i < SHININESS_TABLE_SIZE; i++)
      gShininessTable[i] = powf((float)i * (1.0f / SHININESS_TABLE_SIZE), r_Shininess.mFloatValue);
}

bool TakeGammaChange()
{
  if (!gpVidGamma)
    gpVidGamma = HostVar("vid_gamma");
  // Without the variable this is false, and no mark is read.
  return gpVidGamma && TakeModified(*gpVidGamma);
}

void LogFrameMark(CRender3D* r, bool begin)
{
  r->mfLog("***********************************\n");
  if (begin)
  {
    r->mfLog("*********** BeginFrame ************\n");
    r->mfLog("***********************************\n");
  }
  else
  {
    r->mfLog("************ EndFrame *************\n");
    r->mfLog("***********************************\n\n\n");
  }
}
