// Texture records by name for the effector tests and tools, which read loose image files: the
// texture table's record of the name with the source size of its image, marked FT_NOTLOADED when
// no image is found. Nothing is uploaded to the device.
#include <cstdio>
#include <cstring>

#include "RenderDll/Common/EffectorInternal.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "RenderDll/Parvane_dll/GLTexturesStandIn.h"

PFN_TexImageSize gpfnTexImageSize = TexImageSizeFromFile;

int TexImageSizeFromFile(const char* name, int* width, int* height)
{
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

// The record of a name and kind, marked FT_NOTLOADED when its image was not found. Either way the
// record counts as taken, so that no later lookup reuses it while effectors point at it.
static STexPic* TexStandInMake(const char* name, int flags, int type, int width, int height, bool found)
{
  STexPic* t = GL_TextureInfoForName(name, -1, type, nullptr);
  if (!t || t->mLoaded)
    return t;
  t->mFlags = (uint32_t)flags | (found ? 0 : FT_NOTLOADED);
  t->mLoaded = 1;
  if (t->mNumber >= gnTexPics)
    gnTexPics = t->mNumber + 1;
  t->mWidth = t->mSrcWidth = width;
  t->mHeight = t->mSrcHeight = height;
  t->mImageKind = TK_RGBA32;
  t->mBind = t->mNumber + 256;
  return t;
}

STexPic* TexStandInLoad(const char* name, int flags, int kind)
{
  if (!name || !*name)
    return nullptr;
  int type = kind == 4 ? TT_CUBEFACE : TT_PLAIN;
  int w = 0, h = 0;
  bool found = gpfnTexImageSize(name, &w, &h) != 0;
  return TexStandInMake(name, flags, type, w, h, found);
}

STexPic* TexStandInCreate(const char* name, int width, int height, int flags)
{
  if (!name || !*name)
    return nullptr;
  return TexStandInMake(name, flags, TT_PLAIN, width, height, true);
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

CRender3DOpenGL* TexStandInRenderer()
{
  void* block = gpMemory->Alloc(sizeof(CRender3DOpenGLStandInTextures), "new CRender3DOpenGL");
  if (!block)
    return nullptr;
  memset(block, 0, sizeof(CRender3DOpenGLStandInTextures));
  CRender3DOpenGL* r = new (block) CRender3DOpenGLStandInTextures(0, 0);
  gpRender = r;
  return r;
}
