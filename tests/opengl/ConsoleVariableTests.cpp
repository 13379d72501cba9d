// The console variables lent to the host: order, flags, defaults, and the register, unregister
// and mark walks.
#include <gtest/gtest.h>

#include <cstring>

#include "RenderDll/Parvane_dll/GLCVars.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "tests/support/TestHost.h"

// The renderer's exported constructor; the tests pass the test host's service table, and a
// non-null result means the registration walk has run.
extern "C" CRender3D* PackageRenderConstructor(int a, int b, SHostServices* services);

class ConsoleVariables : public CTestHost
{
protected:
  // Builds the log the host should keep: each common variable's name, then each OpenGL one's, in
  // table order, each prefixed by `sign` ('+' on registration, '-' on unregistration), so a
  // comparison checks order as well as membership.
  std::vector<std::string> AllNames(char sign)
  {
    std::vector<std::string> names;
    for (SHostCVar* v : gCommonCVars)
      names.push_back(sign + std::string(v->mName));
    for (SHostCVar* v : gGLCVars)
      names.push_back(sign + std::string(v->mName));
    return names;
  }
};

TEST_F(ConsoleVariables, ConstructionRegistersCommonThenOpenGLInOrder)
{
  ASSERT_NE(PackageRenderConstructor(0, 0, &mHost.mServices), nullptr);
  EXPECT_EQ(mHost.mVariables.mLog, AllNames('+'));
  // 131 is both tables together: the common walk logs 82 entries (see
  // CommonRegistrationHappensOnce), so index 81 holds the last common name and index 82 the first
  // OpenGL one.
  EXPECT_EQ(mHost.mVariables.Registered(), 131);
  EXPECT_EQ(mHost.mVariables.mLog.front(), "+r_Hand");
  EXPECT_EQ(mHost.mVariables.mLog[81], "+r_CompressTextures");
  EXPECT_EQ(mHost.mVariables.mLog[82], "+gl_Ignore_Errors");
  EXPECT_EQ(mHost.mVariables.mLog.back(), "+gl_BumpShadowing");
}

TEST_F(ConsoleVariables, DestructionUnregistersEachOnceAndASecondRendererRegistersAgain)
{
  ASSERT_NE(PackageRenderConstructor(0, 0, &mHost.mServices), nullptr);
  // Cleared so that only the destructor's unregistrations are left to compare.
  mHost.mVariables.mLog.clear();
  delete gpRender;
  // Reset so the second construction below starts with no live renderer in the global.
  gpRender = nullptr;
  EXPECT_EQ(mHost.mVariables.mLog, AllNames('-'));
  EXPECT_EQ(mHost.mVariables.Registered(), 0);

  mHost.mVariables.mLog.clear();
  ASSERT_NE(PackageRenderConstructor(0, 0, &mHost.mServices), nullptr);
  EXPECT_EQ(mHost.mVariables.mLog, AllNames('+'));
}

TEST_F(ConsoleVariables, CommonRegistrationHappensOnce)
{
  UnRegisterCommonVariables();  // nothing registered: no call
  EXPECT_TRUE(mHost.mVariables.mLog.empty());
  RegisterCommonVariables();
  // The second call adds nothing: 82 entries is one pass over the common table.
  RegisterCommonVariables();
  EXPECT_EQ(mHost.mVariables.mLog.size(), 82u);
  UnRegisterCommonVariables();
  // The second unregistration likewise logs nothing, so the total is 82 + 82 = 164.
  UnRegisterCommonVariables();
  EXPECT_EQ(mHost.mVariables.mLog.size(), 164u);
  EXPECT_FALSE(CommonVariablesRegistered());
  EXPECT_EQ(gpfnRegisterVariable, mHost.mServices.pfnRegisterVariable);  // copy restored
}

