#include "RenderDll/Common/ProcTextures/TexProcedure.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/ProcTextures/GlassProcedure.h"
#include "RenderDll/Common/ProcTextures/SparksProcedure.h"
#include "RenderDll/Common/ProcTextures/WaterProcedure.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/TexPic.h"
#include "Shared/Parser.h"

TArray<CTexProcedure*> CTexProcedure::mProcs;

uint8_t gProcSine[256];
uint8_t gProcCosine[256];
uint8_t gProcSineBright[256];
uint8_t gProcRandom[512];
int gProcRandomPos = 0;
int gbProcTablesBuilt = 0;
uint32_t gProcScratch[PROC_MAX_SIDE * PROC_MAX_SIDE];

namespace
{
// One row per type: its code, its name, and how the registry makes one.
struct SProcType
{
  int mType;
  const char* mName;
  CTexProcedure* (*mfMake)();
};

template <class T>
CTexProcedure* MakeProc()
{
  return RendNewTagged<T>("new");
}

// In the order mfCreate compares the class names.
const SProcType kProcTypes[] = {
  {eTPT_Water, "Water", MakeProc<CWaterProcedure>},
  {eTPT_WaterPhong, "WaterPhong", MakeProc<CWaterPhongProcedure>},
  {eTPT_WaterBase, "WaterBase", MakeProc<CWaterBaseProcedure>},
  {eTPT_Sparks, "Sparks", MakeProc<CSparksProcedure>},
  {eTPT_Glass, "Glass", MakeProc<CGlassProcedure>},
  {eTPT_Unknown, "Unknown", MakeProc<CTexProcedure>},
};

const SProcType* ProcTypeOf(int type)
{
  for (const SProcType& t : kProcTypes)
    if (t.mType == type)
      return &t;
  return nullptr;
}

// Index of the lowest set bit; 0 for 0.
uint8_t LowBit(int v)
{
  uint8_t n = 0;
  while (v > 0 && !(v & 1) && n < 31)
  {
    v >>= 1;
    n++;
  }
  return n;
}

bool IsSide(int v)
{
  return v >= 1 && v <= PROC_MAX_SIDE && !(v & (v - 1));
}

float ClampRate(float r)
{
  // Written so that NaN takes the slowest rate instead of slipping past both tests.
  if (!(r >= 0.01f))
    return 0.01f;
  return r >= 100.0f ? 100.0f : r;
}
}  // namespace

// ---- construction and the virtual operations' base bodies ----

CTexProcedure::CTexProcedure()
    : mId(-1), meType(eTPT_Unknown), mName(), mFlags(PRF_PALETTED), mbBumpOnly(0), mnPreFrames(0),
      mnPreFramesDone(0), mFrameRate(0), mTriggerRate(0), mAccumTime(0), mLastTime(0),
      mWidthShift(0), mHeightShift(0), mWidth(0), mHeight(0), mUsedWidth(0), mUsedHeight(0),
      mSource(nullptr), mpImage(nullptr)
{
}

CTexProcedure::~CTexProcedure() {}

int CTexProcedure::mfLoad(char*) { return 1; }
void CTexProcedure::mfReset(int) {}
void CTexProcedure::mfReserved6(int, int) {}
void CTexProcedure::mfFrame(int) {}
void CTexProcedure::mfTouch(int, float, float) {}
void CTexProcedure::mfTouchDot(int, float, float) {}

void CTexProcedure::mfRelease()
{
  if (mId >= 0 && mId < mProcs.Num() && mProcs[mId] == this)
    mProcs[mId] = nullptr;
  RendDestroy(this);
}

const char* CTexProcedure::mfTypeName(int type)
{
  const SProcType* t = ProcTypeOf(type);
  return t ? t->mName : "Unknown";
}

int CTexProcedure::mfGetName(char* out)
{
  return snprintf(out, 80, "%s::%s", mfTypeName(meType), mName);
}

