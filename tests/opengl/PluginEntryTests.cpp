// The plug-in entry driven in-process: what it sets up and what it lends back to the host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/RendElements/ProcTree/TreeTables.h"
#include "RenderDll/Parvane_dll/GLLight.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "RenderDll/Parvane_dll/GLTextures.h"
#include "Shared/FastSqrt.h"
#include "tests/support/TestHost.h"

extern "C" CRender3D* PackageRenderConstructor(int a, int b, SHostServices* services);

class PluginEntry : public CTestHost
{
};

static float FromBits(uint32_t b)
{
  float f;
  memcpy(&f, &b, 4);
  return f;
}

// Every entry against the library square root: the table holds the correctly rounded
// single-precision mantissa, so the tolerance is half an ulp of the result.
TEST_F(PluginEntry, SquareRootTableMatchesSqrtEverywhere)
{
  // The constructor runs first because it fills gFastSqrtTable.
  ASSERT_NE(PackageRenderConstructor(0, 0, &mHost.mServices), nullptr);
  for (uint32_t i = 0; i < 65536; i++)
  {
    // The top bit of i chooses one of two exponent patterns, and the low 15 bits fill the top of
    // the mantissa, eight bits above the bottom. The 65536 entries therefore cover two adjacent
    // exponent ranges of 32768 steps each.
    uint32_t bits = i < 32768 ? 0x40000000u | (i << 8) : 0x3F800000u | ((i - 32768) << 8);
    float x = FromBits(bits);
    // The exponent of the root: the input's distance from the pattern 0x3F800000 is halved, added
    // back and masked to the exponent field, then ORed onto the table's mantissa.
    uint32_t exponent = (((bits - 0x3F800000u) >> 1) + 0x3F800000u) & 0x7F800000u;
    float table = FromBits(gFastSqrtTable[i] | exponent);
    double exact = std::sqrt((double)x);
    ASSERT_LE(std::fabs(table - exact), std::ldexp(1.0, -24) * exact) << "entry " << i;
    ASSERT_EQ(FastSqrt(x), table);
  }
  EXPECT_EQ(FastSqrt(0.0f), 0.0f);
  EXPECT_NEAR(FastSqrt(0.0625f), 0.25f, 1e-5f);
  EXPECT_NEAR(FastSqrt(1.0e6f), 1000.0f, 0.1f);
}

TEST_F(PluginEntry, SecondCallDoesNotRefillTheTable)
{
  ASSERT_NE(PackageRenderConstructor(0, 0, &mHost.mServices), nullptr);
  // The first renderer is deleted so that the second construction is the only live one.
  delete gpRender;
  uint32_t saved = gFastSqrtTable[123];
  gFastSqrtTable[123] = 0x55;
  ASSERT_NE(PackageRenderConstructor(1, 2, &mHost.mServices), nullptr);
  EXPECT_EQ(gFastSqrtTable[123], 0x55u);
  // The table is global to the process, so the entry is restored for the tests that follow.
  gFastSqrtTable[123] = saved;
  // The tree tables exist once; the second construction reports finding them.
  EXPECT_NE(sincos_table, nullptr);
  EXPECT_NE(mHost.mConsole.Texts(SConsoleMessage::Error).find("<sincos_table==0>. Module: <Util>. Line: 50"),
            std::string::npos);
}

