/*
 * Builds normal-map textures from 8-bit height maps and uploads them to the bound GL_TEXTURE_2D.
 * nmLoadHeightMapAsNormalMap turns heights straight into 4-byte texels with nmHeightToNormalMap
 * and, unless flag 0x2 is set, halves them level by level with nmReduceNormalMap, which frees its
 * input each time. nmLoadNormalMapTexture instead computes float normals for a whole mip chain
 * with nmComputeNormalMipChain. It then encodes each level with nmEncodeLevel into the layout
 * nmEncodedTexelBytes picks, and uploads level 0 alone or every level through nmBuild2DMipmaps.
 * The chain belongs to whoever asked for it and goes back through nmFreeNormalMipChain.
 */
#include "RenderDll/Parvane_dll/GLNormalMap.h"

#include "Platform/WGL/GLDefs.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "RenderDll/Parvane_dll/GLTextures.h"

#include <cmath>

namespace
{
// Normals shorter than this are left as they are rather than divided by a near-zero length.
const float NM_EPSILON = 0.00001f;

inline void NormaliseIfLong(Vec3& n)
{
  float len = sqrtf(n.x * n.x + n.y * n.y + n.z * n.z);
  if (len > NM_EPSILON)
  {
    n.x /= len;
    n.y /= len;
    n.z /= len;
  }
}

// Rounded to the nearest integer after 0.4999 is taken away.
inline int Quantise(float v)
{
  // Amounts to floor(v + 0.0001): 255.0 gives 255, 127.99995 gives 128, -127.0 gives -127.
  return (int)floorf(v - 0.4999f + 0.5f);
}

bool IsPow2Side(int side)
{
  // Only square power-of-two sides from 1 to 1024 get a full mip chain; 0 and 768 fail, 512
  // passes.
  return side >= 1 && side <= 1024 && (side & (side - 1)) == 0;
}
}  // namespace

uint8_t* nmHeightToNormalMap(const uint8_t* heights, int width, int height, int pitch,
                             int wrapRows, float scale)
{
  // The caller owns the returned buffer; null when the allocation fails.
  uint8_t* map = (uint8_t*)RendAlloc((size_t)width * height * 4, "malloc");
  if (!map)
    return nullptr;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
    {
      float h = heights[(size_t)y * pitch + x];
      // The right neighbour wraps at pitch and the lower one at wrapRows, so the last column and
      // row read back from the start.
      float hr = heights[(size_t)y * pitch + (x + 1) % pitch];
      float hd = heights[(size_t)((y + 1) % wrapRows) * pitch + x];
      // A flat patch gives dx = dy = 0, inv = 1 and the texel 255, 128, 128, 255; byte 0 holds the
      // component along the unperturbed normal.
      float dx = (h - hr) / 255.0f * scale, dy = (h - hd) / 255.0f * scale;
      float inv = 1.0f / sqrtf(dx * dx + dy * dy + 1.0f);
      uint8_t* t = map + ((size_t)y * width + x) * 4;
      t[0] = (uint8_t)(int)(128.0f + 127.0f * inv);
      t[1] = (uint8_t)(int)(128.0f - 127.0f * dx * inv);
      t[2] = (uint8_t)(int)(128.0f + 127.0f * dy * inv);
      t[3] = 255;
    }
  return map;
}

