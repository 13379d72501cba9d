// What Quillax's pixel shaders and vertex shaders share behind their classes.
#pragma once

#include "Platform/D3DX8/D3DX8.h"
#include "RenderDll/Quillax_dll/D3DShaders.h"

// Reads a shader's text: Script (its text from `header` on, replacing an earlier one),
// StatParam, DynParam, and with `declarations` also Declarations for that vertex shader. 0 when
// a Script section lacks the header ("Invalid script\n"), else 1.
int D3DCompileShaderText(SD3DShaderCode* code, char* text, SEffector* ef, const char* header,
                         CVProgram_D3D* declarations);
// The assembled tokens of a script (the caller releases them); null for no script or a text the
// assembler refuses.
LPD3DXBUFFER D3DAssembleScript(const char* script);
// Reports each parameter record whose register lies outside the device's `count` constant
// registers and keeps it from being loaded; `kind` and `name` say whose it is.
void D3DCheckRegisters(SD3DShaderCode* code, int count, const char* kind, const char* name);
