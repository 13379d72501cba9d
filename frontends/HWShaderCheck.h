// The script checker's compile of the hardware scripts' shader declarations, as each plug-in
// compiles them: Quillax (Direct3D) reads a shader's script from its "vs.1.0" or "ps.1.0" header
// and assembles it through the D3DX8 stand-in (a vertex shader's Declarations, the plug-in's own
// tokens, are not read here); Parvane (OpenGL) parses a pixel shader's register combiners and
// texture shaders through nvparse, and hands a vertex program's "!!VP1.0" text to the driver, so
// only its header and parameters are read here. The messages a plug-in prints go
// to the console in its words; what a plug-in would refuse without a word is a problem of the
// check's own. Installed as the null back-end's compile of declarations (gpfnNullShaderCompile).
#pragma once

#include <string>
#include <vector>

struct SShaderCheck
{
  int mnBackEndKind = 4;          // the plug-in compiled for: 4 Parvane (OpenGL), 3 Quillax (Direct3D)
  bool mbTextureShaders = false;  // the OpenGL level has texture shaders (GF3)
  std::vector<std::string> mReport;    // a line a declaration: what it compiled to
  std::vector<std::string> mProblems;  // declarations the plug-in would not draw, and why
};

// Compiles every shader declaration as `check`'s plug-in would, until HWShaderCheckEnd; `check`
// lives until then.
void HWShaderCheckBegin(SShaderCheck* check);
void HWShaderCheckEnd();
