// yworld FILE.ylv: loads a compiled world through the renderer's own loader, without graphics,
// and prints what it holds and what the loader said. Exit status 1 when the world does not load.
#include <cstdio>
#include <string>

#include "Host/Host.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "Shared/ResFile.h"

// Prints the world's counts, then the console's messages; the status is 2 for a wrong argument
// count, 1 when no BSP world loads and 0 otherwise.
int main(int argc, char** argv)
{
  if (argc != 2)
  {
    fprintf(stderr, "usage: yworld FILE.ylv\n");
    return 2;
  }
  std::string path = argv[1];
  size_t slash = path.find_last_of('/');
  SHostDirectories dirs;
  // The loader is given only the file name and looks in the worlds directory, so that becomes the
  // file's own directory: "maps/hall.ylv" gives "maps" and "hall.ylv", and a bare "hall.ylv" gives
  // ".".
  dirs.mWorlds = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);

  CHostStandIn host(dirs);
  host.mServices.mbNoGraphics = 1;
  HostServicesCopy(&host.mServices);
  RegisterCommonVariables();

  // Lighting and fog are skipped without graphics: their counts come from the pack itself.
  int lightmaps = 0, fogs = 0;
  {
    CResFile pack(path.c_str());
    if (pack.Open(1))
    {
      int n = pack.mfFileFind(LUMP_LIGHTING);
      // A page is LIGHTMAP_FILE_BYTES long (128 x 128 RGB, 49152 bytes), so a 98304-byte lump
      // counts 2 pages; a missing lump counts 0.
      lightmaps = n >= 0 ? pack.mfFileLength(n) / LIGHTMAP_FILE_BYTES : 0;
      n = pack.mfFileFind(LUMP_FOG);
      fogs = n >= 0 ? pack.mfFileLength(n) / (int)sizeof(SFogFile) : 0;
    }
  }

  CModel* model = CModel::mfForName(name.c_str(), 1);
  // A name that loads as some other kind of model counts as a failure, as a null does.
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
  // Messages are printed whether or not the world loaded, so the loader's reasons for a failure
  // show.
  for (const SConsoleMessage& m : host.mConsole.mMessages)
  {
    const char* kind = m.mKind == SConsoleMessage::Error     ? "error"
                       : m.mKind == SConsoleMessage::Warning ? "warning"
                                                             : "message";
    std::string text = m.mText;
    // Newlines at either end are trimmed, and a message left empty prints nothing.
    while (!text.empty() && text.back() == '\n')
      text.pop_back();
    while (!text.empty() && text.front() == '\n')
      text.erase(0, 1);
    if (!text.empty())
      printf("%s: %s\n", kind, text.c_str());
  }
  // The status is taken before mfClearAll frees the models, after which `world` must not be read.
  int status = world ? 0 : 1;
  CModel::mfClearAll();
  UnRegisterCommonVariables();
  return status;
}
