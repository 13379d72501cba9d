// Texture upload and texture units against the recording driver: the exact calls, including the
// paths Mesa lacks (paletted and compressed uploads).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Platform/WGL/RecordingGL.h"
#include "Platform/Win32/Modules.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/BspFile.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/ProcTextures/TexProcedure.h"
#include "RenderDll/Parvane_dll/GLCVars.h"
#include "RenderDll/Parvane_dll/GLNormalMap.h"
#include "RenderDll/Parvane_dll/GLTexUnits.h"
#include "RenderDll/Parvane_dll/GLTextures.h"
#include "tests/opengl/GLTestRenderer.h"

class GLTextureCalls : public CGLRendererTest
{
protected:
  GLTextureCalls()
  {
    ResetRecordingGL();
    RecordingGL().mExtensions =
        "GL_ARB_multitexture GL_EXT_paletted_texture GL_ARB_texture_compression";
    RegisterRecordingGL("RecGL.dll");
    snprintf(gDriverName, 80, "OpenGL.RecGL");
    mpGL->mfLoadLibrary();
    gbHas_GL = 1;
    mpGL->mfFindProcs(0);
    mpGL->mfFindProcs(1);
    mpGL->mTexMinFilter = GL_LINEAR_MIPMAP_NEAREST;
    mpGL->mTexMagFilter = GL_LINEAR;
    gMaxTextureSize = 2048;
    Clear();
  }
  static void Clear() { RecordingGL().mCalls.clear(); }
  // The recorded calls of one entry point.
  static std::vector<std::string> Calls(const std::string& name)
  {
    std::vector<std::string> out;
    for (const std::string& c : RecordingGL().mCalls)
      if (c.compare(0, name.size() + 1, name + "(") == 0)
        out.push_back(c);
    return out;
  }
  static std::string TexImage(GLenum target, int level, int format, int w, int h, GLenum pixFormat)
  {
    return GLCallText("glTexImage2D", target, level, format, w, h, 0, pixFormat, GL_UNSIGNED_BYTE,
                      "ptr");
  }
};

TEST_F(GLTextureCalls, SizeRulesRoundSquareAndHalve)
{
  struct Case { int square, roundDown, resolution; uint32_t flags; int w, h; };
  const Case kCases[] = {
      {0, 0, 1, 0, 512, 256},
      {1, 0, 1, 0, 512, 512},
      {1, 0, 0, 0, 256, 256},
      {1, 0, 0, FT_SYSTEM, 512, 512},
      {1, 0, 0, FT_FULLRES, 512, 512},
      {0, 1, 1, 0, 256, 128},
      {1, 1, 1, 0, 128, 128},
      {1, 1, 0, 0, 128, 128},
  };
  for (const Case& c : kCases)
  {
    gl_SquareTextures.mIntValue = c.square;
    gl_Round_Down.mIntValue = c.roundDown;
    r_TexResolution.mIntValue = c.resolution;
    std::vector<uint8_t> pixels(300 * 200 * 4, 0x40);
    Clear();
    STexPic* pic = GL_UploadTexture("t/sized", 300, 200, c.flags | FT_NOMIPS, pixels.data(), 0, 0,
                                    nullptr, 0);
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->mWidth, c.w);
    EXPECT_EQ(pic->mHeight, c.h);
    EXPECT_EQ(pic->mSrcWidth, 300);
    EXPECT_EQ(Calls("glTexImage2D"),
              std::vector<std::string>{TexImage(GL_TEXTURE_2D, 0, 3, c.w, c.h, GL_RGBA)});
    GL_FreeTexPic(pic->mNumber);
    gnTexPics = 0;
  }
}

TEST_F(GLTextureCalls, MipChainsReachOneByOneAndTakeTheRenderersFilters)
{
  gl_SquareTextures.mIntValue = 0;
  std::vector<uint8_t> pixels(64 * 16 * 4, 0x80);
  STexPic* pic = GL_UploadTexture("t/mips", 64, 16, FT_ALPHA, pixels.data(), 0, 0, nullptr, 0);
  const int kSizes[][2] = {{64, 16}, {32, 8}, {16, 4}, {8, 2}, {4, 1}, {2, 1}, {1, 1}};
  std::vector<std::string> expect;
  for (int level = 0; level < 7; level++)
    expect.push_back(TexImage(GL_TEXTURE_2D, level, 4, kSizes[level][0], kSizes[level][1], GL_RGBA));
  EXPECT_EQ(Calls("glTexImage2D"), expect);
  EXPECT_EQ(Calls("glBindTexture"),
            std::vector<std::string>{GLCallText("glBindTexture", GL_TEXTURE_2D, pic->mBind)});
  EXPECT_EQ(pic->mBind, pic->mNumber + 256);
  EXPECT_EQ(Calls("glTexParameterf"),
            (std::vector<std::string>{
                GLCallText("glTexParameterf", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                           (float)GL_LINEAR_MIPMAP_NEAREST),
                GLCallText("glTexParameterf", GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (float)GL_LINEAR)}));
  ASSERT_NE(pic->mAlphaBytes, nullptr);
  EXPECT_EQ(pic->mAlphaBytes[0], 0x80);

  // One level: minification leaves the mips alone, or the texture would be incomplete.
  Clear();
  GL_UploadTexture("t/one", 4, 4, FT_NOMIPS | FT_CLAMP, pixels.data(), 0, 0, nullptr, 0);
  EXPECT_EQ(Calls("glTexParameterf"),
            (std::vector<std::string>{
                GLCallText("glTexParameterf", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (float)GL_LINEAR),
                GLCallText("glTexParameterf", GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (float)GL_LINEAR),
                GLCallText("glTexParameterf", GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (float)GL_CLAMP),
                GLCallText("glTexParameterf", GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (float)GL_CLAMP)}));
}

