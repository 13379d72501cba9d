/*
 * Draws heat onto the layer texture's own 8-bit picture, which keeps each frame's result for the
 * next. mfLoad reads the script's sparks, heat, rising, limit and bump-only keywords; mfPostLoad
 * then builds the cooling table and sizes mSparks to the limit. The active entries are the first
 * mnSparks of mSparks. Generators plot texels or emit particles into the free slots after them,
 * and particles plot, walk and die by taking the last active entry into their slot. On each frame
 * that is not a repeat, mfFrame simulates every entry, runs ProcFilterSparks through the heat
 * table, and restores the stars.
 */
#include "RenderDll/Common/ProcTextures/SparksProcedure.h"

#include <cstdlib>
#include <cstring>

#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/TexPic.h"

// mfCompileSpark stores the index of the matching name as the spark's mKind, so the eSK_ kinds
// follow this order.
const char* const gSparkTypeNames[29] = {
  "Burn",   "Sparkle", "Pulse",     "Signal",      "Blaze",       "OzHasSpoken",
  "Cone",   "BlazeRight", "BlazeLeft", "Cylinder", "Cylinder3D",  "Lissajous",
  "Jugglers", "Emit", "Fountain",  "Flocks",      "Eels",        "Organic",
  "WanderOrganic", "RandomCloud", "CustomCloud", "LocalCloud", "Stars", "LineLightning",
  "RampLightning", "SphereLightning", "Wheel", "Gametes", "Sprinkler"};

namespace
{
const char kProcModule[] = "RENDERDLL\\Common\\ProcTextures\\TexProcs";

enum
{
  SK_SPARK = PRK_KIND,
  SK_HEAT,
  SK_RISING,
  SK_LIMIT,
  SK_BUMPONLY,
};
const SParseToken kSparksTokens[] = {
  {PRK_USIZE, "USize"}, {PRK_VSIZE, "VSize"}, {SK_SPARK, "Spark"}, {PRK_FRAMERATE, "FrameRate"},
  {SK_HEAT, "Heat"}, {SK_RISING, "Rising"}, {SK_LIMIT, "LimitSparks"}, {SK_BUMPONLY, "BumpOnly"},
  {0, nullptr}};

// A spark's list: the field each keyword sets, and the name its missing-value report gives.
const SParseToken kSparkTokens[] = {
  {1, "X"}, {2, "Y"}, {3, "Heat"}, {4, "A"}, {5, "B"}, {6, "C"}, {7, "D"}, {0, nullptr}};
// Indexed by the token id from kSparkTokens; slot 0 is never reported.
const char* const kSparkReportNames[] = {"", "X", "Y", "Heat", "HorSpeed", "VertSpeed", "C", "D"};

// The low byte of the shared random generator.
uint8_t Rb()
{
  return (uint8_t)TexProcRand();
}

int Clamp(int v, int lo, int hi)
{
  return v < lo ? lo : (v > hi ? hi : v);
}

// A signed offset as a magnitude with the sign in bit 0.
uint8_t SignBit(int d)
{
  // Odd results are negative: -6 gives 7 and 5 gives 4, which Signed reads back as -7 and 4, so
  // bit 0 of the magnitude is lost.
  return d < 0 ? (uint8_t)(Clamp(-d, 0, 255) | 1) : (uint8_t)(Clamp(d, 0, 255) & ~1);
}

int Signed(int v)
{
  // The whole byte is negated, not just its upper bits: 7 gives -7.
  return (v & 1) ? -v : v;
}

bool IsLightning(int kind)
{
  // Only these two kinds are placed in two steps at run time; sphere lightning is added like any
  // other spark.
  return kind == eSK_LineLightning || kind == eSK_RampLightning;
}
}  // namespace

// mTableHeat starts at -1, so the first mfPostLoad always builds the table; mbStars starts set, so
// the first refresh scans for stars.
CSparksProcedure::CSparksProcedure()
    : mHeat(0), mbRising(0), mTplKind(0), mTplHeat(0), mTplParams(), mTplCopies(0),
      mLimitSparks(0), mnSparks(0), mTableHeat(-1), mHeatTable(), mbStars(1), mPressX(0),
      mPressY(0), mPrevX(0), mPrevY(0), mPrevButtons(0), mPendingLightning(-1)
{
}

CSparksProcedure::~CSparksProcedure()
{
  mSparks.Free();
}

// ---- loading ----

void CSparksProcedure::mfCompileSpark(const char* kind, char* list)
{
  RGUARD("CSparksProcedure::mfCompileSpark")
  {
    // The loop does not stop at a match, and a null kind skips it entirely and is reported as
    // unknown.
    int found = -1;
    for (int k = 0; k < 29 && kind; k++)
      if (!_stricmp(kind, gSparkTypeNames[k]))
        found = k;
    if (found < 0)
    {
      gpConsole->LevelPrintf(3, "Unknown Spark name '%s' (Ignoring)\n", kind ? kind : "");
      return;
    }
    // Zeroed, so an argument the list leaves out stays 0.
    SSpark s{};
    s.mKind = (uint8_t)found;
    // Indexed by the token ids of kSparkTokens, 1 for X through 7 for D.
    uint8_t* fields[] = {nullptr, &s.mX, &s.mY, &s.mHeat, &s.mA, &s.mB, &s.mC, &s.mD};
    mfParse(list, kSparkTokens, [&](int id, char* name, char* data) {
      // The value may come as the name itself or as its data.
      char* v = name ? name : data;
      if (!v || !*v)
        gpConsole->LevelPrintf(3, "missing %s Spark argument in Procedure '%s' for Effector '%s'\n",
                               kSparkReportNames[id], mfTypeName(meType), mName);
      else
        *fields[id] = (uint8_t)ParseGetInt(v);
    });
    // mnSparks counts only sparks the array accepted; at load the array and the count grow
    // together because mfLoad emptied both.
    if (mSparks.AddElem(s) >= 0)
      mnSparks++;
  }
  RUNGUARD;
}

