#include "RenderDll/Common/Render3D.h"

#include <cstdarg>
#include <cstring>

#include "Platform/Win32/Clock.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Common/Textures/Textures.h"
#include "Shared/Basic/Names.h"
#include "Shared/Paths.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RendElements/ParticleSpray.h"
#include "RenderDll/Common/RendElements/PolyBlend.h"
#include "RenderDll/Common/RendElements/ClientPoly.h"
#include "RenderDll/Common/RendElements/CRETerrain.h"
#include "RenderDll/Common/RendElements/WorldElements.h"
#include "RenderDll/Common/RendItems.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/RenderStatus.h"
#include "RenderDll/Common/Models/ModelMesh.h"

CRender3D* gpRender;
int gnBackEndKind;
int gbSwapRB;
int gnFrameID;
float gSunDir[3];
float gTime;
float gObjTime;

// The status report's cached host variable and its frame timing.
static SHostCVar* spPrintRenderStatus;
static int snStatusCountdown = 1;
static float sfStatusPrevTime = -1.0f;
static float sfStatusFrameTime = 0.0f;

CRender3D::~CRender3D()
{
  spPrintRenderStatus = nullptr;
}

int CRender3D::mfGetBackEndKind()
{
  return gnBackEndKind;
}

CModel* CRender3D::mfLoadModel(const char* name, int flags)
{
  CModel* model = nullptr;
  RGUARD("CRender3D::mfLoadModel")
  {
    model = CModel::mfForName(name, (flags & 1) ? 0 : 1);
  }
  RUNGUARD;
  return model;
}

int CRender3D::mfIsOpen()
{
  return mbOpened;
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
      float now = (float)((double)ReadTimeStamp() * gSecondsPerTick);
      if (sfStatusPrevTime != -1.0f && sfStatusPrevTime != now)
        sfStatusFrameTime = (now - sfStatusPrevTime) * 0.1f;
      sfStatusPrevTime = now;
      snStatusCountdown = 10;
    }
    snStatusCountdown--;
    if (sfStatusFrameTime == 0.0f)
      return;

    mfSetFont(0);
    if (gpTextY)
      *gpTextY = mHeight - 8;
    StatusLine(this, "Game fps: %f\n", 1.0f / sfStatusFrameTime);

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

int CRender3D::mfPrintEchoReply(long reply)
{
  int result = 0;
  RGUARD("CRender3D::mfPrintEchoReply")
  {
    char text[64];
    snprintf(text, sizeof(text), "echo reply: %lu  ", (unsigned long)(reply < 0 ? 0 : reply));
    mfSetFont(0);
    if (gpTextY)
      *gpTextY = mHeight - 8;
    if (gpTextX)
      *gpTextX = mWidth - 8 * (int)strlen(text);
    result = mfPrintText(text, 3, -1, 1);
  }
  RUNGUARD;
  return result;
}

int CRender3D::mfGetStencilShadows()
{
  int shadows = r_Shadows.mIntValue;
  return (shadows && mStencilBits > 3) ? shadows : 0;
}

CRendElement* CRender3D::mfCreateRE(int type)
{
  return ClientEffectCreateForHost(type);
}








void CRender3D::mfLog(const char* format, ...)
{
  if (!mLogFile)
    return;
  va_list args;
  va_start(args, format);
  vfprintf(mLogFile, format, args);
  va_end(args);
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
  mFrontEndTime = 0;
}

void CRender3D::mfDrawBorderTiles()
{
  RGUARD("CRender3D::mfDrawBorderTiles")
  {
    const int x = gHostView.mViewport[0], y = gHostView.mViewport[1];
    const int w = gHostView.mViewport[2], h = gHostView.mViewport[3];
    if (x == 0)
      return;
    const int number = mfGetTexForName(r_BorderTexture.mStringValue ? r_BorderTexture.mStringValue : "", 0);
    float colour[4] = {0.988235f, 0.988235f, 0.988235f, 1.0f};
    SPicRect tiles[4] = {
      {0, 0, x, mHeight},                       // left
      {x + w, 0, mWidth - x - w, mHeight},      // right
      {x, 0, w, y},                             // top
      {x, y + h, w, mHeight - y - h},           // bottom
    };
    // Each tile shows the picture at one texel a pixel, so that it repeats across the border.
    for (SPicRect& tile : tiles)
    {
      SPicRect source = tile;
      mfDrawPartialPicForNum(number, &tile, &source, colour, 2);
    }
  }
  RUNGUARD;
}

void CRender3D::mfFreeLoaded()
{
  EffectorsFreeLoaded();
  // The interned names indexed those scripts; nothing else holds one once models and effectors
  // are gone.
  CName::mfFreeTable();
  for (int i = 0; i < MAX_TEXPICS; i++)
    GL_FreeTexPic(i);
  gnTexPics = gnKeptTexPics = 0;
  mpNoTexture = mpWhiteTexture = mpFlareDotTexture = mpFogTexture = nullptr;
  memset(gLightmapPics, 0, sizeof(gLightmapPics));
  gnLightmapPics = 0;
  for (SFontInfo& font : mFonts)
  {
    font.mpEffector = nullptr;
    font.mnGlyphs = 0;
  }
}

unsigned int PictureState(int flags)
{
  return (flags & 1) ? 0x10065u : ((unsigned int)flags | 0x10000u);
}
