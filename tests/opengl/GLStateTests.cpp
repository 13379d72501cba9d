// The extension check and the render-state cache against the recording driver.
#include <gtest/gtest.h>

#include "Platform/WGL/RecordingGL.h"
#include "Platform/Win32/Modules.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Parvane_dll/GLTextures.h"
#include "tests/opengl/GLTestRenderer.h"

namespace
{
// Every extension the check examines, with all their entry points.
const char* const kEverything =
    "GL_ARB_texture_compression WGL_EXT_swap_control WGL_3DFX_gamma_control WGL_ARB_pbuffer "
    "WGL_ARB_pixel_format GL_SGIX_depth_texture GL_SGIX_shadow GL_ARB_multitexture "
    "GL_NV_texgen_reflection GL_NV_texgen_emboss GL_EXT_separate_specular_color "
    "GL_NV_texture_env_combine4 GL_NV_vertex_array_range GL_NV_fence GL_EXT_compiled_vertex_array "
    "GL_EXT_texture_env_add GL_EXT_texture_filter_anisotropic GL_EXT_bgra GL_EXT_secondary_color "
    "GL_EXT_paletted_texture GL_NV_register_combiners GL_NV_vertex_program GL_NV_texture_shader "
    "GL_NV_texture_rectangle GL_EXT_texture_cube_map";
}  // namespace

// Fixture for every test in this file but the last. Each test starts from a freshly reset
// recording driver that reports 4 for GL_MAX_TEXTURE_UNITS_ARB and is registered as RecGL.dll, so
// that BindDriver("OpenGL.RecGL") in Check reaches it.
class GLRecording : public CGLRendererTest
{
protected:
  GLRecording()
  {
    // The reset comes first, so nothing recorded by an earlier test remains before the unit count
    // is set and the driver is registered.
    ResetRecordingGL();
    // The check reads this as the unit count when multitexture is used:
    // EveryExtensionWithDefaultGates expects mnTexUnits to come out as 4.
    RecordingGL().mIntegers[GL_MAX_TEXTURE_UNITS_ARB] = 4;
    RegisterRecordingGL("RecGL.dll");
  }

  // A driver offering `extensions`, checked with the variables set as given.
  int Check(const char* extensions, std::initializer_list<std::pair<const char*, const char*>> vars = {})
  {
    // Variables are set before the driver is bound and checked, so the check's gates see them.
    // They stay set in mHost for later calls in the same test, which is why ExtensionDecisions
    // resets its gates for each row.
    for (auto& v : vars)
      mHost.mVariables.Set(v.first, v.second);
    // Set before binding, so the bind and the check both see this test's extension string.
    RecordingGL().mExtensions = extensions;
    BindDriver("OpenGL.RecGL");
    // Features and units are cleared so the result shows only what this check sets.
    // IgnoredExtensionsLoseTheirEntryPoints expects 0 units with multitexture off, which depends
    // on this.
    mpGL->mFeatures = 0;
    mpGL->mnTexUnits = 0;
    // The console and call log are emptied after binding, so Printed(4) and Calls() hold only the
    // check's own output.
    mHost.mConsole.Clear();
    RecordingGL().mCalls.clear();
    // Returns the check's result: 1 in every test that lets it examine extensions, 0 when
    // gl_UseExtensions is 0.
    return mpGL->mfCheckExtensions();
  }
  bool Has(int bit) const { return (mpGL->mFeatures & bit) != 0; }
  // A substring search, so a line is found wherever it falls among the check's other lines.
  bool Logged(const char* line) { return Printed(4).find(line) != std::string::npos; }
  std::vector<std::string>& Calls() { return RecordingGL().mCalls; }
};

