// Where the sample world's trees, terrain and hall effects show, and how a frame is searched for
// them: shared by the demo's probes through both plug-ins, so that each looks at the same spots.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Host/DemoRun.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RendElements/CObject.h"
#include "RenderDll/Common/RenderView.h"

// Cameras (x, y, z, pitch down, yaw, roll).
// The grove along the last room's +y wall, seen from the pool's far corner.
const float kDemoGroveCamera[6] = {250, -120, 96, 0, 60, 0};
// Straight down on the yard's terrain beyond the gallery.
const float kDemoYardCamera[6] = {704, 0, 200, 90, 0, 0};
// The hall from its +x, -y corner: the fountain, the lamp and the glow in view.
const float kDemoHallCamera[6] = {-20, -150, 100, 5, 115, 0};

// The hall's client effects as the demo places them.
struct SDemoEffect
{
  const char* mEffector;
  float mOrigin[3];
  unsigned char mColor[4];
};
const SDemoEffect kDemoHallEffects[2] = {{"Effects/Fountain", {-96, -64, 8}, {255, 255, 255, 255}},
                                         {"Effects/Glow", {-48, 56, 128}, {255, 190, 110, 255}}};
// Where the fountain's particles rise, the lamp's corona and the glow's light stand.
const float kDemoFountainSpot[3] = {-96, -64, 24};
const float kDemoLampSpot[3] = {-16, 0, 120};
const float kDemoGlowSpot[3] = {-48, 56, 128};

// Where a world point lands in a square frame of a 90-degree view from a camera, rows from the
// top; false behind the camera or outside the frame.
inline bool DemoProject(const float* camera, const float* p, int size, int* x, int* y)
{
  const float k = 3.14159265f / 180.0f;
  const float pitch = camera[3] * k, yaw = camera[4] * k;
  const float fwd[3] = {cosf(pitch) * cosf(yaw), cosf(pitch) * sinf(yaw), -sinf(pitch)};
  const float right[3] = {sinf(yaw), -cosf(yaw), 0};
  const float up[3] = {sinf(pitch) * cosf(yaw), sinf(pitch) * sinf(yaw), cosf(pitch)};
  const float d[3] = {p[0] - camera[0], p[1] - camera[1], p[2] - camera[2]};
  auto dot = [&d](const float* a) { return a[0] * d[0] + a[1] * d[1] + a[2] * d[2]; };
  if (dot(fwd) <= 0)
    return false;
  *x = (int)(size / 2 + dot(right) / dot(fwd) * size / 2);
  *y = (int)(size / 2 - dot(up) / dot(fwd) * size / 2);
  return *x >= 0 && *x < size && *y >= 0 && *y < size;
}

// Pixels of an RGBA image within `tolerance` of one of the yard's cover colours: the checker's
// green and brown, which the terrain draws as they are.
inline int DemoCoverPixels(const std::vector<unsigned char>& rgba, int x0, int y0, int x1, int y1,
                           int width)
{
  static const int kCover[2][3] = {{40, 200, 40}, {150, 90, 30}};
  int n = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++)
    {
      const unsigned char* p = &rgba[((size_t)y * width + x) * 4];
      for (const int* c : kCover)
        n += abs(p[0] - c[0]) <= 12 && abs(p[1] - c[1]) <= 12 && abs(p[2] - c[2]) <= 12;
    }
  return n;
}

// Leaf pixels: green well over red and blue (the room's browns, blues and greys are not).
inline int DemoLeafPixels(const std::vector<unsigned char>& rgba)
{
  int n = 0;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4)
    n += rgba[i + 1] > 90 && rgba[i + 1] > rgba[i] + 40 && rgba[i + 1] > rgba[i + 2] + 40;
  return n;
}

// The hall from its camera over `frames` frames of 50 ms with the demo's effects placed (or only
// the world), under `light` when given; the last frame's pixels. False when an effector is
// missing.
inline bool DemoHallFrame(CDemoSession& session, bool effects, int frames, SDynLight* light,
                          std::vector<unsigned char>* out)
{
  CCObject world{}, objects[2] = {};
  std::vector<CCObject*> list = {&world};
  for (int i = 0; effects && i < 2; i++)
  {
    CCObject& o = objects[i];
    o.mpEffector = session.mpRenderer->mfEfForName(kDemoHallEffects[i].mEffector, -1, 2, 0);
    if (!o.mpEffector)
      return false;
    o.mFlags = FOB_CLIENT_EFFECT;
    memcpy(o.mOrigin, kDemoHallEffects[i].mOrigin, sizeof(o.mOrigin));
    memcpy(o.mColor, kDemoHallEffects[i].mColor, sizeof(o.mColor));
    for (int k = 0; k < 3; k++)
      o.mAxes[k][k] = 1;
    list.push_back(&o);
  }
  for (int i = 0; i < frames; i++)
  {
    SHostView view = session.View(kDemoHallCamera);
    view.mnEntities = (int)list.size();
    view.mpEntities = list.data();
    view.mnDynLights = light ? 1 : 0;
    view.mpDynLights = light;
    session.Frame(view, 0.05f * (float)i, i == frames - 1 ? out : nullptr);
  }
  return true;
}

// The best score of a pixel within `reach` of where a world point lands in two square hall
// frames; -1000 when the point is off the frame.
template <class Score>
int DemoNearScore(const std::vector<unsigned char>& shown, const std::vector<unsigned char>& bare,
                  int size, const float* p, int reach, Score score)
{
  int x = 0, y = 0, best = -1000;
  if (!DemoProject(kDemoHallCamera, p, size, &x, &y))
    return best;
  for (int v = std::max(0, y - reach); v < std::min(size, y + reach); v++)
    for (int u = std::max(0, x - reach); u < std::min(size, x + reach); u++)
    {
      const size_t at = ((size_t)v * size + u) * 4;
      best = std::max(best, score(&shown[at], &bare[at]));
    }
  return best;
}

// Scores: the gain of red and green over the bare frame (a light or a corona), and how much
// blue stands over red and green (the fountain's particles).
inline int DemoGain(const unsigned char* a, const unsigned char* b)
{
  return std::min(a[0] - b[0], a[1] - b[1]);
}
inline int DemoBlue(const unsigned char* a, const unsigned char*)
{
  return a[2] - std::max(a[0], a[1]);
}
