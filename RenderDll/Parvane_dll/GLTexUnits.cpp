// Texture units and their caches (bound texture, active unit, environment mode, coordinate
// generation), the texture filters, the fog ramp and the detail spot, and the renderer's texture
// slots.
#include <cmath>
#include <cstring>
#include <strings.h>

#include "Platform/WGL/GLDefs.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Batch/BatchSpots.h"
#include "RenderDll/Common/Batch/FogRamp.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/ProcTextures/TexProcedure.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Parvane_dll/GLCVars.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLNormalMap.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "RenderDll/Parvane_dll/GLTexUnits.h"
#include "RenderDll/Parvane_dll/GLTextures.h"
#include "Shared/RendMemory.h"

namespace
{
struct STexFilter
{
  const char* mName;
  int mMin, mMag;
};
const STexFilter kTexFilters[] = {
    {"GL_NEAREST", GL_NEAREST, GL_NEAREST},
    {"GL_LINEAR", GL_LINEAR, GL_LINEAR},
    {"GL_NEAREST_MIPMAP_NEAREST", GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
    {"GL_LINEAR_MIPMAP_NEAREST", GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR},
    {"GL_NEAREST_MIPMAP_LINEAR", GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST},
    {"GL_LINEAR_MIPMAP_LINEAR", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
};

// The combiner values of the two GL_COMBINE4_NV modes, in the order they are set: RGB combine,
// then source and operand of the four arguments.
const GLenum kCombine4Names[9] = {GL_COMBINE_RGB_EXT, GL_SOURCE0_RGB_EXT, GL_OPERAND0_RGB_EXT,
                                  GL_SOURCE1_RGB_EXT, GL_OPERAND1_RGB_EXT, GL_SOURCE2_RGB_EXT,
                                  GL_OPERAND2_RGB_EXT, GL_SOURCE3_RGB_NV, GL_OPERAND3_RGB_NV};
// texture x vertex alpha + vertex colour x (1 - vertex alpha)
const GLenum kCombine4Mode4[9] = {GL_ADD, GL_TEXTURE, GL_SRC_COLOR, GL_PRIMARY_COLOR_EXT,
                                  GL_SRC_ALPHA, GL_PRIMARY_COLOR_EXT, GL_SRC_COLOR,
                                  GL_PRIMARY_COLOR_EXT, GL_ONE_MINUS_SRC_ALPHA};
// texture 0 x texture 1 + vertex colour x (1 - texture 1)
const GLenum kCombine4Mode5[9] = {GL_ADD, GL_TEXTURE0_ARB, GL_SRC_COLOR, GL_TEXTURE1_ARB,
                                  GL_SRC_COLOR, GL_PRIMARY_COLOR_EXT, GL_SRC_COLOR,
                                  GL_TEXTURE1_ARB, GL_ONE_MINUS_SRC_COLOR};
// Procedural pictures get mip levels only over a loaded world.
bool gpWorldLoaded()
{
  return gpWorld && gpWorld->mbLoaded;
}

// The record whose GL texture goes under `handle`; null when none does.
STexPic* RecordOfHandle(int handle)
{
  const int n = gnTexPics > gnKeptTexPics ? gnTexPics : gnKeptTexPics;
  for (int i = 0; i < n && i < MAX_TEXPICS; i++)
    if (gTexPics[i] && gTexPics[i]->mBind == handle)
      return gTexPics[i];
  return nullptr;
}

// A picture given to a closed renderer for a record (32-bit texels in the upload's order, or
// indices through the record's palette): the record keeps it for the open to upload
// (GL_RecreateTextures), as the record of a texture made closed keeps its own. A picture of the
// record's size replaces the record's, and is uploaded in place of the record's file; a smaller
// one goes over the corner of a picture that the record holds in the same form, as the open's
// sub-image does. False when the record can keep neither, or holds a compressed payload.
bool KeepClosedPicture(STexPic* pic, const unsigned char* pixels, int width, int height,
                       bool indices)
{
  // Without graphics there is no open to keep it for.
  if (gbNoGraphics || !pic || !pixels || width <= 0 || height <= 0 ||
      (indices && !pic->mPalette) || (pic->mFlags & (FT_DXT1 | FT_DXT3 | FT_DXT5)))
    return false;
  const size_t texel = indices ? 1 : 4;
  const bool whole = (width == pic->mWidth && height == pic->mHeight) ||
                     (width == pic->mSrcWidth && height == pic->mSrcHeight);
  // A procedure that draws on the record's indices keeps drawing on that buffer: it takes
  // indices only, in place.
  const bool drawnOn = CTexProcedure::mfDrawsOn(pic);
  if (drawnOn && !indices)
    return false;
  if (whole && !drawnOn)
  {
    uint8_t* copy = (uint8_t*)RendAlloc((size_t)width * height * texel, "malloc");
    if (!copy)
      return false;
    memcpy(copy, pixels, (size_t)width * height * texel);
    // Texels take the place of the indices and their palette, which no longer make the picture;
    // a record that showed the default texture gets a texture of its own. The host's own copy of
    // a texture made from memory stays: it makes the picture again after the next restart or free.
    if (indices)
      RendDelete(pic->Data);
    else
    {
      if (pic->mbBorrowed)
        pic->mBind = pic->mNumber + 256;
      uint8_t* given = pic->mpGivenTexels;
      pic->mpGivenTexels = nullptr;
      TexReleaseOwnedBuffers(pic);
      pic->mpGivenTexels = given;
    }
    pic->Data = copy;
    pic->mWidth = width;
    pic->mHeight = height;
    pic->mbWaitsAsGiven = !indices;
  }
  else
  {
    const bool sameForm = pic->Data && (pic->mPalette != nullptr) == indices;
    if (!sameForm || width > pic->mWidth || height > pic->mHeight)
      return false;
    for (int y = 0; y < height; y++)
      memcpy(pic->Data + (size_t)y * pic->mWidth * texel, pixels + (size_t)y * width * texel,
             (size_t)width * texel);
  }
  return true;
}

// Texels given to a texture made from memory go into the record's copy of the host's picture as
// they go into the device texture: a picture of the copy's size (or larger) replaces it, a
// smaller one goes over its corner.
void KeepGivenTexels(STexPic* pic, const unsigned char* pixels, int width, int height)
{
  if (!pic || !pic->mpGivenTexels || !pixels || width <= 0 || height <= 0)
    return;
  const int w = pic->mnGivenWidth, h = pic->mnGivenHeight;
  if (width < w || height < h)
  {
    for (int y = 0; y < height && y < h; y++)
      memcpy(pic->mpGivenTexels + (size_t)y * w * 4, pixels + (size_t)y * width * 4,
             (size_t)(width < w ? width : w) * 4);
    return;
  }
  TexKeepGivenTexels(pic, pixels, width, height);
}

// New texels the host gives an open renderer for a texture it made: the record keeps them with
// the rest of its picture, and the device texture takes that picture whole, its levels rebuilt
// and its filters as made, as the next open would upload it. Replacing level 0 alone would leave
// a minified surface drawing the old levels, or (with linear filters) unfiltered. False for any
// other texture.
bool UploadMadeAgain(STexPic* pic)
{
  return pic && pic->mpGivenTexels && !(pic->mFlags & FT_NOUPLOAD) && GL_UploadGivenTexels(pic);
}
}  // namespace

void GL_BindTexture(int handle)
{
  // Without a driver there is nothing to bind, and nothing to remember either.
  CRender3DOpenGL* r = gpRenderOGL;
  if (!r || !glBindTexture || r->mBoundTex[r->mnCurTMU & 1] == handle)
    return;
  r->mBoundTex[r->mnCurTMU & 1] = handle;
  glBindTexture(GL_TEXTURE_2D, (GLuint)handle);
}

void GL_NoteBound(int handle)
{
  if (CRender3DOpenGL* r = gpRenderOGL)
    r->mBoundTex[r->mnCurTMU & 1] = handle;
}

void GL_ForgetDeleted(unsigned int name)
{
  if (CRender3DOpenGL* r = gpRenderOGL)
    for (int& bound : r->mBoundTex)
      if (bound == (int)name)
        bound = -1;
}

void GL_ForgetUnits()
{
  CRender3DOpenGL* r = gpRenderOGL;
  if (!r)
    return;
  r->mnCurTMU = 0;
  r->mBoundTex[0] = r->mBoundTex[1] = -1;
  // Kind 0 is never programmed: the next layer's kind is set whatever it is.
  r->mTexGenKind[0] = r->mTexGenKind[1] = 0;
}

void GL_SelectTMU(int unit)
{
  CRender3DOpenGL* r = gpRenderOGL;
  if (!r || !glActiveTextureARB || r->mnCurTMU == unit)
    return;
  r->mnCurTMU = unit;
  GLenum tmu = unit == 0 ? GL_TEXTURE0_ARB : GL_TEXTURE1_ARB;
  glActiveTextureARB(tmu);
  if (glClientActiveTextureARB)
    glClientActiveTextureARB(tmu);
}

void GL_EnableSecondTMU(int on)
{
  if (!gpRenderOGL || !(gpRenderOGL->mFeatures & RFT_MULTITEXTURE) || !GL_HasContext())
    return;
  GL_SelectTMU(1);
  if (on)
    glEnable(GL_TEXTURE_2D);
  else
  {
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    GL_SelectTMU(0);
  }
}

void GL_SetTexEnv(int mode, int unit)
{
  CRender3DOpenGL* r = gpRenderOGL;
  if (!r || !glTexEnvf)
    return;
  const unsigned char m = (unsigned char)mode;
  if (r->mTexStageMode[unit & 1] == m)
    return;
  if (m == 4 || m == 5)
  {
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, (float)GL_COMBINE4_NV);
    const GLenum* values = m == 4 ? kCombine4Mode4 : kCombine4Mode5;
    for (int i = 0; i < 9; i++)
      glTexEnvf(GL_TEXTURE_ENV, kCombine4Names[i], (float)values[i]);
  }
  else
  {
    GLenum env = m == 0 ? GL_REPLACE : m == 6 ? GL_ADD : GL_MODULATE;
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, (float)env);
  }
  r->mTexStageMode[unit & 1] = m;
}

