// The texture record the common code reads. It is the back-end's record; both back-ends keep the
// same leading fields (number, names, flags, sizes, the next frame of a sequence).
#pragma once

#include "RenderDll/Common/Textures/Textures.h"

// STexPic::mFlags: the record holds no loaded texture (its image was not found).
const uint32_t FT_NOTLOADED = 0x20000;
