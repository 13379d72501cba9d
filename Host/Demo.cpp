// The demo: plays the engine. Loads a renderer plug-in, creates the renderer and shows what it
// lent back to the host.
#include <cstdio>
#include <cstring>
#include <string>

#include "Host/Host.h"

static void Usage()
{
  fprintf(stderr, "usage: ydemo [--plugin PATH]\n");
}

int main(int argc, char** argv)
{
  std::string plugin = YELVAR_PLUGIN_DIR "/libParvane.so";
  for (int i = 1; i < argc; i++)
  {
    if (!strcmp(argv[i], "--plugin") && i + 1 < argc)
      plugin = argv[++i];
    else
    {
      Usage();
      return 2;
    }
  }

  CHostStandIn host;
  host.mConsole.mbEcho = true;

  SHostPlugin lib = HostLoadPlugin(plugin.c_str());
  if (!lib.pfnConstructor)
  {
    fprintf(stderr, "ydemo: cannot load %s: %s\n", plugin.c_str(), lib.mError.c_str());
    return 1;
  }

  CRender3D* renderer = lib.pfnConstructor(0, 0, &host.mServices);
  if (!renderer)
  {
    fprintf(stderr, "ydemo: the plug-in made no renderer\n");
    return 1;
  }

  const SHostServices& s = host.mServices;
  printf("renderer:            %p (back-end kind %d)\n", (void*)renderer,
         renderer->mfGetBackEndKind());
  printf("model lookup:        %p\n", (void*)s.pfnModelIdForName);
  printf("models:              array at %p, count at %p = %d\n", (void*)s.mpModels,
         (void*)s.mpnModels, s.mpnModels ? *s.mpnModels : -1);
  printf("texture table:       %p\n", (void*)s.mpTextures);
  printf("effectors:           array at %p, count at %p = %d\n", (void*)s.mpEffectors,
         (void*)s.mpnEffectors, s.mpnEffectors ? *s.mpnEffectors : -1);
  printf("variables registered: %d\n", host.mVariables.Registered());

  delete renderer;
  printf("released; live blocks: %d\n", host.mMemory.LiveBlocks());
  HostUnloadPlugin(lib);
  return 0;
}
