// Quillax's console variables, behind the common ones.
#pragma once

#include "RenderDll/Common/CVars.h"

#define CVAR(ident, name, def, flags) extern SHostCVar ident;
#include "RenderDll/Quillax_dll/D3DCVarList.h"
#undef CVAR

const int NUM_D3D8_CVARS = 27;
// In table order.
extern SHostCVar* const gD3D8CVars[NUM_D3D8_CVARS];
// In the order the host receives them, which is not the table's.
extern SHostCVar* const gD3D8CVarsRegisterOrder[NUM_D3D8_CVARS];
