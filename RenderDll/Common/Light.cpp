#include "RenderDll/Common/Light.h"

// The light object belongs to the back-end that creates it; the common world code reaches it and
// its pages through these.
CLight* gpLight;
STexPic* gLightmapPics[MAX_LIGHTSURFS];
int gnLightmapPics;
