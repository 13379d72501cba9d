// ymodel FILE: loads a mesh model (".ymm") or a motion model (".ymd") through the renderer's own
// registry, without graphics, and prints its counts and what the loader said. Exit status 1 when
// the model does not load.
#include <strings.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "Host/Host.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Models/Animation.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include "Shared/ResFile.h"
#include "tools/ToolMain.h"

static void PrintMesh(const CRModelMesh* m)
{
  int levels = 1;
  for (const CRModelMesh* l = m->mpNextLevel; l; l = l->mpNextLevel)
    levels++;
  printf("frames:          %d\n", m->mFrames.Num());
  printf("vertices:        %d\n", m->mnVerts);
  printf("triangles:       %d\n", m->mTris.Num());
  printf("skins:           %d\n", m->mSkins.Num());
  printf("levels:          %d\n", levels);
  printf("welded vertices: %d\n", m->mpElement ? m->mpElement->mWelded.Num() : 0);
}

static void PrintMotion(const CRModelMotion* m)
{
  int faces = 0, weights = 0, joints = 0, levels = 1;
  for (int n = 0; n < m->mBones.Num(); n++)
  {
    faces += m->mBones[n]->mFaces.Num();
    joints += m->mBones[n]->mJointWeights.Num();
    for (int j = 0; j < m->mBones[n]->mJointWeights.Num(); j++)
      weights += m->mBones[n]->mJointWeights[j].mnCount;
  }
  for (const CRModelMotion* l = m->mpNextLevel; l; l = l->mpNextLevel)
    levels++;
  printf("bones:           %d\n", m->mBones.Num());
  printf("vertices:        %d\n", m->mVerts.Num());
  printf("faces:           %d\n", faces);
  printf("joints:          %d\n", joints / 2);
  printf("weights:         %d\n", weights);
  printf("levels:          %d\n", levels);

  // The animation's actions, and the model's aliases and groups.
  const CMAnimation* anim = m->mpAnimation;
  printf("actions:         %d\n", anim ? anim->mActions.Num() : 0);
  for (int i = 0; anim && i < anim->mActions.Num(); i++)
  {
    const SAnimAction* a = anim->mActions[i];
    const SAnimTrack* first = a->mfFirstTrack();
    int tracks = 0;
    for (int t = 0; t < a->mTracks.Num(); t++)
      tracks += a->mTracks[t] != nullptr;
    printf("  %-15s %d tracks, %d keys, %d parameters\n", a->mName, tracks, first ? first->mKeys.Num() : 0,
           a->mParams.Num());
  }
  printf("aliases:         %d\n", m->mAliases.Num());
  for (int i = 0; i < m->mAliases.Num(); i++)
    printf("  %-15s bone %d\n", m->mAliases[i].mName, m->mAliases[i].mnBone);
  printf("groups:          %d\n", m->mAliasGroups.Num());
  for (int i = 0; i < m->mAliasGroups.Num(); i++)
    printf("  %-15s %d bones, type %d\n", m->mAliasGroups[i]->mName, m->mAliasGroups[i]->mBones.Num(),
           m->mAliasGroups[i]->mType);
}

int main(int argc, char** argv)
{
  ToolStart();
  static const char kTool[] = "ymodel";
  static const char kUsage[] = "usage: ymodel FILE.ymm|FILE.ymd\n";
  if (ToolAsksHelp(argc, argv))
    return ToolHelp(kTool, kUsage);
  if (int wrong = ToolCheckOneArgument(kTool, kUsage, "FILE.ymm or FILE.ymd", argc, argv))
    return wrong;
  std::string path = argv[1];
  // A model is a ".ymm" or ".ymd" file: anything else is named, not loaded in silence.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
  {
    fprintf(stderr, "ymodel: %s is a folder, not a model file\n", path.c_str());
    return 1;
  }
  const size_t dot = path.find_last_of("./");
  const std::string ext = dot == std::string::npos || path[dot] != '.' ? "" : path.substr(dot);
  if (strcasecmp(ext.c_str(), ".ymm") && strcasecmp(ext.c_str(), ".ymd"))
    return ToolWrongArgument(kTool, kUsage, path + ": not a model file (.ymm or .ymd)");
  if (!ToolCheckInput(kTool, path.c_str()))
    return 1;
  size_t slash = path.find_last_of('/');
  SHostDirectories dirs;
  dirs.mModels = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);

  CHostStandIn host(dirs);
  host.mServices.mbNoGraphics = 1;
  HostServicesCopy(&host.mServices);
  RegisterCommonVariables();

  CModel* model = CModel::mfForName(name.c_str(), 1);
  if (model && model->mType == MODEL_MESH)
    PrintMesh((const CRModelMesh*)model);
  else if (model && model->mType == MODEL_MOTION)
    PrintMotion((const CRModelMotion*)model);
  // The counts and the loader's messages on stdout, its errors and warnings on stderr.
  host.mConsole.Print(stdout, stderr);
  // A file that is there but not a pack: the pack's own reason after the loader's "not found";
  // one that cannot be read: the system's reason, on a line of its own.
  char why[1024];
  if (!ResFileOpens(path.c_str(), why, sizeof(why)) && std::filesystem::exists(path, ec))
    fprintf(stderr, "error: %s: %s\n", path.c_str(), why);
  const bool loaded = model && (model->mType == MODEL_MESH || model->mType == MODEL_MOTION) && model->mbLoaded;
  const std::string fault = loaded ? "" : ToolReadFault(path.c_str());
  if (!fault.empty())
    fprintf(stderr, "ymodel: %s: %s\n", path.c_str(), fault.c_str());
  CModel::mfClearAll();
  UnRegisterCommonVariables();
  return ToolFinish(kTool, loaded ? 0 : 1);
}