int CSparksProcedure::mfLoad(char* text)
{
  RGUARD("CSparksProcedure::mfLoad")
  {
    // A reload replaces the entries: the script's sparks are the first of the array.
    mnSparks = 0;
    // The array is emptied before parsing, so the script's sparks are appended to the front of the
    // array.
    mSparks.mnUse = 0;
    mPendingLightning = -1;
    mfParse(text, kSparksTokens, [&](int id, char* name, char* data) {
      switch (id)
      {
        // The keyword's name is the spark kind and its data is the argument list.
        case SK_SPARK: mfCompileSpark(name, data ? data : (char*)""); return;
        case SK_RISING: mbRising = 1; return;
        case SK_BUMPONLY: mbBumpOnly = 1; return;
        default: break;
      }
      static const char* const kNames[] = {"", "USize", "VSize", "FrameRate"};
      const char* keyword = id == SK_HEAT ? "Heat" : (id == SK_LIMIT ? "SparksLimit" : kNames[id]);
      char* v = mfValue(name, data, keyword);
      if (!v)
        return;
      if (id == SK_HEAT)
      {
        const int heat = ParseGetInt(v);
        // A negative heat becomes 4 and anything above 255 becomes 255: -1 gives 4 and 300 gives
        // 255.
        mHeat = (uint8_t)(heat < 0 ? 4 : (heat > 255 ? 255 : heat));
      }
      else if (id == SK_LIMIT)
      {
        const int limit = ParseGetInt(v);
        // The same rule with a ceiling of 2048; mfPostLoad clamps again to 4..8192 only when the
        // array size differs.
        mLimitSparks = limit < 0 ? 4 : (limit > 2048 ? 2048 : limit);
      }
      else
        mfCommonKeyword(id, v);
    });
    mfPostLoad();
  }
  RUNGUARD;
  return 1;
}

void CSparksProcedure::mfPostLoad()
{
  RGUARD("CSparksProcedure::mfPostLoad")
  {
    mfPixelPostLoad();
    // 1. The cooling table: the average of the four taps, less what the heat level takes.
    if (mHeat != mTableHeat)
    {
      for (int i = 0; i < 1024; i++)
      {
        // The index is the sum of the filter's four taps, 0 to 1020. At heat 255, a sum of 1020
        // gives 256, clamped to 255. At heat 0 the same sum gives 255 + 1 - 15.94, or 240, so
        // lower heat cools every pass.
        const float f = i * 0.25f + 1.0f - (255 - mHeat) * 0.0625f;
        mHeatTable[i] = (uint8_t)(f < 0 ? 0 : (f > 255 ? 255 : (int)f));
      }
      // The table is rebuilt only when the heat level changes.
      mTableHeat = mHeat;
    }
    // 2. The array at the limit's size: particles go first when it shrinks, then whatever
    // entries are left past the limit, so that the search ends when only generators remain.
    if (mSparks.Num() != mLimitSparks)
    {
      // The clamp applies only when the array has to be resized.
      mLimitSparks = Clamp(mLimitSparks, 4, 8192);
      if (mSparks.Num() > mLimitSparks)
      {
        // Scanning from the end, each active entry whose kind is eSK_None or above is replaced by
        // the last active entry until the count fits.
        for (int i = mnSparks - 1; i >= 0 && mnSparks > mLimitSparks; i--)
          if (mSparks[i].mKind > eSK_None - 1)
            mSparks[i] = mSparks[--mnSparks];
        // Whatever still exceeds the limit is cut off the end.
        if (mnSparks > mLimitSparks)
          mnSparks = mLimitSparks;
        // The array itself shrinks to the limit, so mfRoom stays within it.
        mSparks.mnUse = mLimitSparks;
      }
      else
      {
        const int had = mSparks.Num();
        // New slots are zeroed. If growing fails, the limit falls back to the old size, so mfRoom
        // never allows a slot outside the array.
        if (mSparks.Grow(mLimitSparks - had))
          memset(&mSparks[had], 0, sizeof(SSpark) * (size_t)(mLimitSparks - had));
        else
          mLimitSparks = had;
      }
    }
  }
  RUNGUARD;
}

// ---- the host's operations ----

void CSparksProcedure::mfReset(int flags)
{
  // Flag bit 0 drops every active entry, including the script's, and any pending lightning, but
  // keeps the array's size. Other flags do nothing.
  if (flags & 0x1)
  {
    mnSparks = 0;
    mbStars = 0;
    mPendingLightning = -1;
  }
}

void CSparksProcedure::mfSetPixel(int x, int y, float value)
{
  // Coordinates wrap through the masks, so any integer lands inside the picture.
  if (mpImage && mWidth > 0)
    mpImage[((y & mHeightMask) << mWidthShift) + (x & mWidthMask)] = (uint8_t)(int)value;
}

void CSparksProcedure::mfTouch(int flags, float x, float y)
{
  // The pointer is handled first; the three texels across the touch point are then set to full
  // heat.
  mfPointer((int)x, (int)y, flags);
  for (int dx = -1; dx <= 1; dx++)
    mfSetPixel((int)x + dx, (int)y, 255);
}

void CSparksProcedure::mfTouchDot(int flags, float x, float y)
{
  mfPointer((int)x, (int)y, flags);
  mfSetPixel((int)x, (int)y, 255);
}

