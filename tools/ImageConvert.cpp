#include "tools/ImageConvert.h"

// An image whose colours are its indices through its palette.
static bool Paletted(const CImageFile& im)
{
  return im.mpPalette && im.mpIndices &&
         (im.mType == IMGT_PCX || im.mType == IMGT_GIF || (im.mType == IMGT_BMP && im.mBits == 8));
}

bool ImageIsRGBA(const CImageFile& im)
{
  return !Paletted(im) && !(im.mType >= IMGT_DXT1 && im.mType <= IMGT_DXT5) && im.mType != IMGT_DDS_ARGB &&
         im.mType != IMGT_DDS_RGB;
}

SToolImage ImageToRGBA(const CImageFile& im)
{
  SToolImage out;
  out.mWidth = im.mWidth;
  out.mHeight = im.mHeight;
  size_t n = (size_t)im.mWidth * im.mHeight;
  // Each pixel is written once: only the DXT decode, which may leave a level it cannot read,
  // starts from a filled picture.
  std::vector<uint32_t>& px = out.mPixels;
  if (ImageIsRGBA(im))
  {
    px.assign(im.mpPixels, im.mpPixels + n);
  }
  else if (Paletted(im))
  {
    px.reserve(n);
    for (size_t i = 0; i < n; i++)
    {
      int v = im.mpIndices[i];
      const unsigned char* c = im.mpPalette + v * 3;
      bool clear = im.mType == IMGT_GIF && v == im.mTransparent;
      px.push_back(ToolRGBA(c[0], c[1], c[2], clear ? 0 : 255));
    }
  }
  else if (im.mType >= IMGT_DXT1 && im.mType <= IMGT_DXT5)
  {
    px.resize(n);
    if ((size_t)im.mBits >= DxtLevelBytes(im.mType, im.mWidth, im.mHeight))
      DecodeDxt(im.mpIndices, im.mType, im.mWidth, im.mHeight, px.data());
  }
  else
  {
    // DDS words: blue, green, red, alpha.
    px.reserve(n);
    for (size_t i = 0; i < n; i++)
    {
      uint32_t c = im.mpPixels[i];
      px.push_back(((c >> 16) & 0xFF) | (c & 0xFF00FF00u) | ((c & 0xFF) << 16));
    }
  }
  return out;
}
