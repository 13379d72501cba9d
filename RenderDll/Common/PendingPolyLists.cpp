// Neutral body of the polygon lists' part of the view: no world polygons yet.
#include "RenderDll/Common/RenderView.h"

void AddWorldPolys() {}
