// A Quillax renderer made through the plug-in entry on the Direct3D 8 stand-in, with a host whose
// display variables ask for a 640 x 480 window, for tests that drive the back-end in-process.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Platform/D3D8/D3D8.h"
#include "RenderDll/Quillax_dll/D3DCVars.h"
#include "RenderDll/Quillax_dll/D3DRender.h"
#include "tests/support/TestHost.h"

extern "C" CRender3D* PackageRenderConstructor(int a, int b, SHostServices* services);

class CD3DRendererTest : public CTestHost
{
protected:
  CD3DRendererTest()
  {
    Display(640, 480, 0, 32);
    snprintf(gDriverName, 80, "%s", "Quillax.Auto");
    PackageRenderConstructor(0, 0, &mHost.mServices);
    mpR = gpRenderD3D;
  }

  void Display(int width, int height, int fullScreen, int bits)
  {
    mHost.mVariables.Define("vid_width", std::to_string(width).c_str());
    mHost.mVariables.Define("vid_height", std::to_string(height).c_str());
    mHost.mVariables.Define("vid_fullscreen", std::to_string(fullScreen).c_str());
    mHost.mVariables.Define("vid_colordepth", std::to_string(bits).c_str());
  }

  // The fonts, default textures and effector scripts of the tree, which a whole open loads.
  void UseTreeData()
  {
    gSystemPath = mSystem.data();
    gTexturesPath = mTextures.data();
    gEffectorsPath[0] = mScripts.data();
    gEffectorsPath[1] = mScripts.data();
  }

  // A whole open on the tree's data, the call log emptied after it.
  void OpenOnTreeData()
  {
    UseTreeData();
    ASSERT_EQ(mpR->mfOpen("Yelvar"), 1) << Printed();
    D3D8StandIn().mCalls.clear();
  }

  // The device choice alone, on a window of the host's size, as each attempt of the open runs it;
  // a device made counts as open, so that the frame operations draw.
  int SetRes()
  {
    mpR->mfSetWindow(HostInt("vid_width"), HostInt("vid_height"), HostInt("vid_fullscreen"));
    const int made = mpR->mfSetRes();
    mpR->mbOpened = made;
    return made;
  }

  int HostInt(const char* name) { return mHost.mVariables.Find(name) ? mHost.mVariables.Find(name)->mIntValue : 0; }
  std::string HostText(const char* name)
  {
    SHostCVar* v = mHost.mVariables.Find(name);
    return v && v->mStringValue ? v->mStringValue : "";
  }

  // Every text printed at `level`, joined.
  std::string Printed(int level = 4) const
  {
    std::string all;
    for (const SConsoleMessage& m : mHost.mConsole.mMessages)
      if (m.mKind == SConsoleMessage::Level && m.mLevel == level)
        all += m.mText;
    return all;
  }
  bool Says(const std::string& text) const { return Printed().find(text) != std::string::npos; }

  // A second adapter: the default one under another name.
  static SD3DAdapterProfile Adapter(const char* description)
  {
    SD3DAdapterProfile a = D3D8DefaultAdapter();
    snprintf(a.mIdentifier.Description, sizeof(a.mIdentifier.Description), "%s", description);
    return a;
  }

  CRender3DD3D* mpR = nullptr;
  std::string mSystem = std::string(YELVAR_DATA_DIR) + "/System";
  std::string mTextures = std::string(YELVAR_DATA_DIR) + "/Textures";
  std::string mScripts = std::string(YELVAR_SCRIPTS_DIR) + "/";
};