// A driver with no extension at all: every line of the check in its order and form.
TEST_F(GLRecording, ExtensionLinesOfADriverWithout)
{
  // GL_none is no name the check looks for, so every extension is absent, yet the check still
  // returns 1.
  EXPECT_EQ(Check("GL_none"), 1);
  // The exact text pins the order and both line forms. The first group ends without a full stop,
  // the group from GL_EXT_compiled_vertex_array on ends with one, and multitexture reads "not
  // support".
  EXPECT_EQ(Printed(4),
            "\n...Check OpenGL extensions\n"
            "  ...GL_ARB_texture_compression not found\n  ...WGL_EXT_swap_control not found\n"
            "  ...WGL_3DFX_gamma_control not found\n  ...WGL_ARB_pbuffer not found\n"
            "  ...WGL_ARB_pixel_format not found\n  ...GL_SGIX_depth_texture not found\n"
            "  ...GL_SGIX_shadow not found\n  ...GL_ARB_multitexture not support\n"
            "  ...GL_NV_texgen_reflection not found\n  ...GL_NV_texgen_emboss not found\n"
            "  ...GL_EXT_separate_specular_color not found\n"
            "  ...GL_NV_texture_env_combine4 not found\n  ...GL_NV_vertex_array_range not found\n"
            "  ...GL_NV_fence not found\n  ...GL_EXT_compiled_vertex_array not found.\n"
            "  ...GL_EXT_texture_env_add not found.\n"
            "  ...GL_EXT_texture_filter_anisotropic not found.\n  ...GL_EXT_bgra not found.\n"
            "  ...GL_EXT_secondary_color not found.\n  ...GL_EXT_paletted_texture not found.\n"
            "  ...GL_NV_register_combiners not found.\n  ...GL_NV_vertex_program not found.\n"
            "  ...GL_NV_texture_shader not found.\n  ...GL_NV_texture_rectangle not found.\n"
            "  ...GL_EXT_texture_cube_map not found.\n\n");
  EXPECT_EQ(mpGL->mFeatures, 0);
  // Not found is not ignored: entry points exported by name stay usable.
  EXPECT_NE(wglGetDeviceGammaRamp3DFX, nullptr);
  EXPECT_NE(glLockArraysEXT, nullptr);
  // Without multitexture its unit entry points look missing.
  EXPECT_EQ(glActiveTextureARB, nullptr);
  EXPECT_EQ(glMultiTexCoord2fvARB, nullptr);
  // Only some multitexture entry points are cleared: the 1f form of glMultiTexCoord stays set
  // while the 2fv form and glActiveTextureARB are null.
  EXPECT_NE(glMultiTexCoord1fARB, nullptr);
}

// Every extension is offered with only r_UseBumpmap set and the other gates at their defaults.
// GL_NV_fence and GL_EXT_texture_filter_anisotropic are ignored and the texture shader stays off,
// so the card counts as GF2, not GF3.
TEST_F(GLRecording, EveryExtensionWithDefaultGates)
{
  EXPECT_EQ(Check(kEverything, {{"r_UseBumpmap", "1"}}), 1);
  EXPECT_TRUE(Has(RFT_HW_GF2));
  EXPECT_FALSE(Has(RFT_HW_GF3));
  EXPECT_FALSE(Has(RFT_ANISOTROPIC));
  EXPECT_FALSE(Has(RFT_TEXTURE_RECTANGLE));
  EXPECT_FALSE(Has(RFT_TEXTURE_SHADER));
  EXPECT_TRUE(Has(RFT_BUMP_DOT3));
  // The whole feature word is compared, so any bit the check starts or stops setting for this
  // driver breaks the test.
  const int used = RFT_MULTITEXTURE | RFT_BUMP_DOT3 | RFT_PALETTED | RFT_TEXENV_ADD | RFT_COMPRESSED |
                   RFT_CUBEMAP | RFT_SECONDARY_COLOR | RFT_TEXENV_COMBINE4 | RFT_TEXGEN_REFLECTION |
                   RFT_HW_GF2 | RFT_VERTEX_PROGRAM | RFT_REGISTER_COMBINERS;
  EXPECT_EQ(mpGL->mFeatures, used);
  // No fences are made while GL_NV_fence is ignored; ExtensionDecisions shows 16 when it is used
  // together with the vertex array range.
  EXPECT_EQ(gRenderBatch.mnFences, 0);
  // GL_EXT_bgra switches the upload format to GL_BGRA_EXT; with extensions switched off it stays
  // GL_RGBA.
  EXPECT_EQ(gTexUploadFormat, (int)GL_BGRA_EXT);
  EXPECT_EQ(mpGL->mnTexUnits, 4);
  EXPECT_TRUE(Logged("  ...using GL_NV_fence\n") == false);
  EXPECT_TRUE(Logged("  ...ignoring GL_NV_fence\n"));
  EXPECT_TRUE(Logged("  ...using GL_EXT_texture_cube_map.\n"));
  EXPECT_TRUE(Logged("  ...ignoring GL_EXT_texture_filter_anisotropic.\n"));
  // Separate specular colour is switched on in the driver.
  EXPECT_NE(std::find(Calls().begin(), Calls().end(),
                      GLCallText("glLightModeli", GL_LIGHT_MODEL_COLOR_CONTROL_EXT,
                                 (GLint)GL_SEPARATE_SPECULAR_COLOR_EXT)),
            Calls().end());
}