TEST_F(GLTextureCalls, CompressedLevelsStopAtThePayloadsEnd)
{
  mpGL->mFeatures |= RFT_COMPRESSED;
  // DXT1 256 x 256 with every level down to 1 x 1: nine levels.
  size_t all = 0;
  for (int side = 256; side >= 1; side /= 2)
    all += (size_t)((side + 3) / 4) * ((side + 3) / 4) * 8;
  std::vector<uint8_t> payload(all, 0);
  STexPic* pic = GL_TextureInfoForName("t/dxt", -1, 0, nullptr);
  pic->mFlags = FT_DXT1;
  GL_UploadTexture(nullptr, 256, 256, pic->mFlags, payload.data(), 0, (int)all, pic, 300);
  std::vector<std::string> levels = Calls("glCompressedTexImage2DARB");
  ASSERT_EQ(levels.size(), 9u);
  EXPECT_EQ(levels[8], GLCallText("glCompressedTexImage2DARB", GL_TEXTURE_2D, 8,
                                  GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 1, 1, 0, 8, "ptr"));

  // A payload a few bytes short of the last level sends the levels it holds.
  Clear();
  GL_UploadTexture(nullptr, 256, 256, pic->mFlags, payload.data(), 0, (int)all - 3, pic, 300);
  EXPECT_EQ(Calls("glCompressedTexImage2DARB").size(), 8u);
}

TEST_F(GLTextureCalls, HardwarePalettesUploadTheTableAndTheIndices)
{
  mpGL->mFeatures |= RFT_PALETTED;
  STexPic* pic = GL_TextureInfoForName("t/pal", -1, 0, nullptr);
  pic->mFlags = FT_PALETTED | FT_HWPALETTE;
  pic->mPalette = (uint8_t*)RendNew(1024);
  pic->Data = (uint8_t*)RendNew(16);
  memset(pic->mPalette, 255, 1024);
  pic->mPalette[7] = 128;  // entry 1 half transparent
  memset(pic->Data, 1, 16);
  GL_UploadTexture(nullptr, 4, 4, pic->mFlags, pic->Data, 0, 0, pic, 400);
  EXPECT_EQ(Calls("glColorTableEXT"),
            std::vector<std::string>{GLCallText("glColorTableEXT", GL_TEXTURE_2D, GL_RGBA, 256,
                                                GL_RGBA, GL_UNSIGNED_BYTE, "ptr")});
  EXPECT_EQ(Calls("glTexImage2D"), std::vector<std::string>{TexImage(
                                       GL_TEXTURE_2D, 0, GL_COLOR_INDEX8_EXT, 4, 4, GL_COLOR_INDEX)});
  EXPECT_EQ(pic->mbPalAlpha, 1);
  ASSERT_NE(pic->mInvColorMap, nullptr);

  // With procedure mips: the index levels down to 1 x 1; Data keeps the full-size indices.
  gl_MipProcedures.mIntValue = 1;
  Clear();
  GL_UploadTexture(nullptr, 4, 4, pic->mFlags, pic->Data, 0, 0, pic, 400);
  EXPECT_EQ(Calls("glTexImage2D").size(), 3u);
  EXPECT_EQ(pic->Data[15], 1);

  // Without the device's palettes: expanded texels.
  mpGL->mFeatures &= ~RFT_PALETTED;
  gl_MipProcedures.mIntValue = 0;
  Clear();
  GL_UploadTexture(nullptr, 4, 4, pic->mFlags, pic->Data, 0, 0, pic, 400);
  EXPECT_EQ(Calls("glTexImage2D"),
            std::vector<std::string>{TexImage(GL_TEXTURE_2D, 0, 3, 4, 4, GL_RGBA)});
}

TEST_F(GLTextureCalls, CubeFacesUploadToTheirOwnFaceAndClampAfterTheLast)
{
  std::vector<uint8_t> pixels(8 * 8 * 4, 0x20);
  const char* kFaces[] = {"sky_xpos", "sky_xneg", "sky_ypos", "sky_yneg", "sky_zpos", "sky_zneg"};
  for (int i = 0; i < 6; i++)
  {
    STexPic* pic = GL_TextureInfoForName(kFaces[i], -1, TT_CUBEFACE, nullptr);
    pic->mFlags = FT_NOMIPS;
    GL_UploadTexture(nullptr, 8, 8, pic->mFlags, pixels.data(), 0, 0, pic, 500);
  }
  std::vector<std::string> images = Calls("glTexImage2D");
  ASSERT_EQ(images.size(), 6u);
  for (int i = 0; i < 6; i++)
    EXPECT_EQ(images[i], TexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X_EXT + i, 0, 3, 8, 8, GL_RGBA));
  EXPECT_EQ(Calls("glBindTexture"),
            std::vector<std::string>{GLCallText("glBindTexture", GL_TEXTURE_CUBE_MAP_EXT, 500)});
  EXPECT_EQ(Calls("glTexParameteri").size(), 3u);
}

TEST_F(GLTextureCalls, CachesMakeOneCallPerChange)
{
  GL_BindTexture(300);
  GL_BindTexture(300);
  GL_SelectTMU(1);
  GL_SelectTMU(1);
  GL_BindTexture(300);
  GL_SelectTMU(0);
  GL_BindTexture(300);
  EXPECT_EQ(Calls("glBindTexture").size(), 2u);
  EXPECT_EQ(Calls("glActiveTextureARB"),
            (std::vector<std::string>{GLCallText("glActiveTextureARB", GL_TEXTURE1_ARB),
                                      GLCallText("glActiveTextureARB", GL_TEXTURE0_ARB)}));

  // Only the low byte of an environment mode counts.
  Clear();
  GL_SetTexEnv(4, 0);
  EXPECT_EQ(Calls("glTexEnvf").size(), 10u);
  GL_SetTexEnv(0x104, 0);
  GL_SetTexEnv(6, 0);
  EXPECT_EQ(Calls("glTexEnvf").back(),
            GLCallText("glTexEnvf", GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, (float)GL_ADD));
  EXPECT_EQ(Calls("glTexEnvf").size(), 11u);

  // Reflection map stays on across a computed kind; a reset switches it off once.
  Clear();
  GL_SetTexGen(8);
  GL_SetTexGen(3);
  GL_SetTexGen(8);
  EXPECT_EQ(Calls("glTexGeni").size(), 3u);
  GL_ResetTexGen(8, -1);
  GL_ResetTexGen(8, -1);
  EXPECT_EQ(Calls("glDisable").size(), 3u);
}

