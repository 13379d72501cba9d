// The fixed register-combiner set-ups of DOT3 bump mapping: mode 0 switches the combiners off,
// 1 and 2 the diffuse term (2 with the self-shadowing weight), 3 and 4 the specular term, 5 the
// vertex-colour form. Each set-up is a table of combiner calls.
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "RenderDll/Parvane_dll/GLTexUnits.h"
#include "Platform/WGL/GLDefsNV.h"

namespace
{
// One combiner call of a set-up.
enum ECombinerOp
{
  CO_END,
  CO_GENERAL,      // glCombinerParameteriNV (GL_NUM_GENERAL_COMBINERS_NV, a)
  CO_CONSTANT,     // glCombinerParameterfvNV (GL_CONSTANT_COLOR0_NV + a, kConstants[b])
  CO_INPUT,        // glCombinerInputNV (combiner a, portion b, variable c, input d, mapping e, usage f)
  CO_OUTPUT,       // glCombinerOutputNV (combiner a, portion b, ab c, cd d, sum e, scale f; dot
                   // products and mux from the bits of g: 1 ab, 2 cd, 4 mux)
  CO_FINAL,        // glFinalCombinerInputNV (variable c, input d, mapping e, usage f)
};
struct SCombinerCall
{
  ECombinerOp mOp;
  GLenum a, b, c, d, e, f, g;
};

const float kConstants[2][4] = {{0.5f, 0.5f, 0.5f, 1.0f}, {0.3f, 0.3f, 0.3f, 0.3f}};

const GLenum C0 = GL_COMBINER0_NV, C1 = GL_COMBINER0_NV + 1;
const GLenum T0 = GL_TEXTURE0_ARB, T1 = GL_TEXTURE1_ARB;
const GLenum VA = GL_VARIABLE_A_NV, VB = GL_VARIABLE_B_NV, VC = GL_VARIABLE_C_NV,
             VD = GL_VARIABLE_D_NV, VE = GL_VARIABLE_E_NV, VF = GL_VARIABLE_F_NV,
             VG = GL_VARIABLE_G_NV;
const GLenum EXPAND = GL_EXPAND_NORMAL_NV, INVERT = GL_UNSIGNED_INVERT_NV,
             SIGNED = GL_SIGNED_IDENTITY_NV, PLAIN = GL_UNSIGNED_IDENTITY_NV;
const GLenum S0 = GL_SPARE0_NV, S1 = GL_SPARE1_NV, NO = GL_DISCARD_NV;
const GLenum kDotAB = 1, kMux = 4;

// The bump normal (unit 0) dotted with the light or half vector from the cube map (unit 1).
#define DOT_TEX0_TEX1                                                     \
  {CO_INPUT, C0, GL_RGB, VA, T0, EXPAND, GL_RGB, 0},                      \
  {CO_INPUT, C0, GL_RGB, VB, T1, EXPAND, GL_RGB, 0},                      \
  {CO_OUTPUT, C0, GL_RGB, S0, NO, NO, GL_NONE, kDotAB}

// Diffuse: the dot product, weighted by a steep light-height term in spare0's alpha and lifted
// by constant 0. Mode 2 darkens it by constant 1.
const SCombinerCall kDiffuse[] = {
  {CO_GENERAL, 1, 0, 0, 0, 0, 0, 0},
  {CO_CONSTANT, 0, 0, 0, 0, 0, 0, 0},
  DOT_TEX0_TEX1,
  {CO_INPUT, C0, GL_ALPHA, VA, GL_ZERO, INVERT, GL_ALPHA, 0},
  {CO_INPUT, C0, GL_ALPHA, VB, T1, EXPAND, GL_BLUE, 0},
  {CO_INPUT, C0, GL_ALPHA, VC, GL_ZERO, INVERT, GL_ALPHA, 0},
  {CO_INPUT, C0, GL_ALPHA, VD, T1, EXPAND, GL_BLUE, 0},
  {CO_OUTPUT, C0, GL_ALPHA, NO, NO, S0, GL_SCALE_BY_FOUR_NV, 0},
  {CO_FINAL, 0, 0, VA, S0, PLAIN, GL_ALPHA, 0},
  {CO_END, 0, 0, 0, 0, 0, 0, 0},
};
const SCombinerCall kDiffuseFinal1[] = {
  {CO_FINAL, 0, 0, VB, S0, PLAIN, GL_RGB, 0},
  {CO_FINAL, 0, 0, VD, GL_CONSTANT_COLOR0_NV, PLAIN, GL_RGB, 0},
  {CO_FINAL, 0, 0, VG, S0, PLAIN, GL_ALPHA, 0},
  {CO_END, 0, 0, 0, 0, 0, 0, 0},
};
const SCombinerCall kDiffuseFinal2[] = {
  {CO_CONSTANT, 1, 1, 0, 0, 0, 0, 0},
  {CO_FINAL, 0, 0, VE, S0, PLAIN, GL_RGB, 0},
  {CO_FINAL, 0, 0, VF, GL_CONSTANT_COLOR1_NV, PLAIN, GL_RGB, 0},
  {CO_FINAL, 0, 0, VB, GL_E_TIMES_F_NV, PLAIN, GL_RGB, 0},
  {CO_FINAL, 0, 0, VD, GL_CONSTANT_COLOR0_NV, PLAIN, GL_RGB, 0},
  {CO_FINAL, 0, 0, VG, S0, PLAIN, GL_ALPHA, 0},
  {CO_END, 0, 0, 0, 0, 0, 0, 0},
};

// Specular: the dot product kept where the light is above the surface (mux on spare0's alpha),
// raised to the eighth power by the final combiner's products.
const SCombinerCall kSpecular[] = {
  {CO_GENERAL, 2, 0, 0, 0, 0, 0, 0},
  DOT_TEX0_TEX1,
  {CO_INPUT, C0, GL_ALPHA, VA, GL_ZERO, INVERT, GL_ALPHA, 0},
  {CO_INPUT, C0, GL_ALPHA, VB, T1, PLAIN, GL_BLUE, 0},
  {CO_OUTPUT, C0, GL_ALPHA, S0, NO, NO, GL_NONE, 0},
  {CO_INPUT, C1, GL_RGB, VA, GL_ZERO, PLAIN, GL_RGB, 0},
  {CO_INPUT, C1, GL_RGB, VB, GL_ZERO, PLAIN, GL_RGB, 0},
  {CO_INPUT, C1, GL_RGB, VC, S0, PLAIN, GL_RGB, 0},
  {CO_INPUT, C1, GL_RGB, VD, S0, SIGNED, GL_RGB, 0},
  {CO_OUTPUT, C1, GL_RGB, NO, NO, S0, GL_NONE, kMux},
  {CO_INPUT, C1, GL_ALPHA, VA, GL_ZERO, INVERT, GL_ALPHA, 0},
  {CO_INPUT, C1, GL_ALPHA, VB, T1, EXPAND, GL_BLUE, 0},
  {CO_OUTPUT, C1, GL_ALPHA, S0, NO, NO, GL_NONE, 0},
  {CO_FINAL, 0, 0, VE, S0, PLAIN, GL_RGB, 0},
  {CO_FINAL, 0, 0, VF, S0, PLAIN, GL_RGB, 0},
  {CO_FINAL, 0, 0, VA, GL_E_TIMES_F_NV, PLAIN, GL_RGB, 0},
  {CO_FINAL, 0, 0, VB, GL_E_TIMES_F_NV, PLAIN, GL_RGB, 0},
  {CO_FINAL, 0, 0, VC, GL_ZERO, PLAIN, GL_RGB, 0},
  {CO_FINAL, 0, 0, VD, GL_ZERO, PLAIN, GL_RGB, 0},
  {CO_FINAL, 0, 0, VG, S0, PLAIN, GL_ALPHA, 0},
  {CO_END, 0, 0, 0, 0, 0, 0, 0},
};

// The vertex-colour form: the texture's normal dotted with the primary colour's vector, plus
// the inverted secondary colour.
const SCombinerCall kVertexColour[] = {
  {CO_GENERAL, 2, 0, 0, 0, 0, 0, 0},
  {CO_INPUT, C0, GL_RGB, VA, T0, EXPAND, GL_RGB, 0},
  {CO_INPUT, C0, GL_RGB, VB, GL_PRIMARY_COLOR_NV, EXPAND, GL_RGB, 0},
  {CO_OUTPUT, C0, GL_RGB, S0, NO, NO, GL_SCALE_BY_ONE_HALF_NV, kDotAB},
  {CO_INPUT, C1, GL_RGB, VA, T0, EXPAND, GL_RGB, 0},
  {CO_INPUT, C1, GL_RGB, VB, S0, SIGNED, GL_RGB, 0},
  {CO_INPUT, C1, GL_RGB, VC, GL_SECONDARY_COLOR_NV, INVERT, GL_RGB, 0},
  {CO_INPUT, C1, GL_RGB, VD, GL_ZERO, INVERT, GL_RGB, 0},
  {CO_OUTPUT, C1, GL_RGB, NO, NO, S1, GL_NONE, 0},
  {CO_FINAL, 0, 0, VA, S1, PLAIN, GL_RGB, 0},
  {CO_FINAL, 0, 0, VB, GL_ZERO, INVERT, GL_RGB, 0},
  {CO_FINAL, 0, 0, VC, GL_ZERO, PLAIN, GL_RGB, 0},
  {CO_FINAL, 0, 0, VD, GL_ZERO, PLAIN, GL_RGB, 0},
  {CO_FINAL, 0, 0, VG, S0, PLAIN, GL_ALPHA, 0},
  {CO_END, 0, 0, 0, 0, 0, 0, 0},
};
#undef DOT_TEX0_TEX1

void Issue(const SCombinerCall* calls)
{
  for (const SCombinerCall* c = calls; c->mOp != CO_END; c++)
    switch (c->mOp)
    {
      case CO_GENERAL: glCombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, (GLint)c->a); break;
      case CO_CONSTANT: glCombinerParameterfvNV(GL_CONSTANT_COLOR0_NV + c->a, kConstants[c->b]); break;
      case CO_INPUT: glCombinerInputNV(c->a, c->b, c->c, c->d, c->e, c->f); break;
      case CO_OUTPUT:
        glCombinerOutputNV(c->a, c->b, c->c, c->d, c->e, c->f, GL_NONE, (c->g & kDotAB) != 0,
                           (c->g & 2) != 0, (c->g & kMux) != 0);
        break;
      case CO_FINAL: glFinalCombinerInputNV(c->c, c->d, c->e, c->f); break;
      case CO_END: break;
    }
}