void GL_SetTexGen(int kind)
{
  CRender3DOpenGL* r = gpRenderOGL;
  if (!r || kind <= 6 || !glTexGeni)
    return;
  unsigned char& cached = r->mTexGenKind[r->mnCurTMU & 1];
  if (cached == kind)
    return;
  cached = (unsigned char)kind;
  const GLenum coords[3] = {GL_S, GL_T, GL_R};
  const GLenum gens[3] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R};
  GLenum mode = kind == 8 ? GL_REFLECTION_MAP_NV : kind == 9 ? GL_EMBOSS_MAP_NV : GL_SPHERE_MAP;
  if (kind >= 8 && kind <= 10)
  {
    int n = kind == 10 ? 2 : 3;
    for (int i = 0; i < n; i++)
      glTexGeni(coords[i], GL_TEXTURE_GEN_MODE, (GLint)mode);
    for (int i = 0; i < 3; i++)
      i < n ? glEnable(gens[i]) : glDisable(gens[i]);
  }
  else
    for (GLenum g : gens)
      glDisable(g);
}

void GL_ResetTexGen(int kind, int unit)
{
  CRender3DOpenGL* r = gpRenderOGL;
  if (!r)
    return;
  if (unit >= 0)
    GL_SelectTMU(unit);
  if (kind > 6)
    GL_SetTexGen(7);
}

