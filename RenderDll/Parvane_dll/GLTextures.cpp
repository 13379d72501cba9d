/*
 * Defines the texture record table, indexed by slot number, that the loaders fill.
 */
#include "RenderDll/Parvane_dll/GLTextures.h"

STexPic* gTexPics[MAX_TEXPICS];
// One past the highest slot taken; it restarts at 0 when textures are noted for re-creation.
int gnTexPics;
