// DOT3 bump mapping's helpers, shared by the render routines and the tests.
#pragma once

struct SEfLayer;

// The sun and the first three dynamic lights that touch the batch; the batch's vector arrays
// hold each light's tangent-space light vector, then (from BUMP_MAX_LIGHTS on) its half vector.
const int BUMP_MAX_LIGHTS = 4;
const int BUMP_ARRAYS = 2 * BUMP_MAX_LIGHTS;

// Whether the bump draw can take the layer: three texture entries, a device with DOT3 combiners
// and the batch's vector arrays allocated.
bool BumpLayerDrawable(const SEfLayer* layer);
// Points the coordinate arrays for a set-up (0 base, 1 and 2 diffuse with `light`'s light
// vectors on unit 1, 3 and 4 specular with its half vectors) and draws the batch's triangles.
void GL_DrawBumpPass(SEfLayer* layer, int mode, int light);
// About 1 / sqrt(x): the bit-pattern estimate and one Newton step.
float FastInvSqrt(float x);
// The point through a 4 x 4 column-order matrix, divided by the w it gets.
void MatTransformPoint(float* out, const float* point, const float* matrix);
