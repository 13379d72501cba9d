/*
 * Defines each console variable from the list header once as a global with its name, default and
 * flags, and builds two pointer tables over them: one in list order, one in the order the host
 * receives them. Registering hands over the common variables first, then walks the second table
 * with the host's register callback; unregistering mirrors this with the unregister callback.
 */
#include "RenderDll/Quillax_dll/D3DCVars.h"

#include "RenderDll/Quillax_dll/D3DRender.h"

// Each list entry becomes a global whose remaining fields start at zero, null and empty.
#define CVAR(ident, name, def, flags) SHostCVar ident = {name, def, flags, 0.0f, 0, nullptr, {}};
#include "RenderDll/Quillax_dll/D3DCVarList.h"
#undef CVAR

SHostCVar* const gD3D8CVars[NUM_D3D8_CVARS] = {
#define CVAR(ident, name, def, flags) &ident,
#include "RenderDll/Quillax_dll/D3DCVarList.h"
#undef CVAR
};

// The 27 entries fill NUM_D3D8_CVARS exactly; a variable added to the list must also be added
// here, or its slot stays null.
SHostCVar* const gD3D8CVarsRegisterOrder[NUM_D3D8_CVARS] = {
    &d3d8_AllowSoftware,   &d3d8_Log,            &d3d8_LightmapOnly,    &d3d8_Round_Down,
    &d3d8_Clear,           &d3d8_SquareTextures, &d3d8_MaxTextureSize,  &d3d8_RB_Verts,
    &d3d8_RB_Tris,         &d3d8_UseVSync,       &d3d8_NoHWfog,         &d3d8_MipProcedures,
    &d3d8_MipBump,         &d3d8_DecalOffset,    &d3d8_DeviceIID,       &d3d8_3DFXAllowWindow,
    &d3d8_Certified,       &d3d8_LowDetailWorld, &d3d8_LowDetailSkins,  &d3d8_UseTriplebuffering,
    &d3d8_UseTrilinear,    &d3d8_ForceSoftwareVP, &d3d8_NoDeviceID,     &d3d8_UseMipmapping,
    &d3d8_BumpMode,        &d3d8_BumpType,       &d3d8_PrebuildGeometry,
};

void CRender3DD3D::mfRegisterVariables()
{
  RGUARD("CRender3DD3D::mfRegisterVariables")
  {
    RegisterCommonVariables();
    WalkVariables(gD3D8CVarsRegisterOrder, NUM_D3D8_CVARS, gpfnRegisterVariable);
  }
  RUNGUARD;
}

void CRender3DD3D::mfUnRegisterVariables()
{
  RGUARD("CRender3DD3D::mfUnRegisterVariables")
  {
    UnRegisterCommonVariables();
    // Same table and order as registration, so the host drops exactly what it received.
    WalkVariables(gD3D8CVarsRegisterOrder, NUM_D3D8_CVARS, gpfnUnRegisterVariable);
  }
  RUNGUARD;
}
