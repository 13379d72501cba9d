// Neutral bodies of the draw loop and the sun flares until they are built:
// a view's items are collected but nothing of them is drawn.
#include "RenderDll/Parvane_dll/GLRender.h"

void CRender3DOpenGL::mfRB_DrawAll(int, int) {}
void CRender3DOpenGL::mfDrawSunFlares(SSunFlares*) {}
