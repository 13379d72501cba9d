/*
 * Defines each listed console variable and a table of their addresses, which register and
 * unregister walk with the host's operation; a static flag makes each walk run once per
 * registration.
 */
#include "RenderDll/Common/CVars.h"

#define CVAR(ident, name, def, flags) SHostCVar ident = {name, def, flags, 0.0f, 0, nullptr, {}};
#include "RenderDll/Common/CVarList.h"
#undef CVAR

SHostCVar* const gCommonCVars[NUM_COMMON_CVARS] = {
#define CVAR(ident, name, def, flags) &ident,
#include "RenderDll/Common/CVarList.h"
#undef CVAR
};

static bool sbCommonRegistered;

void MarkVariableModified(SHostCVar* var)
{
  var->mFlags |= VF_MODIFIED;
}

void WalkVariables(SHostCVar* const* vars, int count, PFN_RegisterVariable op)
{
  PFN_RegisterVariable saved = gpfnRegisterVariable;
  gpfnRegisterVariable = op;
  for (int i = 0; i < count; i++)
    if (gpfnRegisterVariable)
      gpfnRegisterVariable(vars[i]);
  // Restored so a walk with another operation leaves the host's register pointer as it found it.
  gpfnRegisterVariable = saved;
}

void RegisterCommonVariables()
{
  if (sbCommonRegistered)
    return;
  WalkVariables(gCommonCVars, NUM_COMMON_CVARS, gpfnRegisterVariable);
  sbCommonRegistered = true;
}

void UnRegisterCommonVariables()
{
  if (!sbCommonRegistered)
    return;
  WalkVariables(gCommonCVars, NUM_COMMON_CVARS, gpfnUnRegisterVariable);
  sbCommonRegistered = false;
}

bool CommonVariablesRegistered()
{
  return sbCommonRegistered;
}
