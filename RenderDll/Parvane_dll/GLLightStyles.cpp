// Re-blending a lightmap page with the current light-style colours: in software into the page's
// texture, or drawn in the lightmap pixel buffer and read back into it.
#include <cmath>
#include <cstring>
#include <emmintrin.h>

#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/BspFile.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLLight.h"
#include "RenderDll/Parvane_dll/GLPBuffer.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "RenderDll/Parvane_dll/GLTexUnits.h"

SPBuffer* gLightmapPBuffer;
// Red, green, blue and a spare lane per texel.
alignas(16) float gStyleAccum[LIGHTMAP_SIZE * LIGHTMAP_SIZE * 4];
unsigned char gStyleTexels[LIGHTMAP_SIZE * LIGHTMAP_SIZE * 4];

namespace
{
// A surface's rectangle over its light styles, clipped to the page so that every index of the
// work buffers stays inside them.
struct SStyleRect
{
  int mX, mY, mW, mH;
};

bool SurfaceRect(const SSurface& s, SStyleRect* r)
{
  int rect[4];
  const bool some = SurfaceStyleRect(s, rect);
  *r = {rect[0], rect[1], rect[2], rect[3]};
  return some;
}

bool IsBlack(const float* c)
{
  return c[0] == 0.0f && c[1] == 0.0f && c[2] == 0.0f;
}

// The static texels of a page from the current world, or null when the world has none for it.
const uint8_t* PageTexels(int page)
{
  CModelBsp* world = gpWorld;
  if (!world || !world->mpLightmaps || page < 0 || page >= world->mnLightmaps)
    return nullptr;
  return world->mpLightmaps + (size_t)page * LIGHTMAP_PAGE_BYTES;
}

// Four bytes as four floats, lowest byte first.
inline __m128 BytesToFloats(uint32_t word)
{
  const __m128i zero = _mm_setzero_si128();
  const __m128i bytes = _mm_cvtsi32_si128((int)word);
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
}

inline __m128 BaseTexel(const uint8_t* rgba)
{
  uint32_t word;
  memcpy(&word, rgba, 4);
  return BytesToFloats(word);
}

// Three bytes of a style patch; four are read where the fourth still lies inside the patch.
inline __m128 StyleTexel(const uint8_t* rgb, bool last)
{
  uint32_t word;
  if (last)
    word = (uint32_t)rgb[0] | (uint32_t)rgb[1] << 8 | (uint32_t)rgb[2] << 16;
  else
    memcpy(&word, rgb, 4);
  return BytesToFloats(word);
}

// The rounded texel, scaled down as a whole where a channel passes 255, with alpha 255.
inline uint32_t PackTexel(__m128 sum)
{
  // Negative sums give 0; huge ones and not-a-number stay within int.
  sum = _mm_max_ps(_mm_min_ps(sum, _mm_set1_ps(1e9f)), _mm_setzero_ps());
  // The spare lane out of the brightest-channel search.
  const __m128 rgbMask = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
  __m128i v = _mm_cvtps_epi32(_mm_and_ps(sum, rgbMask));
  if (_mm_movemask_epi8(_mm_cmpgt_epi32(v, _mm_set1_epi32(255))))
  {
    const __m128 f = _mm_cvtepi32_ps(v);
    __m128 top = _mm_max_ps(f, _mm_shuffle_ps(f, f, _MM_SHUFFLE(3, 0, 2, 1)));
    top = _mm_max_ps(top, _mm_shuffle_ps(f, f, _MM_SHUFFLE(3, 1, 0, 2)));
    v = _mm_cvtps_epi32(_mm_mul_ps(f, _mm_set1_ps(255.0f / _mm_cvtss_f32(top))));
  }
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v, v), v);
  return (uint32_t)_mm_cvtsi128_si32(bytes) | 0xFF000000u;
}

