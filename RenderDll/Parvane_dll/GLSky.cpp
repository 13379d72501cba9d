// The sky pass on GL: the common pass's fans in immediate mode, with the depth range squeezed to
// the far plane so that whatever the view draws afterwards covers it.
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Passes/SkyPass.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "RenderDll/Parvane_dll/GLTexUnits.h"

namespace
{
// The outline of r_ShowLines, a little under white so that it shows on white clouds.
const float kOutlineGrey = 0.988235f;

STexPic* FirstTexture(const SEfLayer& layer)
{
  const STexLayer* tl = layer.mTexLayers.Num() ? layer.mTexLayers[0] : nullptr;
  return tl ? tl->mpTexture : nullptr;
}

class CGLSkyPainter final : public CSkyPainter
{
public:
  explicit CGLSkyPainter(CRender3DOpenGL* gl) : mpGL(gl)
  {
    for (int k = 0; k < 3; k++)
      mOutlineColor[k] = kOutlineGrey;
  }

  void mfCullNone() override { mpGL->mfSetCullMode(2); }
  void mfBindCloudLayer(const SEfLayer& layer) override { BindLayer(layer); }
  void mfBindBoltLayer(const SEfLayer& layer) override { BindLayer(layer); }
  void mfBeginOutline() override
  {
    if (mpGL->mpWhiteTexture)
      GL_BindTexture(mpGL->mpWhiteTexture->mBind);
    glColor3f(1, 1, 1);
    mpGL->mfState(SKY_STATE_OUTLINE);
  }
  void mfBeginFaces(unsigned state) override
  {
    mpGL->mfState(state);
    glColor4f(1, 1, 1, 1);
    glDisable(GL_CULL_FACE);
  }
  void mfBindFace(STexPic* pic) override { GL_BindTexture(pic->mBind); }
  void mfDrawFan(const SSkyVertex* v, int n) override
  {
    glBegin(GL_TRIANGLE_FAN);
    for (int i = 0; i < n; i++)
    {
      glTexCoord2f(v[i].mSt[0], v[i].mSt[1]);
      glColor4fv(v[i].mColor);
      glVertex3fv(v[i].mPos);
    }
    glEnd();
  }

private:
  // The layer's first texture through the bind cache, and its state.
  void BindLayer(const SEfLayer& layer)
  {
    if (STexPic* pic = FirstTexture(layer))
      GL_BindTexture(pic->mBind);
    mpGL->mfState(layer.mState);
  }
  CRender3DOpenGL* mpGL;
};
}  // namespace

void CRender3DOpenGL::mfDrawSky()
{
  RGUARD("CRender3DOpenGL::mfDrawSky")
  {
    // Only a visible sky of a world with a sky box, and not where a sky zone stands for it.
    if (!SkyPassWanted(true))
      return;

    // Behind everything.
    glDepthRange(1.0, 1.0);
    CGLSkyPainter painter(this);
    SkyPass(painter);

    // The view's own depth range and depth writes again.
    glDepthRange(mDepthMin, mDepthMax);
    mfState(SKY_STATE_AFTER);
  }
  RUNGUARD;
}