TEST_F(PluginEntry, ConstructsTheOpenGLRendererAndLendsTheTables)
{
  // The variable is cleared, so the checks below show that the constructor itself sets it.
  unsetenv("FX_GLIDE_NO_SPLASH");
  // Both globals are seeded with nonzero values, so the zeros expected below show that
  // construction resets them.
  gbSwapRB = 7;
  gnFrameID = 9;
  CRender3D* r = PackageRenderConstructor(0, 0, &mHost.mServices);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r, gpRender);
  EXPECT_EQ(static_cast<CRender3D*>(gpRenderOGL), r);
  // The renderer is allocated through the host's memory under this tag, which lets the failure and
  // deletion tests find it by that tag.
  EXPECT_EQ(mHost.mMemory.LiveBlocks("new CRender3DOpenGL"), 1);
  EXPECT_EQ(gnBackEndKind, 4);
  EXPECT_EQ(r->mfGetBackEndKind(), 4);
  EXPECT_EQ(gbSwapRB, 0);
  EXPECT_EQ(gnFrameID, 0);
  EXPECT_EQ(r->mfIsOpen(), 0);
  EXPECT_EQ(gpRenderOGL->mOldViews[0].mnCluster, -1);
  EXPECT_EQ(gpRenderOGL->mOldViews[1].mnCluster, -1);
  EXPECT_EQ(gpRenderOGL->mLogFile, nullptr);
  ASSERT_NE(getenv("FX_GLIDE_NO_SPLASH"), nullptr);
  EXPECT_STREQ(getenv("FX_GLIDE_NO_SPLASH"), "0");
  EXPECT_NE(dynamic_cast<CLightOGL*>(gpLight), nullptr);

  // The constructor writes the addresses of the plug-in's own model, texture and effector tables
  // into the host's services, so the host reads them in place.
  const SHostServices& s = mHost.mServices;
  EXPECT_EQ(s.pfnModelIdForName, &ModelIdForName);
  EXPECT_EQ(s.mpModels, &gModels.mData);
  EXPECT_EQ(s.mpnModels, &gModels.mnUse);
  EXPECT_EQ(s.mpTextures, gTexPics);
  EXPECT_EQ(s.mpEffectors, &gEffectors.mData);
  EXPECT_EQ(s.mpnEffectors, &gEffectors.mnUse);
  EXPECT_EQ(gnTexPics, 0);
  EXPECT_EQ(s.pfnModelIdForName("missing.ymd"), 0);

  // The gamma tables live in the object and are still zero.
  unsigned char* gamma = r->mfGetGammaTable();
  unsigned char* pre = r->mfGetPreGammaTable();
  EXPECT_EQ(gamma, gpRenderOGL->mGammaTable);
  EXPECT_EQ(pre, gpRenderOGL->mPreGammaTable);
  // ORing the two entries checks that both tables are zero with one assertion per index.
  for (int i = 0; i < 256; i++)
    ASSERT_EQ(gamma[i] | pre[i], 0);
}

TEST_F(PluginEntry, CopiesTheHostServices)
{
  ASSERT_NE(PackageRenderConstructor(0, 0, &mHost.mServices), nullptr);
  EXPECT_EQ(gpMemory, mHost.mServices.mpMemory);
  EXPECT_EQ(gpConsole, mHost.mServices.mpConsole);
  EXPECT_EQ(gpfnFindVariable, mHost.mServices.pfnFindVariable);
  EXPECT_EQ(gSecondsPerTick, mHost.mServices.mSecondsPerTick);
  EXPECT_EQ(gpUseImageLib, mHost.mServices.mpUseImageLib);
  EXPECT_EQ(gpWindow, mHost.mServices.mpWindow);
}

TEST_F(PluginEntry, FailedAllocationReturnsNullAndStillSetsTheRest)
{
  // The host allocator refuses the allocation with this tag. The globals are seeded with other
  // values so that their reset is visible even though construction fails.
  mHost.mMemory.mFailTag = "new CRender3DOpenGL";
  gnBackEndKind = 0;
  gbSwapRB = 1;
  gnTexPics = 5;
  EXPECT_EQ(PackageRenderConstructor(0, 0, &mHost.mServices), nullptr);
  EXPECT_EQ(gpRender, nullptr);
  EXPECT_EQ(gnBackEndKind, 4);
  EXPECT_EQ(gbSwapRB, 0);
  EXPECT_EQ(gnTexPics, 0);
  // The light object is still created when the renderer itself could not be allocated.
  EXPECT_NE(gpLight, nullptr);
  EXPECT_EQ(mHost.mServices.mpTextures, gTexPics);
}

TEST_F(PluginEntry, DeletingTheRendererReturnsItsMemory)
{
  ASSERT_NE(PackageRenderConstructor(0, 0, &mHost.mServices), nullptr);
  delete gpRender;
  // Deleting through gpRender returns the tagged block, and the destructor clears both renderer
  // globals.
  EXPECT_EQ(mHost.mMemory.LiveBlocks("new CRender3DOpenGL"), 0);
  EXPECT_EQ(gpRender, nullptr);
  EXPECT_EQ(gpRenderOGL, nullptr);
}
