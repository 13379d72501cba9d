// The host's 2D layer: pictures as screen rectangles, coloured points and line strips, pictures
// by name and number, and the one video surface the host streams frames into.
#include <cstring>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Parvane_dll/GLCVars.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLLight.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "RenderDll/Parvane_dll/GLTextures.h"
#include "RenderDll/Parvane_dll/GLTexUnits.h"
#include "Shared/RendMemory.h"
#include "Shared/VecMath.h"

unsigned char* gVideoBuffer;
int gnVideoSurface;

namespace
{
// Render-state words of the 2D layer: no depth test, and alpha blending without depth writes.
const unsigned int kState2D = 0x10000;
const unsigned int kStateBlend2D = 0x10065;
// Picture loads of the 2D layer.
const uint32_t kPicFlags = 0x4003;

// The record of a texture number, or null for a number outside the table or an empty slot.
STexPic* PicOfNumber(int number)
{
  if (number < 0 || number >= MAX_TEXPICS)
    return nullptr;
  return gTexPics[number];
}

// One screen quad, texture coordinates (s0, t0) at the top left.
void Quad(float x, float y, float w, float h, float s0, float t0, float s1, float t1)
{
  glBegin(GL_QUADS);
  glTexCoord2f(s0, t0);
  glVertex2f(x, y);
  glTexCoord2f(s1, t0);
  glVertex2f(x + w, y);
  glTexCoord2f(s1, t1);
  glVertex2f(x + w, y + h);
  glTexCoord2f(s0, t1);
  glVertex2f(x, y + h);
  glEnd();
}

// The upload format the video surface was made with.
GLenum gVideoUploadFormat;

void Vertices(GLenum mode, const float* vertices, int count)
{
  glBegin(mode);
  for (int i = 0; vertices && i < count; i++)
    glVertex3fv(vertices + i * 3);
  glEnd();
}
}  // namespace

void CRender3DOpenGL::mfDrawPoints(const float* vertices, int count, const float* colour, int flags)
{
  if (!mbOpened)
    return;
  mfState(PictureState(flags));
  if (colour)
    glColor4fv(colour);
  Vertices(GL_POINTS, vertices, count);
}

void CRender3DOpenGL::mfDrawLines(const float* vertices, int count, const float* colour, int flags)
{
  if (!mbOpened)
    return;
  mfState(PictureState(flags));
  if (colour)
    glColor4fv(colour);
  Vertices(GL_LINE_STRIP, vertices, count);
}

int CRender3DOpenGL::mfDrawPicForName(const char* name, int x, int y, int w, int h, int flags)
{
  STexPic* pic = name && mbOpened ? GL_LoadTexture(name, kPicFlags, 0, 0, -1, 0) : nullptr;
  if (!pic)
    return 0;
  return mfDrawPicForTex(pic, x, y, w, h, flags);
}

int CRender3DOpenGL::mfDrawPicForNum(int number, int x, int y, int w, int h, int flags)
{
  STexPic* pic = PicOfNumber(number);
  return pic ? mfDrawPicForTex(pic, x, y, w, h, flags) : 0;
}

int CRender3DOpenGL::mfDrawPicForTex(STexPic* pic, int x, int y, int w, int h, int flags)
{
  RGUARD("CRender3DOpenGL::mfDrawPicForTex")
  {
    if (!pic || !mbOpened || !TexHandleUsable("CRender3DOpenGL::mfDrawPicForTex", pic))
      return 0;
    mfState(PictureState(flags));
    mfBindTexture((unsigned int)pic->mBind);
    Quad((float)x, (float)y, (float)w, (float)h, 0, 0, 1, 1);
    mfBindTexture(0);
  }
  RUNGUARD;
  return 1;
}

int CRender3DOpenGL::mfDrawPic(int x, int y, int w, int h, int flags)
{
  RGUARD("CRender3DOpenGL::mfDrawPic")
  {
    if (!mbOpened)
      return 0;
    mfState(PictureState(flags));
    Quad((float)x, (float)y, (float)w, (float)h, 0, 0, 1, 1);
    mfBindTexture(0);
  }
  RUNGUARD;
  return 1;
}