// Adds style `l`'s part of page row `pageY` to the rectangle's row sums. Only the part of the
// patch inside the rectangle: texels the page clip cut off have no place in the sums.
void AddStyleRow(const SLightStyle& l, const SStyleRect& rc, int pageY, float* row)
{
  if (IsBlack(l.mColor) || !l.mpTexels)
    return;
  const int y = pageY - l.mValueB;
  if (y < 0 || y >= l.mHeight)
    return;
  const int x0 = rc.mX > l.mValueA ? rc.mX - l.mValueA : 0;
  const int x1 = l.mWidth < rc.mX + rc.mW - l.mValueA ? l.mWidth : rc.mX + rc.mW - l.mValueA;
  const bool white = l.mColor[0] == 1.0f && l.mColor[1] == 1.0f && l.mColor[2] == 1.0f;
  const __m128 colour = white ? _mm_setr_ps(1.0f, 1.0f, 1.0f, 0.0f)
                              : _mm_setr_ps(l.mColor[0], l.mColor[1], l.mColor[2], 0.0f);
  const uint8_t* t = l.mpTexels + ((size_t)y * l.mWidth + x0) * 3;
  float* out = row + (size_t)(l.mValueA - rc.mX + x0) * 4;
  // The patch's last texel of a row may be its last byte: it is read byte by byte.
  const int wide = x1 < l.mWidth ? x1 : l.mWidth - 1;
  int x = x0;
  for (; x < wide; x++, t += 3, out += 4)
    _mm_store_ps(out, _mm_add_ps(_mm_load_ps(out), _mm_mul_ps(StyleTexel(t, false), colour)));
  for (; x < x1; x++, t += 3, out += 4)
    _mm_store_ps(out, _mm_add_ps(_mm_load_ps(out), _mm_mul_ps(StyleTexel(t, true), colour)));
}

// Software path: base texels plus each lit style, clamped keeping the hue, into the page. A
// texel's three channels go through the lanes of one SSE register (the fourth lane is spare), so
// every channel sees the same float operations in the same order as one at a time would. The
// rectangle goes row by row, so that the row's sums stay in the first-level cache while every
// style adds its part of the row.
void BlendInSoftware(CRender3DOpenGL* r, STexPic* page, const SSurface& s, const SStyleRect& rc,
                     const uint8_t* base)
{
  const int W = rc.mW, H = rc.mH;
  float* row = gStyleAccum;
  for (int y = 0; y < H; y++)
  {
    const uint8_t* in = base + ((size_t)(rc.mY + y) * LIGHTMAP_SIZE + rc.mX) * 4;
    for (int x = 0; x < W; x++, in += 4)
      _mm_store_ps(row + (size_t)x * 4, BaseTexel(in));
    for (int e = 0; e < s.mnLightStyles; e++)
      AddStyleRow(s.mpLightStyles[e], rc, rc.mY + y, row);
    uint8_t* out = gStyleTexels + (size_t)y * W * 4;
    for (int x = 0; x < W; x++, out += 4)
    {
      const uint32_t texel = PackTexel(_mm_load_ps(row + (size_t)x * 4));
      memcpy(out, &texel, 4);
    }
  }
  r->mfBindTexture((unsigned int)page->mBind);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, rc.mX, rc.mY, W, H, GL_RGBA, GL_UNSIGNED_BYTE, gStyleTexels);
}

// What the renderer's caches say of its context: the re-blend changes it through them, and the
// attribute stack's restore makes what they said at its start true again.
struct SContextCaches
{
  unsigned int mCurState;
  int mBoundTex[2];
  int mnCurTMU;
  unsigned char mTexStageMode[8];
  unsigned char mTexGenKind[2], mTexTarget[2];
  int mCullMode;
  bool mbCullMirrored;
};

