// CRender3DOpenGL: Parvane's renderer object.
#pragma once

#include "Platform/Win32/Win32Types.h"
#include "RenderDll/Common/FrameLock.h"
#include "RenderDll/Common/Render3D.h"

struct SDynLight;
struct SEfShadeLayer;
struct SSunFlares;
struct STexLayer;

// Driver and window state.
struct SGLContext
{
  int mnDriverKind;            // 0 system OpenGL library, 1 other installable driver, 2 3dfx
  int mbGenericFormat;         // set while the pixel format is chosen
  int mnDesktopBits;           // desktop colour bits, read when the window is created
  int mnCardKind;              // card-kind bits from the driver's renderer text
  char mDriverName[80];        // driver library in use
  HMODULE mhLibHandle;         // the loaded OpenGL driver
  HMODULE mhLibHandleGDI;      // GDI32, for the pixel-format calls
  const char* mpVendor;        // GL_VENDOR
  const char* mpRenderer;      // GL_RENDERER
  const char* mpVersion;       // GL_VERSION
  const char* mpExtensions;    // GL_EXTENSIONS
  char mCaption[64];           // window caption given to mfOpen
  HINSTANCE mhInstance;        // from the host at open time
  WNDPROC mpfnWndProc;         // from the host at open time
  int mbAllowModeChange;       // 0 forbids display-mode changes
  HDC mhDC;
  HGLRC mhGLRC;
  HWND mhWnd;
};

class CRender3DOpenGL : public CRender3D
{
public:
  CRender3DOpenGL(int a, int b);
  ~CRender3DOpenGL() override;

  int mfOpen(const char* caption) override;
  int mfSetActive(int active) override;
  int mfClose(int restart) override;
  int mfLock(int unused, float eye, float time, float objTime) override;
  void mfUnLock() override;
  void mfAllocRenderBuffer() override;
  void mfRenderFrame(SHostView* view) override;
  int mfClearColor(int buffers, float r, float g, float b, float a) override;
  void mfDrawPoints(const float* verts, int count, const float* colour, int flags) override;
  void mfDrawLines(const float* verts, int count, const float* colour, int flags) override;
  int mfDrawPicForName(const char* name, int x, int y, int w, int h, int flags) override;
  int mfDrawPicForNum(int num, int x, int y, int w, int h, int flags) override;
  int mfDrawPicForTex(STexPic* pic, int x, int y, int w, int h, int flags) override;
  int mfDrawPic(int x, int y, int w, int h, int flags) override;
  int mfDrawPartialPicForTex(STexPic* pic, SPicRect* dst, SPicRect* src, const float* colour,
                             int flags) override;
  int mfDrawPartialPicForNum(int num, SPicRect* dst, SPicRect* src, const float* colour,
                             int flags) override;
  void mfRB_End() override;
  int mfGetTexForName(const char* name, int flags) override;
  int mfGetPicForNum(int num, unsigned char** pixels, int* width, int* height,
                     int* bindHandle) override;
  void mfReadPixels(unsigned char* out) override;
  STexPic* mfLoadTexture(const char* name, int flags, int a, int b) override;
  int mfCreateSubTexture(int num, int width, int height, STexPic* templ,
                         const unsigned char* pixels, int bytes) override;
  STexPic* mfLoadPalTexture(const char* name, int flags, int a, int b, int c) override;
  void mfUploadTexture(int num, const unsigned char* pixels, int width, int height, int flag,
                       int value) override;
  int mfUpdateTexture(STexPic* pic, const unsigned char* data, int a, int b, int c, int d,
                      int e) override;
  void mfSetTexture(int num, int flags) override;
  STexPic* mfCreateTexture(const char* name, int width, int height, int flags,
                           const unsigned char* pixels, int kind) override;
  int mfCreateVideoSurface(int width, int height, int bits, int* texWidth,
                           int* texHeight) override;
  void mfFreeVideoSurface(int num) override;
  void mfUpdateVideoSurface(int num, int bits, const unsigned char* frame) override;
  unsigned char* mfGetGammaTable() override;
  unsigned char* mfGetPreGammaTable() override;
  int mfRebindTextures() override;
  PFN_RenderRoutine mfGetRenderRoutine(int kind) override;
  void mfBuildDefault() override;
  void mfFreeResources(int flags) override;
  const char* mfGetDriverName() override;
  int mfSetDriverName(const char* name) override;
  int mfBeginScenePass(int first) override;
  int mfRenderWarpZone(SPortalGroup* portal, SRenderView* view) override;
  int mfDrawParticles(CREParticleSpray* spray, int value) override;
  int mfSetHWMaterial(SLightMaterial* material, int flag) override;
  void mfEnableHWLights(int on) override;
  // Sets up and enables hardware light `index` (below kMaxHWLights): position, diffuse and
  // specular colours (4 floats each), then the three attenuation factors.
  void mfSetHWLight(int index, const float* position, const float* diffuse, const float* specular,
                    float constant, float linear, float quadratic);
  void mfPrintUsage() override;

