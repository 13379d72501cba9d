// The texture code both back-ends share: the lookup by name in the texture table, pixel helpers,
// texture lumps of ".ytx" packs and decoded images in their pack kinds. What calls the device
// stays in the back-end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "RenderDll/Common/Render3D.h"  // the capability bits RFT_
#include "RenderDll/Common/TexPic.h"

class CImageFile;

// Finds the record of a texture, or prepares an unloaded one (mLoaded 0) whose names, number
// and type are set. `number` -1 finds or allocates a slot; `packPath`, when given (128 bytes at
// least), receives the path of the texture's pack. Null after a reported error.
STexPic* GL_TextureInfoForName(const char* name, int number, int type, char* packPath);

// What sets one back-end's records apart in the shared table: the name its reports carry, the
// size of its records (the shared part first), what a new record holds besides zeros, and what a
// record taken for another texture gives back of its own part.
struct STexTableKind
{
  const char* mpWho;              // "GL_TextureInfoForName", "D3D_TextureInfoForName"
  size_t mnRecordSize;            // at least sizeof(STexPic)
  void (*mpfnInit)(STexPic* pic); // called on a new zero-filled record; may be null
  // Called on a record that an unloaded texture left, before it takes another: what the back-end
  // part still owns goes (nothing of what it borrows); may be null.
  void (*mpfnRelease)(STexPic* pic) = nullptr;
};
// The lookup of GL_TextureInfoForName for records of any kind.
STexPic* TexTableLookup(const STexTableKind& kind, const char* name, int number, int type,
                        char* packPath);
// The record of the name a texture made from the host's texels takes: one that held another
// texture under that name (loaded from a file, paletted, showing or waiting for the default)
// gives back the buffers it owned, and a procedure that drew into it lets go of it, so that it
// shows the made texture's texels alone, open or not. What a back-end's part holds is that
// back-end's to give back first.
void TexTakeForMade(STexPic* pic);
// Whether a picture the host gives (a texture it makes, texels it sends, a video surface) may have
// this size: each side 1 to TEX_HOST_MAX_SIDE texels, at most TEX_HOST_MAX_TEXELS in all. Any
// other size is refused with a warning naming `what`, before anything is looked up or allocated.
const int TEX_HOST_MAX_SIDE = 16384;         // the largest side of any device's texture
const int TEX_HOST_MAX_TEXELS = 1 << 26;     // 256 MB of 32-bit texels
bool TexHostSizeFits(const char* what, int width, int height);
// A record whose texture is gone, unloaded for the loaders to fill again: one that showed the
// default picture borrows and waits no longer, and is a system record again only if its caller
// asked for one, so that the defaults built again after a full free load the renderer's own
// records alone (a fresh renderer has no record of a name nothing answers that it was not asked
// for).
void TexUnload(STexPic* pic);
// The first number from `first` on that a new texture may take (an empty slot, or a record that is
// neither loaded nor a system one's); past the table's high-water count when none below it is free.
int TexFreeSlot(int first);

// Lowest power of two not below n (or, when the back-end rounds down, highest not above n); 0 for
// n <= 0.
int TexRoundPow2(int n);
// Applies the renderer's texture gamma to bytes 0 to 2 of each texel.
void TexApplyGamma(int width, int height, uint8_t* texels, int gammaOnly);
// The same with explicit tables; hwGamma as RFT_HWGAMMA.
void TexApplyGammaTables(int width, int height, uint8_t* texels, int gammaOnly,
                         const uint8_t* gamma, const uint8_t* preGamma, bool hwGamma);
// One height byte per texel of the record's size, the channel chosen by the FT_HEIGHT_* flags;
// null for a zero size. The buffer comes from the host ("malloc").
uint8_t* TexHeightBytes(const uint8_t* texels, const STexPic* pic, uint32_t flags);
// Keeps a copy of the alpha channel of the record's texels (mAlphaBytes); the buffer is reused
// while the size stays.
void TexKeepAlphaBytes(STexPic* pic, const uint8_t* texels);
// The device size of the record's picture: powers of two (TexRoundPow2) at most `maxSize`, made
// square when asked (the lesser side with `roundDown`, which then skips the halving, else the
// greater), halved by r_TexResolution (not FT_SYSTEM, FT_SKY, FT_FULLRES) and r_SkyQuality.
void TexFitSize(const STexPic* pic, int maxSize, bool square, bool roundDown, int* w2, int* h2);
// Indices (usually the record's Data) expanded through its palette into `buffer` when w x h texels fit
// in its `bufferTexels`, else into a host block of their own returned in `owned`; null when out
// of memory.
uint8_t* TexExpandPalette(const STexPic* pic, const uint8_t* indices, int w, int h, uint32_t* buffer,
                          size_t bufferTexels, uint8_t** owned);
// The hardware-palette path's buffers from mPalette: mHWPalette, mbPalAlpha, mInvColorMap. False
// when out of memory.
bool TexBuildHWPalette(STexPic* pic);
// Fills mInvColorMap from mHWPalette: for the centre of every cell of 15-bit colour, the nearest
// entry (red, green and blue; the lowest index among equally near ones).
void TexBuildInvColorMap(STexPic* pic);
// One 2x2 reduction in place of an 8-bit image through the record's palette and inverse map;
// the result is max(w / 2, 1) x max(h / 2, 1).
void TexReducePal8(const STexPic* pic, uint8_t* indices, int width, int height);

