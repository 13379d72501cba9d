// Where the sample world's trees, terrain and hall effects show, and how a frame is searched for
// them: shared by the demo's probes through both plug-ins, so that each looks at the same spots.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Host/DemoRun.h"
#include "tests/support/ImageCheck.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/View/CObject.h"
#include "RenderDll/Common/View/RenderView.h"

// The options of a quiet session of the build's data (`dataDir`, with the effector scripts of
// `scriptsDir`) through `plugin`, w x h.
inline SDemoOptions DemoSessionOptions(const char* plugin, const char* dataDir, const char* scriptsDir,
                                       int w, int h)
{
  SDemoOptions o;
  o.mPlugin = plugin;
  o.mDataDir = dataDir;
  o.mScriptsDir = std::string(scriptsDir) + "/";
  o.mWidth = w;
  o.mHeight = h;
  o.mbEcho = false;
  return o;
}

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
// top, in pixels whose centres lie on the halves, on or off the frame; false behind the camera.
inline bool DemoProjectAt(const float* camera, const float* p, int size, float* x, float* y)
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
  *x = size / 2 + dot(right) / dot(fwd) * size / 2;
  *y = size / 2 - dot(up) / dot(fwd) * size / 2;
  return true;
}

// The pixel a world point lands on in that frame; false behind the camera or off the frame.
inline bool DemoProject(const float* camera, const float* p, int size, int* x, int* y)
{
  float fx = 0, fy = 0;
  if (!DemoProjectAt(camera, p, size, &fx, &fy))
    return false;
  *x = (int)fx;
  *y = (int)fy;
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

// The world's object and the hall's client effects as the demo places them (or the world's
// alone): the entities of a view of the hall. False when an effector is missing.
struct SDemoHallEntities
{
  CCObject mWorld{}, mObjects[2] = {};
  std::vector<CCObject*> mList;
};
inline bool PlaceDemoHallEntities(CDemoSession& session, bool effects, SDemoHallEntities& out)
{
  out.mList = {&out.mWorld};
  for (int i = 0; effects && i < 2; i++)
  {
    CCObject& o = out.mObjects[i];
    o.mEffector = session.mpRenderer->mfEfForName(kDemoHallEffects[i].mEffector, -1, 2, 0);
    if (!o.mEffector)
      return false;
    o.mFlags = FOB_CLIENT_EFFECT;
    memcpy(o.mOrigin, kDemoHallEffects[i].mOrigin, sizeof(o.mOrigin));
    memcpy(o.mColor, kDemoHallEffects[i].mColor, sizeof(o.mColor));
    for (int k = 0; k < 3; k++)
      o.mAxes[k][k] = 1;
    out.mList.push_back(&o);
  }
  return true;
}

// The hall from its camera over `frames` frames of 50 ms with the demo's effects placed (or only
// the world), under `light` when given; the last frame's pixels. False when an effector is
// missing.
inline bool DemoHallFrame(CDemoSession& session, bool effects, int frames, SDynLight* light,
                          std::vector<unsigned char>* out)
{
  SDemoHallEntities hall;
  if (!PlaceDemoHallEntities(session, effects, hall))
    return false;
  for (int i = 0; i < frames; i++)
  {
    SHostView view = session.View(kDemoHallCamera);
    view.mnEntities = (int)hall.mList.size();
    view.mpEntities = hall.mList.data();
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

// The gallery's mirror from its far end, the grove's trees standing between it and the eye.
const float kDemoMirrorCamera[6] = {500, 60, 110, 5, 145, 0};
// The hall's camera portal from the path's end, its -y half behind the hall's curved wall.
const float kDemoPortalCamera[6] = {-240, 0, 96, 0, 0, 0};
// Points of the curved wall standing before the camera portal.
const float kDemoCurveBeforePortal[2][3] = {{-104, -70, 100}, {-108, -77, 80}};
// The camera portal's square, opposite corners, and the colour of the gallery's pyramid, which
// stands below the portal camera's eye: upright, the portal shows it in the lower half of its
// square.
const float kDemoPortalCorners[2][3] = {{-96, -92, 128}, {-96, -28, 64}};
const unsigned char kDemoPyramidColor[3] = {164, 104, 48};

// What the portals show in square frames from the two cameras above, each against the frame with
// r_NoPortals set (where a portal is not opened and shows what lies behind it): the frames
// themselves, for saving.
struct SDemoPortalScores
{
  int mnMirrorChanged = 0;    // pixels the mirror's picture changes by more than 24
  int mnMirrorLeaves = 0;     // leaf pixels that only the mirror's frame has: the grove reflected
  int mnFrontLeaves = 0;      // leaf pixels of the plain frame: the trees themselves
  int mnFrontLeavesKept = 0;  // of them, those the mirror's frame keeps
  int mCurveChange = 0;       // the largest channel change on the curved wall before the portal
  int mnPortalChanged = 0;    // pixels of the portal's square that its picture changes by more
                              // than 24
  int mnPortalSquare = 0;     // pixels of that square
  int mnPyramidAbove = 0;     // pixels of the pyramid's colour in the upper half of the portal's
  int mnPyramidBelow = 0;     // square, and in its lower half
  std::vector<unsigned char> mMirror, mMirrorPlain, mPortal, mPortalPlain;
};

// The largest channel difference of two square frames at the pixel where a world point lands;
// -1 when it lands off the frame.
inline int DemoChangeAt(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b,
                        const float* camera, const float* p, int size)
{
  int x = 0, y = 0;
  if (!DemoProject(camera, p, size, &x, &y))
    return -1;
  const size_t at = ((size_t)y * size + x) * 4;
  int worst = 0;
  for (int c = 0; c < 3; c++)
    worst = std::max(worst, abs(a[at + c] - b[at + c]));
  return worst;
}

inline bool DemoIsLeaf(const unsigned char* p)
{
  return p[1] > 90 && p[1] > p[0] + 40 && p[1] > p[2] + 40;
}

// Frames of the sample world with the demo's camera portal placed, in the order given, each from
// its camera with its portals or with r_NoPortals set (left at 0 after them); false when the world
// is not the sample world.
struct SDemoPortalShot
{
  const float* mpCamera;
  bool mbPortals;
  std::vector<unsigned char>* mpOut;
};
inline bool DemoPortalFrames(CDemoSession& session, const CModel* world, std::initializer_list<SDemoPortalShot> shots)
{
  CCObject worldObject{}, portal{};
  if (!PlaceDemoCameraPortal(session, world, &portal))
    return false;
  std::vector<CCObject*> list = {&worldObject, &portal};
  for (const SDemoPortalShot& shot : shots)
  {
    session.mpHost->mVariables.Set("r_NoPortals", shot.mbPortals ? "0" : "1");
    SHostView view = session.View(shot.mpCamera);
    view.mnEntities = (int)list.size();
    view.mpEntities = list.data();
    session.Frame(view, 1.0f, shot.mpOut);
  }
  session.mpHost->mVariables.Set("r_NoPortals", "0");
  return true;
}

// The sample world from both portal cameras at `size` x `size`, with the demo's camera portal
// placed; false when the world is not the sample world.
inline bool DemoPortalScores(CDemoSession& session, const CModel* world, int size, SDemoPortalScores* s)
{
  if (!DemoPortalFrames(session, world,
                        {{kDemoMirrorCamera, true, &s->mMirror}, {kDemoMirrorCamera, false, &s->mMirrorPlain},
                         {kDemoPortalCamera, true, &s->mPortal}, {kDemoPortalCamera, false, &s->mPortalPlain}}))
    return false;
  if (s->mMirror.size() != (size_t)size * size * 4 || s->mPortal.size() != s->mMirror.size())
    return false;

  for (size_t i = 0; i < s->mMirror.size(); i += 4)
  {
    const unsigned char *shown = &s->mMirror[i], *plain = &s->mMirrorPlain[i];
    const bool same = abs(shown[0] - plain[0]) <= 8 && abs(shown[1] - plain[1]) <= 8 &&
                      abs(shown[2] - plain[2]) <= 8;
    s->mnMirrorChanged += abs(shown[0] - plain[0]) > 24 || abs(shown[1] - plain[1]) > 24 ||
                          abs(shown[2] - plain[2]) > 24;
    s->mnMirrorLeaves += DemoIsLeaf(shown) && !DemoIsLeaf(plain);
    s->mnFrontLeaves += DemoIsLeaf(plain);
    s->mnFrontLeavesKept += DemoIsLeaf(plain) && same;
  }
  s->mCurveChange = -1;
  for (const float* p : kDemoCurveBeforePortal)
    s->mCurveChange = std::max(s->mCurveChange, DemoChangeAt(s->mPortal, s->mPortalPlain, kDemoPortalCamera, p, size));

  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (!DemoProject(kDemoPortalCamera, kDemoPortalCorners[0], size, &x0, &y0) ||
      !DemoProject(kDemoPortalCamera, kDemoPortalCorners[1], size, &x1, &y1))
    return false;
  for (int y = std::min(y0, y1); y <= std::max(y0, y1); y++)
    for (int x = std::min(x0, x1); x <= std::max(x0, x1); x++)
    {
      const unsigned char* p = &s->mPortal[((size_t)y * size + x) * 4];
      const unsigned char* plain = &s->mPortalPlain[((size_t)y * size + x) * 4];
      s->mnPortalSquare++;
      s->mnPortalChanged += abs(p[0] - plain[0]) > 24 || abs(p[1] - plain[1]) > 24 || abs(p[2] - plain[2]) > 24;
      if (abs(p[0] - kDemoPyramidColor[0]) <= 12 && abs(p[1] - kDemoPyramidColor[1]) <= 12 &&
          abs(p[2] - kDemoPyramidColor[2]) <= 12)
        (2 * y < y0 + y1 ? s->mnPyramidAbove : s->mnPyramidBelow)++;
    }
  return true;
}

// The checks of the scores: the mirror's picture over a hundredth of the frame with reflected
// leaves in it (most of the grove's reflection lies behind the grove itself; the plain frame shows
// the wall behind the mirror), nine in ten of the trees' own leaf pixels kept before the mirror,
// the curved wall unchanged before the portal, an eighth of the portal's square changed (the
// curved wall hides much of it) and its picture upright. The frames of a failed check are saved under
// `prefix`.
inline ::testing::AssertionResult DemoPortalsShowTheirViews(CDemoSession& session, const CModel* world,
                                                            int size, const std::string& prefix)
{
  SDemoPortalScores s;
  if (!DemoPortalScores(session, world, size, &s))
    return ::testing::AssertionFailure() << "no camera portal placed, or no frames";
  std::string fault;
  if (s.mnMirrorChanged <= size * size / 100 || s.mnMirrorLeaves <= size * size / 400)
    fault += " the mirror changes " + std::to_string(s.mnMirrorChanged) + " pixels, " +
             std::to_string(s.mnMirrorLeaves) + " of them to reflected leaves;";
  if (s.mnFrontLeaves <= size * size / 10 || s.mnFrontLeavesKept <= s.mnFrontLeaves * 9 / 10)
    fault += " the mirror's frame keeps " + std::to_string(s.mnFrontLeavesKept) + " of the trees' " +
             std::to_string(s.mnFrontLeaves) + " leaf pixels;";
  if (s.mCurveChange < 0 || s.mCurveChange > 8)
    fault += " the curved wall before the portal changes by " + std::to_string(s.mCurveChange) + ";";
  if (s.mnPortalChanged * 8 <= s.mnPortalSquare)
    fault += " the portal changes " + std::to_string(s.mnPortalChanged) + " of its " +
             std::to_string(s.mnPortalSquare) + " pixels;";
  if (s.mnPyramidBelow < size * size / 1000 || s.mnPyramidAbove > 0)
    fault += " the portal shows the pyramid in " + std::to_string(s.mnPyramidAbove) +
             " pixels of its upper half and " + std::to_string(s.mnPyramidBelow) + " of its lower;";
  if (fault.empty())
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << fault << "\n  " << SaveTestImage(s.mMirror.data(), size, size, prefix + "mirror")
         << "\n  " << SaveTestImage(s.mMirrorPlain.data(), size, size, prefix + "mirror_plain")
         << "\n  " << SaveTestImage(s.mPortal.data(), size, size, prefix + "portal")
         << "\n  " << SaveTestImage(s.mPortalPlain.data(), size, size, prefix + "portal_plain");
}

// Close before the hall's camera portal, the gallery's mirror far behind it on the screen: the
// camera portal stands before the mirror there, and its view shows no grove.
const float kDemoPortalBeforeMirrorCamera[6] = {-120, -60, 96, 0, 0, 0};
// Over the gallery's grove looking away from the mirror: the mirror is among the view's items,
// but nothing of it is on the screen.
const float kDemoUndrawnPortalCamera[6] = {223.4f, 93.5f, 135, 13.7f, -66.5f, 0};

// The portal pass where portals meet, in square frames with the demo's camera portal placed: the
// frame before the camera portal with its portals against the frame with r_NoPortals set, and
// then the frame over the grove against the same with r_NoPortals set.
struct SDemoPortalPassScores
{
  int mnPortalChanged = 0;     // pixels the portal's picture changes by more than 24
  int mnReflectedLeaves = 0;   // leaf pixels of the portals' frame that the plain frame lacks
  int mnUndrawnChanged = 0;    // pixels that the undrawn mirror changes by anything
  std::vector<unsigned char> mBefore, mBeforePlain, mUndrawn, mUndrawnPlain;
};
inline bool DemoPortalPassScores(CDemoSession& session, const CModel* world, int size, SDemoPortalPassScores* s)
{
  // The undrawn mirror's frame right after a frame that draws portals.
  if (!DemoPortalFrames(session, world,
                        {{kDemoPortalBeforeMirrorCamera, false, &s->mBeforePlain},
                         {kDemoPortalBeforeMirrorCamera, true, &s->mBefore},
                         {kDemoUndrawnPortalCamera, true, &s->mUndrawn},
                         {kDemoUndrawnPortalCamera, false, &s->mUndrawnPlain}}))
    return false;
  const size_t bytes = (size_t)size * size * 4;
  if (s->mBefore.size() != bytes || s->mBeforePlain.size() != bytes || s->mUndrawn.size() != bytes ||
      s->mUndrawnPlain.size() != bytes)
    return false;
  for (size_t i = 0; i < bytes; i += 4)
  {
    const unsigned char *shown = &s->mBefore[i], *plain = &s->mBeforePlain[i];
    s->mnPortalChanged += abs(shown[0] - plain[0]) > 24 || abs(shown[1] - plain[1]) > 24 ||
                          abs(shown[2] - plain[2]) > 24;
    s->mnReflectedLeaves += DemoIsLeaf(shown) && !DemoIsLeaf(plain);
    s->mnUndrawnChanged += memcmp(&s->mUndrawn[i], &s->mUndrawnPlain[i], 3) != 0;
  }
  return true;
}

// The checks of those scores: the camera portal's picture over a quarter of the frame before it,
// without the mirror's reflected grove, and the frame whose mirror is not drawn that of
// r_NoPortals to the bit. The frames of a failed check are saved under `prefix`.
inline ::testing::AssertionResult DemoPortalPassHolds(CDemoSession& session, const CModel* world, int size,
                                                      const std::string& prefix)
{
  SDemoPortalPassScores s;
  if (!DemoPortalPassScores(session, world, size, &s))
    return ::testing::AssertionFailure() << "no camera portal placed, or no frames";
  std::string fault;
  if (s.mnPortalChanged <= size * size / 4 || s.mnReflectedLeaves > 0)
    fault += " before the camera portal, its picture changes " + std::to_string(s.mnPortalChanged) +
             " pixels, " + std::to_string(s.mnReflectedLeaves) + " of them to the mirror's leaves: " +
             SaveTestImage(s.mBefore.data(), size, size, prefix + "portal_before_mirror") + " " +
             SaveTestImage(s.mBeforePlain.data(), size, size, prefix + "portal_before_mirror_plain") + ";";
  if (s.mnUndrawnChanged)
    fault += " the mirror not drawn changes " + std::to_string(s.mnUndrawnChanged) + " pixels: " +
             SaveTestImage(s.mUndrawn.data(), size, size, prefix + "undrawn_mirror") + " " +
             SaveTestImage(s.mUndrawnPlain.data(), size, size, prefix + "undrawn_mirror_plain") + ";";
  if (fault.empty())
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << fault;
}

// Beside the hall's camera portal, turned towards it: the portal's view shows the gallery's grove
// with the mirror behind it.
const float kDemoMirrorInPortalCamera[6] = {-99, -60, 96, 0, -45, 0};

// A portal seen inside another portal's view is not opened (r_PortalsRecursive 0): it shows what
// lies behind it, never a white panel. The frame from that camera has no white pixels, and the
// mirror is there to see: opened (r_PortalsRecursive 1) it changes the camera portal's picture.
// The frames of a failed check are saved under `prefix`.
inline ::testing::AssertionResult DemoUnopenedPortalShowsWhatLiesBehind(CDemoSession& session, const CModel* world,
                                                                        int size, const std::string& prefix)
{
  std::vector<unsigned char> shown, opened;
  if (!DemoPortalFrames(session, world, {{kDemoMirrorInPortalCamera, true, &shown}}))
    return ::testing::AssertionFailure() << "no camera portal placed";
  session.mpHost->mVariables.Set("r_PortalsRecursive", "1");
  DemoPortalFrames(session, world, {{kDemoMirrorInPortalCamera, true, &opened}});
  session.mpHost->mVariables.Set("r_PortalsRecursive", "0");
  if (shown.size() != (size_t)size * size * 4 || opened.size() != shown.size())
    return ::testing::AssertionFailure() << "no frames";
  int white = 0, mirror = 0;
  for (size_t i = 0; i < shown.size(); i += 4)
  {
    white += shown[i] >= 250 && shown[i + 1] >= 250 && shown[i + 2] >= 250;
    mirror += abs(shown[i] - opened[i]) > 24 || abs(shown[i + 1] - opened[i + 1]) > 24 ||
              abs(shown[i + 2] - opened[i + 2]) > 24;
  }
  if (white == 0 && mirror > size * size / 200)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << white << " white pixels; the opened mirror changes " << mirror
                                       << ": " << SaveTestImage(shown.data(), size, size, prefix + "unopened_mirror")
                                       << " " << SaveTestImage(opened.data(), size, size, prefix + "opened_mirror");
}

// Cameras in the hall looking into the misty room: turned so that the camera portal stays out of
// view, comes into it, and from the hall's middle. Points of the misty room's walls, floor and
// ceiling, each fogged by the room's depth fog.
const float kDemoFogCameras[3][6] = {
    {-150, 40, 96, 0, -6, 0}, {-150, 40, 96, 0, -18, 0}, {-200, 0, 96, 0, 0, 0}};
const float kDemoFogSpots[5][3] = {
    {128, -192, 96}, {64, 192, 96}, {128, 0, 0}, {200, -100, 192}, {40, 120, 60}};

// The misty room's fog the same with the demo's camera portal (an entity drawn before the world's
// fog) or the grove's trees (effects of the world, drawn as entities) as without either, from each
// fog camera: a world surface is fogged in the world's space, never in the last entity's. The
// frames of a failed check are saved under `prefix`.
inline ::testing::AssertionResult DemoWorldFogHolds(CDemoSession& session, const CModel* world, int size,
                                                    const std::string& prefix)
{
  CCObject worldObject{}, portal{};
  if (!PlaceDemoCameraPortal(session, world, &portal))
    return ::testing::AssertionFailure() << "no camera portal placed";
  std::vector<CCObject*> list = {&worldObject, &portal};
  auto frame = [&](const float* camera, bool entities, bool trees, std::vector<unsigned char>* out) {
    session.mpHost->mVariables.Set("r_Trees", trees ? "1" : "0");
    SHostView view = session.View(camera);
    if (entities)
    {
      view.mnEntities = (int)list.size();
      view.mpEntities = list.data();
    }
    session.Frame(view, 1.0f, out);
  };
  const char* const kWith[2] = {"portal", "trees"};
  std::string fault;
  int compared = 0;
  for (size_t c = 0; c < std::size(kDemoFogCameras); c++)
  {
    const float* camera = kDemoFogCameras[c];
    std::vector<unsigned char> bare, shown[2];
    frame(camera, false, false, &bare);
    frame(camera, true, false, &shown[0]);
    frame(camera, false, true, &shown[1]);
    for (int w = 0; w < 2; w++)
    {
      if (shown[w].size() != (size_t)size * size * 4 || bare.size() != shown[w].size())
        return ::testing::AssertionFailure() << "no frames";
      std::string here;
      for (const float* p : kDemoFogSpots)
      {
        const int change = DemoChangeAt(shown[w], bare, camera, p, size);
        compared += change >= 0;
        if (change > 3)
          here += " (" + std::to_string((int)p[0]) + "," + std::to_string((int)p[1]) + "," +
                  std::to_string((int)p[2]) + ") changes by " + std::to_string(change) + ";";
      }
      if (here.empty())
        continue;
      const std::string name = prefix + "fog" + std::to_string(c) + "_" + kWith[w];
      fault += "\n  camera " + std::to_string(c) + " with the " + kWith[w] + ":" + here + " " +
               SaveTestImage(shown[w].data(), size, size, name) + ", " +
               SaveTestImage(bare.data(), size, size, name + "_bare");
    }
  }
  session.mpHost->mVariables.Set("r_Trees", "1");
  if (compared < 20)
    fault += "\n  only " + std::to_string(compared) + " of the points are in view";
  if (fault.empty())
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << fault;
}

// The hall with r_ShowLines 1 against the same frame without: the pixels the lines change, and
// of them the white ones. The lines are white whatever the surfaces' textures, lightmaps and
// vertex colours.
struct SDemoLines
{
  int mnChanged = 0, mnWhite = 0;
  std::vector<unsigned char> mLines, mBare;
};
inline SDemoLines DemoHallLines(CDemoSession& session)
{
  SDemoLines s;
  for (const char* on : {"1", "0"})
  {
    session.mpHost->mVariables.Set("r_ShowLines", on);
    SHostView view = session.View(kDemoHallCamera);
    session.Frame(view, 1.0f, *on == '1' ? &s.mLines : &s.mBare);
  }
  for (size_t i = 0; i + 3 < s.mLines.size() && s.mBare.size() == s.mLines.size(); i += 4)
  {
    const unsigned char *a = &s.mLines[i], *b = &s.mBare[i];
    if (abs(a[0] - b[0]) > 24 || abs(a[1] - b[1]) > 24 || abs(a[2] - b[2]) > 24)
    {
      s.mnChanged++;
      s.mnWhite += a[0] >= 200 && a[1] >= 200 && a[2] >= 200;
    }
  }
  return s;
}

// Looking down at the hall's floor from the eye: the detail light's spot lies under it.
const float kDemoDetailCamera[6] = {-100, 0, 96, 60, 180, 0};
// A point of the floor well inside the spot (its colour is the dot's, at 0.3 of the spot's half
// width from the middle), and points outside it: the floor beyond its square and the end wall.
const float kDemoDetailSpot[3] = {-130, 0, 0};
const float kDemoDetailFar[2][3] = {{-235, 30, 0}, {-256, 0, 20}};

// The floor under the eye with "r_DetailTextures" 1 against the same frame without: the largest
// gain of a channel at the spot's point and the largest change at the far points (-1 when one is
// off the frame; the detail steps' grey is 127, so 1 is the most a neutral detail gives). The
// session's data root must give "Detail/dirty".
struct SDemoDetail
{
  int mSpotGain = -1, mFarChange = 0;
  std::vector<unsigned char> mDetail, mBare;
};
inline SDemoDetail DemoDetailFrames(CDemoSession& session, int size)
{
  SDemoDetail s;
  for (const char* on : {"1", "0"})
  {
    session.mpHost->mVariables.Set("r_DetailTextures", on);
    SHostView view = session.View(kDemoDetailCamera);
    session.Frame(view, 1.0f, *on == '1' ? &s.mDetail : &s.mBare);
  }
  int x = 0, y = 0;
  if (s.mDetail.size() != (size_t)size * size * 4 || s.mBare.size() != s.mDetail.size() ||
      !DemoProject(kDemoDetailCamera, kDemoDetailSpot, size, &x, &y))
    return s;
  const unsigned char *a = &s.mDetail[((size_t)y * size + x) * 4], *b = &s.mBare[((size_t)y * size + x) * 4];
  s.mSpotGain = std::max({a[0] - b[0], a[1] - b[1], a[2] - b[2]});
  for (const float* p : kDemoDetailFar)
  {
    const int change = DemoChangeAt(s.mDetail, s.mBare, kDemoDetailCamera, p, size);
    s.mFarChange = change < 0 || s.mFarChange < 0 ? -1 : std::max(s.mFarChange, change);
  }
  return s;
}

// In the yard, looking up past the gallery's open end: the birch's crown there rises past the
// gallery's ceiling (z 192), beyond the box of the leaf that lists the tree, and a twig of it shows
// against the sky at the frame's left edge.
const float kDemoTreetopCameras[2][6] = {{600, -150, 60, -44, 52, 0}, {600, -150, 60, -44, 55, 0}};

// Trees drawn by the runs each view's frustum reaches, world effects that reach past the boxes of
// their leaves, and portal views that leave out the world faces beyond their rectangles or behind
// their clip planes, give the frame they give drawn whole (r_NoCull 1): from both portal cameras,
// whose portal views see the grove's trees and the rooms' walls through small rectangles, in the
// grove, where trees stand across the frame's edges, and from the treetop cameras, where only a
// twig of a crown is in view. A run, face or tree left out that should be seen would take a piece
// of bark, leaves or wall away; r_NoCull's other culling moves a few pixels at the frame's edge by
// a few levels, so a pixel counts only past 8. The frames of a camera that differs are saved under
// `prefix`.
inline ::testing::AssertionResult DemoViewCullingKeepsTheFrame(CDemoSession& session, const CModel* world,
                                                           int width, int height, const std::string& prefix)
{
  CCObject worldObject{}, portal{};
  if (!PlaceDemoCameraPortal(session, world, &portal))
    return ::testing::AssertionFailure() << "no camera portal placed";
  std::vector<CCObject*> list = {&worldObject, &portal};
  auto frame = [&](const float* camera, const char* noCull) {
    std::vector<unsigned char> out;
    session.mpHost->mVariables.Set("r_NoCull", noCull);
    SHostView view = session.View(camera);
    view.mnEntities = (int)list.size();
    view.mpEntities = list.data();
    session.Frame(view, 1.0f, &out);
    return out;
  };
  std::string fault;
  const struct
  {
    const char* mName;
    const float* mCamera;
  } kCameras[] = {{"portal", kDemoPortalCamera},        {"mirror", kDemoMirrorCamera},
                  {"grove", kDemoGroveCamera},          {"treetop52", kDemoTreetopCameras[0]},
                  {"treetop55", kDemoTreetopCameras[1]}};
  for (const auto& c : kCameras)
  {
    const std::vector<unsigned char> runs = frame(c.mCamera, "0"), whole = frame(c.mCamera, "1");
    int differ = 0;
    for (size_t i = 0; i + 3 < runs.size() && i + 3 < whole.size(); i += 4)
      differ += abs(runs[i] - whole[i]) > 8 || abs(runs[i + 1] - whole[i + 1]) > 8 ||
                abs(runs[i + 2] - whole[i + 2]) > 8;
    if (runs.size() != (size_t)width * height * 4 || whole.size() != runs.size() || differ)
      fault += std::string("\n  ") + c.mName + ": " + std::to_string(differ) + " pixels differ: " +
               SaveTestImage(runs.data(), width, height, prefix + c.mName + "_runs") + " " +
               SaveTestImage(whole.data(), width, height, prefix + c.mName + "_whole");
  }
  session.mpHost->mVariables.Set("r_NoCull", "0");
  if (fault.empty())
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << fault;
}
