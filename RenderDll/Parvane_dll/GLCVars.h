// Parvane's console variables, behind the common ones.
#pragma once

#include "RenderDll/Common/CVars.h"

#define CVAR(ident, name, def, flags) extern SHostCVar ident;
#include "RenderDll/Parvane_dll/GLCVarList.h"
#undef CVAR

const int NUM_GL_CVARS = 49;
extern SHostCVar* const gGLCVars[NUM_GL_CVARS];