int STexLayer::mfSetTexture(int flags, int unit)
{
  CRender3DOpenGL* r = gpRenderOGL;
  STexLayer* layer = this;
  if (!r)
    return 0;
  if (unit >= 0)
    GL_SelectTMU(unit);
  STexPic* pic = layer->mpTexture;
  if (!pic)
    return 0;

  if (layer->mpProcedure && r_TexProcedures.mIntValue)
    layer->mpProcedure->mfSetTexture((double)gTime, layer, flags);
  else if (r_NoBindTextures.mIntValue && !(pic->mFlags & (FT_LIGHTMAP | FT_SYSTEM)))
    GL_BindTexture(256);  // "T00/notex", the first texture of the table
  else
    GL_BindTexture(pic->mBind);

  GL_SetTexGen(layer->mnTexGen);
  GL_SetTexEnv(layer->mnColorOp, r->mnCurTMU);
  return 1;
}

int GL_BindBumpTexture(STexLayer* layer, SEfLayer* efLayer, int convert)
{
  if (!layer || !layer->mpTexture)
    return 1;
  const STexLayer* first = efLayer && efLayer->mTexLayers.Num() ? efLayer->mTexLayers[0] : nullptr;
  CTexProcedure* proc = first ? first->mpProcedure : nullptr;
  if (proc && convert && gpRender)
    gpRender->mfUpdateTexture(layer->mpTexture, proc->mpImage, proc->mWidth, proc->mHeight, 0,
                              0xA0, 0);
  else
    GL_BindTexture(layer->mpTexture->mBind);
  return 1;
}

