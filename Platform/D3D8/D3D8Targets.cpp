// Render targets and fixed-function lighting of the device: a texture level drawn into through a
// GL framebuffer object (filled from the level when it becomes the target, read back into it
// when it stops being one), frames stored in 32- and 16-bit surfaces, and the lights and
// material of Direct3D turned into GL lighting at each draw.
#include <cstring>

#include "Platform/D3D8/D3D8.h"
#include "Platform/D3D8/D3D8GL.h"

namespace
{
const GLenum kFramebuffer = 0x8D40, kColorAttachment0 = 0x8CE0, kFramebufferComplete = 0x8CD5;
const GLenum kTexture2D = 0x0DE1, kRGBA = 0x1908, kRGBA8 = 0x8058, kUnsignedByte = 0x1401,
             kMinFilter = 0x2801, kMagFilter = 0x2800, kNearest = 0x2600, kPackAlignment = 0x0D05,
             kUnpackAlignment = 0x0CF5;
const GLenum kLighting = 0x0B50, kLight0 = 0x4000, kColorMaterial = 0x0B57, kFrontAndBack = 0x0408;
const GLenum kAmbient = 0x1200, kDiffuse = 0x1201, kSpecular = 0x1202, kPosition = 0x1203,
             kSpotDirection = 0x1204, kSpotExponent = 0x1205, kSpotCutoff = 0x1206,
             kConstantAttenuation = 0x1207, kLinearAttenuation = 0x1208,
             kQuadraticAttenuation = 0x1209, kEmission = 0x1600, kShininess = 0x1601;
const GLenum kLightModelAmbient = 0x0B53, kLightModelLocalViewer = 0x0B51, kModelView = 0x1700;
// GL names eight lights; Direct3D's enabled lights beyond them are not drawn.
const int kGLLights = 8;

// Lights Direct3D makes for an index that was enabled without being set: white, shining along +z.
D3DLIGHT8 DefaultLight()
{
  D3DLIGHT8 l{};
  l.Type = D3DLIGHT_DIRECTIONAL;
  l.Diffuse = D3DCOLORVALUE{1, 1, 1, 0};
  l.Direction = D3DVECTOR{0, 0, 1};
  l.Range = 1000.0f;
  return l;
}

// One B, G, R, A texel in a surface format; false for a format that is not 32 or 16 bits a texel.
bool StoreTexel(D3DFORMAT format, const BYTE* bgra, BYTE* out)
{
  const DWORD b = bgra[0], g = bgra[1], r = bgra[2], a = bgra[3];
  DWORD word;
  switch (format)
  {
  case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8:
    memcpy(out, bgra, 4);
    if (format == D3DFMT_X8R8G8B8)
      out[3] = 255;
    return true;
  case D3DFMT_R5G6B5:
    word = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    break;
  case D3DFMT_X1R5G5B5: case D3DFMT_A1R5G5B5:
    word = (format == D3DFMT_X1R5G5B5 || a >= 128 ? 0x8000u : 0u) | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
    break;
  case D3DFMT_A4R4G4B4:
    word = (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4;
    break;
  default:
    return false;
  }
  out[0] = (BYTE)word;
  out[1] = (BYTE)(word >> 8);
  return true;
}

bool IsTexelFormat(D3DFORMAT f)
{
  BYTE probe[4] = {0, 0, 0, 0}, out[4];
  return StoreTexel(f, probe, out);
}

void ColourOf(const D3DCOLORVALUE& c, float* out)
{
  out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a;
}
}  // namespace

void D3D8StoreFrame(IDirect3DSurface8& s, const BYTE* bgra, int width, int height)
{
  if (!bgra || !IsTexelFormat(s.mDesc.Format))
    return;
  const int bytes = s.mDesc.Format == D3DFMT_A8R8G8B8 || s.mDesc.Format == D3DFMT_X8R8G8B8 ? 4 : 2;
  const int w = width < (int)s.mDesc.Width ? width : (int)s.mDesc.Width;
  const int h = height < (int)s.mDesc.Height ? height : (int)s.mDesc.Height;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      StoreTexel(s.mDesc.Format, bgra + ((size_t)y * width + x) * 4,
                 &s.mBits[(size_t)y * s.mPitch + (size_t)x * bytes]);
}

void D3D8BindFramebuffer(unsigned name)
{
  if (SD3D8GL* gl = D3D8GL())
    gl->glBindFramebuffer(kFramebuffer, name);
}

// ---- render targets ----

UINT IDirect3DDevice8::TargetWidth()
{
  return mpRenderTarget ? mpRenderTarget->mDesc.Width : mParams.BackBufferWidth;
}

UINT IDirect3DDevice8::TargetHeight()
{
  return mpRenderTarget ? mpRenderTarget->mDesc.Height : mParams.BackBufferHeight;
}

// The level's texels into the framebuffer object's texture, bottom row first as GL counts them,
// so that drawing goes on over what the level held.
void IDirect3DDevice8::StartTargetLevel()
{
  if (!MakeCurrent(true))
  {
    RestoreCurrent();
    return;
  }
  SD3D8GL* gl = D3D8GL();
  if (gl)
  {
    const int w = (int)mpRenderTarget->mDesc.Width, h = (int)mpRenderTarget->mDesc.Height;
    std::vector<BYTE> rgba, flipped((size_t)w * h * 4);
    D3D8LevelToRGBA(*mpRenderTarget, rgba);
    for (int y = 0; y < h; y++)
      memcpy(&flipped[(size_t)y * w * 4], &rgba[(size_t)(h - 1 - y) * w * 4], (size_t)w * 4);
    if (!mnTargetFBO)
    {
      gl->glGenFramebuffers(1, &mnTargetFBO);
      gl->glGenTextures(1, &mnTargetTexture);
    }
    // Unit 0's binding is all this touches.
    gl->glActiveTexture(0x84C0);
    gl->glBindTexture(kTexture2D, mnTargetTexture);
    mSentStages[0].mnName = kUnknown;
    gl->glPixelStorei(kUnpackAlignment, 1);
    gl->glTexImage2D(kTexture2D, 0, (GLint)kRGBA8, w, h, 0, kRGBA, kUnsignedByte, flipped.data());
    gl->glTexParameteri(kTexture2D, kMinFilter, (GLint)kNearest);
    gl->glTexParameteri(kTexture2D, kMagFilter, (GLint)kNearest);
    gl->glBindFramebuffer(kFramebuffer, mnTargetFBO);
    gl->glFramebufferTexture2D(kFramebuffer, kColorAttachment0, kTexture2D, mnTargetTexture, 0);
    if (gl->glCheckFramebufferStatus(kFramebuffer) != kFramebufferComplete)
      D3D8Record("Stand-in: render target framebuffer incomplete");
    gl->glBindFramebuffer(kFramebuffer, 0);
  }
  RestoreCurrent();
}

// What was drawn back into the level: its unlock count moves, so the texture uploads again.
void IDirect3DDevice8::FinishTargetLevel()
{
  IDirect3DSurface8* s = mpRenderTarget;
  if (mnTargetFBO && MakeCurrent())
  {
    SMesaEGL* e = MesaEGL();
    const int w = (int)s->mDesc.Width, h = (int)s->mDesc.Height;
    std::vector<BYTE> rgba((size_t)w * h * 4), bgra((size_t)w * h * 4);
    D3D8GL()->glPixelStorei(kPackAlignment, 1);
    e->glFinish();
    e->glReadPixels(0, 0, w, h, kRGBA, kUnsignedByte, rgba.data());
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
      {
        const BYTE* in = &rgba[((size_t)(h - 1 - y) * w + x) * 4];
        BYTE* out = &bgra[((size_t)y * w + x) * 4];
        out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = in[3];
      }
    D3D8StoreFrame(*s, bgra.data(), w, h);
    D3D8BindFramebuffer(0);
  }
  RestoreCurrent();
  s->mnWrites++;
}

HRESULT IDirect3DDevice8::SetRenderTarget(IDirect3DSurface8* target, IDirect3DSurface8* depth)
{
  const char* what = !target ? "null" : target == mpBackBuffer ? "back buffer" : "surface";
  D3D8Record("SetRenderTarget(%s, %s)", what, !depth ? "null" : depth == mpDepthStencil ? "depth" : "surface");
  if (!target)
    target = mpRenderTarget ? mpRenderTarget : mpBackBuffer;
  if (!(target->mDesc.Usage & D3DUSAGE_RENDERTARGET) || !IsTexelFormat(target->mDesc.Format) ||
      (depth && depth != mpDepthStencil))
    return D3DERR_INVALIDCALL;
  mpDepthTarget = depth;
  if (mpRenderTarget)
    FinishTargetLevel();
  IDirect3DSurface8* next = target == mpBackBuffer ? nullptr : target;
  if (next)
    next->AddRef();
  if (mpRenderTarget)
    mpRenderTarget->Release();
  mpRenderTarget = next;
  if (mpRenderTarget)
    StartTargetLevel();
  // A new target is drawn whole: the viewport goes back to its full size.
  mViewport = D3DVIEWPORT8{0, 0, TargetWidth(), TargetHeight(), 0.0f, 1.0f};
  return D3D_OK;
}

HRESULT IDirect3DDevice8::GetRenderTarget(IDirect3DSurface8** surface)
{
  D3D8Record("GetRenderTarget()");
  if (!surface)
    return D3DERR_INVALIDCALL;
  *surface = mpRenderTarget ? mpRenderTarget : mpBackBuffer;
  (*surface)->AddRef();
  return D3D_OK;
}

// ---- lights and material ----

HRESULT IDirect3DDevice8::SetLight(DWORD index, const D3DLIGHT8* light)
{
  D3D8Record("SetLight(%u)", index);
  if (!light || index >= 0x10000)
    return D3DERR_INVALIDCALL;
  if (mLights.size() <= index)
  {
    mLights.resize(index + 1, DefaultLight());
    mLightEnabled.resize(index + 1, FALSE);
  }
  mLights[index] = *light;
  return D3D_OK;
}

// The device lights at most MaxActiveLights at once: an enable beyond them fails.
HRESULT IDirect3DDevice8::LightEnable(DWORD index, BOOL enable)
{
  D3D8Record("LightEnable(%u, %d)", index, enable);
  if (index >= 0x10000)
    return D3DERR_INVALIDCALL;
  if (mLights.size() <= index)
  {
    mLights.resize(index + 1, DefaultLight());
    mLightEnabled.resize(index + 1, FALSE);
  }
  DWORD on = 0;
  for (size_t i = 0; i < mLightEnabled.size(); i++)
    on += mLightEnabled[i] && i != index;
  if (enable && on >= mCaps.MaxActiveLights)
    return D3DERR_INVALIDCALL;
  mLightEnabled[index] = enable ? TRUE : FALSE;
  return D3D_OK;
}

HRESULT IDirect3DDevice8::SetMaterial(const D3DMATERIAL8* material)
{
  D3D8Record("SetMaterial()");
  if (!material)
    return D3DERR_INVALIDCALL;
  mMaterial = *material;
  return D3D_OK;
}

// Lighting of untransformed vertices: the global ambient, the material (its diffuse from the vertex
// colour where the vertex has one and the states say so), and the enabled lights in world space,
// given to GL through the view alone. A vertex without a normal is lit as with a zero one.
// Ranges are not applied: GL's lights reach everywhere.
void IDirect3DDevice8::ApplyLights(bool pretransformed, bool hasNormal, bool hasDiffuse)
{
  SD3D8GL& gl = *D3D8GL();
  SMesaEGL* e = MesaEGL();
  const DWORD* rs = mRenderStates;
  if (pretransformed || !rs[D3DRS_LIGHTING])
  {
    e->glDisable(kLighting);
    return;
  }
  e->glEnable(kLighting);
  float c[4];
  const D3DCOLOR ambient = rs[D3DRS_AMBIENT];
  c[0] = ((ambient >> 16) & 255) / 255.0f, c[1] = ((ambient >> 8) & 255) / 255.0f;
  c[2] = (ambient & 255) / 255.0f, c[3] = ((ambient >> 24) & 255) / 255.0f;
  gl.glLightModelfv(kLightModelAmbient, c);
  gl.glLightModeli(kLightModelLocalViewer, rs[D3DRS_LOCALVIEWER] ? 1 : 0);

  // The material.
  const bool specular = rs[D3DRS_SPECULARENABLE] != 0;
  const float zero[4] = {0, 0, 0, 0};
  ColourOf(mMaterial.Ambient, c), gl.glMaterialfv(kFrontAndBack, kAmbient, c);
  ColourOf(mMaterial.Diffuse, c), gl.glMaterialfv(kFrontAndBack, kDiffuse, c);
  ColourOf(mMaterial.Specular, c), gl.glMaterialfv(kFrontAndBack, kSpecular, specular ? c : zero);
  ColourOf(mMaterial.Emissive, c), gl.glMaterialfv(kFrontAndBack, kEmission, c);
  gl.glMaterialf(kFrontAndBack, kShininess, mMaterial.Power < 0 ? 0 : mMaterial.Power > 128 ? 128 : mMaterial.Power);
  if (hasDiffuse && rs[D3DRS_COLORVERTEX] && rs[D3DRS_DIFFUSEMATERIALSOURCE] == D3DMCS_COLOR1)
  {
    gl.glColorMaterial(kFrontAndBack, kDiffuse);
    e->glEnable(kColorMaterial);
  }
  else
    e->glDisable(kColorMaterial);
  if (!hasNormal)
    gl.glNormal3f(0, 0, 0);

  // The lights, positions and directions taken through the view.
  gl.glMatrixMode(kModelView);
  gl.glPushMatrix();
  gl.glLoadMatrixf(&mView.m[0][0]);
  int unit = 0;
  for (size_t i = 0; i < mLights.size() && unit < kGLLights; i++)
  {
    if (!mLightEnabled[i])
      continue;
    const D3DLIGHT8& l = mLights[i];
    const GLenum light = kLight0 + (GLenum)unit++;
    const bool directional = l.Type == D3DLIGHT_DIRECTIONAL;
    const float position[4] = {directional ? -l.Direction.x : l.Position.x,
                               directional ? -l.Direction.y : l.Position.y,
                               directional ? -l.Direction.z : l.Position.z, directional ? 0.0f : 1.0f};
    gl.glLightfv(light, kPosition, position);
    ColourOf(l.Diffuse, c), gl.glLightfv(light, kDiffuse, c);
    ColourOf(l.Specular, c), gl.glLightfv(light, kSpecular, specular ? c : zero);
    ColourOf(l.Ambient, c), gl.glLightfv(light, kAmbient, c);
    gl.glLightf(light, kConstantAttenuation, directional ? 1.0f : l.Attenuation0);
    gl.glLightf(light, kLinearAttenuation, directional ? 0.0f : l.Attenuation1);
    gl.glLightf(light, kQuadraticAttenuation, directional ? 0.0f : l.Attenuation2);
    const float direction[3] = {l.Direction.x, l.Direction.y, l.Direction.z};
    gl.glLightfv(light, kSpotDirection, direction);
    gl.glLightf(light, kSpotExponent, l.Type == D3DLIGHT_SPOT ? l.Falloff : 0.0f);
    gl.glLightf(light, kSpotCutoff, l.Type == D3DLIGHT_SPOT && l.Phi < 3.14159265f ? l.Phi * 28.6478898f : 180.0f);
    e->glEnable(light);
  }
  for (; unit < kGLLights; unit++)
    e->glDisable(kLight0 + (GLenum)unit);
  gl.glPopMatrix();
}
