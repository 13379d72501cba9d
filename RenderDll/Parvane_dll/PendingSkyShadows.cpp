// Neutral bodies of the sky pass and the stencil shadows' overlay: no sky is drawn behind the
// world and nothing is darkened.
#include "RenderDll/Parvane_dll/GLRender.h"

void CRender3DOpenGL::mfDrawSky() {}
void CRender3DOpenGL::mfShadowOverlay() {}
