// Parvane's factories of vertex programs and pixel shaders until its programs are built: the
// objects are the common base ones, which keep their declaration text.
#include "RenderDll/Common/BackEnd.h"
#include "Shared/RendMemory.h"

static CVProgram* MakeVProgram()
{
  return RendNewTagged<CVProgram>("new CVProgram");
}

static CPShader* MakePShader()
{
  return RendNewTagged<CPShader>("new CPShader");
}

CVProgram* CVProgram::mfForName(const char* name, int findOnly)
{
  return VProgramForName(name, findOnly, MakeVProgram);
}

void CVProgram::mfClearAll()
{
  VProgramClearAll();
}

CPShader* CPShader::mfForName(const char* name, int findOnly)
{
  return PShaderForName(name, findOnly, MakePShader);
}

void CPShader::mfClearAll()
{
  PShaderClearAll();
}