// Unit 1 without textures or coordinates; unit 0 current again.
void ClearSecondUnit()
{
  GL_SelectTMU(1);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_TEXTURE_CUBE_MAP_EXT);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  GL_SelectTMU(0);
}

// The textures of the dot-product set-ups: the normalisation cube map on unit 1, the layer's
// bump texture on unit 0. `line` places the assertion of a device without DOT3.
void BindBumpTextures(CRender3DOpenGL* gl, SEfLayer* layer, int line)
{
  if (!(gl->mFeatures & RFT_BUMP_DOT3))
    RendAssertFail("mfGetFeatures() & RFT_BUMP_DOT3", "GLRegCombine", line);
  GL_SelectTMU(1);
  glEnable(GL_TEXTURE_CUBE_MAP_EXT);
  glBindTexture(GL_TEXTURE_CUBE_MAP_EXT, GL_NORMALIZE_CUBE_MAP_NAME);
  GL_SelectTMU(0);
  glEnable(GL_TEXTURE_2D);
  const SEffector* ef = gRenderBatch.mpEffector;
  STexLayer* bump = layer && layer->mTexLayers.Num() > 1 ? layer->mTexLayers[1] : nullptr;
  if (bump)
    GL_BindBumpTexture(bump, layer, ef && (ef->mFlags & EF_AUTOPROC) ? 1 : 0);
}

