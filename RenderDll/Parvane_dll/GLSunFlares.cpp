// The sun flares on GL: the common chain as immediate-mode quads over the finished view. The
// pass also stamps the frame in which the sun was seen, for the screen blend's glare.
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/Passes/SunFlares.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "RenderDll/Parvane_dll/GLTexUnits.h"

namespace
{
void DrawFlare(const SSunFlare& f)
{
  if (f.mpTexture)
    GL_BindTexture(f.mpTexture->mBind);
  const float rgb[3] = {f.mColor.r, f.mColor.g, f.mColor.b};
  glColor3fv(rgb);
  float corners[4][3];
  SunFlareCorners(f, corners);
  glBegin(GL_QUADS);
  for (int i = 0; i < 4; i++)
  {
    glTexCoord2f(gSunFlareSt[i][0], gSunFlareSt[i][1]);
    glVertex3fv(corners[i]);
  }
  glEnd();
}
}  // namespace

void CRender3DOpenGL::mfDrawSunFlares(SSunFlares* set)
{
  RGUARD("CRender3DOpenGL::mfDrawSunFlares")
  {
    if (!r_SunFlares.mIntValue || !set)
      return;

    // Only a sun nothing hides, in front of the eye.
    if (!SunFlaresVisible())
      return;
    const float c = SunFlareCos();
    gSunGlareCos = c;
    if (c <= SUN_FLARE_MIN_COS)
      return;
    gSunGlareFrame = gnFrameID;

    // The chain, in set order over everything.
    if (!set->mpFlares || set->mnFlares <= 0)
      return;
    SunFlaresPlace(set, c);
    mfState(SUN_FLARE_STATE);
    mfSetCullMode(2);
    for (int i = 0; i < set->mnFlares; i++)
      DrawFlare(set->mpFlares[i]);
    glColor3f(1, 1, 1);
  }
  RUNGUARD;
}
