// The sky pass's geometry helpers, shared with the tests.
#pragma once

// A corner (s, t in [-1, 1]) of sky-box face `face` (0 to 5, see the face table): its position
// around the current view's eye and its texture coordinates, kept off the texture's edges.
void SkyBoxVertex(float s, float t, int face, float* pos, float* st);
// A point of sky space placed around the current view's eye.
void SkyPoint(const float* point, float* out);
