// Lightmap pages: the world's upload brackets and the page records.
#include "RenderDll/Parvane_dll/GLLight.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "Platform/WGL/GLDefs.h"
#include "RenderDll/Common/Models/BspFile.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLPBuffer.h"
#include "RenderDll/Parvane_dll/GLRETerrain.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "RenderDll/Parvane_dll/GLTexUnits.h"
#include "RenderDll/Parvane_dll/GLTextures.h"
#include "Shared/RendMemory.h"

int gLightmapTexBase;
int gLightmapTexFormat;

namespace
{
const int kPageSize = 128;
// Page names run from 0x1100 (after the texture table's names, number + 256) for 512 pages.
const int kLightmapTexBase = 0x1100;
static_assert(kLightmapTexBase + MAX_LIGHTSURFS <= (int)TERRAIN_TEX_BASE,
              "lightmap page names would meet the terrain's cover textures");
}

STexPic* CLight::mfBuildTexImage(const char* name, int width, int height, int handle, int first)
{
  for (int i = 0; i < gnTexPics; i++)
    if (gTexPics[i] && gTexPics[i]->mLoaded && !strcasecmp(gTexPics[i]->mFullName, name))
      return gTexPics[i];
  int slot = first;
  while (slot < gnTexPics && gTexPics[slot] && gTexPics[slot]->mLoaded)
    slot++;
  if (slot >= MAX_TEXPICS)
  {
    gpConsole->ErrorPrintf("CLight::mfBuildTexImage: too many textures");
    return nullptr;
  }
  if (!gTexPics[slot])
  {
    gTexPics[slot] = TexNewRecord(sizeof(STexPic));
    if (!gTexPics[slot])
      return nullptr;
  }
  else
  {
    // A record not loaded may still hold buffers of the texture it had: given back before the
    // record is cleared for its new use.
    TexReleaseOwnedBuffers(gTexPics[slot]);
  }
  STexPic* pic = gTexPics[slot];
  memset((void*)pic, 0, sizeof(STexPic));
  snprintf(pic->mName, sizeof(pic->mName), "%s", name);
  snprintf(pic->mFullName, sizeof(pic->mFullName), "%s", name);
  pic->mNumber = slot;
  pic->mFlags = strncmp(name, "$lightmap", 9) ? 0u : (uint32_t)FT_LIGHTMAP;
  pic->mWidth = pic->mSrcWidth = width;
  pic->mHeight = pic->mSrcHeight = height;
  pic->mLoaded = 1;
  pic->mBind = handle;
  // One image, no mip levels: a later filter change must not ask for mip filtering, which would
  // leave the texture incomplete (drawn as plain white).
  pic->mnLevels = 1;
  pic->mImageKind = TK_RGBA32;
  pic->mLightBlock = -1;
  if (slot >= gnTexPics)
    gnTexPics = slot + 1;
  return pic;
}

void GL_FreeLightmapPBuffer()
{
  if (!gLightmapPBuffer)
    return;
  gLightmapPBuffer->mfRelease();
  RendDestroy(gLightmapPBuffer);
  gLightmapPBuffer = nullptr;
}

void CLightOGL::mfBeginUploadBlocks(CModel*)
{
  // The style re-blend's pixel buffer, drawn with the window's context: that context has the
  // style and lightmap pages, and what the driver compiled for it serves the re-blend too, where
  // a context of the buffer's own would compile all of it again.
  if (!gLightmapPBuffer && gbHas_WGL_ARB_pbuffer && gbHas_WGL_ARB_pixel_format)
  {
    gLightmapPBuffer = new (RendNew(sizeof(SPBuffer)))
        SPBuffer(LIGHTMAP_SIZE, LIGHTMAP_SIZE, 1 | PBF_NOCONTEXT);
    if (!gLightmapPBuffer->mfCreate(0))
    {
      gLightmapPBuffer->mfRelease();
      RendDestroy(gLightmapPBuffer);
      gLightmapPBuffer = nullptr;
    }
  }
  else if (gLightmapPBuffer)
    gLightmapPBuffer->mfRestoreIfLost();

  // The frame counter goes on rather than back to 1 at a world's load or a reopen: set back, the
  // next frame would share its number with an earlier one, whose marks (a particle spray's step,
  // an entity's light, the shadows' overlay) it would take for its own.
  // The pages upload on the second unit, leaving unit 0's texture to the drawing.
  GL_EnableSecondTMU(1);
  if (!gLightmapTexBase)
    gLightmapTexBase = kLightmapTexBase;
  gnLightmapPics = 0;
  gLightmapTexFormat = 3;
}

void GL_UploadLightmapPage(int handle, const unsigned char* texels)
{
  if (!glTexImage2D)
    return;
  GL_BindTexture(handle);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (float)GL_LINEAR);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (float)GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
  glTexImage2D(GL_TEXTURE_2D, 0, gLightmapTexFormat, kPageSize, kPageSize, 0, GL_RGBA,
               GL_UNSIGNED_BYTE, texels);
}

void CLightOGL::mfUploadBlock(unsigned char* texels)
{
  const int page = gnLightmapPics;
  if (page < 0 || page >= MAX_LIGHTSURFS)
    return;
  const int handle = gLightmapTexBase + page;
  GL_UploadLightmapPage(handle, texels);
  char name[32];
  snprintf(name, sizeof(name), "$lightmap%d", page);
  STexPic* pic = mfBuildTexImage(name, kPageSize, kPageSize, handle);
  gLightmapPics[page] = pic;
  if (pic)
    pic->mLightBlock = page;
  gnLightmapPics++;
  if (gnLightmapPics >= MAX_LIGHTSURFS)
    gpConsole->ErrorPrintf("CLightOGL::mfUploadBlock() - MAX_LIGHTSURFS exceeded\n");
}

void CLightOGL::mfEndUploadBlocks()
{
  GL_SelectTMU(0);
  GL_EnableSecondTMU(0);
}

