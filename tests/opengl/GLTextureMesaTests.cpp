// Texture uploads on real Mesa: texels read back with glGetTexImage, and our software DXT decode
// against Mesa's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "Platform/WGL/WGL.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Batch/FogRamp.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/BspFile.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/ProcTextures/TexProcedure.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Parvane_dll/GLCVars.h"
#include "RenderDll/Common/Textures/Dds.h"
#include "RenderDll/Parvane_dll/GLTexUnits.h"
#include "RenderDll/Parvane_dll/GLTextures.h"
#include "tests/opengl/GLTestRenderer.h"
#include "tests/support/ImageCheck.h"
#include "tools/ImageWriter.h"
#include "tools/TexPackWriter.h"

class GLTextureMesa : public CGLRendererTest
{
protected:
  void SetUp() override
  {
    ASSERT_NO_FATAL_FAILURE(OpenMesaWindow("TextureTest", 16, 16));
    mpGL->mTexMinFilter = GL_LINEAR_MIPMAP_NEAREST;
    mpGL->mTexMagFilter = GL_LINEAR;
    gMaxTextureSize = 1024;
    gTexUploadFormat = GL_RGBA;
  }
  void TearDown() override { CloseMesaWindow(); }

  // Level `level` of the 2D texture of a handle, as RGBA bytes.
  std::vector<uint8_t> ReadBack(int handle, int level, int w, int h)
  {
    std::vector<uint8_t> out((size_t)w * h * 4, 0xCD);
    glBindTexture(GL_TEXTURE_2D, handle);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
    return out;
  }

  static void ExpectNear(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, int w, int h,
                         int tolerance, const char* what)
  {
    EXPECT_TRUE(ImagesNear(got, want, w, h, tolerance, what));
  }

};

TEST_F(GLTextureMesa, UploadedTexelsAndMipsReadBack)
{
  // A 4 x 2 picture: the left half red, the right half blue, with alpha.
  std::vector<uint8_t> pixels;
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 4; x++)
    {
      uint8_t t[4] = {(uint8_t)(x < 2 ? 255 : 0), 0, (uint8_t)(x < 2 ? 0 : 255), 200};
      pixels.insert(pixels.end(), t, t + 4);
    }
  std::vector<uint8_t> want = pixels;
  gl_SquareTextures.mIntValue = 0;
  STexPic* pic = GL_UploadTexture("t/rb", 4, 2, FT_ALPHA, pixels.data(), 0, 0, nullptr, 0);
  gl_SquareTextures.mIntValue = 1;
  ASSERT_NE(pic, nullptr);
  ExpectNear(ReadBack(pic->mBind, 0, 4, 2), want, 4, 2, 0, "level0");
  ExpectNear(ReadBack(pic->mBind, 1, 2, 1), {255, 0, 0, 200, 0, 0, 255, 200}, 2, 1, 0, "level1");
  ExpectNear(ReadBack(pic->mBind, 2, 1, 1), {127, 0, 127, 200}, 1, 1, 0, "level2");

  // In BGRA order the same bytes come back with red and blue exchanged.
  gTexUploadFormat = GL_BGRA_EXT;
  std::vector<uint8_t> bgra = want;
  STexPic* swapped = GL_UploadTexture("t/bgra", 4, 2, FT_NOMIPS | FT_SIMPLEMIPS, bgra.data(), 0,
                                      0, nullptr, 0);
  gTexUploadFormat = GL_RGBA;
  std::vector<uint8_t> back = ReadBack(swapped->mBind, 0, 4, 4);
  EXPECT_TRUE(PixelsNear(back.data(), 4, 4, {{0, 0, {0, -1, 255, -1}}}, 0, "bgra"));
}