void CSparksProcedure::mfRemoveNear(int x, int y)
{
  // Entries within a Manhattan distance of 12 texels are removed, for example one 5 across and 7
  // down; the last active entry moves into each freed slot.
  for (int i = 0; i < mnSparks; i++)
    if (abs(x - mSparks[i].mX) + abs(y - mSparks[i].mY) <= 12)
      mSparks[i] = mSparks[--mnSparks];
}

void CSparksProcedure::mfPointer(int x, int y, int flags)
{
  // Tells apart a press, a release (or a move with no button held) and a drag.
  const bool down = flags & 0x1, wasDown = mPrevButtons & 0x1;
  const bool moved = x != mPrevX || y != mPrevY;
  if (down && !wasDown)
  {
    // The press point is kept as a byte for the cylinder radius; a release resets it to 0, which
    // mfTemplate reads as no press.
    mPressX = (uint8_t)x;
    mPressY = (uint8_t)y;
    mfAddSpark(x, y);
  }
  else if (!down && (wasDown || moved))
  {
    // The release ends the last lightning drawn: it starts flickering at the template's rate.
    mPressX = mPressY = 0;
    // The newest lightning whose flicker field is still 0 gets the template's rate, or 1 when the
    // template gives 0.
    for (int i = mnSparks - 1; i >= 0; i--)
      if (IsLightning(mSparks[i].mKind) && mSparks[i].mD == 0)
      {
        mSparks[i].mD = mTplParams[3] ? mTplParams[3] : 1;
        break;
      }
  }
  else if (down)
  {
    // Kinds Burn to Signal lay a line from the previous point, so a fast drag leaves no gaps;
    // other kinds add one spark per drag event.
    if (mTplKind >= eSK_Burn && mTplKind <= eSK_Signal)
      mfAddSparkLine(mPrevX, mPrevY, x, y);
    else
      mfAddSpark(x, y);
  }
  // Flag bit 1 removes nearby sparks whatever the press state.
  if (flags & 0x2)
    mfRemoveNear(x, y);
  mPrevX = x;
  mPrevY = y;
  // Only the two button bits are kept, for the next call's comparison.
  mPrevButtons = flags & 0x3;
}

void CSparksProcedure::mfAddSparkLine(int x0, int y0, int x1, int y1)
{
  const int dx = x1 - x0, dy = y1 - y0;
  // The end point is left out and the next drag starts there. For example, (0,0) to (4,2) adds
  // (0,0), (1,1), (2,1) and (3,2). A zero-length line adds nothing.
  const int n = abs(dx) > abs(dy) ? abs(dx) : abs(dy);
  // Bresenham from the first point, one point per step of the longer axis.
  const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  int x = x0, y = y0, err = 0;
  for (int i = 0; i < n; i++)
  {
    mfAddSpark(x, y);
    if (abs(dx) >= abs(dy))
    {
      x += sx;
      err += abs(dy);
      if (2 * err >= abs(dx))
      {
        y += sy;
        err -= abs(dx);
      }
    }
    else
    {
      y += sy;
      err += abs(dx);
      if (2 * err >= abs(dy))
      {
        x += sx;
        err -= abs(dy);
      }
    }
  }
}

void CSparksProcedure::mfAddSpark(int x, int y)
{
  // Points outside 0..mWidth and 0..mHeight, or any addition with no free slot, are ignored.
  if (x < 0 || x > mWidth || y < 0 || y > mHeight || !mfRoom())
    return;
  // A run-time lightning takes two additions: the first remembers its start, the second gives
  // the direction to the entry that waits for it.
  if (IsLightning(mTplKind))
  {
    const int p = mPendingLightning;
    // The pending index counts only while it still names an unfinished entry (heat 0) of the
    // template's kind, because removals may have moved other entries into that slot.
    if (p >= 0 && p < mnSparks && mSparks[p].mKind == mTplKind && mSparks[p].mHeat == 0)
    {
      SSpark& s = mSparks[p];
      const int dx = x - s.mX, dy = y - s.mY;
      s.mA = SignBit(dx);
      s.mB = SignBit(dy);
      // Bits 0 and 1 of the heat are forced on, so a template heat of 200 gives 203. A zero-length
      // drag leaves the heat at 0, and mfLightning keeps skipping that entry.
      s.mHeat = (dx || dy) ? (uint8_t)(mTplHeat | 3) : 0;
      mPendingLightning = -1;
      return;
    }
    // The index the entry emitted below will take.
    mPendingLightning = mnSparks;
  }
  SSpark& e = mfEmit(mTplKind);
  e.mX = (uint8_t)x;
  e.mY = (uint8_t)y;
  e.mHeat = mTplHeat;
  if (IsLightning(mTplKind))
  {
    // The first point is all zeros, so mfLightning skips it until the second point completes it.
    e.mHeat = e.mA = e.mB = e.mC = e.mD = 0;
    return;
  }
  mfTemplate(e, x);
}

