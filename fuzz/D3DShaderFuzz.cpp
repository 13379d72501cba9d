// Arbitrary text as the body of a Quillax shader declaration, without a device: the first byte
// picks a vertex shader (declaration tokens, script, parameter blocks) or a pixel shader; the
// tokens a vertex shader made are then measured as the device would read them.
#include <cstdint>
#include <string>

#include "Host/Host.h"
#include "RenderDll/Quillax_dll/D3DShaders.h"
#include "Shared/RendMemory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static CHostStandIn* host = [] {
    CHostStandIn* h = new CHostStandIn();
    HostServicesCopy(&h->mServices);
    return h;
  }();
  host->mConsole.Clear();  // each input reads its own messages
  (void)host;
  if (size < 1)
    return 0;
  std::string text((const char*)data + 1, size - 1);
  SEffector ef = {};
  if (data[0] & 1)
  {
    CVProgram_D3D* vp = static_cast<CVProgram_D3D*>(CVProgram::mfForName("Fuzz", 0));
    if (!vp)
      return 0;
    if (vp->mfCompile(text.data(), &ef))
      D3DVSDLength(vp->mDeclaration.mData, vp->mDeclaration.Num());
    vp->mfActivate();
    vp->mfSet(1);
  }
  else
  {
    CPShader_D3D* ps = static_cast<CPShader_D3D*>(CPShader::mfForName("Fuzz", 0));
    if (!ps)
      return 0;
    ps->mfCompile(text.data(), &ef);
    ps->mfActivate();
    ps->mfSet(1);
  }
  CVProgram::mfClearAll();
  CPShader::mfClearAll();
  return 0;
}
