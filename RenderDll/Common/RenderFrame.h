// The host's frame as both back-ends run it: the host's record taken, the main view from the
// host's eye drawn, the passes over it, the host's record answered, with the log's frame lines and
// total time. Each back-end's frame operation runs it in its own guard, so that a failure still
// names its method.
#pragma once

#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/View/RenderView.h"

// The frame's opening: false when nothing is to be drawn and the host's record stays as it is
// (the world switched off, no view, or no device to draw with: a renderer that closed itself, or
// a host going on after a failed reopen). Otherwise the log's frame line, the host's record made
// gHostView with its light-style colours for this frame's walk; the clock for the total time in
// `start`.
bool RenderFrameBegin(CRender3D* r, const SHostView* view, int* start);

// The frame's close: what the host reads back (the walk's visible-leaf mark, the view's flags),
// and the log's total time since `start` and end line.
void RenderFrameEnd(CRender3D* r, SHostView* view, int start);

// Lets go of the host's light-style array, which is the frame's only: the host may free it once
// the frame is drawn, and a lock or a frame after it reads no colours (every style black) unless
// its own view gives them.
void RenderFrameForgetStyles();

// The main view from the host's eye in gHostView: its axes (left = -right), angles and fields of
// view, and its viewport with the rows counted from the bottom of a window `height` pixels high,
// as the common view keeps them.
void HostMainView(int height, SRenderView* out);

// The frame operation. `TRender` is the back-end's renderer, whose frame start, view operation,
// sun flares, tint and frame end go by the same names in both back-ends; `set2D` puts the whole
// window in the 2D state for the host's layer, which each does its own way.
template <class TRender>
void RenderFrame(TRender* r, SHostView* view, void (*set2D)())
{
  int start;
  if (!RenderFrameBegin(r, view, &start))
    return;
  // However the frame ends, a failure included.
  struct SForgetStyles
  {
    ~SForgetStyles() { RenderFrameForgetStyles(); }
  } forget;
  r->mfStartRenderFrame();

  SRenderView main;
  HostMainView(r->mHeight, &main);
  r->mfRenderView(&main);

  // Over the view: the sun flares, the tint, then the 2D state for the host's layer.
  r->mfDrawSunFlares(gCurFlare);
  r->mfDrawScreenBlend();
  set2D();
  r->mfEndRenderFrame();
  r->mfClearRendItems();

  RenderFrameEnd(r, view, start);
}

// The state every frame starts from: no portal view open, the sun's default direction, no motion
// bones placed, the world as the current model and the host's first entity as the current
// object, the frame's statistics zeroed.
void RenderFrameStart(CRender3D* r);

// The time-stamp clock in whole milliseconds, for the log's timings.
int RenderMilliseconds();

