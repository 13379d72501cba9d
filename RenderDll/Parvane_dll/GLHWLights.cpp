// Fixed-function lighting for the sun and the frame's dynamic lights, and the light material
// handed to it.
#include <initializer_list>

#include "RenderDll/Common/Effectors/LightMaterial.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"

namespace
{
// GL_LIGHT0 + 7 is the last light every driver has; lights past it are never named, so the mask
// never shifts past bit 7 either.
const int kMaxHWLights = 8;

void SetSide(GLenum face, const SLightMaterialSide& side)
{
  glMaterialfv(face, GL_AMBIENT, &side.mAmbient.r);
  glMaterialfv(face, GL_DIFFUSE, &side.mDiffuse.r);
  glMaterialfv(face, GL_SPECULAR, &side.mSpecular.r);
  glMaterialfv(face, GL_EMISSION, &side.mEmission.r);
  glMaterialf(face, GL_SHININESS, side.mShininess);
}
}  // namespace

void CRender3DOpenGL::mfSetHWLight(int index, const float* position, const float* diffuse,
                                   const float* specular, float constant, float linear,
                                   float quadratic)
{
  if (index < 0 || index >= kMaxHWLights)
    return;
  // The scene's ambient and a local viewer, for every light.
  const float ambient[4] = {0.4f, 0.4f, 0.4f, 1.0f};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);

  const GLenum light = GL_LIGHT0 + (GLenum)index;
  glLightfv(light, GL_POSITION, position);
  glLightfv(light, GL_DIFFUSE, diffuse);
  glLightfv(light, GL_SPECULAR, specular);
  glLightf(light, GL_CONSTANT_ATTENUATION, constant);
  glLightf(light, GL_LINEAR_ATTENUATION, linear);
  glLightf(light, GL_QUADRATIC_ATTENUATION, quadratic);
  glEnable(light);
  mHWLightMask |= 1 << index;
}

void CRender3DOpenGL::mfEnableHWLights(int on)
{
  // The lights are GL state: a closed renderer has none to switch.
  if (!GL_HasContext())
    return;
  if (!on)
  {
    if (mHWLightMask)
    {
      glDisable(GL_LIGHTING);
      for (int i = 0; i < kMaxHWLights; i++)
        if (mHWLightMask & (1 << i))
          glDisable(GL_LIGHT0 + (GLenum)i);
    }
    mHWLightMask = 0;
    return;
  }

  // Light 0 is the sun, a directional light, while a sun flare is current.
  const float white[4] = {1, 1, 1, 1};
  // The slot hands out the holder of the current flare, not the flare.
  void* const* flare = (void* const*)mfGetCurFlare();
  if (flare && *flare)
  {
    const float sun[4] = {gSunDir[0], gSunDir[1], gSunDir[2], 0};
    mfSetHWLight(0, sun, white, white, 0, 0, 0);
  }
  // Dynamic light i is light i + 1, gaps and all; those past the last light stay dark.
  for (int i = 0; i < gnDynLights && i < MAX_DYN_LIGHTS && i + 1 < kMaxHWLights; i++)
  {
    const SDynLight& l = gDynLights[i];
    if (l.mFlags & 1)
      continue;
    const float position[4] = {l.mOrigin[0], l.mOrigin[1], l.mOrigin[2], 1};
    const float diffuse[4] = {l.mColor[0], l.mColor[1], l.mColor[2], 1};
    mfSetHWLight(i + 1, position, diffuse, white, 0, 1, 0.1f);
  }
  if (mHWLightMask)
    glEnable(GL_LIGHTING);
}

int CRender3DOpenGL::mfSetHWMaterial(SLightMaterial* material, int on)
{
  if (!GL_HasContext())
    return 0;
  if (!on || !material)
  {
    // Everything black, and the lights off.
    glDisable(GL_COLOR_MATERIAL);
    const float zero[4] = {0, 0, 0, 0};
    for (GLenum face : {GL_FRONT, GL_BACK})
    {
      glMaterialf(face, GL_SHININESS, 0);
      for (GLenum what : {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION})
        glMaterialfv(face, what, zero);
    }
    mfEnableHWLights(0);
    return 1;
  }
  switch (material->mnSide)
  {
  case 0:
    SetSide(GL_FRONT, material->mFront);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
    break;
  case 1:
    SetSide(GL_BACK, material->mBack);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
    break;
  case 2:
    SetSide(GL_FRONT, material->mFront);
    SetSide(GL_BACK, material->mBack);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    break;
  default:
    break;
  }
  glEnable(GL_COLOR_MATERIAL);
  mfEnableHWLights(1);
  return 1;
}
