#include "tools/ImageConvert.h"

SToolImage ImageToRGBA(const CImageFile& im)
{
  SToolImage out;
  out.mWidth = im.mWidth;
  out.mHeight = im.mHeight;
  size_t n = (size_t)im.mWidth * im.mHeight;
  out.mPixels.resize(n);
  bool paletted = im.mpPalette && im.mpIndices &&
                  (im.mType == IMGT_PCX || im.mType == IMGT_GIF || (im.mType == IMGT_BMP && im.mBits == 8));
  if (paletted)
  {
    for (size_t i = 0; i < n; i++)
    {
      int v = im.mpIndices[i];
      const unsigned char* c = im.mpPalette + v * 3;
      bool clear = im.mType == IMGT_GIF && v == im.mTransparent;
      out.mPixels[i] = ToolRGBA(c[0], c[1], c[2], clear ? 0 : 255);
    }
  }
  else if (im.mType >= IMGT_DXT1 && im.mType <= IMGT_DXT5)
  {
    if ((size_t)im.mBits >= DxtLevelBytes(im.mType, im.mWidth, im.mHeight))
      DecodeDxt(im.mpIndices, im.mType, im.mWidth, im.mHeight, out.mPixels.data());
  }
  else if (im.mType == IMGT_DDS_ARGB || im.mType == IMGT_DDS_RGB)
  {
    for (size_t i = 0; i < n; i++)
    {
      uint32_t c = im.mpPixels[i];
      out.mPixels[i] = ((c >> 16) & 0xFF) | (c & 0xFF00FF00u) | ((c & 0xFF) << 16);
    }
  }
  else
  {
    for (size_t i = 0; i < n; i++)
      out.mPixels[i] = im.mpPixels[i];
  }
  return out;
}