TEST_F(GLTextureCalls, FilterNamesApplyToMipmappedTexturesOnly)
{
  std::vector<uint8_t> pixels(4 * 4 * 4, 0x20);
  STexPic* mipped = GL_UploadTexture("t/a", 4, 4, 0, pixels.data(), 0, 0, nullptr, 0);
  GL_UploadTexture("t/b", 4, 4, FT_NOMIPS_LINEAR, pixels.data(), 0, 0, nullptr, 0);
  Clear();
  GL_SetTextureFilter("gl_linear_mipmap_linear");
  EXPECT_EQ(mpGL->mTexMinFilter, (int)GL_LINEAR_MIPMAP_LINEAR);
  EXPECT_EQ(mpGL->mTexMagFilter, (int)GL_LINEAR);
  EXPECT_EQ(Calls("glBindTexture"),
            std::vector<std::string>{GLCallText("glBindTexture", GL_TEXTURE_2D, mipped->mBind)});
  EXPECT_EQ(Calls("glTexParameterf").size(), 2u);

  Clear();
  GL_SetTextureFilter("GL_BILINEAR");
  EXPECT_EQ(Printed(3), "Bad texture filter name <GL_BILINEAR>\n");
  EXPECT_EQ(mpGL->mTexMinFilter, (int)GL_LINEAR_MIPMAP_LINEAR);
  EXPECT_TRUE(RecordingGL().mCalls.empty());
}

TEST_F(GLTextureCalls, NormalMapsOfAnyShapeUpload)
{
  gl_SquareTextures.mIntValue = 0;
  std::vector<uint8_t> pixels(16 * 8 * 4, 0x80);
  STexPic* pic = GL_TextureInfoForName("t/bump", -1, TT_NORMALMAP, nullptr);
  GL_UploadTexture(nullptr, 16, 8, 0, pixels.data(), 0, 0, pic, 600);
  EXPECT_EQ(Calls("glTexImage2D"),
            std::vector<std::string>{TexImage(GL_TEXTURE_2D, 0, GL_RGB8, 16, 8, GL_RGB)});
  EXPECT_EQ(Printed(3), "");

  Clear();
  std::vector<uint8_t> square(8 * 8 * 4, 0x80);
  GL_UploadTexture(nullptr, 8, 8, 0, square.data(), 0, 0, pic, 600);
  EXPECT_EQ(Calls("glTexImage2D").size(), 4u);  // 8, 4, 2, 1
}

// A 4 x 4 picture, white in its two left columns and black in the two right ones, in the three
// forms a record can hold it: 32-bit texels, indices of a palette, and one DXT1 block.
enum EPictureForm { FORM_TEXELS, FORM_INDICES, FORM_DXT1 };
STexPic* UploadPicture(EPictureForm form, const char* name, int type, uint32_t flags)
{
  STexPic* pic = GL_TextureInfoForName(name, -1, type, nullptr);
  std::vector<uint8_t> texels;
  for (int i = 0; i < 16; i++)
    texels.insert(texels.end(), {(uint8_t)(i % 4 < 2 ? 255 : 0), (uint8_t)(i % 4 < 2 ? 255 : 0),
                                 (uint8_t)(i % 4 < 2 ? 255 : 0), 255});
  // Colour 0 white, colour 1 black; each row's byte picks 0, 0, 1, 1 from column 0 on.
  std::vector<uint8_t> block = {0xFF, 0xFF, 0x00, 0x00, 0x50, 0x50, 0x50, 0x50};
  if (form == FORM_INDICES)
  {
    pic->mPalette = (uint8_t*)RendNew(1024);
    pic->Data = (uint8_t*)RendNew(16);
    memset(pic->mPalette, 0, 1024);
    memset(pic->mPalette, 255, 4);
    pic->mPalette[7] = 255;
    for (int i = 0; i < 16; i++)
      pic->Data[i] = i % 4 < 2 ? 0 : 1;
    flags |= FT_PALETTED;
  }
  if (form == FORM_DXT1)
    flags |= FT_DXT1;
  pic->mFlags = flags;
  uint8_t* pixels = form == FORM_INDICES ? pic->Data : form == FORM_DXT1 ? block.data()
                                                                         : texels.data();
  GL_UploadTexture(nullptr, 4, 4, flags, pixels, 0, form == FORM_DXT1 ? 8 : 0, pic, 700);
  return pic;
}

TEST_F(GLTextureCalls, HeightCopiesAndNormalMapsReadThePictureOfEveryForm)
{
  // With compressed textures on, as a bump layer over a packed texture has them.
  mpGL->mFeatures |= RFT_COMPRESSED;
  const std::vector<uint8_t> heights = {255, 255, 0, 0, 255, 255, 0, 0,
                                        255, 255, 0, 0, 255, 255, 0, 0};
  // The slope along x: n = (2, 0, 4) normalised, at every texel (the edges copy the interior).
  std::vector<uint8_t> normals;
  for (int i = 0; i < 16; i++)
    normals.insert(normals.end(), {184, 128, 241});
  struct Case { EPictureForm form; int type; };
  const Case kCases[] = {{FORM_TEXELS, TT_PLAIN},  {FORM_INDICES, TT_PLAIN},
                         {FORM_DXT1, TT_PLAIN},    {FORM_TEXELS, TT_NORMALMAP},
                         {FORM_INDICES, TT_NORMALMAP}, {FORM_DXT1, TT_NORMALMAP3}};
  for (const Case& c : kCases)
  {
    RecordingGL().mImages.clear();
    STexPic* pic = UploadPicture(c.form, "t/conv", c.type,
                                 FT_HEIGHTBYTES | FT_NOMIPS | FT_FULLRES);
    ASSERT_NE(pic->Data, nullptr) << c.form << " " << c.type;
    EXPECT_EQ(std::vector<uint8_t>(pic->Data, pic->Data + 16), heights) << c.form << " " << c.type;
    if (c.type != TT_PLAIN)
    {
      EXPECT_EQ(RecordingGL().mImages[GL_TEXTURE_2D], normals) << c.form;
    }
    GL_FreeTexPic(pic->mNumber);
    gnTexPics = 0;
  }
  // The indices were uploaded before the heights took their place.
  EXPECT_EQ(Printed(3), "");
}

