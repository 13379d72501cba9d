/*
 * Writes the sample figure and its script list to disk and loads it back for the animation tests.
 * FigureWithScript writes the script before the figure that names it, and Track looks up one
 * bone's track.
 */
#include "tests/models/AnimTestSupport.h"

#include <filesystem>

#include "tools/ModelWriter.h"

CRModelMotion* CAnimTest::Figure(const std::string& model, const std::string& list, float scale)
{
  CMotionWriter w;
  BuildSampleMotion(w);
  w.mScale = scale;
  // Creates the parent directories so nested models such as "men/figure.ymd" can be written.
  const std::filesystem::path dir = std::filesystem::path(model).parent_path();
  if (!dir.empty())
    std::filesystem::create_directories(dir);
  WriteLumps(model.c_str(), w.Lumps());
  // The list takes the model's path with its extension swapped, e.g. "men/figure.ymd" gives
  // "men/figure.txt".
  if (!list.empty())
    Write(model.substr(0, model.rfind('.')) + ".txt", list);
  return LoadMotion(model.c_str());
}

CRModelMotion* CAnimTest::FigureWithScript(const std::string& script, const std::string& name)
{
  Write(name + "_anim.yms", script);
  return Figure(name + ".ymd", "FileAnim = " + name + "_anim\n");
}

const SAnimTrack* CAnimTest::Track(const CRModelMotion* m, const char* action, int bone)
{
  SAnimAction* a = m && m->mpAnimation ? m->mpAnimation->mfFindAction(action) : nullptr;
  return a && bone < a->mTracks.Num() ? a->mTracks[bone] : nullptr;
}
