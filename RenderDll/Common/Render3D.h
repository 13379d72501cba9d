// CRender3D: the renderer the host drives. Its virtual operations keep the host's slot order;
// each back-end implements the pure ones and the common code implements the rest.
#pragma once

#include <climits>
#include <cmath>
#include <cstdio>

#include "RenderDll/Common/Effectors/EffectorHolds.h"
#include "RenderDll/Common/Font.h"
#include "Shared/RendMemory.h"

class CModel;
class CRendElement;
class CTexProcedure;
class CREParticleSpray;
struct SEffector;
struct SEfLayer;
struct STexPic;
struct STexLayer;
struct SHostView;
struct SHostFog;
struct SRenderView;
struct SPortalGroup;
struct SPortalCandidate;
struct SOrientation;
struct SRendItem;
struct SLightMaterial;
struct SEfFlare;

// Screen or source rectangle of the picture operations: x, y, width, height (y downwards).
struct SPicRect
{
  int x, y, width, height;
};

// A picture size computed in floats from the host's scales, truncated to an int: a NaN gives 0
// and values beyond an int stop at its ends, so that no conversion overflows.
inline int PicSizeOf(double v)
{
  if (std::isnan(v))
    return 0;
  if (v >= (double)INT_MAX)
    return INT_MAX;
  if (v <= (double)INT_MIN)
    return INT_MIN;
  return (int)v;
}

// The render-state word of the 2D layer's picture, point and line flags: bit 0 blends with the
// source alpha without the depth test (0x10065); otherwise the flags are the state word, without
// the depth test.
unsigned int PictureState(int flags);

// The host's fog as both back-ends give it to their device (CRender3D::mfViewFog).
struct SViewFog
{
  float mStart, mEnd;          // the linear fog's, in world units: the end always beyond the start
  float mDensity;              // the exponential fogs' per world unit; the linear mode's is the range
};

// A render routine of an effector render kind; draws one layer of the current batch.
typedef void (*PFN_RenderRoutine)(SEfLayer* layer);

// The capability word mFeatures: the same bit values in both back-ends.
enum ERenderFeature
{
  RFT_MULTITEXTURE = 0x1,
  RFT_BUMP_DOT3 = 0x2,
  RFT_BUMP_EMBM = 0x4,
  RFT_PALETTED = 0x8,
  RFT_HWGAMMA = 0x10,
  RFT_TEXENV_ADD = 0x20,
  RFT_COMPRESSED = 0x40,
  RFT_STEREO = 0x80,
  RFT_ANISOTROPIC = 0x100,
  RFT_CUBEMAP = 0x400,
  RFT_SECONDARY_COLOR = 0x800,
  RFT_TEXENV_COMBINE4 = 0x1000,
  RFT_TEXGEN_REFLECTION = 0x2000,
  RFT_TEXGEN_EMBOSS = 0x4000,
  RFT_HW_GF2 = 0x10000,
  RFT_HW_GF3 = 0x20000,
  RFT_VERTEX_PROGRAM = 0x100000,
  RFT_REGISTER_COMBINERS = 0x200000,
  RFT_REGISTER_COMBINERS2 = 0x400000,
  RFT_TEXTURE_SHADER = 0x800000,
  RFT_TEXTURE_RECTANGLE = 0x1000000,
  RFT_NO_MIPMAPS = 0x2000000,
  RFT_DEPTH_READ = 0x4000000,
};

// The open's line on the hardware effectors the capability word chose (GeForce2 or GeForce3
// chips, or none), with its newline.
const char* HWEffectorsLine(int features);

class CRender3D
{
public:
  // Memory of renderer objects comes from and goes back to the host allocator.
  static void* operator new(size_t size) { return RendNew(size); }
  static void* operator new(size_t, void* place) { return place; }
  static void operator delete(void* block) { RendDelete(block); }

