// The null back-end's frame: the host's frame as a back-end runs it, with nothing drawn. What the
// common code computes for a frame (the walk, the entity light, the sky pass's geometry, every
// batch's evaluation) runs on what was loaded, so that the fuzzers reach it with hostile numbers.
#include "tools/NullBackEnd/NullRender.h"

#include <cstring>

#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/Batch/RenderBatchBlock.h"
#include "RenderDll/Common/Batch/RenderBatchEnd.h"
#include "RenderDll/Common/Passes/SkyPass.h"
#include "RenderDll/Common/RenderFrame.h"
#include "RenderDll/Common/View/DrawAll.h"
#include "Shared/RendMemory.h"

namespace
{
// Limits of the frame's render buffer: small, so that fills overflow and restart their batches.
const int kFrameVerts = 256, kFrameTris = 256;

// The sky pass computes its fans and binds nothing.
class CNullSkyPainter : public CSkyPainter
{
public:
  void mfCullNone() override {}
  void mfBindCloudLayer(const SEfLayer&) override {}
  void mfBeginOutline() override {}
  void mfBeginFaces(unsigned) override {}
  void mfBindFace(STexPic*) override {}
  void mfBindBoltLayer(const SEfLayer&) override {}
  void mfDrawFan(const SSkyVertex*, int) override {}
};

const SDrawAllDevice kDrawDevice = {[] {}, [](bool) {}, "CRender3DNull::mfDrawFrame"};

const SRBEndDevice kEndDevice = {
  "CRender3DNull",
  "Fog",
  nullptr,
  [](int) {},
  nullptr,
  [] {},
  nullptr,
  [](SEfLayer* layers, int count, size_t stride, bool shadeLayers) {
    // Each layer's coordinates and colours evaluated; the effector's routine draws nothing here.
    const SEfShadeLayer* shade = nullptr;
    RBDrawLayers(gpRender, layers, count, stride, shadeLayers, &shade, nullptr);
  },
};
}  // namespace

void CRender3DNull::mfRB_End()
{
  if (!mbDrawsFrame)
    return;
  RBGuarded("CRender3DNull::mfRB_End", [this] {
    if (gRenderBatch.mpEffector)
      RBEndBatch(this, kEndDevice, false);
  });
}

void CRender3DNull::mfDrawFrame(SHostView* view)
{
  RGUARD("CRender3DNull::mfDrawFrame")
  {
    // The render buffer: one host block carved as a back-end carves its own, made at the first
    // frame and carved again at each, since the caller may have pointed the batch elsewhere.
    MAX_RENDVERTS = kFrameVerts;
    MAX_RENDTRIS = kFrameTris;
    const SRBLayout layout = RBLayoutFor(MAX_RENDVERTS, MAX_RENDTRIS, false);
    if (!mpFrameBlock)
    {
      mpFrameBlock = (unsigned char*)RendAlloc(layout.mnBytes, "malloc");
      if (!mpFrameBlock)
        return;
      memset(mpFrameBlock, 0, layout.mnBytes);
      RBFinishAllocation();
    }
    gRenderBatch = SRenderBatch{};
    RBCarveBlock(gRenderBatch, mpFrameBlock, layout, false);
    mbDrawsFrame = true;
    RenderFrame(this, view, [] {});
    mbDrawsFrame = false;
  }
  RUNGUARD;
}

void CRender3DNull::mfStartRenderFrame()
{
  RenderFrameStart(this);
  gnFrameID++;
}

void CRender3DNull::mfRenderView(SRenderView* view)
{
  const int first = BeginRenderView(view, "CRender3DNull::mfRenderView: NULL world model");
  const int last = CollectViewItems(this);

  // The sky zone's view first, behind this one.
  SRenderView zone;
  if (SkyZoneView(&zone))
  {
    const SRenderView saved = gCurView;
    mfRenderView(&zone);
    gCurView = saved;
  }

  // The draw loop: sorted, the sky pass, the items as batches.
  CCObject* const savedObject = gpCurObject;
  int start = first, end = last;
  if (!DrawAllBegin(this, start, end, "ERROR: bad eSort (%d) in Effector '%s'\n"))
    return;
  if (SkyPassWanted(true))
  {
    CNullSkyPainter painter;
    SkyPass(painter);
  }
  DrawAllItems(this, start, end, false, kDrawDevice);
  gpCurObject = savedObject;
}