void GL_SetTextureFilter(const char* name)
{
  CRender3DOpenGL* r = gpRenderOGL;
  if (!r || !name)
    return;
  const STexFilter* found = nullptr;
  for (const STexFilter& f : kTexFilters)
    if (!strcasecmp(f.mName, name))
      found = &f;
  if (!found)
  {
    gpConsole->LevelPrintf(3, "Bad texture filter name <%s>\n", name);
    return;
  }
  r->mTexMinFilter = found->mMin;
  r->mTexMagFilter = found->mMag;
  if (!glTexParameterf)
    return;
  for (int i = 0; i < gnTexPics; i++)
  {
    STexPic* pic = gTexPics[i];
    if (!pic || !pic->mLoaded || (pic->mFlags & (FT_NOMIPS_LINEAR | FT_LIGHTMAP)))
      continue;
    GL_BindTexture(pic->mBind);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    (float)GL_MinFilterFor(pic, found->mMin));
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (float)found->mMag);
    if (r->mFeatures & RFT_ANISOTROPIC)
      glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                      r_Texture_Filter_Anisotropic.mIntValue ? 2.0f : 1.0f);
  }
}

// A default texture made in code from `image` (the renderer's allocation, RGBA texels) under
// `name`: a closed renderer's record keeps the texels until the open uploads them.
static STexPic* UploadMadeTexture(const char* name, int w, int h, uint32_t flags, uint8_t* image,
                                  int bindKind)
{
  STexPic* pic = GL_UploadTexture(name, w, h, flags, image, bindKind, 0, nullptr, 0);
  if (!pic || pic->Data != image)
    RendDelete(image);
  return pic;
}

STexPic* GL_BuildFogTexture()
{
  const int w = FOG_RAMP_WIDTH, h = FOG_RAMP_HEIGHT;
  uint8_t* image = (uint8_t*)RendAlloc((size_t)w * h * 4, "malloc");
  if (!image)
    return nullptr;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
    {
      uint8_t* t = image + ((size_t)y * w + x) * 4;
      t[0] = t[1] = t[2] = 255;
      t[3] = FogRampAlpha(x, y);
    }
  return UploadMadeTexture("T00/fog", w, h,
                           FT_CLAMP | FT_SYSTEM | FT_ALPHA | FT_NOMIPS | FT_NOMIPS_LINEAR, image,
                           0x65);
}

STexPic* GL_BuildDetailSpotTexture()
{
  const int n = DETAIL_SPOT_SIZE;
  uint8_t* image = (uint8_t*)RendAlloc((size_t)n * n * 4, "malloc");
  if (!image)
    return nullptr;
  DetailSpotTexels(image);
  return UploadMadeTexture("T00/detailspot", n, n, FT_SYSTEM | FT_CLAMP, image, 0);
}

// Renderer slots over the texture table.

