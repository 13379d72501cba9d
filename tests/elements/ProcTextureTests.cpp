// Procedural textures on the null back-end: the registry, the tick and the bind's upload, the
// water field and its drops, the sparks and their limits, both filter kernels, the glass pan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/ProcTextures/GlassProcedure.h"
#include "RenderDll/Common/ProcTextures/SparksProcedure.h"
#include "RenderDll/Common/ProcTextures/WaterProcedure.h"
#include "RenderDll/Common/TexPic.h"
#include "tests/support/TestHost.h"
#include "tools/NullBackEnd/NullRender.h"

namespace
{
// The null renderer with its texture operations recorded.
class CRecordingRender : public CRender3DNull
{
public:
  CRecordingRender() : CRender3DNull(0, 0) {}

  struct SUpdate
  {
    STexPic* mpPic;
    std::vector<uint8_t> mData;
    int mWidth, mHeight, mFlags, mbPaletted;
  };
  int mfUpdateTexture(STexPic* pic, const unsigned char* data, int w, int h, int, int flags,
                      int paletted) override
  {
    mUpdates.push_back({pic, std::vector<uint8_t>(data, data + w * h * (paletted ? 1 : 4)), w, h,
                        flags, paletted});
    return 1;
  }
  void mfSetTexture(int num, int flags) override { mBinds.push_back({num, flags}); }
  STexPic* mfLoadPalTexture(const char* name, int, int, int, int) override
  {
    auto it = mPalTextures.find(name);
    return it == mPalTextures.end() ? nullptr : it->second;
  }

  std::vector<SUpdate> mUpdates;
  std::vector<std::pair<int, int>> mBinds;  // handle, flags
  std::map<std::string, STexPic*> mPalTextures;
};

// A paletted texture the test owns: a picture of indices and a palette whose entry i is the word
// 0x01010101 x i.
struct STestTexture
{
  STestTexture(int w, int h, int bind, uint8_t fill = 0)
      : mPicture((size_t)w * h, fill), mPalette(256)
  {
    for (uint32_t i = 0; i < 256; i++)
      mPalette[i] = i * 0x01010101u;
    mPic.mWidth = mPic.mSrcWidth = w;
    mPic.mHeight = mPic.mSrcHeight = h;
    mPic.mBind = bind;
    mPic.Data = mPicture.data();
    mPic.mPalette = (uint8_t*)mPalette.data();
  }
  STexPic mPic{};
  std::vector<uint8_t> mPicture;
  std::vector<uint32_t> mPalette;
};

// A procedure that counts its frames.
class CCountingProcedure : public CTexProcedure
{
public:
  void mfFrame(int repeat) override { mFrames.push_back(repeat); }
  std::vector<int> mFrames;
};

class ProcTextures : public CTestHost
{
protected:
  ProcTextures()
  {
    mpRender = new CRecordingRender;
    gpRender = mpRender;
    // No capability bits unless a test gives them (the constructor leaves the word as it was).
    mpRender->mFeatures = 0;
  }
  ~ProcTextures() override { CTexProcedure::mfClearAll(); }

  std::string Level3() const { return mHost.mConsole.AllTexts(); }
  // A procedure of the class loaded from a keyword text.
  template <class T>
  T* Load(const char* className, const std::string& name, const char* text)
  {
    CTexProcedure* p = CTexProcedure::mfCreate(className, name.c_str());
    std::string copy = text;
    p->mfLoad(copy.data());
    return static_cast<T*>(p);
  }
  // Binds the texture through a layer at the shader time.
  static void Bind(CTexProcedure* p, STexPic* pic, double time, int flags = 0)
  {
    STexLayer layer{};
    layer.mpTexture = pic;
    p->mfSetTexture(time, &layer, flags);
  }

  CRecordingRender* mpRender;
};

// Field cell (x, y) of the first (0) or second (1) buffer of a w-wide field.
uint8_t Cell(const CWaterBaseProcedure* p, int buffer, int x, int y)
{
  return p->mpField[y * p->mWidth + buffer * (p->mWidth / 2) + x];
}
}  // namespace

// ---- the registry ----

TEST_F(ProcTextures, RegistryNamesTypesAndLifetime)
{
  const int before = mHost.mMemory.LiveBlocks();
  CTexProcedure* sparks = CTexProcedure::mfCreate("Sparks", "Lake");
  ASSERT_NE(sparks, nullptr);
  // One namespace for all types: Water::Lake finds the Sparks procedure.
  EXPECT_EQ(CTexProcedure::mfCreate("Water", "lake"), sparks);
  CTexProcedure* pane = CTexProcedure::mfCreate("glass", "Pane");
  char name[80];
  EXPECT_EQ(pane->mfGetName(name), 11);
  EXPECT_STREQ(name, "Glass::Pane");
  EXPECT_EQ(CTexProcedure::mfCreate("Fire", "X"), nullptr);
  EXPECT_EQ(CTexProcedure::mfAlloc(7), nullptr);
  EXPECT_EQ(CTexProcedure::mfForName("Nothing", 0), nullptr);
  EXPECT_EQ(CTexProcedure::mfCount(), 2);

  // A release leaves its slot empty for the lookups; water ignores the host's release.
  CTexProcedure* water = CTexProcedure::mfCreate("Water", "Pool");
  pane->mfRelease();
  EXPECT_EQ(CTexProcedure::mProcs[1], nullptr);
  EXPECT_EQ(CTexProcedure::mfForName("Pane", 0), nullptr);
  water->mfRelease();
  EXPECT_EQ(CTexProcedure::mfForName("Pool", 0), water);

  // Unbinding forgets the textures, and the picture sparks borrow from theirs.
  STestTexture tex(8, 8, 300);
  char size[] = "USize = 8 VSize = 8";
  sparks->mfLoad(size);
  Bind(sparks, &tex.mPic, 1);
  EXPECT_EQ(sparks->mpImage, tex.mPicture.data());
  CTexProcedure::mfUnbindAll();
  EXPECT_EQ(sparks->mSource, nullptr);
  EXPECT_EQ(sparks->mpImage, nullptr);
  sparks->mfTouch(0, 1, 1);   // nothing to draw on

  // Past the limit a creation warns and still succeeds.
  for (int i = CTexProcedure::mfCount(); i < MAX_PROCEDURES; i++)
    ASSERT_NE(CTexProcedure::mfAlloc(eTPT_Unknown), nullptr);
  EXPECT_EQ(Level3().find("MAX_PROCEDURES hit"), std::string::npos);
  CTexProcedure* extra = CTexProcedure::mfAlloc(eTPT_Unknown);
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(extra->mId, 1024);
  EXPECT_NE(Level3().find("MAX_PROCEDURES hit\n"), std::string::npos);

  CTexProcedure::mfClearAll();
  EXPECT_EQ(CTexProcedure::mfCount(), 0);
  EXPECT_EQ(mHost.mMemory.LiveBlocks(), before);
}