TEST_F(GLTextureCalls, CompressedPayloadsShortOfTheirPictureAreNotConverted)
{
  mpGL->mFeatures |= RFT_COMPRESSED;
  // 4096 x 4096 claimed, 16 bytes given.
  std::vector<uint8_t> payload(16, 0x55);
  for (int type : {TT_PLAIN, TT_NORMALMAP})
  {
    mHost.mConsole.Clear();
    Clear();
    STexPic* pic = GL_TextureInfoForName("t/short", -1, type, nullptr);
    pic->mFlags = FT_DXT5 | FT_HEIGHTBYTES;
    GL_UploadTexture(nullptr, 4096, 4096, pic->mFlags, payload.data(), 0, 16, pic, 701);
    EXPECT_EQ(pic->Data, nullptr);
    EXPECT_EQ(Printed(3),
              "Can't convert compressed texture 't\\short': its data does not hold its picture\n");
    EXPECT_TRUE(Calls("glTexImage2D").empty());
    EXPECT_TRUE(Calls("glCompressedTexImage2DARB").empty());
    GL_FreeTexPic(pic->mNumber);
    gnTexPics = 0;
  }
}

TEST_F(GLTextureCalls, SubTexturesOfAPalettedTemplateUploadTheCallersTexels)
{
  mpGL->mFeatures |= RFT_PALETTED;
  STexPic* templ = UploadPicture(FORM_INDICES, "t/cover", TT_PLAIN, FT_HWPALETTE | FT_NOMIPS);
  Clear();
  std::vector<uint8_t> piece(16 * 16 * 4, 0x60);
  EXPECT_EQ(mpGL->mfCreateSubTexture(0x1180, 16, 16, templ, piece.data(), 0), 1);
  EXPECT_EQ(Calls("glBindTexture"),
            std::vector<std::string>{GLCallText("glBindTexture", GL_TEXTURE_2D, 0x1180)});
  EXPECT_TRUE(Calls("glColorTableEXT").empty());
  EXPECT_EQ(Calls("glTexImage2D"),
            std::vector<std::string>{TexImage(GL_TEXTURE_2D, 0, 3, 16, 16, GL_RGBA)});
  // The template keeps its own picture and size.
  EXPECT_EQ(templ->mWidth, 4);
  EXPECT_EQ(templ->Data[3], 1);
  EXPECT_EQ(std::vector<uint8_t>(piece.begin(), piece.begin() + 4),
            std::vector<uint8_t>(4, 0x60));
}

// A piece is read within what its caller gives: plain texels as width x height x 4 bytes, a
// compressed payload within the count given. A plain piece given fewer bytes than its texels, or a
// compressed piece given no count (0 or less: its texels' count would read 4 to 8 times its
// blocks), is refused and said on the console, not read past its end: each buffer here holds just
// what its piece does, so that the sanitizers see any read beyond it. The template keeps its own
// size and count; a piece given its whole size is taken.
TEST_F(GLTextureCalls, ASubTextureGivenFewerBytesThanItHoldsIsRefused)
{
  // A 16 x 16 DXT1 piece: 4 x 4 blocks of 8 bytes.
  const int kTexelBytes = 16 * 16 * 4, kDxtBytes = 16 * 8;
  struct Case { EPictureForm form; size_t buffer; int bytes; bool taken; };
  const Case kCases[] = {{FORM_TEXELS, 16, 16, false},
                         {FORM_TEXELS, kTexelBytes - 1, kTexelBytes - 1, false},
                         {FORM_TEXELS, kTexelBytes, kTexelBytes, true},
                         {FORM_DXT1, kDxtBytes, 0, false},
                         {FORM_DXT1, kDxtBytes, -1, false},
                         {FORM_DXT1, kDxtBytes, kDxtBytes, true}};
  for (const Case& c : kCases)
  {
    const bool dxt = c.form == FORM_DXT1;
    const std::string where = std::string(dxt ? "dxt " : "texels ") + std::to_string(c.bytes);
    if (dxt)
      mpGL->mFeatures |= RFT_COMPRESSED;
    STexPic* templ = UploadPicture(c.form, dxt ? "t/dxt" : "t/cover", TT_PLAIN, FT_NOMIPS);
    const int size = templ->mDataSize;
    Clear();
    mHost.mConsole.Clear();
    const std::vector<uint8_t> piece(c.buffer, 0x60);
    EXPECT_EQ(mpGL->mfCreateSubTexture(0x1180, 16, 16, templ, piece.data(), c.bytes), c.taken ? 1 : 0)
        << where;
    if (c.taken)
    {
      EXPECT_EQ(Printed(3), "") << where;
      if (dxt)
        EXPECT_EQ(Calls("glCompressedTexImage2DARB").size(), 1u) << where;
      else
        EXPECT_EQ(Calls("glTexImage2D"),
                  std::vector<std::string>{TexImage(GL_TEXTURE_2D, 0, 3, 16, 16, GL_RGBA)})
            << where;
    }
    else
    {
      EXPECT_TRUE(Calls("glTexImage2D").empty()) << where;
      EXPECT_TRUE(Calls("glCompressedTexImage2DARB").empty()) << where;
      EXPECT_EQ(Printed(3), "CRender3DOpenGL::mfCreateSubTexture: " + std::to_string(c.bytes) +
                                " bytes given for 16 x 16 " + (dxt ? "compressed " : "") +
                                "texels of '" + templ->mFullName + "' (refused)\n")
          << where;
    }
    EXPECT_EQ(templ->mWidth, 4) << where;
    EXPECT_EQ(templ->mDataSize, size) << where;
  }
}

TEST_F(GLTextureCalls, ProcedureMipLevelsWaitForALoadedWorld)
{
  gl_MipProcedures.mIntValue = 1;
  std::vector<uint8_t> pixels(4 * 4 * 4, 0x10);
  STexPic* pic = GL_UploadTexture("t/proc", 4, 4, FT_NOMIPS, pixels.data(), 0, 0, nullptr, 0);
  CModelBsp* world = new CModelBsp;
  struct Case { CModelBsp* world; int loaded; size_t levels; };
  const Case kCases[] = {{nullptr, 0, 1}, {world, 0, 1}, {world, 1, 3}};
  for (const Case& c : kCases)
  {
    gpWorld = c.world;
    world->mbLoaded = c.loaded;
    Clear();
    mpGL->mfUploadTexture(pic->mBind, pixels.data(), 4, 4, 0, 0);
    EXPECT_EQ(Calls("glTexSubImage2D").size(), c.levels) << c.world << " " << c.loaded;
    Clear();
    mpGL->mfUpdateTexture(pic, pixels.data(), 4, 4, 0, 0, 0);
    EXPECT_EQ(Calls("glTexSubImage2D").size(), c.levels) << c.world << " " << c.loaded;
  }
  delete world;
  EXPECT_EQ(gpWorld, nullptr);
}