void CTexProcedure::mfTick(float elapsed)
{
  // A bind without time passing redraws without a step.
  if (elapsed == 0)
    mfFrame(1);
  while (mnPreFramesDone < mnPreFrames)
  {
    mnPreFramesDone++;
    mfFrame(0);
  }
  if (mTriggerRate == 0)
  {
    mfFrame(0);
    return;
  }
  // At most one timed frame a tick: time that piles up beyond one period is dropped.
  mTriggerRate = ClampRate(mTriggerRate);
  mFrameRate = ClampRate(mFrameRate);
  const float trigger = 1.0f / mTriggerRate;
  const float period = 1.0f / mFrameRate;
  mAccumTime += elapsed;
  if (mAccumTime < trigger)
    return;
  mfFrame(0);
  if (mAccumTime < period)
    mAccumTime = 0;
  else
  {
    mAccumTime -= period;
    if (mAccumTime > period)
      mAccumTime = period;
  }
}

void CTexProcedure::mfUpdate(double time, int force)
{
  RGUARD("CTexProcedure::mfUpdate")
  {
    if (mLastTime == (float)time && !force)
    {
      mFlags &= ~PRF_UPDATED;
      return;
    }
    if (mFlags & PRF_PIXELS)
      mFlags |= PRF_UPDATED;
    float elapsed = (float)(time - mLastTime);
    if (elapsed < 0)
      elapsed = 0;
    mfTick(elapsed);
    mLastTime = (float)time;
  }
  RUNGUARD;
}

void CTexProcedure::mfPostLoad()
{
  // A size that is not a power of two up to the conversion buffer's side would let the kinds
  // index past their buffers: such a procedure keeps no size and draws nothing.
  static const char* const kSizeNames[2] = {"USize", "VSize"};
  int* sizes[2] = {&mWidth, &mHeight};
  for (int i = 0; i < 2; i++)
    if (*sizes[i] != 0 && !IsSide(*sizes[i]))
    {
      gpConsole->LevelPrintf(3, "bad %s (%d) for Procedure '%s::%s': a power of two up to %d expected\n",
                             kSizeNames[i], *sizes[i], mfTypeName(meType), mName, PROC_MAX_SIDE);
      mWidth = mHeight = 0;
    }
  if (!mWidth || !mHeight)
    mWidth = mHeight = 0;

  // The used part within the image, the shifts, a fresh clock.
  mUsedWidth = mUsedWidth < 0 ? 0 : (mUsedWidth > mWidth ? mWidth : mUsedWidth);
  mUsedHeight = mUsedHeight < 0 ? 0 : (mUsedHeight > mHeight ? mHeight : mUsedHeight);
  mWidthShift = LowBit(mWidth);
  mHeightShift = LowBit(mHeight);
  mAccumTime = 0;
  mnPreFrames = mnPreFramesDone = 0;
  if (mFrameRate == 0)
    mFrameRate = 15;
  if (mTriggerRate == 0)
    mTriggerRate = mFrameRate;
  mLastTime = 0;
}

// ---- the bind and the upload ----

void CTexProcedure::mfBindSource(int bindFlags)
{
  if (mSource && gpRender)
    gpRender->mfSetTexture(mSource->mBind, bindFlags);
}

bool CTexProcedure::mfAccepts(const STexPic* tex) const
{
  if (!tex)
    return false;
  if (!(mFlags & PRF_PIXELS))
    return true;
  return tex->Data && mWidth > 0 && tex->mSrcWidth == mWidth && tex->mSrcHeight == mHeight;
}

void CTexProcedure::mfSetTexture(double time, STexLayer* layer, int bindFlags)
{
  RGUARD("CTexProcedure::mfSetTexture")
  {
    STexPic* previous = mSource;
    STexPic* tex = layer ? layer->mpTexture : nullptr;
    mSource = tex;

    // A texture this procedure cannot draw into (no picture of its size) shows as it is; the
    // procedure keeps nothing of it.
    if (!mfAccepts(tex))
    {
      mSource = nullptr;
      if (meType == eTPT_Sparks)
        mpImage = nullptr;
      if (tex && gpRender)
        gpRender->mfSetTexture(tex->mBind, bindFlags);
      return;
    }

    // Sparks draw on the texture's own picture; a second texture bound at the same time gets the
    // picture drawn for the first.
    bool update = true;
    if (meType == eTPT_Sparks)
    {
      if (mLastTime == (float)time && previous && previous != tex)
        update = false;
      else
        mpImage = tex->Data;
    }
    if (update)
      mfUpdate(time, tex != previous);
    // An image the texture lost with the device goes back into it, stepped or not.
    if (mFlags & PRF_RELOAD)
    {
      mFlags &= ~PRF_RELOAD;
      if (mFlags & PRF_PIXELS)
        mFlags |= PRF_UPDATED;
    }

    if (mbBumpOnly)
      mfBindSource(bindFlags);
    else
      mfUpload(bindFlags);
  }
  RUNGUARD;
}

