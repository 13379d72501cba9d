// Fixture of the animation tests: the sample figure (hips, spine, head) written with a script
// list and scripts of the test's own, loaded through the registry.
#pragma once

#include <string>

#include "RenderDll/Common/Models/Animation.h"
#include "tests/models/ModelTestSupport.h"
#include "tools/AnimWriter.h"

class CAnimTest : public CModelTest
{
protected:
  // Writes the sample figure as `model` with the list `list` beside it (none when empty), and
  // loads it.
  CRModelMotion* Figure(const std::string& model, const std::string& list, float scale = 0);
  // The figure "<name>.ymd" whose list names one animation script of this text.
  CRModelMotion* FigureWithScript(const std::string& script, const std::string& name = "man");
  // A script around actions and aliases.
  static std::string Script(const std::string& body)
  {
    return ".StartScript\nVersion = 1.0\n" + body + "\n.EndScript\n";
  }
  // The named action's track for a bone, null when none.
  static const SAnimTrack* Track(const CRModelMotion* m, const char* action, int bone);
};
