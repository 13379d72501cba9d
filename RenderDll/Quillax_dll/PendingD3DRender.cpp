// Bodies that wait for the view, drawing and shader code of this back-end; neutral.
#include "RenderDll/Common/BackEnd.h"
#include "RenderDll/Common/RendElements/Flare.h"
#include "RenderDll/Common/RendElements/ProcTree/TreeElements.h"
#include "RenderDll/Common/RendElements/CRETerrain.h"
#include "RenderDll/Common/Textures/Textures.h"
#include "RenderDll/Quillax_dll/D3DLight.h"
#include "RenderDll/Quillax_dll/D3DRender.h"
#include "RenderDll/Quillax_dll/D3DTextures.h"

int CRender3DD3D::mfDrawParticles(CREParticleSpray*, int) { return 0; }

void FreeTerrainPools() {}
void CRETerrain::mfDrawSectors() {}
void STerrainSector::mfReleaseGeometry() { mGeomInterior = mGeomFull = 0; }

// ---- the back-end boundary ----

bool TexUploadIsBgra()
{
  return true;
}

bool TexRoundDown()
{
  return false;
}

// Without the depth test every corona stays hidden.
void CREFlare::mfCoronaVisibility(float* color)
{
  FlareCoronaColor(this, false, color);
}

// The tree elements keep no device geometry yet and draw nothing.
CREBranches::~CREBranches() { mfFreeArrays(); }
void CREBranches::mfDraw(SEffector*, SEfLayer*) {}
void CREBranches::mfBuildGeometry() {}
CRELeaves::~CRELeaves() { mfFreeArrays(); }
void CRELeaves::mfDraw(SEffector*, SEfLayer*) {}
void CRELeaves::mfBuildGeometry() {}
