// CRender3DD3D: Quillax's renderer object, with the adapter, device and mode records of the
// device choice and the texture pixel formats the device offers.
#pragma once

#include "Platform/D3D8/D3D8.h"
#include "RenderDll/Common/FrameLock.h"
#include "RenderDll/Common/Render3D.h"

struct SSunFlares;
struct SEfLayer;
struct SEfShadeLayer;
struct SEffector;
struct SDynLight;
class CCObject;

const int D3D_MAX_ADAPTERS = 10;
const int D3D_MAX_DEVICES = 5;          // per adapter: HAL and REF are the ones enumerated
const int D3D_MAX_MODES = 150;          // per device
const int D3D_MAX_ADAPTER_MODES = 100;  // distinct modes of one adapter
const int D3D_MAX_FORMATS = 20;         // distinct display formats of one adapter

// A display mode that a device can run, with what it runs it with.
struct SD3DMode
{
  UINT mWidth, mHeight;
  D3DFORMAT mFormat;                    // display format
  DWORD mBehavior;                      // D3DCREATE_*: 0x50 hardware and pure, 0x40 hardware, 0x20 software
  D3DFORMAT mDepthStencilFormat;
};

struct SD3DDevice
{
  D3DDEVTYPE mType;                     // HAL or REF
  D3DCAPS8 mCaps;
  const char* mpDesc;                   // "HAL" or "REF"
  int mbCanDoWindowed;                  // renders into a window on the desktop format
  int mnModes;
  SD3DMode mModes[D3D_MAX_MODES];
  int mnCurMode;                        // chosen mode
  int mbWindowed;                       // starts as "vid_fullscreen" == 0
  D3DMULTISAMPLE_TYPE mMultiSample;     // always none
};

struct SD3DAdapter
{
  D3DADAPTER_IDENTIFIER8 mIdentifier;
  D3DDISPLAYMODE mDesktop;
  DWORD mnMaxWidth, mnMaxHeight;        // the widest and the tallest mode found
  int mnDevices;                        // devices kept
  SD3DDevice mDevices[D3D_MAX_DEVICES];
  int mnCurDevice;                      // chosen device
  UINT mnOrdinal;                       // Direct3D's number of the adapter (its list index may differ)
};

// A texture pixel format the device may offer.
struct SD3DPixelFormat
{
  D3DFORMAT mFormat;
  SD3DPixelFormat* mpNext;              // next format found; the last found heads the list
  const char* mpName;                   // "8888", "BumpU8V8", ...
  int mnBits;                           // 32, 16 or 8; 0 = not found
  int mnMaxWidth, mnMaxHeight;          // from the device capabilities
  int mReserved[2];                     // cleared when found
  int mnFrameCounts[5];                 // per frame, counted by the texture code
};

// What a texture stage shows, as the bind left it.
struct SD3DStage
{
  int mnBoundKey;              // variant key of the device texture set; 0 = none
  int mnMipFilter;             // the mip filter set (D3DTEXF_NONE, _POINT, _LINEAR); -1 when not
                               // known
  int mnAnisotropy;            // maximum anisotropy set with the filters; 0 = none set
  STexPic* mpTexPic;           // the record bound
  int mbLightmapClamp;         // addresses with clamp because it shows a lightmap page
};

class STexFiller;
struct STexPicD3D;

class CRender3DD3D : public CRender3D
{
public:
  CRender3DD3D(int a, int b);
  ~CRender3DD3D() override;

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
  void mfPrintUsage() override;
  // 87: the bump set-up of stages 0 to 2 for a three-texture layer (mode not 0), or its removal
  // (mode 0); 0 without environment-mapped bump mapping or with r_UseBumpmap 0, else 1.
  virtual int mfSetBumpEnvMap(int mode, SEfLayer* layer, SEffector* ef);

  // The console variables, registered at construction and unregistered at destruction.
  void mfRegisterVariables();
  void mfUnRegisterVariables();

