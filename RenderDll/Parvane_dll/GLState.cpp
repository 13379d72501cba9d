// The render-state cache, face culling, the bind cache, the default state of a new context and
// the normalisation cube map.
#include <cmath>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Parvane_dll/GLCVars.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "RenderDll/Parvane_dll/GLTexUnits.h"

int gCullMode = 1;
bool gbCullMirrored;

namespace
{
// Blend factor codes of the state word: source in bits 0-3, destination in bits 4-7; 0 marks
// an invalid code.
const GLenum kSrcBlend[16] = {0, GL_ZERO, GL_ONE, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR,
                              GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA,
                              GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE};
const bool kSrcValid[16] = {false, true, true, true, true, true, true, true, true, true};
const GLenum kDstBlend[16] = {0, GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
                              GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA,
                              GL_ONE_MINUS_DST_ALPHA};
const bool kDstValid[16] = {false, true, true, true, true, true, true, true, true};

// The state a texture unit starts with: the renderer's filters, repeating coordinates.
void DefaultTextureParameters(const CRender3DOpenGL* gl)
{
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLfloat)gl->mTexMinFilter);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLfloat)gl->mTexMagFilter);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (GLfloat)GL_REPEAT);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (GLfloat)GL_REPEAT);
}
}  // namespace

void CRender3DOpenGL::mfState(unsigned int state)
{
  const unsigned int diff = state ^ mCurState;
  if (!diff)
    return;

  if (diff & 0x2000)
  {
    const GLfloat wrap = (GLfloat)((state & 0x2000) ? GL_CLAMP : GL_REPEAT);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  }
  if (diff & 0x100000)
    glDepthFunc((state & 0x100000) ? GL_EQUAL : GL_LEQUAL);

  // Blending. An invalid factor code is refused: no call, and the cached blend byte stays that
  // of the blending still in force, so that the cache keeps describing the driver.
  int badSrc = -1, badDst = -1;
  if (diff & 0xFF)
  {
    const unsigned int low = state & 0xFF;
    if (low == 0xFF)
      state = (state & ~0xFFu) | (mCurState & 0xFF);
    else if (low == 0)
      glDisable(GL_BLEND);
    else
    {
      const unsigned int src = state & 0xF, dst = (state & 0xF0) >> 4;
      if (!kSrcValid[src])
        badSrc = (int)src;
      if (!kDstValid[dst])
        badDst = (int)(state & 0xF0);
      if (badSrc < 0 && badDst < 0)
      {
        glEnable(GL_BLEND);
        glBlendFunc(kSrcBlend[src], kDstBlend[dst]);
      }
      else
        state = (state & ~0xFFu) | (mCurState & 0xFF);
    }
  }

  if (diff & 0x100)
    glDepthMask((state & 0x100) ? GL_TRUE : GL_FALSE);
  if (diff & 0x1000)
    glPolygonMode(GL_FRONT_AND_BACK, (state & 0x1000) ? GL_LINE : GL_FILL);
  if (diff & 0x10000)
  {
    if (state & 0x10000)
      glDisable(GL_DEPTH_TEST);
    else
      glEnable(GL_DEPTH_TEST);
  }

  if (diff & 0x70000000)
    switch ((state >> 28) & 7)
    {
      case 0: glDisable(GL_ALPHA_TEST); break;
      case 1: glEnable(GL_ALPHA_TEST); glAlphaFunc(GL_GREATER, 0.0f); break;
      case 2: glEnable(GL_ALPHA_TEST); glAlphaFunc(GL_LESS, 0.5f); break;
      case 4: glEnable(GL_ALPHA_TEST); glAlphaFunc(GL_GEQUAL, 0.5f); break;
      default: break;  // no such alpha test: the field is only stored
    }

  mCurState = state;

  // Reported last: the host may end the operation from its error print.
  if (badSrc >= 0)
    gpConsole->ErrorPrintf("CRender3DOpenGL::mfState: invalid src blend state bits '%d'", badSrc);
  if (badDst >= 0)
    gpConsole->ErrorPrintf("CRender3DOpenGL::mfState: invalid dst blend state bits '%d'", badDst);
}

// World faces and model triangles are wound clockwise seen from their front, and GL's front
// faces are counter-clockwise: mode 0, the effectors' default, culls GL's front faces and so
// keeps the faces the view sees from the front. A model drawn inside out is wound the wrong way
// by its writer (tools/ModelWriter.cpp winds clockwise from outside); that is mended in the data,
// not here.
// The cache is keyed on the mode and the view's mirror flag: the same mode in a mirrored view
// culls the other faces.
void CRender3DOpenGL::mfSetCullMode(int mode)
{
  const bool mirrored = (gCurView.mFlags & VIEW_MIRROR) != 0;
  if (mode == gCullMode && (mode == 2 || mirrored == gbCullMirrored))
    return;
  if (mode == 2)
    glDisable(GL_CULL_FACE);
  else
  {
    glEnable(GL_CULL_FACE);
    bool back = mode == 1;
    // A mirrored view turns the faces round.
    if (mirrored)
      back = !back;
    glCullFace(back ? GL_BACK : GL_FRONT);
  }
  gCullMode = mode;
  gbCullMirrored = mirrored;
}