void CTexProcedure::mfUpload(int bindFlags)
{
  if (!(mFlags & PRF_UPDATED) || !mpImage || !mSource || !gpRender)
  {
    // Nothing new (or nothing drawn yet): the texture as it is.
    mfBindSource(bindFlags);
    return;
  }
  if ((mFlags & PRF_PALETTED) && (gpRender->mFeatures & RFT_PALETTED))
  {
    gpRender->mfUpdateTexture(mSource, mpImage, mWidth, mHeight, 1, bindFlags, 1);
    return;
  }
  if (!mSource->mPalette)
  {
    mfBindSource(bindFlags);
    return;
  }
  // Through the texture's palette, the procedure's own size (the bind checked the picture's).
  const uint32_t* palette = (const uint32_t*)mSource->mPalette;
  // Texel by texel: a procedure of one or two texels has no group of four to convert.
  const unsigned n = (unsigned)(mWidth * mHeight);
  for (unsigned i = 0; i < n; i++)
    gProcScratch[i] = palette[mpImage[i]];
  gpRender->mfUpdateTexture(mSource, (const unsigned char*)gProcScratch, mWidth, mHeight, 1,
                            bindFlags, 0);
}

// ---- the registry ----

CTexProcedure* CTexProcedure::mfAlloc(int type)
{
  CTexProcedure* p = nullptr;
  RGUARD("CTexProcedure::mfAlloc")
  {
    const SProcType* t = ProcTypeOf(type);
    if (!t)
      return nullptr;
    if (mProcs.Num() >= MAX_PROCEDURES)
      gpConsole->LevelPrintf(3, "MAX_PROCEDURES hit\n");
    p = t->mfMake();
    if (!p)
    {
      gpConsole->ErrorPrintf("CTexProcedure::mfAlloc: Can't allocate procedural texture '%s' (number %d)\n",
                             t->mName, mProcs.Num());
      return nullptr;
    }
    p->mId = mProcs.Num();
    p->meType = type;
    if (mProcs.AddElem(p) < 0)
    {
      RendDestroy(p);
      p = nullptr;
    }
  }
  RUNGUARD;
  return p;
}

CTexProcedure* CTexProcedure::mfForName(const char* name, int type)
{
  CTexProcedure* p = nullptr;
  RGUARD("CTexProcedure::mfForName")
  {
    if (!name)
      return nullptr;
    for (int i = 0; i < mProcs.Num(); i++)
      if (mProcs[i] && !_stricmp(mProcs[i]->mName, name))
        return mProcs[i];
    p = mfAlloc(type);
    if (p)
      snprintf(p->mName, sizeof(p->mName), "%s", name);
  }
  RUNGUARD;
  return p;
}

CTexProcedure* CTexProcedure::mfCreate(const char* className, const char* name)
{
  CTexProcedure* p = nullptr;
  RGUARD("CTexProcedure::mfCreate")
  {
    if (!className)
      return nullptr;
    for (const SProcType& t : kProcTypes)
      if (!_stricmp(className, t.mName))
        return mfForName(name, t.mType);
  }
  RUNGUARD;
  return p;
}

void CTexProcedure::mfClearProcs(TArray<CTexProcedure*>& procs)
{
  RGUARD("CTexProcedure::mfClearProcs")
  {
    if (!procs.Num())
      return;
    for (int i = 0; i < procs.Num(); i++)
      RendDestroy(procs[i]);
    procs.Free();
  }
  RUNGUARD;
}

void CTexProcedure::mfClearAll()
{
  RGUARD("CTexProcedure::mfClearAll")
  {
    mfClearProcs(mProcs);
  }
  RUNGUARD;
}

void CTexProcedure::mfUnbindAll()
{
  mfUnbindFrom(nullptr);
}