int CRender3DOpenGL::mfCreateSubTexture(int handle, int width, int height, STexPic* templ,
                                        const unsigned char* pixels, int bytes)
{
  // A piece is a GL texture of its own beside the template's record: a closed renderer has
  // nowhere to keep it, and the cover is cut again when the world is drawn after the open.
  if (!templ || (!gbNoGraphics && !GL_HasContext()) ||
      !TexHandleUsable("CRender3DOpenGL::mfCreateSubTexture", templ) ||
      !TexHostSizeFits(templ->mFullName, width, height))
    return 0;
  // Plain texels are read as width x height x 4 bytes: a count the caller gives below that is
  // refused rather than read past. A compressed payload is read within its count, which only its
  // caller knows (the levels it holds): a compressed piece without one is refused, as the texels'
  // count would read 4 to 8 times the blocks of its first level.
  const size_t texelBytes = (size_t)width * (size_t)height * 4;
  const bool compressed = (templ->mFlags & (FT_DXT1 | FT_DXT3 | FT_DXT5)) != 0;
  if (compressed ? bytes <= 0 : bytes > 0 && (size_t)bytes < texelBytes)
  {
    gpConsole->LevelPrintf(3,
        "CRender3DOpenGL::mfCreateSubTexture: %d bytes given for %d x %d %stexels of '%s' (refused)\n",
        bytes, width, height, compressed ? "compressed " : "", templ->mFullName);
    return 0;
  }
  RGUARD("CRender3DOpenGL::mfCreateSubTexture")
  {
    const int w = templ->mWidth, h = templ->mHeight, size = templ->mDataSize;
    // The upload may overwrite its pixels; the caller's stay untouched.
    const size_t n = bytes > 0 ? (size_t)bytes : texelBytes;
    uint8_t* copy = pixels && n ? (uint8_t*)RendAlloc(n, "malloc") : nullptr;
    if (copy)
      memcpy(copy, pixels, n);
    // The pixels are the caller's texels (or payload) even when the template keeps a palette
    // and indices: those are the template's own picture, of another size.
    templ->mWidth = width;
    templ->mHeight = height;
    templ->mDataSize = bytes;
    if (copy)
    {
      GL_UploadTexels(templ, copy, handle, false);
      // A piece is one tile of a cover drawn with its neighbours edge to edge: GL_CLAMP would
      // blend the border colour into its last texels, a grey seam between the tiles. A piece as
      // wide (or as high) as the whole picture is its own neighbour along that axis, the same
      // piece again on the next tile: it wraps, so that filtering carries across the tiles' edge
      // as it does inside the picture, where clamped edges would draw a hard, stepped line.
      if ((templ->mFlags & FT_CLAMP) && !gbNoGraphics)
      {
        const GLenum wrapS = width == w ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        const GLenum wrapT = height == h ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (float)wrapS);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (float)wrapT);
      }
    }
    if (templ->Data != copy)
      RendDelete(copy);
    templ->mWidth = w;
    templ->mHeight = h;
    templ->mDataSize = size;
  }
  RUNGUARD;
  return 1;
}

void CRender3DOpenGL::mfUploadTexture(int handle, const unsigned char* pixels, int width,
                                      int height, int, int)
{
  // A texture's picture replaced in place; a closed renderer keeps it for the open.
  STexPic* pic = RecordOfHandle(handle);
  if (!TexHostSizeFits(pic ? pic->mFullName : "", width, height))
    return;
  KeepGivenTexels(pic, pixels, width, height);
  if (!GL_HasContext())
  {
    KeepClosedPicture(pic, pixels, width, height, false);
    return;
  }
  if (UploadMadeAgain(pic))
    return;
  GL_BindTexture(handle);
  if (gl_MipProcedures.mIntValue && gpWorldLoaded())
  {
    uint8_t* copy = (uint8_t*)RendAlloc((size_t)width * height * 4, "malloc");
    if (copy)
    {
      memcpy(copy, pixels, (size_t)width * height * 4);
      GL_UploadSubImage(copy, width, height);
      RendDelete(copy);
    }
  }
  else
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, gTexUploadFormat, GL_UNSIGNED_BYTE,
                    pixels);
}