// Sizes past the conversion buffer or not powers of two are refused with a report.
TEST_F(ProcTextures, SizesArePowersOfTwoUpToTheScratchSide)
{
  struct Case { const char* text; int width, height; bool report; };
  const Case kCases[] = {
    {"USize = 64 VSize = 32", 64, 32, false},  {"USize = 256 VSize = 256", 256, 256, false},
    {"USize = 48 VSize = 32", 0, 0, true},     {"USize = 512 VSize = 8", 0, 0, true},
    {"USize = -8 VSize = 8", 0, 0, true},      {"USize = 8", 0, 0, false},
  };
  for (const Case& c : kCases)
  {
    mHost.mConsole.Clear();
    auto* p = Load<CWaterProcedure>("Water", c.text, c.text);
    EXPECT_EQ(p->mWidth, c.width) << c.text;
    EXPECT_EQ(p->mHeight, c.height) << c.text;
    EXPECT_EQ(Level3().find("for Procedure 'Water::") != std::string::npos, c.report) << c.text;
    EXPECT_EQ(p->mpImage != nullptr, c.width > 0) << c.text;
  }
  mHost.mConsole.Clear();
  Load<CWaterProcedure>("Water", "Missing", "USize FrameRate");
  EXPECT_NE(Level3().find("missing USize argument for Procedure 'Water' for Effector 'Missing'\n"),
            std::string::npos);
  EXPECT_NE(Level3().find("missing FrameRate argument"), std::string::npos);

  // A reload with another size gets a field of that size.
  auto* p = Load<CWaterProcedure>("Water", "Grow", "USize = 8 VSize = 8");
  EXPECT_EQ(p->mnFieldBytes, 32);
  std::string bigger = "USize = 64 VSize = 64";
  p->mfLoad(bigger.data());
  EXPECT_EQ(p->mnFieldBytes, 64 * 64 / 2);
  STestTexture tex(64, 64, 300);
  Bind(p, &tex.mPic, 1.0);
  EXPECT_EQ(mpRender->mUpdates.size(), 1u);
}

// ---- the tick ----

TEST_F(ProcTextures, TickRunsOneFrameAPeriodAtTheClampedRate)
{
  struct Case { float rate; float period; };
  const Case kCases[] = {{0, 1 / 15.0f}, {0.001f, 100.0f}, {500, 0.01f}, {10, 0.1f},
                         {std::nanf(""), 100.0f}};  // NaN runs at the slowest rate, not every tick
  for (const Case& c : kCases)
  {
    CCountingProcedure p;
    p.mFrameRate = p.mTriggerRate = c.rate;
    p.mfPostLoad();
    p.mfTick(c.period * 0.5f);
    EXPECT_TRUE(p.mFrames.empty()) << c.rate;
    p.mfTick(c.period * 0.6f);
    EXPECT_EQ(p.mFrames, std::vector<int>{0}) << c.rate;
    // Three periods at once: one frame, and the next tick runs one at once.
    p.mFrames.clear();
    p.mfTick(c.period * 3);
    EXPECT_EQ(p.mFrames.size(), 1u) << c.rate;
    EXPECT_FLOAT_EQ(p.mAccumTime, c.period) << c.rate;
    p.mfTick(c.period * 0.001f);
    EXPECT_EQ(p.mFrames.size(), 2u) << c.rate;
  }

  // Through the bind's clock: the same time again runs nothing, time going back runs a redraw.
  CCountingProcedure p;
  p.mFrameRate = 10;
  p.mfPostLoad();
  STestTexture tex(8, 8, 300);
  const struct { double time; std::vector<int> frames; } kTimes[] = {
    {0.05, {}}, {0.05, {}}, {0.12, {0}}, {0.10, {1}}, {0.25, {0}}};
  for (const auto& t : kTimes)
  {
    p.mFrames.clear();
    Bind(&p, &tex.mPic, t.time);
    EXPECT_EQ(p.mFrames, t.frames) << t.time;
  }
}

// ---- the bind and the upload ----

TEST_F(ProcTextures, BindUploadsThroughThePaletteOrAsIndices)
{
  auto* p = Load<CWaterProcedure>("Water", "Pool", "USize = 8 VSize = 8");
  STestTexture tex(8, 8, 300);
  for (int i = 0; i < 64; i++)
    tex.mPicture[i] = (uint8_t)(i * 3);

  // Converted through the texture's palette: with a level field the image is the picture.
  Bind(p, &tex.mPic, 0.5, 7);
  ASSERT_EQ(mpRender->mUpdates.size(), 1u);
  const auto& u = mpRender->mUpdates[0];
  EXPECT_EQ(u.mpPic, &tex.mPic);
  EXPECT_EQ(u.mWidth, 8);
  EXPECT_EQ(u.mFlags, 7);
  EXPECT_EQ(u.mbPaletted, 0);
  for (int i = 0; i < 64; i++)
    ASSERT_EQ(u.mData[i * 4 + 1], (uint8_t)(i * 3)) << i;
  EXPECT_TRUE(mpRender->mBinds.empty());

  // The same time again: nothing new, the texture is bound as it is.
  Bind(p, &tex.mPic, 0.5, 7);
  EXPECT_EQ(mpRender->mUpdates.size(), 1u);
  EXPECT_EQ(mpRender->mBinds, (std::vector<std::pair<int, int>>{{300, 7}}));

  // With the device's palettes the image goes as indices.
  mpRender->mFeatures |= RFT_PALETTED;
  Bind(p, &tex.mPic, 0.6);
  ASSERT_EQ(mpRender->mUpdates.size(), 2u);
  EXPECT_EQ(mpRender->mUpdates[1].mbPaletted, 1);
  EXPECT_EQ(mpRender->mUpdates[1].mData, tex.mPicture);
}

