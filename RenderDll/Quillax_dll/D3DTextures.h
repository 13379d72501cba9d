// The texture operations of this back-end that the device's life cycle calls.
#pragma once

#include <cstdint>

struct STexPic;

// Releases the device textures of a record (a record that borrows another's only forgets them)
// and empties its mip chains.
void D3D_ReleaseTexSurfs(STexPic* pic);
void D3D_FreeMips(STexPic* pic);
// Marks every record for re-creation of its device textures at its next bind, and resets the
// palette counter.
void D3D_MarkTexturesForRecreate();
// Loads a texture again under its own number.
STexPic* D3D_LoadTexture(const char* name, uint32_t flags, int number);
STexPic* D3D_LoadPalTexture(const char* name, uint32_t flags, int number);
// Frees the terrains' vertex-buffer pools.
void FreeTerrainPools();