TEST_F(GLTextureMesa, SoftwareDxtMatchesMesasDecoding)
{
  if (!glCompressedTexImage2DARB)
    GTEST_SKIP() << "no compressed texture entry point";
  // Blocks of varied endpoints, both colour modes, and alpha of every DXT kind.
  const int side = 16;
  for (uint32_t flag : {FT_DXT1, FT_DXT3, FT_DXT5})
  {
    const size_t block = flag == FT_DXT1 ? 8 : 16;
    std::vector<uint8_t> payload((side / 4) * (side / 4) * block);
    uint32_t x = 2463534242u;
    for (uint8_t& b : payload)
    {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b = (uint8_t)x;
    }
    // DXT3 and DXT5 colour blocks take the three-colour rule too when the first endpoint is not
    // above the second, where S3TC hardware keeps four colours: compare four-colour blocks.
    if (flag != FT_DXT1)
      for (size_t b = 8; b < payload.size(); b += 16)
        if (payload[b] + 256 * payload[b + 1] <= payload[b + 2] + 256 * payload[b + 3])
        {
          std::swap(payload[b], payload[b + 2]);
          std::swap(payload[b + 1], payload[b + 3]);
          if (payload[b] == payload[b + 2] && payload[b + 1] == payload[b + 3])
            payload[b] ^= 1;
          if (payload[b] + 256 * payload[b + 1] < payload[b + 2] + 256 * payload[b + 3])
          {
            std::swap(payload[b], payload[b + 2]);
            std::swap(payload[b + 1], payload[b + 3]);
          }
        }
    STexPic pic = {};
    pic.mWidth = pic.mHeight = side;
    pic.mFlags = flag;
    uint8_t* ours = GL_DecodeDXT(payload.data(), &pic, (int)payload.size());
    ASSERT_NE(ours, nullptr);
    std::vector<uint8_t> want(ours, ours + side * side * 4);
    RendDelete(ours);

    GLenum format = flag == FT_DXT1   ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
                    : flag == FT_DXT3 ? GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
                                      : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    glBindTexture(GL_TEXTURE_2D, 900);
    glCompressedTexImage2DARB(GL_TEXTURE_2D, 0, format, side, side, 0, (GLsizei)payload.size(),
                              payload.data());
    ASSERT_EQ(glGetError(), GL_NO_ERROR);
    std::vector<uint8_t> mesa = ReadBack(900, 0, side, side);
    if (flag == FT_DXT1)
      for (size_t i = 3; i < mesa.size(); i += 4)
        mesa[i] = 255;  // decoded without its alpha
    // Decoders may round the interpolated colours differently by a step.
    ExpectNear(mesa, want, side, side, 8, flag == FT_DXT1 ? "dxt1" : flag == FT_DXT3 ? "dxt3" : "dxt5");
  }
}

TEST_F(GLTextureMesa, FogRampFadesInWithDistanceAndHeight)
{
  RBFillTables();  // the square-root table the ramp reads, as the render buffer's allocation fills it
  struct Case { float d, h, expect; };
  const Case kCases[] = {{1.0f / 512, 0.5f, 0.0f}, {0.5f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f},
                         {1.0f / 512 + 1.0f / 8, 31.0f / 32, 1.0f}};
  for (const Case& c : kCases)
    EXPECT_NEAR(EvalFogFactor(c.d, c.h), c.expect, 1e-4) << c.d << "," << c.h;

  STexPic* fog = GL_BuildFogTexture();
  ASSERT_NE(fog, nullptr);
  EXPECT_EQ(fog->mSrcWidth, 256);
  EXPECT_EQ(fog->mSrcHeight, 32);
  EXPECT_EQ(fog->mHeight, 256);  // square textures by default
  std::vector<uint8_t> texels = ReadBack(fog->mBind, 0, 256, 256);
  // Near and low: clear; far and high: opaque.
  EXPECT_TRUE(PixelsNear(texels.data(), 256, 256, {{0, 0, {255, -1, -1, 0}}, {255, 255, {-1, -1, -1, 255}}}, 0,
                         "fog"));
}

