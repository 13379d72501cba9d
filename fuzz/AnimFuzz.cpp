// Loads arbitrary bytes as one file of a motion model's animations (YELVAR_ANIM_FILE: the pack
// "fuzz_anim.yma", the text script "fuzz_anim.yms", or the script list "figure.txt"), then plays
// every action the figure got on all four channels, with each blend, and places the figure.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "RenderDll/Common/Models/Animation.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include "Shared/ResFile.h"
#include "fuzz/FuzzPlacement.h"
#include "tools/AnimWriter.h"
#include "tools/ModelWriter.h"
#include "frontends/WorldLoadHost.h"
#include "fuzz/FuzzFile.h"
#include "fuzz/FuzzReusingMemory.h"


// The files beside the figure that an input may replace: their names and texts, made once.
struct SScript
{
  std::string mName, mText;
};
static const std::vector<SScript>& Scripts()
{
  static const std::vector<SScript> scripts = [] {
    CAnimWriter anim, aliases;
    BuildSampleAnimation(anim);
    BuildSampleAliases(aliases);
    return std::vector<SScript>{{"figure.txt", "FileAnim = fuzz_anim\nFileAlias = fuzz_alias\n"},
                                {"fuzz_anim.yms", anim.Script()},
                                {"fuzz_alias.yms", aliases.Script()}};
  }();
  return scripts;
}

// Writes the script `name` (every script when null) as it stands before any input.
static void WriteScripts(const std::string& dir, const char* name = nullptr)
{
  for (const SScript& s : Scripts())
    if (!name || s.mName == name)
      FuzzWriteFile(dir + "/" + s.mName, s.mText.data(), s.mText.size());
}

static void Play(CRModelMotion* m)
{
  static const int kFlags[] = {0x4, 0x14, 0x24, 0x44, 0x84, 0x1, 0x2};
  CCObject obj{};
  for (int k = 0; k < 3; k++)
    obj.mAxes[k][k] = 1;
  for (int i = 0; i < m->mpAnimation->mActions.Num(); i++)
  {
    const char* name = m->mpAnimation->mActions[i]->mName;
    for (int f = 0; f < (int)(sizeof(kFlags) / sizeof(kFlags[0])); f++)
      m->mfPlayAction(&obj.mAnimState, name, kFlags[f], f - 1, 3 - f, f - 2, 2 * f, nullptr, nullptr,
                      0.1f * (float)f, f % 5);
  }
  for (float t = 0; t < 3; t += 0.35f)
    m->mfUpdateAnimTimed(&obj.mAnimState, &obj, t);
  OccludeAndFill(m, obj);
}

static int RunInput(const uint8_t* data, size_t size)
{
  static SWorldLoadHost fuzz("yelvar-fuzz");
  static bool once = [] {
    FuzzReuseHostMemory(fuzz.mpHost->mServices);
    SetUpEffectors(&fuzz.mpHost->mServices);
    CMotionWriter figure;
    BuildSampleMotion(figure);
    figure.Write((fuzz.mDir + "/figure.ymd").c_str());
    WriteScripts(fuzz.mDir);
    return true;
  }();
  (void)once;
  const std::string input = fuzz.mDir + "/" + YELVAR_ANIM_FILE;
  if (!FuzzWriteFile(input, data, size))
    return 0;
  // The pack, when there is one, is read in place of the text.
  const std::string pack = fuzz.mDir + "/fuzz_anim.yma";
  if (input != pack)
    std::remove(pack.c_str());

  CModel* model = CModel::mfForName("figure.ymd", 1);
  if (model && model->mbLoaded && static_cast<CRModelMotion*>(model)->mpAnimation)
    Play(static_cast<CRModelMotion*>(model));
  CModel::mfClearAll();
  ResFileCloseAll();
  // Only the file the input took the place of is put back.
  WriteScripts(fuzz.mDir, YELVAR_ANIM_FILE);
  fuzz.mpHost->mConsole.Clear();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  return FuzzCheckedInput(data, size, RunInput);
}
