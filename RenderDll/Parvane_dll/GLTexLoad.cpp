// Texture loading from ".ytx" packs, and the default textures of an open.
#include <cstring>
#include <string>
#include <utility>

#include "Platform/WGL/GLDefs.h"
#include "RenderDll/Common/Models/BspFile.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLLight.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "RenderDll/Parvane_dll/GLTexUnits.h"
#include "RenderDll/Parvane_dll/GLTextures.h"
#include "Shared/RendMemory.h"
#include "Shared/ResFile.h"

STexPic* GL_LoadTexture(const char* name, uint32_t flags, int type, int handle, int number,
                        int bindKind)
{
  STexPic* result = nullptr;
  RGUARD("GL_LoadTexture")
  {
    result = TexLoadTexture(gGLTexLoad, name, flags, type, handle, number, bindKind);
  }
  RUNGUARD;
  return result;
}

STexPic* CRender3DOpenGL::mfLoadTexture(const char* name, int flags, int bindKind, int type)
{
  return GL_LoadTexture(name, (uint32_t)flags, type, 0, -1, bindKind);
}

void GL_LoadDefaultTextures()
{
  CRender3DOpenGL* r = gpRenderOGL;
  if (!r)
    return;
  r->mpNoTexture = GL_LoadTexture("T00/notex", FT_SYSTEM, 0, 0, -1, 0);
  r->mpWhiteTexture = GL_LoadTexture("T00/white", FT_SYSTEM, 0, 0, -1, 0);
  // One level: the spot pass reads the dot's outer ring beyond the spot's square, which its
  // smaller levels would blend with the disc.
  r->mpFlareDotTexture = GL_LoadTexture("Lens/dot_r", FT_SYSTEM | FT_CLAMP | FT_NOMIPS, 0, 0, -1, 0);
  r->mpFogTexture = GL_BuildFogTexture();
  r->mpDetailSpotTexture = GL_BuildDetailSpotTexture();
  TexShowDefaultWhereWaiting();
}

STexKept* GL_NoteTextures(int count, uint32_t dropFlags)
{
  STexKept* noted = (STexKept*)RendAlloc(sizeof(STexKept) * (size_t)count, "malloc");
  if (!noted)
    return nullptr;
  for (int i = 0; i < count; i++)
  {
    STexPic* pic = gTexPics[i];
    noted[i].mName[0] = 0;
    noted[i].mbLoaded = 0;
    if (!pic)
      continue;
    // The record stays but its texture is gone: unloaded, the loaders fill it again with the
    // flags its caller asked for.
    noted[i].mbLoaded = pic->mLoaded;
    TexUnload(pic);
    memcpy(noted[i].mName, pic->mFullName, sizeof(noted[i].mName));
    noted[i].mName[sizeof(noted[i].mName) - 1] = 0;
    noted[i].mFlags = pic->mFlags & ~dropFlags;
    noted[i].mBind = pic->mBind;
    noted[i].mType = pic->mTexType;
  }
  gnTexPics = 0;
  return noted;
}

void GL_ReloadNoted(const STexKept& k, int number)
{
  if (k.mFlags & FT_PALETTED)
    GL_LoadPalTexture(k.mName, k.mFlags, k.mType, k.mBind, number);
  else
    GL_LoadTexture(k.mName, k.mFlags, k.mType, k.mBind, number, 0);
}

bool gbWaitingTexelsBgra;