  // Driver library and dispatch table.
  int mfLoadLibrary();
  int mfUnloadLibrary();
  void mfFindProcs(int allowExt);
  void mfFindProc(void* slot, const char* name, const char* groupName, unsigned char* flag,
                  int allowExt);
  int mfFindExt(const char* extension);

  // The GL call log: on (nonzero) or off.
  void mfSetGLLog(int on);

  // Window, display modes and gamma.
  int mfSetMode();
  int mfCreateWindow(int fullScreen, int width, int height);
  int mfSetOpenGLWindow(int width, int height, int fullScreen);
  void mfDestroyWindow();
  int mfMakeCurrent();
  void mfInitGamma();
  void mfSetGamma();
  void mfSetGammaRamp(const unsigned char* red, const unsigned char* green,
                      const unsigned char* blue);

  // Pixel format and context.
  int mfInitGLContext();
  void mfPrintFormat(HDC hdc, int index);
  void mfSetCardKind(const char* rendererText);

  // Extensions and the capability word.
  int mfCheckExtensions();

  // Render state.
  void mfState(unsigned int state);
  void mfSetCullMode(int mode);
  void mfSetDefaultState();
  void mfBindTexture(unsigned int texture);

  // The console variables of both tables, registered in their order and unregistered at
  // destruction.
  void mfRegisterVariables();
  void mfUnRegisterVariables();
  // Marks every variable changed, so that the next frame begin reacts to every setting.
  void mfChangeVariables();

  // The render batch's arrays: the fenced fast-memory ring (1 when set up, 0 when there is no
  // fast memory and mnFences is 0) and the release of everything allocated.
  int mfAllocRenderBufferNV();
  void mfFreeRenderBuffer();

  // One driver's open sequence (1 open, 0 after cleaning up), its report, and the deletion of
  // every GL texture.
  int mfOpenDrv(const char* caption);
  void mfPrintDriverReport();
  void mfFreeTextures();
  // Forgets the window's application-activation state before an open.
  void mfClearActivation();

  // Frame begin and end (around the host's frame) and the per-view steps around the drawing.
  void mfStartRenderFrame();
  void mfEndRenderFrame();
  void mfApplyLogVariable();
  // Screen-space drawing over the window, or over width x height when both are above 0.
  void mfSet2DMode(int width, int height);

  // One view of the frame: projection and viewport, the common walk's items, the sky zone
  // behind the world, the draw loop and the glow of dynamic lights. Also drawn for the sky
  // zone and for portals.
  void mfRenderView(SRenderView* view);
  void mfRenderSkyZone();
  void mfSetProjection();
  // The scissor box of the current view: a portal's view keeps to the portal's rectangle, any
  // other view to the window's (where 2D mode left it).
  void mfSetViewScissor();
  // The renderer's fog settings as the driver's fog; off with gl_NoHWfog.
  void mfSetViewFog();
  // The draw loop's steps: the logging loop (times of the sky and the effectors, each fill
  // guarded) that mfRB_DrawAll runs while the log is open, the loop itself, the sky behind the
  // view's items and the darkening of the stencil shadows after them.
  void mfRB_DrawAllLog(int first, int last);
  void mfDrawItems(int first, int last, bool log);
  void mfDrawSky();
  void mfShadowOverlay();
  void mfDrawSmoothDLight(SDynLight* light);
  // The full-screen tint after the view: the liquid the eye is in, and the sun's glare.
  void mfDrawScreenBlend();

  // The draw loop over a range of render items, and the sun flares of a set (null: none).
  void mfRB_DrawAll(int first, int last);
  void mfDrawSunFlares(SSunFlares* set);
  // A portal group's surfaces in their space, by the portal routine; without colour, their
  // depths alone.
  void mfDrawPortalGroup(SPortalGroup* group, bool colour);

