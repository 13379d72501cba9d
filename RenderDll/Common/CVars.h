// The renderer's console variables: process-wide records lent to the host, which fills and
// updates their values; the renderer reads them in place (mIntValue for switches and counts,
// mFloatValue for scales, mStringValue for names) and clears VF_MODIFIED once it has reacted.
#pragma once

#include "Shared/HostServices.h"

#define CVAR(ident, name, def, flags) extern SHostCVar ident;
#include "RenderDll/Common/CVarList.h"
#undef CVAR

const int NUM_COMMON_CVARS = 82;
extern SHostCVar* const gCommonCVars[NUM_COMMON_CVARS];

// Hands the common records to the host once; a second call does nothing.
void RegisterCommonVariables();
// Takes them back from the host, when they are registered.
void UnRegisterCommonVariables();
// Whether the common records are registered with the host.
bool CommonVariablesRegistered();

// Stands in for the host's register operation in a walk that only marks every record changed.
void MarkVariableModified(SHostCVar* var);

// Calls `op` for each record, through the process-wide copy of the host's register operation,
// which holds `op` for the walk's duration. The register, unregister and mark walks are all this.
void WalkVariables(SHostCVar* const* vars, int count, PFN_RegisterVariable op);
