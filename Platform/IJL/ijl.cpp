#include "Platform/IJL/ijl.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include <jpeglib.h>

namespace
{
// The decoder's own state between the calls: only a mark that ijlInit ran.
struct SIjlState
{
  uint32_t mMagic;
};
const uint32_t kMagic = 0x494A4C31;

struct SErrorMgr
{
  jpeg_error_mgr mPub;
  jmp_buf mJump;
  int mnWarnings;
};

void OnError(j_common_ptr cinfo)
{
  longjmp(((SErrorMgr*)cinfo->err)->mJump, 1);
}

// libjpeg prints by default; the renderer's loaders print nothing. Corrupt-data warnings are
// counted: data that decodes only with them is a failed read, not an image.
void OnMessage(j_common_ptr cinfo, int level)
{
  if (level < 0)
    ((SErrorMgr*)cinfo->err)->mnWarnings++;
}

void Silent(j_common_ptr) {}

IJL_COLOR ColorOf(const jpeg_decompress_struct& c)
{
  switch (c.jpeg_color_space)
  {
  case JCS_GRAYSCALE: return IJL_G;
  case JCS_YCbCr: return IJL_YCBCR;
  case JCS_RGB: return IJL_RGB;
  case JCS_YCCK: return IJL_YCBCRA_FPX;
  default: return IJL_OTHER;
  }
}

// Luma, chroma and alpha into red, green, blue and alpha, in place (full-range coefficients).
void YCbCrAToRGBA(uint8_t* px, uint32_t count)
{
  auto clamp = [](int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); };
  for (uint32_t i = 0; i < count; i++, px += 4)
  {
    int y = px[0] << 16, cb = px[1] - 128, cr = px[2] - 128;
    const int half = 1 << 15;
    px[0] = clamp((y + 91881 * cr + half) >> 16);
    px[1] = clamp((y - 22554 * cb - 46802 * cr + half) >> 16);
    px[2] = clamp((y + 116130 * cb + half) >> 16);
  }
}

// Everything libjpeg touches between setjmp and longjmp lives in this record, so that nothing
// with a destructor is jumped over.
struct SDecode
{
  jpeg_decompress_struct mInfo;
  SErrorMgr mErr;
};