// Default packs written by our pack writer: "T00/white" reads back white from Mesa, and a
// texture found nowhere shows "T00/notex" under its own name.
TEST_F(GLTextureMesa, DefaultPacksLoadAndMissingTexturesShowTheDefault)
{
  TBytes notex = {255, 0, 255, 0, 0, 0, 0, 0, 0, 255, 0, 255};
  TBytes white(4 * 4, 255);
  CPackWriter t00;
  t00.mfAdd("notex", TexPackLump(2, 2, 2, notex), false);
  t00.mfAdd("white", TexPackLump(2, 2, 3, white), true);
  t00.mfAdd("noPalette", TexPackLump(2, 1, 0, {0, 1}), false);
  ASSERT_TRUE(t00.mfWrite("T00.ytx"));
  CPackWriter lens;
  TBytes palette(1024, 200);
  lens.mfAdd("dot_r", TexPackLump(2, 1, 0, {3, 4}, &palette), false);
  ASSERT_TRUE(lens.mfWrite("Lens.ytx"));
  static char dir[HOST_MAX_PATH];
  snprintf(dir, sizeof(dir), "%s", mTempDir.c_str());
  gTexturesPath = dir;

  GL_LoadDefaultTextures();
  ASSERT_NE(mpGL->mpNoTexture, nullptr);
  EXPECT_EQ(mpGL->mpNoTexture->mNumber, 0);
  EXPECT_EQ(mpGL->mpNoTexture->mBind, 256);
  ASSERT_NE(mpGL->mpWhiteTexture, nullptr);
  EXPECT_EQ(mpGL->mpWhiteTexture->mLoaded, 1);
  EXPECT_TRUE(mpGL->mpWhiteTexture->mFlags & FT_ALPHA);
  std::vector<uint8_t> texels = ReadBack(mpGL->mpWhiteTexture->mBind, 0, 2, 2);
  ExpectNear(texels, std::vector<uint8_t>(16, 255), 2, 2, 0, "white");
  ASSERT_NE(mpGL->mpFlareDotTexture, nullptr);
  EXPECT_EQ(mpGL->mpFlareDotTexture->mLoaded, 1);
  ASSERT_NE(mpGL->mpFogTexture, nullptr);

  STexPic* missing = GL_LoadTexture("T00/nothing", 0, 0, 0, -1, 0);
  ASSERT_NE(missing, nullptr);
  EXPECT_STREQ(missing->mFullName, "T00\\nothing");
  EXPECT_EQ(missing->mBind, 256);
  EXPECT_EQ(missing->mbBorrowed, 1);
  EXPECT_NE(missing->mNumber, 0);

  // A paletted lump without a palette of its own in a pack without one: no texture.
  STexPic* noPalette = GL_LoadTexture("T00/noPalette", 0, 0, 0, -1, 0);
  EXPECT_EQ(noPalette, nullptr);
  STexPic* again = GL_TextureInfoForName("T00/noPalette", -1, 0, nullptr);
  EXPECT_EQ(again->mLoaded, 0);
}

// A bump layer over a packed texture with compressed textures on: a compressed lump whose data
// does not hold what its header claims gives way to the plain lump, which becomes the normal map.
TEST_F(GLTextureMesa, ALyingCompressedLumpGivesWayToThePlainOne)
{
  mpGL->mFeatures |= RFT_COMPRESSED;
  CPackWriter pack;
  TBytes stripes;
  for (int i = 0; i < 16; i++)
    stripes.insert(stripes.end(), 3, (uint8_t)(i % 4 < 2 ? 255 : 0));
  pack.mfAdd("wall", TexPackLump(4, 4, 2, stripes), false);
  pack.mfAdd("wall_tc", TexPackLump(4096, 4096, 10, TBytes(16, 0x55)), false);
  ASSERT_TRUE(pack.mfWrite("Bump.ytx"));
  static char dir[HOST_MAX_PATH];
  snprintf(dir, sizeof(dir), "%s", mTempDir.c_str());
  gTexturesPath = dir;

  STexPic* pic = GL_LoadTexture("Bump/wall", FT_NOMIPS | FT_FULLRES, TT_NORMALMAP, 0, -1, 0);
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->mLoaded, 1);
  EXPECT_EQ(pic->mbBorrowed, 0);
  EXPECT_EQ(pic->mImageKind, TK_RGB24);
  EXPECT_EQ(pic->mFlags & (FT_DXT1 | FT_DXT3 | FT_DXT5), 0u);
  EXPECT_NE(Printed(3).find("Bad texture 'wall_tc' in '"), std::string::npos) << Printed(3);
  EXPECT_NE(Printed(3).find("(data shorter than its picture)\n"), std::string::npos);
  // The slope along x, at every texel.
  std::vector<uint8_t> want;
  for (int i = 0; i < 16; i++)
    want.insert(want.end(), {184, 128, 241, 255});
  ExpectNear(ReadBack(pic->mBind, 0, 4, 4), want, 4, 4, 1, "bump-normals");
}

