// Scaling of 32-bit images for the texture uploads.
#pragma once

#include <cstdint>

// Scales src (sw x sh texels) into dst (dw x dh texels, allocated by the caller). Area
// averaging when r_TexResampleType is set, the image-library resize when the host asks for it,
// else point sampling. All four bytes of a texel are treated alike.
void txImgResample(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh);
// The image-library resize with linear interpolation.
void txImgResizeIPL(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh);
// The two resamplers behind the choice.
void txResamplePoint(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh);
void txResampleArea(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh);