// Procedures of one or two texels convert exactly their texels through the palette.
TEST_F(ProcTextures, TinyProceduresConvertOnlyTheirTexels)
{
  struct Case { const char* text; int texels; };
  const Case kCases[] = {{"USize = 1 VSize = 1", 1}, {"USize = 2 VSize = 1", 2}, {"USize = 1 VSize = 4", 4}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.text);
    mpRender->mUpdates.clear();
    auto* p = Load<CWaterProcedure>("Water", "Drop", c.text);
    ASSERT_EQ(p->mWidth * p->mHeight, c.texels);
    STestTexture tex(p->mWidth, p->mHeight, 300);
    Bind(p, &tex.mPic, 0.5);
    ASSERT_EQ(mpRender->mUpdates.size(), 1u);
    EXPECT_EQ(mpRender->mUpdates[0].mWidth * mpRender->mUpdates[0].mHeight, c.texels);
  }
}

TEST_F(ProcTextures, BindRefusesTexturesTheProcedureCannotDrawInto)
{
  auto* water = Load<CWaterProcedure>("Water", "Pool", "USize = 16 VSize = 16");
  struct Case { int w, h; bool picture, palette; bool uploads; };
  const Case kCases[] = {
    {16, 16, true, true, true},     // fits
    {32, 32, true, true, false},    // larger than the procedure: never read past
    {8, 8, true, true, false},      // smaller
    {16, 16, false, true, false},   // no picture
    {16, 16, true, false, false},   // no palette: the conversion has nothing to read
  };
  double time = 1;
  for (const Case& c : kCases)
  {
    STestTexture tex(c.w, c.h, 400);
    if (!c.picture)
      tex.mPic.Data = nullptr;
    if (!c.palette)
      tex.mPic.mPalette = nullptr;
    mpRender->mUpdates.clear();
    mpRender->mBinds.clear();
    Bind(water, &tex.mPic, time += 1);
    EXPECT_EQ(mpRender->mUpdates.size(), c.uploads ? 1u : 0u) << c.w << " " << c.picture << c.palette;
    EXPECT_EQ(mpRender->mBinds.size(), c.uploads ? 0u : 1u) << c.w << " " << c.picture << c.palette;
    water->mSource = nullptr;
  }

  // A procedure that was never loaded binds its texture as it is.
  CTexProcedure* bare = CTexProcedure::mfCreate("Sparks", "Bare");
  STestTexture tex(16, 16, 500);
  mpRender->mBinds.clear();
  Bind(bare, &tex.mPic, 3);
  EXPECT_EQ(mpRender->mBinds, (std::vector<std::pair<int, int>>{{500, 0}}));
  EXPECT_EQ(bare->mpImage, nullptr);
}

TEST_F(ProcTextures, SecondTextureAtTheSameTimeRedrawsWithoutAStep)
{
  auto* water = Load<CWaterProcedure>("Water", "Pool",
                                      "USize = 16 VSize = 16 WaveAmplitude = 255 "
                                      "Drop 'FixedDepth' ( X = 8 Y = 8 Depth = 250 )");
  // Two pictures that differ by 100 everywhere: the same shifts give images 100 apart.
  STestTexture a(16, 16, 300), b(16, 16, 301);
  for (int i = 0; i < 256; i++)
  {
    a.mPicture[i] = (uint8_t)(i % 16);
    b.mPicture[i] = (uint8_t)(100 + i % 16);
  }
  Bind(water, &a.mPic, 0.1);
  const uint8_t field = water->mnFieldFrame;
  Bind(water, &b.mPic, 0.1);
  EXPECT_EQ(water->mnFieldFrame, field);
  ASSERT_EQ(mpRender->mUpdates.size(), 2u);
  EXPECT_EQ(mpRender->mUpdates[1].mpPic, &b.mPic);
  int shifted = 0;
  for (int i = 0; i < 256; i++)
  {
    const uint8_t first = mpRender->mUpdates[0].mData[i * 4], second = mpRender->mUpdates[1].mData[i * 4];
    ASSERT_EQ(second, first + 100) << i;
    shifted += first != i % 16;
  }
  EXPECT_GT(shifted, 0);
}

// ---- water ----

// The water kernel on a 16 x 8 field, through an identity wave table.
TEST(ProcFilterWater, StepsTheFieldAndWritesSlopes)
{
  uint8_t clamp[1536], identity[1024];
  for (int i = 0; i < 1536; i++)
    clamp[i] = (uint8_t)(i / 2 - 256 < 0 ? 0 : (i / 2 - 256 > 255 ? 255 : i / 2 - 256));
  for (int i = 0; i < 1024; i++)
    identity[i] = (uint8_t)(i - 512);
  const int w = 16, h = 8;
  auto P = [&](std::vector<uint8_t>& f, int x, int y) -> uint8_t& { return f[y * w + x]; };
  auto Q = [&](std::vector<uint8_t>& f, int x, int y) -> uint8_t& { return f[y * w + w / 2 + x]; };

  // Level water stays level and shows nothing.
  std::vector<uint8_t> field(w * h / 2, 128), image(w * h, 77);
  ProcFilterWater(image.data(), field.data(), identity, clamp, w, h, 0);
  EXPECT_EQ(field, std::vector<uint8_t>(w * h / 2, 128));
  EXPECT_EQ(image, std::vector<uint8_t>(w * h, 0));

  // A raised source cell (2, 1) of Q raises four cells of P by half; a raised P cell sinks.
  const int d = 40;
  Q(field, 2, 1) = 128 + d;
  P(field, 6, 2) = 128 + d;
  ProcFilterWater(image.data(), field.data(), identity, clamp, w, h, 0);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 8; x++)
    {
      const bool raised = (x == 2 || x == 3) && (y == 1 || y == 2);
      const int want = raised ? 128 + d / 2 : (x == 6 && y == 2 ? 128 - d : 128);
      EXPECT_EQ(P(field, x, y), want) << x << "," << y;
    }
  EXPECT_EQ(Q(field, 2, 1), 128 + d);
  EXPECT_EQ((int8_t)image[2 * 16 + 4], 2 * d);    // (2x, 2y)
  EXPECT_EQ((int8_t)image[2 * 16 + 5], d);        // half-way
  EXPECT_EQ((int8_t)image[2 * 16 + 7], -d);
  EXPECT_EQ((int8_t)image[2 * 16 + 8], -2 * d);   // (2x + 4, 2y)
  EXPECT_EQ((int8_t)image[3 * 16 + 4], d);        // the row below: the mean with the next row

  // Direction 1: Q from the block of P ahead of each cell; texels one up and to the left, so
  // the slope of cell (0, 0) wraps to the last column and row.
  std::vector<uint8_t> f2(w * h / 2, 128), img2(w * h, 0);
  P(f2, 0, 0) = 128 + d;
  ProcFilterWater(img2.data(), f2.data(), identity, clamp, w, h, 1);
  EXPECT_EQ(Q(f2, 0, 0), 128 + d / 2);
  EXPECT_EQ(Q(f2, 7, 3), 128 + d / 2);
  EXPECT_EQ(Q(f2, 1, 1), 128);
  EXPECT_EQ((int8_t)img2[7 * 16 + 15], 2 * d);
  EXPECT_EQ((int8_t)img2[7 * 16 + 3], -2 * d);
}