  // Adapters, devices and modes: the list, the choice and the device's creation.
  int mfSetRes();
  HRESULT mfEnumDevices();
  int mfFindDepthStencilFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT* out);
  int mfChooseMode(int adapter, int allowSoftware, int softwareOnly);
  void mfStoreMode(const SD3DMode* mode, const SD3DDevice* device);
  HRESULT mfCreateDevice();
  // The device's set-up after creation: capabilities, texture formats, default states.
  HRESULT mfInitDevice();
  void mfRecognizePixelFormat(SD3DPixelFormat* pf, D3DFORMAT format, int bits, const char* name);

  // Window, gamma, and the release of the device and its textures.
  int mfSetWindow(int width, int height, int fullScreen);
  int mfDestroyWindow();
  void mfSetGamma();
  void mfFlush();
  void mfReleaseTexSurfs();
  void mfFreeTextures();
  int mfUnSetRes();
  int mfError(const char* message, HRESULT hr);
  void mfPrintStats();

  // Render state and its caches.
  void mfState(unsigned int state);
  void mfSetCullMode(int mode);
  // The view's clip plane as user clip plane 0, in the space of an object whose placement the
  // view matrix holds, or the world's (null).
  void mfSetViewClipPlane(const CCObject* object);
  // A stage's texture addressing in both directions: clamp, or wrap.
  void mfSetStageAddress(int stage, bool clamp);
  // The mip filter of a stage that shows a texture with levels (or without), as d3d8_UseTrilinear
  // says now.
  static DWORD mfMipFilter(bool mipmapped);
  // The maximum anisotropy r_Texture_Filter_Anisotropic asks for now; 0 when the device has no
  // anisotropic filtering.
  int mfAnisotropyLevel() const;
  // The colour operation of a stage by combine code (1 modulate, 6 add, 10 select, ...).
  void mfSetStageColorOp(int code, int stage);

  // Frames: the end of the frame and its present, the host's frame set-up and tail, the lost
  // device made again, and the changed variables of each frame start.
  void mfSwapBuffers();
  void mfStartRenderFrame();
  void mfEndRenderFrame();
  int mfRecoverDevice();
  void mfApplyChangedVariables();
  void mfApplyLogVariable();
  // Per view: the 2D state over the whole window, the projection, the fog.
  void mfSetViewport();
  void mfSetProjection();
  void mfSetViewFog();
  // The view itself, its sun flares and its screen tint.
  void mfRenderView(SRenderView* view);
  // The current view's rectangle as the device's viewport, with the given depth range.
  D3DVIEWPORT8 mfViewViewport(float minZ, float maxZ) const;
  // Keeps a portal's view to the portal's rectangle: the depth around it in the viewport made
  // the nearest, where no draw of the view's depth-tested passes lands.
  void mfHoldViewRect();
  // The current view's own matrix, and its clip plane in world space, on for a portal or mirror
  // view and off otherwise; the device's result of setting the matrix. Needs a device.
  HRESULT mfSetViewSpace();
  // The view's draw loop (its logging twin while the log is open) and its body, and the glow of
  // one dynamic light.
  void mfRB_DrawAll(int first, int last);
  void mfRB_DrawAllLog(int first, int last);
  void mfDrawItems(int first, int last, bool log);
  void mfDrawSmoothDLight(SDynLight* light);
  void mfDrawSunFlares(SSunFlares* flares);
  // A portal group's surfaces in their space, by the portal routine; without colour, their
  // depths alone.
  void mfDrawPortalGroup(SPortalGroup* group, bool colour);
  void mfDrawScreenBlend();

  // The batch end: the render routines by effector render kind, each drawing one layer of the
  // batch from the device's buffers: general and 2D (0, 4), portal surfaces (1), animated poly
  // blends (5), hardware (6); kinds 2 and 3 draw nothing here.
  static void mfRenderEffector(SEfLayer* layer);
  static void mfRenderScreenEffector(SEfLayer* layer);
  static void mfRenderPortalEffector(SEfLayer* layer);
  static void mfRenderAnimEffector(SEfLayer* layer);
  static void mfRenderNone(SEfLayer* layer);
  static void mfMTDrawMeshHW(SEfLayer* layer);
  // Two-texture draw of a layer (entry 0 on stage 0, entry 1 on stage 1) and the bump draw of a
  // three-entry layer.
  static void mfMTDrawMesh(SEfLayer* layer);
  int mfMTDrawMeshBump(SEfLayer* layer);
  // Batch end for effectors with hardware passes, one pass over some layers, and the passes over
  // the whole batch: dynamic-light spots, the fog overlay, the wire frame and the normals.
  void mfRB_EndHW();
  void mfRB_DrawPass(SEfLayer* layers, int count, size_t stride, bool shadeLayers);
  void mfRB_DynLM();
  void mfRB_FogOverlay();
  void mfShowLines();
  void mfShowNormals();
  // Unlocks the batch's buffers and makes them the device's stream 0 and indices.
  void mfRB_SetBuffers();
  // Draws the batch's triangles; a failure goes to mfError with `message`. The device's result.
  HRESULT mfRB_DrawTriangles(const char* message);

  // The sky pass of each range of the draw-all loop, and the darkening of the stencil's
  // shadowed pixels at the end of a view.
  void mfDrawSky();
  void mfShadowOverlay();

  // Bodies of the render buffer.
  void mfRB_Free();

  // Textures: the bind of a handle on the current stage, the default textures, the fillers of
  // the device's formats and the device textures they make.
  int mfBindTexture(int handle, int kind);
  // Takes the record's device textures off every stage that shows them, before they go.
  void mfUnbindRecord(STexPic* pic);
  void mfLoadDefaultTextures();
  void mfInitTexFillers();
  void mfFreeTexFillers();
  IDirect3DTexture8* mfCreateVideoTexture(SD3DPixelFormat* format, STexPicD3D* pic, int stage,
                                          uint32_t flags);

  // Members behind the CRender3D ones.
  unsigned char mStageColorOp[8];      // combine code last set per stage; 0xFF = none set
  char mCaption[84];                   // the window caption given to mfOpen
  WNDPROC mpfnWndProc;                 // the host's window procedure
  SD3DAdapter mAdapters[D3D_MAX_ADAPTERS];
  int mnCurAdapter;                    // chosen adapter; -1 while nothing is chosen
  int mnAdapters;                      // adapters kept
  D3DPRESENT_PARAMETERS mPresentParams;
  HWND mhWnd;
  HWND mhFocusWnd;
  IDirect3D8* mpD3D;
  IDirect3DDevice8* mpDevice;          // null while no device exists
  D3DCAPS8 mCaps;                      // the device's own, read after creation
  D3DSURFACE_DESC mDepthStencilDesc;
  IDirect3DSurface8* mpDepthStencil;   // the device's automatic depth/stencil surface
  IDirect3DSurface8* mpBackBuffer;     // back buffer 0
  DWORD mBehavior;                     // D3DCREATE_* the device was created with
  DWORD mWindowedStyle;
  RECT mWindowRect, mClientRect;
  char mDeviceDesc[92];                // "HAL (hw vp): <adapter>", cut to fit
  D3DVIEWPORT8 mViewport;
  int mnReqDepthBits, mnReqStencilBits;
  int mbDeviceReady;                   // the device and its states are set up
  int mbCanCalibrateGamma;
  int mbSoftwareVP;
  int mbAlphaPalettes, mbFlatCubic, mbGaussianCubic;
  int mbUseWBuffer;                    // depth test through D3DZB_USEW
  int mnMinTexWidth, mnMinTexHeight;
  int mbHALExists, mbHALValid, mbHALDoesWindowed, mbHALDoesWindowedDesktop;
  int mnMaxAnisotropy, mnAnisotropy;
  SD3DStage mStages[8];                // also called mStageTex
  int mnTextureBits;                   // depth of textures: 32 or 16
  int mnMaxAspect;                     // the device's maximum texture aspect as used
  SD3DPixelFormat mFormat8888, mFormat1555, mFormat4444, mFormat0555, mFormat0565;
  SD3DPixelFormat mFormatU8V8, mFormatU5V5L6, mFormatDXT1, mFormatDXT3, mFormatDXT5;
  SD3DPixelFormat mFormatPal8;
  SD3DPixelFormat* mpFirstFormat;      // the formats found, last found first
  unsigned char mGammaTable[256];      // applied to texels without hardware gamma
  unsigned char mPreGammaTable[256];   // applied before it; identity
  D3DGAMMARAMP mSavedGammaRamp;        // the device ramp found at creation, restored at close
  float mfStamp;                       // the second argument of the last frame's lock
  int mnFrameCounts[10];               // per-frame counters, cleared at every lock
  unsigned int mCurState;              // the render-state word last applied
  float mPictureShift = 0.0f;          // added to 2D pictures' corners: 0, on whole pixels, for
                                       // the host's pictures; -0.5 while the light styles draw a
                                       // page's texels one to one into its copy
  int mCurStage;                       // the stage whose address mode the state word sets
  STexFiller* mpFillers[11];           // one per device format found (ETexFiller order), owned
  STexFiller* mFillerChoice[2][5];     // [24-bit display and textures ? 0 : 1][variant]
  int mnNextPalette;                   // device palette number the next P8 texture takes
  HRESULT mLastResult;                 // of the last draw

  // ---- vertex shaders ----
  // The vertex shader a hardware pass switched on: handing the buffers to the device sets it in
  // place of the batch's vertex format. 0 while none is on.
  DWORD mCurVertexShader = 0;
  // ---- pictures, screen blends and hardware lights ----
  // Points (a point list) or a line strip of screen vertices from points of three floats, in one
  // colour (null: white), with the state word of the flags.
  void mfDrawScreenVertices(D3DPRIMITIVETYPE type, const float* points, int count,
                            const float* colour, int flags);
  DWORD mHWLightMask = 0;              // bit i: hardware light i is enabled
};

