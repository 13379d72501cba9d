#include "RenderDll/Common/RenderStatus.h"

#include <cstdarg>
#include <cstring>

#include "Platform/Win32/Clock.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Models/ModelMesh.h"
#include "RenderDll/Common/RendElements/CRETerrain.h"
#include "RenderDll/Common/RendElements/ClientPoly.h"
#include "RenderDll/Common/RendElements/ParticleSpray.h"
#include "RenderDll/Common/RendElements/PolyBlend.h"
#include "RenderDll/Common/RendElements/WorldElements.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Common/Textures/Textures.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/View/RenderView.h"
#include "Shared/Paths.h"

// The status report's cached host variable and its frame timing.
static SHostCVar* spPrintRenderStatus;
static int snStatusCountdown = 1;
// Seconds since the clock's start in double: a float's step at three days is 1/128 s, and the
// mean of ten frames would read whole steps of it.
static double sfStatusPrevTime = -1.0;
static double sfStatusFrameTime = 0.0;

void RenderStatusForget()
{
  spPrintRenderStatus = nullptr;
}

// Prints one status line at the left edge; the printer advances the host's Y cursor.
static void StatusLine(CRender3D* r, const char* format, ...)
{
  char line[512];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  if (gpTextX)
    *gpTextX = 4;
  r->mfPrintText(line, 3, -1, 1);
}

void RenderPrintUsage(CRender3D* r)
{
  RGUARD("CRender3D::mfPrintUsage")
  {
    // The copies fill consecutive ids from the first copy id; the count stops at the first gap.
    int copies = 0;
    for (int id = EF_COPY_BASE; id < 2048 && id < gEffectors.Num() && gEffectors[id]; id++)
      copies++;
    StatusLine(r, "%s", FormatStatic("Used %d Total Textures\n", gnTexPics));
    StatusLine(r, "%s", FormatStatic("Used %d Total Effectors\n\n", gEf.mnEffectors));
    StatusLine(r, "%s", FormatStatic("Used %d Total Copy Effectors\n\n", copies));
  }
  RUNGUARD;
}

void CRender3D::mfPrintRenderStatus(int)
{
  RGUARD("CRender3D::mfPrintRenderStatus")
  {
    if (!spPrintRenderStatus)
    {
      spPrintRenderStatus = gpfnFindVariable ? gpfnFindVariable("scr_printrenderstatus") : nullptr;
      if (!spPrintRenderStatus)
        return;
    }

    // The frame time is the mean over ten calls, renewed every ten calls.
    if (snStatusCountdown <= 0)
    {
      const double now = (double)ReadTimeStamp() * gSecondsPerTick;
      if (sfStatusPrevTime != -1.0 && sfStatusPrevTime != now)
        sfStatusFrameTime = (now - sfStatusPrevTime) * 0.1;
      sfStatusPrevTime = now;
      snStatusCountdown = 10;
    }
    snStatusCountdown--;
    if (sfStatusFrameTime == 0.0)
      return;

    mfSetFont(0);
    if (gpTextY)
      *gpTextY = mHeight - 8;
    StatusLine(this, "Game fps: %f\n", 1.0 / sfStatusFrameTime);

    mfSetFont(0);
    switch (spPrintRenderStatus->mIntValue)
    {
      case 2: FacePrintStatus(); break;
      case 3: CurvePrintStatus(); break;
      case 4: ModelPrintStatus(); break;
      case 5: ClientPolyPrintStatus(); break;
      case 6: PolyBlendPrintStatus(); break;
      case 7: ParticleSprayPrintStatus(); break;
      case 8: TriMeshPrintStatus(); break;
      case 9: TerrainPrintStatus(); break;
      case 10: mfPrintUsage(); break;
      default:
        StatusLine(this, "Render Elements: %i\n", mnRendElements);
        StatusLine(this, "Render Effectors: %i\n", mnRendEffectors);
        StatusLine(this, "Render vertexes: %i\n", mnRendVerts);
        StatusLine(this, "Render triangles: %i\n", mnRendPassIndices / 3);
        StatusLine(this, "Render triangles by pass: %i\n", mnRendIndices / 3);
        if (gnBackEndKind == 4)  // only Parvane keeps fenced vertex memory
        {
          StatusLine(this, "Num non finished fences: %i\n", mnStalledFences);
          StatusLine(this, "Num fences: %i\n", mnFenceUses);
        }
        if (r_MeasureOverdraw.mIntValue)
        {
          int pixels = mWidth * mHeight;
          StatusLine(this, "Overdraw: %.2f\n", mfOverdrawSamples / (float)(pixels > 0 ? pixels : 1));
        }
        StatusLine(this, "\nGeneral status info:\n");
        break;
    }

    if (gppViewHit && *gppViewHit && (*gppViewHit)->mpEffector)
    {
      // The material is the host's record, whose name the host keeps after the fields we write.
      const SHostMaterial* m = (const SHostMaterial*)(*gppViewHit)->mpEffector->mhMaterial;
      const char* material = m ? m->mName : nullptr;
      if (material)
        StatusLine(this, "Hit Effector: %s,     Material: %s\n\n", (*gppViewHit)->mName, material);
      else
        StatusLine(this, "Hit Effector: %s,     Material: NULL\n\n", (*gppViewHit)->mName);
    }
    // Without a world there is no leaf to name.
    if (gpWorld)
      StatusLine(this, "Leaf Occlude: %d\n", ViewLeafIndex());
  }
  RUNGUARD;
}

CRendElement* CRender3D::mfCreateRE(int type)
{
  return ClientEffectCreateForHost(type);
}








void CRender3D::mfResetFrameStats()
{
  gnRendItems = 0;
  gWorldElementStats = SWorldElementStats{};
  gnPolysRendered = gnPolysOccluding = gnAnimPolysRendered = gnAnimPolysOccluding = 0;
  gnPolyBlendVerts = gnPolyBlendIndices = 0;
  gnSprayIndices = gnSprayVerts = gnParticlesRendered = gnSpraysRendered = gnSpraysAdded = 0;
  gModelStats = SModelStats{};
  gTerrainStats = STerrainStats{};
  gbSurfaceWithoutElement = 0;
  gnEntities = gHostView.mnEntities;
  mnRendEffectors = mnRendVerts = mnRendPassIndices = mnRendIndices = mnRendElements = 0;
  mnStalledFences = mnFenceUses = 0;
  mbFrameCleared = 0;
  mnPortalDepth = 0;
  mpCurPortal = nullptr;
  mnPortalGroups = mnPortalViews = 0;
  gnClientPolysRendered = gnClientPolysOccluded = gnClientPolyVerts = gnClientPolyIndices = 0;
  mnDepthPartitions = mnCurPartition = 0;
  gbSkyVisible = 0;
  mfOverdrawSamples = 0;
  mFrontEndTime = mDeviceWaitTime = 0;
}
