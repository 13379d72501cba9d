// ysamplemodels DIR: writes the demo's sample models into DIR: the breathing box "sample.ymm"
// with its coarser level "sample_1.ymm", and the jointed figure "sample.ymd".
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/ModelWriter.h"
#include "tools/ToolMain.h"

int main(int argc, char** argv)
{
  static const char kUsage[] = "usage: ysamplemodels DIR\n";
  if (ToolAsksHelp(argc, argv))
    return ToolUsage(kUsage, true);
  if (argc != 2 || ToolIsOption(argv[1]))
    return ToolUsage(kUsage, false);
  const std::string dir = argv[1];
  if (!ToolMakeFolder("ysamplemodels", dir))
    return 1;
  CMeshWriter mesh, lod;
  BuildSampleMesh(mesh);
  BuildSampleMeshLod(lod);
  CMotionWriter figure;
  BuildSampleMotion(figure);
  const bool ok = mesh.Write((dir + "/sample.ymm").c_str()) && lod.Write((dir + "/sample_1.ymm").c_str()) &&
                  figure.Write((dir + "/sample.ymd").c_str());
  if (!ok)
    fprintf(stderr, "ysamplemodels: cannot write into %s\n", dir.c_str());
  return ok ? 0 : 1;
}
