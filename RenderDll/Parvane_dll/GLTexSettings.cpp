// The texture settings of Parvane's uploads, and what the shared texture code reads of them.
#include "Platform/WGL/GLDefs.h"
#include "RenderDll/Parvane_dll/GLCVars.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "RenderDll/Parvane_dll/GLTextures.h"

int gTexUploadFormat = GL_RGBA;
int gMaxTextureSize = 256;

bool TexUploadIsBgra()
{
  return gTexUploadFormat == (int)GL_BGRA_EXT;
}

STexPic* TexInfoForName(const char* name, int number, int type, char* packPath)
{
  return GL_TextureInfoForName(name, number, type, packPath);
}

bool TexRoundDown()
{
  return gl_Round_Down.mIntValue != 0;
}

bool RenderLoadDefaultTextures()
{
  GL_LoadDefaultTextures();
  return gpRenderOGL != nullptr;
}
