// The cached setters of the device's fixed state: the render-state word, the cull mode and the
// colour operation of each stage.
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Quillax_dll/D3DRender.h"

int gCullMode = -1;
bool gbCullMirrored;

namespace
{
// Blend codes of the state word's nibbles; 0 marks a code outside the table.
const DWORD kSrcBlend[16] = {0, D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLEND_DESTCOLOR, D3DBLEND_INVDESTCOLOR,
                             D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLEND_DESTALPHA,
                             D3DBLEND_INVDESTALPHA, D3DBLEND_SRCALPHASAT};
const DWORD kDstBlend[16] = {0, D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR,
                             D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLEND_DESTALPHA,
                             D3DBLEND_INVDESTALPHA};

// The alpha tests of the word's bits 0x70000000: enable, reference, function.
struct SAlphaTest
{
  unsigned int mBits;
  DWORD mRef, mFunc;
};
const SAlphaTest kAlphaTests[] = {
    {0x10000000, 0, D3DCMP_GREATER}, {0x20000000, 128, D3DCMP_LESS}, {0x40000000, 128, D3DCMP_GREATEREQUAL}};

// The colour operation of each combine code; the codes not listed modulate.
const DWORD kStageColorOps[11] = {D3DTOP_DISABLE,  D3DTOP_MODULATE,   D3DTOP_MODULATE2X,
                                  D3DTOP_MODULATE4X, D3DTOP_BLENDDIFFUSEALPHA, D3DTOP_MODULATE,
                                  D3DTOP_ADD,      D3DTOP_ADDSIGNED,  D3DTOP_MODULATE,
                                  D3DTOP_BUMPENVMAP, D3DTOP_SELECTARG1};
}  // namespace

void CRender3DD3D::mfState(unsigned int state)
{
  const unsigned int d = state ^ mCurState;
  if (!d || !mpDevice)
    return;

  // The clamp bit addresses the current stage; a stage showing a lightmap page clamps anyway.
  if (d & 0x2000)
    mfSetStageAddress(mCurStage, (state & 0x2000) || mStages[mCurStage & 7].mbLightmapClamp);
  if (d & 0x100000)
    mpDevice->SetRenderState(D3DRS_ZFUNC, (state & 0x100000) ? D3DCMP_EQUAL : D3DCMP_LESSEQUAL);

  if (d & 0xFF)
  {
    const unsigned int blend = state & 0xFF;
    if (blend == 0xFF)
      state = (state & ~0xFFu) | (mCurState & 0xFF);
    else if (blend)
    {
      mpDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
      const DWORD src = kSrcBlend[blend & 0xF], dst = kDstBlend[blend >> 4];
      if (!src)
        gpConsole->ErrorPrintf("CRender3DD3D::mfState: invalid src blend state bits '%d'", blend & 0xF);
      else
        mpDevice->SetRenderState(D3DRS_SRCBLEND, src);
      if (!dst)
        gpConsole->ErrorPrintf("CRender3DD3D::mfState: invalid dst blend state bits '%d'", blend & 0xF0);
      else
        mpDevice->SetRenderState(D3DRS_DESTBLEND, dst);
    }
    else
      mpDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  }

  if (d & 0x100)
    mpDevice->SetRenderState(D3DRS_ZWRITEENABLE, (state & 0x100) ? TRUE : FALSE);
  if (d & 0x1000)
    mpDevice->SetRenderState(D3DRS_FILLMODE, (state & 0x1000) ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
  // A device set up for the w-buffer keeps it whenever the depth test comes back on.
  if (d & 0x10000)
    mpDevice->SetRenderState(D3DRS_ZENABLE, (state & 0x10000) ? D3DZB_FALSE
                                            : mbUseWBuffer       ? D3DZB_USEW
                                                                 : D3DZB_TRUE);

  if (d & 0x70000000)
  {
    const unsigned int bits = state & 0x70000000;
    const SAlphaTest* test = nullptr;
    for (const SAlphaTest& t : kAlphaTests)
      if (t.mBits == bits)
        test = &t;
    if (!bits)
      mpDevice->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    else if (test)
    {
      mpDevice->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
      mpDevice->SetRenderState(D3DRS_ALPHAREF, test->mRef);
      mpDevice->SetRenderState(D3DRS_ALPHAFUNC, test->mFunc);
    }
  }
  mCurState = state;
}

void CRender3DD3D::mfSetStageAddress(int stage, bool clamp)
{
  const DWORD address = clamp ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP;
  mpDevice->SetTextureStageState((DWORD)stage, D3DTSS_ADDRESSU, address);
  mpDevice->SetTextureStageState((DWORD)stage, D3DTSS_ADDRESSV, address);
}

// World faces and model triangles are wound clockwise seen from their front: mode 0, the
// effectors' default, culls the faces the view sees counter-clockwise. A model drawn inside out
// is wound the wrong way by its writer (tools/ModelWriter.cpp winds clockwise from outside); that
// is mended in the data, not here.
// The cache is keyed on the mode and the view's mirror flag: mode 0 in a mirrored view after mode
// 0 in a plain one must cull the clockwise faces.
void CRender3DD3D::mfSetCullMode(int mode)
{
  const bool mirrored = (gCurView.mFlags & VIEW_MIRROR) != 0;
  if ((mode == gCullMode && (mode == 2 || mirrored == gbCullMirrored)) || !mpDevice)
    return;
  DWORD cull = D3DCULL_NONE;
  if (mode != 2)
  {
    // A mirrored view turns the faces round.
    bool counterClockwise = mode == 0;
    if (mirrored)
      counterClockwise = !counterClockwise;
    cull = counterClockwise ? D3DCULL_CCW : D3DCULL_CW;
  }
  mpDevice->SetRenderState(D3DRS_CULLMODE, cull);
  gCullMode = mode;
  gbCullMirrored = mirrored;
}

void CRender3DD3D::mfSetStageColorOp(int code, int stage)
{
  if (stage < 0 || stage >= 8 || mStageColorOp[stage] == (unsigned char)code || !mpDevice)
    return;
  const bool listed = code >= 0 && code < (int)(sizeof(kStageColorOps) / sizeof(kStageColorOps[0]));
  mpDevice->SetTextureStageState((DWORD)stage, D3DTSS_COLOROP,
                                 listed ? kStageColorOps[code] : D3DTOP_MODULATE);
  mStageColorOp[stage] = (unsigned char)code;
}
