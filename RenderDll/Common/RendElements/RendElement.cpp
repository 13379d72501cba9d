// The element base: the empty element of surfaces without geometry, and the answers every element
// inherits.
#include "RenderDll/Common/RendElements/RendElement.h"

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Effectors/HWShaders.h"
#include "RenderDll/Common/Effectors/LightMaterial.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/Batch/RenderBatchEnd.h"
#include "Shared/RendMemory.h"
#include "Shared/VecMath.h"

// Counts calls to the base mfBuildGeometry; being static, it starts at 0 and is shared by every
// element.
int CRendElement::snBuildGeometry;

// With every field 0, a new base is the empty element: type RE_EMPTY and no flags.
CRendElement::CRendElement() : mType(0), mFlags(0), mbTakesLights(0), mDLightMask(0), mDLightFrame(0) {}
CRendElement::~CRendElement() {}
void CRendElement::mfFillRB() {}
int CRendElement::mfOcclude(CCObject*, SEffector*) { return 0; }
int CRendElement::mfOccludeObject(CCObject*) { return 0; }
int CRendElement::mfMarkDynLights(int) { return 0; }
void CRendElement::mfAddSurface(void*) {}
void CRendElement::mfAddSurfaceLit(void*, int) {}
CRendElement* CRendElement::mfCreateObject(SEffector*, void*, void*) { return nullptr; }

// The copy is always a plain CRendElement carrying only the five base fields; a null from the
// allocation is returned as is.
CRendElement* CRendElement::mfClone()
{
  CRendElement* copy = RendNewTagged<CRendElement>("new CRendElement");
  if (copy)
  {
    copy->mType = mType;
    copy->mFlags = mFlags;
    copy->mbTakesLights = mbTakesLights;
    copy->mDLightMask = mDLightMask;
    copy->mDLightFrame = mDLightFrame;
  }
  return copy;
}

// The default plane is all zeros except a normal of (0, 0, 1).
void CRendElement::mfGetPlane(SPlane* plane)
{
  *plane = SPlane{};
  plane->mNormal[2] = 1;
}

void CRendElement::mfGetCenter(float* centre)
{
  centre[0] = centre[1] = centre[2] = 0;
}

int CRendElement::mfTransformVerts(const float*, const float*, float*, float*, int) { return 0; }
// Returning 1 means the base element's effect never ends for the host.
int CRendElement::mfIsPlaying(SEffector*, CCObject*, float) { return 1; }
void CRendElement::mfDraw(SEffector*, SEfLayer*) {}
void CRendElement::mfBuildGeometry() { snBuildGeometry++; }
int CRendElement::mfCompile(SEffector*, char*) { return 1; }

// Assumes a batch effector and pfnSetCullMode; pfnSetBuffers is optional.
void RBDrawSelf(const SRBEndDevice& device, bool hw)
{
  SRenderBatch& rb = gRenderBatch;
  SEffector* ef = rb.mpEffector;
  // Uses the vertex program only for hardware drawing, when the effector's first hardware entry
  // exists.
  CVProgram* program = hw && ef->mHW.Num() && ef->mHW[0] ? ef->mHW[0]->mpVProgram : nullptr;
  if (device.pfnSetBuffers)
    device.pfnSetBuffers();
  const bool lights = ef->mpLightMaterial && r_HWLights.mIntValue;
  if (lights)
    SLightMaterial::mfSetCurrent(ef->mpLightMaterial);
  device.pfnSetCullMode(ef->mCull);
  if (program)
    program->mfSet(1);
  for (int i = 0; i < rb.mnLayers; i++)
    rb.mpSelfDraw->mfDraw(ef, &rb.mpLayers[i]);
  // Unbinds in reverse order of setup: program, then light material.
  if (program)
    program->mfSet(0);
  if (lights)
    SLightMaterial::mfClearCurrent();
}
