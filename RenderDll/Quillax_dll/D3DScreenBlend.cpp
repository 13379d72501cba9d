// Over the view: the full-screen tint (the liquid the eye is in, the sun's glare), drawn as world
// vertices under the view's projection.
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Quillax_dll/D3DRender.h"

namespace
{
// A world vertex of the tint and the discs: position, colour, coordinates.
struct SWorldVertex
{
  float x, y, z;
  DWORD diffuse;
  float u, v;
};
static_assert(sizeof(SWorldVertex) == 24, "world vertex layout");
const DWORD kWorldFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
static_assert(kWorldFVF == 0x142, "world vertex format");

// The tint's quad.
SWorldVertex gWorldVerts[4];

const D3DMATRIX kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
// The tint's picture binds with this state; the quad draws blended without the depth test.
const int kTintBindState = 101;
const unsigned int kTintState = 0x10065;
}  // namespace

void CRender3DD3D::mfDrawScreenBlend()
{
  float tint[4];
  if (!ScreenBlendColour(tint) || !mpDevice)
    return;
  mfSetCullMode(2);
  mfBindTexture(mpWhiteTexture ? mpWhiteTexture->mBind : 0, kTintBindState);
  mpDevice->SetTransform(D3DTS_VIEW, &kIdentity);
  const DWORD colour = D3D_PackColour(tint);
  float quad[4][3];
  ViewQuad(quad);
  for (int i = 0; i < 4; i++)
    gWorldVerts[i] = SWorldVertex{quad[i][0], quad[i][1], quad[i][2], colour, 0, 0};
  mfState(kTintState);
  mpDevice->SetVertexShader(kWorldFVF);
  mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, gWorldVerts, sizeof(SWorldVertex));
}