// Both directions at every size, on random fields through random tables, against the kernel's
// formulas texel by texel: any texel read from the wrong place or table entry shows.
TEST(ProcFilterWater, MatchesItsFormulasOnRandomFields)
{
  std::mt19937 random(43);
  auto byte = [&] { return (uint8_t)(random() & 255); };
  std::vector<uint8_t> clamp(1536), wave(1024);
  for (uint8_t& b : clamp)
    b = byte();
  for (uint8_t& b : wave)
    b = byte();
  for (int w = 8; w <= 256; w *= 2)
    for (int h = 8; h <= 256; h *= 2)
      for (int direction = 0; direction < 2; direction++)
      {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + " direction " +
                     std::to_string(direction));
        std::vector<uint8_t> field(w * h / 2), image(w * h);
        for (uint8_t& b : field)
          b = byte();
        for (uint8_t& b : image)
          b = byte();
        const std::vector<uint8_t> before = field;
        std::vector<uint8_t> wantField = field, wantImage = image;
        const int half = w / 2, cw = half - 1, ch = h / 2 - 1;
        const int srcAt = direction ? 0 : half, dstAt = direction ? half : 0;
        auto S = [&](int x, int y) -> int { return before[(y & ch) * w + srcAt + (x & cw)]; };
        const int step = direction ? 1 : -1;
        for (int y = 0; y <= ch; y++)
          for (int x = 0; x <= cw; x++)
          {
            uint8_t& d = wantField[y * w + dstAt + x];
            d = clamp[512 + S(x, y) + S(x + step, y) + S(x, y + step) + S(x + step, y + step) - 2 * d];
          }
        auto D = [&](int x, int y) { return S(x, y) - S(x - 2, y); };
        const int shift = direction;
        for (int y = 0; y <= ch; y++)
          for (int x = 0; x <= cw; x++)
          {
            const int v0 = (D(x, y) + D(x, y + 1)) >> 1, v1 = (D(x + 1, y) + D(x + 1, y + 1)) >> 1;
            const int r0 = (2 * y - shift) & (h - 1), r1 = (2 * y + 1 - shift) & (h - 1);
            const int c0 = (2 * x - shift) & (w - 1), c1 = (2 * x + 1 - shift) & (w - 1);
            wantImage[r0 * w + c0] = wave[512 + 2 * D(x, y)];
            wantImage[r0 * w + c1] = wave[512 + D(x, y) + D(x + 1, y)];
            wantImage[r1 * w + c0] = wave[512 + 2 * v0];
            wantImage[r1 * w + c1] = wave[512 + v0 + v1];
          }
        ProcFilterWater(image.data(), field.data(), wave.data(), clamp.data(), w, h, direction);
        ASSERT_EQ(field, wantField);
        ASSERT_EQ(image, wantImage);
      }
}

// One drop of depth 200 at image point (2, 2) of an 8 x 8 water: the fields after two frames,
// worked by hand.
TEST_F(ProcTextures, OneDropRipplesAsWorkedByHand)
{
  auto* p = Load<CWaterProcedure>("Water", "Pool",
                                  "USize = 8 VSize = 8 Drop 'FixedDepth' ( X = 2 Y = 2 Depth = 200 )");
  ASSERT_EQ(p->mnDrops, 1);
  STestTexture tex(8, 8, 300);
  p->mSource = &tex.mPic;
  p->mfFrame(0);  // direction 1: the second buffer from the first
  const uint8_t kQ1[4][4] = {
    {164, 164, 128, 128}, {164, 92, 128, 128}, {128, 128, 128, 128}, {128, 128, 128, 128}};
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++)
    {
      EXPECT_EQ(Cell(p, 1, x, y), kQ1[y][x]) << x << "," << y;
      EXPECT_EQ(Cell(p, 0, x, y), x == 1 && y == 1 ? 200 : 128) << x << "," << y;
    }
  p->mfFrame(0);  // direction 0: the first buffer from the second
  const uint8_t kP2[4][4] = {
    {146, 164, 146, 128}, {164, 146, 182, 128}, {146, 182, 164, 128}, {128, 128, 128, 128}};
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++)
      EXPECT_EQ(Cell(p, 0, x, y), kP2[y][x]) << x << "," << y;

  // A flattened field and an unset amplitude show the texture unshifted.
  for (int i = 0; i < 64; i++)
    tex.mPicture[i] = (uint8_t)i;
  p->mfReset(0x3);
  p->mfFrame(0);
  EXPECT_EQ(std::vector<uint8_t>(p->mpImage, p->mpImage + 64), tex.mPicture);
}

