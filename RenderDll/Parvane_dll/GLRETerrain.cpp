#include "RenderDll/Parvane_dll/GLRETerrain.h"

#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"

int gnTerrainTextures;

void GL_FreeTerrainTextures()
{
  // Without a driver (effectors only, or the library already gone) there are no GL names to give
  // back, only the count to restart.
  if (!gbNoGraphics && glDeleteTextures)
    for (int n = 0; n < gnTerrainTextures; n++)
    {
      GLuint name = TERRAIN_TEX_BASE + (GLuint)n;
      glDeleteTextures(1, &name);
    }
  gnTerrainTextures = 0;
}
