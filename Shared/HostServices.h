// The services the host engine lends the renderer, and the tables the renderer lends back.
// The host fills one SHostServices record and passes it to PackageRenderConstructor; the
// renderer copies what it uses into the process-wide values below and never reads the record
// again, except to write its five tables back into it.
#pragma once

#include "Platform/Win32/Win32Types.h"

class CModel;
struct SEffector;
struct STexPic;

// Console variable record. The renderer owns static records and lends them to the host while
// they are registered; the host fills the three values and keeps them current.
struct SHostCVar
{
  const char* mName;         // variable name, e.g. "r_NoVis"
  const char* mDefault;      // default value text
  int mFlags;                // registration flags 0x10/0x20; the host sets VF_MODIFIED on change
  float mFloatValue;         // written by the host
  int mIntValue;             // written by the host
  char* mStringValue;        // written by the host; null until registered
  unsigned char mHostData[16];  // the host's own bookkeeping
};

// Bit the host sets in SHostCVar::mFlags whenever the value changes; the renderer clears it
// once it has reacted.
const int VF_MODIFIED = 0x2;

// The host's allocator. Only slots 0, 1, 2 and 4 are called by the renderer; the others keep
// the slot numbers of the host's interface.
class CHostMemory
{
public:
  virtual void* Alloc(size_t size, const char* tag) = 0;                  // 0: null on failure
  virtual void* Realloc(void* block, size_t size, const char* tag) = 0;   // 1: null block = fresh
  virtual void Free(void* block) = 0;                                     // 2
  virtual void Reserved3() {}                                             // 3
  virtual int Compact() = 0;                                              // 4: result ignored

protected:
  ~CHostMemory() = default;
};

// The host's console. Slots 0 to 13 are the host's own; the renderer calls 14 to 17.
class CHostConsole
{
public:
  virtual void Reserved0() {}
  virtual void Reserved1() {}
  virtual void Reserved2() {}
  virtual void Reserved3() {}
  virtual void Reserved4() {}
  virtual void Reserved5() {}
  virtual void Reserved6() {}
  virtual void Reserved7() {}
  virtual void Reserved8() {}
  virtual void Reserved9() {}
  virtual void Reserved10() {}
  virtual void Reserved11() {}
  virtual void Reserved12() {}
  virtual void Reserved13() {}
  virtual void Warning(const char* format, ...) = 0;                      // 14
  virtual void LevelPrintf(int level, const char* format, ...) = 0;       // 15
  // 16: fatal errors and failed assertions. The host may throw a text from here to end the
  // operation; the renderer's guards pass a thrown text through unchanged.
  virtual void ErrorPrintf(const char* format, ...) = 0;
  virtual void AppendCallStack(const char* format, ...) = 0;              // 17: "%s", method name

protected:
  ~CHostConsole() = default;
};

// Capacity the renderer gives every MakePath result buffer.
const int HOST_MAX_PATH = 260;

// The host's path service. Only slot 6 is called by the renderer.
class CHostFileSystem
{
public:
  virtual void Reserved0() {}
  virtual void Reserved1() {}
  virtual void Reserved2() {}
  virtual void Reserved3() {}
  virtual void Reserved4() {}
  virtual void Reserved5() {}
  // 6: the full path of `name` in `directory`, written to `out` (HOST_MAX_PATH bytes). Returns 0
  // and an empty `out` when the host refuses the name (absolute, or climbing out of the
  // directory).
  virtual int MakePath(const char* name, const char* directory, char* out) = 0;

protected:
  ~CHostFileSystem() = default;
};

// What the view hits, as the host keeps it for the status report.
struct SHostViewHit
{
  const char* mName;         // hit surface or entity name
  SEffector* mpEffector;     // its effector, null when none
};

