// The sky pass both back-ends draw: scrolling cloud layers (plain, or with colour gradients
// around the sky's tess point), the faces of the sky box and the lightning bolt while a flash is
// on, with the strike schedule behind it. Everything is built around the eye each frame; the
// back-end squeezes the depth to the far plane around the pass and does the binds and draws that
// a painter is asked for, in the order the pass asks.
#pragma once

struct SEfLayer;
struct STexPic;

// A vertex of the sky: position around the eye, texture coordinates, and colour as the effector
// compiler stored it (red and blue exchanged where the back-end wants them so).
struct SSkyVertex
{
  float mPos[3];
  float mSt[2];
  float mColor[4];
};

// What a back-end does for the sky pass. The pass calls these in its own order; the painter
// turns them into its device's calls.
class CSkyPainter
{
public:
  // Cull mode none, once the strike schedule is done.
  virtual void mfCullNone() = 0;
  // A cloud layer's first texture and its render-state word.
  virtual void mfBindCloudLayer(const SEfLayer& layer) = 0;
  // The outline of r_ShowLines: the white texture in line state, over everything.
  virtual void mfBeginOutline() = 0;
  // The faces of the box in render-state word `state`.
  virtual void mfBeginFaces(unsigned state) = 0;
  virtual void mfBindFace(STexPic* pic) = 0;
  // A layer of the lightning effector: its first texture and its render-state word.
  virtual void mfBindBoltLayer(const SEfLayer& layer) = 0;
  // One triangle fan of `n` vertices (at most 6).
  virtual void mfDrawFan(const SSkyVertex* v, int n) = 0;

  // A gradient layer binds before its fans rather than at its first visible fan.
  bool mbBindGradientFirst = false;
  // The vertex colour of the outline pass.
  float mOutlineColor[4] = {1, 1, 1, 1};

protected:
  ~CSkyPainter() = default;
};

// Whether the sky pass draws this frame: a world sky box that some sky surface shows (or
// r_SkyAlways), no flat sky, and, when `zoneStandsIn`, no sky zone drawing in its place.
bool SkyPassWanted(bool zoneStandsIn);
// The pass between the back-end's depth set-up and its restore: the strike schedule, cull mode
// none, the cloud layers, the box faces and the bolt.
void SkyPass(CSkyPainter& painter);

// A corner (s, t in [-1, 1]) of sky-box face `face` (0 to 5, see the face table): its position
// around the current view's eye and its texture coordinates, kept off the texture's edges.
void SkyBoxVertex(float s, float t, int face, float* pos, float* st);
// A point of sky space placed around the current view's eye.
void SkyPoint(const float* point, float* out);

// The render state that closes the pass: the blending kept, depth writes on.
const unsigned SKY_STATE_AFTER = 0x1FF;
// The state of r_ShowLines's outline: lines, no depth test, no blending, no depth writes.
const unsigned SKY_STATE_OUTLINE = 0x11000;
