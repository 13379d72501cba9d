// ysamplemodels DIR: writes the demo's sample models into DIR: the breathing box "sample.ymm"
// with its coarser level "sample_1.ymm", and the jointed figure "sample.ymd".
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/FileOutput.h"
#include "tools/ModelWriter.h"
#include "tools/ToolMain.h"

int main(int argc, char** argv)
{
  ToolStart();
  static const char kTool[] = "ysamplemodels";
  static const char kUsage[] = "usage: ysamplemodels DIR\n";
  if (ToolAsksHelp(argc, argv))
    return ToolHelp(kTool, kUsage);
  if (int wrong = ToolCheckOneArgument(kTool, kUsage, "DIR", argc, argv))
    return wrong;
  const std::string dir = argv[1];
  // The three models are one output: a failure leaves none of them, nor the folder made.
  COutputSet output;
  if (!ToolMakeFolder(kTool, dir))
    return 1;
  CMeshWriter mesh, lod;
  BuildSampleMesh(mesh);
  BuildSampleMeshLod(lod);
  CMotionWriter figure;
  BuildSampleMotion(figure);
  const bool ok = mesh.Write((dir + "/sample.ymm").c_str()) && lod.Write((dir + "/sample_1.ymm").c_str()) &&
                  figure.Write((dir + "/sample.ymd").c_str()) && output.mfKeep();
  if (!ok)
    fprintf(stderr, "%s: %s\n", kTool, FileOutputError().c_str());
  return ok ? 0 : 1;
}
