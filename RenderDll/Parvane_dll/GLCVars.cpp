/*
 * Each console variable listed in GLCVarList.h is expanded twice: once as a SHostCVar object with
 * its name, default and flags, and once as its address in gGLCVars. This keeps the table in list
 * order. Registration, unregistration and change marking walk the common variables first and then
 * this table through the host's callbacks.
 */
#include "RenderDll/Parvane_dll/GLCVars.h"

#include "RenderDll/Parvane_dll/GLRender.h"

#define CVAR(ident, name, def, flags) SHostCVar ident = {name, def, flags, 0.0f, 0, nullptr, {}};
#include "RenderDll/Parvane_dll/GLCVarList.h"
#undef CVAR

SHostCVar* const gGLCVars[NUM_GL_CVARS] = {
#define CVAR(ident, name, def, flags) &ident,
#include "RenderDll/Parvane_dll/GLCVarList.h"
#undef CVAR
};

void CRender3DOpenGL::mfRegisterVariables()
{
  RGUARD("CRender3DOpenGL::mfRegisterVariables")
  {
    RegisterCommonVariables();
    WalkVariables(gGLCVars, NUM_GL_CVARS, gpfnRegisterVariable);
  }
  RUNGUARD;
}

void CRender3DOpenGL::mfUnRegisterVariables()
{
  RGUARD("CRender3DOpenGL::mfUnRegisterVariables")
  {
    UnRegisterCommonVariables();
    WalkVariables(gGLCVars, NUM_GL_CVARS, gpfnUnRegisterVariable);
  }
  RUNGUARD;
}

void CRender3DOpenGL::mfChangeVariables()
{
  RGUARD("CRender3DOpenGL::mfChangeVariables")
  {
    // The common table is marked only while it is registered, but the Parvane table is marked on
    // every call.
    if (CommonVariablesRegistered())
      WalkVariables(gCommonCVars, NUM_COMMON_CVARS, MarkVariableModified);
    WalkVariables(gGLCVars, NUM_GL_CVARS, MarkVariableModified);
  }
  RUNGUARD;
}