TEST_F(ConsoleVariables, ChangeMarksEveryRecordAndKeepsTheRegistration)
{
  ASSERT_NE(PackageRenderConstructor(0, 0, &mHost.mServices), nullptr);
  mHost.mVariables.mLog.clear();
  // Only the flags change here: the empty log, the unchanged 131 and the kept common flag show no
  // unregistering or registering again.
  gpRenderOGL->mfChangeVariables();
  EXPECT_TRUE(mHost.mVariables.mLog.empty());
  EXPECT_EQ(mHost.mVariables.Registered(), 131);
  EXPECT_TRUE(CommonVariablesRegistered());
  for (SHostCVar* v : gCommonCVars)
    EXPECT_TRUE(v->mFlags & VF_MODIFIED) << v->mName;
  for (SHostCVar* v : gGLCVars)
    EXPECT_TRUE(v->mFlags & VF_MODIFIED) << v->mName;
  EXPECT_EQ(gpfnRegisterVariable, mHost.mServices.pfnRegisterVariable);
}

// One expected host record; the whole flag word is compared exactly, so any extra bit fails.
struct DefaultCase
{
  const char* name;
  const char* value;
  int flags;
};

TEST_F(ConsoleVariables, DefaultsAndFlagsReachTheHost)
{
  const DefaultCase cases[] = {
      {"r_BorderTexture", "Detail/darkgrn", 0},
      {"r_DetailDefault", "Detail/dirty", 0x10},
      {"r_SkyColor", "Black", 0},
      {"r_AmbientLightScale", "0.5", 0},
      {"r_ZFar", "8192", 0},
      {"r_VertexLight", "0", 0x20},
      {"gl_Driver", "opengl32", 0x20},
      {"gl_TextureFilter", "GL_LINEAR_MIPMAP_NEAREST", 0},
      {"gl_RB_Verts", "1024", 0x20},
      {"gl_OffsetUnits", "-2", 0},
      {"GL_ARB_multitexture", "1", 0x20},
      {"GL_EXT_texture_filter_anisotropic", "0", 0x20},
      {"GL_NV_fence", "0", 0x20},
      {"GL_NV_texgen_emboss", "0", 0x20},
      {"GL_NV_texture_rectangle", "0", 0x20},
      {"GL_NV_texture_shader", "0", 0x20},
      {"GL_EXT_Compiled_Vertex_Array", "1", 0x20},
  };
  ASSERT_NE(PackageRenderConstructor(0, 0, &mHost.mServices), nullptr);
  for (const DefaultCase& c : cases)
  {
    // Looked up through the host's own find callback, so the check covers what reached the host.
    SHostCVar* v = mHost.mServices.pfnFindVariable(c.name);
    ASSERT_NE(v, nullptr) << c.name;
    EXPECT_STREQ(v->mStringValue, c.value) << c.name;
    EXPECT_EQ(v->mFlags, c.flags) << c.name;
  }
  // Every gate is on unless it is one of the five above.
  int off = 0;
  // Only the OpenGL table is scanned, by name prefix; the count must equal the five gates listed
  // above with default "0".
  for (SHostCVar* v : gGLCVars)
    if (!strncmp(v->mName, "GL_", 3))
      off += v->mIntValue == 0;
  EXPECT_EQ(off, 5);
}

TEST_F(ConsoleVariables, StencilShadowsNeedMoreThanThreeStencilBits)
{
  CRender3D* r = PackageRenderConstructor(0, 0, &mHost.mServices);
  ASSERT_NE(r, nullptr);
  mHost.mServices.pfnSetVariable("r_Shadows", "2");
  // Three stencil bits is the limit: with r_Shadows at 2 the getter returns 0 there and 2 once
  // there are 8 bits, and with r_Shadows at 0 it returns 0 whatever the bits.
  r->mStencilBits = 3;
  EXPECT_EQ(r->mfGetStencilShadows(), 0);
  r->mStencilBits = 8;
  EXPECT_EQ(r->mfGetStencilShadows(), 2);
  mHost.mServices.pfnSetVariable("r_Shadows", "0");
  EXPECT_EQ(r->mfGetStencilShadows(), 0);
}
