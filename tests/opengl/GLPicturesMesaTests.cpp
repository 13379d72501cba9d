// The host's 2D layer on Mesa: pictures at known rectangles (opaque, blended, partial and
// coloured), points and line strips, read-back of the frame, and the video surface.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Platform/WGL/WGL.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Parvane_dll/GLCVars.h"
#include "RenderDll/Parvane_dll/GLTextures.h"
#include "tests/opengl/GLTestRenderer.h"
#include "tests/support/ImageCheck.h"

namespace {

const int kSize = 16;

class GLPictures : public CGLRendererTest
{
protected:
  void SetUp() override
  {
    ASSERT_NO_FATAL_FAILURE(OpenMesaWindow("PictureTest", kSize, kSize));
    ASSERT_EQ(mpGL->mfCheckExtensions(), 1);
    gMaxTextureSize = 1024;
    gTexUploadFormat = GL_RGBA;
    mpGL->mTexMinFilter = mpGL->mTexMagFilter = GL_NEAREST;
    mpGL->mWidth = mpGL->mHeight = kSize;
    mpGL->mfSetDefaultState();
    mpGL->mfSet2DMode(kSize, kSize);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  void TearDown() override
  {
    CloseMesaWindow();
  }
  // A 2 x 2 texture of one colour.
  STexPic* Solid(const char* name, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
  {
    uint8_t texels[16];
    for (int i = 0; i < 4; i++)
    {
      texels[4 * i] = r, texels[4 * i + 1] = g, texels[4 * i + 2] = b, texels[4 * i + 3] = a;
    }
    return GL_UploadTexture(name, 2, 2, a < 255 ? FT_NOMIPS | FT_ALPHA : FT_NOMIPS, texels, 0, 0,
                            nullptr, 0);
  }
  // The frame, top row first.
  std::vector<unsigned char> Frame()
  {
    std::vector<unsigned char> pixels(kSize * kSize * 4);
    mpGL->mfReadPixels(pixels.data());
    return pixels;
  }
};

// Opaque, blended and partial pictures land on their rectangles with their texels.
TEST_F(GLPictures, PicturesCoverTheirRectanglesWithTheirTexels)
{
  STexPic* red = Solid("red", 255, 0, 0);
  STexPic* green = Solid("halfgreen", 0, 255, 0, 128);
  STexPic* white = Solid("white", 255, 255, 255);
  ASSERT_TRUE(red && green && white);

  EXPECT_EQ(mpGL->mfDrawPicForTex(red, 0, 0, 8, 8, 0), 1);           // opaque, top left
  EXPECT_EQ(mpGL->mfDrawPicForNum(green->mNumber, 4, 4, 8, 8, 1), 1);  // blended over it
  SPicRect dst = {8, 8, 8, 8}, src = {0, 0, -1, -1};
  const float blue[4] = {0, 0, 1, 1};
  EXPECT_EQ(mpGL->mfDrawPartialPicForTex(white, &dst, &src, blue, 2), 1);
  EXPECT_EQ(src.width, 2);   // the whole source picture, written back
  EXPECT_EQ(src.height, 2);

  std::vector<unsigned char> frame = Frame();
  EXPECT_TRUE(PixelsNear(frame.data(), kSize, kSize,
                         {{1, 1, {255, 0, 0, -1}},       // red alone
                          {6, 6, {127, 128, 0, -1}},     // half green over red
                          {10, 5, {0, 128, 0, -1}},      // half green over black
                          {12, 12, {0, 0, 255, -1}},     // white picture in blue
                          {14, 1, {0, 0, 0, -1}}},
                         2, "pictures"));
  // The picture operations leave texture 0 bound and the colour white.
  EXPECT_EQ(mpGL->mBoundTex[mpGL->mnCurTMU], 0);
  float colour[4] = {};
  glGetFloatv(GL_CURRENT_COLOR, colour);
  EXPECT_FLOAT_EQ(colour[2], 1.0f);
  EXPECT_FLOAT_EQ(colour[0], 1.0f);
}

// What colour a partial picture leaves for the next one: white after any flags with bit 0x2,
// a state word among them; a state word without it keeps the colour it drew with.
TEST_F(GLPictures, PartialPictureLeavesWhiteAfterTheColourBit)
{
  struct ColourCase { int flags; float blueAfter; };
  const ColourCase kCases[] = {{0, 1}, {2, 1}, {3, 1}, {0x22, 1}, {0x10065, 0}, {0x10067, 1}};
  STexPic* white = Solid("white", 255, 255, 255);
  ASSERT_TRUE(white);
  const float red[4] = {1, 0, 0, 1};
  for (const ColourCase& c : kCases)
  {
    SCOPED_TRACE(c.flags);
    SPicRect dst = {0, 0, 4, 4}, src = {0, 0, -1, -1};
    EXPECT_EQ(mpGL->mfDrawPartialPicForTex(white, &dst, &src, red, c.flags), 1);
    float colour[4] = {};
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[2], c.blueAfter);
    glColor4f(1, 1, 1, 1);
  }
}

// A number outside the table, an empty slot and a null record draw nothing and return 0.
TEST_F(GLPictures, BadNumbersAndNullRecordsDrawNothing)
{
  SPicRect dst = {0, 0, 16, 16}, src = {0, 0, 2, 2};
  const float white[4] = {1, 1, 1, 1};
  int emptySlot = gnTexPics < MAX_TEXPICS ? gnTexPics : 0;
  for (int number : {-1, MAX_TEXPICS, 1 << 30, emptySlot})
  {
    SCOPED_TRACE(number);
    EXPECT_EQ(mpGL->mfDrawPicForNum(number, 0, 0, 16, 16, 0), 0);
    EXPECT_EQ(mpGL->mfDrawPartialPicForNum(number, &dst, &src, white, 0), 0);
    unsigned char* pixels = (unsigned char*)1;
    EXPECT_EQ(mpGL->mfGetPicForNum(number, &pixels, nullptr, nullptr, nullptr), 0);
  }
  EXPECT_EQ(mpGL->mfDrawPicForTex(nullptr, 0, 0, 16, 16, 0), 0);
  EXPECT_EQ(mpGL->mfDrawPartialPicForTex(nullptr, &dst, &src, white, 0), 0);
  std::vector<unsigned char> frame = Frame();
  EXPECT_TRUE(PixelsNear(frame.data(), kSize, kSize, {{8, 8, {0, 0, 0, -1}}}, 0, "nothing"));
}

// Points and a line strip in their colours; read-back returns the top row first.
TEST_F(GLPictures, PointsLinesAndReadBack)
{
  const float points[] = {1.5f, 1.5f, 0, 14.5f, 14.5f, 0};
  const float yellow[4] = {1, 1, 0, 1};
  mpGL->mfDrawPoints(points, 2, yellow, 0);
  const float line[] = {0, 8.5f, 0, 16, 8.5f, 0};
  const float cyan[4] = {0, 1, 1, 1};
  mpGL->mfDrawLines(line, 2, cyan, 0);
  mpGL->mfDrawLines(line, 0, cyan, 0);  // no vertices: nothing
  std::vector<unsigned char> frame = Frame();
  EXPECT_TRUE(PixelsNear(frame.data(), kSize, kSize,
                         {{1, 1, {255, 255, 0, -1}}, {14, 14, {255, 255, 0, -1}},
                          {5, 8, {0, 255, 255, -1}}, {5, 4, {0, 0, 0, -1}}},
                         0, "points-lines"));
}

// The picture's texels read back at the size of the level read.
TEST_F(GLPictures, PictureTexelsReadBackAtTheirLevelsSize)
{
  STexPic* pic = Solid("readback", 10, 20, 30);
  ASSERT_NE(pic, nullptr);
  unsigned char* pixels = nullptr;
  int w = 0, h = 0, bind = 0;
  ASSERT_EQ(mpGL->mfGetPicForNum(pic->mNumber, &pixels, &w, &h, &bind), 1);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(bind, pic->mBind);
  ASSERT_NE(pixels, nullptr);
  EXPECT_TRUE(PixelsNear(pixels, w, h, {{1, 1, {10, 20, 30, 255}}}, 0, "texels"));
  RendDelete(pixels);
  // Every out pointer may be null.
  EXPECT_EQ(mpGL->mfGetPicForNum(pic->mNumber, nullptr, nullptr, nullptr, nullptr), 1);
}

// The video surface: a power-of-two texture, frames streamed bottom row first in three pixel
// formats, shown as a picture; a second creation replaces the first. Its number is never 0 (the
// host's "none"), even where no texture holds number 0, and its texture goes under its number's
// GL name, as every texture's does.
TEST_F(GLPictures, VideoSurfaceShowsStreamedFrames)
{
  gl_SquareTextures.mIntValue = 0;
  int tw = 0, th = 0;
  EXPECT_EQ(mpGL->mfCreateVideoSurface(6, 3, 8, &tw, &th), 0);  // paletted frames are refused
  const int first = mpGL->mfCreateVideoSurface(6, 3, 32, &tw, &th);
  ASSERT_GT(first, 0);
  EXPECT_EQ(tw, 8);
  EXPECT_EQ(th, 4);
  // Made again: the first record and buffer are gone, the new one has the same number.
  const int number = mpGL->mfCreateVideoSurface(6, 3, 32, &tw, &th);
  ASSERT_GT(number, 0);
  EXPECT_EQ(gTexPics[number]->mSrcWidth, 8);
  EXPECT_EQ(gTexPics[number]->mBind, number + 256);
  // A context put in the default state (the light styles' pixel buffer) applies the mip filter
  // of the day to every texture: the surface has one level and must keep a filter without mip
  // levels, or it draws as plain white.
  mpGL->mfSetDefaultState();

  // A frame of tw x th pixels whose bottom two rows are red and the others blue, in each format
  // (two rows each, so that the linear filter reads one colour at the probes).
  struct Case { int bits; std::vector<unsigned char> bottom, other; };
  const Case kCases[] = {
    {32, {0, 0, 255, 255}, {255, 0, 0, 255}},
    {24, {0, 0, 255}, {255, 0, 0}},
    {16, {0x00, 0x7C}, {0x1F, 0x00}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.bits);
    std::vector<unsigned char> frame;
    for (int y = 0; y < th; y++)
      for (int x = 0; x < tw; x++)
        for (unsigned char b : y >= th - 2 ? c.bottom : c.other)
          frame.push_back(b);
    mpGL->mfUpdateVideoSurface(number, c.bits, frame.data());
    ASSERT_EQ(mpGL->mfDrawPicForNum(number, 0, 0, kSize, kSize, 0), 1);
    std::vector<unsigned char> shot = Frame();
    // The frame's last rows are the texture's first, drawn at the top.
    EXPECT_TRUE(PixelsNear(shot.data(), kSize, kSize,
                           {{8, 4, {248, 0, 0, -1}}, {8, 12, {0, 0, 248, -1}}}, 8, "video"));
  }
  mpGL->mfFreeVideoSurface(number);
  EXPECT_EQ(gTexPics[number], nullptr);
  EXPECT_EQ(gVideoBuffer, nullptr);
  // Updates after the free change nothing.
  std::vector<unsigned char> frame(tw * th * 4, 0);
  mpGL->mfUpdateVideoSurface(number, 32, frame.data());
}

}  // namespace
