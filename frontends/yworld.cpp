// yworld [--effectors DIR] FILE.ylv: loads a compiled world through the renderer's own loader,
// without graphics, with the effector scripts of its world effects, and prints what it holds and
// what the loader said. Exit status 1 when the world does not load.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "Host/Host.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "Shared/ResFile.h"
#include "tools/NullBackEnd/NullRender.h"
#include "tools/NullBackEnd/NullTextures.h"
#include "tools/ToolMain.h"

extern "C" CRender3D* PackageRenderConstructor(int a, int b, SHostServices* services);

int main(int argc, char** argv)
{
  ToolStart();
  static const char kUsage[] = "usage: yworld [--effectors DIR] FILE.ylv\n"
                               "  --effectors  the effector scripts of the world's effects\n"
                               "               (default: the build's, " YELVAR_SCRIPTS_DIR ")\n";
  static const char kTool[] = "yworld";
  if (ToolAsksHelp(argc, argv))
    return ToolHelp(kTool, kUsage);
  std::string path, effectors = YELVAR_SCRIPTS_DIR;
  for (int i = 1; i < argc; i++)
  {
    const bool folder = !strcmp(argv[i], "--effectors");
    if (folder && (i + 1 >= argc || ToolIsOption(argv[i + 1])))
      return ToolWrongArgument(kTool, kUsage, "--effectors: wants a folder");
    if (int wrong = ToolCheckPath(kTool, kUsage, folder ? "--effectors" : "FILE.ylv", argv[i + folder]))
      return wrong;
    if (folder)
      effectors = argv[++i];
    else if (ToolIsOption(argv[i]) || !path.empty())
      return ToolWrongArgument(kTool, kUsage, ToolUnexpected(argv[i]));
    else
      path = argv[i];
  }
  if (path.empty())
    return ToolWrongArgument(kTool, kUsage, "no FILE.ylv given");
  // A world is a ".ylv" file, as the renderer names the worlds it loads: anything else is named,
  // not loaded in silence.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
  {
    fprintf(stderr, "yworld: %s is a folder, not a world file\n", path.c_str());
    return 1;
  }
  if (path.size() < 4 || strcasecmp(path.c_str() + path.size() - 4, ".ylv"))
    return ToolWrongArgument(kTool, kUsage, path + ": not a world file (.ylv)");
  if (!ToolCheckInput(kTool, path.c_str()))
    return 1;
  const std::string folderFault = ToolFolderFault(effectors);
  if (!folderFault.empty())
  {
    fprintf(stderr, "yworld: no effector folder %s (%s)\n", effectors.c_str(), folderFault.c_str());
    return 1;
  }
  size_t slash = path.find_last_of('/');
  SHostDirectories dirs;
  dirs.mWorlds = slash == std::string::npos ? "." : path.substr(0, slash);
  dirs.mEffectors = effectors + "/";
  dirs.mTextures = YELVAR_TEXTURES_DIR;  // the sizes the procedures' textures are checked against
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);

  CHostStandIn host(dirs);
  host.mServices.mbNoGraphics = 1;
  // The null back-end's renderer, with the effector registry read from the folder, so that the
  // world effects find their scripts as in the renderer.
  CRender3D* renderer = PackageRenderConstructor(0, 0, &host.mServices);
  delete renderer;
  renderer = TexStandInRenderer();
  TexStandInLoadDefaults();
  gEf.mfInit();

  // Lighting and fog are skipped without graphics: their counts come from the pack itself.
  // A file that is not a pack: the pack's own reason, beside the loader's "not found".
  int lightmaps = 0, fogs = 0;
  char packError[1024] = "";
  if (ResFileOpens(path.c_str(), packError, sizeof(packError)))
  {
    CResFile pack(path.c_str());
    if (pack.Open(RA_READ))
    {
      int n = pack.mfFileFind(LUMP_LIGHTING);
      lightmaps = n >= 0 ? pack.mfFileLength(n) / LIGHTMAP_FILE_BYTES : 0;
      n = pack.mfFileFind(LUMP_FOG);
      fogs = n >= 0 ? pack.mfFileLength(n) / (int)sizeof(SFogFile) : 0;
    }
  }

  CModel* model = CModel::mfForName(name.c_str(), 1);
  CModelBsp* world = model && model->mType == MODEL_BSP ? (CModelBsp*)model : nullptr;
  if (world)
  {
    const SWorldLoadStats& s = world->mStats;
    printf("planes:          %d\n", world->mnPlanes);
    printf("nodes:           %d\n", world->mnNodes);
    printf("leafs:           %d\n", world->mnLeafs);
    printf("surfaces:        %d (faces %d, patches %d, meshes %d, effects %d, other %d)\n",
           world->mnSurfaces, s.mnSurfacesByType[SURF_FACE], s.mnSurfacesByType[SURF_PATCH],
           s.mnSurfacesByType[SURF_TRIMESH], s.mnSurfacesByType[SURF_WORLDEFFECT],
           s.mnSurfacesByType[0]);
    printf("lightmap pages:  %d\n", lightmaps);
    printf("fog volumes:     %d\n", fogs);
    printf("clusters:        %d\n", world->mnClusters);
    printf("brushes:         %d\n", world->mnBrushes);
    printf("bad records:     %d\n", s.mnBadRecords);
  }
  // The counts and the loader's messages on stdout, its errors and warnings on stderr.
  host.mConsole.Print(stdout, stderr);
  if (packError[0])
    fprintf(stderr, "error: %s: %s\n", path.c_str(), packError);
  const std::string why = world && world->mbLoaded ? "" : ToolReadFault(path.c_str());
  if (!why.empty())
    fprintf(stderr, "yworld: %s: %s\n", path.c_str(), why.c_str());
  int status = world && world->mbLoaded ? 0 : 1;
  CModel::mfClearAll();
  EffectorShutdown();
  TexStandInFreeAll();
  delete renderer;
  gpRender = nullptr;
  return ToolFinish(kTool, status);
}