TEST_F(ProcTextures, ApplyShiftsEachTexelAlongItsRow)
{
  auto* p = Load<CWaterProcedure>("Water", "Pool", "USize = 8 VSize = 8");
  STestTexture tex(8, 8, 300);
  for (int i = 0; i < 64; i++)
    tex.mPicture[i] = (uint8_t)(10 * (i / 8) + i % 8);
  p->mSource = &tex.mPic;
  const int8_t kShift[8] = {0, 1, -1, 7, 8, -9, 127, -128};
  for (int x = 0; x < 8; x++)
    p->mpShift[8 + x] = (uint8_t)kShift[x];
  p->mfFrame(1);  // a redraw: no step
  p->mfFrame(1);  // and again: the same shifts
  for (int x = 0; x < 8; x++)
    EXPECT_EQ(p->mpImage[8 + x], 10 + (((uint8_t)(x + kShift[x])) & 7)) << x;

  // Without its texture the apply step reports and leaves the image.
  p->mSource = nullptr;
  p->mfFrame(1);
  EXPECT_NE(Level3().find("Assert: Yelvar fatal error <mSource>. Module: <RENDERDLL\\Common\\ProcTextures\\TexProcs>"),
            std::string::npos);
  // Too small for a frame: the image never changes.
  auto* thin = Load<CWaterProcedure>("Water", "Thin", "USize = 4 VSize = 64 WaveAmplitude = 255 "
                                     "Drop 'FixedDepth' ( X = 2 Y = 2 Depth = 255 )");
  thin->mSource = &tex.mPic;
  thin->mfFrame(0);
  EXPECT_EQ(std::vector<uint8_t>(thin->mpImage, thin->mpImage + 256), std::vector<uint8_t>(256, 0));
}

TEST_F(ProcTextures, DropsFromTheScriptAndTheHost)
{
  auto* p = Load<CWaterProcedure>(
      "Water", "Pool",
      "USize = 64 VSize = 64 "
      "Drop 'PhaseSpot' ( X = 10 Y = 12 Speed = 1.5 Phase = -1.5 Radius = 3 ) "
      "Drop 'Bubbles' ( X = 1 ) "
      "Drop 'horizontalline' ( X = 0 Y = 0 Size = 4 Depth = 9 ) "
      "Drop 'RainDrops' ( X = 40 Y = 40 SizeX = 16 SizeY = 8 Depth = 250 ) Drop 'FixedDepth' ( X = 60 Depth )");
  EXPECT_NE(Level3().find("unknown Drop type (Bubbles) in Procedure 'Water' for Effector 'Pool'\n"),
            std::string::npos);
  EXPECT_NE(Level3().find("missing Depth Drop argument in Procedure 'Water' for Effector 'Pool'\n"),
            std::string::npos);
  ASSERT_EQ(p->mnDrops, 4);
  EXPECT_EQ(p->mDrops[0].mX, 5);
  EXPECT_EQ(p->mDrops[0].mY, 6);
  EXPECT_EQ(p->mDrops[0].mSpeed, 384);
  EXPECT_EQ(p->mDrops[0].mPhase, -384);
  EXPECT_EQ(p->mDrops[2].mSizeX, 16);
  EXPECT_EQ(p->mDrops[2].mSizeY, 8);


  // The line writes three cells of both buffers.
  p->mfApplyDrops();
  for (int x = 0; x < 4; x++)
    EXPECT_EQ(Cell(p, 0, x, 0) == 9 && Cell(p, 1, x, 0) == 9, x < 3) << x;

  // Rain hits about one frame in sixteen.
  p->mnDrops = 0;
  p->mDropKind = eDK_RainDrops;
  p->mDropDepth = 250;
  p->mDropSizeX = p->mDropSizeY = 8;
  p->mfAddRemoveDrop(0x1, 40, 40);
  int hits = 0;
  for (int frame = 0; frame < 1600; frame++)
  {
    p->mfReset(0x2);
    p->mfApplyDrops();
    hits += std::count(p->mpField, p->mpField + p->mnFieldBytes, 250) > 0;
  }
  EXPECT_GT(hits, 60);
  EXPECT_LT(hits, 150);

  // Removal near a point: the drop at (40, 40) goes, the one at (60, 40) stays.
  p->mDropKind = eDK_FixedDepth;
  p->mfAddRemoveDrop(0x1, 60, 40);
  p->mfAddRemoveDrop(0x2, 41, 39);
  ASSERT_EQ(p->mnDrops, 1);
  EXPECT_EQ(p->mDrops[0].mX, 30);
  // Outside the image nothing is added; 256 drops at most.
  p->mfAddRemoveDrop(0x1, 64, 3);
  EXPECT_EQ(p->mnDrops, 1);
  std::string many = "USize = 64 VSize = 64";
  for (int i = 0; i < 300; i++)
    many += " Drop 'FixedDepth' ( X = " + std::to_string(i % 64) + " )";
  p->mfLoad(many.data());
  EXPECT_EQ(p->mnDrops, 256);
  EXPECT_EQ(p->mDrops[255].mX, (255 % 64) / 2);

  // Speeds and phases keep the low byte of their whole part; huge and NaN values convert
  // without undefined behaviour.
  struct SpeedCase { const char* value; int fixed; };
  const SpeedCase kSpeeds[] = {{"257.5", 384}, {"-1.5", -384}, {"1e10", 0}, {"nan", 0}, {"-3e38", 0}};
  for (const SpeedCase& c : kSpeeds)
  {
    std::string text = std::string("USize = 8 VSize = 8 Drop 'PhaseSpot' ( Speed = ") + c.value +
                       " Phase = " + c.value + " )";
    auto* q = Load<CWaterProcedure>("Water", "Speeds", text.c_str());
    ASSERT_EQ(q->mnDrops, 1) << c.value;
    EXPECT_EQ(q->mDrops[0].mSpeed, c.fixed) << c.value;
    EXPECT_EQ(q->mDrops[0].mPhase, c.fixed) << c.value;
  }
}

TEST_F(ProcTextures, PhongLightsTheTextureAtUpload)
{
  struct Case { const char* text; int entry512; };
  const Case kCases[] = {
    {"USize = 8 VSize = 8", 0},                                // light at the horizon: dark
    {"USize = 8 VSize = 8 BumpMapLight = 127", 255},           // overhead: full
    {"USize = 8 VSize = 8 BumpMapLight = 127 PhongRange = 254", 128},
  };
  for (const Case& c : kCases)
  {
    auto* p = Load<CWaterPhongProcedure>("WaterPhong", c.text, c.text);
    EXPECT_EQ(p->mWaveTable[512], c.entry512) << c.text;
    EXPECT_EQ(p->mFlags & PRF_PALETTED, 0u);
  }
  // A level field lights every texel by the table's middle entry, saturating.
  auto* p = static_cast<CWaterPhongProcedure*>(CTexProcedure::mfForName(kCases[2].text, 0));
  STestTexture tex(8, 8, 300, 100);
  mpRender->mFeatures |= RFT_PALETTED;  // lighting is never paletted
  Bind(p, &tex.mPic, 0.5);
  ASSERT_EQ(mpRender->mUpdates.size(), 1u);
  const auto& u = mpRender->mUpdates[0];
  EXPECT_EQ(u.mbPaletted, 0);
  EXPECT_EQ(std::vector<uint8_t>(u.mData.begin(), u.mData.begin() + 4),
            (std::vector<uint8_t>{228, 228, 228, 100}));
  tex.mPicture.assign(64, 200);
  Bind(p, &tex.mPic, 0.6);
  EXPECT_EQ(mpRender->mUpdates[1].mData[0], 255);
}

