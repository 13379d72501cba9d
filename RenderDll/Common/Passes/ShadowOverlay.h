// The shadow overlay both back-ends draw at the end of a view: one quad over the whole view that
// darkens every pixel the stencil buffer counts as shadowed, after the volumes of the same frame.
#pragma once

// The frame whose shadow volumes were drawn; -1 until a back-end draws some.
extern int gShadowFrame;

// Shadows are on and the stencil buffer has the bits to count them.
bool ShadowsUsable(int stencilBits);
// The overlay is due: shadows usable, and volumes drawn in this frame.
bool ShadowOverlayWanted(int stencilBits);

// The overlay multiplies the frame buffer by this grey.
const float SHADOW_OVERLAY_GREY = 0.6f;
// Blending destination colour, zero; depth writes on.
const unsigned SHADOW_OVERLAY_STATE = 0x113;
