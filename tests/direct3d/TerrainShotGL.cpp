// Draws the parity scene's terrain through Parvane on Mesa and saves it as PNG: the other half of
// Quillax's terrain parity test, which cannot link both back-ends into one program.
//   terrain_shot_gl OUT.png WORKDIR [COVERWRAP]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "Host/Host.h"
#include "RenderDll/Common/RendElements/CRETerrain.h"
#include "RenderDll/Parvane_dll/GLCVars.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "tests/direct3d/TerrainScene.h"
#include "tests/support/MesaWindow.h"
#include "tools/Png.h"

extern "C" CRender3D* PackageRenderConstructor(int a, int b, SHostServices* services);

int main(int argc, char** argv)
{
  if (argc != 3 && argc != 4)
  {
    fprintf(stderr, "usage: terrain_shot_gl OUT.png WORKDIR [COVERWRAP]\n");
    return 2;
  }
  const int coverWrap = argc == 4 ? atoi(argv[3]) : 64;
  std::filesystem::create_directories(argv[2]);
  std::filesystem::current_path(argv[2]);
  CHostStandIn host;
  PackageRenderConstructor(0, 0, &host.mServices);
  CRender3DOpenGL* r = gpRenderOGL;
  SMesaWindow mesa;
  if (!r || r->mfLoadLibrary() != 1)
  {
    fprintf(stderr, "no OpenGL driver\n");
    return 1;
  }
  gbHas_GL = 1;
  r->mfFindProcs(0);
  const std::string failed = mesa.Open("TerrainShotGL", kSceneWidth, kSceneHeight);
  if (!failed.empty())
  {
    fprintf(stderr, "%s\n", failed.c_str());
    return 1;
  }
  r->mfFindProcs(1);
  for (int i = 0; i < 256; i++)
    r->mGammaTable[i] = r->mPreGammaTable[i] = (unsigned char)i;
  r->mfAllocRenderBuffer();
  // The texture filters that a frame of the open renderer sets, before the cover is uploaded.
  GL_SetTextureFilter(gl_TextureFilter.mStringValue);

  char dir[] = "terrain";
  CRETerrain* t = BuildSceneTerrain(dir, coverWrap);
  if (!t)
  {
    fprintf(stderr, "no terrain\n");
    return 1;
  }
  SetSceneCamera();

  // The scene's view on the first texture unit alone, depth tested.
  float m[16];
  glViewport(0, 0, kSceneWidth, kSceneHeight);
  glMatrixMode(GL_PROJECTION);
  SceneProjection(m, false);
  glLoadMatrixf(m);
  glMatrixMode(GL_MODELVIEW);
  SceneViewMatrix(m);
  glLoadMatrixf(m);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_TEXTURE_2D);
  // The renderer's caches in agreement with the fresh context, which culls nothing.
  r->mfSetCullMode(2);
  r->mfState(0x10000);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  gnFrameID++;
  t->mfWalk();

  // Rows from the top, as the device's back buffer reads.
  std::vector<unsigned char> pixels((size_t)kSceneWidth * kSceneHeight * 4), rows(pixels.size());
  glReadPixels(0, 0, kSceneWidth, kSceneHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  const size_t row = (size_t)kSceneWidth * 4;
  for (int y = 0; y < kSceneHeight; y++)
    memcpy(&rows[(size_t)y * row], &pixels[(size_t)(kSceneHeight - 1 - y) * row], row);
  RendElementDelete(t);
  mesa.Close();
  return WritePNG(argv[1], kSceneWidth, kSceneHeight, rows.data()) ? 0 : 1;
}
