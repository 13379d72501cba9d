// The programs' compile and activation until the back-ends build them: a declaration keeps its
// text and stays "not compiled".
#include <cstring>

#include "RenderDll/Common/HWShaders.h"
#include "Shared/RendMemory.h"

// Keeps a copy of the declaration text; 0 when it cannot be kept.
static int KeepText(char** slot, const char* text)
{
  RendDelete(*slot);
  *slot = nullptr;
  size_t n = strlen(text ? text : "") + 1;
  *slot = (char*)RendAlloc(n, "malloc");
  if (!*slot)
    return 0;
  memcpy(*slot, text ? text : "", n);
  return 1;
}

int CVProgram::mfCompile(char* text, SEffector*) { return KeepText(&mpText, text); }
void CVProgram::mfActivate() { mnActivations++; }
int CVProgram::mfSet(int) { return mnActivations ? 1 : 0; }
int CPShader::mfCompile(char* text, SEffector*) { return KeepText(&mpText, text); }
void CPShader::mfActivate() { mnActivations++; }
int CPShader::mfSet(int) { return mnActivations ? 1 : 0; }
