// A cleared frame presented through each stand-in (WGL's SwapBuffers, the Direct3D device's
// Present) at 640 x 480 and 1920 x 1080, against the same cleared frame finished without a
// present, measured beside it in each iteration: `present_ms` is what the present adds (aim: no
// read-back of the frame, which only a reader of the window's pixels pays), `per_cleared` the
// ratio of the two frames. Nothing here asks for the window's pixels.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/BenchMain.h"
#include "Platform/D3D8/D3D8.h"
#include "Platform/EGL/MesaEGL.h"
#include "Platform/Win32/Gdi.h"
#include "Platform/Win32/Windows.h"
#include "tests/support/MesaWindow.h"

namespace
{
using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from)
{
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

HWND Window(int width, int height)
{
  WNDCLASSA wc{};
  wc.lpszClassName = "PresentBench";
  RegisterClassA(&wc);
  return CreateWindowExA(0, "PresentBench", "", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                         nullptr, nullptr);
}

// Each iteration: a cleared frame finished, then a cleared frame presented.
template <class Clear, class Finish, class Present>
void Measure(benchmark::State& state, Clear clear, Finish finish, Present present)
{
  double cleared = 0, presented = 0;
  for (auto _ : state)
  {
    Clock::time_point t = Clock::now();
    clear();
    finish();
    cleared += Ms(t);
    t = Clock::now();
    clear();
    present();
    const double ms = Ms(t);
    presented += ms;
    state.SetIterationTime(ms / 1000.0);
  }
  const double n = (double)state.iterations();
  state.counters["cleared_ms"] = cleared / n;
  state.counters["presented_ms"] = presented / n;
  state.counters["present_ms"] = (presented - cleared) / n;
  state.counters["per_cleared"] = cleared > 0 ? presented / cleared : 0;
}

// Arguments: width, height.
void BM_WGLSwapBuffers(benchmark::State& state)
{
  SMesaWindow mesa;
  const std::string failed = mesa.Open("PresentBench", (int)state.range(0), (int)state.range(1));
  if (!failed.empty())
  {
    state.SkipWithError(failed.c_str());
    return;
  }
  SMesaEGL* e = MesaEGL();
  e->glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
  Measure(
      state, [&] { e->glClear(GL_COLOR_BUFFER_BIT); }, [&] { e->glFinish(); },
      [&] { GDI32::SwapBuffers(mesa.mDC); });
  mesa.Close();
}
BENCHMARK(BM_WGLSwapBuffers)->Args({640, 480})->Args({1920, 1080})->UseManualTime()
    ->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_D3D8Present(benchmark::State& state)
{
  SMesaEGL* e = MesaEGL();
  if (!e)
  {
    state.SkipWithError("no Mesa");
    return;
  }
  D3D8StandIn().mbRecording = false;
  HWND wnd = Window((int)state.range(0), (int)state.range(1));
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS p{};
  p.Windowed = TRUE;
  p.BackBufferFormat = D3DFMT_X8R8G8B8;
  p.EnableAutoDepthStencil = TRUE;
  p.AutoDepthStencilFormat = D3DFMT_D24S8;
  p.hDeviceWindow = wnd;
  IDirect3DDevice8* device = nullptr;
  if (!d3d || FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, wnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device)))
  {
    state.SkipWithError("no device");
    return;
  }
  // Nothing else is current, so the device's context stays current between its calls.
  Measure(
      state, [&] { device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF336699, 1.0f, 0); },
      [&] { e->glFinish(); }, [&] { device->Present(nullptr, nullptr, nullptr, nullptr); });
  device->Release();
  d3d->Release();
  DestroyWindow(wnd);
}
BENCHMARK(BM_D3D8Present)->Args({640, 480})->Args({1920, 1080})->UseManualTime()
    ->Unit(benchmark::kMillisecond)->MinTime(1.0);
}  // namespace

YELVAR_BENCHMARK_MAIN();
