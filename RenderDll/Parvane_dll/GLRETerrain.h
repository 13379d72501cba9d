// Parvane's half of the terrain element: sectors drawn as triangle strips, the parts that can be
// kept in display lists, and the cover textures it names.
#pragma once

#include "RenderDll/Common/RendElements/CRETerrain.h"

// Deletes the cover textures and restarts their numbering.
void GL_FreeTerrainTextures();