// Where the two assertions stand in the set-ups of the diffuse and the specular terms.
const int kAssertDiffuseLine = 108, kAssertSpecularLine = 210;
}  // namespace

void CRender3DOpenGL::mfSetBumpCombiners(int mode, SEfLayer* layer)
{
  RGUARD("CRender3DOpenGL::mfSetBumpCombiners")
  {
    switch (mode)
    {
      case 0:
        // Off: unit 0 alone with the layer's base texture.
        glDisable(GL_REGISTER_COMBINERS_NV);
        ClearSecondUnit();
        glEnable(GL_TEXTURE_2D);
        if (layer && layer->mTexLayers.Num() > 0 && layer->mTexLayers[0])
          layer->mTexLayers[0]->mfSetTexture(0, -1);
        return;
      case 1:
      case 2:
        BindBumpTextures(this, layer, kAssertDiffuseLine);
        Issue(kDiffuse);
        Issue(mode == 1 ? kDiffuseFinal1 : kDiffuseFinal2);
        break;
      case 3:
      case 4:
        BindBumpTextures(this, layer, kAssertSpecularLine);
        Issue(kSpecular);
        break;
      case 5:
        Issue(kVertexColour);
        break;
      default:
        break;
    }
    glEnable(GL_REGISTER_COMBINERS_NV);
  }
  RUNGUARD;
}

void CRender3DOpenGL::mfResetBumpCombiners(STexLayer* layer)
{
  RGUARD("CRender3DOpenGL::mfResetBumpCombiners")
  {
    glDisable(GL_REGISTER_COMBINERS_NV);
    ClearSecondUnit();
    if (layer)
      layer->mfSetTexture(0, -1);
  }
  RUNGUARD;
}
