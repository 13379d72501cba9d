// One render batch drawn through batch start and end on Mesa: the pixels of a textured quad
// times its lightmap, and of an additive layer over it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Platform/WGL/WGL.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Parvane_dll/GLTextures.h"
#include "tests/opengl/GLTestRenderer.h"
#include "tests/support/ImageCheck.h"

namespace
{
const int kSize = 16;
}

class RBMesa : public CGLRendererTest
{
protected:
  void SetUp() override
  {
    ASSERT_NO_FATAL_FAILURE(OpenMesaWindow("BatchTest", kSize, kSize));
    ASSERT_EQ(mpGL->mfCheckExtensions(), 1);
    ASSERT_TRUE(mpGL->mFeatures & RFT_MULTITEXTURE);
    gMaxTextureSize = 1024;
    gTexUploadFormat = GL_RGBA;
    mpGL->mTexMinFilter = mpGL->mTexMagFilter = GL_NEAREST;
    mpGL->mfSetDefaultState();
    mpGL->mfAllocRenderBuffer();
    mpEf = RendNewTagged<SEffector>("new SEffector");
    mpEf->mCull = 2;
    mpEf->mpfnRender = &CRender3DOpenGL::mfRenderEffector;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  void TearDown() override
  {
    if (mpEf)
    {
      for (int l = 0; l < mpEf->mLayers.Num(); l++)
        mpEf->mLayers[l].mTexLayers.Free();
      mpEf->mLayers.Free();
      RendDelete(mpEf);
    }
    for (STexLayer* tl : mEntries)
      RendDelete(tl);
    CloseMesaWindow();
  }

  // A 2 x 2 texture of one colour.
  STexPic* Solid(const char* name, uint8_t r, uint8_t g, uint8_t b)
  {
    uint8_t texels[16];
    for (int i = 0; i < 4; i++)
    {
      texels[4 * i] = r, texels[4 * i + 1] = g, texels[4 * i + 2] = b, texels[4 * i + 3] = 255;
    }
    return GL_UploadTexture(name, 2, 2, FT_NOMIPS, texels, 0, 0, nullptr, 0);
  }
  // A layer of the textures given, in state `state`.
  void AddLayer(std::initializer_list<STexPic*> pics, uint32_t state)
  {
    mpEf->mLayers.Grow(1);
    SEfLayer& l = mpEf->mLayers[mpEf->mLayers.Num() - 1];
    memset((void*)&l, 0, sizeof(l));
    l.mState = state;
    for (STexPic* p : pics)
    {
      STexLayer* tl = (STexLayer*)RendAlloc(sizeof(STexLayer), "new STexLayer");
      memset((void*)tl, 0, sizeof(*tl));
      tl->mpTexture = p;
      tl->mnColorOp = 1;
      mEntries.push_back(tl);
      l.mTexLayers.AddElem(tl);
    }
  }
  // One batch: a quad over the whole window, white vertices, both coordinate pairs 0..1.
  void DrawQuad()
  {
    mpGL->mfRB_Begin(mpEf, 0);
    SRenderBatch& rb = gRenderBatch;
    for (int v = 0; v < 4; v++)
    {
      unsigned char* out = rb.mpVerts + (size_t)v * rb.mnStride;
      const float pos[3] = {(v & 1) ? 1.0f : -1.0f, (v >> 1) ? 1.0f : -1.0f, 0.0f};
      const float st[4] = {(float)(v & 1), (float)(v >> 1), (float)(v & 1), (float)(v >> 1)};
      memcpy(out, pos, 12);
      memset(out + rb.mnColorOffset, 255, 4);
      memcpy(out + rb.mnTexCoordOffset, st, rb.mnStride - rb.mnTexCoordOffset >= 16 ? 16 : 8);
    }
    const RBIndex tris[6] = {0, 1, 2, 2, 1, 3};
    memcpy(rb.mpIndices, tris, sizeof(tris));
    rb.mnVerts = 4;
    rb.mnIndices = 6;
    mpGL->mfRB_End();
  }
  std::vector<uint8_t> Read()
  {
    std::vector<uint8_t> pixels(kSize * kSize * 4);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }

  SEffector* mpEf = nullptr;
  std::vector<STexLayer*> mEntries;
};

// A base texture and its lightmap in one layer: the two units multiply them.
TEST_F(RBMesa, TexturedQuadTimesLightmap)
{
  STexPic* base = Solid("t/base", 200, 100, 50);
  STexPic* lightmap = Solid("t/lm", 128, 255, 64);
  AddLayer({base, lightmap}, 0x100);
  DrawQuad();
  // 200 x 128/255, 100 x 255/255, 50 x 64/255.
  EXPECT_TRUE(PixelsNear(Read().data(), kSize, kSize, {{8, 8, {100, 100, 13, -1}}, {1, 14, {100, 100, 13, -1}}}, 2,
                         "lightmapped"));
}

// An additive second layer brightens the first.
TEST_F(RBMesa, AdditiveLayerBrightens)
{
  STexPic* base = Solid("t/base", 200, 100, 50);
  STexPic* glow = Solid("t/glow", 40, 40, 40);
  AddLayer({base}, 0x100);
  AddLayer({glow}, BF_ONE | (BD_ONE << 4));
  DrawQuad();
  EXPECT_TRUE(PixelsNear(Read().data(), kSize, kSize, {{8, 8, {240, 140, 90, -1}}, {14, 1, {240, 140, 90, -1}}}, 2,
                         "additive"));
}
