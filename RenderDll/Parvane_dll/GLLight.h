// CLightOGL: Parvane's light operations object.
#pragma once

#include "RenderDll/Common/Light.h"

class CLightOGL final : public CLight
{
public:
  void mfUploadBlock(unsigned char* texels) override;
  void mfBeginUploadBlocks(CModel* world) override;
  void mfEndUploadBlocks() override;
  int mfUpdateStyles(STexPic* page) override;
};

// GL name of lightmap page 0; page n is gLightmapTexBase + n. 0 until the first upload bracket.
extern int gLightmapTexBase;
// Internal format of every page: 3 components, the pages' alpha is not kept.
extern int gLightmapTexFormat;

struct SPBuffer;
// The 128 x 128 pixel buffer the style re-blend draws in with the window's context; made by the
// first upload bracket that finds the pixel-buffer extensions. Null without.
extern SPBuffer* gLightmapPBuffer;
// Re-blends, in one entry into the pixel buffer, every page whose surfaces wait for it: called
// before a frame draws anything, when the entry waits for nothing drawn. Nothing without the
// buffer, where the software path waits for nothing anyway.
void GL_BlendWaitingStyles();
// Releases and deletes the lightmap pixel buffer, if any.
void GL_FreeLightmapPBuffer();
// Uploads one page's 128 x 128 RGBA texels under its GL name, as the world's upload does.
void GL_UploadLightmapPage(int handle, const unsigned char* texels);
