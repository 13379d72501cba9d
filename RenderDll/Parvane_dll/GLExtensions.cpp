// The extension check: which of the driver's extensions are used, and the capability word.
#include <cstdio>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Parvane_dll/GLCVars.h"
#include "RenderDll/Common/HostVars.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLLog.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "RenderDll/Parvane_dll/GLTextures.h"

namespace
{
// A row's outcome routine, run once the extension is judged used or ignored; it gets the renderer
// so it can set feature bits or unit counts.
typedef void (*PFN_Effect)(CRender3DOpenGL* gl);

// One examined extension: its flag, its gate, a further common switch (null when none), and what
// using or ignoring it does.
struct SExtensionRow
{
  const char* mName;
  // Read before any gate: when it is zero the extension is only reported as not found, and neither
  // outcome routine runs.
  unsigned char* mpFlag;
  SHostCVar* mpGate;
  // An extension is used only when its gate and, if this is non-null, this switch are both
  // nonzero; any other case ignores it.
  SHostCVar* mpFurther;
  PFN_Effect pfnUsed;
  PFN_Effect pfnIgnored;
};

// Only ORs the bit in; the check never clears feature bits except the two bump bits, so bits set
// before the check stay set.
void Feature(CRender3DOpenGL* gl, int bit)
{
  gl->mFeatures |= bit;
}

// Order matters: index 7 must stay the multitexture row, lines from index 14 end with a full stop,
// the combine4 row reads RFT_MULTITEXTURE so it follows index 7, and the fence row tests the entry
// point the vertex-array-range row clears.
const SExtensionRow kRows[] = {
    {"GL_ARB_texture_compression", &gbHas_GL_ARB_texture_compression, &cv_GL_ARB_texture_compression,
     &r_CompressTextures, [](CRender3DOpenGL* gl) { Feature(gl, RFT_COMPRESSED); }, nullptr},
    {"WGL_EXT_swap_control", &gbHas_WGL_EXT_swap_control, &cv_GL_EXT_swapcontrol, nullptr, nullptr,
     [](CRender3DOpenGL*) { GLClearSlot(GLE_wglSwapIntervalEXT); }},
    {"WGL_3DFX_gamma_control", &gbHas_WGL_3DFX_gamma_control, &cv_GL_3DFX_gamma_control, nullptr,
     nullptr,
     [](CRender3DOpenGL*) {
       // Ignoring clears the entry points, so code that tests them for null treats the extension
       // as absent.
       GLClearSlot(GLE_wglGetDeviceGammaRamp3DFX);
       GLClearSlot(GLE_wglSetDeviceGammaRamp3DFX);
     }},
    {"WGL_ARB_pbuffer", &gbHas_WGL_ARB_pbuffer, &cv_GL_ARB_pbuffer, nullptr, nullptr, nullptr},
    {"WGL_ARB_pixel_format", &gbHas_WGL_ARB_pixel_format, &cv_GL_ARB_pixel_format, nullptr, nullptr,
     nullptr},
    {"GL_SGIX_depth_texture", &gbHas_GL_SGIX_depth_texture, &cv_GL_SGIX_depth_texture, nullptr,
     nullptr, nullptr},
    {"GL_SGIX_shadow", &gbHas_GL_SGIX_shadow, &cv_GL_SGIX_shadow, nullptr, nullptr, nullptr},
    {"GL_ARB_multitexture", &gbHas_GL_ARB_multitexture, &cv_GL_ARB_multitexture, &r_UseMultitexture,
     [](CRender3DOpenGL* gl) {
       Feature(gl, RFT_MULTITEXTURE);
       GLint units = 0;
       glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
       // The driver's count of texture units is kept only when multitexture is used; the check
       // sets it to 0 otherwise.
       gl->mnTexUnits = units;
     },
     nullptr},
    {"GL_NV_texgen_reflection", &gbHas_GL_NV_texgen_reflection, &cv_GL_NV_texgen_reflection, nullptr,
     [](CRender3DOpenGL* gl) { Feature(gl, RFT_TEXGEN_REFLECTION); }, nullptr},
    {"GL_NV_texgen_emboss", &gbHas_GL_NV_texgen_emboss, &cv_GL_NV_texgen_emboss, nullptr,
     [](CRender3DOpenGL* gl) { Feature(gl, RFT_TEXGEN_EMBOSS); }, nullptr},
    {"GL_EXT_separate_specular_color", &gbHas_GL_EXT_separate_specular_color,
     &cv_GL_EXT_separate_specular_color, nullptr,
     [](CRender3DOpenGL*) {
       glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL_EXT, GL_SEPARATE_SPECULAR_COLOR_EXT);
     },
     nullptr},
    {"GL_NV_texture_env_combine4", &gbHas_GL_NV_texture_env_combine4, &cv_GL_NV_texture_env_combine4,
     nullptr,
     [](CRender3DOpenGL* gl) {
       // Detail micro-textures need the second unit as well.
       if (gl->mFeatures & RFT_MULTITEXTURE)
         Feature(gl, RFT_TEXENV_COMBINE4);
     },
     nullptr},
    {"GL_NV_vertex_array_range", &gbHas_GL_NV_vertex_array_range, &cv_GL_NV_vertex_array_range,
     nullptr, nullptr,
     [](CRender3DOpenGL*) {
       // The fence row below tests glVertexArrayRangeNV, so clearing it here keeps mnFences at 0
       // when this extension is ignored.
       GLClearSlot(GLE_wglAllocateMemoryNV);
       GLClearSlot(GLE_glVertexArrayRangeNV);
       GLClearSlot(GLE_wglFreeMemoryNV);
     }},
    {"GL_NV_fence", &gbHas_GL_NV_fence, &cv_GL_NV_fence, nullptr,
     [](CRender3DOpenGL*) {
       // Fences only pace the fast vertex memory, which needs the range entry point.
       if (glVertexArrayRangeNV)
         gRenderBatch.mnFences = 16;
     },
     nullptr},
    {"GL_EXT_compiled_vertex_array", &gbHas_GL_EXT_compiled_vertex_array,
     &cv_GL_EXT_Compiled_Vertex_Array, nullptr, nullptr,
     [](CRender3DOpenGL*) {
       GLClearSlot(GLE_glLockArraysEXT);
       GLClearSlot(GLE_glUnlockArraysEXT);
     }},
    {"GL_EXT_texture_env_add", &gbHas_GL_EXT_texture_env_add, &cv_GL_EXT_texture_env_add, nullptr,
     [](CRender3DOpenGL* gl) { Feature(gl, RFT_TEXENV_ADD); }, nullptr},
    {"GL_EXT_texture_filter_anisotropic", &gbHas_GL_EXT_texture_filter_anisotropic,
     &cv_GL_EXT_texture_filter_anisotropic, nullptr,
     [](CRender3DOpenGL* gl) { Feature(gl, RFT_ANISOTROPIC); }, nullptr},
    {"GL_EXT_bgra", &gbHas_GL_EXT_bgra, &cv_GL_EXT_bgra, nullptr,
     [](CRender3DOpenGL*) { gTexUploadFormat = GL_BGRA_EXT; }, nullptr},
    {"GL_EXT_secondary_color", &gbHas_GL_EXT_secondary_color, &cv_GL_EXT_secondary_color, nullptr,
     [](CRender3DOpenGL* gl) { Feature(gl, RFT_SECONDARY_COLOR); }, nullptr},
    {"GL_EXT_paletted_texture", &gbHas_GL_EXT_paletted_texture, &cv_GL_EXT_paletted_texture,
     &r_PalettedTextures, [](CRender3DOpenGL* gl) { Feature(gl, RFT_PALETTED); }, nullptr},
    {"GL_NV_register_combiners", &gbHas_GL_NV_register_combiners, &cv_GL_NV_register_combiners,
     nullptr, [](CRender3DOpenGL* gl) { Feature(gl, RFT_REGISTER_COMBINERS); }, nullptr},
    {"GL_NV_vertex_program", &gbHas_GL_NV_vertex_program, &cv_GL_NV_vertex_program, nullptr,
     [](CRender3DOpenGL* gl) { Feature(gl, RFT_VERTEX_PROGRAM); }, nullptr},
    {"GL_NV_texture_shader", &gbHas_GL_NV_texture_shader, &cv_GL_NV_texture_shader, nullptr,
     [](CRender3DOpenGL* gl) { Feature(gl, RFT_TEXTURE_SHADER); }, nullptr},
    {"GL_NV_texture_rectangle", &gbHas_GL_NV_texture_rectangle, &cv_GL_NV_texture_rectangle, nullptr,
     [](CRender3DOpenGL* gl) { Feature(gl, RFT_TEXTURE_RECTANGLE); }, nullptr},
    {"GL_EXT_texture_cube_map", &gbHas_GL_EXT_texture_cube_map, &cv_GL_EXT_texture_cube_map, nullptr,
     [](CRender3DOpenGL* gl) { Feature(gl, RFT_CUBEMAP); }, nullptr},
};
// Adding or removing a row must update this count and the two indices below.
static_assert(sizeof(kRows) / sizeof(kRows[0]) == 25, "the check examines 25 extensions");