// One row of the decision table. mLine must appear in the log, every bit of mSet must be on and
// every bit of mClear off afterwards, and mFences is the fence count expected in gRenderBatch.
struct DecisionCase
{
  const char* mWhat;
  const char* mExtensions;
  std::vector<std::pair<const char*, const char*>> mVars;
  const char* mLine;
  int mSet, mClear;
  int mFences;
};

// The decision table row by row: flag, gate, further condition, and the effects.
TEST_F(GLRecording, ExtensionDecisions)
{
  // The rows show dependencies the log alone hides. Combine4 logs "using" yet sets its bit only
  // with multitexture. Fence logs "using" but makes its 16 fences only with the range gate on.
  // Bump needs the cube map gate, the texture shader moves GF2 to GF3, and the pbuffer gate
  // changes only the line.
  const DecisionCase cases[] = {
      {"multitexture switched off", "GL_ARB_multitexture", {{"r_UseMultitexture", "0"}},
       "  ...ignoring GL_ARB_multitexture\n", 0, RFT_MULTITEXTURE, 0},
      {"combine4 without multitexture", "GL_NV_texture_env_combine4", {},
       "  ...using GL_NV_texture_env_combine4\n", 0, RFT_TEXENV_COMBINE4, 0},
      {"combine4 with multitexture", "GL_NV_texture_env_combine4 GL_ARB_multitexture", {},
       "  ...using GL_NV_texture_env_combine4\n", RFT_TEXENV_COMBINE4 | RFT_MULTITEXTURE, 0, 0},
      {"fence without the range", "GL_NV_fence GL_NV_vertex_array_range",
       {{"GL_NV_fence", "1"}, {"GL_NV_vertex_array_range", "0"}}, "  ...using GL_NV_fence\n", 0, 0, 0},
      {"fence with the range", "GL_NV_fence GL_NV_vertex_array_range", {{"GL_NV_fence", "1"}},
       "  ...using GL_NV_fence\n", 0, 0, 16},
      {"no rectangle textures", "GL_ARB_multitexture", {}, "  ...GL_NV_texture_rectangle not found.\n",
       0, RFT_TEXTURE_RECTANGLE, 0},
      {"bump without cube maps",
       "GL_ARB_multitexture GL_NV_register_combiners GL_EXT_texture_cube_map",
       {{"r_UseBumpmap", "1"}, {"GL_EXT_texture_cube_map", "0"}},
       "  ...ignoring GL_EXT_texture_cube_map.\n", RFT_REGISTER_COMBINERS, RFT_BUMP_DOT3, 0},
      {"second-level effectors",
       "GL_NV_register_combiners GL_NV_vertex_program GL_NV_texture_shader",
       {{"GL_NV_texture_shader", "1"}}, "  ...using GL_NV_texture_shader.\n",
       RFT_HW_GF3 | RFT_TEXTURE_SHADER, RFT_HW_GF2, 0},
      {"compression switched off", "GL_ARB_texture_compression", {{"r_CompressTextures", "0"}},
       "  ...ignoring GL_ARB_texture_compression\n", 0, RFT_COMPRESSED, 0},
      {"paletted", "GL_EXT_paletted_texture", {}, "  ...using GL_EXT_paletted_texture.\n",
       RFT_PALETTED, 0, 0},
      {"pbuffer gate only changes the line", "WGL_ARB_pbuffer", {{"GL_ARB_pbuffer", "0"}},
       "  ...ignoring WGL_ARB_pbuffer\n", 0, 0, 0},
  };
  for (const DecisionCase& c : cases)
  {
    SCOPED_TRACE(c.mWhat);
    // Gates back at their defaults for each row.
    for (const char* gate : {"GL_NV_fence", "GL_NV_vertex_array_range", "GL_EXT_texture_cube_map",
                             "GL_NV_texture_shader", "GL_ARB_pbuffer"})
      mHost.mVariables.Set(gate, strcmp(gate, "GL_NV_fence") && strcmp(gate, "GL_NV_texture_shader") ? "1" : "0");
    // The gates above follow the strcmp rule: strcmp is 0 on a match, so GL_NV_fence and
    // GL_NV_texture_shader get "0" and the other three get "1". The shared switches then go back
    // on and bump mapping off, before the row's own variables override any of these.
    for (const char* common : {"r_UseMultitexture", "r_CompressTextures"})
      mHost.mVariables.Set(common, "1");
    mHost.mVariables.Set("r_UseBumpmap", "0");
    for (auto& v : c.mVars)
      mHost.mVariables.Set(v.first, v.second);
    // Check is given no variables, since everything was set just above.
    Check(c.mExtensions);
    EXPECT_TRUE(Logged(c.mLine)) << Printed(4);
    // Masking with mSet compares only the row's bits, so flags the row does not name may take any
    // value.
    EXPECT_EQ(mpGL->mFeatures & c.mSet, c.mSet);
    EXPECT_EQ(mpGL->mFeatures & c.mClear, 0);
    EXPECT_EQ(gRenderBatch.mnFences, c.mFences);
  }
  // The pbuffer flag survives its gate for the pixel buffers.
  EXPECT_EQ(gbHas_WGL_ARB_pbuffer, 1);
}