void SaveCaches(const CRender3DOpenGL* r, SContextCaches* c)
{
  c->mCurState = r->mCurState;
  memcpy(c->mBoundTex, r->mBoundTex, sizeof(c->mBoundTex));
  c->mnCurTMU = r->mnCurTMU;
  memcpy(c->mTexStageMode, r->mTexStageMode, sizeof(c->mTexStageMode));
  memcpy(c->mTexGenKind, r->mTexGenKind, sizeof(c->mTexGenKind));
  memcpy(c->mTexTarget, r->mTexTarget, sizeof(c->mTexTarget));
  c->mCullMode = gCullMode;
  c->mbCullMirrored = gbCullMirrored;
}

void RestoreCaches(CRender3DOpenGL* r, const SContextCaches& c)
{
  r->mCurState = c.mCurState;
  memcpy(r->mBoundTex, c.mBoundTex, sizeof(c.mBoundTex));
  r->mnCurTMU = c.mnCurTMU;
  memcpy(r->mTexStageMode, c.mTexStageMode, sizeof(c.mTexStageMode));
  memcpy(r->mTexGenKind, c.mTexGenKind, sizeof(c.mTexGenKind));
  memcpy(r->mTexTarget, c.mTexTarget, sizeof(c.mTexTarget));
  gCullMode = c.mCullMode;
  gbCullMirrored = c.mbCullMirrored;
}

// What a frame may have left on that no cache keeps and that would change the re-blend's plain
// quads and pixels: the view's fog and clip plane, the hardware lights, the shadows' stencil and
// depth offset.
const GLenum kOffForBlend[] = {GL_FOG, GL_CLIP_PLANE0, GL_LIGHTING, GL_COLOR_MATERIAL,
                               GL_STENCIL_TEST, GL_POLYGON_OFFSET_FILL};

// Pixel-buffer path for one surface: the buffer cleared to black, the static base drawn from the
// page texture (its rectangle uploaded first) and each lit style added, then the rectangle read
// back into the page. Base and styles take one state, added light (one, one) on texture times
// colour, so that the driver compiles one variant of its pipeline for the re-blend; the read-back
// and upload compile nothing, where a copy into the texture is a blit with shaders of its own on a
// software rasterizer. Pixel y is GL row y here, so rows land in the page as they are drawn.
void BlendInPBuffer(CRender3DOpenGL* r, STexPic* page, const SSurface& s, const SStyleRect& rc,
                    const uint8_t* base)
{
  // No depth test: the driver may have given the buffer a depth buffer that nothing clears. The
  // wrap bit stays as it is, since a change applies to whichever texture is bound.
  const int state = 0x10022 | (int)(r->mCurState & 0x2000);
  glClear(GL_COLOR_BUFFER_BIT);
  r->mfBindTexture((unsigned int)page->mBind);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, LIGHTMAP_SIZE);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, rc.mX);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, rc.mY);
  glTexSubImage2D(GL_TEXTURE_2D, 0, rc.mX, rc.mY, rc.mW, rc.mH, GL_RGBA, GL_UNSIGNED_BYTE, base);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  SPicRect rect = {rc.mX, rc.mY, rc.mW, rc.mH}, from = rect;
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  r->mfDrawPartialPicForTex(page, &rect, &from, white, state);
  DrawStylePatches(r, s, state);

  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(rc.mX, rc.mY, rc.mW, rc.mH, GL_RGBA, GL_UNSIGNED_BYTE, gStyleTexels);
  r->mfBindTexture((unsigned int)page->mBind);
  glTexSubImage2D(GL_TEXTURE_2D, 0, rc.mX, rc.mY, rc.mW, rc.mH, GL_RGBA, GL_UNSIGNED_BYTE,
                  gStyleTexels);
}

// The window's context drawing into the pixel buffer: its matrices (kept apart from the
// attributes) and its caches, which describe the state the attributes bring back.
struct SWindowState
{
  float mModelView[16], mProjection[16];
  SContextCaches mCaches;
};

