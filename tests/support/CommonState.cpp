// The common code's part of the reset between tests.
#include <cstdio>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Effectors/LightMaterial.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include "RenderDll/Common/ProcTextures/GlassProcedure.h"
#include "RenderDll/Common/ProcTextures/WaterProcedure.h"
#include "RenderDll/Common/RendElements/ClientPoly.h"
#include "RenderDll/Common/RendElements/ProcTree/TreeTables.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/RendElements/ParticleSpray.h"
#include "RenderDll/Common/RendElements/PolyBlend.h"
#include "RenderDll/Common/RendElements/CRETerrain.h"
#include "RenderDll/Common/Batch/RenderBatchShutdown.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/Passes/ShadowOverlay.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Common/Textures/Textures.h"
#include "tests/support/ProcessState.h"

namespace
{
// Every common console-variable record, with no host value and no change mark, and the values the
// frame, the view, the world and the lightmaps start from.
std::vector<CKeptValue> CommonValues()
{
  std::vector<CKeptValue> kept = {gnBackEndKind, gbSwapRB,     gnFrameID,     gTime,
                                  gObjTime,      gSunDir,      gnRendItems,   gHostView,
                                  gCurView,      gpCurObject,  gnCurEntity,   gpCurModel,   gpLightObject,
                                  gpWorld,       gWorldVersion51, gnLightmapPics, gLightmapPics,
                                  gDirtyLightmapLists, gCurLightMaterial, gCurFlare,
                                  gnTexPics,     gnKeptTexPics,
                                  gMainView,     gnDynLights,  gpSkyEffector, gpLightningEffector,
                                  // the sky box's pictures, which the last test's texture table held
                                  gEf.mSkyBox,
                                  gbSaidEntityLimit, gbSaidDynLightLimit, gbSaidZNear, gSaidZNear,
                                  gSunGlareFrame, gSunGlareCos, gShadowFrame, gbSkyVisible, gpLightStyleColors,
                                  gnVisFrame,    gnSkyVisFrame, gDynLights,   gModelStats,
                                  gnBoneObjects, gModelMatrix,
                                  gnClientPolys, gnClientPolys2D, gnClientPolysRendered,
                                  gnClientPolysOccluded, gnClientPolyVerts, gnClientPolyIndices,
                                  // the procedures' tables are rebuilt from the reseeded generator
                                  gbProcTablesBuilt, gProcRandomPos, gWaterTouch, gGlassTouch,
                                  // the client-effect elements' counters and shared state
                                  gnPolysRendered, gnPolysOccluding, gnAnimPolysRendered,
                                  gnAnimPolysOccluding, gnPolyBlendVerts, gnPolyBlendIndices,
                                  gnSprayIndices, gnSprayVerts, gnParticlesRendered, gnSpraysRendered,
                                  gnSpraysAdded, gSparkOrigin,
                                  gObjAxes, gObjViewPos,
                                  // the trees' generator starts again from its state at load
                                  gTreeRandomState,

                                  gnTerrainTextures, gpTerrainCoverTex, gTerrainStats};
  for (SHostCVar* v : gCommonCVars)
    kept.emplace_back(*v);
  return kept;
}
const std::vector<CKeptValue> kCommonValues = CommonValues();
}  // namespace

void ReleaseRendererState()
{
  // The registries and models hold blocks of the last test's host, and so do the fog layers of the
  // last batch.
  RBShutdown();
  EffectorShutdown();
  CTexProcedure::mfClearAll();
  SLightMaterial::mfFreeAll();
  CModel::mfClearAll();

  // The renderer's log file, then the renderer, which takes its console variables back from the host and frees what its entry
  // made beside it; a light object a test lent is the test's own.
  if (gpRender && gpRender->mLogFile)
  {
    fclose(gpRender->mLogFile);
    gpRender->mLogFile = nullptr;
  }
  delete gpRender;
  gpRender = nullptr;
  gpLight = nullptr;
  UnRegisterCommonVariables();

  // The texture table, after the registries that pointed into it.
  if (gTerrainCoverPieces.Data)
    gTerrainCoverPieces.Empty();
  for (int i = 0; i < MAX_TEXPICS; i++)
    GL_FreeTexPic(i);
}

void ResetCommonState()
{
  RestoreKept(kCommonValues);
}