TEST_F(GLRecording, IgnoredExtensionsLoseTheirEntryPoints)
{
  // The variable names the check reads differ in form from the extension names: GL_EXT_swapcontrol
  // stands for WGL_EXT_swap_control, and GL_3DFX_gamma_control for the WGL extension.
  Check(kEverything, {{"GL_EXT_swapcontrol", "0"}, {"GL_3DFX_gamma_control", "0"},
                      {"GL_EXT_Compiled_Vertex_Array", "0"}, {"r_UseMultitexture", "0"}});
  EXPECT_EQ(wglSwapIntervalEXT, nullptr);
  EXPECT_EQ(wglGetDeviceGammaRamp3DFX, nullptr);
  EXPECT_EQ(wglSetDeviceGammaRamp3DFX, nullptr);
  EXPECT_EQ(glLockArraysEXT, nullptr);
  EXPECT_EQ(glUnlockArraysEXT, nullptr);
  EXPECT_EQ(glClientActiveTextureARB, nullptr);
  // 0 units, because multitexture is off and Check cleared the count before checking.
  EXPECT_EQ(mpGL->mnTexUnits, 0);
  EXPECT_TRUE(Logged("  ...ignoring WGL_EXT_swap_control\n"));
}

TEST_F(GLRecording, ExtensionsSwitchedOffAltogether)
{
  // With gl_UseExtensions at 0, the check returns 0 and prints only the banner, examining no
  // extension.
  EXPECT_EQ(Check(kEverything, {{"gl_UseExtensions", "0"}}), 0);
  EXPECT_EQ(Printed(4), "\n*** IGNORING OPENGL EXTENSIONS ***\n");
  EXPECT_EQ(mpGL->mFeatures, 0);
  EXPECT_EQ(gTexUploadFormat, (int)GL_RGBA);
  EXPECT_EQ(gRenderBatch.mnFences, 0);
  EXPECT_EQ(gbHas_GL_ARB_multitexture, 0);
  // Unlike the driver without extensions, glActiveTextureARB is left set here: skipping the check
  // altogether does not clear this pointer.
  EXPECT_NE(glActiveTextureARB, nullptr);
}