  // Fonts and text (0 to 9).
  virtual char** mfWrapText(const char* text, int font, int* widest);
  virtual int mfPrintText(const char* text, int flags, int rightLimit, int flush);
  virtual char** mfMeasureText(const char* text, int font, int* width, int* height);
  virtual int mfDrawChar(int ch, int x, int y, const float* colour, float scaleX, float scaleY);
  virtual void mfSetFont(int font);
  virtual int mfGetFont();
  virtual SFontInfo* mfGetFontInfo();
  virtual void mfGetCharSize(int ch, int* width, int* height);
  virtual int mfGetCharWidth(int ch);
  virtual int mfGetCharHeight(int ch);

  // 10: the back-end destructor does the work; the base forgets the host variable it found,
  // which belongs to the host that made this renderer.
  virtual ~CRender3D();

  virtual int mfOpen(const char* caption) = 0;                                   // 11
  virtual int mfSetActive(int active) = 0;                                       // 12
  virtual int mfClose(int restart) = 0;                                          // 13
  virtual int mfGetBackEndKind();                                                // 14
  virtual int mfLock(int unused, float eye, float time, float objTime) = 0;      // 15
  virtual void mfUnLock() = 0;                                                   // 16
  virtual int mfSetFog(SHostFog* fog);                                           // 17
  virtual void mfAllocRenderBuffer() = 0;                                        // 18
  virtual void mfRenderFrame(SHostView* view) = 0;                               // 19
  virtual CModel* mfLoadModel(const char* name, int flags);                      // 20
  virtual int mfIsOpen();                                                        // 21
  virtual int mfClearColor(int buffers, float r, float g, float b, float a) = 0; // 22
  virtual void mfPrintRenderStatus(int unused);                                  // 23
  virtual int mfPrintEchoReply(long reply);                                      // 24
  virtual void mfDrawPoints(const float* verts, int count, const float* colour, int flags) = 0;
  virtual void mfDrawLines(const float* verts, int count, const float* colour, int flags) = 0;
  virtual int mfDrawPicForName(const char* name, int x, int y, int w, int h, int flags) = 0;
  virtual int mfDrawPicForNum(int num, int x, int y, int w, int h, int flags) = 0;       // 28
  virtual int mfDrawPicForTex(STexPic* pic, int x, int y, int w, int h, int flags) = 0;  // 29
  virtual int mfDrawPic(int x, int y, int w, int h, int flags) = 0;                      // 30
  virtual int mfDrawPartialPicForTex(STexPic* pic, SPicRect* dst, SPicRect* src,
                                     const float* colour, int flags) = 0;                // 31
  virtual int mfDrawPartialPicForNum(int num, SPicRect* dst, SPicRect* src,
                                     const float* colour, int flags) = 0;                // 32
  virtual int mfDrawEfForName(const char* name, int x, int y, int w, int h, const float* colour);
  virtual int mfDrawEfForNum(int id, int x, int y, int w, int h, const float* colour);
  virtual int mfDrawEf(SEffector* ef, int x, int y, int w, int h, const float* colour);
  virtual int mfDrawPartialEfForName(const char* name, SPicRect* dst, SPicRect* src,
                                     const float* colour);
  virtual int mfDrawPartialEfForNum(int id, SPicRect* dst, SPicRect* src, const float* colour);
  virtual int mfDrawPartialEf(SEffector* ef, SPicRect* dst, SPicRect* src, const float* colour,
                              float scaleS, float scaleT);                               // 38
  virtual int mfPrepareEf(SEffector* ef);                                               // 39
  virtual void mfClearRendItems();                                                      // 40
  virtual void mfFlush2D(int sort);                                                     // 41
  virtual void mfRB_End() = 0;                                                          // 42
  virtual int mfGetTexForName(const char* name, int flags) = 0;                         // 43
  virtual int mfGetPicForNum(int num, unsigned char** pixels, int* width, int* height,
                             int* bindHandle) = 0;                                      // 44
  virtual void mfReadPixels(unsigned char* out) = 0;                                    // 45
  virtual int mfReadAllImgFiles(SEffector* ef, STexLayer* layer, struct STexSequence* seq,
                                const char* pattern);                                   // 46
  virtual STexPic* mfLoadTexture(const char* name, int flags, int a, int b) = 0;        // 47
  virtual int mfCreateSubTexture(int num, int width, int height, STexPic* templ,
                                 const unsigned char* pixels, int bytes) = 0;           // 48
  virtual STexPic* mfLoadPalTexture(const char* name, int flags, int a, int b, int c) = 0;
  virtual void mfUploadTexture(int num, const unsigned char* pixels, int width, int height,
                               int flag, int value) = 0;                                // 50
  virtual int mfUpdateTexture(STexPic* pic, const unsigned char* data, int a, int b, int c,
                              int d, int e) = 0;                                        // 51
  virtual void mfSetTexture(int num, int flags) = 0;                                    // 52
  virtual STexPic* mfCreateTexture(const char* name, int width, int height, int flags,
                                   const unsigned char* pixels, int kind) = 0;          // 53
  virtual void mfSetTexSequence(STexLayer* layer, int flags, int stage);                // 54
  virtual int mfCreateVideoSurface(int width, int height, int bits, int* texWidth,
                                   int* texHeight) = 0;                                 // 55
  virtual void mfFreeVideoSurface(int num) = 0;                                         // 56
  virtual void mfUpdateVideoSurface(int num, int bits, const unsigned char* frame) = 0; // 57
  virtual unsigned char* mfGetGammaTable() = 0;                                         // 58
  virtual unsigned char* mfGetPreGammaTable() = 0;                                      // 59
  virtual int mfRebindTextures() = 0;                                                   // 60
  virtual SEffector* mfEfForName(const char* name, int lightmap, int type, int flags);  // 61
  virtual SEffector* mfCopyEf(SEffector* ef);                                           // 62
  virtual void mfFreeEf(SEffector* ef);                                                 // 63
  virtual CTexProcedure* mfProcForName(const char* name, int type);                     // 64
  virtual void mfClearPolys();                                                          // 65
  virtual void mfAddPoly(int id, int count, const float* verts);                        // 66
  virtual PFN_RenderRoutine mfGetRenderRoutine(int kind) = 0;                           // 67
  virtual void mfBuildDefault() = 0;                                                    // 68
  virtual void mfFreeResources(int flags) = 0;                                          // 69
  virtual const char* mfGetDriverName() = 0;                                            // 70
  virtual int mfSetDriverName(const char* name) = 0;                                    // 71
  virtual int mfBeginScenePass(int first) = 0;                                          // 72
  virtual int mfRenderWarpZone(SPortalGroup* portal, SRenderView* view) = 0;            // 73
  virtual int mfDrawParticles(CREParticleSpray* spray, int value) = 0;                  // 74
  virtual int mfSetHWMaterial(SLightMaterial* material, int flag) = 0;                  // 75
  virtual void mfEnableHWLights(int on) = 0;                                            // 76
  virtual void mfPrintUsage() = 0;                                                      // 77
  virtual int mfGetStencilShadows();                                                    // 78
  virtual CRendElement* mfCreateRE(int type);                                           // 79
  virtual char** mfGetEfFiles(int category);                                            // 80
  virtual char** mfListEfInFile(const char* file, int category);                        // 81
  virtual void* mfGetSystemTable(int number);                                           // 82
  virtual void* mfGetFlares();                                                          // 83
  virtual void* mfGetCurFlare();                                                        // 84
  virtual void* mfGetEfProcedures();                                                    // 85
  virtual void* mfGetEfInfoTable();                                                     // 86