int CRender3DOpenGL::mfUpdateTexture(STexPic* pic, const unsigned char* data, int width,
                                     int height, int procedure, int bindKind, int paletted)
{
  if (!pic || !data || !TexHandleUsable("CRender3DOpenGL::mfUpdateTexture", pic) ||
      !TexHostSizeFits(pic->mFullName, width, height))
    return 0;
  if (!paletted && bindKind != 0xA0)
    KeepGivenTexels(pic, data, width, height);
  // A closed renderer keeps the picture for the open; heights for a normal map are not kept.
  if (!GL_HasContext())
    return bindKind != 0xA0 && KeepClosedPicture(pic, data, width, height, paletted != 0) ? 1 : 0;
  // A procedure's picture replaces level 0 on every frame it draws; the host's, its made texture.
  if (!procedure && !paletted && bindKind != 0xA0 && UploadMadeAgain(pic))
    return 1;
  GL_BindTexture(pic->mBind);
  if (bindKind == 0xA0)
  {
    nmLoadHeightMapAsNormalMap(data, width, height, width, height, 4.0f,
                               gl_MipProcedures.mIntValue ? 0 : 3, 1);
    return 1;
  }
  const size_t texels = (size_t)width * height;
  if (!paletted)
  {
    if (gl_MipProcedures.mIntValue && gpWorldLoaded())
    {
      uint8_t* copy = (uint8_t*)RendAlloc(texels * 4, "malloc");
      if (copy)
      {
        memcpy(copy, data, texels * 4);
        GL_UploadSubImage(copy, width, height);
        RendDelete(copy);
      }
    }
    else
    {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, gTexUploadFormat, GL_UNSIGNED_BYTE,
                      data);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    return 1;
  }
  if (gl_MipProcedures.mIntValue && !(pic->mFlags & FT_NOMIPS) && gpWorldLoaded() &&
      pic->mHWPalette && pic->mInvColorMap)
  {
    uint8_t* copy = (uint8_t*)RendAlloc(texels, "malloc");
    if (copy)
    {
      memcpy(copy, data, texels);
      GL_UploadPalMips(GL_TEXTURE_2D, pic, copy, 1);
      RendDelete(copy);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mTexMinFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mTexMagFilter);
  }
  else
  {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, data);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (float)GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (float)GL_LINEAR);
  }
  return 1;
}

void CRender3DOpenGL::mfSetTexture(int handle, int)
{
  GL_BindTexture(handle);
}

STexPic* CRender3DOpenGL::mfCreateTexture(const char* name, int width, int height, int flags,
                                          const unsigned char* pixels, int kind)
{
  if (!TexHostSizeFits(name, width, height))
    return nullptr;
  // The upload may overwrite its pixels, and a kept texture owns them: work on a copy.
  size_t n = (size_t)width * height * 4;
  uint8_t* copy = pixels ? (uint8_t*)RendAlloc(n, "malloc") : nullptr;
  if (copy)
    memcpy(copy, pixels, n);
  STexPic* pic = GL_UploadTexture(name, width, height, (uint32_t)flags, copy, kind, 0, nullptr, 0);
  if (!pic || pic->Data != copy)
    RendDelete(copy);
  else if (!GL_HasContext())
    pic->mbWaitsAsGiven = 1;
  // The device texture goes at a restart, and the record has no file to load it from again: it
  // keeps the host's texels for the open to upload (GL_RecreateTextures), as a texture's record
  // in system memory keeps them in the other back-end.
  if (pic && pixels && !gbNoGraphics && !(pic->mFlags & FT_NOUPLOAD))
  {
    TexDropGivenTexels(pic);
    TexKeepGivenTexels(pic, pixels, width, height);
  }
  return pic;
}

int CRender3DOpenGL::mfRebindTextures()
{
  for (int i = 0; i < gnTexPics; i++)
  {
    STexPic* pic = gTexPics[i];
    if (pic && pic->mLoaded && !(pic->mFlags & FT_SYSTEM))
      GL_BindTexture(pic->mBind);
  }
  return 1;
}

void CRender3DOpenGL::mfPrintUsage()
{
  RenderPrintUsage(this);
}
