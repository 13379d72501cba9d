// The bump-environment stage operations of the stand-in: GL's texture stages have no dependent
// read, so a draw whose stages use D3DTOP_BUMPENVMAP or D3DTOP_BUMPENVMAPLUMINANCE runs its
// whole stage cascade as an ARB fragment program instead.
#pragma once

#include "Platform/D3D8/D3D8.h"

// Whether one of the first `active` stages of `device` perturbs the next stage's lookup.
bool D3D8StagesUseBump(const IDirect3DDevice8& device, int active);
// Makes (or finds) the fragment program of the device's first `active` stages, binds it, loads
// the bump matrices, luminance terms and texture factor, and turns it on; false when the driver
// has no fragment programs or refuses the text (the draw then goes through GL's stages).
bool D3D8BeginBumpProgram(const IDirect3DDevice8& device, int active);
// Turns the fragment program off after the draw.
void D3D8EndBumpProgram();