int CRender3DOpenGL::mfDrawPartialPicForTex(STexPic* pic, SPicRect* dst, SPicRect* src,
                                            const float* colour, int flags)
{
  RGUARD("CRender3DOpenGL::mfDrawPartialPicForTex")
  {
    if (!pic || !dst || !src || !mbOpened ||
        !TexHandleUsable("CRender3DOpenGL::mfDrawPartialPicForTex", pic))
      return 0;
    mfBindTexture((unsigned int)pic->mBind);

    // A negative source size means the whole source picture; the caller sees what was used.
    if (src->width < 0)
      src->width = pic->mSrcWidth;
    if (src->height < 0)
      src->height = pic->mSrcHeight;
    const float sw = pic->mSrcWidth > 0 ? (float)pic->mSrcWidth : 1.0f;
    const float sh = pic->mSrcHeight > 0 ? (float)pic->mSrcHeight : 1.0f;
    const float s0 = src->x / sw, t0 = src->y / sh;
    const float s1 = (src->x + src->width) / sw, t1 = (src->y + src->height) / sh;

    // Flags above 3 are a state word of their own and always take the colour.
    const bool useColour = flags > 3 || (flags & 2);
    if (useColour && colour)
      glColor4fv(colour);
    else
      glColor4f(1, 1, 1, 1);
    mfState(flags > 3 ? (unsigned int)flags : ((flags & 1) ? kStateBlend2D : kState2D));

    Quad((float)dst->x, (float)dst->y, (float)dst->width, (float)dst->height, s0, t0, s1, t1);
    if (mBoundTex[mnCurTMU] != 0)
      mfBindTexture(0);
    // Any flags with bit 0x2, a state word among them, leave white for the next picture.
    if (flags & 2)
      glColor4f(1, 1, 1, 1);
  }
  RUNGUARD;
  return 1;
}

int CRender3DOpenGL::mfDrawPartialPicForNum(int number, SPicRect* dst, SPicRect* src,
                                            const float* colour, int flags)
{
  STexPic* pic = PicOfNumber(number);
  return pic ? mfDrawPartialPicForTex(pic, dst, src, colour, flags) : 0;
}

int CRender3DOpenGL::mfGetTexForName(const char* name, int)
{
  STexPic* pic = name && mbOpened ? GL_LoadTexture(name, kPicFlags, 0, 0, -1, 0) : nullptr;
  return pic ? pic->mNumber : 0;
}

int CRender3DOpenGL::mfGetPicForNum(int number, unsigned char** pixels, int* width, int* height,
                                    int* bind)
{
  int result = 0;
  RGUARD("CRender3DOpenGL::mfGetPicForNum")
  {
    STexPic* pic = PicOfNumber(number);
    if (!glGetTexImage || !pic || !mbOpened)
      return 0;
    // The size of the level that is read: the record's size can differ from what GL holds.
    mfBindTexture((unsigned int)pic->mBind);
    GLint w = pic->mWidth, h = pic->mHeight;
    if (glGetTexLevelParameteriv)
    {
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    }
    if (w < 0 || h < 0)
      w = h = 0;
    if (pixels)
    {
      *pixels = nullptr;
      if (w > 0 && h > 0)
      {
        *pixels = (unsigned char*)RendAlloc((size_t)w * h * 4, "malloc");
        if (*pixels)
        {
          glPixelStorei(GL_PACK_ALIGNMENT, 1);
          glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, *pixels);
        }
      }
    }
    if (width)
      *width = w;
    if (height)
      *height = h;
    if (bind)
      *bind = pic->mBind;
    result = 1;
  }
  RUNGUARD;
  return result;
}