// Takes ownership of map and frees it even when the new buffer can't be allocated, in which case
// null comes back.
uint8_t* nmReduceNormalMap(uint8_t* map, int width, int height, int newWidth, int newHeight)
{
  uint8_t* out = (uint8_t*)RendAlloc((size_t)newWidth * newHeight * 4, "malloc");
  if (out)
    for (int y = 0; y < height && y / 2 < newHeight; y += 2)
      for (int x = 0; x < width && x / 2 < newWidth; x += 2)
      {
        const int xs[2] = {x, (x + 1) % width}, ys[2] = {y, (y + 1) % height};
        float s[3] = {0, 0, 0};
        for (int j = 0; j < 2; j++)
          for (int i = 0; i < 2; i++)
          {
            const uint8_t* t = map + ((size_t)ys[j] * width + xs[i]) * 4;
            // Alpha weights each decoded normal, so texels that lost length in an earlier
            // reduction count for less.
            float wgt = t[3] / 255.0f;
            for (int c = 0; c < 3; c++)
              s[c] += (t[c] / 127.0f - 1.0f) * wgt;
          }
        float len = sqrtf(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
        uint8_t* o = out + ((size_t)(y / 2) * newWidth + x / 2) * 4;
        if (len == 0.0f)
        {
          // Four normals that cancel exactly give the flat normal, matching nmHeightToNormalMap's
          // flat texel.
          o[0] = 255;
          o[1] = 128;
          o[2] = 128;
        }
        else
          for (int c = 0; c < 3; c++)
            o[c] = (uint8_t)(int)(128.0f + 127.0f * s[c] / len);
        // Alpha records how well the four agreed: four equal unit normals sum to length 4 and keep
        // 255, two opposed pairs sum to 0 and give 0.
        o[3] = len / 4.0f <= 1.0f ? (uint8_t)(int)(255.0f * len / 4.0f) : 255;
      }
  RendDelete(map);
  return out;
}

void nmComputeNormalMipChain(const TArray2D<uint8_t>& heights, TArray2D<Vec3>** levels,
                             int* numLevels, float scaleX, float scaleY, float scaleZ)
{
  const int w = heights.mWidth, h = heights.mHeight;
  *levels = nullptr;
  *numLevels = 0;
  if (w < 1 || h < 1)
    return;
  // Any zero scale replaces all three with aspect-based ones: 256x128 gives r = 2 and scales 2, 1,
  // 1; 128x256 gives 1, 2, 1.
  if (scaleX == 0 || scaleY == 0 || scaleZ == 0)
  {
    float r = (float)w / (float)h;
    scaleX = r >= 1 ? r : 1;
    scaleY = r >= 1 ? 1 : 1 / r;
    scaleZ = 1;
  }

  // A 256 square gets 9 levels (256 down to 1); any other size gets level 0 alone.
  int count = 1;
  if (w == h && IsPow2Side(w))
    for (int side = w; side > 1; side >>= 1)
      count++;
  // Raw storage with placement construction, so the chain must be released through
  // nmFreeNormalMipChain, which runs each destructor.
  TArray2D<Vec3>* chain = (TArray2D<Vec3>*)RendNew(sizeof(TArray2D<Vec3>) * count);
  if (!chain)
    return;
  for (int k = 0; k < count; k++)
    new (&chain[k]) TArray2D<Vec3>(w > (1 << k) ? w >> k : 1, h > (1 << k) ? h >> k : 1);

  TArray2D<Vec3>& base = chain[0];
  // On failure the outputs stay null and 0.
  if (!base.mpData)
  {
    nmFreeNormalMipChain(chain, count);
    return;
  }
  for (int y = 1; y <= h - 2; y++)
    for (int x = 1; x <= w - 2; x++)
    {
      float dx = (heights(x + 1, y) - heights(x - 1, y)) / 255.0f;
      float dy = (heights(x, y + 1) - heights(x, y - 1)) / 255.0f;
      // Central differences over two texels, hence the factor 2 against the 4 in z.
      Vec3 n = {-2.0f * dx * scaleX, -2.0f * dy * scaleY, 4.0f * scaleZ};
      NormaliseIfLong(n);
      base(x, y) = n;
    }
  // Edges copy their inner neighbours; maps too thin for an interior have none to copy.
  if (h >= 3 && w >= 3)
  {
    for (int x = 0; x < w; x++)
    {
      base(x, 0) = base(x, 1);
      base(x, h - 1) = base(x, h - 2);
    }
    for (int y = 0; y < h; y++)
    {
      base(0, y) = base(1, y);
      base(w - 1, y) = base(w - 2, y);
    }
  }

  for (int k = 1; k < count; k++)
  {
    TArray2D<Vec3>& prev = chain[k - 1];
    TArray2D<Vec3>& cur = chain[k];
    // A level without data is left unfilled, and so is every level after it, since each reads the
    // one before.
    if (!cur.mpData || !prev.mpData)
      continue;
    for (int y = 0; y < cur.mHeight; y++)
      for (int x = 0; x < cur.mWidth; x++)
      {
        const Vec3 &a = prev(2 * x, 2 * y), &b = prev(2 * x + 1, 2 * y),
                   &c = prev(2 * x, 2 * y + 1), &d = prev(2 * x + 1, 2 * y + 1);
        Vec3 n = {a.x + b.x + c.x + d.x, a.y + b.y + c.y + d.y, a.z + b.z + c.z + d.z};
        NormaliseIfLong(n);
        cur(x, y) = n;
      }
  }
  *levels = chain;
  *numLevels = count;
}

// Accepts null; numLevels must match the count the chain was built with.
void nmFreeNormalMipChain(TArray2D<Vec3>* levels, int numLevels)
{
  if (!levels)
    return;
  for (int k = 0; k < numLevels; k++)
    levels[k].~TArray2D<Vec3>();
  RendDelete(levels);
}

// Bytes per texel for the encodings nmEncodeLevel writes; unknown formats give 0 with format and
// type set to 0.
int nmEncodedTexelBytes(int internalFormat, int hilo8, int* format, int* type)
{
  switch (internalFormat)
  {
    case GL_RGB:
    case GL_RGB8:
      *format = GL_RGB;
      *type = GL_UNSIGNED_BYTE;
      return 3;
    case GL_SIGNED_RGB_NV:
    case GL_SIGNED_RGB8_NV:
      *format = GL_RGB;
      *type = GL_BYTE;
      return 3;
    case GL_SIGNED_HILO_NV:
    case GL_SIGNED_HILO16_NV:
      *format = GL_HILO_NV;
      *type = hilo8 ? GL_BYTE : GL_SHORT;
      return hilo8 ? 2 : 4;
    default:
      *format = *type = 0;
      return 0;
  }
}

// Texels are written packed at 3, 4 or 2 bytes; a format and type pair not listed here writes
// nothing.
void nmEncodeLevel(const TArray2D<Vec3>& level, int format, int type, uint8_t* out)
{
  const size_t n = (size_t)level.mWidth * level.mHeight;
  for (size_t i = 0; i < n; i++)
  {
    const Vec3& v = level.mpData[i];
    if (format == GL_RGB && type == GL_UNSIGNED_BYTE)
    {
      // Maps -1..1 onto 1..255 with 0 at 128.
      out[i * 3] = (uint8_t)Quantise(127.0f * v.x + 128.0f);
      out[i * 3 + 1] = (uint8_t)Quantise(127.0f * v.y + 128.0f);
      out[i * 3 + 2] = (uint8_t)Quantise(127.0f * v.z + 128.0f);
    }
    else if (format == GL_RGB && type == GL_BYTE)
    {
      out[i * 3] = (uint8_t)(int8_t)Quantise(127.0f * v.x);
      out[i * 3 + 1] = (uint8_t)(int8_t)Quantise(127.0f * v.y);
      out[i * 3 + 2] = (uint8_t)(int8_t)Quantise(127.0f * v.z);
    }
    else if (format == GL_HILO_NV && type == GL_SHORT)
    {
      // HILO keeps x and y only, at full 16-bit range: 1.0 becomes 32767.
      int16_t s[2] = {(int16_t)Quantise(32767.0f * v.x), (int16_t)Quantise(32767.0f * v.y)};
      memcpy(out + i * 4, s, 4);
    }
    else if (format == GL_HILO_NV && type == GL_BYTE)
    {
      out[i * 2] = (uint8_t)(int8_t)Quantise(127.0f * v.x);
      out[i * 2 + 1] = (uint8_t)(int8_t)Quantise(127.0f * v.y);
    }
  }
}

void nmLoadHeightMapAsNormalMap(const uint8_t* heights, int width, int height, int pitch,
                                int wrapRows, float scale, int flags, int update)
{
  uint8_t* map = nmHeightToNormalMap(heights, width, height, pitch, wrapRows, scale);
  if (!map)
    return;
  // With update set the texture's levels must already exist at these sizes.
  auto upload = [update](int level, int w, int h, const uint8_t* texels) {
    if (update)
      glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, gTexUploadFormat, GL_UNSIGNED_BYTE, texels);
    else
      glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, w, h, 0, gTexUploadFormat, GL_UNSIGNED_BYTE,
                   texels);
  };
  upload(0, width, height, map);
  // Flag 0x2 means no mip levels, so the filters can't ask for them.
  if (flags & 0x2)
  {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    RendDelete(map);
    return;
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                  gpRenderOGL ? gpRenderOGL->mTexMinFilter : (int)GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER,
                  gpRenderOGL ? gpRenderOGL->mTexMagFilter : (int)GL_LINEAR);
  int w = width, h = height;
  // For 8x4 this uploads 4x2, 2x1 and 1x1 as levels 1 to 3; a failed reduction ends the chain
  // there.
  for (int level = 1; map && (w > 1 || h > 1); level++)
  {
    int w2 = w > 1 ? w / 2 : 1, h2 = h > 1 ? h / 2 : 1;
    map = nmReduceNormalMap(map, w, h, w2, h2);
    w = w2;
    h = h2;
    if (map)
      upload(level, w, h, map);
  }
  RendDelete(map);
}