namespace
{
void WriteFile(const std::string& path, const TBytes& bytes)
{
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

std::vector<uint8_t> Bytes(const SToolImage& img, bool opaque)
{
  std::vector<uint8_t> out;
  for (uint32_t p : img.mPixels)
    for (int c = 0; c < 4; c++)
      out.push_back(c == 3 && opaque ? 255 : (uint8_t)(p >> (8 * c)));
  return out;
}
}  // namespace

// Loose image files: the extensions in their order, the formats that give no texture skipped,
// and the texels of the one used read back from Mesa.
TEST_F(GLTextureMesa, LooseImagesLoadInExtensionOrder)
{
  static char dir[HOST_MAX_PATH];
  snprintf(dir, sizeof(dir), "%s", mTempDir.c_str());
  gTexturesPath = dir;
  ASSERT_EQ(mkdir("T00", 0755), 0);
  const SToolImage rgba = MakeTestImage(4, 4, true, 3);
  const SToolImage rgb = MakeTestImage(4, 4, false, 5);
  const SToolPaletted pal = MakeTestPaletted(4, 4, 6, 7);
  // A TIFF never becomes a texture: the PNG after it does.
  WriteFile("T00/tifpng.tif", WriteTiff(rgb));
  WriteFile("T00/tifpng.png", WritePng(rgba, true));
  WriteFile("T00/tifonly.tif", WriteTiff(rgb));
  // A compressed DDS needs compression or software decoding; else the JPEG after it.
  WriteFile("T00/wall.dds", WriteDdsDxt(rgba, 1, 1));
  WriteFile("T00/wall.jpg", WriteJpeg(rgb, 90));
  WriteFile("T00/gif.gif", WriteGif(pal, false));
  WriteFile("T00/bmp8.bmp", WriteBmp8(pal, false));
  WriteFile("T00/tga.tga", WriteTga(rgb, 2, 24, true));

  struct Case
  {
    const char* name;
    uint32_t flags;
    int kind;                        // -1: no texture
    uint32_t gotFlags;               // flags the record must have
    const std::vector<uint8_t>* texels;  // exact texels of level 0, when checked
  };
  const std::vector<uint8_t> rgbaTexels = Bytes(rgba, false);
  const std::vector<uint8_t> rgbTexels = Bytes(rgb, true);
  const std::vector<uint8_t> palTexels = Bytes(Depalettize(pal), true);
  const Case kCases[] = {
      {"T00/tifpng", 0, TK_RGBA32, FT_ALPHA, &rgbaTexels},
      {"T00/tifonly", 0, -1, 0, nullptr},
      {"T00/wall", 0, TK_RGB24, 0, nullptr},
      {"T00/wall", FT_SOFTDXT, TK_DXT1, FT_DXT1, nullptr},
      {"T00/gif", 0, TK_PAL8, 0, &palTexels},
      {"T00/bmp8", 0, TK_PAL8, 0, &palTexels},
      {"T00/tga", 0, TK_RGB24, 0, &rgbTexels},
      {"T00/none", 0, -1, 0, nullptr},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    STexPic* pic = GL_LoadImageTexture(c.name, c.flags, 0, 0);
    if (c.kind < 0)
    {
      EXPECT_EQ(pic, nullptr);
      continue;
    }
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->mLoaded, 1);
    EXPECT_EQ(pic->mImageKind, c.kind);
    EXPECT_EQ(pic->mFlags & c.gotFlags, c.gotFlags);
    EXPECT_EQ(pic->mSrcWidth, 4);
    if (c.texels)
      ExpectNear(ReadBack(pic->mBind, 0, 4, 4), *c.texels, 4, 4, 0, c.name + 4);
    // Unloaded again so the next case of the same name loads afresh.
    GL_FreeTexPic(pic->mNumber);
  }