// Stencil counts wrap from OpenGL 1.4 on (whether extensions are used or not), or with
// EXT_stencil_wrap while extensions are used; no line of the check names it.
TEST_F(GLRecording, StencilCountsWrapFromOpenGL14OrWithTheExtension)
{
  struct SCase
  {
    const char* mVersion;
    const char* mExtensions;
    const char* mUse;
    int mbWrap;
  };
  // Each row gives the reported version, the extensions, the gl_UseExtensions value and the
  // expected flag. The extension counts only with use at 1, 1.4 needs neither, the Mesa string is
  // read by its leading version, and text with no version gives 0.
  const SCase kCases[] = {
    {"1.1", "GL_none", "1", 0},
    {"1.3.1 Driver", "GL_EXT_stencil_wrap", "1", 1},
    {"1.3", "GL_EXT_stencil_wrap", "0", 0},
    {"1.4", "GL_none", "0", 1},
    {"4.5 (Compatibility Profile) Mesa 22.3.6", "GL_none", "1", 1},
    {"not a version", "GL_none", "1", 0},
  };
  for (const SCase& c : kCases)
  {
    RecordingGL().mVersion = c.mVersion;
    // Preset to the opposite of the expected value, so a check that left the flag untouched fails
    // the row.
    mpGL->mbStencilWrap = !c.mbWrap;
    Check(c.mExtensions, {{"gl_UseExtensions", c.mUse}});
    EXPECT_EQ(mpGL->mbStencilWrap, c.mbWrap) << c.mVersion << " " << c.mExtensions << " " << c.mUse;
    // The decision is silent: no console line contains "stencil".
    EXPECT_EQ(Printed(4).find("stencil"), std::string::npos) << c.mVersion;
  }
}

// ---------------------------------------------------------------------------------------------
// Render state

struct StateCase
{
  // mCached is the cache before the call, mState the requested word, mCalls the exact driver
  // calls, and mStored the cache afterwards.
  unsigned int mCached, mState;
  std::vector<std::string> mCalls;
  unsigned int mStored;
};