IJLERR Decode(JPEG_CORE_PROPERTIES* p, bool wholeImage)
{
  if (!p || !p->pInternal || ((SIjlState*)p->pInternal)->mMagic != kMagic)
    return IJL_INVALID_JPEG_PROPERTIES;
  if (!p->JPGBytes || p->JPGSizeBytes < 2)
    return IJL_ERR_NOT_JPEG;
  if (p->JPGBytes[0] != 0xFF || p->JPGBytes[1] != 0xD8)
    return IJL_ERR_NOT_JPEG;

  static SDecode d;  // one decode at a time, like the rest of the renderer
  memset(&d, 0, sizeof(d));
  d.mInfo.err = jpeg_std_error(&d.mErr.mPub);
  d.mErr.mPub.error_exit = OnError;
  d.mErr.mPub.emit_message = OnMessage;
  d.mErr.mPub.output_message = Silent;
  if (setjmp(d.mErr.mJump))
  {
    jpeg_destroy_decompress(&d.mInfo);
    return IJL_ERR_DATA;
  }
  jpeg_create_decompress(&d.mInfo);
  d.mInfo.mem->max_memory_to_use = 256L << 20;
  jpeg_mem_src(&d.mInfo, p->JPGBytes, p->JPGSizeBytes);
  if (jpeg_read_header(&d.mInfo, TRUE) != JPEG_HEADER_OK)
  {
    jpeg_destroy_decompress(&d.mInfo);
    return IJL_ERR_DATA;
  }
  p->JPGWidth = d.mInfo.image_width;
  p->JPGHeight = d.mInfo.image_height;
  p->JPGChannels = d.mInfo.num_components;
  p->JPGColor = ColorOf(d.mInfo);
  if (!wholeImage)
  {
    jpeg_destroy_decompress(&d.mInfo);
    return IJL_OK;
  }

  // The layout asked for.
  uint32_t ch = p->DIBChannels;
  if (!p->DIBBytes || p->DIBWidth != d.mInfo.image_width ||
      (uint32_t)(p->DIBHeight < 0 ? -p->DIBHeight : p->DIBHeight) != d.mInfo.image_height)
  {
    jpeg_destroy_decompress(&d.mInfo);
    return IJL_INVALID_JPEG_PROPERTIES;
  }
  if (ch == 3 && (p->DIBColor == IJL_RGB || p->DIBColor == IJL_BGR))
    d.mInfo.out_color_space = p->DIBColor == IJL_BGR ? JCS_EXT_BGR : JCS_RGB;
  else if (ch == 4 && d.mInfo.num_components == 4)
  {
    // The four stored channels as they are, whatever marker the file carries; luma, chroma and
    // alpha become red, green, blue and alpha below.
    d.mInfo.jpeg_color_space = JCS_CMYK;
    d.mInfo.out_color_space = JCS_CMYK;
  }
  else if (ch == 4 && p->DIBColor == IJL_RGBA_FPX && (d.mInfo.num_components == 3 || d.mInfo.num_components == 1))
    d.mInfo.out_color_space = JCS_EXT_RGBA;  // colour or grey with an opaque fourth byte
  else if (ch == 1 && d.mInfo.num_components == 1)
    d.mInfo.out_color_space = JCS_GRAYSCALE;
  else if (ch != (uint32_t)d.mInfo.num_components)
  {
    jpeg_destroy_decompress(&d.mInfo);
    return IJL_INVALID_JPEG_PROPERTIES;
  }
  jpeg_start_decompress(&d.mInfo);
  if (d.mInfo.output_components != (int)ch)
  {
    jpeg_destroy_decompress(&d.mInfo);
    return IJL_INVALID_JPEG_PROPERTIES;
  }
  size_t stride = (size_t)p->DIBWidth * ch + p->DIBPadBytes;
  bool ycbcra = ch == 4 && d.mInfo.num_components == 4 && p->DIBColor == IJL_RGBA_FPX;
  while (d.mInfo.output_scanline < d.mInfo.output_height)
  {
    JSAMPROW row = p->DIBBytes + stride * d.mInfo.output_scanline;
    jpeg_read_scanlines(&d.mInfo, &row, 1);
    if (ycbcra)
      YCbCrAToRGBA(row, p->DIBWidth);
  }
  jpeg_finish_decompress(&d.mInfo);
  int warnings = d.mErr.mnWarnings;
  jpeg_destroy_decompress(&d.mInfo);
  return warnings ? IJL_ERR_DATA : IJL_OK;
}
}  // namespace

IJLERR ijlInit(JPEG_CORE_PROPERTIES* jcprops)
{
  if (!jcprops)
    return IJL_INVALID_JPEG_PROPERTIES;
  SIjlState* s = new (std::nothrow) SIjlState{kMagic};
  if (!s)
    return IJL_MEMORY_ERROR;
  jcprops->pInternal = s;
  jcprops->DIBColor = IJL_BGR;
  jcprops->DIBChannels = 3;
  jcprops->JPGColor = IJL_YCBCR;
  return IJL_OK;
}

IJLERR ijlFree(JPEG_CORE_PROPERTIES* jcprops)
{
  if (!jcprops || !jcprops->pInternal)
    return IJL_INVALID_JPEG_PROPERTIES;
  delete (SIjlState*)jcprops->pInternal;
  jcprops->pInternal = nullptr;
  return IJL_OK;
}

IJLERR ijlRead(JPEG_CORE_PROPERTIES* jcprops, IJLIOTYPE iotype)
{
  if (iotype == IJL_JBUFF_READPARAMS)
    return Decode(jcprops, false);
  if (iotype == IJL_JBUFF_READWHOLEIMAGE)
    return Decode(jcprops, true);
  return IJL_INVALID_JPEG_PROPERTIES;
}
