// ysampleworld [--tiny] [--v50] [--textures DIR] [--terrains DIR] [--second DIR] FILE.ylv: writes
// the demo's sample world, or a one-room world small enough to seed a fuzzer; with --textures,
// also the sample world's textures as loose image files under DIR; with --terrains, the files of
// its yard's terrain under DIR; with --second, the demo's second world as the data root DIR.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/FileOutput.h"
#include "tools/ToolMain.h"
#include "tools/WorldWriter.h"

int main(int argc, char** argv)
{
  ToolStart();
  bool tiny = false, v50 = false;
  const char* path = nullptr;
  const char* textures = nullptr;
  const char* terrains = nullptr;
  const char* second = nullptr;
  static const char kTool[] = "ysampleworld";
  static const char kUsage[] =
      "usage: ysampleworld [--tiny] [--v50] [--textures DIR] [--terrains DIR] [--second DIR] "
      "FILE.ylv\n";
  if (ToolAsksHelp(argc, argv))
    return ToolHelp(kTool, kUsage);
  for (int i = 1; i < argc; i++)
  {
    const bool folder = !strcmp(argv[i], "--textures") || !strcmp(argv[i], "--terrains") ||
                        !strcmp(argv[i], "--second");
    if (folder && (i + 1 >= argc || ToolIsOption(argv[i + 1])))
      return ToolWrongArgument(kTool, kUsage, std::string(argv[i]) + ": wants a folder");
    if (folder)
    {
      if (int wrong = ToolCheckPath(kTool, kUsage, argv[i], argv[i + 1]))
        return wrong;
      const char*& folderPath = !strcmp(argv[i], "--textures")   ? textures
                                : !strcmp(argv[i], "--terrains") ? terrains
                                                                 : second;
      folderPath = argv[++i];
    }
    else if (!strcmp(argv[i], "--tiny"))
      tiny = true;
    else if (!strcmp(argv[i], "--v50"))
      v50 = true;
    else if (ToolIsOption(argv[i]) || path)
      return ToolWrongArgument(kTool, kUsage, ToolUnexpected(argv[i]));
    else if (int wrong = ToolCheckPath(kTool, kUsage, "FILE.ylv", argv[i]))
      return wrong;
    else if (int wrong = ToolCheckOutputName(kTool, kUsage, "FILE.ylv", argv[i], ".ylv"))
      return wrong;
    else
      path = argv[i];
  }
  if (!path)
    return ToolWrongArgument(kTool, kUsage, "no FILE.ylv given");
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
  // Everything asked for is one output: a failure anywhere leaves none of it.
  COutputSet output;
  const bool ok = WriteWorldPack(path, writer.Lumps()) && (!textures || WriteSampleTextures(textures)) &&
                  (!terrains || WriteSampleYardTerrain(terrains)) && (!second || WriteSecondWorld(second)) &&
                  output.mfKeep();
  if (!ok)
  {
    fprintf(stderr, "%s: %s\n", kTool, FileOutputError().c_str());
    return 1;
  }
  return 0;
}