  // Batch start, defined by each back-end: opens the render batch for an effector, for the 3D
  // scene with fog volume `fog` (0 none), or for screen-space geometry. Neither draws: the caller
  // ends the previous batch first (mfRB_End), else it is dropped.
  void mfRB_Begin(SEffector* ef, int fog);
  void mfRB_Reset(SEffector* ef);

  // The screen counterpart of mfAddPoly: a polygon of `count` vertices (x, y, colour, s, t) of the
  // effector `id` for the next 2D flush.
  void mfAddPoly2D(int id, int count, const float* verts);

  // Not virtual: loads the four fonts' glyph tables; 1 when at least one loaded.
  int mfLoadFonts();

  // What a full close gives back besides the resources: the effectors are gone, so nothing points
  // at the registry's loaded scripts and light materials, the texture records or the fonts'
  // effectors any more, and the next open makes them all again.
  void mfFreeLoaded();

  // Not virtual: formats into the log file when it is open.
  void mfLog(const char* format, ...);

  // Zeroes the frame counters and the per-frame view members.
  void mfResetFrameStats();

  // The view's render items, in the order the view operation calls them: the world transform
  // and frustum of gCurView, then the world, the entities, the sprites and the world polygons.
  void mfSetWorldTransform();
  void mfSetFrustum();
  void mfAddPolys();
  void mfMarkLeaves();
  void mfOccludeBspWorld();
  void mfOccludeObjects();
  void mfAddSprites();
  // What the draw loop sets for each entity item: the entity's transform (axes as rows), the
  // dynamic lights in its space (or back in the world's), and its light at an origin.
  void mfSetObjectTransform(const float* origin, const float (*axes)[3]);
  void mfLightsToObjectSpace();
  void mfLightsToWorldSpace();
  void mfCalcEntityLight(const float* origin);
  // The portal pass over a view's sorted items: draws the portal groups at their head and returns
  // how many items it looked at. The view through one group: fills `out` from `cur`, 1 when the
  // portal is seen and drawn, 0 when not.
  int mfRenderPortals(SRendItem* first, int count);
  int mfRenderPortalView(SPortalGroup* group, int entity, SRenderView* cur, SRenderView* out);
  // Puts a surface into the group of its plane and entity among the first `count` groups, opening
  // one when none matches and there is room; returns the new group count.
  int mfAddPortalSurface(const SPortalCandidate& surface, int count, SPortalGroup* groups);
  // The portal surface's frame and its camera's, the point whose leaf the view through it looks
  // from, and whether it is a mirror. 0 when the element's entity has no render object.
  int mfGetPortalOrientations(CRendElement* re, int entity, SOrientation* surface,
                              SOrientation* camera, float* visOrigin, int* mirror);
  // out = camera origin + sum over i of ((point - surface origin) . surface axis i) x camera axis i.
  void mfMirrorPoint(const float* point, const SOrientation& surface, const SOrientation& camera,
                     float* out);

