// Quillax's light operations: each lightmap page a texture, the texture stages prepared and put
// back around the uploads, and the light styles of a page rendered into a render-target copy of
// it, which the layers bind in its place.
#include <cstdio>
#include <cstring>

#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/BspFile.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Quillax_dll/D3DLight.h"
#include "RenderDll/Quillax_dll/D3DRender.h"
#include "RenderDll/Quillax_dll/D3DTextures.h"

namespace
{
const int kPageSize = LIGHTMAP_SIZE;
// A page's texture: one level, linear filters, marked as a lightmap.
const uint32_t kPageFlags = FT_LIGHTMAP | FT_NOMIPS | FT_NOMIPS_LINEAR;
// Style patches are added with one plus one, coloured, without the depth test.
const int kStyleFlags = 34;

const D3DMATRIX kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

D3DMATRIX AsD3D(const float* m)
{
  D3DMATRIX out;
  memcpy(out.m, m, sizeof(out.m));
  return out;
}

// The format of a page's render-target copy: the display's 32 bits, or a 16-bit format the
// device offers when textures are 16 bits; unknown when none fits.
D3DFORMAT CopyFormat(const CRender3DD3D* r)
{
  if (r->mnTextureBits > 16)
    return D3DFMT_X8R8G8B8;
  if (r->mFormat0565.mnBits)
    return D3DFMT_R5G6B5;
  if (r->mFormat0555.mnBits)
    return D3DFMT_X1R5G5B5;
  return D3DFMT_UNKNOWN;
}

// One surface's styles into the copy: the plain page over its rectangle first, unless the copy
// was just made from the whole page, then each lit style added.
void DrawSurfaceStyles(CRender3DD3D* r, STexPic* page, const SSurface& s, bool fresh)
{
  int box[4];
  if (!SurfaceStyleRect(s, box))
    return;
  SPicRect rect = {box[0], box[1], box[2], box[3]};
  r->mfLog("Update %d LightStyles for %d LM (%d x %d)\n", s.mnLightStyles, page->mLightBlock,
           rect.width, rect.height);
  if (!fresh)
  {
    SPicRect src = rect;
    r->mfDrawPartialPicForTex(page, &rect, &src, nullptr, 0);
  }
  DrawStylePatches(r, s, kStyleFlags);
}
}  // namespace

void CLightD3D::mfUploadBlock(unsigned char* texels)
{
  // The table holds MAX_LIGHTSURFS pages: a page past them is refused, never written past it.
  const int page = gnLightmapPics;
  if (page < 0 || page >= MAX_LIGHTSURFS)
    return;
  char name[32];
  snprintf(name, sizeof(name), "$lightmap%d", page);
  STexPicD3D* pic = D3D_CreateTextureFromData(name, kPageSize, kPageSize, kPageFlags, texels, 0);
  // A page made again for a new world starts without the old world's styled copy.
  if (pic && pic->mDevTexBump)
  {
    pic->mDevTexBump->Release();
    pic->mDevTexBump = nullptr;
  }
  gLightmapPics[page] = pic;
  if (pic)
    pic->mLightBlock = page;
  gnLightmapPics = page + 1;
  if (gnLightmapPics >= MAX_LIGHTSURFS)
    gpConsole->ErrorPrintf("CLightD3D::mfUploadBlock() - MAX_LIGHTSURFS exceeded\n");
}

void CLightD3D::mfBeginUploadBlocks(CModel*)
{
  CRender3DD3D* r = gpRenderD3D;
  if (r)
  {
    // The pages upload on the second stage where there is one, modulating what comes before.
    r->mCurStage = (r->mFeatures & RFT_MULTITEXTURE) ? 1 : 0;
    r->mfSetStageColorOp(1, 0);
    r->mfSetStageColorOp(1, 1);
    if (r->mpDevice)
      r->mpDevice->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  }
  // The frame counter goes on rather than back to 1 at a world's load or a reopen: set back, the
  // next frame would share its number with an earlier one, whose marks (a particle spray's step,
  // an entity's light, the shadows' overlay) it would take for its own.
  gnLightmapPics = 0;
}

