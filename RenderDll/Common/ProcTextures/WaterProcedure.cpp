/*
 * Water procedures keep a height field of two half-size buffers, which drops write into each frame
 * and a kernel then steps. The plain kind and a refracting phong kind turn the kernel's output
 * into per-texel shifts that displace the bound texture's picture along each row. A lighting phong
 * kind instead treats the output as brightness added to the texture's palette colours at upload.
 * Loading parses keywords and drop lists into fields and the drop array, then post-load sizes the
 * field, image and shift buffers and builds the wave table. Each frame runs mfStep (drops, then
 * ProcFilterWater) and mfApplyWaterTexture; the pointer adds or removes run-time drops, and the
 * last touch of any water procedure is shared in gWaterTouch.
 */
#include "RenderDll/Common/ProcTextures/WaterProcedure.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/TexPic.h"

// Searched without case by mfCompileDrop; a name's index becomes the kind code of the compiled
// drop, so the order here must match the drop kind codes.
const char* const gDropKindNames[19] = {
  "FixedDepth",     "PhaseSpot",     "ShallowSpot",   "HalfAmpl",      "RandomMover",
  "FixedRandomSpot", "Whirly",       "HorizontalLine", "VerticalLine", "DiagonalLine1",
  "DiagonalLine2",  "HorizontalOsc", "VerticalOsc",   "DiagonalOsc1",  "DiagonalOsc2",
  "RainDrops",      "AreaClamp",     "LeakyTap",      "DrippyTap"};

// The last touch of any water procedure: point and flags.
int gWaterTouch[3] = {0, 0, 0};

namespace
{
// The module the failed checks of the apply step name.
const char kProcModule[] = "RENDERDLL\\Common\\ProcTextures\\TexProcs";

// Water keyword ids, numbered on from PRK_KIND so they never clash with the shared USize, VSize
// and FrameRate ids.
enum
{
  WK_DROP = PRK_KIND,
  WK_WAVEAMPLITUDE,
  WK_BUMPMAPLIGHT,
  WK_BUMPMAPANGLE,
  WK_PHONGRANGE,
  WK_PHONGSIZE,
  WK_REFRACTION,
  WK_BUMPONLY,
};
// The plain kind's table; any other keyword is reported by the parser and skipped.
const SParseToken kWaterTokens[] = {
  {PRK_USIZE, "USize"}, {PRK_VSIZE, "VSize"}, {WK_DROP, "Drop"},
  {WK_WAVEAMPLITUDE, "WaveAmplitude"}, {PRK_FRAMERATE, "FrameRate"}, {0, nullptr}};
// Ids from WK_BUMPMAPLIGHT to WK_PHONGSIZE sit at indices 5 to 8, which the missing-argument
// report in CWaterPhongProcedure::mfLoad relies on.
const SParseToken kWaterPhongTokens[] = {
  {PRK_USIZE, "USize"}, {PRK_VSIZE, "VSize"}, {WK_DROP, "Drop"},
  {WK_WAVEAMPLITUDE, "WaveAmplitude"}, {PRK_FRAMERATE, "FrameRate"},
  {WK_BUMPMAPLIGHT, "BumpMapLight"}, {WK_BUMPMAPANGLE, "BumpMapAngle"},
  {WK_PHONGRANGE, "PhongRange"}, {WK_PHONGSIZE, "PhongSize"}, {WK_REFRACTION, "Refraction"},
  {WK_BUMPONLY, "BumpOnly"}, {0, nullptr}};

// Keywords of a drop's list; "SizeX" and "SizeY" stand ahead of "Size", which begins them.
enum { DK_SIZEX = 1, DK_SIZEY, DK_SIZE, DK_X, DK_Y, DK_DEPTH, DK_SPEED, DK_PHASE, DK_RADIUS };
// Each id is its index plus one, so the missing-argument report can name a keyword as
// kDropTokens[id - 1].
const SParseToken kDropTokens[] = {
  {DK_SIZEX, "SizeX"}, {DK_SIZEY, "SizeY"}, {DK_SIZE, "Size"},   {DK_X, "X"},
  {DK_Y, "Y"},         {DK_DEPTH, "Depth"}, {DK_SPEED, "Speed"}, {DK_PHASE, "Phase"},
  {DK_RADIUS, "Radius"}, {0, nullptr}};

// 8.8 fixed point: the integer part taken to 8 bits, the fraction truncated to 1/256.
int16_t Fixed88(float f)
{
  // Only the whole part's low byte survives, so reducing modulo 256 first changes nothing for
  // ordinary values and keeps a huge or NaN value from an undefined conversion.
  f = std::isfinite(f) ? fmodf(f, 256.0f) : 0.0f;
  // Truncates toward zero. For example, 1.5 gives 1, then 256 + 128 = 384; -1.5 gives -1, then
  // -256 - 128 = -384.
  const int whole = (int)f;
  return (int16_t)((int8_t)(uint8_t)whole * 256 + (int)((f - (float)whole) * 256.0f));
}

uint8_t Sine(int16_t phase)
{
  // Only the phase's high byte indexes the table, so a phase step of 256 moves one entry along the
  // 256-entry sine.
  return gProcSine[(uint16_t)phase >> 8];
}
}  // namespace