  // The render routines by effector render kind, each drawing one layer of the batch: general and
  // 2D (0, 4), portal surfaces (1), strips and fans (2), animated poly blends (5), hardware (6).
  static void mfRenderEffector(SEfLayer* layer);
  static void mfRenderPortalEffector(SEfLayer* layer);
  static void mfRenderStripEffector(SEfLayer* layer);
  static void mfRenderAnimEffector(SEfLayer* layer);
  static void mfMTDrawMeshHW(SEfLayer* layer);
  // Two-texture draws of a layer (its second entry on unit 0 with the second coordinate pair,
  // its first on unit 1 with the first pair), of the strip list likewise, and the bump draw of a
  // three-entry layer.
  static void mfMTDrawMesh(SEfLayer* layer);
  static void mfMTDrawStrips(SEfLayer* layer);
  void mfMTDrawMeshBump(SEfLayer* layer);

  // Batch end for effectors with hardware passes, one pass over some layers, and the passes over
  // the whole batch: dynamic-light spots, the fog overlay, the wire frame and the normals, the
  // stencil shadow volumes of the shadow effector.
  void mfRB_EndHW();
  void mfRB_DrawPass(SEfLayer* layers, int count, size_t stride, bool shadeLayers);
  void mfRB_DynLM();
  void mfRB_FogOverlay();
  void mfShowLines();
  void mfShowNormals();
  // The shadow effector's batch as a volume, kept for the view's count.
  void mfDrawStencilShadows();
  // Counts the kept volumes into the stencil buffer, both passes, and lets them go; the overlay
  // does so before it darkens.
  void mfCountShadowVolumes();
  // Draws the kept volumes once with the current stencil and cull settings.
  void mfDrawShadowVolume();
  // The combiner set-up of a bump pass (0 off with the layer's base texture; 1, 2 diffuse; 3, 4
  // specular; 5 the vertex-colour form), and the combiners off with unit 1 cleared, rebinding
  // `layer` when given.
  void mfSetBumpCombiners(int mode, SEfLayer* layer);
  void mfResetBumpCombiners(STexLayer* layer);

  // Members behind the CRender3D ones, in this order.
  int mbModeChanged;               // 1 while the display mode is switched for full screen
  SGLContext mGLC;
  unsigned char mGammaTable[256];      // applied to texture images and read pixels
  unsigned char mPreGammaTable[256];   // applied before the gamma table
  WORD mSavedGammaRamp[3][256];        // the device ramp found at open, restored at close
  int mTexMinFilter, mTexMagFilter;
  int mBoundTex[2];                // texture bound on each of the two units
  int mnCurTMU;                    // the active texture unit
  int mnMaxTexSize;
  int mnTexUnits;
  float mnEye;                     // eye of the frame being drawn
  int mHWLightMask;                // bit i while hardware light i is enabled
  unsigned int mCurState;          // render-state word the driver is in
  unsigned char mTexGenKind[2];    // coordinate-generation kind last set per unit
  unsigned char mTexTarget[2];     // texture target kind last enabled per unit
  int mbStencilWrap;               // 1 when the stencil operations can wrap (OpenGL 1.4 or
                                   // EXT_stencil_wrap): shadow counts are then exact at any depth
};

extern CRender3DOpenGL* gpRenderOGL;

// The hardware layer (with its pixel shader) being drawn by the hardware batch end; null while
// ordinary layers are drawn.
extern const SEfShadeLayer* gpRBShadeLayer;

// The constant text of a GL error code; null for codes that are not errors of GL.
const char* GL_ErrorString(unsigned int code);
// The restart argument of the last close; cleared by a successful open.
extern int gbRestart;
// Re-creates the kept textures on a new context, and loads the default textures.
void GL_RecreateTextures();
void GL_LoadDefaultTextures();
// Applies a texture filter by name to every loaded texture.
void GL_SetTextureFilter(const char* name);
// Fills the six faces of the bound cube map with unit directions, size x size texels each.
void GL_BuildNormalizeCubeMap(int size);
// The texture name of the normalisation cube map, bound on unit 1 for DOT3 bump mapping.
const unsigned GL_NORMALIZE_CUBE_MAP_NAME = 0x80;
extern int gCullMode;        // the culling mode last applied: 0 front, 1 back, 2 none
extern bool gbCullMirrored;  // whether it was applied in a mirrored view