// A missing texture shows the default texture, whatever its number: a texture the host loaded
// before the default (before the first open) has number 0, and stays the host's own picture.
TEST_F(GLTextureCalls, MissingTexturesShowTheDefaultWithoutOwningIt)
{
  for (int i = 0; i < MAX_TEXPICS; i++)
    GL_FreeTexPic(i);
  gnTexPics = 0;
  const int before = mHost.mMemory.LiveBlocks();
  STexPic* host = GL_TextureInfoForName("Host/picture", -1, 0, nullptr);
  host->mLoaded = 1;
  host->mBind = 256;
  host->mWidth = 16;
  gnTexPics = 1;
  STexPic* def = GL_TextureInfoForName("T00/notex", -1, 0, nullptr);
  def->mLoaded = 1;
  def->mBind = 257;
  def->mWidth = 8;
  def->mAlphaBytes = (uint8_t*)RendNew(64);
  gnTexPics = 2;
  mpGL->mpNoTexture = def;
  ASSERT_EQ(host->mNumber, 0);

  STexPic* missing = GL_TextureInfoForName("T00/nothing", -1, 0, nullptr);
  GL_ShowDefaultTexture(missing);
  EXPECT_STREQ(missing->mFullName, "T00\\nothing");
  EXPECT_EQ(missing->mNumber, 2);
  EXPECT_EQ(missing->mBind, 257);
  EXPECT_EQ(missing->mWidth, 8);
  EXPECT_EQ(missing->mLoaded, 1);
  EXPECT_EQ(missing->mAlphaBytes, nullptr);
  EXPECT_EQ(missing->mbBorrowed, 1);
  EXPECT_EQ(gnTexPics, 3);
  // The default itself, and the host's picture, stay as they are.
  GL_ShowDefaultTexture(def);
  EXPECT_EQ(def->mbBorrowed, 0);
  EXPECT_EQ(host->mBind, 256);
  EXPECT_EQ(host->mWidth, 16);

  // Freeing them frees the default's buffer once.
  mpGL->mpNoTexture = nullptr;
  for (int i = 2; i >= 0; i--)
    GL_FreeTexPic(i);
  gnTexPics = 0;
  EXPECT_EQ(mHost.mMemory.LiveBlocks(), before);
}

TEST_F(GLTextureCalls, ATextureMadeUnderADefaultShowingNameOwnsItsTexture)
{
  std::vector<uint8_t> pixels(4 * 4 * 4, 0x90);
  STexPic* def = GL_UploadTexture("T00/notex", 4, 4, FT_SYSTEM, pixels.data(), 0, 0, nullptr, 0);
  ASSERT_EQ(def->mNumber, 0);
  mpGL->mpNoTexture = def;
  STexPic* missing = GL_TextureInfoForName("t/later", -1, 0, nullptr);
  GL_ShowDefaultTexture(missing);
  ASSERT_EQ(missing->mbBorrowed, 1);

  const int before = mHost.mMemory.LiveBlocks();
  STexPic* made = mpGL->mfCreateTexture("t/later", 4, 4, FT_ALPHA, pixels.data(), 0);
  ASSERT_EQ(made, missing);
  EXPECT_EQ(made->mbBorrowed, 0);
  EXPECT_EQ(made->mBind, made->mNumber + 256);
  ASSERT_NE(made->mAlphaBytes, nullptr);
  // Freeing the record gives back the alpha copy it made.
  GL_FreeTexPic(made->mNumber);
  EXPECT_EQ(mHost.mMemory.LiveBlocks(), before - 1);
}

TEST_F(GLTextureCalls, AnUploadWithoutAlphaDropsTheAlphaCopy)
{
  std::vector<uint8_t> pixels(4 * 4 * 4, 0x90);
  STexPic* pic = GL_TextureInfoForName("t/alpha", -1, 0, nullptr);
  pic->mFlags = FT_ALPHA | FT_NOMIPS;
  GL_UploadTexture(nullptr, 4, 4, pic->mFlags, pixels.data(), 0, 0, pic, 702);
  ASSERT_NE(pic->mAlphaBytes, nullptr);
  pic->mFlags = FT_NOMIPS;
  GL_UploadTexture(nullptr, 4, 4, pic->mFlags, pixels.data(), 0, 0, pic, 702);
  EXPECT_EQ(pic->mAlphaBytes, nullptr);
}

TEST_F(GLTextureCalls, NormalMapTexturesUploadOnlyTheirThreeEncodings)
{
  TArray2D<uint8_t> heights(4, 4);
  struct Case { int internal; size_t uploads; };
  const Case kCases[] = {{GL_RGB8, 1},  {GL_SIGNED_RGB8_NV, 1}, {GL_SIGNED_HILO16_NV, 1},
                         {GL_RGB, 0},   {GL_SIGNED_RGB_NV, 0},  {GL_SIGNED_HILO_NV, 0},
                         {GL_RGBA8, 0}};
  for (const Case& c : kCases)
  {
    Clear();
    nmLoadNormalMapTexture(heights, Vec3{1, 1, 1}, 0, 0, c.internal, 0);
    EXPECT_EQ(Calls("glTexImage2D").size(), c.uploads) << std::hex << c.internal;
  }
}

