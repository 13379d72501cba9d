// Neutral bodies of the operations whose OpenGL code is not built yet: the device does not open,
// nothing is drawn, and every lookup finds nothing.
#include "RenderDll/Parvane_dll/GLRender.h"

void CRender3DOpenGL::mfPrintUsage() {}
