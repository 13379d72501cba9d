// Texture units and their caches: every bind, unit switch, environment mode and coordinate
// generation goes through these, so that an unchanged value makes no GL call.
#pragma once

struct STexPic;
struct STexLayer;
struct SEfLayer;

// Binds a handle as GL_TEXTURE_2D on the current unit, when it is not bound there already.
void GL_BindTexture(int handle);
// The caches follow GL where it changed round them, so that they always say what GL has bound:
// a 2D bind made directly on the current unit (an upload's); names deleted, which GL unbinds
// wherever they were bound (the next bind of any handle binds); a context made or lost, in which
// unit 0 is active and nothing is known to be bound or generated.
void GL_NoteBound(int handle);
void GL_ForgetDeleted(unsigned int name);
void GL_ForgetUnits();
// Makes a unit (0, or 1 for any other value) active for textures and texture coordinates, through
// the unit cache; the one unit switch of the renderer (the draw code also calls it GL_SelectUnit).
void GL_SelectTMU(int unit);
// Switches the second unit's texturing on (leaving it active) or off (back on unit 0).
void GL_EnableSecondTMU(int on);
// Applies an effector layer's environment mode byte on the active unit; `unit` keys the cache.
void GL_SetTexEnv(int mode, int unit);
// Programs the coordinate generation of a layer kind above 6 on the active unit: 8 reflection
// map, 9 emboss map, 10 sphere map, anything else off.
void GL_SetTexGen(int kind);
// Switches generation off on `unit` (when >= 0, else the active one) after a layer of kind > 6.
void GL_ResetTexGen(int kind, int unit);

// STexLayer::mfSetTexture (the back-end operation) binds a layer's texture on `unit` (-1: the
// active one): through its procedure while r_TexProcedures is set, "T00/notex" for plain textures
// under r_NoBindTextures, else its own; then the layer's coordinate generation and environment
// mode. 0 when the layer has no texture.
// Binds the bump texture of a texture layer: with `convert` and a procedure on the effector
// layer's first texture layer, the procedure's heights become the texture's normal map.
int GL_BindBumpTexture(STexLayer* layer, SEfLayer* efLayer, int convert);

// The fog ramp "T00/fog" (FogRamp.h), made for the device.
STexPic* GL_BuildFogTexture();
// The detail steps' spot "T00/detailspot" (DetailSpotTexels), made for the device.
STexPic* GL_BuildDetailSpotTexture();