// The host's material record. The renderer writes the type, the sound handles and the friction
// (the effector compiler's "Materials" bodies); the name after them is the host's own, which the
// status report reads back. Handles are pointers here; the host treats them as opaque.
struct SHostMaterial
{
  int mnType;                  // 0..10
  void* mhSounds[5];           // foot, right foot, hit, explode, ambient
  float mFriction;
  char mName[64];              // as the host was asked for it, cut to 63 characters
};

// The host's trace result. Readers use the fraction, the plane, the surface hit and its flags.
struct STraceResult
{
  int mbAllSolid;
  int mbStartSolid;
  float mFraction;             // 1.0 = nothing hit
  float mEndPos[3];
  float mNormal[3];            // plane of the surface hit
  float mDist;
  unsigned char mType;         // plane type
  unsigned char mSignBits;
  unsigned char mNearestNormal;
  unsigned char mPad;
  struct STraceSurface* mpSurface;  // the surface hit, null when none
  int mContents;
  void* mpEntity;
};

// Content bits of a liquid: water, slime, lava.
const int kLiquidContents = 0x38;

// The host's work record of a box trace, as the renderer's elements read it.
struct STraceWork
{
  float mMins[3], mMaxs[3];    // the swept box in world space: start and end boxes together
  float mReserved[2];
  float mOffsets[8][3];        // box corner per plane sign bits: bit i set takes maxs[i], else mins[i]
};

// The host's record of a surface a trace hit.
struct STraceSurface
{
  char mName[32];
  int mValue;
  int mFlags;                  // 0x4 sky
  SEffector* mpEffector;
};

typedef short (*PFN_LittleShort)(short);
typedef int (*PFN_LittleLong)(int);
typedef float (*PFN_LittleFloat)(float);
typedef void* (*PFN_MaterialForName)(const char* name, int create);
typedef void (*PFN_SetLightStyle)(int style, const char* value);
typedef void (*PFN_LightStyleChanged)(int previous, int style);
typedef void* (*PFN_SoundForName)(const char* name, int flags);
typedef void (*PFN_RegisterVariable)(SHostCVar* var);
typedef SHostCVar* (*PFN_FindVariable)(const char* name);
typedef void (*PFN_SetVariable)(const char* name, const char* value);
typedef void (*PFN_Trace)(STraceResult* result, const float* start, const float* mins, const float* maxs,
                          const float* end, void* passEntity, int contentMask);
typedef void (*PFN_TraceHeadNode)(STraceResult* result, const float* start, const float* end,
                                  const float* mins, const float* maxs, int headNode, int mask);
typedef int (*PFN_HeadNodeForBox)(const float* mins, const float* maxs);
typedef int (*PFN_ModelIdForName)(const char* name);