// Effector layers: the layer bind, sequences and bump binds.
class GLLayerBinds : public GLTextureCalls
{
protected:
  GLLayerBinds()
  {
    std::vector<uint8_t> pixels(4 * 4 * 4, 0x20);
    mpPlain = GL_UploadTexture("t/plain", 4, 4, FT_NOMIPS, pixels.data(), 0, 0, nullptr, 0);
    mpSystem = GL_UploadTexture("t/system", 4, 4, FT_NOMIPS | FT_SYSTEM, pixels.data(), 0, 0,
                                nullptr, 0);
    mpLightmap = GL_UploadTexture("t/lightmap", 4, 4, FT_NOMIPS | FT_LIGHTMAP, pixels.data(), 0,
                                  0, nullptr, 0);
    mLayer.mpTexture = mpPlain;
    mLayer.mnColorOp = 1;
    Clear();
  }
  ~GLLayerBinds() override
  {
    r_NoBindTextures.mIntValue = 0;
    r_TexProcedures.mIntValue = 1;
    CTexProcedure::mfClearAll();
  }
  static std::string Bind(int handle) { return GLCallText("glBindTexture", GL_TEXTURE_2D, handle); }

  STexPic* mpPlain = nullptr;
  STexPic* mpSystem = nullptr;
  STexPic* mpLightmap = nullptr;
  STexLayer mLayer{};
};

TEST_F(GLLayerBinds, LayerBindMakesOneCallPerChange)
{
  // Unit, texture and environment on the first bind; nothing when nothing changed.
  EXPECT_EQ(mLayer.mfSetTexture(0, 1), 1);
  EXPECT_EQ(RecordingGL().mCalls,
            (std::vector<std::string>{
                GLCallText("glActiveTextureARB", GL_TEXTURE1_ARB),
                GLCallText("glClientActiveTextureARB", GL_TEXTURE1_ARB), Bind(mpPlain->mBind),
                GLCallText("glTexEnvf", GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, (float)GL_MODULATE)}));
  Clear();
  EXPECT_EQ(mLayer.mfSetTexture(0, 1), 1);
  EXPECT_EQ(mLayer.mfSetTexture(0, -1), 1);
  EXPECT_TRUE(RecordingGL().mCalls.empty());

  // A reflection-mapped layer programs S, T and R once; a computed kind after it leaves the
  // generation alone; the add mode is set once.
  STexLayer reflect{};
  reflect.mpTexture = mpSystem;
  reflect.mnTexGen = 8;
  reflect.mnColorOp = 6;
  EXPECT_EQ(reflect.mfSetTexture(0, -1), 1);
  EXPECT_EQ(reflect.mfSetTexture(0, -1), 1);
  EXPECT_EQ(RecordingGL().mCalls,
            (std::vector<std::string>{
                Bind(mpSystem->mBind),
                GLCallText("glTexGeni", GL_S, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP_NV),
                GLCallText("glTexGeni", GL_T, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP_NV),
                GLCallText("glTexGeni", GL_R, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP_NV),
                GLCallText("glEnable", GL_TEXTURE_GEN_S), GLCallText("glEnable", GL_TEXTURE_GEN_T),
                GLCallText("glEnable", GL_TEXTURE_GEN_R),
                GLCallText("glTexEnvf", GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, (float)GL_ADD)}));
  Clear();
  mLayer.mnTexGen = 3;
  EXPECT_EQ(mLayer.mfSetTexture(0, -1), 1);
  EXPECT_EQ(RecordingGL().mCalls,
            (std::vector<std::string>{
                Bind(mpPlain->mBind),
                GLCallText("glTexEnvf", GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, (float)GL_MODULATE)}));

  // No texture: the unit is still selected, nothing is bound.
  Clear();
  STexLayer empty{};
  EXPECT_EQ(empty.mfSetTexture(0, 0), 0);
  EXPECT_EQ(RecordingGL().mCalls,
            (std::vector<std::string>{GLCallText("glActiveTextureARB", GL_TEXTURE0_ARB),
                                      GLCallText("glClientActiveTextureARB", GL_TEXTURE0_ARB)}));
}

TEST_F(GLLayerBinds, NoBindTexturesShowsTheDefaultExceptLightmapsAndSystemTextures)
{
  r_NoBindTextures.mIntValue = 1;
  struct Case { STexPic* pic; int bound; };
  const Case kCases[] = {{mpPlain, 256}, {mpSystem, mpSystem->mBind},
                         {mpLightmap, mpLightmap->mBind}, {mpPlain, 256}};
  for (const Case& c : kCases)
  {
    mpGL->mBoundTex[0] = mpGL->mBoundTex[1] = 0;
    Clear();
    mLayer.mpTexture = c.pic;
    EXPECT_EQ(mLayer.mfSetTexture(0, -1), 1);
    EXPECT_EQ(Calls("glBindTexture"), std::vector<std::string>{Bind(c.bound)}) << c.pic->mName;
  }
}

TEST_F(GLLayerBinds, ProceduresBindTheirLayersTextureAtTheShaderTime)
{
  // A plain procedure draws nothing: its bind shows the layer's texture.
  CTexProcedure* proc = CTexProcedure::mfForName("Ripples", eTPT_Unknown);
  ASSERT_NE(proc, nullptr);
  mLayer.mpProcedure = proc;
  gTime = 2.5f;
  EXPECT_EQ(mLayer.mfSetTexture(0, -1), 1);
  EXPECT_EQ(proc->mSource, mpPlain);
  EXPECT_EQ(proc->mLastTime, 2.5);
  EXPECT_EQ(Calls("glBindTexture"), std::vector<std::string>{Bind(mpPlain->mBind)});

  // Switched off, the layer binds its texture without running the procedure.
  r_TexProcedures.mIntValue = 0;
  mLayer.mpTexture = mpSystem;
  gTime = 3.0f;
  EXPECT_EQ(mLayer.mfSetTexture(0, -1), 1);
  EXPECT_EQ(proc->mSource, mpPlain);
  EXPECT_EQ(Calls("glBindTexture").back(), Bind(mpSystem->mBind));
  gTime = 0;
}

