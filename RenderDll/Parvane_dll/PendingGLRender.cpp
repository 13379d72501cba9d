// Neutral bodies of the operations whose OpenGL code is not built yet: the device does not open,
// nothing is drawn, and every lookup finds nothing.
#include "RenderDll/Parvane_dll/GLRender.h"

void CRender3DOpenGL::mfDrawPoints(const float*, int, const float*, int) {}
void CRender3DOpenGL::mfDrawLines(const float*, int, const float*, int) {}
int CRender3DOpenGL::mfDrawPicForName(const char*, int, int, int, int, int) { return 0; }
int CRender3DOpenGL::mfDrawPicForNum(int, int, int, int, int, int) { return 0; }
int CRender3DOpenGL::mfDrawPicForTex(STexPic*, int, int, int, int, int) { return 1; }
int CRender3DOpenGL::mfDrawPic(int, int, int, int, int) { return 1; }
int CRender3DOpenGL::mfDrawPartialPicForTex(STexPic*, SPicRect*, SPicRect*, const float*, int)
{
  return 1;
}
int CRender3DOpenGL::mfDrawPartialPicForNum(int, SPicRect*, SPicRect*, const float*, int)
{
  return 1;
}
int CRender3DOpenGL::mfGetTexForName(const char*, int) { return 0; }
int CRender3DOpenGL::mfGetPicForNum(int, unsigned char**, int*, int*, int*) { return 0; }
int CRender3DOpenGL::mfCreateVideoSurface(int, int, int, int*, int*) { return 0; }
void CRender3DOpenGL::mfFreeVideoSurface(int) {}
void CRender3DOpenGL::mfUpdateVideoSurface(int, int, const unsigned char*) {}
int CRender3DOpenGL::mfDrawParticles(CREParticleSpray*, int) { return 0; }
int CRender3DOpenGL::mfSetHWMaterial(SLightMaterial*, int) { return 0; }
void CRender3DOpenGL::mfEnableHWLights(int) {}
void CRender3DOpenGL::mfPrintUsage() {}

void CRender3DOpenGL::mfMTDrawMeshBump(SEfLayer*) {}
void CRender3DOpenGL::mfDrawStencilShadows() {}
