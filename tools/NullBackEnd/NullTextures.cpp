// Texture records by name for the effector tests and tools, which look for images where the
// renderer does (the texture's ".ytx" pack, then loose image files): the texture table's record of
// the name with the source size of its image, marked FT_NOTLOADED when no image is found. Nothing
// is decoded or uploaded.
#include <cstdio>
#include <cstring>
#include <vector>

#include "Platform/Win32/FileSystem.h"
#include "RenderDll/Common/Textures/Textures.h"
#include "Shared/ResFile.h"
#include "tools/NullBackEnd/NullTextures.h"

PFN_TexImageSize gpfnTexImageSize = TexImageSizeFromFile;

// Whether a file opens, and its size when its header is a TGA's (0 x 0 for any other file): the
// tests' textures are bare headers, which no image loader would take.
static int ImageProbe(const char* path, int* width, int* height)
{
  FILE* f = FileOpen(path, "rb");
  if (!f)
    return 0;
  unsigned char h[18];
  *width = *height = 0;
  if (fread(h, 1, 18, f) == 18 && h[2] != 0 && h[2] <= 11)
  {
    *width = h[12] | h[13] << 8;
    *height = h[14] | h[15] << 8;
  }
  fclose(f);
  return 1;
}

// Whether the pack holds a texture lump of the name whose header the renderer takes, and its size.
static int PackImageSize(const char* packPath, const char* lump, int* width, int* height)
{
  CResFile pack(packPath);
  if (!packPath[0] || !pack.Open(RA_READ) || pack.mfFileFind(lump) < 0)
    return 0;
  const int length = pack.mfFileLength(lump);
  std::vector<uint8_t> bytes(length > 0 ? (size_t)length : 0);
  STexLump info;
  const char* why = "";
  if (length <= 0 || pack.mfFileRead(lump, bytes.data()) != length ||
      !TexLumpParse(bytes.data(), bytes.size(), &info, &why))
    return 0;
  *width = info.mWidth;
  *height = info.mHeight;
  return 1;
}

int TexImageSizeFromFile(const char* name, const char* packPath, const char* inPack, int* width, int* height)
{
  if (PackImageSize(packPath, inPack, width, height))
    return 1;
  static const char* const kExts[] = {"", ".tga", ".png", ".jpg", ".dds", ".bmp", ".pcx", ".gif",
                                      ".tif"};
  const char* dir = gTexturesPath ? gTexturesPath : "";
  size_t n = strlen(dir);
  for (const char* ext : kExts)
  {
    char path[HOST_MAX_PATH * 2];
    snprintf(path, sizeof(path), "%s%s%s%s", dir, (n && dir[n - 1] != '/' && dir[n - 1] != '\\') ? "/" : "",
             name, ext);
    if (ImageProbe(path, width, height))
      return 1;
  }
  return 0;
}

// The record, marked FT_NOTLOADED when its image was not found. Either way the record counts as
// taken, so that no later lookup reuses it while effectors point at it.
static STexPic* TexStandInMake(STexPic* t, int flags, int width, int height, bool found)
{
  if (!t || t->mLoaded)
    return t;
  t->mFlags = (uint32_t)flags | (found ? 0u : (uint32_t)FT_NOTLOADED);
  t->mLoaded = 1;
  if (t->mNumber >= gnTexPics)
    gnTexPics = t->mNumber + 1;
  t->mWidth = t->mSrcWidth = width;
  t->mHeight = t->mSrcHeight = height;
  t->mImageKind = TK_RGBA32;
  t->mBind = t->mNumber + 256;
  return t;
}

STexPic* TexStandInLoad(const char* name, int flags, int bindKind, int kind)
{
  if (!name || !*name)
    return nullptr;
  int type = kind == 4 ? TT_CUBEFACE : TT_PLAIN;
  char packPath[HOST_MAX_PATH];
  STexPic* t = GL_TextureInfoForName(name, -1, type, packPath);
  if (!t || t->mLoaded)
    return t;
  int w = 0, h = 0;
  const bool found = gpfnTexImageSize(name, packPath, t->mName, &w, &h) != 0;
  t = TexStandInMake(t, flags, w, h, found);
  if (t)
    t->mBindKind = bindKind;
  return t;
}

bool TexStandInFound(const char* name)
{
  char packPath[HOST_MAX_PATH];
  const STexPic* t = name && *name ? GL_TextureInfoForName(name, -1, TT_PLAIN, packPath) : nullptr;
  int w = 0, h = 0;
  return t && (t->mLoaded ? !(t->mFlags & FT_NOTLOADED) : gpfnTexImageSize(name, packPath, t->mName, &w, &h) != 0);
}

STexPic* TexStandInCreate(const char* name, int width, int height, int flags)
{
  if (!name || !*name)
    return nullptr;
  return TexStandInMake(GL_TextureInfoForName(name, -1, TT_PLAIN, nullptr), flags, width, height, true);
}

void TexStandInLoadDefaults()
{
  if (!gpRender)
    return;
  gpRender->mpNoTexture = TexStandInCreate("T00/notex", 8, 8, FT_SYSTEM);
  gpRender->mpWhiteTexture = TexStandInCreate("T00/white", 8, 8, FT_SYSTEM);
  gpRender->mpFlareDotTexture = TexStandInCreate("Lens/dot_r", 8, 8, FT_SYSTEM);
  gpRender->mpFogTexture = TexStandInCreate("T00/fog", 64, 1, FT_SYSTEM);
}

void TexStandInFreeAll()
{
  for (int i = 0; i < gnTexPics; i++)
    GL_FreeTexPic(i);
  gnTexPics = 0;
  if (gpRender)
    gpRender->mpNoTexture = gpRender->mpWhiteTexture = gpRender->mpFlareDotTexture =
        gpRender->mpFogTexture = nullptr;
}

CRender3DNull* TexStandInRenderer()
{
  void* block = gpMemory->Alloc(sizeof(CRender3DNull), "new CRender3DNull");
  if (!block)
    return nullptr;
  memset(block, 0, sizeof(CRender3DNull));
  CRender3DNull* r = new (block) CRender3DNull(0, 0);
  gpRender = r;
  return r;
}
