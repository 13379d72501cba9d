// The null back-end's renderer, its light object, its entry and the boundary operations: every
// one neutral.
#include "tools/NullBackEnd/NullRender.h"

#include <new>

#include "RenderDll/Common/BackEnd.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/RendElements/CRETerrain.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/RenderEntry.h"
#include "RenderDll/Common/RendElements/Flare.h"
#include "RenderDll/Common/Textures/Textures.h"
#include "Shared/RendMemory.h"
#include "tools/NullBackEnd/NullTextures.h"

// Null unless something sets it; while it is null, every program and shader compile below
// succeeds.
PFN_NullShaderCompile gpfnNullShaderCompile;

CRender3DNull::CRender3DNull(int, int)
{
  // No device to open: the null renderer stands open, so that the frame operations run.
  mbOpened = 1;
  mOldViews[0].mnCluster = -1;
  mOldViews[1].mnCluster = -1;
  gnFrameID = 0;
  mLogFile = nullptr;
  // An identity gamma table: entry i holds i.
  for (int i = 0; i < 256; i++)
    mGammaTable[i] = (unsigned char)i;
  // Registered here and unregistered in the destructor.
  RegisterCommonVariables();
}

CRender3DNull::~CRender3DNull()
{
  if (mpFrameBlock)
  {
    // The batch is reset first if it was carved from this block, so it does not point into freed
    // memory.
    if (gRenderBatch.mpBlock == mpFrameBlock)
      gRenderBatch = SRenderBatch{};
    RendDelete(mpFrameBlock);
  }
  UnRegisterCommonVariables();
  // Entry objects are released and gpRender is cleared only when this object is the current
  // renderer.
  if (gpRender == this)
  {
    RenderReleaseEntryObjects();
    gpRender = nullptr;
  }
}

// A batch in system memory: the shared steps without a vertex ring.
void CRender3D::mfRB_Begin(SEffector* ef, int fog)
{
  RBReleaseTemporaries();
  RBTakeEffector(ef, fog);
  // A world batch clears the screen flag and takes the effector's vertex format, while mfRB_Reset
  // sets the flag and passes 4 instead.
  gRenderBatch.mbScreen = 0;
  RBSetVertexLayout(ef, RBRenderFormatOf(ef));
  RBUpdateLightStyles();
}

void CRender3D::mfRB_Reset(SEffector* ef)
{
  RBReleaseTemporaries();
  RBTakeEffector(ef, 0);
  gRenderBatch.mbScreen = 1;
  RBSetVertexLayout(ef, 4);
}

STexPic* CRender3DNull::mfLoadTexture(const char* name, int flags, int bindKind, int kind)
{
  return TexStandInLoad(name, flags, bindKind, kind);
}

STexPic* CRender3DNull::mfLoadPalTexture(const char* name, int flags, int, int bindKind, int kind)
{
  return TexStandInLoad(name, flags, bindKind, kind);
}

STexPic* CRender3DNull::mfCreateTexture(const char* name, int width, int height, int flags,
                                        const unsigned char*, int)
{
  return TexStandInCreate(name, width, height, flags);
}

namespace
{
// Lightmap pages and light styles go nowhere.
class CLightNull final : public CLight
{
public:
  void mfUploadBlock(unsigned char*) override {}
  void mfBeginUploadBlocks(CModel*) override {}
  void mfEndUploadBlocks() override {}
  int mfUpdateStyles(STexPic*) override { return 1; }
};

CRender3D* ConstructRenderer(void* block, int a, int b)
{
  // Builds the renderer in the caller's block with placement new; kNull carries
  // sizeof(CRender3DNull) next to this constructor.
  return new (block) CRender3DNull(a, b);
}

CLight* NewLight()
{
  return RendNewTagged<CLightNull>("new");
}

void DeleteLight(CLight* light)
{
  RendDestroy(static_cast<CLightNull*>(light));
}

const SBackEndEntry kNull = {
  4, 0, "new CRender3DNull", sizeof(CRender3DNull), ConstructRenderer, NewLight, DeleteLight,
};

// Programs and shaders that accept any declaration, or what the checker accepts, and draw
// nothing.
class CVProgramNull : public CVProgram
{
public:
  int mfCompile(char* text, SEffector* ef) override
  {
    // Passes true for vertex programs and false for pixel shaders to the installed check; with no
    // check installed, any text compiles.
    return gpfnNullShaderCompile ? gpfnNullShaderCompile(true, mName, text, ef) : 1;
  }
  // Marks the program set up and returns 1.
  int mfActivate() override { return mbSetUp = 1; }
};

class CPShaderNull : public CPShader
{
public:
  int mfCompile(char* text, SEffector* ef) override
  {
    return gpfnNullShaderCompile ? gpfnNullShaderCompile(false, mName, text, ef) : 1;
  }
  int mfActivate() override { return 1; }
};

CVProgram* MakeVProgram()
{
  return RendNewTagged<CVProgramNull>("new CVProgram");
}

CPShader* MakePShader()
{
  return RendNewTagged<CPShaderNull>("new CPShader");
}
}  // namespace

extern "C" CRender3D* PackageRenderConstructor(int a, int b, SHostServices* services)
{
  return RenderPackageConstruct(a, b, services, kNull);
}

// ---- the boundary ----

// No depth buffer hides anything: every corona is seen.
void CREFlare::mfCoronaVisibility(float* color)
{
  // Passes true for visibility, so every corona gets its colour.
  FlareCoronaColor(this, true, color);
}

int STexLayer::mfSetTexture(int, int)
{
  // Succeeds only when the layer has a texture; both arguments are ignored.
  return mpTexture ? 1 : 0;
}

CVProgram* CVProgram::mfForName(const char* name, int findOnly)
{
  return VProgramForName(name, findOnly, MakeVProgram);
}

void CVProgram::mfClearAll()
{
  VProgramClearAll();
}

CPShader* CPShader::mfForName(const char* name, int findOnly)
{
  return PShaderForName(name, findOnly, MakePShader);
}

void CPShader::mfClearAll()
{
  PShaderClearAll();
}

STexPic* ImageToTexture(const CImageFile* image, const char* name, const char*, uint32_t flags,
                        int bindKind, int type, int number)
{
  uint8_t* pixels = nullptr;
  int payload = 0;
  STexPic* pic = TexFromImage(image, name, flags, bindKind, type, number, &pixels, &payload);
  // Frees the pixel buffer unless it became the picture's own data, which includes the case where
  // no picture came back.
  if (pixels != (pic ? pic->Data : nullptr))
    RendDelete(pixels);
  // The global count grows only when the picture's number equals the current count.
  if (pic && pic->mNumber == gnTexPics)
    gnTexPics++;
  return pic;
}

bool TexUploadIsBgra()
{
  return false;
}

STexPic* TexInfoForName(const char* name, int number, int type, char* packPath)
{
  return GL_TextureInfoForName(name, number, type, packPath);
}

bool TexRoundDown()
{
  return false;
}

// No device: the tests set their registry up themselves.
bool RenderLoadDefaultTextures()
{
  return false;
}

// Terrains draw nothing and keep no geometry.
void CRETerrain::mfDrawSectors() {}
void InitTerrainPools() {}
void STerrainSector::mfBuildGeometry() {}
void STerrainSector::mfDraw() {}
void STerrainSector::mfDrawFar() {}
void STerrainSector::mfDrawFarRows(int) {}

void STerrainSector::mfReleaseGeometry()
{
  // Both geometry fields are zeroed and nothing else is held.
  mGeomInterior = mGeomFull = 0;
}