void CTexProcedure::mfUnbindFrom(const STexPic* tex)
{
  for (int i = 0; i < mProcs.Num(); i++)
    if (CTexProcedure* p = mProcs[i]; p && (!tex || p->mSource == tex))
    {
      p->mSource = nullptr;
      // Sparks draw on the texture's own picture, which goes with the texture.
      if (p->meType == eTPT_Sparks)
        p->mpImage = nullptr;
    }
}

void CTexProcedure::mfHoldPictures()
{
  for (int i = 0; i < mProcs.Num(); i++)
    if (CTexProcedure* p = mProcs[i])
      p->mFlags |= PRF_RELOAD;
}

bool CTexProcedure::mfDrawsOn(const STexPic* tex)
{
  for (int i = 0; tex && tex->Data && i < mProcs.Num(); i++)
    if (mProcs[i] && mProcs[i]->mSource == tex && mProcs[i]->mpImage == tex->Data)
      return true;
  return false;
}

int CTexProcedure::mfCount()
{
  return mProcs.Num();
}

void* CTexProcedure::mfRegistry()
{
  return &mProcs;
}

// ---- keyword helpers ----

char* CTexProcedure::mfValue(char* name, char* data, const char* keyword) const
{
  char* v = name ? name : data;
  if (v && *v)
    return v;
  gpConsole->LevelPrintf(3, "missing %s argument for Procedure '%s' for Effector '%s'\n", keyword,
                         mfTypeName(meType), mName);
  return nullptr;
}

bool CTexProcedure::mfCommonKeyword(int id, char* value)
{
  switch (id)
  {
    case PRK_USIZE:
      mWidth = mUsedWidth = ParseGetInt(value);
      return true;
    case PRK_VSIZE:
      mHeight = mUsedHeight = ParseGetInt(value);
      return true;
    case PRK_FRAMERATE:
      mFrameRate = mTriggerRate = ParseGetFloat(value);
      return true;
    default:
      return false;
  }
}

// ---- pixel procedures and the shared tables ----

CPixelProcedure::CPixelProcedure() : mWidthMask(0), mHeightMask(0), mnFrame(0), mCounter()
{
  mFlags |= PRF_PIXELS | PRF_PIXELPROC | PRF_PALETTED;
  mfInitTables();
}

void CPixelProcedure::mfSetPixel(int, int, float) {}

void CPixelProcedure::mfInitTables()
{
  if (gbProcTablesBuilt)
    return;
  gbProcTablesBuilt = 1;
  const double kStep = 2 * M_PI / 256;
  for (int i = 0; i < 256; i++)
  {
    gProcSine[i] = (uint8_t)(int)(sin(i * kStep) * 127.5 + 127.45);
    gProcCosine[i] = (uint8_t)(int)(cos(i * kStep) * 127.5 + 127.45);
    gProcSineBright[i] = (uint8_t)(gProcSine[i] + 32 > 255 ? 255 : gProcSine[i] + 32);
  }
  for (int i = 0; i < 512; i++)
    gProcRandom[i] = (uint8_t)rand_msvc();
  gProcRandomPos = 0;
}

void CPixelProcedure::mfPixelPostLoad()
{
  CTexProcedure::mfPostLoad();
  mWidthMask = mWidth - 1;
  mHeightMask = mHeight - 1;
}

void CPixelProcedure::mfNewImage()
{
  RendDelete(mpImage);
  mpImage = nullptr;
  if (mWidth > 0 && mHeight > 0)
  {
    mpImage = (uint8_t*)RendNew((size_t)mWidth * mHeight);
    if (mpImage)
      memset(mpImage, 0, (size_t)mWidth * mHeight);
  }
}

uint32_t TexProcRand()
{
  // The first 256 bytes as 64 words: read one word behind, stir the next.
  int k = gProcRandomPos;
  uint32_t r;
  memcpy(&r, gProcRandom + ((k - 128) & 0xFC), 4);
  k = (k + 4) & 0xFC;
  gProcRandomPos = k;
  uint32_t w;
  memcpy(&w, gProcRandom + k, 4);
  w ^= r;
  memcpy(gProcRandom + k, &w, 4);
  return r;
}
