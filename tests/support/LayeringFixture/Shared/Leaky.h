// A foundation header that reaches into a plug-in: what the layering check refuses.
#pragma once

#include "RenderDll/Quillax_dll/D3DRender.h"
