// The null back-end: a renderer of our own whose every back-end operation is neutral, defining
// the whole back-end boundary (RenderDll/Common/BackEnd.h). The common code's tests, tools,
// benchmarks and fuzzers link it instead of a plug-in; its PackageRenderConstructor runs the
// common entry steps as a plug-in's does.
#pragma once

#include "RenderDll/Common/Render3D.h"

struct SSunFlares;

extern "C" CRender3D* PackageRenderConstructor(int a, int b, SHostServices* services);

struct SEffector;

// The null back-end's vertex programs and pixel shaders accept any declaration (the body of a
// DeclareVProgram or DeclarePShader section) and keep nothing of it. A checker set here compiles
// the body instead, as a plug-in would; its result is the compile's: 0 drops the declaration.
using PFN_NullShaderCompile = int (*)(bool vertex, const char* name, char* text, SEffector* ef);
extern PFN_NullShaderCompile gpfnNullShaderCompile;

// Opens nothing and draws nothing. Textures by name are records of the texture table with the
// size of their image file (NullTextures.h); nothing is uploaded anywhere.
class CRender3DNull : public CRender3D
{
public:
  CRender3DNull(int a, int b);
  ~CRender3DNull() override;

  int mfOpen(const char*) override { return 0; }
  int mfSetActive(int) override { return 0; }
  int mfClose(int) override { return 0; }
  int mfLock(int, float, float, float) override { return 0; }
  void mfUnLock() override {}
  void mfAllocRenderBuffer() override {}
  void mfRenderFrame(SHostView*) override {}
  int mfClearColor(int, float, float, float, float) override { return 0; }
  void mfDrawPoints(const float*, int, const float*, int) override {}
  void mfDrawLines(const float*, int, const float*, int) override {}
  int mfDrawPicForName(const char*, int, int, int, int, int) override { return 0; }
  int mfDrawPicForNum(int, int, int, int, int, int) override { return 0; }
  int mfDrawPicForTex(STexPic*, int, int, int, int, int) override { return 0; }
  int mfDrawPic(int, int, int, int, int) override { return 0; }
  int mfDrawPartialPicForTex(STexPic*, SPicRect*, SPicRect*, const float*, int) override
  {
    return 0;
  }
  int mfDrawPartialPicForNum(int, SPicRect*, SPicRect*, const float*, int) override { return 0; }
  // Nothing, outside mfDrawFrame; in it, the batch end both back-ends run with nothing drawn.
  void mfRB_End() override;
  int mfGetTexForName(const char*, int) override { return 0; }
  int mfGetPicForNum(int, unsigned char**, int*, int*, int*) override { return 0; }
  void mfReadPixels(unsigned char*) override {}
  STexPic* mfLoadTexture(const char* name, int flags, int, int kind) override;
  int mfCreateSubTexture(int, int, int, STexPic*, const unsigned char*, int) override { return 0; }
  STexPic* mfLoadPalTexture(const char* name, int flags, int, int, int kind) override;
  void mfUploadTexture(int, const unsigned char*, int, int, int, int) override {}
  int mfUpdateTexture(STexPic*, const unsigned char*, int, int, int, int, int) override { return 0; }
  void mfSetTexture(int, int) override {}
  STexPic* mfCreateTexture(const char* name, int width, int height, int flags,
                           const unsigned char* pixels, int kind) override;
  int mfCreateVideoSurface(int, int, int, int*, int*) override { return 0; }
  void mfFreeVideoSurface(int) override {}
  void mfUpdateVideoSurface(int, int, const unsigned char*) override {}
  unsigned char* mfGetGammaTable() override { return mGammaTable; }
  unsigned char* mfGetPreGammaTable() override { return mGammaTable; }
  int mfRebindTextures() override { return 0; }
  PFN_RenderRoutine mfGetRenderRoutine(int) override { return nullptr; }
  void mfBuildDefault() override {}
  void mfFreeResources(int) override {}
  const char* mfGetDriverName() override { return ""; }
  int mfSetDriverName(const char*) override { return 0; }
  int mfBeginScenePass(int) override { return 0; }
  int mfRenderWarpZone(SPortalGroup*, SRenderView*) override { return 0; }
  int mfDrawParticles(CREParticleSpray*, int) override { return 0; }
  int mfSetHWMaterial(SLightMaterial*, int) override { return 0; }
  void mfEnableHWLights(int) override {}
  void mfPrintUsage() override {}

  // The frame the fuzzers draw with what they loaded: the host's frame as a back-end runs it (the
  // common walk of the view, the sky pass, the draw loop with entity lights), each batch ended as
  // a back-end ends it (evaluated, its layers' coordinates and colours computed), nothing drawn.
  // Its render buffer is a host block of small limits, made at the first frame and kept.
  void mfDrawFrame(SHostView* view);
  // The steps of a frame that RenderFrame asks of a back-end.
  void mfStartRenderFrame();
  void mfEndRenderFrame() {}
  void mfRenderView(SRenderView* view);
  void mfDrawSunFlares(SSunFlares*) {}
  void mfDrawScreenBlend() {}

  unsigned char mGammaTable[256];  // identity: both gamma tables of a renderer without a device
  bool mbDrawsFrame = false;       // within mfDrawFrame: batches are ended, not dropped
  unsigned char* mpFrameBlock = nullptr;  // mfDrawFrame's render buffer; owned, a host block
};