namespace
{
// Uploads the kept lightmap pages of the current world again under their own names: a static
// page from the world's texels, a light-style page packed again from the world's style patches.
// The pages then hold no style light, so every style is blended in anew when its surface is next
// checked. The page counter is the world's and comes back as it was. Without a world nothing
// draws with the pages, and they stay empty.
void ReloadLightmapPages(const STexKept* saved, int kept)
{
  CModelBsp* world = gpWorld;
  if (!gpLight || !world)
    return;
  const int counter = gnLightmapPics;
  gpLight->mfBeginUploadBlocks(world);
  uint8_t* styles = (uint8_t*)RendAlloc(LIGHTMAP_PAGE_BYTES, "malloc");
  for (int i = 0; i < kept; i++)
  {
    if (!saved[i].mName[0] || !saved[i].mbLoaded || (saved[i].mFlags & FT_PALETTED) ||
        !(saved[i].mFlags & FT_LIGHTMAP))
      continue;
    const STexPic* pic = gTexPics[i];
    const int page = pic->mLightBlock;
    if (page < 0)
      continue;
    if (world->mpLightmaps && page < world->mnLightmaps)
      GL_UploadLightmapPage(saved[i].mBind, world->mpLightmaps + (size_t)page * LIGHTMAP_PAGE_BYTES);
    else if (styles)
    {
      world->mfStylePageTexels(pic, styles);
      GL_UploadLightmapPage(saved[i].mBind, styles);
    }
  }
  RendDelete(styles);
  gpLight->mfForgetStyles();
  gpLight->mfEndUploadBlocks();
  gnLightmapPics = counter;
}
// Red and blue of the kept palette, or of the kept 32-bit texels, change places.
void SwapRedAndBlue(STexPic* pic)
{
  uint8_t* bytes = pic->mPalette ? pic->mPalette : pic->Data;
  size_t n = pic->mPalette ? 256 : (size_t)pic->mWidth * (size_t)pic->mHeight;
  if (!pic->mPalette && (pic->mFlags & (FT_DXT1 | FT_DXT3 | FT_DXT5)))
    n = 0;
  for (size_t i = 0; i < n; i++)
    std::swap(bytes[i * 4], bytes[i * 4 + 2]);
}

// A texture made while the renderer was closed: its record kept the pixels as given (a restart's
// close frees every other record's), and the upload that had to wait runs now. Indices through
// a palette stay the record's; anything else is the upload's to keep or free.
void UploadWaiting(STexPic* pic)
{
  pic->mLoaded = 1;
  if (gnTexPics <= pic->mNumber)
    gnTexPics = pic->mNumber + 1;
  if (!pic->mbWaitsAsGiven && gbWaitingTexelsBgra != TexUploadIsBgra())
    SwapRedAndBlue(pic);
  pic->mbWaitsAsGiven = 0;
  uint8_t* pixels = pic->Data;
  const bool indices = pic->mPalette != nullptr;
  if (!indices)
    pic->Data = nullptr;
  GL_UploadTexels(pic, pixels, pic->mBind, indices);
  if (!indices && pic->Data != pixels)
    RendDelete(pixels);
}
}  // namespace

bool GL_UploadGivenTexels(STexPic* pic)
{
  const size_t n = (size_t)pic->mnGivenWidth * pic->mnGivenHeight * 4;
  uint8_t* texels = pic->mpGivenTexels ? (uint8_t*)RendAlloc(n, "malloc") : nullptr;
  if (!texels)
    return false;
  memcpy(texels, pic->mpGivenTexels, n);
  pic->mLoaded = 1;
  if (gnTexPics <= pic->mNumber)
    gnTexPics = pic->mNumber + 1;
  pic->mWidth = pic->mnGivenWidth;
  pic->mHeight = pic->mnGivenHeight;
  GL_UploadTexels(pic, texels, pic->mBind, false);
  if (pic->Data != texels)
    RendDelete(texels);
  return true;
}

void GL_RecreateTextures()
{
  RGUARD("GL_RecreateTextures")
  {
    // The records a restart kept, and those made while the renderer was closed (which may have
    // taken further numbers, or be the only ones before a first open).
    int kept = gnKeptTexPics > gnTexPics ? gnKeptTexPics : gnTexPics;
    if (kept > MAX_TEXPICS)
      kept = MAX_TEXPICS;
    if (kept <= 0)
      return;
    // Bit 0x20 is not carried over into the re-created textures.
    STexKept* saved = GL_NoteTextures(kept, 0x20u);
    if (!saved)
      return;
    for (int i = 0; i < kept; i++)
    {
      // A record that was not loaded holds no texture to make again: loaded anew under its name
      // from the textures' folder, the cover texture a terrain released while the renderer was
      // closed would show the default picture, and the next cut would find that and cut nothing.
      const STexKept& k = saved[i];
      if (!k.mName[0] || !k.mbLoaded)
        continue;
      if (GL_IsVideoSurface(i))
      {
        // The video surface of an open renderer kept its texture through the free.
        gTexPics[i]->mLoaded = 1;
        if (gnTexPics <= i)
          gnTexPics = i + 1;
      }
      else if (!(k.mFlags & FT_PALETTED) && (k.mFlags & FT_LIGHTMAP))
      {
        // Lightmap pages come back in place; the world uploads their texels again.
        STexPic* pic = gTexPics[i];
        memcpy(pic->mName, k.mName, sizeof(pic->mName) - 1);
        pic->mName[sizeof(pic->mName) - 1] = 0;
        memcpy(pic->mFullName, k.mName, sizeof(pic->mFullName));
        pic->mPackName[0] = 0;
        pic->mBind = k.mBind;
        pic->mFlags = FT_LIGHTMAP;
        pic->mLoaded = 1;
        pic->mNumber = i;
        if (gnTexPics <= i)
          gnTexPics = i + 1;
      }
      else if (gTexPics[i]->Data && !(k.mFlags & FT_NOUPLOAD))
        UploadWaiting(gTexPics[i]);
      else if (gTexPics[i]->Data)
        gTexPics[i]->mLoaded = 1;  // kept texels, no GL texture, as they were made
      else if (!GL_UploadGivenTexels(gTexPics[i]))
        GL_ReloadNoted(k, i);
    }
    ReloadLightmapPages(saved, kept);
    RendDelete(saved);
    gnKeptTexPics = 0;
  }
  RUNGUARD;
}
