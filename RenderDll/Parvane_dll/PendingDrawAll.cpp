// Neutral bodies of the draw loop, the sun flares and the render routines until they are built:
// a view's items are collected but nothing of them is drawn.
#include "RenderDll/Parvane_dll/GLRender.h"

void CRender3DOpenGL::mfRB_DrawAll(int, int) {}
void CRender3DOpenGL::mfDrawSunFlares(SSunFlares*) {}
void CRender3DOpenGL::mfRenderEffector() {}
void CRender3DOpenGL::mfRenderPortalEffector() {}
void CRender3DOpenGL::mfRenderStripEffector() {}
void CRender3DOpenGL::mfRenderAnimEffector() {}
void CRender3DOpenGL::mfMTDrawMeshHW() {}