void CSparksProcedure::mfTemplate(SSpark& e, int x)
{
  // p[k] is template parameter k, so the cases read 1-based numbers.
  uint8_t p[8] = {0};   // p[1] .. p[7]
  memcpy(p + 1, mTplParams, 7);
  switch (e.mKind)
  {
    case eSK_Sparkle: e.mA = p[1]; e.mB = p[2]; break;
    case eSK_Pulse:
      // mCounter[1] advances every frame and mCounter[0] advances by p5 per pulse, so successive
      // pulses start at different heats.
      e.mHeat = (uint8_t)(mCounter[1] + mCounter[0]);
      mCounter[0] = (uint8_t)(mCounter[0] + p[5]);
      e.mD = p[4];
      break;
    // A random starting heat; the pulse shows only while its heat is above 255 minus the template
    // heat.
    case eSK_Signal: e.mHeat = Rb(); e.mD = p[4]; e.mC = (uint8_t)(255 - mTplHeat); break;
    case eSK_BlazeRight: case eSK_BlazeLeft: case eSK_Gametes: e.mC = p[1]; break;
    case eSK_Cylinder: case eSK_Cylinder3D:
    {
      int radius = p[1];
      // Parameter 6 is stored offset by 128: 130 gives a step of 2 per frame and 126 gives 254,
      // which is -2 as a byte.
      e.mD = (uint8_t)(p[6] - 128);
      if (mTplCopies > 0 && mPressX)
      {
        // With copies and a held press, dragging left widens the radius. With p1 of 10 and a press
        // at 50, x = 40 gives 30, while x = 60 gives -10, which becomes radius 10, a reversed step
        // and a centre moved left to 50.
        radius = p[1] + 2 * mPressX - 2 * x;
        if (radius < 0)
        {
          radius = 2 * x - p[1] - 2 * mPressX;
          e.mD = (uint8_t)-e.mD;
          e.mX = (uint8_t)(x - radius);
        }
      }
      // The phase depends on the frame count, so cylinders added on different frames start at
      // different angles.
      e.mA = (uint8_t)(p[4] * (uint32_t)mnFrame + p[5]);
      e.mB = (uint8_t)radius;
      // Mirrored copies spread evenly around the turn, when there is room for all of them.
      static const uint8_t kTurns[5][3] = {{0}, {0}, {128}, {85, 170}, {64, 128, 192}};
      // Row mTplCopies of kTurns holds its copies minus one offsets: two copies sit half a turn
      // apart and four a quarter turn apart. The copies are made only when all of them fit.
      const int copies = mTplCopies >= 2 && mTplCopies <= 4 ? mTplCopies - 1 : 0;
      if (copies && mnSparks + copies <= mLimitSparks && mnSparks + copies <= mSparks.Num())
      {
        const SSpark base = e;
        for (int c = 0; c < copies; c++)
        {
          SSpark& copy = mfEmit(base.mKind);
          copy = base;
          copy.mA = (uint8_t)(base.mA + kTurns[mTplCopies][c]);
        }
      }
      break;
    }
    case eSK_Lissajous:
      // A step of 0 on one axis (parameter 6 or 1 equal to 128) selects the one-axis variant,
      // which moves only along the other axis.
      e.mHeat = p[1]; e.mA = p[5]; e.mB = p[4];
      e.mC = (uint8_t)(p[6] - 128); e.mD = (uint8_t)(p[1] - 128);
      if (!e.mC)
        e.mKind = eSK_LissajousY;
      else if (!e.mD)
        e.mKind = eSK_LissajousX;
      break;
    case eSK_Jugglers:
      e.mA = (uint8_t)(p[4] * (uint32_t)mnFrame + p[5]); e.mB = p[1]; e.mD = (uint8_t)(p[6] - 128);
      break;
    // A larger p1 gives a smaller heat loss per frame for the emitted particles: p1 of 4 gives 51.
    case eSK_Emit: case eSK_Fountain:
      // Worked in int: a p1 of 255 would make an 8-bit divisor of 0.
      e.mA = (uint8_t)(p[6] - 128); e.mB = (uint8_t)(p[7] ^ 127); e.mD = (uint8_t)(255 / (p[1] + 1));
      break;
    case eSK_Flocks: e.mA = 0x80; e.mB = p[1]; e.mC = 0x80; e.mD = (uint8_t)(255 - p[3]); break;
    case eSK_Eels: e.mC = p[1]; break;
    case eSK_Organic: e.mC = p[3]; break;
    case eSK_LocalCloud: case eSK_CustomCloud:
      if (e.mKind == eSK_LocalCloud)
        e.mC = p[3];
      // mD becomes the starting value of the emitted kind-37 particles, which rises by 4 each
      // frame; p1 of 55 gives 200 and about a dozen frames of life.
      e.mA = (uint8_t)(p[6] - 128); e.mB = p[7] ? 0x80 : 0x81; e.mD = (uint8_t)(255 - p[1]);
      break;
    // Setting mbStars makes mfRefreshStars scan again.
    case eSK_Stars: e.mA = mTplHeat; mbStars = 1; break;
    // The size is at least 8 texels; mD of 96 makes mfLightning skip a draw when its random byte
    // is below 96, out of 256.
    case eSK_SphereLightning: e.mHeat = mTplHeat; e.mC = p[1] < 8 ? 8 : p[1]; e.mD = 96; break;
    case eSK_Wheel: e.mA = p[5]; e.mB = p[1]; e.mC = p[4]; e.mD = (uint8_t)(255 - p[3]); break;
    case eSK_Sprinkler: e.mA = p[5]; e.mB = 0x80; e.mC = 0x80; e.mD = p[4]; break;
    default: break;
  }
}

// ---- frames ----

bool CSparksProcedure::mfRoom() const
{
  // Bounded by both the limit and the array, since a failed resize can leave them different.
  return mnSparks < mLimitSparks && mnSparks < mSparks.Num();
}

SSpark& CSparksProcedure::mfEmit(int kind)
{
  // Callers check mfRoom first. Fields other than mKind keep the slot's old bytes, so each caller
  // sets every field the kind reads.
  SSpark& e = mSparks[mnSparks++];
  e.mKind = (uint8_t)kind;
  return e;
}

void CSparksProcedure::mfPlot(int x, int y, int v)
{
  // Coordinates wrap and the value is cut to 8 bits; only the caller checks for a missing picture.
  mpImage[((y & mHeightMask) << mWidthShift) + (x & mWidthMask)] = (uint8_t)v;
}

