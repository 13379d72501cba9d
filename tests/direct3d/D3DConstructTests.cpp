// The renderer as the export makes it: its variables registered in their order and taken back
// at destruction, the back-end's values, and the slots that only read the renderer.
#include <gtest/gtest.h>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/TexPic.h"
#include "tests/direct3d/D3DTestRenderer.h"

namespace {

// Adds nothing to CD3DRendererTest, so each test starts from that fixture's renderer and host.
class D3DConstruct : public CD3DRendererTest
{
};

// The Direct3D variables in the order the tests expect them to be registered and also removed.
// D3DEntries output is compared to this list entry by entry, so adding, removing or reordering a
// registration means changing this list too.
const char* const kRegisterOrder[] = {
    "d3d8_AllowSoftware", "d3d8_Log", "d3d8_LightmapOnly", "d3d8_Round_Down", "d3d8_Clear",
    "d3d8_SquareTextures", "d3d8_MaxTextureSize", "d3d8_RB_Verts", "d3d8_RB_Tris", "d3d8_UseVSync",
    "d3d8_NoHWfog", "d3d8_MipProcedures", "d3d8_MipBump", "d3d8_DecalOffset", "d3d8_DeviceIID",
    "d3d8_3DFXAllowWindow", "d3d8_Certified", "d3d8_LowDetailWorld", "d3d8_LowDetailSkins",
    "d3d8_UseTriplebuffering", "d3d8_UseTrilinear", "d3d8_ForceSoftwareVP", "d3d8_NoDeviceID",
    "d3d8_UseMipmapping", "d3d8_BumpMode", "d3d8_BumpType", "d3d8_PrebuildGeometry"};

// The log's entries of one sign for the Direct3D variables, in order.
std::vector<std::string> D3DEntries(const std::vector<std::string>& log, char sign)
{
  std::vector<std::string> out;
  // Each log entry is a sign character followed by the variable name. Only entries with the
  // requested sign whose name starts with "d3d8_" are kept, with the sign dropped; for example
  // "+d3d8_Log" with '+' yields "d3d8_Log".
  for (const std::string& e : log)
    if (e[0] == sign && e.compare(1, 5, "d3d8_") == 0)
      out.push_back(e.substr(1));
  return out;
}

TEST_F(D3DConstruct, VariablesRegisterAfterTheCommonOnesAndLeaveInTheSameOrder)
{
  const std::vector<std::string> want(std::begin(kRegisterOrder), std::end(kRegisterOrder));
  const std::vector<std::string>& log = mHost.mVariables.mLog;
  EXPECT_EQ(D3DEntries(log, '+'), want);
  // The common variables come first.
  ASSERT_GE(log.size(), (size_t)NUM_COMMON_CVARS + NUM_D3D8_CVARS);
  // The common variables take the first NUM_COMMON_CVARS log slots, so the first Direct3D
  // registration must sit at exactly that index.
  EXPECT_EQ(log[NUM_COMMON_CVARS], "+d3d8_AllowSoftware");
  EXPECT_EQ(HostText("d3d8_DeviceIID"), "HAL");
  EXPECT_EQ(HostInt("d3d8_RB_Tris"), 2048);

  // Destroying the renderer must log a '-' entry for each Direct3D variable in registration order
  // and leave nothing registered.
  delete gpRender;
  gpRender = nullptr;
  EXPECT_EQ(D3DEntries(mHost.mVariables.mLog, '-'), want);
  EXPECT_EQ(mHost.mVariables.Registered(), 0);
}

TEST_F(D3DConstruct, StartsClosedWithItsOwnValues)
{
  ASSERT_NE(mpR, nullptr);
  EXPECT_EQ(gpRender, mpR);
  EXPECT_EQ(mpR->mfGetBackEndKind(), 3);
  EXPECT_EQ(gbSwapRB, 1);
  EXPECT_EQ(mHost.mServices.mpTextures, gTexPics);
  EXPECT_EQ(gTexPics[0], nullptr);
  EXPECT_EQ(gnTexPics, 0);
  EXPECT_EQ(mHost.mMemory.LiveBlocks("new CRender3DD3D"), 1);
  EXPECT_EQ(mpR->mfIsOpen(), 0);
  EXPECT_EQ(mpR->mpDevice, nullptr);
  EXPECT_EQ(mpR->mnReqDepthBits, 16);
  EXPECT_EQ(mpR->mnReqStencilBits, 0);
  // Each stage's recorded colour op starts at 0xFF. Both gamma tables start as the identity, with
  // entry i holding i.
  for (unsigned char op : mpR->mStageColorOp)
    EXPECT_EQ(op, 0xFF);
  for (int i = 0; i < 256; i++)
  {
    EXPECT_EQ(mpR->mfGetGammaTable()[i], i);
    EXPECT_EQ(mpR->mfGetPreGammaTable()[i], i);
  }
  EXPECT_STREQ(mpR->mfGetDriverName(), "Quillax.Auto");
  // For this 14-character name the call must return 15, and the name must end up in gDriverName.
  EXPECT_EQ(mpR->mfSetDriverName("Quillax.second"), 15);
  EXPECT_STREQ(gDriverName, "Quillax.second");
  EXPECT_EQ(mpR->mfSetActive(0), 1);
  EXPECT_EQ(mpR->mfSetActive(1), 1);
}

}  // namespace