// A water layer's bind uploads the procedure's picture into the layer's texture: converted
// through the palette, or as indices with the device's palettes, with mip levels only when
// gl_MipProcedures is on over a loaded world.
TEST_F(GLLayerBinds, WaterBindUploadsItsPictureIntoTheLayersTexture)
{
  std::vector<uint8_t> pixels(8 * 8 * 4, 0x20);
  STexPic* pool = GL_UploadTexture("t/pool", 8, 8, 0, pixels.data(), 0, 0, nullptr, 0);
  pool->mPalette = (uint8_t*)RendNew(1024);
  pool->Data = (uint8_t*)RendNew(64);
  memset(pool->mPalette, 0x40, 1024);
  memset(pool->Data, 3, 64);
  CTexProcedure* water = CTexProcedure::mfCreate("Water", "Pool");
  char text[] = "USize = 8 VSize = 8 Drop 'FixedDepth' ( X = 4 Y = 4 Depth = 250 )";
  water->mfLoad(text);
  mLayer.mpTexture = pool;
  mLayer.mpProcedure = water;
  CModelBsp* world = new CModelBsp;
  world->mbLoaded = 1;

  struct Case { int mips; CModelBsp* world; bool paletted; size_t levels; GLenum format; };
  const Case kCases[] = {
    {0, nullptr, false, 1, GL_RGBA},       {1, nullptr, false, 1, GL_RGBA},
    {1, world, false, 4, GL_RGBA},         {0, nullptr, true, 1, GL_COLOR_INDEX},
  };
  float time = 1;
  for (const Case& c : kCases)
  {
    gl_MipProcedures.mIntValue = c.mips;
    gpWorld = c.world;
    if (c.paletted)
      mpGL->mFeatures |= RFT_PALETTED;
    else
      mpGL->mFeatures &= ~RFT_PALETTED;
    gTime = time += 1;
    // Another texture bound (the pool's upload left the pool bound): the layer binds its own.
    GL_BindTexture(0);
    Clear();
    EXPECT_EQ(mLayer.mfSetTexture(0, -1), 1);
    const std::vector<std::string> uploads = Calls("glTexSubImage2D");
    ASSERT_EQ(uploads.size(), c.levels) << c.mips << " " << c.paletted;
    EXPECT_EQ(uploads[0], GLCallText("glTexSubImage2D", GL_TEXTURE_2D, 0, 0, 0, 8, 8, c.format,
                                     GL_UNSIGNED_BYTE, "ptr"));
    EXPECT_EQ(Calls("glBindTexture"), std::vector<std::string>{Bind(pool->mBind)});
  }
  // The same time again: the texture is bound, nothing uploaded.
  GL_BindTexture(0);
  Clear();
  EXPECT_EQ(mLayer.mfSetTexture(0, -1), 1);
  EXPECT_TRUE(Calls("glTexSubImage2D").empty());
  EXPECT_EQ(Calls("glBindTexture"), std::vector<std::string>{Bind(pool->mBind)});
  gpWorld = nullptr;
  delete world;
  gl_MipProcedures.mIntValue = 0;
  mLayer.mpProcedure = nullptr;
  gTime = 0;
}

TEST_F(GLLayerBinds, SequenceStepsToTheFrameOfTheTimeAndBindsIt)
{
  STexSequence seq{};
  for (STexPic* frame : {mpPlain, mpSystem, mpLightmap})
    seq.mFrames.AddElem(frame);
  seq.mpFirst = mpPlain;
  seq.mnFrames = 3;
  seq.mTime = 0.5f;
  mLayer.mpSequence = &seq;
  struct Case { float time; STexPic* frame; };
  const Case kCases[] = {{0.2f, mpPlain}, {0.7f, mpSystem}, {1.2f, mpLightmap}, {1.6f, mpPlain}};
  for (const Case& c : kCases)
  {
    gTime = c.time;
    Clear();
    mpGL->mfSetTexSequence(&mLayer, 0, -1);
    EXPECT_EQ(mLayer.mpTexture, c.frame) << c.time;
    EXPECT_EQ(Calls("glBindTexture"), std::vector<std::string>{Bind(c.frame->mBind)}) << c.time;
  }
  mLayer.mpSequence = nullptr;
  seq.mFrames.Free();
  gTime = 0;
}

TEST_F(GLLayerBinds, BumpBindConvertsProcedureHeightsOrBindsTheTexture)
{
  CTexProcedure* proc = CTexProcedure::mfForName("Bumps", 3);
  std::vector<uint8_t> heights(4 * 4, 0);
  heights[5] = 200;
  proc->mpImage = heights.data();
  proc->mWidth = proc->mHeight = 4;
  STexLayer first{};
  first.mpProcedure = proc;
  SEfLayer efLayer{};
  efLayer.mTexLayers.AddElem(&first);

  EXPECT_EQ(GL_BindBumpTexture(&mLayer, &efLayer, 1), 1);
  EXPECT_EQ(Calls("glBindTexture"), std::vector<std::string>{Bind(mpPlain->mBind)});
  EXPECT_EQ(Calls("glTexSubImage2D"),
            std::vector<std::string>{GLCallText("glTexSubImage2D", GL_TEXTURE_2D, 0, 0, 0, 4, 4,
                                                GL_RGBA, GL_UNSIGNED_BYTE, "ptr")});

  // Without conversion, or without a procedure, the texture is only bound.
  for (int convert : {0, 1})
  {
    first.mpProcedure = convert ? nullptr : proc;
    mpGL->mBoundTex[0] = 0;
    Clear();
    EXPECT_EQ(GL_BindBumpTexture(&mLayer, &efLayer, convert), 1);
    EXPECT_EQ(RecordingGL().mCalls, std::vector<std::string>{Bind(mpPlain->mBind)});
  }
  efLayer.mTexLayers.Free();
  proc->mpImage = nullptr;
}

