#include "tests/support/ProcessState.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "Platform/Win32/CRuntime.h"
#include "Platform/Win32/Clock.h"
#include "Platform/Win32/Modules.h"
#include "Platform/Win32/Windows.h"
#include "Shared/Basic/Names.h"
#include "Shared/HostServices.h"
#include "Shared/ImageFile.h"
#include "Shared/Parser.h"
#include "Shared/ResFile.h"

// A suite that does not link a layer goes without its part.
#pragma weak ReleaseDeviceState
#pragma weak ReleaseRendererState
#pragma weak ResetBackEndState
#pragma weak ResetCommonState

namespace
{
// The foundation's values, as the process began.
const std::vector<CKeptValue> kFoundationValues = {gbNoGraphics, gpUseImageLib, gImageError,
                                                   gParseScriptName, gParseCommentDepth};

// The modules every process has; tests register further drivers.
const char* const kBuiltInModules[] = {"OpenGL32.dll", "GDI32.dll"};

void UnRegisterTestModules()
{
  for (const std::string& name : StandInModuleNames())
    if (std::none_of(std::begin(kBuiltInModules), std::end(kBuiltInModules),
                     [&name](const char* b) { return name == b; }))
      UnRegisterStandInModule(name.c_str());
}

void Call(void (*part)())
{
  if (part)
    part();
}
}  // namespace

void RestoreKept(const std::vector<CKeptValue>& values)
{
  for (const CKeptValue& v : values)
    v.Restore();
}

void ResetProcessState()
{
  // What the last test made, highest layer first: the device before the renderer that drives it,
  // the registries before the texture records they point at.
  Call(ReleaseDeviceState);
  Call(ReleaseRendererState);
  Call(ResetBackEndState);
  Call(ResetCommonState);

  // The foundation: packs still open, the interned names, then its values.
  ResFileCloseAll();
  CName::mfFreeTable();
  RestoreKept(kFoundationValues);

  // The platform stand-ins: the real clock, the generator's first sequence, a display with no
  // window and no scripted answer, no driver module of a test.
  ClockSetSource(nullptr);
  ClockSetMachineSource(nullptr);
  srand_msvc(1);
  ResetDisplayStandIn();
  UnRegisterTestModules();
}
