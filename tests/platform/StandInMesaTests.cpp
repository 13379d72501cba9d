// The window stand-in's frames as both drawing stand-ins present them on Mesa (WGL's SwapBuffers,
// the Direct3D device's Present): a present reads nothing back, the window reads its frame at the
// first ask, and what it reads is the frame presented, top row first, even once the next is being
// drawn. And a Direct3D device is whole when made: its context is there before its first draw.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Platform/D3D8/D3D8.h"
#include "Platform/EGL/MesaEGL.h"
#include "Platform/Win32/Gdi.h"
#include "Platform/Win32/Windows.h"
#include "tests/support/ImageCheck.h"
#include "tests/support/MesaWindow.h"
#include "tests/support/TestHost.h"

namespace {

const int kWidth = 33, kHeight = 17;  // odd: no row padding to hide behind

// A window of the frames' size, of a class of its own.
HWND PopupWindow(const char* windowClass)
{
  WNDCLASSA wc{};
  wc.lpszClassName = windowClass;
  RegisterClassA(&wc);
  return CreateWindowExA(0, windowClass, "", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, nullptr,
                         nullptr, nullptr);
}

// A stand-in drawing frames into a window: one colour (0xRRGGBB) with another on the top row.
class CPresenter
{
public:
  virtual ~CPresenter() = default;
  virtual HWND Window() const = 0;
  virtual void Draw(DWORD rgb, DWORD top) = 0;
  virtual void Present() = 0;
};

// A WGL context on a window of its own. Its frames leave the scissor on around the top row, which
// the present must neither honour nor change.
class CWGLPresenter : public CPresenter
{
public:
  CWGLPresenter() { EXPECT_EQ(mMesa.Open("WGLPresents", kWidth, kHeight), ""); }
  ~CWGLPresenter() override { mMesa.Close(); }
  HWND Window() const override { return mMesa.mWnd; }
  void Draw(DWORD rgb, DWORD top) override
  {
    SMesaEGL* e = MesaEGL();
    e->glDisable(GL_SCISSOR_TEST);
    Clear(rgb);
    e->glEnable(GL_SCISSOR_TEST);
    e->glScissor(0, kHeight - 1, kWidth, 1);  // GL's last row: the top of the screen
    Clear(top);
  }
  void Present() override
  {
    EXPECT_TRUE(GDI32::SwapBuffers(mMesa.mDC));
    EXPECT_TRUE(MesaEGL()->glIsEnabled(GL_SCISSOR_TEST));
  }

  SMesaWindow mMesa;

private:
  static void Clear(DWORD rgb)
  {
    SMesaEGL* e = MesaEGL();
    e->glClearColor((rgb >> 16 & 255) / 255.0f, (rgb >> 8 & 255) / 255.0f, (rgb & 255) / 255.0f, 1.0f);
    e->glClear(GL_COLOR_BUFFER_BIT);
  }
};

// A windowed Direct3D device over a window, its own unless one is given.
class CD3DPresenter : public CPresenter
{
public:
  explicit CD3DPresenter(HWND wnd = nullptr) : mWnd(wnd)
  {
    if (!mWnd)
      mWnd = mOwnWnd = PopupWindow("D3DPresents");
    mpD3D = Direct3DCreate8(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p{};
    p.Windowed = TRUE;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.hDeviceWindow = mWnd;
    EXPECT_EQ(mpD3D->CreateDevice(0, D3DDEVTYPE_HAL, mWnd, 0, &p, &mpDevice), D3D_OK);
  }
  ~CD3DPresenter() override
  {
    if (mpDevice)
      mpDevice->Release();
    mpD3D->Release();
    if (mOwnWnd)
      DestroyWindow(mOwnWnd);
  }
  HWND Window() const override { return mWnd; }
  void Draw(DWORD rgb, DWORD top) override
  {
    const D3DRECT row{0, 0, kWidth, 1};
    mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000 | rgb, 1.0f, 0);
    mpDevice->Clear(1, &row, D3DCLEAR_TARGET, 0xFF000000 | top, 1.0f, 0);
  }
  void Present() override { EXPECT_EQ(mpDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK); }

  HWND mWnd, mOwnWnd = nullptr;
  IDirect3D8* mpD3D = nullptr;
  IDirect3DDevice8* mpDevice = nullptr;
};

class StandInsOnMesa : public CTestHost
{
protected:
  void SetUp() override
  {
    if (!MesaEGL())
      GTEST_SKIP() << MesaEGLError();
  }