int CRender3DOpenGL::mfCreateVideoSurface(int width, int height, int bits, int* texWidth,
                                          int* texHeight)
{
  if (!mbOpened)
    return 0;
  // One frame buffer for the process: a surface made again replaces the one before.
  if (gnVideoSurface)
    mfFreeVideoSurface(gnVideoSurface);
  if (bits == 8 || !TexHostSizeFits("$videoSurf", width, height))
    return 0;

  // The texture size: powers of two within the driver's limit, square when asked.
  int w = RoundUpPow2(width), h = RoundUpPow2(height);
  if (gMaxTextureSize > 0)
  {
    w = w > gMaxTextureSize ? gMaxTextureSize : w;
    h = h > gMaxTextureSize ? gMaxTextureSize : h;
  }
  if (gl_SquareTextures.mIntValue && w != h)
    w = h = w > h ? w : h;

  // The surface's number is the host's handle, where 0 says there is none: it takes another. Its
  // texture goes under the GL name of its number, as every texture of the table does (a generated
  // name may be the name of the texture that takes a later number).
  STexPic* pic = gpLight->mfBuildTexImage("$videoSurf", w, h, 0, 1);
  if (!pic)
    return 0;
  pic->mBind = pic->mNumber + 256;
  // One level with linear filters, as made below: a change of the renderer's filter or of its
  // anisotropy passes it by, as it passes by a surface made after the change.
  pic->mFlags |= FT_NOMIPS | FT_NOMIPS_LINEAR;
  const GLuint name = (GLuint)pic->mBind;
  gnVideoSurface = pic->mNumber;
  gVideoBuffer = (unsigned char*)RendNew((size_t)w * h * 4);
  if (!gVideoBuffer)
  {
    mfFreeVideoSurface(pic->mNumber);
    return 0;
  }
  memset(gVideoBuffer, 0, (size_t)w * h * 4);

  // A black texture in the upload format of the day, so that frames go in as sub-images.
  mfBindTexture(name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gVideoUploadFormat = (GLenum)gTexUploadFormat;
  const int internal = r_TextureBits.mIntValue == 16   ? (int)GL_RGB5
                       : r_TextureBits.mIntValue == 32 ? (int)GL_RGB8
                                                       : 3;
  glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, gVideoUploadFormat, GL_UNSIGNED_BYTE,
               gVideoBuffer);
  if (texWidth)
    *texWidth = w;
  if (texHeight)
    *texHeight = h;
  return pic->mNumber;
}

void CRender3DOpenGL::mfFreeVideoSurface(int number)
{
  // Only the surface's own number: any other is a texture of the table, and a number kept from
  // before a close may by now name another one.
  if (!GL_IsVideoSurface(number))
    return;
  if (STexPic* pic = PicOfNumber(number))
  {
    GLuint name = (GLuint)pic->mBind;
    if (glDeleteTextures)
      glDeleteTextures(1, &name);
    GL_ForgetDeleted(name);
    TexDeleteRecord(pic);
    gTexPics[number] = nullptr;
  }
  RendDelete(gVideoBuffer);
  gVideoBuffer = nullptr;
  gnVideoSurface = 0;
}

void CRender3DOpenGL::mfUpdateVideoSurface(int number, int bits, const unsigned char* frame)
{
  STexPic* pic = PicOfNumber(number);
  if (!pic || !pic->mLoaded || !frame || !gVideoBuffer || number != gnVideoSurface)
    return;
  const int w = pic->mSrcWidth, h = pic->mSrcHeight;
  const bool bgra = gVideoUploadFormat == GL_BGRA_EXT;

  // Bottom row first in the frame; each texel in the upload format's byte order.
  if (bits == 32 || bits == 24 || bits == 16)
    for (int y = 0; y < h; y++)
    {
      const unsigned char* in = frame + (size_t)(h - 1 - y) * w * (bits / 8);
      unsigned char* out = gVideoBuffer + (size_t)y * w * 4;
      for (int x = 0; x < w; x++, out += 4)
      {
        unsigned char b, g, r, a;
        if (bits == 16)
        {
          const unsigned word = in[0] | (in[1] << 8);
          b = (unsigned char)((word & 0x1F) << 3);
          g = (unsigned char)(((word >> 5) & 0x1F) << 3);
          r = (unsigned char)(((word >> 10) & 0x1F) << 3);
          a = 0;
          in += 2;
        }
        else
        {
          b = in[0];
          g = in[1];
          r = in[2];
          a = bits == 32 ? in[3] : 255;
          in += bits / 8;
        }
        out[0] = bgra ? b : r;
        out[1] = g;
        out[2] = bgra ? r : b;
        out[3] = a;
      }
    }

  mfBindTexture((unsigned int)pic->mBind);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, gVideoUploadFormat, GL_UNSIGNED_BYTE, gVideoBuffer);
}