  // A texture missing from its pack comes from the loose file before the default picture.
  CPackWriter t00;
  t00.mfAdd("notex", TexPackLump(1, 1, 2, {255, 0, 255}), false);
  ASSERT_TRUE(t00.mfWrite("T00.ytx"));
  ASSERT_NE(GL_LoadTexture("T00/notex", FT_SYSTEM, 0, 0, -1, 0), nullptr);
  STexPic* loose = GL_LoadTexture("T00/tifpng", 0, 0, 0, -1, 0);
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(loose->mbBorrowed, 0);
  EXPECT_EQ(loose->mImageKind, TK_RGBA32);
  EXPECT_STREQ(loose->mFullName, "T00\\tifpng");
  ExpectNear(ReadBack(loose->mBind, 0, 4, 4), rgbaTexels, 4, 4, 0, "packloose");
}

// Paletted textures keep palette and indices; true-colour lumps are quantised; kinds and packs
// without a palette form give nothing.
TEST_F(GLTextureMesa, PalettedTexturesKeepPaletteAndIndices)
{
  static char dir[HOST_MAX_PATH];
  snprintf(dir, sizeof(dir), "%s", mTempDir.c_str());
  gTexturesPath = dir;
  TBytes palette(1024, 0);
  for (int i = 0; i < 256; i++)
  {
    palette[i * 4] = (uint8_t)i;
    palette[i * 4 + 1] = (uint8_t)(255 - i);
    palette[i * 4 + 2] = 40;
    palette[i * 4 + 3] = i == 2 ? 128 : 255;
  }
  // Three colours far apart, which the quantiser keeps within a grid step.
  TBytes rgb;
  for (int i = 0; i < 16; i++)
  {
    const uint8_t colors[3][3] = {{250, 10, 10}, {10, 250, 10}, {10, 10, 250}};
    rgb.insert(rgb.end(), colors[i % 3], colors[i % 3] + 3);
  }
  CPackWriter pack;
  pack.mfAdd("rgb", TexPackLump(4, 4, 2, rgb), false);
  pack.mfAdd("pal", TexPackLump(2, 2, 0, {0, 1, 2, 3}, &palette), false);
  pack.mfAdd("shared", TexPackLump(2, 2, 0, {0, 1, 2, 3}), false);
  pack.mfAdd("dxt", TexPackLump(4, 4, 8, TBytes(8, 0)), false);
  ASSERT_TRUE(pack.mfWrite("P.ytx"));

  STexPic* q = mpGL->mfLoadPalTexture("P/rgb", 0, 0, 0, 0);
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(q->mFlags & FT_PALETTED);
  ASSERT_NE(q->mPalette, nullptr);
  ASSERT_NE(q->Data, nullptr);
  std::vector<uint8_t> want;
  for (int i = 0; i < 16; i++)
  {
    for (int c = 0; c < 3; c++)
      EXPECT_NEAR(q->mPalette[q->Data[i] * 4 + c], rgb[i * 3 + c], 8) << i;
    want.insert(want.end(), rgb.begin() + i * 3, rgb.begin() + i * 3 + 3);
    want.push_back(255);
  }
  ExpectNear(ReadBack(q->mBind, 0, 4, 4), want, 4, 4, 8, "quantised");

  STexPic* p = GL_LoadPalTexture("P/pal", 0, 0, 0, -1);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->mFlags & FT_ALPHA);  // entry 2 is half transparent
  EXPECT_EQ(std::vector<uint8_t>(p->Data, p->Data + 4), (std::vector<uint8_t>{0, 1, 2, 3}));
  EXPECT_EQ(std::vector<uint8_t>(p->mPalette + 8, p->mPalette + 12),
            (std::vector<uint8_t>{2, 253, 40, 128}));

  // The palette is kept in the upload order.
  gTexUploadFormat = GL_BGRA_EXT;
  GL_FreeTexPic(p->mNumber);
  p = GL_LoadPalTexture("P/pal", 0, 0, 0, -1);
  gTexUploadFormat = GL_RGBA;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(p->mPalette + 8, p->mPalette + 12),
            (std::vector<uint8_t>{40, 253, 2, 128}));

  for (const char* none : {"P/shared", "P/dxt", "P/absent"})
  {
    EXPECT_EQ(GL_LoadPalTexture(none, 0, 0, 0, -1), nullptr) << none;
    EXPECT_EQ(GL_TextureInfoForName(none, -1, 0, nullptr)->mLoaded, 0) << none;
  }
}