// ---- sparks ----

TEST(ProcFilterSparks, SpreadsAHotTexelAndWraps)
{
  uint8_t identity[1024];
  for (int i = 0; i < 1024; i++)
    identity[i] = (uint8_t)(i > 255 ? 255 : i);
  struct Case { int rising; int x, y; std::vector<std::pair<int, int>> lit; };
  const Case kCases[] = {
    {0, 3, 4, {{3, 3}, {2, 4}, {3, 4}, {4, 4}}},
    {1, 3, 4, {{3, 2}, {2, 3}, {3, 3}, {4, 3}}},
    {0, 0, 0, {{0, 7}, {7, 0}, {0, 0}, {1, 0}}},   // the top row feeds the bottom row
    {1, 7, 1, {{7, 7}, {6, 0}, {7, 0}, {0, 0}}},
  };
  for (const Case& c : kCases)
  {
    std::vector<uint8_t> pic(8 * 8, 0);
    pic[c.y * 8 + c.x] = 50;
    ProcFilterSparks(pic.data(), identity, 8, 8, c.rising);
    std::vector<uint8_t> want(8 * 8, 0);
    for (auto [x, y] : c.lit)
      want[y * 8 + x] = 50;
    EXPECT_EQ(pic, want) << c.rising << " " << c.x << "," << c.y;
  }
}

// Every size from one texel up, both ways, on random pictures through a random heat table,
// against the pass's formula on the old picture.
TEST(ProcFilterSparks, MatchesItsFormulaOnRandomPictures)
{
  std::mt19937 random(43);
  std::vector<uint8_t> heat(1024);
  for (uint8_t& b : heat)
    b = (uint8_t)(random() & 255);
  for (int w = 1; w <= 256; w *= 2)
    for (int h = 1; h <= 256; h *= 2)
      for (int rising = 0; rising < 2; rising++)
      {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + (rising ? " rising" : ""));
        std::vector<uint8_t> pic(w * h);
        for (uint8_t& b : pic)
          b = (uint8_t)(random() & 255);
        const std::vector<uint8_t> old = pic;
        auto P = [&](int x, int y) -> int { return old[(y & (h - 1)) * w + (x & (w - 1))]; };
        std::vector<uint8_t> want(w * h);
        for (int y = 0; y < h; y++)
          for (int x = 0; x < w; x++)
          {
            const int a = y + rising, b = a + 1;
            want[y * w + x] = heat[P(x - 1, a) + P(x, a) + P(x + 1, a) + P(x, b)];
          }
        ProcFilterSparks(pic.data(), heat.data(), w, h, rising);
        ASSERT_EQ(pic, want);
      }
}

TEST_F(ProcTextures, SparksLimitsAndHeat)
{
  struct Case { const char* text; int limit, active; int heat; };
  const Case kCases[] = {
    {"USize = 8 VSize = 8 Spark 'Burn' ( X = 1 )", 4, 1, 0},
    {"USize = 8 VSize = 8 LimitSparks = 5000 Heat = -3", 2048, 0, 4},
    {"USize = 8 VSize = 8 LimitSparks = 2 Heat = 900 Spark 'Burn' ( ) Spark 'Pulse' ( )", 2, 2, 255},
    // More generators than the limit: the shrink ends although no particle can go.
    {"USize = 8 VSize = 8 LimitSparks = 5 Spark 'Burn' ( ) Spark 'Burn' ( ) Spark 'Burn' ( ) "
     "Spark 'Burn' ( ) Spark 'Burn' ( ) Spark 'Burn' ( )", 5, 5, 0},
  };
  std::vector<CSparksProcedure*> made;
  for (const Case& c : kCases)
  {
    auto* p = Load<CSparksProcedure>("Sparks", std::to_string(made.size()), c.text);
    made.push_back(p);
    EXPECT_EQ(p->mLimitSparks, c.limit) << c.text;
    EXPECT_EQ(p->mSparks.Num(), c.limit) << c.text;
    EXPECT_EQ(p->mnSparks, c.active) << c.text;
    EXPECT_EQ(p->mHeat, c.heat) << c.text;
  }
  const CSparksProcedure* hot = made[2];
  for (int i : {0, 3, 4, 100, 1019, 1023})
    EXPECT_EQ(hot->mHeatTable[i], std::min(255, i / 4 + 1)) << i;

  mHost.mConsole.Clear();
  Load<CSparksProcedure>("Sparks", "Bad", "Spark 'Fire' ( ) Spark 'Burn' ( A ) LimitSparks");
  EXPECT_NE(Level3().find("Unknown Spark name 'Fire' (Ignoring)\n"), std::string::npos);
  EXPECT_NE(Level3().find("missing HorSpeed Spark argument in Procedure 'Sparks' for Effector 'Bad'\n"),
            std::string::npos);
  EXPECT_NE(Level3().find("missing SparksLimit argument"), std::string::npos);
}

