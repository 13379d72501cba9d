// The sun flares both back-ends draw: a chain of additive quads on the line from the sun's image
// to the centre of the view, over the finished view while nothing stands between the eye and
// the sun. The back-end draws; these decide where.
#pragma once

struct SSunFlare;
struct SSunFlares;

// The flares' render state: blending one, one; no depth test, no depth writes.
const unsigned SUN_FLARE_STATE = 0x10022;
// The sun counts as in view within about 78 degrees of the view direction.
const float SUN_FLARE_MIN_COS = 0.2f;
// A flare quad's texture coordinates, corner by corner as SunFlareCorners gives them.
extern const float gSunFlareSt[4][2];

// Whether a trace from the eye towards the sun reaches it, or stops on the sky.
bool SunFlaresVisible();
// The cosine between the sun direction and the view direction.
float SunFlareCos();
// Each flare's place and size for a sun at cosine `c` (> 0) off the view direction.
void SunFlaresPlace(SSunFlares* set, float c);
// A placed flare's quad corners: up-right, up-left, down-left, down-right as the eye sees them.
void SunFlareCorners(const SSunFlare& f, float corners[4][3]);
