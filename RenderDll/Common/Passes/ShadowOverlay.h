// The shadow overlay both back-ends draw at the end of a view: one quad over the whole view that
// darkens every pixel the stencil buffer counts as shadowed, after the volumes of the same frame;
// and the reach of those volumes, which decides the casters whose shadows the view needs.
#pragma once

// The frame whose shadow volumes were drawn; -1 until a back-end draws some.
extern int gShadowFrame;

// Shadows are on and the stencil buffer has the bits to count them.
bool ShadowsUsable(int stencilBits);
// The overlay is due: shadows usable, and volumes drawn in this frame.
bool ShadowOverlayWanted(int stencilBits);

// How far a shadow volume reaches from its caster, away from the light.
const float SHADOW_VOLUME_LENGTH = 512.0f;
// Whether a caster within these points (its bounding corners in the world) can throw its shadow
// into the current view: none of the view's side planes has them all more than a volume's length
// behind it. A caster outside the view can shadow what the view shows, the eye included.
bool ShadowMayShow(const float (*corners)[3], int count);

// The overlay multiplies the frame buffer by this grey.
const float SHADOW_OVERLAY_GREY = 0.6f;
// Blending destination colour, zero; no depth test, no depth writes: the stencil alone decides.
// The quad lies just past the near plane, so a depth test would leave the surfaces before it lit,
// and its depth over the shadowed pixels would hide them from all the view adds afterwards (the
// glow of the dynamic lights, the sun's flares).
const unsigned SHADOW_OVERLAY_STATE = 0x10013;