void CRender3DOpenGL::mfBindTexture(unsigned int texture)
{
  if (mBoundTex[mnCurTMU] != (int)texture)
  {
    mBoundTex[mnCurTMU] = (int)texture;
    glBindTexture(GL_TEXTURE_2D, texture);
  }
}

void CRender3DOpenGL::mfSetDefaultState()
{
  RGUARD("CRender3DOpenGL::mfSetDefaultState")
  {
    // A new context: unit 0 active, nothing bound, no generation; the caches start from that.
    GL_ForgetUnits();
    glClearColor(1.0f, 0.0f, 0.5f, 0.5f);
    glClearDepth(1.0);
    glCullFace(GL_FRONT);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);

    // The second unit, when there is one: filters, repeat, modulate, switched off.
    if (mFeatures & RFT_MULTITEXTURE)
    {
      GL_SelectTMU(1);
      GL_SetTextureFilter(gl_TextureFilter.mStringValue);
      GL_BindTexture(0);
      DefaultTextureParameters(this);
      GL_SetTexEnv(1, 1);
      glDisable(GL_TEXTURE_2D);
      GL_SelectTMU(0);
    }

    // The first unit, textured.
    // The unit's defaults go to the default texture: the filter pass leaves the table's last
    // texture bound, and the defaults would give it mip filtering whatever its levels.
    glEnable(GL_TEXTURE_2D);
    GL_SetTextureFilter(gl_TextureFilter.mStringValue);
    GL_BindTexture(0);
    DefaultTextureParameters(this);
    GL_SetTexEnv(1, 0);

    glShadeModel(GL_SMOOTH);
    glDepthFunc(GL_LEQUAL);
    glFogf(GL_FOG_MODE, (GLfloat)GL_LINEAR);
    glFogf(GL_FOG_START, 0.0f);
    glFogf(GL_FOG_END, 255.0f);
    glEnableClientState(GL_VERTEX_ARRAY);

    // From here the caches describe the driver.
    mCurState = 0x10100;
    for (unsigned char& m : mTexStageMode)
      m = 1;
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    if (gCullMode != 2)
    {
      glDisable(GL_CULL_FACE);
      gCullMode = 2;
    }
    glDisable(GL_BLEND);
    glEnable(GL_SCISSOR_TEST);

    // The normalisation cube map of DOT3 bump mapping stays bound on the second unit.
    if (mFeatures & RFT_BUMP_DOT3)
    {
      glActiveTextureARB(GL_TEXTURE1_ARB);
      glEnable(GL_TEXTURE_CUBE_MAP_EXT);
      glBindTexture(GL_TEXTURE_CUBE_MAP_EXT, GL_NORMALIZE_CUBE_MAP_NAME);
      GL_BuildNormalizeCubeMap(32);
      glDisable(GL_TEXTURE_CUBE_MAP_EXT);
      glActiveTextureARB(GL_TEXTURE0_ARB);
    }
  }
  RUNGUARD;
}

void GL_BuildNormalizeCubeMap(int size)
{
  if (size <= 0)
    return;
  unsigned char* texels =
      (unsigned char*)RendAlloc(RendArrayBytes((size_t)size * size, 3), "malloc");
  if (!texels)
    return;
  glTexParameteri(GL_TEXTURE_CUBE_MAP_EXT, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_CUBE_MAP_EXT, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_CUBE_MAP_EXT, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_CUBE_MAP_EXT, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  for (int face = 0; face < 6; face++)
  {
    unsigned char* p = texels;
    for (int i = 0; i < size; i++)
    {
      const float t = 2.0f * ((float)i + 0.5f) / (float)size - 1.0f;
      for (int j = 0; j < size; j++)
      {
        const float s = 2.0f * ((float)j + 0.5f) / (float)size - 1.0f;
        float v[3];
        switch (face)
        {
          case 0: v[0] = 1; v[1] = -t; v[2] = -s; break;
          case 1: v[0] = -1; v[1] = -t; v[2] = s; break;
          case 2: v[0] = s; v[1] = 1; v[2] = t; break;
          case 3: v[0] = s; v[1] = -1; v[2] = -t; break;
          case 4: v[0] = s; v[1] = -t; v[2] = 1; break;
          default: v[0] = -s; v[1] = -t; v[2] = -1; break;
        }
        const float length = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int c = 0; c < 3; c++)
          *p++ = (unsigned char)(int)(v[c] / length * 127.0f + 128.0f);
      }
    }
    glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X_EXT + (GLenum)face, 0, GL_RGB8, size, size, 0,
                 GL_RGB, GL_UNSIGNED_BYTE, texels);
  }
  RendDelete(texels);
}