// Each generator's first frames: what it plots or emits, and that the limit holds.
TEST_F(ProcTextures, SparkKindsFirstFrames)
{
  struct Case { const char* name; const char* params; int particle; };
  const Case kCases[] = {
    {"Blaze", "", 32},      {"OzHasSpoken", "", 33}, {"Cone", "", 34},    {"BlazeRight", "C = 60", 34},
    {"BlazeLeft", "C = 60", 34}, {"Emit", "D = 3", 33}, {"Fountain", "D = 3", 42},
    {"Flocks", "B = 30", 39}, {"Eels", "C = 200", 38}, {"Organic", "C = 40", 35},
    {"WanderOrganic", "", 35}, {"RandomCloud", "", 36}, {"CustomCloud", "D = 3", 37},
    {"LocalCloud", "C = 9 D = 3", 37}, {"Wheel", "B = 30", 39}, {"Gametes", "C = 200", 43},
    {"Sprinkler", "C = 20 D = 5", 40},
  };
  for (const Case& c : kCases)
  {
    std::string text = std::string("USize = 32 VSize = 32 LimitSparks = 40 Heat = 255 Spark '") +
                       c.name + "' ( X = 16 Y = 16 Heat = 200 " + c.params + " )";
    auto* p = Load<CSparksProcedure>("Sparks", c.name, text.c_str());
    STestTexture tex(32, 32, 300);
    p->mSource = &tex.mPic;
    p->mpImage = tex.mPicture.data();
    for (int frame = 0; frame < 60; frame++)
      p->mfFrame(0);
    EXPECT_GT(p->mnSparks, 1) << c.name;
    EXPECT_LE(p->mnSparks, 40) << c.name;
    for (int i = 1; i < p->mnSparks; i++)
      ASSERT_EQ(p->mSparks[i].mKind, c.particle) << c.name;
  }

  // Plotting generators, one frame without the filter, worked by hand.
  auto* p = Load<CSparksProcedure>("Sparks", "Plot",
                                   "USize = 16 VSize = 16 Spark 'Pulse' ( X = 1 Y = 1 Heat = 100 D = 7 ) "
                                   "Spark 'Cylinder' ( X = 8 Y = 3 Heat = 10 A = 0 B = 16 D = 64 ) "
                                   "Spark 'Stars' ( X = 5 Y = 9 B = 33 ) "
                                   "Spark 'Signal' ( X = 2 Y = 2 Heat = 10 C = 20 D = 5 )");
  STestTexture tex(16, 16, 300);
  p->mpImage = tex.mPicture.data();
  p->mfSimulate();
  p->mfSimulate();
  auto at = [&](int x, int y) { return tex.mPicture[y * 16 + x]; };
  EXPECT_EQ(at(1, 1), 107);                                     // the second pulse
  EXPECT_EQ(at(15, 3), 255);   // 8 + 127 x 16 / 256, sine 254 + 10 held at 255
  EXPECT_EQ(at(7, 3), 137);    // 8 + 254 x 16 / 256 wrapped, sine 127 + 10
  EXPECT_EQ(at(5, 9), 33);
  EXPECT_EQ(at(2, 2), 0);                                       // 10, 15: not above 20
  EXPECT_EQ(p->mSparks[0].mHeat, 114);
}

TEST_F(ProcTextures, SparkRunTimeAdditionsKeepTheirLimits)
{
  auto* p = Load<CSparksProcedure>("Sparks", "Host", "USize = 16 VSize = 16 LimitSparks = 8");
  STestTexture tex(16, 16, 300);
  p->mpImage = tex.mPicture.data();
  // Emit and Fountain with a first parameter of 255: no division by zero.
  for (int kind : {eSK_Emit, eSK_Fountain})
  {
    p->mTplKind = kind;
    p->mTplParams[0] = 255;
    p->mfAddSpark(3, 4);
    EXPECT_EQ(p->mSparks[p->mnSparks - 1].mD, 0);
  }
  // Cylinders with copies only when all of them fit.
  p->mTplKind = eSK_Cylinder;
  p->mTplCopies = 4;
  p->mfAddSpark(5, 5);
  EXPECT_EQ(p->mnSparks, 6);
  EXPECT_EQ((uint8_t)(p->mSparks[5].mA - p->mSparks[2].mA), 192);
  p->mfAddSpark(6, 6);
  EXPECT_EQ(p->mnSparks, 7);
  p->mfAddSpark(7, 7);
  p->mfAddSpark(8, 8);
  EXPECT_EQ(p->mnSparks, 8);
  // Outside the picture nothing is added; the touch writes its three texels.
  p->mfReset(0x1);
  p->mfAddSpark(17, 3);
  EXPECT_EQ(p->mnSparks, 0);
  p->mfTouch(0, 15, 2);
  EXPECT_EQ(tex.mPicture[2 * 16 + 14], 255);
  EXPECT_EQ(tex.mPicture[2 * 16 + 15], 255);
  EXPECT_EQ(tex.mPicture[2 * 16 + 0], 255);
  // The second button removes the entries near the point.
  p->mTplKind = eSK_Burn;
  p->mfPointer(4, 4, 0x1);
  p->mfPointer(4, 4, 0x0);
  EXPECT_EQ(p->mnSparks, 1);
  p->mfPointer(6, 5, 0x2);
  EXPECT_EQ(p->mnSparks, 0);

  // A lightning from two additions: start, then the direction.
  p->mTplKind = eSK_LineLightning;
  p->mTplHeat = 200;
  p->mfAddSpark(2, 8);
  p->mfAddSpark(10, 8);
  ASSERT_EQ(p->mnSparks, 1);
  const SSpark& bolt = p->mSparks[0];
  EXPECT_EQ(bolt.mA, 8);
  EXPECT_EQ(bolt.mB, 0);
  EXPECT_EQ(bolt.mHeat, 203);
  // Drawn: one texel of the bolt's heat per column from its start.
  p->mSparks[0].mC = 1;
  tex.mPicture.assign(256, 0);
  p->mfSimulate();
  EXPECT_EQ(std::count(tex.mPicture.begin(), tex.mPicture.end(), 203), 8);
}

// ---- glass ----

