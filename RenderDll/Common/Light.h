// The light operations of a back-end: lightmap page uploads and light-style re-blends. Holds no
// data; the slot order is the contract between the world code and both back-ends.
#pragma once

class CModel;
class CRender3D;
struct SSurface;
struct STexPic;

class CLight
{
public:
  // Resets (1 ordinary styles, 4 flare styles: to black) or refreshes from the view (2, 8) the
  // style colours of every lit world surface, and has each page holding such surfaces re-blended.
  void mfResetStyles(int flags);
  // Takes the view's colours into a drawn surface's style entries; when one changed, queues the
  // surface on its page's list and returns the page number, else 0. With checking off (both
  // switches set, a YelvarMap, no entries) it returns the value of r_NoLightStylesFlare.
  int mfCheckStyles(SSurface* surface);
  // The blended pages went with the device's textures: every style of the world counts as
  // unblended (black), so that the next check of a lit surface queues its page's re-blend.
  void mfForgetStyles();

  // The record of an internally built texture that GL holds under `handle`: found by name
  // (without case) when loaded, else made in the first free slot from `first` on; null when the
  // table is full. Parvane's lightmap pages and video surface use it, so Parvane defines it;
  // Quillax makes its textures through its device.
  STexPic* mfBuildTexImage(const char* name, int width, int height, int handle, int first = 0);

  virtual void mfUploadBlock(unsigned char* texels) = 0;   // 0: 128 x 128 RGBA page
  virtual void mfBeginUploadBlocks(CModel* world) = 0;     // 1
  virtual void mfEndUploadBlocks() = 0;                    // 2
  virtual int mfUpdateStyles(STexPic* page) = 0;           // 3: 1, Quillax 0 when it has no copy

protected:
  ~CLight() = default;
};

extern CLight* gpLight;

// Lightmap pages of the back-end, in upload order: a surface's lightmap number indexes this.
const int MAX_LIGHTSURFS = 512;
extern STexPic* gLightmapPics[MAX_LIGHTSURFS];
// Pages uploaded since the last mfBeginUploadBlocks; the number the next page gets.
extern int gnLightmapPics;

// Per lightmap page, the surfaces whose light-style colours changed (linked by mpNextDirty); the
// page's update reads the list and its caller empties it.
extern SSurface* gDirtyLightmapLists[MAX_LIGHTSURFS];
// Takes the surfaces of one world, `count` from `first`, off every page's list: a world that goes
// leaves none of its surfaces for a later update to read.
void ForgetWaitingSurfaces(const SSurface* first, int count);

// The rectangle over a surface's light-style patches in its page (x, y, width, height in texels),
// clipped to the page; false when it is empty.
bool SurfaceStyleRect(const SSurface& surface, int* rect);

// Adds each lit style patch of a surface (not black, with a style page) over its place in the
// page being drawn, through the renderer's partial pictures with `flags` and the style's colour.
void DrawStylePatches(CRender3D* r, const SSurface& surface, int flags);

// The view's light-style colours: per style number red, green, blue and a spare float. Null when
// the view gave none (every style black) and outside the host's frame: each frame takes them from
// the host's view record and lets go of them at its end, since the host may free its array once
// the frame is drawn.
const int MAX_LIGHT_STYLES = 256;
extern const float* gpLightStyleColors;
