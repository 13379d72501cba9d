// The JPEG library stand-in: the three entry points and the properties record the renderer uses,
// decoding through libjpeg-turbo. The renderer calls them directly, not through a module looked
// up at run time.
#pragma once

#include <cstdint>

// Results: 0 success, negative a failure.
typedef enum
{
  IJL_OK = 0,
  IJL_EXCEPTION_DETECTED = -1,  // the decoder stopped on bad data
  IJL_MEMORY_ERROR = -5,
  IJL_INVALID_JPEG_PROPERTIES = -8,
  IJL_ERR_NOT_JPEG = -13,
  IJL_ERR_DATA = -21,
} IJLERR;

typedef enum
{
  IJL_JBUFF_READPARAMS = 1,      // header only, from JPGBytes
  IJL_JBUFF_READWHOLEIMAGE = 3,  // the image, from JPGBytes into DIBBytes
} IJLIOTYPE;

typedef enum
{
  IJL_RGB = 1,
  IJL_BGR = 2,
  IJL_YCBCR = 3,
  IJL_G = 4,
  IJL_RGBA_FPX = 5,        // four bytes a pixel; from a grey or colour JPEG the fourth is 255
  IJL_YCBCRA_FPX = 6,
  IJL_OTHER = 255
} IJL_COLOR;

// The caller's side of the properties record: where the JPEG comes from, where the pixels go and
// in which layout. `pInternal` is the decoder's own state, set by ijlInit.
struct JPEG_CORE_PROPERTIES
{
  // Output image (the "DIB").
  uint8_t* DIBBytes;
  uint32_t DIBWidth;
  int32_t DIBHeight;         // negative: top row first
  uint32_t DIBPadBytes;      // bytes after each row
  uint32_t DIBChannels;
  IJL_COLOR DIBColor;

  // Input JPEG.
  const char* JPGFile;
  const uint8_t* JPGBytes;
  uint32_t JPGSizeBytes;
  uint32_t JPGWidth;         // filled by a parameter read
  uint32_t JPGHeight;
  uint32_t JPGChannels;
  IJL_COLOR JPGColor;

  void* pInternal;           // decoder state
};

// Pad bytes that end a row of `width` pixels of `channels` bytes at a multiple of 4.
#define IJL_DIB_PAD_BYTES(width, channels) ((4 - ((width) * (channels)) % 4) % 4)

IJLERR ijlInit(JPEG_CORE_PROPERTIES* jcprops);
IJLERR ijlFree(JPEG_CORE_PROPERTIES* jcprops);
IJLERR ijlRead(JPEG_CORE_PROPERTIES* jcprops, IJLIOTYPE iotype);
