// Normal maps made from 8-bit height maps: the height-map path (RGBA8 with forward differences)
// and the float path (central differences, renormalised mips, four encodings).
#pragma once

#include <cstdint>
#include <cstring>

#include "Shared/RendMemory.h"

struct Vec3
{
  float x, y, z;
};

// A width x height array, rows one after another; its memory comes from RendNew, zero-filled.
template <class T>
class TArray2D
{
public:
  TArray2D() { mfResize(1, 1); }
  TArray2D(int width, int height) { mfResize(width, height); }
  TArray2D(const TArray2D&) = delete;
  TArray2D& operator=(const TArray2D&) = delete;
  ~TArray2D() { RendDelete(mpData); }

  // A new size frees the data and allocates a zero-filled block; the same size keeps it.
  void mfResize(int width, int height)
  {
    if (mpData && width == mWidth && height == mHeight)
      return;
    RendDelete(mpData);
    mWidth = width;
    mHeight = height;
    size_t bytes = (size_t)width * (size_t)height * sizeof(T);
    mpData = (T*)RendNew(bytes);
    if (mpData)
      memset((void*)mpData, 0, bytes);
    else
      mWidth = mHeight = 0;
  }
  void mfFill(const T& value)
  {
    for (size_t i = 0, n = (size_t)mWidth * mHeight; i < n; i++)
      mpData[i] = value;
  }
  T& operator()(int x, int y) { return mpData[(size_t)y * mWidth + x]; }
  const T& operator()(int x, int y) const { return mpData[(size_t)y * mWidth + x]; }

  int mWidth = 0, mHeight = 0;
  T* mpData = nullptr;
};

// Height-map path. The RGBA8 maps come from the host ("malloc").
uint8_t* nmHeightToNormalMap(const uint8_t* heights, int width, int height, int pitch,
                             int wrapRows, float scale);
// One 2x2 reduction keeping the averaged normal's length in alpha; frees `map`.
uint8_t* nmReduceNormalMap(uint8_t* map, int width, int height, int newWidth, int newHeight);
// Builds and uploads the normal map and its mips into the texture bound to GL_TEXTURE_2D;
// flag 0x2: no mips; update: replace the images of an existing texture.
void nmLoadHeightMapAsNormalMap(const uint8_t* heights, int width, int height, int pitch,
                                int wrapRows, float scale, int flags, int update);

// Float path. The chain has one level for maps that are not square or not a power of two up
// to 1024; else one level per bit of the side. The caller deletes it with nmFreeNormalMipChain.
void nmComputeNormalMipChain(const TArray2D<uint8_t>& heights, TArray2D<Vec3>** levels,
                             int* numLevels, float scaleX, float scaleY, float scaleZ);
void nmFreeNormalMipChain(TArray2D<Vec3>* levels, int numLevels);
// Bytes of one encoded texel (0 for an internal format that is not encoded) and the format and
// type of its upload.
int nmEncodedTexelBytes(int internalFormat, int hilo8, int* format, int* type);
// Encodes one level into `out` in the upload format and type that nmEncodedTexelBytes gave.
void nmEncodeLevel(const TArray2D<Vec3>& level, int format, int type, uint8_t* out);
// Encodes level 0 and uploads the texture bound to GL_TEXTURE_2D, with its mips when asked
// and the chain has them. Internal formats: GL_RGB8, GL_SIGNED_RGB8_NV, GL_SIGNED_HILO16_NV
// (16 bits, or 8 with hilo8); any other uploads nothing.
void nmLoadNormalMapTexture(const TArray2D<uint8_t>& heights, Vec3 scale, int buildMips,
                            int unused, int internalFormat, int hilo8);
// Validates, encodes and uploads every level of the chain; 0 after a validation message.
int nmBuild2DMipmaps(int target, int internalFormat, int width, int height, int format, int type,
                     uint8_t* buffer, TArray2D<Vec3>* levels);
