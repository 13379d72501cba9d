// The software DDS and DXT decoder: compressed textures for devices that cannot take them.
#pragma once

#include <cstddef>
#include <cstdint>

struct STexPic;

// Format identifiers of the uncompressed pixel formats; compressed ones keep their FourCC.
enum
{
  DDSF_R8G8B8 = 20,
  DDSF_A8R8G8B8 = 21,
  DDSF_R5G6B5 = 23,
  DDSF_A1R5G5B5 = 25,
  DDSF_A4R4G4B4 = 26,
};

constexpr uint32_t DdsFourCC(char a, char b, char c, char d)
{
  return (uint32_t)(uint8_t)a | (uint32_t)(uint8_t)b << 8 | (uint32_t)(uint8_t)c << 16 |
         (uint32_t)(uint8_t)d << 24;
}

// One level as the block decoder takes and fills it.
struct SDdsLevel
{
  int mWidth, mHeight;
  int mPitch;                // bytes from one row to the next (destination: width * 4)
  const uint8_t* mpData;     // source bytes, or the destination buffer
  int mRGBBits;              // destination: 32
  uint32_t mPFFlags;         // destination: 0x41, RGB with alpha
  uint32_t mRMask, mGMask, mBMask, mAMask;
};

// The in-memory DDS file the decoder reads; the decoder never reads past its end.
void MemStreamSet(const uint8_t* data, size_t size);
// Copies the next `count` bytes and advances; false (nothing copied) past the end.
bool MemStreamRead(size_t count, void* dst);

// Decodes the DDS file of the memory stream into one block: its levels side by side, 3 or 4
// bytes a texel (blue, green, red[, alpha]), rows top first. Null on a bad or short file. The
// block comes from calloc; the caller frees it with free.
uint8_t* DdsDecode(int* width, int* height, int* channels, int* totalWidth, int* rowBytes);

// Bytes of one compressed level: 8 a 4x4 block for DXT1, 16 for DXT2 to DXT5.
size_t DxtDataSize(int width, int height, uint32_t fourCC);
// Decodes one level into `out` (width x height words: alpha 24-31, red, green, blue 0-7).
void DxtDecodeBlocks(const SDdsLevel& src, SDdsLevel& dst, uint8_t* out, uint32_t format);
// The four colours of an 8-byte colour block, and the eight alphas of an 8-byte alpha block,
// as texel words.
void DxtColorBlock(const uint8_t* block, uint32_t palette[4]);
void DxtAlphaPalette(const uint8_t* block, uint32_t palette[8]);

// The top level of a record's compressed payload as 32-bit texels in the upload byte order;
// the buffer comes from the host ("malloc"). Null when the payload does not hold the level.
uint8_t* GL_DecodeDXT(const uint8_t* data, const STexPic* pic, int dataSize);
