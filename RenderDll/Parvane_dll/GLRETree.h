// Parvane's half of the tree elements: their display lists.
#pragma once

// Deletes the display lists of every tree while their context is still current, before a restart
// replaces it; the trees make them again at their next draw.
void GL_ForgetTreeGeometry();