// A water layer bound on Mesa: the texture read back after two frames differs from the one
// after the first where the drop fell, and keeps the texture's own colours far from it.
TEST_F(GLTextureMesa, WaterSurfaceChangesWhereTheDropFell)
{
  static char dir[HOST_MAX_PATH];
  snprintf(dir, sizeof(dir), "%s", mTempDir.c_str());
  gTexturesPath = dir;
  const int side = 32;
  TBytes palette(1024, 0);
  for (int i = 0; i < 256; i++)
  {
    palette[i * 4] = (uint8_t)i;
    palette[i * 4 + 1] = (uint8_t)(255 - i);
    palette[i * 4 + 2] = 40;
    palette[i * 4 + 3] = 255;
  }
  TBytes indices;
  for (int y = 0; y < side; y++)
    for (int x = 0; x < side; x++)
      indices.push_back((uint8_t)(x * 8));
  CPackWriter pack;
  pack.mfAdd("pool", TexPackLump(side, side, 0, indices, &palette), false);
  ASSERT_TRUE(pack.mfWrite("W.ytx"));
  STexPic* tex = mpGL->mfLoadPalTexture("W/pool", 0, 0, 0, 0);
  ASSERT_NE(tex, nullptr);
  ASSERT_NE(tex->Data, nullptr);

  CTexProcedure* water = CTexProcedure::mfCreate("Water", "Pool");
  char text[] = "USize = 32 VSize = 32 WaveAmplitude = 255 FrameRate = 10 "
                "Drop 'FixedDepth' ( X = 8 Y = 8 Depth = 255 )";
  water->mfLoad(text);
  STexLayer layer{};
  layer.mpTexture = tex;
  layer.mpProcedure = water;

  gTime = 0.15f;
  layer.mfSetTexture(0, -1);
  const std::vector<uint8_t> first = ReadBack(tex->mBind, 0, side, side);
  gTime = 0.3f;
  layer.mfSetTexture(0, -1);
  const std::vector<uint8_t> second = ReadBack(tex->mBind, 0, side, side);

  // Near the drop the surface moved; the far corner shows the texture as it is.
  int changed = 0;
  for (int y = 8; y < 24; y++)
    for (int x = 8; x < 24; x++)
      changed += memcmp(&first[(y * side + x) * 4], &second[(y * side + x) * 4], 4) != 0;
  EXPECT_GT(changed, 8) << SaveTestImage(second.data(), side, side, "second");
  std::vector<SPixelProbe> calm;
  for (int x : {26, 30})
    calm.push_back({x, 28, {x * 8, 255 - x * 8, 40, 255}});
  EXPECT_TRUE(PixelsNear(second.data(), side, side, calm, 2, "calm"));
  gTime = 0;
}

