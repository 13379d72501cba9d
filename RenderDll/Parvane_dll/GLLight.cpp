#include "RenderDll/Parvane_dll/GLLight.h"

// Lightmap uploads come with the hardware lights; until then pages are dropped.
void CLightOGL::mfUploadBlock(unsigned char*) {}
void CLightOGL::mfBeginUploadBlocks(CModel*) {}
void CLightOGL::mfEndUploadBlocks() {}
void CLightOGL::mfUpdateStyles(STexPic*) {}