// Returns 1 after uploading every level, or 0 after printing why nothing was uploaded.
int nmBuild2DMipmaps(int target, int internalFormat, int width, int height, int format, int type,
                     uint8_t* buffer, TArray2D<Vec3>* levels)
{
  auto refuse = [](const char* a, const char* b) {
    gpConsole->LevelPrintf(3, a);
    if (b)
      gpConsole->LevelPrintf(3, b);
    return 0;
  };
  if (target != (int)GL_TEXTURE_2D)
    return refuse("nmBuild2DMipmaps: target must be GL_TEXTURE_2D\n", nullptr);
  if (internalFormat != (int)GL_RGB && internalFormat != (int)GL_RGB8 &&
      internalFormat != (int)GL_SIGNED_RGB_NV && internalFormat != (int)GL_SIGNED_RGB8_NV &&
      internalFormat != (int)GL_SIGNED_HILO_NV && internalFormat != (int)GL_SIGNED_HILO16_NV)
    return refuse("nmBuild2DMipmaps: internalFormat must be one of:\n",
                  "     GL_RGB, GL_RGB8, GL_SIGNED_HILO_NV, GL_SIGNED_HILO16_NV\n");
  if (format != (int)GL_RGB && format != (int)GL_HILO_NV)
    return refuse("nmBuild2DMipmaps: format must be one of:\n", "     GL_RGB, GL_HILO_NV\n");
  if (type != (int)GL_BYTE && type != (int)GL_UNSIGNED_BYTE && type != (int)GL_SHORT)
    return refuse("nmBuild2DMipmaps: type must be one of:\n",
                  "     GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT\n");
  if (width != height)
    return refuse("nmBuild2DMipmaps: width != height\n", "     texture data must be square\n");
  if (width > 1024)
    return refuse("nmBuild2DMipmaps: maximum supported resolution is 1024x1024\n", nullptr);
  if (!IsPow2Side(width))
    return refuse("nmBuild2DMipmaps: \n", "     texture data must be power of 2 square\n");
  const bool rgb = internalFormat == (int)GL_RGB || internalFormat == (int)GL_RGB8;
  const bool signedRgb =
      internalFormat == (int)GL_SIGNED_RGB_NV || internalFormat == (int)GL_SIGNED_RGB8_NV;
  const bool ok = (rgb && format == (int)GL_RGB && type == (int)GL_UNSIGNED_BYTE) ||
                  (signedRgb && format == (int)GL_RGB && type == (int)GL_BYTE) ||
                  (!rgb && !signedRgb && format == (int)GL_HILO_NV &&
                   (type == (int)GL_SHORT || type == (int)GL_BYTE));
  if (!ok)
    return refuse("nmBuild2DMipmaps: \n",
                  "     combination of internalFormat, format, and type not supported\n");

  // One level per halving down to 1: a 1024 side gives 11, so levels must hold at least that many.
  int count = 0;
  for (int side = width; side; side >>= 1)
    count++;
  for (int k = 0; k < count; k++)
  {
    int side = width >> k;
    // Every level is encoded into the same buffer, which therefore has to hold level 0.
    nmEncodeLevel(levels[k], format, type, buffer);
    glTexImage2D(GL_TEXTURE_2D, k, internalFormat, side, side, 0, format, type, buffer);
  }
  return 1;
}