TEST_F(ProcTextures, GlassPansOverTimeAndDrawsThroughTheGlass)
{
  STestTexture glass(8, 8, 600, 1), small(4, 4, 601);
  mpRender->mPalTextures["Glass/ripple"] = &glass.mPic;
  mpRender->mPalTextures["Glass/small"] = &small.mPic;

  struct Case { const char* style; float x, y; };
  // One second of real time: the pan clock at 1200, the linear pan at -256, +256 texels.
  const Case kCases[] = {
    {"Linear", -256, 256}, {"Circullar", -256 + 9, 256 + 1}, {"Gestation", -256 + 9, 256 + 2},
    {"WavyX", -256 + 4, 256}, {"WavyY", -256, 256 + 0}, {"Circular", -256, 256}};
  for (const Case& c : kCases)
  {
    std::string text = std::string("USize = 8 VSize = 8 GlassTexture = Glass/ripple Amplitude = 9 "
                                   "TimeMethod = RealTime PanningStyle = ") + c.style;
    auto* p = Load<CGlassProcedure>("Glass", c.style, text.c_str());
    STestTexture tex(8, 8, 300);
    p->mSource = &tex.mPic;
    p->mfTick(1.0f);
    EXPECT_DOUBLE_EQ(p->mPanTime, 1200) << c.style;
    EXPECT_FLOAT_EQ(p->mPanX, c.x) << c.style;
    EXPECT_FLOAT_EQ(p->mPanY, c.y) << c.style;
  }
  EXPECT_NE(Level3().find("unknown PanningStyle type (Circular) in Procedure 'Glass' for Effector 'Circular'\n"),
            std::string::npos);

  // Drawing: the texture shifted by the pan and the glass; moving glass keeps the texture still.
  auto* p = Load<CGlassProcedure>("Glass", "Pane", "USize = 8 VSize = 8 GlassTexture = Glass/ripple "
                                  "FrameRate = 10 HorizPanSpeed = 128");
  STestTexture tex(8, 8, 300);
  for (int i = 0; i < 64; i++)
    tex.mPicture[i] = (uint8_t)(10 * (i / 8) + i % 8);
  Bind(p, &tex.mPic, 0.15);  // one frame of 0.0083 s: U -= 512 x 0.0083 = -4.25
  EXPECT_FLOAT_EQ(p->mPanU, -512 * 0.0083f);
  EXPECT_EQ(p->mLastPanX, -4);
  EXPECT_EQ(p->mLastPanY, 2);   // V += 256 x 0.0083
  for (int x = 0; x < 8; x++)    // S((x - 4 + 1) & 7, 0 + 2) on row 0
    EXPECT_EQ(p->mpImage[x], 20 + ((x - 3) & 7)) << x;
  ASSERT_EQ(mpRender->mUpdates.size(), 1u);
  p->mbMoveGlass = 1;
  p->mbRedraw = 1;
  p->mfAdvance(0);
  for (int x = 0; x < 8; x++)
    EXPECT_EQ(p->mpImage[8 + x], 10 + ((x + 1) & 7)) << x;

  // Far pans: a host's touch billions of texels away, and three days of panning at once, keep the
  // position within the wrap and on the same texel modulo the side (every value here is a
  // multiple of 8), and the pan goes on moving; a touch that is not a number is not taken.
  const float inf = std::numeric_limits<float>::infinity();
  struct STouch { float x, y; };
  const STouch kTouches[] = {{3e9f, 0}, {-3e9f, 5e9f}, {std::nanf(""), 8}, {0, inf}, {1e38f, -1e38f}};
  for (const STouch& t : kTouches)
  {
    SCOPED_TRACE(::testing::Message() << t.x << " " << t.y);
    gGlassTouch[0] = gGlassTouch[1] = 0;
    p->mPanU = p->mPanV = 0;
    p->mfTouch(0, t.x, t.y);
    for (float pan : {p->mPanU, p->mPanV})
    {
      EXPECT_LT(fabsf(pan), GLASS_PAN_WRAP);
      EXPECT_EQ(fmodf(pan, 8), 0);
    }
  }
  p->mPanU = p->mPanV = 0;
  p->mfAdvancePan(3 * 86400.0f);
  EXPECT_LT(fabsf(p->mPanU), GLASS_PAN_WRAP);
  EXPECT_EQ(fmodf(p->mPanU, 8), 0);
  const float before = p->mPanU;
  p->mfAdvancePan(1.0f / 64);
  EXPECT_FLOAT_EQ(before - p->mPanU, 512.0f / 64);

  // Glass of another size is dropped: the procedure never draws.
  auto* other = Load<CGlassProcedure>("Glass", "Other", "USize = 8 VSize = 8 GlassTexture = Glass/small");
  EXPECT_EQ(other->mpGlass, nullptr);
  other->mSource = &tex.mPic;
  other->mfFrame(0);
  EXPECT_EQ(std::vector<uint8_t>(other->mpImage, other->mpImage + 64), std::vector<uint8_t>(64, 0));
}

// The glass takes its steps with time, never with its binds: the first bind (at time 0, a new
// texture), another texture bound in the same frame, and a clock set back (a restart's timeline
// starting again) each draw the pan where it stands, while a bind a frame period later steps.
TEST_F(ProcTextures, GlassStepsWithTimeNotWithItsBinds)
{
  STestTexture glass(8, 8, 600, 1);
  mpRender->mPalTextures["Glass/ripple"] = &glass.mPic;
  auto* p = Load<CGlassProcedure>("Glass", "Pane", "USize = 8 VSize = 8 GlassTexture = Glass/ripple "
                                  "FrameRate = 10 HorizPanSpeed = 128");
  STestTexture tex(8, 8, 300), other(8, 8, 301);
  for (int i = 0; i < 64; i++)
    tex.mPicture[i] = other.mPicture[i] = (uint8_t)(10 * (i / 8) + i % 8);

  const double kStepTime = 0.0083 * 1200;   // the pan clock after one frame
  struct SBind
  {
    const char* mWhat;
    STexPic* mpPic;
    double mTime;
    double mPanTime;                        // the pan clock after the bind
  };
  const SBind kBinds[] = {
    {"the first bind", &tex.mPic, 0, 0},
    {"another texture in the frame", &other.mPic, 0, 0},
    {"the first texture again", &tex.mPic, 0, 0},
    {"a frame period later", &tex.mPic, 0.1, kStepTime},
    {"the clock set back", &tex.mPic, 0, kStepTime},
    {"another texture at the clock set back", &other.mPic, 0, kStepTime},
  };
  for (const SBind& b : kBinds)
  {
    SCOPED_TRACE(b.mWhat);
    Bind(p, b.mpPic, b.mTime);
    EXPECT_NEAR(p->mPanTime, b.mPanTime, 1e-3);
    // Drawn at the pan it stands on: S((x + px + 1) & 7, py) on row 0.
    const int px = b.mPanTime ? -4 : 0, py = b.mPanTime ? 2 : 0;
    EXPECT_EQ(p->mLastPanX, px);
    EXPECT_EQ(p->mLastPanY, py);
    for (int x = 0; x < 8; x++)
      EXPECT_EQ(p->mpImage[x], 10 * py + ((x + px + 1) & 7)) << x;
  }
}
