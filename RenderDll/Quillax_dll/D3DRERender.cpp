// Quillax's halves of the coronas and particles: the depth-buffer test of a flare's corona, read
// from the locked depth surface, and the drawing of a particle list as points or lines from the
// renderer's scratch array.
#include <cstring>

#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/RendElements/Flare.h"
#include "RenderDll/Common/RendElements/ParticleSpray.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Quillax_dll/D3DRender.h"
#include "RenderDll/Quillax_dll/D3DVertices.h"
#include "Shared/ColorF.h"
#include "Shared/RendMemory.h"

namespace
{
// ---------------------------------------------------------------------------------------------
// Corona.

// The samples of the depth test: a 3 x 3 grid 5 pixels apart, weighed 3 in the centre, 2 at the
// edge middles and 1 at the corners; 9 is full visibility.
const int kCoronaStep = 5;
const int kCoronaWeights[3][3] = {{1, 2, 1}, {2, 3, 2}, {1, 2, 1}};
const float kCoronaFull = 9.0f;

// How a depth format's texel becomes a depth of 0 to 1: its bytes, the shift that drops the
// stencil bits, and the scale of what is left.
struct SDepthFormat
{
  D3DFORMAT mFormat;
  int mnBytes;
  int mnShift;
  double mScale;
};
const SDepthFormat kDepthFormats[] = {
  {D3DFMT_D16_LOCKABLE, 2, 0, 1.0 / 65536},
  {D3DFMT_D16, 2, 0, 1.0 / 65536},
  {D3DFMT_D32, 4, 0, 1.0 / 4294967296.0},
  {D3DFMT_D15S1, 2, 0, 1.0 / 32768},
  {D3DFMT_D24S8, 4, 8, 1.0 / 16777216},
  {D3DFMT_D24X8, 4, 8, 1.0 / 16777216},
  {D3DFMT_D24X4S4, 4, 8, 1.0 / 16777216},
};

const SDepthFormat* DepthFormat(D3DFORMAT f)
{
  for (const SDepthFormat& d : kDepthFormats)
    if (d.mFormat == f)
      return &d;
  return nullptr;
}

int ClampTo(int v, int lo, int hi)
{
  return v < lo ? lo : v > hi ? hi : v;
}

// The weighed share of the samples around the flare's pixel through which the flare point is
// seen, 0 to 1. Every sample lies inside the surface: those the grid would put past an edge
// read the edge's pixel. -1 when the surface does not lock.
float SampleVisibility(CRender3DD3D* r, const SFlareView* view)
{
  IDirect3DSurface8* surface = r->mpDepthStencil;
  D3DSURFACE_DESC desc;
  D3DLOCKED_RECT locked;
  HRESULT hr = surface ? surface->GetDesc(&desc) : E_FAIL;
  if (SUCCEEDED(hr))
    hr = surface->LockRect(&locked, nullptr, D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK);
  if (FAILED(hr))
  {
    gpConsole->LevelPrintf(3, "D3D Driver: Lock on Zbuffer failed (%s)\n", D3D_ErrorText(hr));
    return -1;
  }

  // The grid from its first column and row, rows counted from the top. A portal's view drew
  // only within the portal's rectangle: samples past it read its edge too.
  const SDepthFormat* format = DepthFormat(desc.Format);
  const int x0 = view->mScreenX - kCoronaStep > 0 ? view->mScreenX - kCoronaStep : 0;
  const int fromTop = r->mHeight - view->mScreenY - kCoronaStep;
  const int y0 = fromTop > 0 ? fromTop : 0;
  int first[2] = {0, 0}, last[2] = {(int)desc.Width - 1, (int)desc.Height - 1};
  int rect[4];
  if (ViewRect(gCurView, rect))
  {
    first[0] = ClampTo(rect[0], first[0], last[0]);
    last[0] = ClampTo(rect[0] + rect[2] - 1, first[0], last[0]);
    first[1] = ClampTo(r->mHeight - rect[1] - rect[3], first[1], last[1]);
    last[1] = ClampTo(r->mHeight - rect[1] - 1, first[1], last[1]);
  }
  int total = 0;
  for (int j = 0; format && j < 3 && desc.Width && desc.Height; j++)
    for (int i = 0; i < 3; i++)
    {
      const int x = ClampTo(x0 + i * kCoronaStep, first[0], last[0]);
      const int y = ClampTo(y0 + j * kCoronaStep, first[1], last[1]);
      const BYTE* at = (const BYTE*)locked.pBits + (size_t)y * locked.Pitch + (size_t)x * format->mnBytes;
      uint32_t bits = 0;
      if (format->mnBytes == 2)
      {
        uint16_t w;
        memcpy(&w, at, 2);
        bits = w;
      }
      else
        memcpy(&bits, at, 4);
      const float depth = (float)((bits >> format->mnShift) * format->mScale);
      if (FlareDepthSees(view, depth, false))
        total += kCoronaWeights[j][i];
    }
  surface->UnlockRect();
  const float share = total / kCoronaFull;
  return share < 1.0f ? share : 1.0f;
}

// ---------------------------------------------------------------------------------------------
// Particles.

// A particle vertex: position, colour, and coordinates at the dot's middle.
typedef SD3DColorVertex SParticleVertex;

// The renderer's scratch array: one draw takes at most this many vertices, an even number so that
// a line never splits between two draws.
const int kParticleScratch = 4096;
static_assert(kParticleScratch % 2 == 0, "whole lines per draw");
SParticleVertex gParticleScratch[kParticleScratch];

// 0xAARRGGBB for a device that takes colours as words, else with red and blue exchanged.
DWORD PackColor(const float* c)
{
  const DWORD r = ChannelByte(c[0]), g = ChannelByte(c[1]), b = ChannelByte(c[2]), a = ChannelByte(c[3]);
  return gbSwapRB ? (a << 24 | r << 16 | g << 8 | b) : (a << 24 | b << 16 | g << 8 | r);
}

// Draws the vertices gathered so far as points or lines.
void FlushParticles(IDirect3DDevice8* dev, bool lines, int* count)
{
  if (*count <= 0)
    return;
  if (lines)
    dev->DrawPrimitiveUP(D3DPT_LINELIST, (UINT)(*count / 2), gParticleScratch, sizeof(SParticleVertex));
  else
    dev->DrawPrimitiveUP(D3DPT_POINTLIST, (UINT)*count, gParticleScratch, sizeof(SParticleVertex));
  *count = 0;
}
}  // namespace