// Next mip level of a 32-bit image, written over the start of the buffer: the 2x2 box filter,
// or the 3x3 kernel 1 2 1 / 2 4 2 / 1 2 1 wrapping at the edges. The result is
// max(w / 2, 1) x max(h / 2, 1); a side of 1 is kept, its single row or column used twice.
void TexMipBox(uint8_t* texels, int width, int height);
void TexMip3x3(uint8_t* texels, int width, int height);
// Whether the 3x3 kernel builds the mips of this record (r_SimpleMipmaps 0, no FT_SIMPLEMIPS).
bool TexUse3x3Mips(const STexPic* pic);

// A new zero-filled record of `size` bytes (at least sizeof(STexPic)), known to the table's handle
// check; null when out of memory. The caller puts it in its slot.
STexPic* TexNewRecord(size_t size);
// Frees a record that TexNewRecord made (not what it owns) and forgets it: a handle kept past this
// is refused.
void TexDeleteRecord(STexPic* pic);
// Whether `pic` is a record of the texture table; false for null and for a handle kept past the
// free of its record, which is never read.
bool TexIsLive(const STexPic* pic);
// A texture handle a caller may use: given, and a record of the table; a handle kept past the
// free of its record (a full close) is refused unread, and said so on the console under `op`.
bool TexHandleUsable(const char* op, const STexPic* pic);

// Frees the record of a slot and the buffers it owns, and empties the slot.
void GL_FreeTexPic(int number);
// Frees the record's pixel buffers (palette, data, inverse colour map, alpha bytes, device
// palette) and clears their pointers; the record itself stays, and so do the host's texels it
// keeps (mpGivenTexels), which outlive the device texture.
void TexFreeBuffers(STexPic* pic);
// The same for a record that may show the default texture: a borrowing record owns no buffer
// and only forgets the borrowed pointers; afterwards it borrows no longer. A record marked not
// loaded, or handed to another texture, gives back what it owns through this first.
void TexReleaseOwnedBuffers(STexPic* pic);
// The record's own copy of the host's 32-bit texels, `width` x `height`, in place of any it kept
// (mpGivenTexels); false, keeping the old copy, when there is no memory for the new one.
bool TexKeepGivenTexels(STexPic* pic, const uint8_t* texels, int width, int height);
// Frees the record's copy of the host's texels, if it keeps one.
void TexDropGivenTexels(STexPic* pic);

// Size of the header in front of every texture lump of a ".ytx" pack.
const int TEXLUMP_HEADER = 108;

// A texture lump after its checks: the fields of its header and where its data lies.
struct STexLump
{
  int mWidth, mHeight;
  int mKind;                 // TK_*
  int mFlags;                // bit 0: the palette is stored in the lump
  float mMean[3];            // mean red, green, blue, 0..255
  const uint8_t* mpPalette;  // the lump's own palette (1024 bytes), or null
  const uint8_t* mpData;     // indices, texels or compressed levels
  size_t mnData;             // bytes at mpData
};

// Reads and checks a lump's header against the lump's length: sizes, data offset and the bytes
// its kind needs. False, with the reason in `why`, when the lump cannot hold what it says.
bool TexLumpParse(const uint8_t* lump, size_t length, STexLump* out, const char** why);
// The lump's picture as 32-bit texels in the upload byte order (host "malloc" buffer). Paletted
// lumps take their own palette, else `sharedPalette`; without either they are an error (null).
// Adds FT_ALPHA to `flags` when the picture has alpha; with FT_ALPHA given, a paletted texel's
// alpha is its brightest colour component. Null for the compressed and unknown kinds.
uint8_t* TexLumpToTexels(const STexLump& lump, const uint8_t* sharedPalette, uint32_t* flags);
// Reads a record's texture from the pack at `packPath` (the lump named by mName, its "_tc" twin
// first when the device takes compressed textures): sizes, pixel kind, mean colour and DXT flag
// into the record, and in `pixels` (host "malloc" block, the caller's) 32-bit texels in the
// upload byte order or the compressed payload of `payload` bytes. TEXREAD_NO_PALETTE when a
// paletted lump finds no shared palette.
enum { TEXREAD_DONE, TEXREAD_MISSING, TEXREAD_NO_PALETTE };
int TexReadFromPack(STexPic* pic, const char* packPath, uint8_t** pixels, int* payload);
// A paletted texture's palette and indices from its pack lump (true-colour lumps are quantised)
// into the record, with its sizes, kind and mean colour. TEXREAD_MISSING when the pack or the
// lump is missing or bad, TEXREAD_NO_PALETTE when the lump has no palette form (or no palette).
int TexReadPalFromPack(STexPic* pic, const char* packPath);
// A texture from the first loose image file of the name that decodes (ImageToTexture), trying
// ".dds", ".jpg", ".jpeg", ".tif", ".tiff", ".png", ".tga", ".pcx", ".gif", ".bmp" in order.
// Compressed DDS files need the device's compressed formats, or `softDecoder` and FT_SOFTDXT.
// `number` is the slot to fill (a kept texture coming back into its own record), or -1.
STexPic* TexLoadImageFiles(const char* name, uint32_t flags, int bindKind, int type, int number,
                           bool softDecoder);
