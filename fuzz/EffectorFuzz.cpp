// Compiles arbitrary text as an effector script file: every effector it defines, as a general
// effector and as a world effector with a lightmap; then draws a frame of the null back-end with
// each, as the sky's effector and as an entity's (its own client effect, or a host's poly blend in
// its place), so that the sky pass and every evaluator of its batches see what the input gave.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Host/Host.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/ProcTextures/TexProcedure.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/RendElements/ProcTree/TreeElements.h"
#include "RenderDll/Common/RendElements/ProcTree/TreeTables.h"
#include "tools/NullBackEnd/NullRender.h"
#include "tools/NullBackEnd/NullTextures.h"
#include "Shared/Basic/Names.h"
#include "fuzz/FuzzImages.h"
#include "fuzz/FuzzPlacement.h"
#include "fuzz/FuzzReusingMemory.h"

extern "C" CRender3D* PackageRenderConstructor(int a, int b, SHostServices* services);

static CHostStandIn* Host()
{
  static CHostStandIn* host = [] {
    SHostDirectories dirs;
    dirs.mEffectors = "/nonexistent-yelvar-effectors/";
    CHostStandIn* h = new CHostStandIn(dirs);
    // A tree's arrays are large blocks: kept for the next input rather than mapped afresh.
    FuzzReuseHostMemory(h->mServices);
    PackageRenderConstructor(0, 0, &h->mServices);
    delete gpRender;
    TexStandInRenderer();
    gpRender->mFeatures = RFT_MULTITEXTURE | RFT_BUMP_DOT3 | RFT_TEXENV_ADD;
    gpfnTexImageSize = FuzzImages;
    h->mVariables.Set("r_SkyAlways", "1");
    // A tree's script can ask for thousands of segments, each of the same making: a few dozen
    // take every path of the growth, its limit's message included.
    gnMaxTreeSegments = 64;
    return h;
  }();
  return host;
}

// A frame with `ef` as the sky's effector and as the effector of entity 1.
static void DrawWithEffector(SEffector* ef)
{
  // The poly blend a host makes, standing in for an effector without a client effect of its own.
  static CRendElement* const blend = ClientEffectCreateForHost(RE_POLYBLEND);
  if (!ef)
    return;
  CRendElement* const own = ef->mpClientEffect;
  if (!own)
    ef->mpClientEffect = blend;
  gpSkyEffector = ef;
  for (STexPic*& face : gEf.mSkyBox)
    face = gpRender->mpWhiteTexture;
  CCObject obj{};
  obj.mFlags = FOB_CLIENT_EFFECT;
  obj.mEffector = ef;
  obj.mColor[0] = obj.mColor[3] = 255;
  obj.mOldOrigin[0] = -20;
  for (int k = 0; k < 3; k++)
    obj.mAxes[k][k] = 1;
  DrawFrame(obj);
  ef->mpClientEffect = own;
  gpSkyEffector = nullptr;
  for (STexPic*& face : gEf.mSkyBox)
    face = nullptr;
}

// Copies `text` into a new host block with a NUL after it.
static char* HostCopy(const char* text, size_t n)
{
  char* block = (char*)RendAlloc(n + 1, "malloc");
  if (block)
  {
    memcpy(block, text, n);
    block[n] = 0;
  }
  return block;
}

static int RunInput(const uint8_t* data, size_t size)
{
  Host()->mConsole.Clear();  // each input reads its own messages
  TexStandInLoadDefaults();
  gLightmapPics[0] = gpRender->mfCreateTexture("$lightmap0", 128, 128, 0, nullptr, 0);
  gnLightmapPics = 1;
  gEf.mfInit();

  // The input stands as the one common script file, indexed as a loaded file is.
  char* text = HostCopy((const char*)data, size);
  if (text)
  {
    gEf.mScriptTexts[0][0] = text;
    gEf.mScriptFileNames[0][0] = HostCopy("fuzz.yes", 8);
    gEf.mnScriptFiles[0] = 1;
    if (!gEf.mScriptMaps[0])
      gEf.mScriptMaps[0] = RendNewTagged<TMap<int, SEfScriptEntry*>>("new TMap");
    size_t len = strlen(text) + 1;
    std::vector<char> saved(text, text + len);
    gEf.mfScanScript(text, 0);
    memcpy(text, saved.data(), len);

    std::vector<std::string> names;
    if (char** list = gpRender->mfListEfInFile("fuzz.yes", 0))
      for (int i = 0; list[i]; i++)
        names.push_back(list[i]);
    for (const std::string& name : names)
    {
      DrawWithEffector(gEf.mfForName(name.c_str(), -1, 0, 0));
      DrawWithEffector(gEf.mfForName(name.c_str(), 0, 1, 0));
    }
  }

  EffectorShutdown();
  CTexProcedure::mfClearAll();
  TexStandInFreeAll();
  CName::mfFreeTable();
  gnLightmapPics = 0;
  // The input's messages go with it: kept to the next input, they would leave more blocks
  // allocated than freed, and libFuzzer runs every such input again to look for a leak.
  Host()->mConsole.Clear();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  return FuzzCheckedInput(data, size, RunInput);
}