// Lightmap pages upload on the second unit under their page names, and the unit is given back.
TEST_F(GLTextureCalls, LightmapPagesUploadOnTheSecondUnit)
{
  mpGL->mFeatures |= RFT_MULTITEXTURE;
  std::vector<uint8_t> page(LIGHTMAP_PAGE_BYTES, 0x33);
  gpLight->mfBeginUploadBlocks(nullptr);
  gpLight->mfUploadBlock(page.data());
  gpLight->mfUploadBlock(page.data());
  gpLight->mfEndUploadBlocks();
  EXPECT_EQ(gnLightmapPics, 2);
  const std::vector<std::string> upload = {
      GLCallText("glTexParameterf", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (float)GL_LINEAR),
      GLCallText("glTexParameterf", GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (float)GL_LINEAR),
      GLCallText("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP),
      GLCallText("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP),
      TexImage(GL_TEXTURE_2D, 0, 3, 128, 128, GL_RGBA)};
  std::vector<std::string> expect = {GLCallText("glActiveTextureARB", GL_TEXTURE1_ARB),
                                     GLCallText("glClientActiveTextureARB", GL_TEXTURE1_ARB),
                                     GLCallText("glEnable", GL_TEXTURE_2D)};
  for (int handle : {0x1100, 0x1101})
  {
    expect.push_back(GLCallText("glBindTexture", GL_TEXTURE_2D, handle));
    expect.insert(expect.end(), upload.begin(), upload.end());
  }
  for (const std::string& c :
       {GLCallText("glActiveTextureARB", GL_TEXTURE0_ARB),
        GLCallText("glClientActiveTextureARB", GL_TEXTURE0_ARB),
        GLCallText("glActiveTextureARB", GL_TEXTURE1_ARB),
        GLCallText("glClientActiveTextureARB", GL_TEXTURE1_ARB), GLCallText("glDisable", GL_TEXTURE_2D),
        GLCallText("glDisableClientState", GL_TEXTURE_COORD_ARRAY),
        GLCallText("glActiveTextureARB", GL_TEXTURE0_ARB),
        GLCallText("glClientActiveTextureARB", GL_TEXTURE0_ARB)})
    expect.push_back(c);
  EXPECT_EQ(RecordingGL().mCalls, expect);

  STexPic* second = gLightmapPics[1];
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(second->mFullName, "$lightmap1");
  EXPECT_EQ(second->mFlags, (uint32_t)FT_LIGHTMAP);
  EXPECT_EQ(second->mLightBlock, 1);
  EXPECT_EQ(second->mBind, 0x1101);
  // A later bracket numbers its pages from 0 again and finds their records by name.
  gpLight->mfBeginUploadBlocks(nullptr);
  gpLight->mfUploadBlock(page.data());
  gpLight->mfUploadBlock(page.data());
  EXPECT_EQ(gLightmapPics[1], second);
  gnLightmapPics = 0;
}

namespace
{
// What GL has bound as GL_TEXTURE_2D on units 0 and 1 after the recorded calls, from a context in
// which unit 0 is active and `start` is bound on each unit.
struct SGLUnits
{
  int mActive = 0;
  long long mBound[2];
};
SGLUnits UnitsAfterCalls(const std::vector<std::string>& calls, long long start)
{
  SGLUnits u;
  u.mBound[0] = u.mBound[1] = start;
  const std::string unit1 = GLCallText("glActiveTextureARB", GL_TEXTURE1_ARB);
  const std::string unit0 = GLCallText("glActiveTextureARB", GL_TEXTURE0_ARB);
  const std::string bind2D = "glBindTexture(" + std::to_string(GL_TEXTURE_2D) + ", ";
  for (const std::string& c : calls)
    if (c == unit0 || c == unit1)
      u.mActive = c == unit1;
    else if (c.compare(0, bind2D.size(), bind2D) == 0)
      u.mBound[u.mActive] = std::stoll(c.substr(bind2D.size()));
  return u;
}
}  // namespace

// The unit caches say what GL has bound, whatever went round them: the binds of uploads, the
// deletes of a free, and a context that went with its window. A cache that says a texture is
// bound when GL has another leaves every later bind of it undone.
TEST_F(GLTextureCalls, TheUnitCachesSayWhatGLHasBound)
{
  mpGL->mFeatures |= RFT_MULTITEXTURE;
  mpGL->mBoundTex[0] = mpGL->mBoundTex[1] = 0;
  std::vector<uint8_t> pixels(8 * 8 * 4, 0x60);
  STexPic* first = mpGL->mfCreateTexture("t/first", 8, 8, FT_NOMIPS, pixels.data(), 0);
  STexPic* second = mpGL->mfCreateTexture("t/second", 8, 8, FT_NOMIPS, pixels.data(), 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  SGLUnits gl = UnitsAfterCalls(RecordingGL().mCalls, 0);
  EXPECT_EQ(gl.mBound[0], second->mBind);
  EXPECT_EQ(mpGL->mBoundTex[0], second->mBind);
  // The first texture's bind binds it: the second's upload left the second bound, and the cache
  // must know it.
  GL_BindTexture(first->mBind);
  gl = UnitsAfterCalls(RecordingGL().mCalls, 0);
  EXPECT_EQ(gl.mBound[0], first->mBind);

  // The names a free deletes are bound nowhere afterwards: the next bind of the same number binds.
  mpGL->mfFreeTextures();
  Clear();
  STexPic* again = mpGL->mfCreateTexture("t/again", 8, 8, FT_NOMIPS, nullptr, 0);
  ASSERT_NE(again, nullptr);
  GL_BindTexture(first->mBind);
  EXPECT_EQ(Calls("glBindTexture"),
            std::vector<std::string>{GLCallText("glBindTexture", GL_TEXTURE_2D, first->mBind)});

  // A frame cut short on unit 1 with a generation kind set, then the window goes and a new
  // context gets the defaults: unit 1's defaults go to unit 1 and unit 0's to unit 0, and the
  // caches describe the new context.
  GL_SelectTMU(1);
  GL_BindTexture(second->mBind);
  GL_SetTexGen(8);
  mpGL->mfDestroyWindow();
  EXPECT_EQ(mpGL->mnCurTMU, 0);
  Clear();
  mpGL->mfSetDefaultState();
  const std::vector<std::string> calls = RecordingGL().mCalls;
  const auto firstUnit = std::find_if(calls.begin(), calls.end(), [](const std::string& c) {
    return c.compare(0, 19, "glActiveTextureARB(") == 0;
  });
  ASSERT_NE(firstUnit, calls.end());
  EXPECT_EQ(*firstUnit, GLCallText("glActiveTextureARB", GL_TEXTURE1_ARB));
  gl = UnitsAfterCalls(calls, 0);
  EXPECT_EQ(gl.mActive, mpGL->mnCurTMU);
  for (int unit = 0; unit < 2; unit++)
    EXPECT_EQ(gl.mBound[unit], mpGL->mBoundTex[unit]) << "unit " << unit;
  Clear();
  GL_SetTexGen(8);
  EXPECT_EQ(Calls("glTexGeni").size(), 3u);
}
