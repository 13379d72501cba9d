// ysampleworld FILE.ylv: writes the demo's sample world (version 51).
#include <cstdio>

#include "tools/WorldWriter.h"

int main(int argc, char** argv)
{
  if (argc != 2)
  {
    fprintf(stderr, "usage: ysampleworld FILE.ylv\n");
    return 2;
  }
  CWorldWriter writer;
  BuildSampleWorld(writer);
  if (!WriteWorldPack(argv[1], writer.Lumps()))
  {
    fprintf(stderr, "ysampleworld: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