void CSparksProcedure::mfWalk(SSpark& s, int a, int b)
{
  // Each axis steps by one with a chance of |a| / 128 in the direction of its sign.
  const int da = (int8_t)(uint8_t)a, db = (int8_t)(uint8_t)b;
  // a and b are read as signed bytes: 0xC0 is -64, so x steps left on about half the frames, and
  // 0x80 always steps left.
  int r = TexProcRand() & 127;
  if (da < 0 ? r < -da : r < da)
    s.mX = (uint8_t)((s.mX + (da < 0 ? -1 : 1)) & mWidthMask);
  r = TexProcRand() & 127;
  if (db < 0 ? r < -db : r < db)
    s.mY = (uint8_t)((s.mY + (db < 0 ? -1 : 1)) & mHeightMask);
}

void CSparksProcedure::mfWander(SSpark& s)
{
  // On each axis, with even odds, moves by -7 to +8 texels.
  if (TexProcRand() & 1)
    s.mX = (uint8_t)((s.mX + (int)(TexProcRand() & 15) - 7) & mWidthMask);
  if (TexProcRand() & 1)
    s.mY = (uint8_t)((s.mY + (int)(TexProcRand() & 15) - 7) & mHeightMask);
}

void CSparksProcedure::mfDrift(SSpark& s)
{
  // Each axis moves by the difference of two draws from 0 to 7, so -7 to +7, with small steps most
  // likely.
  const uint32_t r1 = TexProcRand(), r2 = TexProcRand(), r3 = TexProcRand(), r4 = TexProcRand();
  s.mX = (uint8_t)((s.mX + (int)(r1 & 7) - (int)(r2 & 7)) & mWidthMask);
  s.mY = (uint8_t)((s.mY + (int)(r3 & 7) - (int)(r4 & 7)) & mHeightMask);
}

void CSparksProcedure::mfSimulate()
{
  // The pulse counter advances by template parameter 3 and the frame count drives phases and
  // fountain acceleration.
  mCounter[1] = (uint8_t)(mCounter[1] + mTplParams[3]);
  mnFrame++;
  // Entries emitted during the pass run in it too; a dead entry's slot takes the last active
  // entry, which waits for the next frame.
  for (int i = 0; i < mnSparks; i++)
  {
    SSpark& s = mSparks[i];
    // Kinds below eSK_FirstParticle are generators, which never die here.
    if (s.mKind < eSK_FirstParticle)
      mfGenerator(s);
    else if (mfParticle(s))
      mSparks[i] = mSparks[--mnSparks];
  }
}

void CSparksProcedure::mfGenerator(SSpark& s)
{
  // The sine table is indexed by a byte angle, and the code adds 64 for the cosine.
  const uint8_t* S = gProcSine;
  switch (s.mKind)
  {
    case eSK_Burn: mfPlot(s.mX, s.mY, Rb()); break;
    case eSK_Sparkle:
    {
      const uint32_t r1 = TexProcRand(), r2 = TexProcRand();
      mfPlot(s.mX + (int)((s.mA * r1) >> 8), s.mY + (int)((s.mB * r2) >> 8), s.mHeat);
      break;
    }
    case eSK_Pulse:
      mfPlot(s.mX, s.mY, s.mHeat);
      // The heat wraps at 8 bits, so the pulse ramps up and drops back.
      s.mHeat = (uint8_t)(s.mHeat + s.mD);
      break;
    case eSK_Signal:
      // Shown only above the threshold set in mfTemplate.
      if (s.mHeat > s.mC)
        mfPlot(s.mX, s.mY, s.mHeat);
      s.mHeat = (uint8_t)(s.mHeat + s.mD);
      // A wrap in the addition leaves the heat below the step, for example 250 + 10 gives 4, and
      // then a random heat is drawn.
      if (s.mHeat < s.mD)
        s.mHeat = Rb();
      break;
    case eSK_Cylinder: case eSK_Cylinder3D: case eSK_Jugglers:
    {
      // The cosine plus the spark's heat, capped at 255; the x offset is the sine scaled by the
      // radius in mB.
      const int v = S[(s.mA + 64) & 255] + s.mHeat;
      // Cylinder3D plots only during the half turn where the cosine index is below 128.
      if (s.mKind != eSK_Cylinder3D || ((s.mA + 64) & 255) < 128)
        mfPlot(s.mX + ((S[s.mA] * s.mB) >> 8), s.mY, v > 255 ? 255 : v);
      s.mA = (uint8_t)(s.mA + s.mD);
      break;
    }
    case eSK_Lissajous:
      mfPlot(s.mX + ((S[s.mA] * s.mHeat) >> 8), s.mY + ((S[s.mB] * s.mHeat) >> 8),
             gProcSineBright[(s.mA + 64) & 255]);
      s.mA = (uint8_t)(s.mA + s.mC);
      s.mB = (uint8_t)(s.mB + s.mD);
      break;
    case eSK_LissajousX:
      mfPlot(s.mX + ((S[s.mA] * s.mHeat) >> 8), s.mY, gProcSineBright[(s.mA + 64) & 255]);
      s.mA = (uint8_t)(s.mA + s.mC);
      break;
    case eSK_LissajousY:
      mfPlot(s.mX, s.mY + ((S[s.mB] * s.mHeat) >> 8), gProcSineBright[(s.mB + 64) & 255]);
      s.mB = (uint8_t)(s.mB + s.mD);
      break;
    // Plots the texel value that mfRefreshStars last read back.
    case eSK_Stars: mfPlot(s.mX, s.mY, s.mB); break;
    case eSK_LineLightning: case eSK_RampLightning: case eSK_SphereLightning:
      mfLightning(s);
      break;
    case eSK_Flocks: case eSK_Eels: case eSK_WanderOrganic: case eSK_RandomCloud:
    case eSK_CustomCloud: case eSK_Wheel: case eSK_Gametes: case eSK_Sprinkler:
      mfSwarm(s);
      break;
    case eSK_None: break;
    // Every other generator kind goes to mfEmitter, which ignores kinds it has no row for.
    default: mfEmitter(s); break;
  }
}

