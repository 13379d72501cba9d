// Parvane's half of the terrain element: the cover textures it names.
#pragma once

// Cover textures go by the GL names TERRAIN_TEX_BASE + n, n below gnTerrainTextures: after the
// 512 lightmap pages, which start at 0x1100.
const unsigned int TERRAIN_TEX_BASE = 0x1300;
extern int gnTerrainTextures;

// Deletes the cover textures and restarts their numbering.
void GL_FreeTerrainTextures();
