// A host that goes on drawing after its renderer closed (itself, or through a reopen that
// failed): every frame operation of the host's interface once, the way a frame calls them.
#pragma once

#include <cstring>
#include <vector>

#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/TexPic.h"

// How many of the operations said they drew or made something, and whether the frame buffer
// read back into a marked buffer was written. A renderer that is not open does nothing: 0 and
// false.
struct SClosedFrame
{
  int mnDrawn = 0;
  bool mbReadBack = false;
};

inline SClosedFrame DrawOnClosedRenderer(CRender3D* r)
{
  SClosedFrame out;
  auto count = [&out](int result) { out.mnDrawn += result != 0; };
  count(r->mfLock(0, 0.0f, 1.0f, 1.0f));
  count(r->mfClearColor(3, 0.2f, 0.4f, 0.6f, 1.0f));
  SHostView view{};
  view.mViewport[2] = 64;
  view.mViewport[3] = 48;
  view.mFovX = 90.0f;
  view.mFovY = 73.7f;
  r->mfRenderFrame(&view);
  const float points[6] = {1, 1, 0, 20, 20, 0}, white[4] = {1, 1, 1, 1};
  r->mfDrawPoints(points, 2, white, 0);
  r->mfDrawLines(points, 2, white, 0);
  count(r->mfDrawPicForName("T00/white", 0, 0, 8, 8, 0));
  count(r->mfDrawPicForNum(0, 0, 0, 8, 8, 0));
  count(r->mfDrawPic(0, 0, 8, 8, 0));
  SPicRect dst = {0, 0, 8, 8}, src = {0, 0, -1, -1};
  count(r->mfDrawPartialPicForNum(0, &dst, &src, white, 0));
  count(r->mfDrawEfForName("<Default>", 0, 0, 8, 8, white));
  count(r->mfPrintText("closed", 0, -1, 1));
  r->mfFlush2D(0);
  count(r->mfGetTexForName("T00/white", 0));
  int w = 0, h = 0;
  const int video = r->mfCreateVideoSurface(8, 8, 32, &w, &h);
  count(video);
  std::vector<unsigned char> frame(8 * 8 * 4, 200);
  r->mfUpdateVideoSurface(video, 32, frame.data());
  r->mfRB_End();
  std::vector<unsigned char> pixels((size_t)(r->mWidth > 0 ? r->mWidth : 1) *
                                        (r->mHeight > 0 ? r->mHeight : 1) * 4,
                                    0xCD);
  r->mfReadPixels(pixels.data());
  for (unsigned char b : pixels)
    out.mbReadBack = out.mbReadBack || b != 0xCD;
  r->mfUnLock();
  return out;
}