const int kMultitextureRow = 7;   // its not-found line differs, and its outcome clears slots
const int kFirstFullStopRow = 14; // rows from here end their lines with a full stop

// Whether the driver's version text starts with a version of at least major.minor.
bool GLVersionAtLeast(int major, int minor)
{
  // glGetString is tested first because it may be a missing entry point; no text, or text not
  // starting with two dot-separated numbers, reports false.
  const char* text = glGetString ? (const char*)glGetString(GL_VERSION) : nullptr;
  int haveMajor = 0, haveMinor = 0;
  if (!text || sscanf(text, "%d.%d", &haveMajor, &haveMinor) != 2)
    return false;
  // With "1.3.1" asked for 1.4: the majors are equal and 3 < 4, so false; with "2.0" the major 2 >
  // 1, so true.
  return haveMajor > major || (haveMajor == major && haveMinor >= minor);
}
}  // namespace

int CRender3DOpenGL::mfCheckExtensions()
{
  RGUARD("CRender3DOpenGL::mfCheckExtensions")
  {
    // Reset before the rows, which may change them, so a later check with other gates starts from
    // the same defaults.
    gTexUploadFormat = GL_RGBA;
    gRenderBatch.mnFences = 0;
    // Wrapping stencil operations are core from OpenGL 1.4; the shadow counts need them at any
    // depth, and take a slower exact way without.
    mbStencilWrap =
        GLVersionAtLeast(1, 4) || (gl_UseExtensions.mIntValue && mfFindExt("GL_EXT_stencil_wrap"));
    // With extensions off the check returns 0 before any row runs; mbStencilWrap has already been
    // decided from the version alone.
    if (!gl_UseExtensions.mIntValue)
    {
      GLPrint(4, "\n*** IGNORING OPENGL EXTENSIONS ***\n");
      return 0;
    }

    // The second pass: every flag from the extension string.
    GLPrint(4, "\n...Check OpenGL extensions\n");
    mfFindProcs(1);

    for (int i = 0; i < (int)(sizeof(kRows) / sizeof(kRows[0])); i++)
    {
      const SExtensionRow& row = kRows[i];
      // Rows before kFirstFullStopRow print no full stop.
      const char* stop = i >= kFirstFullStopRow ? "." : "";
      if (!*row.mpFlag)
      {
        // Only the multitexture row prints "not support" instead of "not found".
        if (i == kMultitextureRow)
          GLPrint(4, "  ...%s not support\n", row.mName);
        else
          GLPrint(4, "  ...%s not found%s\n", row.mName, stop);
      }
      else if (row.mpGate->mIntValue && (!row.mpFurther || row.mpFurther->mIntValue))
      {
        GLPrint(4, "  ...using %s%s\n", row.mName, stop);
        if (row.pfnUsed)
          row.pfnUsed(this);
      }
      else
      {
        GLPrint(4, "  ...ignoring %s%s\n", row.mName, stop);
        if (row.pfnIgnored)
          row.pfnIgnored(this);
      }

      // Without multitexture the unit entry points must look missing to the drawing code.
      if (i == kMultitextureRow && !(mFeatures & RFT_MULTITEXTURE))
      {
        // Runs whenever RFT_MULTITEXTURE is unset after the multitexture row, whether the
        // extension was missing, gated off or r_UseMultitexture was zero.
        GLClearSlot(GLE_glActiveTextureARB);
        GLClearSlot(GLE_glClientActiveTextureARB);
        GLClearSlot(GLE_glMultiTexCoord2fARB);
        GLClearSlot(GLE_glMultiTexCoord2fvARB);
        mnTexUnits = 0;
      }
    }

    // Derived bits: DOT3 bump mapping, and the level of hardware effectors.
    if (r_UseBumpmap.mIntValue && (mFeatures & RFT_MULTITEXTURE) &&
        (mFeatures & RFT_REGISTER_COMBINERS) && (mFeatures & RFT_CUBEMAP))
      mFeatures |= RFT_BUMP_DOT3;
    else
      mFeatures &= ~(RFT_BUMP_DOT3 | RFT_BUMP_EMBM);
    // Vertex program, register combiners and texture shader give RFT_HW_GF3; the first two without
    // texture shader give RFT_HW_GF2; without either of the first two neither bit is added.
    if ((mFeatures & RFT_VERTEX_PROGRAM) && (mFeatures & RFT_REGISTER_COMBINERS))
      mFeatures |= (mFeatures & RFT_TEXTURE_SHADER) ? RFT_HW_GF3 : RFT_HW_GF2;

    GLPrint(4, "\n");
    // 1 means the rows ran; 0 above means extensions were switched off.
    return 1;
  }
  RUNGUARD;
}