// After a close kept the table, the reopen loads every kept texture again into its own slot
// and handle, and the table ends as it was. A loose image file comes back into its own record
// even where a slot before it was freed meanwhile (as the video surface's is).
TEST_F(GLTextureMesa, ReopenRecreatesKeptTextures)
{
  static char dir[HOST_MAX_PATH];
  snprintf(dir, sizeof(dir), "%s", mTempDir.c_str());
  gTexturesPath = dir;
  TBytes palette(1024, 90);
  CPackWriter t00;
  t00.mfAdd("notex", TexPackLump(1, 1, 2, {255, 0, 255}), false);
  t00.mfAdd("white", TexPackLump(2, 2, 3, TBytes(16, 255)), false);
  t00.mfAdd("pal", TexPackLump(2, 1, 0, {1, 2}, &palette), false);
  ASSERT_TRUE(t00.mfWrite("T00.ytx"));
  ASSERT_EQ(mkdir("Loose", 0755), 0);
  const SToolImage image = MakeTestImage(4, 4, false, 9);
  WriteFile("Loose/pic.png", WritePng(image, false));

  mpGL->mpNoTexture = GL_LoadTexture("T00/notex", FT_SYSTEM, 0, 0, -1, 0);
  ASSERT_NE(mpGL->mpNoTexture, nullptr);
  STexPic* white = GL_LoadTexture("T00/white", FT_SYSTEM, 0, 0, -1, 0);
  STexPic* gone = GL_LoadTexture("T00/gone", 0, 0, 0, -1, 0);
  STexPic* loose = GL_LoadTexture("Loose/pic", 0, 0, 0, -1, 0);
  STexPic* missing = GL_LoadTexture("T00/missing", 0, 0, 0, -1, 0);
  STexPic* pal = GL_LoadPalTexture("T00/pal", 0, 0, 0, -1);
  STexPic* page = GL_TextureInfoForName("$lightmap0", -1, 0, nullptr);
  ASSERT_TRUE(white && gone && loose && missing && pal && page);
  ASSERT_GT(loose->mNumber, gone->mNumber);
  const int looseNumber = loose->mNumber, goneNumber = gone->mNumber;
  GL_FreeTexPic(goneNumber);
  page->mLoaded = 1;
  page->mFlags = FT_LIGHTMAP;
  page->mBind = 0x1100;
  gnTexPics++;
  const int count = gnTexPics;

  gnKeptTexPics = gnTexPics;
  mpGL->mfFreeTextures();
  GL_RecreateTextures();
  EXPECT_EQ(gnKeptTexPics, 0);
  EXPECT_EQ(gnTexPics, count);
  EXPECT_EQ(gTexPics[white->mNumber], white);
  EXPECT_EQ(white->mLoaded, 1);
  ExpectNear(ReadBack(white->mBind, 0, 2, 2), std::vector<uint8_t>(16, 255), 2, 2, 0, "rewhite");
  EXPECT_EQ(missing->mLoaded, 1);
  EXPECT_EQ(missing->mbBorrowed, 1);
  EXPECT_EQ(missing->mBind, 256);
  EXPECT_EQ(pal->mLoaded, 1);
  EXPECT_TRUE(pal->mFlags & FT_PALETTED);
  ASSERT_NE(pal->Data, nullptr);
  EXPECT_EQ(pal->Data[1], 2);
  EXPECT_EQ(page->mLoaded, 1);
  EXPECT_EQ(page->mBind, 0x1100);
  EXPECT_STREQ(page->mFullName, "$lightmap0");
  EXPECT_EQ(gTexPics[goneNumber], nullptr);
  ASSERT_EQ(gTexPics[looseNumber], loose);
  EXPECT_EQ(loose->mLoaded, 1);
  EXPECT_STREQ(loose->mFullName, "Loose\\pic");
  EXPECT_EQ(loose->mBind, looseNumber + 256);
  ExpectNear(ReadBack(loose->mBind, 0, 4, 4), Bytes(image, true), 4, 4, 0, "reloose");
}

