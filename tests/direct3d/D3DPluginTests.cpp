// The host loads Quillax the way the engine does: dlopen and the one export; it opens on the
// stand-in's default adapter, closes, and the host's allocator is as the open found it.
#include <gtest/gtest.h>

#include "Host/Host.h"

TEST(D3DPlugin, OpensAndClosesThroughTheExportWithoutLeaks)
{
  SHostDirectories dirs;
  dirs.mSystem = std::string(YELVAR_DATA_DIR) + "/System";
  dirs.mTextures = std::string(YELVAR_DATA_DIR) + "/Textures";
  dirs.mEffectors = std::string(YELVAR_SCRIPTS_DIR) + "/";
  dirs.mDriverName = "Quillax.Auto";
  CHostStandIn host(dirs);
  host.mVariables.Define("vid_width", "320");
  host.mVariables.Define("vid_height", "240");
  host.mVariables.Define("vid_fullscreen", "0");
  host.mVariables.Define("vid_colordepth", "32");
  SHostPlugin lib = HostLoadPlugin(YELVAR_PLUGIN_PATH);
  ASSERT_NE(lib.pfnConstructor, nullptr) << lib.mError;

  CRender3D* r = lib.pfnConstructor(0, 0, &host.mServices);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->mfGetBackEndKind(), 3);
  EXPECT_EQ(host.mMemory.LiveBlocks("new CRender3DD3D"), 1);
  EXPECT_EQ(host.mServices.mpTextures[0], nullptr);

  const int before = host.mMemory.LiveBlocks();
  ASSERT_EQ(r->mfOpen("Yelvar"), 1) << host.mConsole.AllTexts();
  EXPECT_EQ(r->mfIsOpen(), 1);
  EXPECT_NE(host.mWindow, nullptr);
  r->mfClose(1);
  ASSERT_EQ(r->mfOpen("Yelvar"), 1);
  r->mfClose(0);
  EXPECT_EQ(host.mMemory.LiveBlocks(), before);
  EXPECT_EQ(host.mWindow, nullptr);

  delete r;
  EXPECT_EQ(host.mMemory.LiveBlocks("new CRender3DD3D"), 0);
  HostUnloadPlugin(lib);
}