void CLightD3D::mfEndUploadBlocks()
{
  CRender3DD3D* r = gpRenderD3D;
  if (!r)
    return;
  r->mfBindTexture(0, 0);
  r->mCurStage = 0;
  r->mfSetStageColorOp(1, 0);
  if (r->mStageColorOp[1] != 0)
    r->mfSetStageColorOp(0, 1);
  if (r->mpDevice)
    r->mpDevice->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

// 1 when the styles were drawn into the page's copy, 0 when the page has none.
int CLightD3D::mfUpdateStyles(STexPic* page)
{
  int result = 0;
  RGUARD("CLightD3D::mfUpdateStyles")
  {
    CRender3DD3D* r = gpRenderD3D;
    if (!r || !r->mpDevice || !page || page->mLightBlock < 0 || page->mLightBlock >= MAX_LIGHTSURFS)
      return 0;
    IDirect3DDevice8* d = r->mpDevice;
    STexPicD3D* pic = D3DPic(page);

    // 1, 2. The page's surfaces with styles, and its copy, made at the first update.
    SSurface* surfaces = gDirtyLightmapLists[page->mLightBlock];
    bool fresh = false;
    if (!pic->mDevTexBump)
    {
      const D3DFORMAT format = CopyFormat(r);
      IDirect3DTexture8* copy = nullptr;
      if (format != D3DFMT_UNKNOWN &&
          SUCCEEDED(d->CreateTexture(kPageSize, kPageSize, 1, D3DUSAGE_RENDERTARGET, format,
                                     D3DPOOL_DEFAULT, &copy)))
      {
        pic->mDevTexBump = copy;
        fresh = true;
      }
    }
    if (!pic->mDevTexBump)
      return 0;

    // 3. Level 0 of the copy as the target, without depth; the viewport the target change
    // resets is put back with the target. The second stage stays out of the 2D draws, and so
    // does the frame's fog: the page is a picture, which a thick fog would turn into its colour
    // for every later frame.
    IDirect3DSurface8* level = nullptr;
    if (FAILED(pic->mDevTexBump->GetSurfaceLevel(0, &level)))
      return 0;
    D3DVIEWPORT8 viewport;
    d->GetViewport(&viewport);
    DWORD fog = FALSE;
    d->GetRenderState(D3DRS_FOGENABLE, &fog);
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    const unsigned char secondOp = r->mStageColorOp[1];
    const int stage = r->mCurStage;
    r->mCurStage = 0;
    r->mfSetStageColorOp(1, 0);
    r->mfSetStageColorOp(0, 1);
    d->SetRenderTarget(level, nullptr);
    d->SetTransform(D3DTS_WORLD, &kIdentity);
    r->mfSetCullMode(2);

    // 4, 5. The whole page into a fresh copy, then each surface's styles. Texel centres must
    // land on pixel centres, which the device puts on whole coordinates: with the corners on
    // whole pixels each texel would be read half and half with its neighbour, and a surface's
    // edge row would take light from the next block.
    r->mPictureShift = -0.5f;
    if (fresh)
      r->mfDrawPicForTex(page, 0, 0, kPageSize, kPageSize, 0);
    for (const SSurface* s = surfaces; s; s = s->mpNextDirty)
      DrawSurfaceStyles(r, page, *s, fresh);
    r->mPictureShift = 0.0f;

    // 6. The back buffer, the view and the fog again.
    d->SetRenderTarget(r->mpBackBuffer, r->mpDepthStencil);
    d->SetRenderState(D3DRS_FOGENABLE, fog);
    level->Release();
    d->SetViewport(&viewport);
    const D3DMATRIX view = AsD3D(gCurView.mModelView), projection = AsD3D(gCurView.mProjection);
    d->SetTransform(D3DTS_VIEW, &view);
    d->SetTransform(D3DTS_PROJECTION, &projection);
    if (secondOp != 0xFF)
      r->mfSetStageColorOp(secondOp, 1);
    r->mCurStage = stage;
    result = 1;
  }
  RUNGUARD;
  return result;
}