// The reopen uploads the kept lightmap pages again under the names the world gave them, byte for
// byte: the static pages from the world's texels, the light-style page packed again from the
// world's style patches. Every style is then blended in anew.
TEST_F(GLTextureMesa, ReopenUploadsTheKeptLightmapPagesFromTheWorld)
{
  CModelBsp* world = new CModelBsp;
  ASSERT_NE(world, nullptr);
  world->mnLightmaps = 2;
  world->mpLightmaps = (uint8_t*)RendAlloc(2 * LIGHTMAP_PAGE_BYTES, "new");
  ASSERT_NE(world->mpLightmaps, nullptr);
  for (int i = 0; i < 2 * LIGHTMAP_PAGE_BYTES; i++)
    world->mpLightmaps[i] = (i & 3) == 3 ? 255 : (uint8_t)(i * 7 + i / LIGHTMAP_PAGE_BYTES * 50);
  gpWorld = world;
  // One style patch of 5 x 3 texels at (10, 20) of the style page, whose colour was blended in.
  const int pw = 5, ph = 3, px = 10, py = 20;
  ASSERT_TRUE(world->mLightStyles.Grow(1));
  ASSERT_TRUE(world->mStyleTexels.Grow(pw * ph * 3));
  for (int i = 0; i < pw * ph * 3; i++)
    world->mStyleTexels[i] = (uint8_t)(40 + i * 11);
  SLightStyle& patch = world->mLightStyles[0];
  memset((void*)&patch, 0, sizeof(patch));
  patch.mWidth = pw, patch.mHeight = ph, patch.mX = px, patch.mY = py;
  patch.mpTexels = &world->mStyleTexels[0];
  patch.mColor[0] = patch.mColor[1] = patch.mColor[2] = 0.5f;
  std::vector<uint8_t> style(LIGHTMAP_PAGE_BYTES, 0);
  for (int y = 0; y < LIGHTMAP_SIZE; y++)
    for (int x = 0; x < LIGHTMAP_SIZE; x++)
    {
      uint8_t* t = &style[(size_t)(y * LIGHTMAP_SIZE + x) * 4];
      t[3] = 255;
      if (x >= px && x < px + pw && y >= py && y < py + ph)
        memcpy(t, &world->mStyleTexels[((y - py) * pw + x - px) * 3], 3);
    }
  gpLight->mfBeginUploadBlocks(world);
  gpLight->mfUploadBlock(world->mpLightmaps);
  gpLight->mfUploadBlock(world->mpLightmaps + LIGHTMAP_PAGE_BYTES);
  gpLight->mfUploadBlock(style.data());
  gpLight->mfEndUploadBlocks();
  ASSERT_EQ(gnLightmapPics, 3);
  ASSERT_NE(gLightmapPics[2], nullptr);
  EXPECT_EQ(gLightmapPics[2]->mBind, 0x1102);
  EXPECT_EQ(gLightmapPics[2]->mFlags, (uint32_t)FT_LIGHTMAP);
  patch.mpPage = gLightmapPics[2];

  auto width = [](int handle) {
    GLint w = -1;
    glBindTexture(GL_TEXTURE_2D, handle);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    return w;
  };
  gnKeptTexPics = gnTexPics;
  mpGL->mfFreeTextures();
  ASSERT_EQ(width(0x1100), 0);
  mpGL->mBoundTex[0] = mpGL->mBoundTex[1] = 0;
  GL_RecreateTextures();
  EXPECT_EQ(gnLightmapPics, 3);
  for (int page = 0; page < 2; page++)
  {
    std::vector<uint8_t> want(world->mpLightmaps + page * LIGHTMAP_PAGE_BYTES,
                              world->mpLightmaps + (page + 1) * LIGHTMAP_PAGE_BYTES);
    ExpectNear(ReadBack(0x1100 + page, 0, 128, 128), want, 128, 128, 0,
               page ? "lightmap1" : "lightmap0");
    EXPECT_EQ(gLightmapPics[page]->mLoaded, 1);
  }
  ExpectNear(ReadBack(0x1102, 0, 128, 128), style, 128, 128, 0, "stylepage");
  EXPECT_EQ(gLightmapPics[2]->mLoaded, 1);
  EXPECT_EQ(patch.mColor[0], 0.0f);
  delete world;
  EXPECT_EQ(gpWorld, nullptr);
  gnLightmapPics = 0;
}

// The packs generated for the demo and the tests hold every default texture of an open.
TEST_F(GLTextureMesa, GeneratedDefaultPacksLoad)
{
  static char dir[HOST_MAX_PATH];
  snprintf(dir, sizeof(dir), "%s/Textures", YELVAR_DATA_DIR);
  gTexturesPath = dir;
  GL_LoadDefaultTextures();
  for (STexPic* pic : {mpGL->mpNoTexture, mpGL->mpWhiteTexture, mpGL->mpFlareDotTexture})
  {
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->mLoaded, 1) << pic->mFullName;
    EXPECT_EQ(pic->mbBorrowed, 0) << pic->mFullName;  // found in its pack, not the default
  }
  EXPECT_EQ(mpGL->mpNoTexture->mNumber, 0);
  const int side = mpGL->mpWhiteTexture->mWidth;
  ExpectNear(ReadBack(mpGL->mpWhiteTexture->mBind, 0, side, side),
             std::vector<uint8_t>((size_t)side * side * 4, 255), side, side, 0, "generated-white");
  EXPECT_TRUE(mpGL->mpFlareDotTexture->mFlags & FT_ALPHA);
}
