// A decoded image of any type as plain RGBA, the way a person would look at it.
#pragma once

#include "Shared/ImageFile.h"
#include "tools/ImageWriter.h"

// Paletted types through their palette (GIF's transparent index clear, the rest opaque), DXT
// level 0 decoded, DDS words from blue-green-red order; the rest as the loader gave them.
SToolImage ImageToRGBA(const CImageFile& image);
// True when the image's pixels are RGBA words as they stand, which ImageToRGBA copies unchanged:
// a reader may then use them in place.
bool ImageIsRGBA(const CImageFile& image);