TEST_F(GLRecording, StateWordsBecomeDriverCalls)
{
  Check("GL_none");
  // Equal words send nothing. Changing 0x100 drives glDepthMask, and 0x10000 cleared or set
  // enables or disables the depth test. Clearing 0x1000 restores fill mode, the low byte picks
  // blending (0 disables it), and 0x10000000, 0x20000000 and 0x40000000 each pick an alpha test.
  // 0x10165 to 0x1FF keeps blend bits 0x65, storing 0x165.
  const StateCase cases[] = {
      {0x10165, 0x10165, {}, 0x10165},
      {0x30000100, 0x30000100, {}, 0x30000100},
      {0x10165, 0x1FF, {GLCallText("glEnable", GL_DEPTH_TEST)}, 0x165},
      {0x165, 0x100, {GLCallText("glDisable", GL_BLEND)}, 0x100},
      {0x100, 0x22,
       {GLCallText("glEnable", GL_BLEND), GLCallText("glBlendFunc", GL_ONE, GL_ONE),
        GLCallText("glDepthMask", GL_FALSE)},
       0x22},
      {0x10100, 0x10065,
       {GLCallText("glEnable", GL_BLEND), GLCallText("glBlendFunc", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA),
        GLCallText("glDepthMask", GL_FALSE)},
       0x10065},
      {0x100, 0x102000,
       {GLCallText("glTexParameterf", GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, 10496.0f),
        GLCallText("glTexParameterf", GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, 10496.0f),
        GLCallText("glDepthFunc", GL_EQUAL), GLCallText("glDepthMask", GL_FALSE)},
       0x102000},
      {0x1000, 0x10000,
       {GLCallText("glPolygonMode", GL_FRONT_AND_BACK, GL_FILL), GLCallText("glDisable", GL_DEPTH_TEST)},
       0x10000},
      {0x100, 0x30000100, {}, 0x30000100},
      {0x30000100, 0x10000100,
       {GLCallText("glEnable", GL_ALPHA_TEST), GLCallText("glAlphaFunc", GL_GREATER, 0.0f)}, 0x10000100},
      {0, 0x20000000, {GLCallText("glEnable", GL_ALPHA_TEST), GLCallText("glAlphaFunc", GL_LESS, 0.5f)},
       0x20000000},
      {0x20000000, 0x40000000,
       {GLCallText("glEnable", GL_ALPHA_TEST), GLCallText("glAlphaFunc", GL_GEQUAL, 0.5f)}, 0x40000000},
      {0x40000000, 0, {GLCallText("glDisable", GL_ALPHA_TEST)}, 0},
  };
  for (const StateCase& c : cases)
  {
    SCOPED_TRACE(testing::Message() << std::hex << c.mCached << " -> " << c.mState);
    // The cache is written directly, so each row starts from its own mCached rather than the
    // previous row's result.
    mpGL->mCurState = c.mCached;
    Calls().clear();
    mpGL->mfState(c.mState);
    EXPECT_EQ(Calls(), c.mCalls);
    EXPECT_EQ(mpGL->mCurState, c.mStored);
  }
}

// An invalid blend code is reported, reaches no driver, and leaves the cache describing the
// blending still in force; the rest of the word applies.
TEST_F(GLRecording, InvalidBlendCodesAreRefused)
{
  Check("GL_none");
  struct
  {
    unsigned int mState;
    // The error prints the refused bits in decimal: src is the low four bits (0x16A gives 10), and
    // dst is the next four kept in place (0x195 gives 0x90, which is 144).
    const char* mError;
  } cases[] = {
      {0x160, "CRender3DOpenGL::mfState: invalid src blend state bits '0'"},
      {0x16A, "CRender3DOpenGL::mfState: invalid src blend state bits '10'"},
      {0x195, "CRender3DOpenGL::mfState: invalid dst blend state bits '144'"},
  };
  for (auto& c : cases)
  {
    SCOPED_TRACE(c.mError);
    // Every word sets 0x100 and clears 0x10000 against this cache, so depth writes and the depth
    // test are switched on. The refused blend keeps the cached 0x22, so the cache becomes 0x100 |
    // 0x22 = 0x122.
    mpGL->mCurState = 0x10022;
    Calls().clear();
    mHost.mConsole.Clear();
    mpGL->mfState(c.mState);
    EXPECT_EQ(mHost.mConsole.Texts(SConsoleMessage::Error), c.mError);
    EXPECT_EQ(Calls(), (std::vector<std::string>{GLCallText("glDepthMask", GL_TRUE),
                                                  GLCallText("glEnable", GL_DEPTH_TEST)}));
    EXPECT_EQ(mpGL->mCurState, 0x122u);
  }
}

