// Neutral body of the sun flares until they are built: no flare is drawn.
#include "RenderDll/Parvane_dll/GLRender.h"

void CRender3DOpenGL::mfDrawSunFlares(SSunFlares*) {}