extern CRender3DD3D* gpRenderD3D;
// The hardware pass layer being drawn; null outside the passes of a hardware batch end.
extern const SEfShadeLayer* gpD3DShadeLayer;

// Process-wide values of the back-end.
extern int gbRestart;                          // the restart argument of the last close
extern unsigned char gTexVariants[256];        // texture variant per blend byte of a state word
extern int gCullMode;                          // -1 until the first cull mode is set
extern bool gbCullMirrored;                    // whether it was set in a mirrored view
extern int gMaxTextureSize;                    // the lesser of the device's maximum sides
extern IDirect3DCubeTexture8* gpNormalizeCube; // the DOT3 normalisation cube texture
extern int gbDeviceLost;                       // the device was lost; the next lock makes it again
extern int gnD3DDeviceGeneration;              // counts the devices made; a handle of an older one is void
// Stages 0 and 1 modulating with stage 1 passing the alpha of stage 0 on, for two textures; and
// back to one stage (binds to stage 0, which modulates; stage 1 off).
void TwoStagesOn(CRender3DD3D* r);
void TwoStagesOff(CRender3DD3D* r);
// The video surface: its record's number (0 when none), the frame size the host streams, and the
// texels the record is updated from (texture width x height, top row first; host memory).
extern int gnVideoSurface;
extern int gVideoFrameWidth, gVideoFrameHeight;
extern uint8_t* gpVideoTexels;
// A colour of four floats 0..1 (red, green, blue, alpha) as a Direct3D colour: each channel the
// integer part of value x 255.
DWORD D3D_PackColour(const float* rgba);
// The hardware lighting records: a material with diffuse = ambient = the colour, and a white
// light of a type at a point (or along the direction to it), range 1000, no attenuation.
void D3D_FillMaterial(D3DMATERIAL8* material, float r, float g, float b, float a);
void D3D_FillLight(D3DLIGHT8* light, DWORD type, float x, float y, float z);

// The name of a Direct3D result, in one buffer that the next call overwrites.
const char* D3D_ErrorText(HRESULT hr);
// qsort order of display modes: higher format code first, then width, then height.
int D3D_CompareModes(const void* a, const void* b);