  // The batch's evaluation, called by the back-end's batch end: the effector's deforms once, the
  // fog factors of a fog pass, and for every layer its coordinate sets and its colours.
  void mfEvalDeforms();
  void mfEvalTexCoords(SEfLayer* layer);
  void mfEvalFog();
  void mfEvalColors(SEfLayer* layer);

  // The fog's start, end and density from the range mfSetFog kept.
  SViewFog mfViewFog() const;

  // Fills the screen around a view that does not start at the window's left edge with tiles of
  // the r_BorderTexture picture.
  void mfDrawBorderTiles();

  // Members shared by both back-ends, in this order.
  int mWidth = 0, mHeight = 0;        // display size, pixels
  // Buffer bits of the open mode.
  int mDepthBits = 0, mColorBits = 0, mStencilBits = 0, mAlphaBits = 0;
  int mbFullScreen = 0;                // 1 full screen, 0 window
  unsigned char mTexStageMode[8] = {};  // texture-environment mode per unit or stage
  SFontInfo mFonts[4] = {};            // the bitmap fonts
  int mnCurFont = 0;                   // selected font, 0 to 3
  int mFeatures = 0;                   // capability bits RFT_
  int mbFrameCleared = 0;              // set by the frame's first scene pass
  struct
  {
    int mnCluster;                     // -1 = none
    void* mpLeaf;
    int mbNoVis;                       // the marks are every leaf's (r_NoVis), not the PVS's
  } mOldViews[2] = {{-1, nullptr, 0}, {-1, nullptr, 0}};  // per world-walk mode: the view
                                                          // cluster and leaf marked
  float mDepthMin = 0, mDepthMax = 0;  // depth range of the current scene partition
  int mFogMode = 0;                    // 0 none, 1 linear, 2 exp, 3 exp2
  float mFogRGB[3] = {};               // each 0 to 1
  float mFogRange = 0;                 // range or density: above 0 and finite while a fog is on
  int mnPortalDepth = 0;               // levels of portal views open around the view being
                                       // drawn: 0 in the main view, at most MAX_PORTAL_DEPTH
  void* mpCurPortal = nullptr;         // portal group being drawn (an SPortalGroup); none in the
                                       // main view, and before the first frame
  int mnPortalGroups = 0, mnPortalViews = 0;  // groups found and views drawn this frame
  // Depth slices of the frame's portal views and the one being drawn (0 the main view); the
  // portal pass writes them, the frame's reset clears them.
  int mnDepthPartitions = 0, mnCurPartition = 0;
  FILE* mLogFile = nullptr;            // the renderer log, null when closed
  // The frame's counts: effectors drawn, vertices, indices times layers ("Render triangles"),
  // indices (also called mnFrameIndicesByPass), elements.
  int mnRendEffectors = 0, mnRendVerts = 0, mnRendPassIndices = 0, mnRendIndices = 0,
      mnRendElements = 0;
  float mfOverdrawSamples = 0;         // stencil samples summed by the overdraw measurement
  // Fast vertex memory: waits on unfinished fences, and fence slots taken (also called
  // mnFencesPending, mnFences).
  int mnStalledFences = 0, mnFenceUses = 0;
  STexPic* mpNoTexture = nullptr;      // "T00/notex"
  STexPic* mpWhiteTexture = nullptr;   // "T00/white"
  STexPic* mpFlareDotTexture = nullptr;  // "Lens/dot_r"; also called mpDotTexture
  STexPic* mpFogTexture = nullptr;     // "T00/fog"
  STexPic* mpDetailSpotTexture = nullptr;  // "T00/detailspot", the detail steps' grey spot
                                           // (DetailSpotTexels), made by the open
  int mnOverbright = 0;                // overbright shift of the lightmaps
  float mfInvOverbright = 0;
  int mnOverbright255 = 0;
  int mbOpened = 0;                    // 1 between a successful open and the next close
  float mFrontEndTime = 0;             // seconds of this frame's walks, sorts and batch fills
  float mDeviceWaitTime = 0;           // seconds of this frame's fills spent waiting for the
                                       // device to draw (a corona's depth read): not front end
  // A host that measures the shadow volumes sets mbMeasureShadowFragments: each view's count of
  // its volumes then adds the fragments they cover, depth test or none, to mShadowFragments (the
  // host zeroes it), or sets it to -1 where they cannot be told. Costs reads of the stencil
  // buffer and draws of the volumes; the back-ends without volumes leave it alone.
  int mbMeasureShadowFragments = 0;
  double mShadowFragments = 0;
  // Each font's effector, held while the font draws through it: the host's free of it leaves it.
  CEffectorHold mFontHolds[4];
};

extern CRender3D* gpRender;
// The usage lines both back-ends print for slot 77: textures, effectors and copy effectors.
void RenderPrintUsage(CRender3D* r);
extern int gnBackEndKind;      // 3 Direct3D, 4 OpenGL
extern int gbSwapRB;           // 0: vertex colours as bytes R, G, B, A; 1: 0xAARRGGBB words
// One clock and one frame counter for the whole renderer; the back-end's code also calls them
// gnRenderFrame, gShaderTime and gRenderTime.
extern int gnFrameID;          // advanced once a frame by the back-end (gnRenderFrame)
extern float gTime;            // frame time, seconds: waves, evaluators, sequences (gShaderTime)
extern float gObjTime;         // object time, seconds: sky, flares, elements (gRenderTime)
extern float gSunDir[3];       // unit vector to the sun; reset at every frame start, replaced by
                               // the frame's sun surfaces and entities