void CREFlare::mfCoronaVisibility(float* color)
{
  RGUARD("CREFlare::mfCoronaVisibility")
  {
    // The weighed samples; a surface that does not lock leaves the colour as it is.
    SFlareView* view = mfCurView();
    CRender3DD3D* r = gpRenderD3D;
    if (!view || !r)
    {
      FlareCoronaColor(this, false, color);
      return;
    }
    const float visibility = SampleVisibility(r, view);
    if (visibility < 0)
      return;
    view->mVisibility = visibility;

    // Faded in while any sample sees it, out otherwise; scaled by the share seen.
    FlareCoronaColor(this, visibility != 0, color);
    color[3] *= visibility;
  }
  RUNGUARD;
}

int CRender3DD3D::mfDrawParticles(CREParticleSpray* spray, int)
{
  int result = 0;
  RGUARD("CRender3DD3D::mfDrawParticles")
  {
    // The batch's first layer gives the state, the flare dot the texture.
    if (!ParticleDrawBegin(this, spray, [](unsigned int state) { gpRenderD3D->mfState(state); }))
      return 0;
    result = 1;
    if (!mpDevice)
      return result;
    mCurStage = 0;
    mfBindTexture(mpFlareDotTexture ? mpFlareDotTexture->mBind : 0, 0);
    mpDevice->SetVertexShader(D3D_COLOR_VERTEX_FVF);

    // The vertices through the scratch array, drawn each time it fills.
    const bool lines = spray->mParticle.mKind == PART_LINES;
    int count = 0;
    IDirect3DDevice8* dev = mpDevice;
    ParticleListVertices(spray, [&](const float* position, const float* colour) {
      SParticleVertex& v = gParticleScratch[count++];
      memcpy(v.mPos, position, sizeof(v.mPos));
      v.mColor = PackColor(colour);
      v.mSt[0] = v.mSt[1] = 0.5f;
      if (count == kParticleScratch)
        FlushParticles(dev, lines, &count);
    });
    FlushParticles(dev, lines, &count);
  }
  RUNGUARD;
  return result;
}
