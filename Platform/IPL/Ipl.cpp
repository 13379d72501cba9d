/*
 * Creates image headers sized for pixels the caller owns, scales 8-bit pixel-interleaved images
 * between two such headers, and frees headers. Because calloc zero-fills the header, imageData
 * starts null, and the caller must point it at pixel memory of imageSize bytes before calling
 * iplResize. Until then, iplResize returns without writing anything. iplDeallocateHeader frees
 * only the header, so the caller also frees the pixels.
 */
#include "Platform/IPL/Ipl.h"

#include <cstdlib>
#include <cstring>

IplImage* iplCreateImageHeader(int nChannels, int alphaChannel, int depth, const char* colorModel,
                               const char* channelSeq, int dataOrder, int origin, int align,
                               int width, int height, IplROI*, IplImage*, void*, IplTileInfo*)
{
  // Only 4 and 8 are accepted for align, because they are the steps that widthStep is rounded up
  // to below.
  if (nChannels < 1 || width < 1 || height < 1 || (align != 4 && align != 8))
    return nullptr;
  IplImage* image = (IplImage*)calloc(1, sizeof(IplImage));
  if (!image)
    return nullptr;
  image->nChannels = nChannels;
  image->alphaChannel = alphaChannel;
  image->depth = depth;
  // Each field holds 4 chars and the rest of each field stays zero from calloc. A name of 4 or
  // more characters fills the field with no terminating zero.
  strncpy(image->colorModel, colorModel ? colorModel : "", 4);
  strncpy(image->channelSeq, channelSeq ? channelSeq : "", 4);
  image->dataOrder = dataOrder;
  image->origin = origin;
  image->align = align;
  image->width = width;
  image->height = height;
  int row = width * nChannels * (depth / 8);
  // Rounds the row up to a multiple of align. For example, width 3, 3 channels and depth 8 give a
  // row of 9 bytes, and with align 4 the step is (9 + 3) / 4 * 4 = 12.
  image->widthStep = (row + align - 1) / align * align;
  image->imageSize = image->widthStep * height;
  return image;
}

void iplResize(IplImage* src, IplImage* dst, int xDst, int xSrc, int yDst, int ySrc,
               int interpolate)
{
  if (!src || !dst || !src->imageData || !dst->imageData || src->depth != IPL_DEPTH_8U ||
      dst->depth != IPL_DEPTH_8U || src->nChannels != dst->nChannels ||
      src->dataOrder != IPL_DATA_ORDER_PIXEL || xDst < 1 || xSrc < 1 || yDst < 1 || ySrc < 1)
    return;
  const int n = src->nChannels;
  // Source pixels per destination pixel. For example, xSrc 1 and xDst 2 give 0.5, which doubles
  // the width.
  const double fx = (double)xSrc / xDst, fy = (double)ySrc / yDst;
  for (int y = 0; y < dst->height; y++)
  {
    // Pixel centres map onto pixel centres; outside the source the edge pixel continues.
    double sy = (y + 0.5) * fy - 0.5;
    // With fy 0.5, row 0 maps to -0.25, which is clamped to 0. Row 1 maps to 0.25, giving y0 = 0,
    // y1 = 1 and weight 0.25.
    if (sy < 0)
      sy = 0;
    int y0 = (int)sy;
    // The ratio need not match the two heights, so the row index is held inside the source.
    if (y0 > src->height - 1)
      y0 = src->height - 1;
    // On the last source row, y1 repeats y0, so the edge row is blended with itself.
    int y1 = y0 + 1 < src->height ? y0 + 1 : y0;
    // Any value other than IPL_INTER_NN gives linear weights. Nearest sampling takes the truncated
    // position, not the rounded one.
    double wy = interpolate == IPL_INTER_NN ? 0.0 : sy - y0;
    if (wy > 1)
      wy = 1;
    // The size_t cast keeps the row offset out of int arithmetic.
    unsigned char* out = (unsigned char*)dst->imageData + (size_t)y * dst->widthStep;
    const unsigned char* r0 = (const unsigned char*)src->imageData + (size_t)y0 * src->widthStep;
    const unsigned char* r1 = (const unsigned char*)src->imageData + (size_t)y1 * src->widthStep;
    for (int x = 0; x < dst->width; x++)
    {
      double sx = (x + 0.5) * fx - 0.5;
      if (sx < 0)
        sx = 0;
      int x0 = (int)sx;
      if (x0 > src->width - 1)
        x0 = src->width - 1;
      int x1 = x0 + 1 < src->width ? x0 + 1 : x0;
      double wx = interpolate == IPL_INTER_NN ? 0.0 : sx - x0;
      if (wx > 1)
        wx = 1;
      for (int c = 0; c < n; c++)
      {
        double top = r0[x0 * n + c] * (1 - wx) + r0[x1 * n + c] * wx;
        double bottom = r1[x0 * n + c] * (1 - wx) + r1[x1 * n + c] * wx;
        // The blend of values 0..255 stays in 0..255, and adding 0.5 before truncation rounds to
        // nearest.
        out[x * n + c] = (unsigned char)(top * (1 - wy) + bottom * wy + 0.5);
      }
    }
  }
}

void iplDeallocateHeader(IplImage* image)
{
  free(image);
}
