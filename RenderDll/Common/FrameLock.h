// The steps of a frame's lock that both back-ends run: the changed variables of the view's
// colours, light styles, shininess and gamma, the stencil shadows' speed test, and the renderer
// log. The back-ends keep their own variables and the device's part of the lock.
#pragma once

#include <cmath>
#include <cstdio>

#include "Shared/HostServices.h"

class CRender3D;

// Set by the lock for the rest of the renderer.
extern int gLastKey;                    // the host's last key code
extern float gClearColor[4];            // the background without a sky (r_SkyColor)
extern SHostCVar* gpVidGamma;           // the host's "vid_gamma", found at the first need

// The stencil-shadow speed test, one for the renderer: state bits 0x1 requested, 0x2 a sample was
// taken in the last frame, 0x4 counting samples, 0x8 failed, 0x10 passed; cleared by the close.
extern int gStencilTestState;
extern int gStencilTestFrames;          // samples since r_Shadows last changed
extern float gStencilTestTime;          // seconds, when the timed shadowed frame started
extern float gStencilTestSpan;          // seconds from then to that frame's present; < 0 before

// The shadow pass's sample: the timed frame starts now (bit 0x2).
void StencilShadowSample();
// The end of a frame, after its present: a timed frame's span ends here. The host's time between
// frames (its own work, a pause, its clock stepped on) says nothing of the stencil buffer.
void StencilShadowFrameEnd();
// The test's step at each lock. A change of r_Shadows starts it again, or turns shadows off
// without a stencil buffer of 4 bits; otherwise a sample taken in the last frame is judged, past
// the first `warmUp` samples after a change, which cover the start-up of the shadows: a shadowed
// frame slower than 0.4 s, from its sample to its present (to this lock when it was not
// presented), turns them off for good.
void StencilShadowTest(CRender3D* r, int warmUp);

// A time of the host's clock as the renderer keeps it: one that is not a number or endless is
// taken as 0, so that nothing reckoned from it (fades, waves, animation) keeps a value that no
// later frame leaves. The lock's times and the view's go through it.
inline float FiniteTime(float seconds)
{
  return std::isfinite(seconds) ? seconds : 0.0f;
}

// True once after the host marked the variable changed: the mark is taken off.
bool TakeModified(SHostCVar& var);
// Sets a host variable and clears the change mark that setting it leaves.
void SetHostVariable(const char* name, const char* value);

// The renderer log's "open" or "close" banner with the date and the time, after `lead` (the
// newlines that set it apart); `api` names the back-end ("OpenGL", "Direct3D").
void RenderLogBanner(FILE* file, const char* api, const char* what, const char* lead);
// The log's frame marks around the lock and unlock: "BeginFrame", or "EndFrame" followed by
// blank lines.
void LogFrameMark(CRender3D* r, bool begin);
// Opens the log file `name` for appending, started afresh when it has grown past 64 KiB, with its
// banner; nothing when it is open already.
void OpenRenderLog(CRender3D* r, const char* name, const char* api);
// Closes the log file with its banner; nothing when it is closed.
void CloseRenderLog(CRender3D* r, const char* api);

// The clear colour from r_SkyColor, marked changed or not, and the mark taken off. Each open takes
// it, so that the first frame shows the variable's colour, whatever the host set it to before
// the renderer registered it.
void TakeSkyColor();
// The changed variables of the view: the clear colour (r_SkyColor), and the light-style switches,
// after which every lit surface's page is blended again with frozen styles black; a view without a
// world leaves the switches marked for the next one with it.
void ApplyViewVariables();
// The shininess table again after a change of r_Shininess.
void ApplyShininessVariable();
// True once after a change of the host's "vid_gamma", which is looked up at the first need.
bool TakeGammaChange();
