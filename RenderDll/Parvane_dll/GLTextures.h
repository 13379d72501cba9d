// Parvane's texture manager: the shared texture code and the parts that call GL.
#pragma once

#include "RenderDll/Common/Textures/Textures.h"
