// The module registry and the window stand-in, as the renderer sees them.
#include <gtest/gtest.h>

#include "Platform/WGL/RecordingGL.h"
#include "Platform/Win32/Modules.h"
#include "Platform/Win32/Windows.h"

TEST(StandInModules, OnlyRegisteredModulesLoadByAnyLetterCase)
{
  RegisterRecordingGL("RecGL.dll");
  HMODULE a = LoadLibraryA("recgl.DLL");
  ASSERT_NE(a, nullptr);
  // A second load under another letter case returns the same handle and raises the count to 2, so
  // two FreeLibrary calls succeed and a third fails.
  EXPECT_EQ(LoadLibraryA("RECGL.dll"), a);
  EXPECT_EQ(ModuleRefCount("RecGL.dll"), 2);
  EXPECT_NE(GetProcAddress(a, "glBegin"), nullptr);
  // Names it does not export, and the GDI functions that come from GDI32, resolve to null.
  EXPECT_EQ(GetProcAddress(a, "glNoSuchThing"), nullptr);
  // The failed lookup sets this error code, so it is checked before any other call.
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(GetProcAddress(a, "ChoosePixelFormat"), nullptr);
  EXPECT_TRUE(FreeLibrary(a));
  EXPECT_TRUE(FreeLibrary(a));
  EXPECT_FALSE(FreeLibrary(a));
  // A freed module hands out nothing.
  EXPECT_EQ(GetProcAddress(a, "glBegin"), nullptr);
  // Without this the name would stay loadable, and the loop below expects RecGL.dll to fail like
  // any file name.
  UnRegisterStandInModule("RecGL.dll");

  // Files are never loaded, whatever lies in the working directory.
  for (const char* name : {"RecGL.dll", "libc.so.6", "./anything.dll", "3dfxvgl.dll"})
  {
    SCOPED_TRACE(name);
    EXPECT_EQ(LoadLibraryA(name), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  }
  // gdi32.dll loads here with no registration and hands out the pixel-format functions.
  HMODULE gdi = LoadLibraryA("gdi32.dll");
  ASSERT_NE(gdi, nullptr);
  EXPECT_NE(GetProcAddress(gdi, "SetPixelFormat"), nullptr);
  FreeLibrary(gdi);
}

TEST(StandInWindows, ClientSizeFollowsTheAdjustedStyle)
{
  ResetDisplayStandIn();
  WNDCLASSA wc{};
  wc.lpszClassName = "Test";
  ASSERT_NE(RegisterClassA(&wc), 0);
  // Registering the same class name twice gives 0 the second time.
  EXPECT_EQ(RegisterClassA(&wc), 0);
  EXPECT_EQ(CreateWindowExA(0, "Other", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  for (DWORD style : {WS_POPUP | WS_VISIBLE, WS_VISIBLE | WS_CAPTION | WS_SYSMENU})
  {
    RECT r = {0, 0, 320, 200};
    AdjustWindowRect(&r, style, FALSE);
    HWND w = CreateWindowExA(0, "Test", "", style, 5, 5, r.right - r.left, r.bottom - r.top, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    int cw = 0, ch = 0;
    ASSERT_TRUE(GetClientSize(w, &cw, &ch));
    EXPECT_EQ(cw, 320);
    EXPECT_EQ(ch, 200);
    EXPECT_EQ(WindowFromDC(GetDC(w)), w);
    EXPECT_TRUE(DestroyWindow(w));
  }
  EXPECT_EQ(CountWindows(), 0);
  // The class was registered as "Test", so this passes only if class names match in any letter
  // case.
  EXPECT_TRUE(UnregisterClassA("test", nullptr));
}

TEST(StandInWindows, ShownFramesGoThroughTheDisplaysGammaRamp)
{
  ResetDisplayStandIn();
  WNDCLASSA wc{};
  wc.lpszClassName = "Gamma";
  RegisterClassA(&wc);
  HWND w = CreateWindowExA(0, "Gamma", "", WS_POPUP, 0, 0, 2, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  WORD ramp[3][256];
  for (int c = 0; c < 3; c++)
    for (int i = 0; i < 256; i++)
      ramp[c][i] = (WORD)(c == 0 ? (i < 128 ? 2 * i * 257 : 0xFFFF) : i * 257);
  ASSERT_TRUE(SetDeviceGammaRamp(GetDC(w), ramp));
  // Two RGBA pixels in a single row, which matches the 2x1 window.
  const unsigned char rgba[8] = {0x30, 0x40, 0x50, 0x60, 0x90, 0x10, 0x20, 0xFF};
  PublishWindowFrame(GetDC(w), 2, 1, rgba);
  const SWindowFrame* f = GetWindowFrame(w);
  ASSERT_NE(f, nullptr);
  // Red doubled (and held at full), green and blue as they were, alpha untouched.
  EXPECT_EQ(std::vector<unsigned char>(f->mPixels.begin(), f->mPixels.end()),
            (std::vector<unsigned char>{0x60, 0x40, 0x50, 0x60, 0xFF, 0x10, 0x20, 0xFF}));
  DestroyWindow(w);
  UnregisterClassA("Gamma", nullptr);
  // A second reset, so the ramp set here does not stay for later tests.
  ResetDisplayStandIn();
}
