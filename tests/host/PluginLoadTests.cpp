// The host loads the built plug-in the way the engine does: dlopen and the one export.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Host/Host.h"

TEST(PluginLoad, ConstructsThroughTheExportAndReleases)
{
  CHostStandIn host;
  SHostPlugin lib = HostLoadPlugin(YELVAR_PLUGIN_PATH);
  ASSERT_NE(lib.pfnConstructor, nullptr) << lib.mError;

  CRender3D* r = lib.pfnConstructor(0, 0, &host.mServices);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->mfGetBackEndKind(), 4);
  EXPECT_EQ(r->mfIsOpen(), 0);
  EXPECT_EQ(host.mMemory.LiveBlocks("new CRender3DOpenGL"), 1);
  EXPECT_EQ(*host.mServices.mpnEffectors, 0);
  // A model asked for before the open sets the effectors up as the open would.
  ASSERT_NE(host.mServices.pfnModelIdForName, nullptr);
  EXPECT_EQ(host.mServices.pfnModelIdForName("nothing.ymm"), 0);
  EXPECT_EQ(*host.mServices.mpnModels, 2);  // "NULL model" and the missing one, never loaded

  delete r;  // the deleting destructor returns the memory to our allocator
  EXPECT_EQ(host.mMemory.LiveBlocks("new CRender3DOpenGL"), 0);
  // The plug-in stays loaded, as in the engine: its process-wide objects live as long as it does.
}

// A plug-in is named by its path: a bare name is a file of the working folder, never a library
// the system's search finds, and an empty name is no plug-in (not the program itself).
TEST(PluginLoad, ReportsWhatIsNotAPlugInFile)
{
  for (const char* name : {"/nonexistent/libNothing.so", "", "libc.so.6", "libm.so.6"})
  {
    SHostPlugin lib = HostLoadPlugin(name);
    EXPECT_EQ(lib.pfnConstructor, nullptr) << name;
    EXPECT_EQ(lib.mpLibrary, nullptr) << name;
    EXPECT_FALSE(lib.mError.empty()) << name;
  }
}

TEST(PluginLoad, ABareNameIsAFileOfTheWorkingFolder)
{
  const std::string here = "libPluginLoadHere.so";
  std::error_code ec;
  std::filesystem::remove(here, ec);
  std::filesystem::create_symlink(YELVAR_PLUGIN_PATH, here, ec);
  ASSERT_FALSE(ec) << ec.message();
  SHostPlugin lib = HostLoadPlugin(here.c_str());
  EXPECT_NE(lib.pfnConstructor, nullptr) << lib.mError;  // stays loaded, as above
  std::filesystem::remove(here, ec);
}

// Each file loads as itself, whatever descriptor it was opened and mapped through: two at once,
// one after the other, and the same file twice, and a plug-in let go gives its descriptor back.
TEST(PluginLoad, EachFileLoadsAsItself)
{
  const auto descriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
  };
  const auto before = descriptors();
  SHostPlugin parvane = HostLoadPlugin(YELVAR_PLUGIN_PATH);
  ASSERT_NE(parvane.pfnConstructor, nullptr) << parvane.mError;
  SHostPlugin quillax = HostLoadPlugin(YELVAR_QUILLAX_PATH);
  ASSERT_NE(quillax.pfnConstructor, nullptr) << quillax.mError;
  EXPECT_NE(quillax.pfnConstructor, parvane.pfnConstructor);
  SHostPlugin again = HostLoadPlugin(YELVAR_QUILLAX_PATH);
  EXPECT_EQ(again.pfnConstructor, quillax.pfnConstructor) << again.mError;
  const auto quillaxEntry = quillax.pfnConstructor;
  HostUnloadPlugin(again);
  HostUnloadPlugin(quillax);
  HostUnloadPlugin(parvane);
  SHostPlugin next = HostLoadPlugin(YELVAR_QUILLAX_PATH);
  EXPECT_NE(next.pfnConstructor, nullptr) << next.mError;
  HostUnloadPlugin(next);
  SHostPlugin other = HostLoadPlugin(YELVAR_PLUGIN_PATH);
  EXPECT_NE(other.pfnConstructor, nullptr) << other.mError;
  EXPECT_NE(other.pfnConstructor, quillaxEntry);
  HostUnloadPlugin(other);
  EXPECT_EQ(descriptors(), before);
}