// What the loaders below ask of the back-end.
struct STexLoadDevice
{
  // A texture from loose image files (TexLoadImageFiles with the back-end's decoder choice).
  STexPic* (*pfnLoadImages)(const char* name, uint32_t flags, int bindKind, int type, int number);
  // Uploads loader pixels (or the record's palette indices) into the record's device texture.
  void (*pfnUpload)(STexPic* pic, uint8_t* pixels, int bindKind, int payload);
  // After a texture of a bind kind came from a pack or loose files; null for nothing.
  void (*pfnLoaded)(int bindKind);
  int mnBindBase;  // a texture without a handle binds as its number plus this
};
// A texture by name: the record found loaded, or filled from its pack, else from the loose image
// files, else made to show the default picture under its own name (the default itself stays
// unloaded). Null for a paletted lump without a palette or a failed lookup. `handle` is the bind
// to take (0 for the number's), `number` the slot to fill or -1. The caller's guard stays around.
STexPic* TexLoadTexture(const STexLoadDevice& device, const char* name, uint32_t flags, int type,
                        int handle, int number, int bindKind);
// A paletted texture (FT_PALETTED) kept with its palette and indices, or from the loose image
// files when its pack has none; null when the lump has no palette form.
STexPic* TexLoadPalTexture(const STexLoadDevice& device, const char* name, uint32_t flags,
                           int type, int handle, int number);
// Uploads a loader's pixels (host "malloc" block) into the record and frees them, unless the
// record kept them (FT_NOUPLOAD, a kept palette's indices).
void TexUploadLoaded(const STexLoadDevice& device, STexPic* pic, uint8_t* pixels, int bindKind,
                     int payload);
// Raises the table's high-water count past a record just loaded into its first free slot.
void TexCountLoaded(const STexPic* pic);

// The default texture ("T00/notex", the renderer's mpNoTexture) when it is loaded, else null. It
// has whatever number it was loaded under: a texture the host loaded before it may have taken 0.
STexPic* TexDefaultTexture();
// Makes a record show the default texture under its own names and number, borrowing the default's
// device texture and owning no buffer. While the default is not loaded the record (unless it is the
// default's own) waits for it: loaded, owning nothing, with no device texture.
void GL_ShowDefaultTexture(STexPic* pic);
// Every record that waits for the default shows it, once the default is loaded; each back-end
// calls it after loading its default textures, and after building them again.
void TexShowDefaultWhereWaiting();

// A decoded image converted into a pack's pixel kinds.
struct SMipTexHeader
{
  char mName[64];
  int mWidth, mHeight;
  int mOffset;               // 0: the pixels start the buffer
  float mMean[3];            // mean red, green, blue, 0..255
  int mKind;                 // TK_*
  uint32_t mFlags;           // the caller's texture flags
};

// The pixels of a decoded image in its pack kind (host "malloc" buffer, the caller's): kind 0 is
// a 1024-byte palette then the indices, kinds 2 and 3 packed texels, DXT kinds the compressed
// levels. Null for images with no pack kind (TIFF, odd BMP depths).
uint8_t* GL_BuildMipTexture(const CImageFile* image, SMipTexHeader* header, int* size);
// The same, reporting a failed allocation for a paletted image at console level `palettedLevel`.
uint8_t* TexBuildMipTexture(const CImageFile* image, SMipTexHeader* header, int* size,
                            int palettedLevel);

// The shared part of a texture from a decoded image (ImageToTexture): the record of the name,
// loaded, with its sizes, kind, flags and mean colour (and its palette with FT_PALETTED), and in
// `pixels` what the back-end uploads: 32-bit texels in the upload byte order, or the compressed
// levels (`payload` their bytes). The pixels are a host block ("malloc"), the caller's. Null, with
// the record left for the next lookup, when the image cannot become a texture. `number` is the
// slot to fill, or -1 for the lookup's choice.
STexPic* TexFromImage(const CImageFile* image, const char* name, uint32_t flags, int bindKind,
                      int type, int number, uint8_t** pixels, int* payload);
// Keeps an RGBA palette and the indices in the record (mPalette in upload order, Data); a palette
// entry below opaque gives the record FT_ALPHA. False when out of memory.
bool TexKeepPalette(STexPic* pic, const uint8_t* rgbaPalette, const uint8_t* indices, size_t count);
// Quantises red, green, blue, alpha texels to 256 colours into the record's palette and indices.
bool TexQuantizeInto(STexPic* pic, const uint8_t* rgba, int width, int height);
// Exchanges red and blue in place when the upload order is blue, green, red, alpha: from red,
// green, blue order into the upload order, and back.
void TexSwapForUpload(uint8_t* texels, size_t count);