// Generators that sometimes emit one particle from their own point.
void CSparksProcedure::mfEmitter(SSpark& s)
{
  if (!mfRoom())
    return;
  // One draw decides the chance and, for LocalCloud, also gives the x offset.
  const uint8_t r = Rb();
  // Per kind: the chance (emit when the draw is below it) and the particle kind.
  struct SEmit { int mKind, mBelow, mParticle; };
  // A particle is emitted when the draw is below mBelow out of 256: 64 emits on about one frame in
  // four, and 256 on every frame.
  static const SEmit kEmit[] = {
    {eSK_Blaze, 128, 32},     {eSK_OzHasSpoken, 128, 33}, {eSK_Cone, 64, 34},
    {eSK_BlazeRight, 64, 34}, {eSK_BlazeLeft, 64, 34},    {eSK_Emit, 64, 33},
    {eSK_Fountain, 64, 42},   {eSK_Organic, 128, 35},     {eSK_LocalCloud, 256, 37}};
  const SEmit* row = nullptr;
  for (const SEmit& e : kEmit)
    if (e.mKind == s.mKind)
      row = &e;
  if (!row || r >= row->mBelow)
    return;
  const SSpark g = s;
  SSpark& e = mfEmit(row->mParticle);
  e.mHeat = g.mHeat;
  e.mX = g.mX;
  e.mY = g.mY;
  switch (g.mKind)
  {
    case eSK_Blaze: e.mA = Rb(); e.mB = Rb(); e.mC = g.mC; e.mD = g.mD; break;
    // A random sideways drift of -63 to 64 and a strong upward drift; kind 33 loses 2 heat per
    // frame and dies once at or below 2.
    case eSK_OzHasSpoken: e.mA = (uint8_t)((Rb() & 127) - 63); e.mB = 0x81; e.mD = 2; break;
    // Kind 34 lives 50 frames; its fall speed starts at 0 and mfParticle raises it.
    case eSK_Cone: e.mA = (uint8_t)((Rb() & 127) - 63); e.mB = 0; e.mC = 50; e.mD = 2; break;
    // The sideways drift covers one quarter of the byte range, the opposite quarter for BlazeLeft,
    // and the life comes from the generator's mC, parameter 1.
    case eSK_BlazeRight: e.mA = (uint8_t)((Rb() & 63) - 63); e.mB = (uint8_t)-29; e.mC = g.mC; break;
    case eSK_BlazeLeft: e.mA = (uint8_t)((Rb() & 63) + 128); e.mB = (uint8_t)-29; e.mC = g.mC; break;
    case eSK_Emit: case eSK_Fountain: e.mA = g.mA; e.mB = g.mB; e.mD = g.mD; break;
    case eSK_Organic:
      // The particle is placed within mC times a random fraction of the generator, on each axis.
      e.mX = (uint8_t)((g.mX + ((g.mC * Rb()) >> 8)) & mWidthMask);
      e.mY = (uint8_t)((g.mY + ((g.mC * Rb()) >> 8)) & mHeightMask);
      e.mA = (uint8_t)(Rb() - 127); e.mB = 0x81; e.mC = 255;
      break;
    default:   // LocalCloud: always emits, around its point
      e.mX = (uint8_t)((g.mX + ((g.mC * r) >> 8)) & mWidthMask);
      e.mY = (uint8_t)((g.mY + ((g.mC * Rb()) >> 8)) & mHeightMask);
      e.mA = g.mA; e.mB = g.mB; e.mC = g.mD;
      break;
  }
}

// Generators that emit around a moving point, and move.
void CSparksProcedure::mfSwarm(SSpark& s)
{
  const int wm = mWidthMask, hm = mHeightMask;
  switch (s.mKind)
  {
    case eSK_Flocks: case eSK_Wheel:
      if (mfRoom())
      {
        const SSpark g = s;
        // The kind-39 particle takes the generator's angle as the high byte of its 16-bit heading,
        // its mB as its life, and its mD as the turn rate.
        SSpark& e = mfEmit(39);
        e.mX = g.mX;
        e.mY = g.mY;
        if (g.mKind == eSK_Flocks)
        {
          e.mX = (uint8_t)((g.mX + (Rb() & 31)) & wm);
          e.mY = (uint8_t)((g.mY + (Rb() & 31)) & hm);
        }
        e.mHeat = g.mHeat; e.mA = 0; e.mB = g.mA; e.mC = g.mB; e.mD = g.mD;
        // A flock turns its emitting angle only when it emits, while a wheel turns every frame.
        if (g.mKind == eSK_Flocks)
          s.mA = (uint8_t)(s.mA + s.mC);
      }
      if (s.mKind == eSK_Flocks)
        mfDrift(s);
      else
        s.mA = (uint8_t)(s.mA + s.mC);
      break;
    case eSK_Eels: case eSK_Gametes:
    {
      // A chance of 20 in 256 per frame.
      const uint8_t r = Rb();
      if (r < 20 && mfRoom())
      {
        const SSpark g = s;
        SSpark& e = mfEmit(g.mKind == eSK_Eels ? 38 : 43);
        // An eel's heat is its generator's (the slot's old byte would be anyone's).
        e.mHeat = g.mHeat;
        e.mX = (uint8_t)((g.mX + (Rb() & 31)) & wm);
        e.mY = (uint8_t)((g.mY + (Rb() & 31)) & hm);
        e.mA = Rb();
        if (g.mKind == eSK_Eels)
        {
          e.mB = Rb();
          e.mC = g.mC;
        }
        else
        {
          e.mC = g.mC;
          e.mD = Rb();
        }
      }
      mfWander(s);
      break;
    }
    case eSK_WanderOrganic: case eSK_RandomCloud: case eSK_CustomCloud:
      if (mfRoom())
      {
        const SSpark g = s;
        static const int kParticle[3] = {35, 36, 37};
        // RandomCloud and CustomCloud follow WanderOrganic in gSparkTypeNames, giving kinds 35, 36
        // and 37.
        SSpark& e = mfEmit(kParticle[g.mKind - eSK_WanderOrganic]);
        e.mX = (uint8_t)((g.mX + (Rb() & 31)) & wm);
        e.mY = (uint8_t)((g.mY + (Rb() & 31)) & hm);
        if (g.mKind == eSK_WanderOrganic)
        {
          e.mA = (uint8_t)(Rb() - 127); e.mB = 0x81; e.mC = 255;
        }
        else if (g.mKind == eSK_RandomCloud)
        {
          // Kind 36 starts at 0 and brightens by 4 per frame until it reaches 250.
          e.mA = (uint8_t)((Rb() & 31) - 15); e.mB = 0x81; e.mC = 0;
        }
        else
        {
          e.mA = g.mA; e.mB = g.mB; e.mC = g.mD;
        }
      }
      if (s.mKind == eSK_CustomCloud)
        mfDrift(s);
      else
        mfWander(s);
      break;
    default:   // Sprinkler
      if (mfRoom())
      {
        const SSpark g = s;
        // The drop copies the whole generator; the template's mC of 0x80 gives it 129 frames, and
        // its heading turns by 2 per frame.
        SSpark& e = mfEmit(40);
        e = g;
        e.mKind = 40;
        e.mD = 2;
      }
      // The sprinkler turns by its template parameter 4 each frame.
      s.mA = (uint8_t)(s.mA + s.mD);
      break;
  }
}