  // The window's frame against a colour (0xRRGGBB) in its top row and another below.
  static ::testing::AssertionResult Shows(HWND wnd, DWORD rgb, DWORD top, const std::string& name)
  {
    auto probe = [](int x, int y, DWORD c) {
      return SPixelProbe{x, y, {(int)(c >> 16 & 255), (int)(c >> 8 & 255), (int)(c & 255), -1}};
    };
    const SWindowFrame* f = GetWindowFrame(wnd);
    if (!f || f->mWidth != kWidth || f->mHeight != kHeight)
      return ::testing::AssertionFailure() << name << ": no frame of the window's size";
    return PixelsNear(f->mPixels.data(), kWidth, kHeight,
                      {probe(0, 0, top), probe(kWidth - 1, 0, top), probe(0, 1, rgb),
                       probe(kWidth - 1, kHeight - 1, rgb)},
                      0, name);
  }
};

struct SPresenterCase
{
  const char* mName;
  std::unique_ptr<CPresenter> (*mMake)();
};
const SPresenterCase kPresenters[] = {
    {"wgl", []() -> std::unique_ptr<CPresenter> { return std::make_unique<CWGLPresenter>(); }},
    {"d3d", []() -> std::unique_ptr<CPresenter> { return std::make_unique<CD3DPresenter>(); }},
};

// Mesa's reader fails while an object of this lives: its context cannot be made current.
struct SFailingReads
{
  SMesaEGL* mpEGL = MesaEGL();
  EGLBoolean (*mpMakeCurrent)(EGLDisplay, EGLSurface, EGLSurface, EGLContext) = mpEGL->MakeCurrent;
  SFailingReads()
  {
    mpEGL->MakeCurrent = [](EGLDisplay, EGLSurface, EGLSurface, EGLContext) -> EGLBoolean { return 0; };
  }
  ~SFailingReads() { mpEGL->MakeCurrent = mpMakeCurrent; }
};

// Only an ask reads a present, once; a read that fails gives no frame, never the frame before as
// if it were the new one, and the next ask reads the present again: after one failure and after
// two, and after a present made between a failure and the next ask.
TEST_F(StandInsOnMesa, AWindowReadsThePresentedFrameWhenAskedUntilTheReadSucceeds)
{
  for (const SPresenterCase& c : kPresenters)
  {
    SCOPED_TRACE(c.mName);
    std::unique_ptr<CPresenter> p = c.mMake();
    const HWND wnd = p->Window();
    const SWindowFrame* f = GetWindowFrame(wnd);
    ASSERT_NE(f, nullptr);
    const int frames = f->mnFrames, reads = f->mnReads;
    // Two presents, then the next frame begun: only the ask reads, and it reads the last present.
    p->Draw(0xC02010, 0x10E040);
    p->Present();
    p->Draw(0x2040C0, 0xF0F0F0);
    p->Present();
    p->Draw(0x000000, 0x000000);
    EXPECT_EQ(f->mnReads, reads);
    EXPECT_TRUE(Shows(wnd, 0x2040C0, 0xF0F0F0, std::string(c.mName) + "_presented"));
    EXPECT_EQ(f->mnFrames, frames + 2);
    EXPECT_EQ(f->mnReads, reads + 1);
    // Asked again without a present between: the frame read already.
    GetWindowFrame(wnd);
    EXPECT_EQ(f->mnReads, reads + 1);
    p->Present();
    EXPECT_TRUE(Shows(wnd, 0x000000, 0x000000, std::string(c.mName) + "_next"));
    EXPECT_EQ(f->mnReads, reads + 2);

    // Reads that fail, then one that succeeds.
    p->Draw(0xC02010, 0x10E040);
    p->Present();
    for (int failure = 0; failure < 2; failure++)
    {
      SFailingReads failing;
      EXPECT_EQ(GetWindowFrame(wnd), nullptr) << failure;
    }
    EXPECT_EQ(f->mnReads, reads + 2);
    EXPECT_TRUE(Shows(wnd, 0xC02010, 0x10E040, std::string(c.mName) + "_after_failures"));
    EXPECT_EQ(f->mnReads, reads + 3);
    // A read that fails, then another present before the next ask.
    p->Draw(0x2040C0, 0xF0F0F0);
    p->Present();
    {
      SFailingReads failing;
      EXPECT_EQ(GetWindowFrame(wnd), nullptr);
    }
    p->Draw(0x30A050, 0x000000);
    p->Present();
    EXPECT_TRUE(Shows(wnd, 0x30A050, 0x000000, std::string(c.mName) + "_presented_between"));
    EXPECT_EQ(f->mnReads, reads + 4);
  }
}

// The window keeps what was presented, not the device that drew it: a frame first asked for once
// its device is gone (a renderer closed for a restart) still reads as presented.
TEST_F(StandInsOnMesa, APresentedFrameOutlivesItsDevice)
{
  const HWND wnd = PopupWindow("D3DOutlived");
  {
    CD3DPresenter d3d(wnd);
    ASSERT_NE(d3d.mpDevice, nullptr);
    d3d.Draw(0x40A020, 0x102030);
    d3d.Present();
  }
  EXPECT_TRUE(Shows(wnd, 0x40A020, 0x102030, "outlived"));
  DestroyWindow(wnd);
}

// CreateDevice makes the device's context and binds it once: with nothing current before, it
// stays current; a WGL context current before stays so. Its first frame reads back as drawn.
TEST_F(StandInsOnMesa, ADirect3DDeviceIsWholeWhenMade)
{
  SMesaEGL* e = MesaEGL();
  e->MakeCurrent(e->mDisplay, nullptr, nullptr, nullptr);
  {
    CD3DPresenter d3d;
    EXPECT_NE(e->GetCurrentContext(), nullptr);
  }
  CWGLPresenter wgl;
  const EGLContext current = e->GetCurrentContext();
  ASSERT_NE(current, nullptr);
  CD3DPresenter d3d(wgl.Window());
  ASSERT_NE(d3d.mpDevice, nullptr);
  EXPECT_EQ(e->GetCurrentContext(), current);
  d3d.Draw(0x3080A0, 0x3080A0);
  std::vector<BYTE> bgra;
  int w = 0, h = 0;
  ASSERT_TRUE(d3d.mpDevice->ReadBackBuffer(&bgra, &w, &h));
  ASSERT_EQ(w, kWidth);
  EXPECT_EQ(std::vector<BYTE>(bgra.begin(), bgra.begin() + 3), (std::vector<BYTE>{0xA0, 0x80, 0x30}));
  EXPECT_EQ(e->GetCurrentContext(), current);
}

}  // namespace