TEST_F(GLRecording, CullAndBindCaches)
{
  Check("GL_none");
  // Mode 2 means culling is off, so the first request must enable culling before choosing a face.
  gCullMode = 2;
  gCurView.mFlags = VIEW_MIRROR;
  Calls().clear();
  // Mode 1 in a mirrored view culls GL_FRONT.
  mpGL->mfSetCullMode(1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{GLCallText("glEnable", GL_CULL_FACE),
                                                GLCallText("glCullFace", GL_FRONT)}));
  // The cache knows the mirror: the same mode in a plain view culls the other faces.
  gCurView.mFlags = 0;
  mpGL->mfSetCullMode(1);
  EXPECT_EQ(Calls().back(), GLCallText("glCullFace", GL_BACK));
  mpGL->mfSetCullMode(1);
  EXPECT_EQ(Calls().size(), 4u);
  // Mode 0 culls the other face from mode 1: GL_FRONT in a plain view, GL_BACK in a mirror.
  mpGL->mfSetCullMode(0);
  EXPECT_EQ(Calls().back(), GLCallText("glCullFace", GL_FRONT));
  gCurView.mFlags = VIEW_MIRROR;
  mpGL->mfSetCullMode(0);
  EXPECT_EQ(Calls().back(), GLCallText("glCullFace", GL_BACK));
  // Mode 2 disables culling; repeating it after the mirror flag changes sends nothing, since the
  // view plays no part while culling is off.
  mpGL->mfSetCullMode(2);
  EXPECT_EQ(Calls().back(), GLCallText("glDisable", GL_CULL_FACE));
  gCurView.mFlags = 0;
  const size_t before = Calls().size();
  mpGL->mfSetCullMode(2);
  EXPECT_EQ(Calls().size(), before);

  Calls().clear();
  // The same name bound twice on one unit sends one call, while the same name on unit 1 is sent
  // again, so the bind cache is kept per unit.
  mpGL->mfBindTexture(5);
  mpGL->mfBindTexture(5);
  mpGL->mnCurTMU = 1;
  mpGL->mfBindTexture(5);
  EXPECT_EQ(Calls(), (std::vector<std::string>{GLCallText("glBindTexture", GL_TEXTURE_2D, 5u),
                                                GLCallText("glBindTexture", GL_TEXTURE_2D, 5u)}));
}

TEST_F(GLRecording, DefaultStateOfANewContext)
{
  Check("GL_none");
  // Starting from mode 1, the defaults cull GL_FRONT, then disable culling and leave gCullMode at
  // 2.
  gCullMode = 1;
  Calls().clear();
  mpGL->mfSetDefaultState();
  const std::vector<std::string> expected = {
      GLCallText("glClearColor", 1.0f, 0.0f, 0.5f, 0.5f), GLCallText("glClearDepth", 1.0),
      GLCallText("glCullFace", GL_FRONT), GLCallText("glColor4f", 1.0f, 1.0f, 1.0f, 1.0f),
      GLCallText("glEnable", GL_TEXTURE_2D),
      // A new context's caches know nothing bound: the defaults go to texture 0 by a bind.
      GLCallText("glBindTexture", GL_TEXTURE_2D, 0u),
      GLCallText("glTexParameterf", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (float)mpGL->mTexMinFilter),
      GLCallText("glTexParameterf", GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (float)mpGL->mTexMagFilter),
      GLCallText("glTexParameterf", GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, 10497.0f),
      GLCallText("glTexParameterf", GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, 10497.0f),
      GLCallText("glTexEnvf", GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, (float)GL_MODULATE),
      GLCallText("glShadeModel", GL_SMOOTH), GLCallText("glDepthFunc", GL_LEQUAL),
      GLCallText("glFogf", GL_FOG_MODE, 9729.0f), GLCallText("glFogf", GL_FOG_START, 0.0f),
      GLCallText("glFogf", GL_FOG_END, 255.0f), GLCallText("glEnableClientState", GL_VERTEX_ARRAY),
      GLCallText("glPolygonMode", GL_FRONT_AND_BACK, GL_FILL), GLCallText("glDepthMask", GL_TRUE),
      GLCallText("glDisable", GL_DEPTH_TEST), GLCallText("glDisable", GL_CULL_FACE),
      GLCallText("glDisable", GL_BLEND), GLCallText("glEnable", GL_SCISSOR_TEST)};
  EXPECT_EQ(Calls(), expected);
  // 0x10100 agrees with the closing calls: depth writes on and the depth test off.
  EXPECT_EQ(mpGL->mCurState, 0x10100u);
  EXPECT_EQ(gCullMode, 2);
  EXPECT_EQ(mpGL->mTexStageMode[7], 1);
}

