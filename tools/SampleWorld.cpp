// ysampleworld [--tiny] [--v50] [--textures DIR] [--terrains DIR] [--second DIR] FILE.ylv: writes
// the demo's sample world, or a one-room world small enough to seed a fuzzer; with --textures,
// also the sample world's textures as loose image files under DIR; with --terrains, the files of
// its yard's terrain under DIR; with --second, the demo's second world as the data root DIR.
#include <cstdio>
#include <cstring>

#include "tools/WorldWriter.h"
#include "tools/ToolMain.h"

int main(int argc, char** argv)
{
  bool tiny = false, v50 = false;
  const char* path = nullptr;
  const char* textures = nullptr;
  const char* terrains = nullptr;
  const char* second = nullptr;
  static const char kUsage[] =
      "usage: ysampleworld [--tiny] [--v50] [--textures DIR] [--terrains DIR] [--second DIR] "
      "FILE.ylv\n";
  if (ToolAsksHelp(argc, argv))
    return ToolUsage(kUsage, true);
  for (int i = 1; i < argc; i++)
  {
    const bool folder = !strcmp(argv[i], "--textures") || !strcmp(argv[i], "--terrains") ||
                        !strcmp(argv[i], "--second");
    if (folder && (i + 1 >= argc || ToolIsOption(argv[i + 1])))
      return ToolUsage(kUsage, false);
    if (!strcmp(argv[i], "--textures"))
      textures = argv[++i];
    else if (!strcmp(argv[i], "--terrains"))
      terrains = argv[++i];
    else if (!strcmp(argv[i], "--second"))
      second = argv[++i];
    else if (!strcmp(argv[i], "--tiny"))
      tiny = true;
    else if (!strcmp(argv[i], "--v50"))
      v50 = true;
    else if (ToolIsOption(argv[i]) || path)
      return ToolUsage(kUsage, false);
    else
      path = argv[i];
  }
  if (!path)
    return ToolUsage(kUsage, false);
  CWorldWriter writer;
  if (v50)
    writer.mVersion = BSP_VERSION_50;
  if (tiny)
  {
    writer.mbLightmaps = false;
    CWorldWriter::SRoom room;
    room.mMins[0] = 0, room.mMins[1] = 0, room.mMins[2] = 0;
    room.mMaxs[0] = 128, room.mMaxs[1] = 128, room.mMaxs[2] = 128;
    room.mbFog = room.mbPatch = room.mbTriMesh = room.mbStyle = true;
    writer.Room(room);
  }
  else
    BuildSampleWorld(writer);
  if (!WriteWorldPack(path, writer.Lumps()))
  {
    fprintf(stderr, "ysampleworld: cannot write %s\n", path);
    return 1;
  }
  if (textures && !WriteSampleTextures(textures))
  {
    fprintf(stderr, "ysampleworld: cannot write the textures into %s\n", textures);
    return 1;
  }
  if (terrains && !WriteSampleYardTerrain(terrains))
  {
    fprintf(stderr, "ysampleworld: cannot write the terrain into %s\n", terrains);
    return 1;
  }
  if (second && !WriteSecondWorld(second))
  {
    fprintf(stderr, "ysampleworld: cannot write the second world into %s\n", second);
    return 1;
  }
  return 0;
}