// ---- the base: drops, field, tables ----

CWaterBaseProcedure::CWaterBaseProcedure()
    : mDropKind(0), mDropSpeed(0), mDropPhase(0), mDropSize(0), mDropSizeX(0), mDropSizeY(0),
      mDropDepth(0), mWaveAmplitude(0), mnDrops(0), mDrops(), mpField(nullptr), mnFieldBytes(0),
      mpShift(nullptr),
      mWaveTable(), mnFieldFrame(0), mTableAmplitude(-1)
{
  // Maps an index i to i / 2 - 256, clamped to a byte. For example, 512 or less gives 0, 600 gives
  // 44, and 1022 or more gives 255.
  for (int i = 0; i < 1536; i++)
  {
    const int v = i / 2 - 256;
    mClampTable[i] = (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
}

// The three buffers are owned here and freed with the renderer's allocator; nulling them keeps a
// repeated free harmless.
CWaterBaseProcedure::~CWaterBaseProcedure()
{
  RendDelete(mpImage);
  mpImage = nullptr;
  RendDelete(mpShift);
  mpShift = nullptr;
  RendDelete(mpField);
  mpField = nullptr;
}

// Does nothing, unlike the base: the procedure is neither removed from its slot nor deleted by
// this call.
void CWaterBaseProcedure::mfRelease() {}

void CWaterBaseProcedure::mfReset(int flags)
{
  // Forgets every drop, compiled or added at run time.
  if (flags & 0x1)
    mnDrops = 0;
  // Levels the field to 128, the value every new field starts at.
  if ((flags & 0x2) && mpField)
    memset(mpField, 128, (size_t)mnFieldBytes);
}

void CWaterBaseProcedure::mfPostLoad()
{
  // The base post-load sets the size and shifts that the field size and cell addressing below
  // depend on.
  mfPixelPostLoad();
  // A reload with another size needs a field of that size, not the old one.
  const int need = mWidth * mHeight / 2;
  if (mpField && mnFieldBytes != need)
  {
    RendDelete(mpField);
    mpField = nullptr;
    mnFieldBytes = 0;
  }
  // A failed allocation leaves mpField null and mnFieldBytes 0, and mfFrame then skips every
  // frame.
  if (!mpField && need > 0)
  {
    mpField = (uint8_t*)RendAlloc((size_t)need, "malloc");
    if (mpField)
    {
      memset(mpField, 128, (size_t)need);
      mnFieldBytes = need;
    }
  }
}

void CWaterBaseProcedure::mfSetPixel(int x, int y, float value)
{
  if (!mpField || mWidth < 2 || mHeight < 2)
    return;
  // Coordinates wrap to the half-size buffer; only the first of the two buffers is written, with
  // the value truncated to an int and then to a byte.
  const int cx = x & ((mWidth >> 1) - 1);
  const int cy = y & ((mHeight >> 1) - 1);
  mpField[(cy << mWidthShift) + cx] = (uint8_t)(int)value;
}

void CWaterBaseProcedure::mfWritePair(int x, int y, uint8_t first, uint8_t second)
{
  // Cell coordinates wrap to the half-size buffer, and a field row is mWidth bytes (mWidthShift),
  // so the second buffer lies half a row to the right of the first.
  const int cell = ((y & ((mHeight >> 1) - 1)) << mWidthShift) + (x & ((mWidth >> 1) - 1));
  mpField[cell] = first;
  mpField[cell + (mWidth >> 1)] = second;
}

void CWaterBaseProcedure::mfWrite(int x, int y, uint8_t v)
{
  mfWritePair(x, y, v, v);
}

// ---- run-time drops ----

void CWaterBaseProcedure::mfAddDrop(int x, int y)
{
  // Coordinates are image texels and are refused outside the image or when the array is full; they
  // are stored halved as field cells.
  if (x < 0 || x >= mWidth || y < 0 || y >= mHeight || mnDrops >= MAX_WATER_DROPS)
    return;
  SWaterDrop& d = mDrops[mnDrops++];
  d.mX = (uint8_t)(x / 2);
  d.mY = (uint8_t)(y / 2);
  d.mKind = mDropKind;
  mCounter[0]++;
  const uint16_t frame = (uint16_t)mnFrame;
  // The low byte of frame * speed + phase becomes the phase's high byte. For example, frame 3,
  // speed 2 and phase 1 give 7 << 8 = 0x0700.
  const uint16_t speedPhase = (uint16_t)(((uint32_t)frame * mDropSpeed + mDropPhase) << 8);
  switch (mDropKind)
  {
    case eDK_FixedDepth:
      d.mDepth = mDropDepth;
      break;
    case eDK_PhaseSpot: case eDK_ShallowSpot: case eDK_HalfAmpl:
      d.mPhase = (int16_t)speedPhase;
      d.mSpeed = (int16_t)(mDropSpeed << 8);
      break;
    case eDK_Whirly:
    {
      d.mDepth = mDropDepth;
      int s = mDropSpeed;
      // A speed of 128 or more turns the whirl backwards, with the speed mirrored.
      if (s >= 128)
      {
        d.mKind = eDK_WhirlyBack;
        s = 255 - s;
      }
      // For example, s = 0 gives 511, s = 127 gives 65535, and speed 200 turns back to s = 55,
      // which gives 65535 / 73 = 897.
      d.mSpeed = (int16_t)(uint16_t)(65535 / (128 - s));
      d.mPhase = (int16_t)(uint16_t)((uint32_t)frame * (uint16_t)d.mSpeed + (mDropPhase << 8));
      d.mSizeX = mDropSizeX;
      d.mSizeY = mDropSizeY;
      break;
    }
    case eDK_HorizontalLine: case eDK_VerticalLine: case eDK_DiagonalLine1: case eDK_DiagonalLine2:
      d.mDepth = mDropDepth;
      d.mSizeX = d.mSizeY = mDropSize;
      break;
    case eDK_HorizontalOsc: case eDK_VerticalOsc: case eDK_DiagonalOsc1: case eDK_DiagonalOsc2:
      d.mPhase = (int16_t)speedPhase;
      d.mSpeed = (int16_t)(mDropSpeed << 8);
      d.mSizeX = d.mSizeY = mDropSize;
      break;
    case eDK_RainDrops: case eDK_AreaClamp:
      d.mDepth = mDropDepth;
      d.mSizeX = mDropSizeX;
      d.mSizeY = mDropSizeY;
      if (mDropKind == eDK_AreaClamp)
      {
        d.mSizeX = d.mSizeX < 2 ? 2 : d.mSizeX;
        d.mSizeY = d.mSizeY < 2 ? 2 : d.mSizeY;
      }
      break;
    case eDK_LeakyTap:
      d.mDepth = mDropDepth;
      d.mPhase = (int16_t)speedPhase;
      d.mSpeed = (int16_t)(mDropSpeed >> 2);
      break;
    case eDK_DrippyTap:
      d.mDepth = mDropDepth;
      d.mPhase = (int16_t)(uint16_t)TexProcRand();
      d.mSpeed = (int16_t)(mDropSpeed >> 2);
      break;
    default:
      break;
  }
}

// Distance is the sum of the axis distances in image texels, which is why cell coordinates are
// doubled; 12 or less removes the drop.
void CWaterBaseProcedure::mfRemoveNear(int x, int y)
{
  // The last drop moves into a removed one's slot and is not tested again by this walk.
  for (int i = 0; i < mnDrops; i++)
    if (abs(x - 2 * mDrops[i].mX) + abs(y - 2 * mDrops[i].mY) <= 12)
      mDrops[i] = mDrops[--mnDrops];
}

// Unlike mfTouch, this adds a drop of any kind on every call, with no check against the last
// touch.
void CWaterBaseProcedure::mfAddRemoveDrop(int flags, float x, float y)
{
  if (flags & 0x1)
    mfAddDrop((int)x, (int)y);
  if (flags & 0x2)
    mfRemoveNear((int)x, (int)y);
}

// gWaterTouch is shared by every water procedure, so a touch matching the last one of any of them
// adds nothing.
void CWaterBaseProcedure::mfTouch(int flags, float x, float y)
{
  const int ix = (int)x, iy = (int)y;
  // Lines, oscillators and area clamps are placed, not dabbed; a pointer that holds still adds
  // one drop, not one a frame.
  const bool placed = (mDropKind >= eDK_HorizontalLine && mDropKind <= eDK_DiagonalOsc2) ||
                      mDropKind == eDK_AreaClamp;
  const bool same = ix == gWaterTouch[0] && iy == gWaterTouch[1] && flags == gWaterTouch[2];
  if ((flags & 0x1) && !placed && !same)
    mfAddDrop(ix, iy);
  if (flags & 0x2)
    mfRemoveNear(ix, iy);
  gWaterTouch[0] = ix;
  gWaterTouch[1] = iy;
  gWaterTouch[2] = flags;
}

// ---- one frame of the drops ----

void CWaterBaseProcedure::mfApplyDrops()
{
  // The frame count advances before the drops run, and drops run in array order, so later drops
  // overwrite earlier ones on shared cells.
  mnFrame++;
  for (int i = 0; i < mnDrops; i++)
  {
    SWaterDrop& d = mDrops[i];
    if (d.mKind >= eDK_FixedDepth && d.mKind <= eDK_FixedRandomSpot)
      mfDropSpot(d);
    else if (d.mKind == eDK_Whirly || d.mKind == eDK_WhirlyBack)
      mfDropWhirly(d);
    else if (d.mKind >= eDK_HorizontalLine && d.mKind <= eDK_DiagonalOsc2)
      mfDropLine(d);
    else if (d.mKind == eDK_RainDrops || d.mKind == eDK_AreaClamp)
      mfDropArea(d);
    else if (d.mKind == eDK_LeakyTap || d.mKind == eDK_DrippyTap)
      mfDropTap(d);
  }
}

// Kinds that write one cell: a depth, a wave of the phase, a random value or a wandering dab.
void CWaterBaseProcedure::mfDropSpot(SWaterDrop& d)
{
  const int x = d.mX, y = d.mY;
  // Only the three wave kinds advance their phase here, before the sine is read.
  if (d.mKind >= eDK_PhaseSpot && d.mKind <= eDK_HalfAmpl)
    d.mPhase = (int16_t)(d.mPhase + d.mSpeed);
  const uint8_t wave = Sine(d.mPhase);
  switch (d.mKind)
  {
    case eDK_FixedDepth: mfWrite(x, y, d.mDepth); break;
    case eDK_PhaseSpot: mfWrite(x, y, wave); break;
    case eDK_ShallowSpot: mfWrite(x, y, (uint8_t)(wave / 2 + 64)); break;
    case eDK_HalfAmpl: mfWrite(x, y, wave < 128 ? 128 : wave); break;
    case eDK_RandomMover:
    {
      const uint32_t r1 = TexProcRand(), r2 = TexProcRand(), r3 = TexProcRand(), r4 = TexProcRand();
      mfWritePair(x, y, d.mDepth, (uint8_t)-d.mDepth);
      // The step is the speed's high byte read as signed. Each axis moves by a difference of two
      // 2-bit randoms, from -3 to 3, times the step, and wraps to the half-size buffer.
      const int step = (int8_t)(uint8_t)((uint16_t)d.mSpeed >> 8);
      d.mX = (uint8_t)((x + ((int)(r2 & 3) - (int)(r1 & 3)) * step) & ((mWidth >> 1) - 1));
      d.mY = (uint8_t)((y + ((int)(r4 & 3) - (int)(r3 & 3)) * step) & ((mHeight >> 1) - 1));
      break;
    }
    default:
    {
      // The first buffer's value is drawn before the second's.
      const uint8_t first = (uint8_t)TexProcRand();
      mfWritePair(x, y, first, (uint8_t)TexProcRand());
      break;
    }
  }
}

// A depth circling the drop's cell (backwards for the turned kind).
void CWaterBaseProcedure::mfDropWhirly(SWaterDrop& d)
{
  d.mPhase = (int16_t)(d.mKind == eDK_WhirlyBack ? d.mPhase - d.mSpeed : d.mPhase + d.mSpeed);
  const int p = (uint16_t)d.mPhase >> 8;
  // Table entries are never negative and the factor is, so dx and dy are at most 0 and the written
  // point lies at or after the drop's cell on each axis.
  const int dx = (int)(gProcCosine[p] * d.mSizeX * (-0.003921568859368563));
  const int dy = (int)(gProcSine[p] * d.mSizeY * (-0.003921568859368563));
  mfWrite(d.mX - dx, d.mY - dy, d.mDepth);
}

// Lines of a fixed depth, or of a wave for the oscillators, from the drop's cell.
void CWaterBaseProcedure::mfDropLine(SWaterDrop& d)
{
  uint8_t v = d.mDepth;
  int kind = d.mKind;
  int extra = 0;
  if (kind >= eDK_HorizontalOsc)
  {
    d.mPhase = (int16_t)(d.mPhase + d.mSpeed);
    v = Sine(d.mPhase);
    extra = kind == eDK_DiagonalOsc1 ? 1 : 0;
    // An oscillator is mapped onto the line kind of the same direction, and only the first
    // diagonal oscillator gets one extra cell.
    kind -= eDK_HorizontalOsc - eDK_HorizontalLine;
  }
  // Per line kind: the step of each cell and the size that sets the length.
  static const struct { int mDx, mDy; bool mbSizeY; } kLines[4] = {
    {1, 0, false}, {0, 1, true}, {-1, 1, false}, {1, 1, false}};
  const auto& line = kLines[kind - eDK_HorizontalLine];
  // last + 1 cells are written: a size of 8 writes cells 0 to 4; the vertical line measures by
  // mSizeY, and the others by mSizeX.
  const int last = (line.mbSizeY ? d.mSizeY : d.mSizeX) / 2 + extra;
  for (int k = 0; k <= last; k++)
    mfWrite(d.mX + k * line.mDx, d.mY + k * line.mDy, v);
}

// Rain falls at random points of the drop's box about one frame in sixteen; a clamp holds the
// whole box at its depth.
void CWaterBaseProcedure::mfDropArea(SWaterDrop& d)
{
  if (d.mKind == eDK_RainDrops)
  {
    // Rain goes on only when the generator's low four bits are all zero.
    if (TexProcRand() & 15)
      return;
    const uint32_t r1 = TexProcRand(), r2 = TexProcRand();
    // Each offset is size * r / 256 with r from 0 to 255, so it falls from 0 to size - 1.
    mfWritePair(d.mX + ((d.mSizeX * (int)(r2 & 255)) >> 8), d.mY + ((d.mSizeY * (int)(r1 & 255)) >> 8),
                d.mDepth, (uint8_t)-d.mDepth);
    return;
  }
  // Rows count at least one, but a width below 2 writes no cell; run-time clamps are forced to at
  // least 2 by mfAddDrop.
  const int rows = (d.mSizeY < 2 ? 2 : d.mSizeY) / 2;
  for (int j = 0; j < rows; j++)
    for (int i = 0; i < d.mSizeX / 2; i++)
      mfWrite(d.mX + i, d.mY + j, d.mDepth);
}

// A tap drips each time its phase wraps; a drippy one then restarts at a random phase.
void CWaterBaseProcedure::mfDropTap(SWaterDrop& d)
{
  const uint16_t phase = (uint16_t)((uint16_t)d.mPhase + (uint16_t)d.mSpeed);
  d.mPhase = (int16_t)phase;
  // A drip happens when the sum wrapped past 0xFFFF or started small. For example, speed 64 and
  // phase 65500 give 65564, which wraps to 28; 28 is at most 64, so it drips.
  if (phase > (uint16_t)d.mSpeed)
    return;
  if (d.mKind == eDK_DrippyTap)
    d.mPhase = (int16_t)(uint16_t)TexProcRand();
  mfWritePair(d.mX, d.mY, d.mDepth, (uint8_t)-d.mDepth);
}

// ---- loading ----

void CWaterBaseProcedure::mfCompileDrop(const char* kind, char* list)
{
  RGUARD("CWaterProcedure::mfCompileDrop")
  {
    SWaterDrop d{};
    int found = -1;
    // Case is ignored and a null kind matches nothing.
    for (int k = 0; k < 19 && kind; k++)
      if (!_stricmp(kind, gDropKindNames[k]))
        found = k;
    if (found < 0)
    {
      gpConsole->LevelPrintf(3, "unknown Drop type (%s) in Procedure '%s' for Effector '%s'\n",
                             kind ? kind : "", mfTypeName(meType), mName);
      return;
    }
    d.mKind = found;
    mfParse(list, kDropTokens, [&](int id, char* name, char* data) {
      // Radius is accepted and ignored.
      if (id == DK_RADIUS)
        return;
      char* v = name ? name : data;
      if (!v || !*v)
      {
        gpConsole->LevelPrintf(3, "missing %s Drop argument in Procedure '%s' for Effector '%s'\n",
                               kDropTokens[id - 1].name, mfTypeName(meType), mName);
        return;
      }
      switch (id)
      {
        case DK_SIZEX: d.mSizeX = (uint8_t)ParseGetInt(v); break;
        case DK_SIZEY: d.mSizeY = (uint8_t)ParseGetInt(v); break;
        case DK_SIZE: d.mSizeX = d.mSizeY = (uint8_t)ParseGetInt(v); break;
        // X and Y are given in texels and stored as field cells.
        case DK_X: d.mX = (uint8_t)(ParseGetInt(v) / 2); break;
        case DK_Y: d.mY = (uint8_t)(ParseGetInt(v) / 2); break;
        case DK_DEPTH: d.mDepth = (uint8_t)ParseGetInt(v); break;
        // Speed and phase are fractional values in 8.8 fixed point.
        case DK_SPEED: d.mSpeed = Fixed88(ParseGetFloat(v)); break;
        case DK_PHASE: d.mPhase = Fixed88(ParseGetFloat(v)); break;
        default: break;
      }
    });
    // A drop past MAX_WATER_DROPS is dropped without a report; unlike mfAddDrop, this one is not
    // counted in mCounter[0].
    if (mnDrops < MAX_WATER_DROPS)
      mDrops[mnDrops++] = d;
  }
  RUNGUARD;
}

bool CWaterBaseProcedure::mfWaterKeyword(int id, char* name, char* data)
{
  if (id == WK_DROP)
  {
    mfCompileDrop(name, data ? data : (char*)"");
    return true;
  }
  static const char* const kNames[] = {"USize", "VSize", "FrameRate"};
  // Returns false only for ids above FrameRate other than WaveAmplitude, leaving them to the phong
  // kind's handler.
  const char* keyword = id <= PRK_FRAMERATE ? kNames[id - 1] : "WaveAmplitude";
  if (id != WK_WAVEAMPLITUDE && id > PRK_FRAMERATE)
    return false;
  char* v = mfValue(name, data, keyword);
  // True still means handled: the missing value was already reported.
  if (!v)
    return true;
  if (id == WK_WAVEAMPLITUDE)
    mWaveAmplitude = (uint8_t)ParseGetInt(v);
  else
    mfCommonKeyword(id, v);
  return true;
}

int CWaterProcedure::mfLoad(char* text)
{
  RGUARD("CWaterProcedure::mfLoad")
  {
    // A reload replaces the compiled drops rather than adding to them. The return value is always
    // 1, whatever the parser reported.
    mnDrops = 0;
    mfParse(text, kWaterTokens, [&](int id, char* name, char* data) { mfWaterKeyword(id, name, data); });
    mfPostLoad();
  }
  RUNGUARD;
  return 1;
}

int CWaterPhongProcedure::mfLoad(char* text)
{
  RGUARD("CWaterPhongProcedure::mfLoad")
  {
    mnDrops = 0;
    mfParse(text, kWaterPhongTokens, [&](int id, char* name, char* data) {
      if (mfWaterKeyword(id, name, data))
        return;
      if (id == WK_BUMPONLY)
      {
        // Bump-only is taken only when the renderer has a DOT3 or EMBM bump feature; otherwise the
        // keyword is ignored.
        if (gpRender && (gpRender->mFeatures & (RFT_BUMP_DOT3 | RFT_BUMP_EMBM)))
          mbBumpOnly = 1;
        return;
      }
      char* v = name ? name : data;
      if (id == WK_REFRACTION)
      {
        // A missing value turns refraction on; a given one turns it on unless it parses to 0.
        mbRefraction = (!v || !*v || ParseGetInt(v) != 0) ? 1 : 0;
        return;
      }
      // The id maps to the same-named entry of kWaterPhongTokens for the report, and the id minus
      // WK_BUMPMAPLIGHT picks the byte field below.
      v = mfValue(name, data, kWaterPhongTokens[id - WK_BUMPMAPLIGHT + 5].name);
      if (!v)
        return;
      uint8_t* bytes[] = {&mBumpMapLight, &mBumpMapAngle, &mPhongRange, &mPhongSize};
      *bytes[id - WK_BUMPMAPLIGHT] = (uint8_t)ParseGetInt(v);
    });
    mfPostLoad();
  }
  RUNGUARD;
  return 1;
}

// ---- post-load of the two drawing kinds ----

void CWaterProcedure::mfPostLoad()
{
  CWaterBaseProcedure::mfPostLoad();
  // mTableAmplitude starts at -1, which no byte amplitude equals, so the first post-load always
  // builds the table and later ones only rebuild it when the amplitude changes.
  if (mTableAmplitude != mWaveAmplitude)
  {
    for (int i = 0; i < 1024; i++)
    {
      // A signed byte of (i - 511) * amplitude / 512. For example, at amplitude 128, index 0 gives
      // -127, 511 gives 0, and 1023 gives 128, clamped to 127.
      int v = (int)((i - 511) * mWaveAmplitude * 0.001953125);
      v = v < -128 ? -128 : (v > 127 ? 127 : v);
      mWaveTable[i] = (uint8_t)(int8_t)v;
    }
    mTableAmplitude = mWaveAmplitude;
  }
  mfNewImage();
  mfNewShift();
}

CWaterPhongProcedure::CWaterPhongProcedure()
    : mbRefraction(0), mBumpMapLight(0), mBumpMapAngle(0), mPhongRange(0), mPhongSize(0)
{
  // Its image is brightness added at upload, never palette indices.
  mFlags &= ~PRF_PALETTED;
}

void CWaterPhongProcedure::mfPostLoad()
{
  CWaterBaseProcedure::mfPostLoad();
  // The light table is rebuilt at every post-load, since it depends on five keywords.
  mfBuildLightTable();
  mfNewImage();
  mfNewShift();
}

void CWaterPhongProcedure::mfBuildLightTable()
{
  const double kAngle = 0.0123199711905;   // a byte angle in radians: 255 is about pi
  const double light = mBumpMapLight * kAngle;
  const double angle = mBumpMapAngle * kAngle;
  const double size = mPhongSize;
  const double q = size * 0.001953125;
  // The cosine's peak brightness drops by half the phong range.
  const double scale = 256 - floor(mPhongRange / 2.0);
  for (int i = 0; i < 1024; i++)
  {
    const float s = (float)((512 - i) * mWaveAmplitude * 0.003921568859368563 * 0.005102040711790323);
    // t maps the slope s into the open range from 0 to pi, reaching pi / 2 at zero slope.
    const double t = (s * M_PI / 2) / (fabs(s) + 1) + M_PI / 2;
    int v = (int)(cos(t - light) * scale);
    const double d = 2 * t - light - angle;
    // Within q of the highlight direction, up to 2 * size is added, the full amount exactly at d =
    // 0.
    if (d * d < q * q)
      v = (int)(v + (q - fabs(d)) * 2 * size / q);
    mWaveTable[i] = (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
}

// ---- frames ----

void CWaterBaseProcedure::mfNewShift()
{
  RendDelete(mpShift);
  mpShift = nullptr;
  if (mWidth > 0 && mHeight > 0)
  {
    mpShift = (uint8_t*)RendAlloc((size_t)mWidth * mHeight, "malloc");
    if (mpShift)
      memset(mpShift, 0, (size_t)mWidth * mHeight);
  }
}

void CWaterBaseProcedure::mfStep(uint8_t* out)
{
  mfApplyDrops();
  mnFieldFrame++;
  // Drops write into the field first; the direction bit is the low bit of mnFieldFrame, which
  // alternates the field's two buffers.
  ProcFilterWater(out, mpField, mWaveTable, mClampTable, mWidth, mHeight, mnFieldFrame & 1);
}

void CWaterBaseProcedure::mfApplyWaterTexture()
{
  RGUARD("CWaterProcedure::mfApplyWaterTexture")
  {
    if (!mSource)
    {
      RendAssertFail("mSource", kProcModule, __LINE__);
      return;
    }
    if (!mSource->Data)
    {
      RendAssertFail("mSource->Data", kProcModule, __LINE__);
      return;
    }
    // The picture has the image's size (the bind checks it); each texel reads the picture along
    // its row at its shift.
    if (!mpImage || !mpShift || mSource->mSrcWidth != mWidth || mSource->mSrcHeight != mHeight)
      return;
    const uint8_t* src = mSource->Data;
    const unsigned mask = (unsigned)(mWidth - 1), width = (unsigned)mWidth;
    for (int y = 0; y < mHeight; y++)
    {
      uint8_t* row = mpImage + (y << mWidthShift);
      const uint8_t* shift = mpShift + (y << mWidthShift);
      const uint8_t* srow = src + (y << mWidthShift);
      for (unsigned x = 0; x < width; x++)
        row[x] = srow[(uint8_t)(x + shift[x]) & mask];
    }
  }
  RUNGUARD;
}

void CWaterProcedure::mfFrame(int repeat)
{
  RGUARD("CWaterProcedure::mfFrame")
  {
    // Sides below 8 are outside the kernel's range, so no frame runs.
    if (mWidth < 8 || mHeight < 8 || !mpField || !mpImage || !mpShift)
      return;
    // A repeat skips the simulation and only displaces the current picture again by the existing
    // shifts.
    if (!repeat)
      mfStep(mpShift);
    mfApplyWaterTexture();
  }
  RUNGUARD;
}

void CWaterPhongProcedure::mfFrame(int repeat)
{
  RGUARD("CWaterPhongProcedure::mfFrame")
  {
    if (mWidth < 8 || mHeight < 8 || !mpField || !mpImage || !mpShift)
      return;
    // Refracting, the kernel's values are shifts; lighting, they are the image itself.
    if (!repeat)
      mfStep(mbRefraction ? mpShift : mpImage);
    if (mbRefraction)
      mfApplyWaterTexture();
  }
  RUNGUARD;
}

void CWaterPhongProcedure::mfUpload(int bindFlags)
{
  if (mbRefraction)
  {
    CTexProcedure::mfUpload(bindFlags);
    return;
  }
  // Without a fresh image, or without the palette and picture to light, the texture is bound as it
  // is.
  if (!(mFlags & PRF_UPDATED) || !mpImage || !mSource || !mSource->Data || !mSource->mPalette ||
      !gpRender)
  {
    mfBindSource(bindFlags);
    return;
  }
  // The texture's colours brightened by the light, with saturation; alpha stays.
  const uint8_t* palette = mSource->mPalette;
  const uint8_t* picture = mSource->Data;
  uint8_t* out = (uint8_t*)gProcScratch;
  const int n = mWidth * mHeight;
  for (int i = 0; i < n; i++)
  {
    // Palette entries are 4 bytes; the picture holds one index per texel.
    const uint8_t* c = palette + picture[i] * 4;
    const int light = mpImage[i];
    for (int k = 0; k < 3; k++)
      out[i * 4 + k] = (uint8_t)(c[k] + light > 255 ? 255 : c[k] + light);
    out[i * 4 + 3] = c[3];
  }
  // gProcScratch holds 256 x 256 four-byte texels, so any procedure size fits.
  gpRender->mfUpdateTexture(mSource, out, mWidth, mHeight, 1, bindFlags, 0);
}