// With DOT3 bump mapping the second unit gets the normalisation cube map, object 128.
TEST_F(GLRecording, DefaultStateBuildsTheNormalisationCubeMap)
{
  // Every extension with bump mapping on gives RFT_BUMP_DOT3, which the cube map needs; the assert
  // stops the test without it.
  Check(kEverything, {{"r_UseBumpmap", "1"}});
  ASSERT_TRUE(Has(RFT_BUMP_DOT3));
  Calls().clear();
  mpGL->mfSetDefaultState();
  // The cube map bind is found by its exact text; at[-2] and at[-1] then read the two calls just
  // before it.
  auto at = std::find(Calls().begin(), Calls().end(), GLCallText("glBindTexture", GL_TEXTURE_CUBE_MAP_EXT, 128u));
  ASSERT_NE(at, Calls().end());
  EXPECT_EQ(at[-2], GLCallText("glActiveTextureARB", GL_TEXTURE1_ARB));
  EXPECT_EQ(at[-1], GLCallText("glEnable", GL_TEXTURE_CUBE_MAP_EXT));
  // The defaults end by disabling the cube map target and returning to unit 0, and mnCurTMU
  // agrees.
  EXPECT_EQ(Calls().back(), GLCallText("glActiveTextureARB", GL_TEXTURE0_ARB));
  EXPECT_EQ(Calls()[Calls().size() - 2], GLCallText("glDisable", GL_TEXTURE_CUBE_MAP_EXT));
  EXPECT_EQ(mpGL->mnCurTMU, 0);

  const auto& images = RecordingGL().mImages;
  // Six face images are uploaded, keyed by target, each 32 by 32 texels of three bytes.
  ASSERT_EQ(images.size(), 6u);
  const std::vector<unsigned char>& px = images.at(GL_TEXTURE_CUBE_MAP_POSITIVE_X_EXT);
  ASSERT_EQ(px.size(), 32u * 32 * 3);
  // Texel (15, 15) starts at byte (15 * 32 + 15) * 3 = 1485 of the +X face, near its centre.
  const unsigned char* texel = &px[(15 * 32 + 15) * 3];
  EXPECT_EQ(texel[0], 254);
  EXPECT_EQ(texel[1], 131);
  EXPECT_EQ(texel[2], 131);
  // -Z, first texel: (-s, -t, -1) with s = t = -31/32.
  const unsigned char* nz = &images.at(GL_TEXTURE_CUBE_MAP_POSITIVE_X_EXT + 5)[0];
  // Target +5 from +X is -Z in GL's cube map order; the first two bytes match because s equals t
  // in that texel's vector.
  EXPECT_EQ(nz[0], 200);
  EXPECT_EQ(nz[1], 200);
  EXPECT_EQ(nz[2], 53);
  // No malloc block is left live once the cube map has been built.
  EXPECT_EQ(mHost.mMemory.LiveBlocks("malloc"), 0);
}

// Only 0 and 0x500 to 0x505 have text. 0x4ff just below and 0x506 just past that range give null.
TEST(GLErrorText, CodesOfGLAndNothingElse)
{
  const struct
  {
    unsigned int mCode;
    const char* mText;
  } cases[] = {{0, "no error"},          {0x500, "invalid enum"},    {0x501, "invalid value"},
               {0x502, "invalid operation"}, {0x503, "stack overflow"}, {0x504, "stack underflow"},
               {0x505, "out of memory"},  {0x506, nullptr},           {0x4ff, nullptr}};
  for (auto& c : cases)
  {
    SCOPED_TRACE(c.mCode);
    const char* text = GL_ErrorString(c.mCode);
    if (c.mText)
    {
      // The ASSERT returns from the test before a null pointer can reach EXPECT_STREQ.
      ASSERT_NE(text, nullptr);
      EXPECT_STREQ(text, c.mText);
    }
    else
    {
      EXPECT_EQ(text, nullptr);
    }
  }
}
