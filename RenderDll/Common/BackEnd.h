// The back-end boundary: every operation the common code needs from a back-end besides the
// virtual slots of CRender3D (Render3D.h) and the light object gpLight (Light.h). Each back-end
// defines every one of them once, under the name given here; the null back-end of the tests
// defines them all with neutral bodies. The common code is linked whole into a plug-in, so a
// missing operation fails the link, and so does a second body of one.
//
//   operation                        declared in          what the back-end does
//   STexLayer::mfSetTexture          Effector.h           binds a layer's texture entry on a unit
//   CRender3D::mfRB_Begin, mfRB_Reset Render3D.h          starts a render batch in its vertex memory
//   CVProgram::mfForName, mfClearAll HWShaders.h          its registry of vertex programs
//   CPShader::mfForName, mfClearAll  HWShaders.h          its registry of pixel shaders
//   CREFlare::mfCoronaVisibility     RendElements/Flare.h whether the depth buffer hides a corona
//   ImageToTexture                   here                 a device texture from a decoded image
//   TexUploadIsBgra, TexRoundDown    here                 settings the shared texture code reads
//   TexInfoForName                   here                 the texture table's lookup of its records
//   RenderLoadDefaultTextures        here                 the open's default textures, before an open
//   CREBranches, CRELeaves: ~, mfDraw, mfBuildGeometry
//                                    ProcTree/TreeElements.h  a tree's bark and leaves in its own form
//   CRETerrain::mfDrawSectors, STerrainSector::mfBuildGeometry, mfDraw, mfDrawFar, mfDrawFarRows,
//   mfReleaseGeometry, InitTerrainPools
//                                    RendElements/CRETerrain.h  a terrain's sectors drawn and kept
#pragma once

#include <cstdint>

#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Effectors/HWShaders.h"

class CImageFile;
struct STexPic;

// A texture from a decoded image the caller keeps, named `name` in the texture table: the shared
// part (TexFromImage) and the device's upload. Null when the image cannot become one. `number`
// is the slot to fill, or -1 for the lookup's choice.
STexPic* ImageToTexture(const CImageFile* image, const char* name, const char* tag,
                        uint32_t flags, int bindKind, int type, int number = -1);

// Whether the device takes texels as blue, green, red, alpha (else red, green, blue, alpha): the
// byte order in which the shared code writes the texels it hands to the upload.
bool TexUploadIsBgra();
// Whether texture sizes round down to a power of two rather than up.
bool TexRoundDown();
// The back-end's lookup in the shared texture table (GL_TextureInfoForName, or the lookup of a
// back-end whose records carry more fields).
STexPic* TexInfoForName(const char* name, int number, int type, char* packPath);
// The default textures the open loads (no texture, white, flare dot, fog), loaded by a renderer
// that is not open yet so that effectors made then point at them; their device work waits for
// the open. False when the back-end has no device to wait for and loads nothing.
bool RenderLoadDefaultTextures();
