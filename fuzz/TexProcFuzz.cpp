// Loads arbitrary keyword text into a procedure of a class the first byte chooses, then binds it
// to a texture at advancing times, touches it and adds to it as the host does. The second byte
// gives the run-time parameters' seed and the device's palettes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Host/Host.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/ProcTextures/GlassProcedure.h"
#include "RenderDll/Common/ProcTextures/SparksProcedure.h"
#include "RenderDll/Common/ProcTextures/WaterProcedure.h"
#include "RenderDll/Common/TexPic.h"
#include "tools/NullBackEnd/NullRender.h"
#include "tools/NullBackEnd/NullTextures.h"
#include "fuzz/FuzzImages.h"
#include "fuzz/FuzzReusingMemory.h"

extern "C" CRender3D* PackageRenderConstructor(int a, int b, SHostServices* services);

static CHostStandIn* Host()
{
  static CHostStandIn* host = [] {
    CHostStandIn* h = new CHostStandIn();
    // A procedure's images and conversion buffers are taken and given back at every input: kept
    // blocks spare the sanitizer's fresh pages.
    FuzzReuseHostMemory(h->mServices);
    PackageRenderConstructor(0, 0, &h->mServices);
    delete gpRender;
    TexStandInRenderer();
    gpfnTexImageSize = FuzzImages;
    return h;
  }();
  return host;
}

static int RunInput(const uint8_t* data, size_t size)
{
  Host()->mConsole.Clear();  // each input reads its own messages
  if (size < 2)
    return 0;
  static const char* const kClasses[] = {"Water", "WaterPhong", "WaterBase", "Sparks", "Glass",
                                         "Unknown"};
  const uint8_t seed = data[1];
  gpRender->mFeatures = (seed & 1) ? RFT_PALETTED | RFT_BUMP_DOT3 : 0;
  CTexProcedure* p = CTexProcedure::mfCreate(kClasses[data[0] % 6], "Fuzz");
  std::string text((const char*)data + 2, size - 2);
  p->mfLoad(text.data());

  // A texture of the procedure's size, or a wrong one when the seed says so.
  int w = p->mWidth ? p->mWidth : 64, h = p->mHeight ? p->mHeight : 64;
  if (seed & 2)
    w *= 2;
  std::vector<uint8_t> picture((size_t)w * h), palette(1024);
  for (size_t i = 0; i < picture.size(); i++)
    picture[i] = (uint8_t)(i * 13 + seed);
  for (size_t i = 0; i < palette.size(); i++)
    palette[i] = (uint8_t)i;
  STexPic tex{};
  tex.mWidth = tex.mSrcWidth = w;
  tex.mHeight = tex.mSrcHeight = h;
  tex.Data = picture.data();
  tex.mPalette = (seed & 4) ? nullptr : palette.data();
  STexLayer layer{};
  layer.mpTexture = &tex;

  // The host's run-time parameters from the seed.
  if (auto* water = dynamic_cast<CWaterBaseProcedure*>(p))
  {
    water->mDropKind = seed % 20;
    water->mDropSpeed = water->mDropPhase = water->mDropDepth = (uint8_t)(seed * 7);
    water->mDropSize = water->mDropSizeX = water->mDropSizeY = (uint8_t)(seed * 3);
  }
  if (auto* sparks = dynamic_cast<CSparksProcedure*>(p))
  {
    sparks->mTplKind = seed % 29;
    sparks->mTplHeat = (uint8_t)(seed * 5);
    for (int i = 0; i < 7; i++)
      sparks->mTplParams[i] = (uint8_t)(seed * (i + 3));
    sparks->mTplCopies = seed % 5;
  }

  for (int step = 0; step < 24; step++)
  {
    const float x = (float)((step * 37 + seed) % (w + 8)) - 4;
    const float y = (float)((step * 53 + seed) % (h + 8)) - 4;
    p->mfTouch(step & 3, x, y);
    p->mfTouchDot((step >> 1) & 3, y, x);
    if (auto* pixel = dynamic_cast<CPixelProcedure*>(p))
      pixel->mfSetPixel((int)x, (int)y, 200);
    if (auto* water = dynamic_cast<CWaterBaseProcedure*>(p))
      water->mfAddRemoveDrop(step & 3, x, y);
    if (step == 20)
      p->mfReset(3);
    p->mfSetTexture(step * 0.04 + (step == 10 ? -1 : 0), &layer, 0);
  }
  p->mfSetTexture(5, nullptr, 0);
  CTexProcedure::mfClearAll();
  TexStandInFreeAll();
  // The input's messages go with it: kept to the next input, they would leave more blocks
  // allocated than freed, and libFuzzer runs every such input again to look for a leak.
  Host()->mConsole.Clear();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  return FuzzCheckedInput(data, size, RunInput);
}