void CSparksProcedure::mfLightning(SSpark& s)
{
  if (s.mKind == eSK_SphereLightning)
  {
    // Skips the frame when the draw is below mD.
    if (Rb() < s.mD)
      return;
    const uint8_t r = Rb();
    const int size = s.mC;
    // A random direction on a circle the size of mC, offset by half its size, then encoded with
    // SignBit for mfDrawLightning.
    const int dx = ((gProcSine[r] * size) >> 8) - size / 2;
    const int dy = ((gProcSine[(r + 64) & 255] * size) >> 8) - size / 2;
    mfDrawLightning(s.mX, s.mY, SignBit(dx), SignBit(dy), s.mHeat, s.mHeat >> 2);
    return;
  }
  // An entry that mfAddSpark has not completed draws nothing.
  if (!s.mHeat)
    return;
  // mC counts the frames left in the current flash.
  if (s.mC == 0)
  {
    // When the draw is at least mD, a new flash starts; masking with 5 gives 0, 1, 4 or 5 frames.
    if (Rb() >= s.mD)
      s.mC = (uint8_t)((Rb() + 1) & 5);
    return;
  }
  s.mC--;
  // Ramp lightning fades to an eighth of its heat along the line; line lightning keeps its heat.
  mfDrawLightning(s.mX, s.mY, s.mA, s.mB, s.mHeat,
                  s.mKind == eSK_RampLightning ? s.mHeat >> 3 : s.mHeat);
}

void CSparksProcedure::mfDrawLightning(int x, int y, int a, int b, int startHeat, int endHeat)
{
  // a and b are SignBit bytes: magnitude with the sign in bit 0.
  a &= 255;
  b &= 255;
  // 1. Drawn from the other end when that runs the main axis forwards.
  if (((b & 1) && a <= 2 * b) || ((a & 1) && 2 * b < a))
  {
    // The start moves by the decoded offsets, both signs flip and the heats swap. For example, a =
    // 7 and b = 2 moves x by -7 and y by +2, leaving a = 6 and b = 3.
    x += Signed(a);
    y += Signed(b);
    a ^= 1;
    b ^= 1;
    const int t = startHeat;
    startHeat = endHeat;
    endHeat = t;
  }
  // 2. A random jag per step; their sum is taken out again so the line ends where it should.
  const int n = (a > b ? a : b) | 1;
  // n is odd and at most 255, so it fits this buffer.
  uint8_t r[256];
  int total = 0;
  for (int i = 0; i < n; i++)
  {
    r[i] = Rb();
    total += r[i];
  }
  // 3. Heat in 9.23 fixed point.
  long long heat = (long long)startHeat << 23;
  // The heat moves from the start value toward the end value in n equal steps.
  const long long step = (long long)(endHeat - startHeat) * (1LL << 23) / n;
  // 4. Along the longer axis, the other coordinate in 1/64 texels.
  if (a < b)
  {
    int u = x * 64;
    // Each jag adds a draw from 0 to 255 plus the drift; over n jags these sum to Signed(a) times
    // 64 up to rounding, so the line ends about Signed(a) texels across.
    const int drift = (Signed(a) * 64 - total) / n;
    // The main axis steps in the direction of b's sign bit.
    const int dir = (b & 1) ? -1 : 1;
    for (int i = 0; i < b; i++, y += dir, heat += step)
    {
      u += r[i] + drift;
      // u / 64 turns 1/64 texels into whole texels.
      mfPlot(u / 64, y, (int)(heat >> 23));
    }
  }
  else
  {
    int u = y * 64;
    const int drift = (Signed(b) * 64 - total) / n;
    const int dir = (a & 1) ? -1 : 1;
    for (int i = 0; i < a; i++, x += dir, heat += step)
    {
      u += r[i] + drift;
      mfPlot(x, u / 64, (int)(heat >> 23));
    }
  }
}

