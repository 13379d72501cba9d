// Lumps of ".ytx" texture packs: the 108-byte header and the pixels of each kind, for packs
// written with CPackWriter.
#pragma once

#include "tools/PackWriter.h"

// Kinds of the header: 0 paletted, 2 RGB, 3 RGBA, 8 DXT1, 9 DXT3, 10 DXT5.
// `embeddedPalette` (1024 bytes) goes in front of the indices of a paletted lump and sets its
// flag bit 0; without it the pack's "Palette" lump serves. The mean colour is computed from
// uncompressed pixels.
TBytes TexPackLump(int width, int height, int kind, const TBytes& pixels,
                   const TBytes* embeddedPalette = nullptr);