// Switches the window's context to the pixel buffer, with its state saved and the re-blend's set:
// unit 0 alone, modulating, nothing generated or culled; false when it cannot be made current.
bool EnterPBuffer(CRender3DOpenGL* r, SWindowState* saved)
{
  if (!gLightmapPBuffer)
    return false;
  glGetFloatv(GL_MODELVIEW_MATRIX, saved->mModelView);
  glGetFloatv(GL_PROJECTION_MATRIX, saved->mProjection);
  if (!gLightmapPBuffer->mfMakeCurrent(r->mGLC.mhGLRC))
    return false;
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
  SaveCaches(r, &saved->mCaches);
  for (GLenum cap : kOffForBlend)
    glDisable(cap);
  // The clear covers the whole buffer, which the driver does without drawing.
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  GL_EnableSecondTMU(0);
  glEnable(GL_TEXTURE_2D);
  GL_ResetTexGen(r->mTexGenKind[0], 0);
  GL_SetTexEnv(1, 0);
  r->mfSetCullMode(2);
  glViewport(0, 0, LIGHTMAP_SIZE, LIGHTMAP_SIZE);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, LIGHTMAP_SIZE, 0, LIGHTMAP_SIZE, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  return true;
}

void LeavePBuffer(CRender3DOpenGL* r, const SWindowState& saved)
{
  r->mfMakeCurrent();
  glPopClientAttrib();
  glPopAttrib();
  RestoreCaches(r, saved.mCaches);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(saved.mProjection);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(saved.mModelView);
}
}  // namespace

namespace
{
// Page `page`'s texture when surfaces wait for its re-blend; null otherwise.
STexPic* WaitingPage(int page)
{
  STexPic* pic = gLightmapPics[page];
  return gDirtyLightmapLists[page] && pic && pic->mLightBlock == page ? pic : nullptr;
}

// Re-blends the surfaces of page `number`'s update list, on the path taken.
void BlendPage(CRender3DOpenGL* r, STexPic* page, int number, bool pbuffer)
{
  const uint8_t* base = PageTexels(number);
  for (SSurface* s = gDirtyLightmapLists[number]; s; s = s->mpNextDirty)
  {
    SStyleRect rc;
    if (!SurfaceRect(*s, &rc))
      continue;
    if (r->mLogFile)
      r->mfLog("Update %d LightStyles for %d LM (%d x %d)\n", s->mnLightStyles, number, rc.mW,
               rc.mH);
    // A page without static texels in the world has no base to blend onto.
    if (!base)
      continue;
    if (pbuffer)
      BlendInPBuffer(r, page, *s, rc, base);
    else
      BlendInSoftware(r, page, *s, rc, base);
  }
}
}  // namespace

// Always 1: a page that cannot be blended is left as it is.
int CLightOGL::mfUpdateStyles(STexPic* page)
{
  CRender3DOpenGL* r = gpRenderOGL;
  if (!page || !r || page->mLightBlock < 0 || page->mLightBlock >= MAX_LIGHTSURFS)
    return 1;
  const int number = page->mLightBlock;
  SWindowState saved;
  const bool pbuffer = EnterPBuffer(r, &saved);
  BlendPage(r, page, number, pbuffer);

  if (pbuffer)
  {
    // Reading the pixel buffer back waits for all the window has drawn so far: one entry takes
    // every other page then waiting as well, so that a frame waits once, not once a page. Their
    // colours are the frame's, which the later update would have blended the same.
    for (int other = 0; other < MAX_LIGHTSURFS; other++)
      if (STexPic* pic = other != number ? WaitingPage(other) : nullptr)
      {
        BlendPage(r, pic, other, true);
        gDirtyLightmapLists[other] = nullptr;
      }
    LeavePBuffer(r, saved);
  }
  return 1;
}

void GL_BlendWaitingStyles()
{
  if (!gLightmapPBuffer || !gpLight)
    return;
  for (int page = 0; page < MAX_LIGHTSURFS; page++)
    if (STexPic* pic = WaitingPage(page))
    {
      // The one update takes every waiting page.
      gpLight->mfUpdateStyles(pic);
      gDirtyLightmapLists[page] = nullptr;
      return;
    }
}
