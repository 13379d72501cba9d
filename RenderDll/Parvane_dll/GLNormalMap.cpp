#include "RenderDll/Parvane_dll/GLNormalMap.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>

namespace
{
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
  return (int)floorf(v - 0.4999f + 0.5f);
}

bool IsPow2Side(int side)
{
  return side >= 1 && side <= 1024 && (side & (side - 1)) == 0;
}
}  // namespace

uint8_t* nmHeightToNormalMap(const uint8_t* heights, int width, int height, int pitch,
                             int wrapRows, float scale)
{
  uint8_t* map = (uint8_t*)RendAlloc((size_t)width * height * 4, "malloc");
  if (!map)
    return nullptr;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
    {
      float h = heights[(size_t)y * pitch + x];
      float hr = heights[(size_t)y * pitch + (x + 1) % pitch];
      float hd = heights[(size_t)((y + 1) % wrapRows) * pitch + x];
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
            float wgt = t[3] / 255.0f;
            for (int c = 0; c < 3; c++)
              s[c] += (t[c] / 127.0f - 1.0f) * wgt;
          }
        float len = sqrtf(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
        uint8_t* o = out + ((size_t)(y / 2) * newWidth + x / 2) * 4;
        if (len == 0.0f)
        {
          o[0] = 255;
          o[1] = 128;
          o[2] = 128;
        }
        else
          for (int c = 0; c < 3; c++)
            o[c] = (uint8_t)(int)(128.0f + 127.0f * s[c] / len);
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
  if (scaleX == 0 || scaleY == 0 || scaleZ == 0)
  {
    float r = (float)w / (float)h;
    scaleX = r >= 1 ? r : 1;
    scaleY = r >= 1 ? 1 : 1 / r;
    scaleZ = 1;
  }

  int count = 1;
  if (w == h && IsPow2Side(w))
    for (int side = w; side > 1; side >>= 1)
      count++;
  TArray2D<Vec3>* chain = (TArray2D<Vec3>*)RendNew(sizeof(TArray2D<Vec3>) * count);
  if (!chain)
    return;
  for (int k = 0; k < count; k++)
    new (&chain[k]) TArray2D<Vec3>(w > (1 << k) ? w >> k : 1, h > (1 << k) ? h >> k : 1);

  TArray2D<Vec3>& base = chain[0];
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

void nmFreeNormalMipChain(TArray2D<Vec3>* levels, int numLevels)
{
  if (!levels)
    return;
  for (int k = 0; k < numLevels; k++)
    levels[k].~TArray2D<Vec3>();
  RendDelete(levels);
}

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

void nmEncodeLevel(const TArray2D<Vec3>& level, int format, int type, uint8_t* out)
{
  const size_t n = (size_t)level.mWidth * level.mHeight;
  for (size_t i = 0; i < n; i++)
  {
    const Vec3& v = level.mpData[i];
    if (format == GL_RGB && type == GL_UNSIGNED_BYTE)
    {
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
