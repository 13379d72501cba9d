// ysamplemodels DIR: writes the demo's sample models into DIR: the breathing box "sample.ymm"
// with its coarser level "sample_1.ymm", and the jointed figure "sample.ymd".
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/ModelWriter.h"

int main(int argc, char** argv)
{
  if (argc != 2)
  {
    fprintf(stderr, "usage: ysamplemodels DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::filesystem::create_directories(dir);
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