void nmLoadNormalMapTexture(const TArray2D<uint8_t>& heights, Vec3 scale, int buildMips, int,
                            int internalFormat, int hilo8)
{
  // Three encodings are made here; the other formats that nmBuild2DMipmaps takes upload nothing.
  if (internalFormat != (int)GL_RGB8 && internalFormat != (int)GL_SIGNED_HILO16_NV &&
      internalFormat != (int)GL_SIGNED_RGB8_NV)
    return;
  TArray2D<Vec3>* chain = nullptr;
  int count = 0;
  nmComputeNormalMipChain(heights, &chain, &count, scale.x, scale.y, scale.z);
  int format, type;
  int bytes = nmEncodedTexelBytes(internalFormat, hilo8, &format, &type);
  // The buffer is sized for level 0, which nmBuild2DMipmaps also needs for reuse at every level.
  uint8_t* buffer = chain && bytes
                        ? (uint8_t*)RendNew((size_t)heights.mWidth * heights.mHeight * bytes)
                        : nullptr;
  if (buffer)
  {
    nmEncodeLevel(chain[0], format, type, buffer);
    // Rows of 3-byte texels are packed: small levels are not 4-byte aligned.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // A map without a chain (not a square power of two up to 1024) still uploads its level 0.
    if (buildMips && count > 1)
      nmBuild2DMipmaps(GL_TEXTURE_2D, internalFormat, heights.mWidth, heights.mHeight, format, type,
                       buffer, chain);
    else
      glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, heights.mWidth, heights.mHeight, 0, format,
                   type, buffer);
    // Puts back the GL default unpack alignment.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  }
  RendDelete(buffer);
  nmFreeNormalMipChain(chain, count);
}