// The host services record. Fields keep the order of the host's 32-bit record; our pointers are
// 64-bit, so offsets differ. R = the renderer reads it, W = the renderer writes it back.
struct SHostServices
{
  CHostMemory* mpMemory;            // R: every allocation
  void* mpReserved4;                // R: copied, never used
  CHostConsole* mpConsole;          // R: messages, errors, call history
  CHostFileSystem* mpFileSystem;    // R: paths of models, scripts, fonts, maps, textures
  char* mModelsPath;                // R: mesh and motion models
  char* mTexturesPath;              // R: textures (the terrain swaps it while loading)
  char* mSystemPath;                // R: fonts, image lists
  char* mWorldsPath;                // R: compiled worlds
  char* mEffectorsPath[2];          // R: effector scripts, common then hardware
  char* mTerrainsPath;              // R: terrain data
  char* mDriverName;                // R: renderer-selection text, writable by the renderer
  void* pfnReserved48;              // never called
  PFN_LittleShort pfnLittleShort;   // R
  void* pfnReserved56;              // never called
  PFN_LittleLong pfnLittleLong;     // R
  void* pfnReserved64;              // never called
  PFN_LittleFloat pfnLittleFloat;   // R
  int* mpTextX;                     // R: host text cursor, set and advanced by the printers
  int* mpTextY;                     // R
  SHostViewHit** mppViewHit;        // R: the host's pointer to what the view hits
  int mReserved84;                  // not read
  double mSecondsPerTick;           // R: seconds per time-stamp tick
  int mbNoGraphics;                 // R: effectors-only mode
  void** mpMaterials;               // R: address of the host material array pointer
  int* mpnMaterials;                // R: address of its count
  PFN_MaterialForName pfnMaterialForName;      // R
  PFN_SetLightStyle pfnSetLightStyle;          // R
  PFN_LightStyleChanged pfnLightStyleChanged;  // R
  PFN_SoundForName pfnSoundForName;            // R
  PFN_RegisterVariable pfnRegisterVariable;    // R
  PFN_RegisterVariable pfnUnRegisterVariable;  // R
  PFN_FindVariable pfnFindVariable;            // R: null when the host has none
  PFN_SetVariable pfnSetVariable;              // R
  PFN_Trace pfnTrace;                          // R
  PFN_TraceHeadNode pfnTraceHeadNode;          // R
  PFN_HeadNodeForBox pfnHeadNodeForBox;        // R
  int* mpLastKey;                   // R: the host's last key code
  HWND* mpWindow;                   // R: where the renderer stores its window handle
  HINSTANCE mpInstance;             // R: instance for the window class
  WNDPROC mpWndProc;                // R: window procedure for the window class
  int mbYelvarMap;                  // R: map-editor mode
  PFN_ModelIdForName pfnModelIdForName;  // W: the host's model lookup by name
  CModel*** mpModels;               // W: address of the data pointer of gModels
  int* mpnModels;                   // W: address of its count
  STexPic** mpTextures;             // W: the texture table gTexPics, 4096 entries
  int* mpUseImageLib;               // R: Parvane resizes through the image library when *p == 1
  SEffector*** mpEffectors;         // W: address of the data pointer of gEffectors
  int* mpnEffectors;                // W: address of its count
};

// Process-wide copies of the services, filled by HostServicesCopy at the plug-in entry. Every
// host call of the renderer goes through these.
extern CHostMemory* gpMemory;
extern void* gpHostReserved4;
extern CHostConsole* gpConsole;
extern CHostFileSystem* gpFileSystem;
extern char* gModelsPath;
extern char* gTexturesPath;
extern char* gSystemPath;
extern char* gWorldsPath;
extern char* gEffectorsPath[2];
extern char* gTerrainsPath;
extern char* gDriverName;
extern PFN_LittleShort gpfnLittleShort;
extern PFN_LittleLong gpfnLittleLong;
extern PFN_LittleFloat gpfnLittleFloat;
extern int* gpTextX;
extern int* gpTextY;
extern SHostViewHit** gppViewHit;
extern double gSecondsPerTick;
extern int gbNoGraphics;
extern void** gpMaterials;
extern int* gpnMaterials;
extern PFN_MaterialForName gpfnMaterialForName;
extern PFN_SetLightStyle gpfnSetLightStyle;
extern PFN_LightStyleChanged gpfnLightStyleChanged;
extern PFN_SoundForName gpfnSoundForName;
extern PFN_RegisterVariable gpfnRegisterVariable;
extern PFN_RegisterVariable gpfnUnRegisterVariable;
extern PFN_FindVariable gpfnFindVariable;
extern PFN_SetVariable gpfnSetVariable;
extern PFN_Trace gpfnTrace;
extern PFN_TraceHeadNode gpfnTraceHeadNode;
extern PFN_HeadNodeForBox gpfnHeadNodeForBox;
extern int* gpLastKey;
extern HWND* gpWindow;
extern HINSTANCE ghInstance;
extern WNDPROC gpfnWndProc;
extern int gbYelvarMap;
extern int* gpUseImageLib;

// Copies every service the renderer reads (all fields up to the YelvarMap flag but the one at
// 84, and the image-library flag) into the process-wide values.
void HostServicesCopy(const SHostServices* services);