bool CSparksProcedure::mfParticle(SSpark& s)
{
  const uint8_t* S = gProcSine;
  // a and b default to the particle's own drift; some kinds replace them with a heading.
  int a = s.mA, b = s.mB;
  int plot = s.mHeat;
  switch (s.mKind)
  {
    // The heat falls by 5 per frame; once it would go below 0 it wraps above 250, for example 3
    // becomes 254, and the particle dies.
    case 32: s.mHeat = (uint8_t)(s.mHeat - 5); if (s.mHeat > 250) return true; plot = s.mHeat; break;
    // Dies when the heat is at or below the per-frame loss.
    case 33: s.mHeat = (uint8_t)(s.mHeat - s.mD); if (s.mHeat <= s.mD) return true; plot = s.mHeat; break;
    // mC is the remaining life; the heat plotted stays fixed.
    case 34: if (--s.mC == 0) return true; break;
    // Kind 35 fades by 3 and dies at or below 190; kind 36 brightens by 4 and dies at or above
    // 250. Both plot mC, drift sideways, and rise 2 rows per frame.
    case 35: case 36:
      s.mC = (uint8_t)(s.mKind == 35 ? s.mC - 3 : s.mC + 4);
      if (s.mKind == 35 ? s.mC <= 190 : s.mC >= 250)
        return true;
      mfPlot(s.mX, s.mY, s.mC);
      mfWalk(s, a, 0);
      s.mY = (uint8_t)((s.mY - 2) & mHeightMask);
      return false;
    // Dies once above 249.
    case 37: s.mC = (uint8_t)(s.mC + 4); if (s.mC > 249) return true; plot = s.mC; break;
    // Dies when mC wraps from 0, giving mC + 1 frames.
    case 38: if (--s.mC == 255) return true; break;
    case 39:
    {
      if (--s.mC == 255) return true;
      // mA and mB form a 16-bit heading that turns by 16 * mD per frame; the heading's high byte,
      // read before the turn, gives the signed drift.
      const uint16_t pair = (uint16_t)((s.mA | s.mB << 8) + 16 * s.mD);
      a = (int8_t)(uint8_t)(S[b] - 127);
      b = (int8_t)(uint8_t)(S[(b + 64) & 255] - 127);
      s.mA = (uint8_t)pair;
      s.mB = (uint8_t)(pair >> 8);
      break;
    }
    case 40:
      if (--s.mC == 255) return true;
      // The sideways drift follows the cosine of mA; the vertical drift stays the mB copied from
      // the generator.
      a = S[(s.mA + 64) & 255] - 128;
      s.mA = (uint8_t)(s.mA + s.mD);
      break;
    case 41: s.mHeat = (uint8_t)(s.mHeat - s.mC); if (s.mHeat <= s.mD) return true; plot = s.mHeat; break;
    // Fountain drops die at heat 50 or below.
    case 42: s.mHeat = (uint8_t)(s.mHeat - s.mD); if (s.mHeat <= 50) return true; plot = s.mHeat; break;
    case 43:
    {
      if (--s.mC == 255) return true;
      // The angle A advances by 7 each frame and is folded into 0..63, then offset by mD, so the
      // heading swings back and forth.
      s.mA = (uint8_t)(s.mA + 7);
      int t = s.mA & 127;
      t = (t > 63 ? 127 - t : t) + s.mD;
      a = S[t & 255] - 127;
      b = S[(t + 64) & 255] - 127;
      break;
    }
    // Kinds not handled here stay alive and are never drawn.
    default: return false;
  }
  mfPlot(s.mX, s.mY, plot);
  mfWalk(s, a, b);
  // Falling particles gather speed down to a limit.
  if (s.mKind == 34 && s.mB < 122)
    s.mB = (uint8_t)(s.mB + 3);
  // Fountain drops speed up only on odd frames, so they fall more slowly than kind 34.
  if (s.mKind == 42 && (mnFrame & 1) && s.mB < 124)
    s.mB = (uint8_t)(s.mB + 3);
  return false;
}

void CSparksProcedure::mfRefreshStars()
{
  // mbStars is cleared below when a scan finds no stars, so later frames skip the scan.
  if (!mbStars)
    return;
  bool any = false;
  for (int i = 0; i < mnSparks; i++)
  {
    SSpark& s = mSparks[i];
    if (s.mKind != eSK_Stars)
      continue;
    any = true;
    // Read after the filter, so mB holds the cooled value that the generator plots next frame.
    uint8_t& texel = mpImage[((s.mY & mHeightMask) << mWidthShift) + (s.mX & mWidthMask)];
    s.mB = texel;
    // Once the texel has cooled below 38, the star's brightness is written back.
    if (s.mB < 38)
      texel = s.mA;
  }
  // Turned back on by a new Stars template spark.
  if (!any)
    mbStars = 0;
}

void CSparksProcedure::mfFrame(int repeat)
{
  RGUARD("CSparksProcedure::mfFrame")
  {
    // Pictures under 8 texels on a side are not drawn.
    if (mWidth < 8 || mHeight < 8)
      return;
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
    // The sparks draw on the texture's own picture, which keeps the previous frame; one of
    // another size is not drawn on.
    if (mSource->mSrcWidth != mWidth || mSource->mSrcHeight != mHeight)
      return;
    // The texture's own picture is the image, so the heat carries over from frame to frame.
    mpImage = mSource->Data;
    // A repeat draws nothing. Otherwise the entries move, then the picture spreads and cools, and
    // the stars are then restored over the cooled picture.
    if (!repeat)
    {
      mfSimulate();
      ProcFilterSparks(mpImage, mHeatTable, mWidth, mHeight, mbRising & 1);
      mfRefreshStars();
    }
  }
  RUNGUARD;
}
