#include "Platform/Win32/Modules.h"

#include "Platform/Win32/Immortal.h"

#include <memory>
#include <strings.h>

#include "Platform/Win32/Windows.h"

// The built-in modules come from the WGL stand-in.
void WGLRegisterModules();

namespace
{
std::vector<std::unique_ptr<SStandInModule>>& Registry()
{
  // Never destroyed: modules freed at exit still find it.
  static std::vector<std::unique_ptr<SStandInModule>>& modules = MakeImmortal<std::vector<std::unique_ptr<SStandInModule>>>();
  // Set before the call, so any Registry() use made from within WGLRegisterModules returns at once
  // instead of registering again.
  static bool builtIns = false;
  if (!builtIns)
  {
    builtIns = true;
    WGLRegisterModules();
  }
  return modules;
}

SStandInModule* Find(const char* name)
{
  if (!name)
    return nullptr;
  for (auto& m : Registry())
    if (strcasecmp(m->mName.c_str(), name) == 0)
      return m.get();
  return nullptr;
}

// Records are held by unique_ptr, so a handle stays put as the vector grows; a handle of an
// unregistered module finds nothing.
SStandInModule* FromHandle(HMODULE module)
{
  for (auto& m : Registry())
    if ((HMODULE)m.get() == module)
      return m.get();
  return nullptr;
}
}  // namespace

void RegisterStandInModule(const char* name, PFN_ModuleExport exports, PFN_ModuleOpen open,
                           PFN_ModuleClose close)
{
  // An existing name, in any case, gets the new callbacks in place and keeps its record, handle
  // and reference count.
  if (SStandInModule* m = Find(name))
  {
    m->pfnExport = exports;
    m->pfnOpen = open;
    m->pfnClose = close;
    return;
  }
  auto m = std::make_unique<SStandInModule>();
  m->mName = name;
  m->pfnExport = exports;
  m->pfnOpen = open;
  m->pfnClose = close;
  Registry().push_back(std::move(m));
}

void UnRegisterStandInModule(const char* name)
{
  auto& r = Registry();
  for (size_t i = 0; i < r.size(); i++)
    if (strcasecmp(r[i]->mName.c_str(), name) == 0)
    {
      // A module still loaded is closed before its record is freed.
      if (r[i]->mnRefs > 0 && r[i]->pfnClose)
        r[i]->pfnClose();
      r.erase(r.begin() + (long)i);
      return;
    }
}

std::vector<std::string> StandInModuleNames()
{
  std::vector<std::string> names;
  for (auto& m : Registry())
    names.push_back(m->mName);
  return names;
}

int ModuleRefCount(const char* name)
{
  SStandInModule* m = Find(name);
  return m ? m->mnRefs : 0;
}

HMODULE LoadLibraryA(LPCSTR name)
{
  SStandInModule* m = Find(name);
  if (!m)
  {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Open runs only at the first load; a refusal leaves the count at 0, and the load fails like an
  // unknown name.
  if (m->mnRefs == 0 && m->pfnOpen && !m->pfnOpen())
  {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  m->mnRefs++;
  return (HMODULE)m;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name)
{
  SStandInModule* m = FromHandle(module);
  // Exports are looked up only for a loaded module, so a freed handle gets nothing.
  void* p = (m && m->mnRefs > 0 && name) ? m->pfnExport(name) : nullptr;
  if (!p)
    SetLastError(ERROR_PROC_NOT_FOUND);
  return (FARPROC)p;
}

BOOL FreeLibrary(HMODULE module)
{
  SStandInModule* m = FromHandle(module);
  if (!m || m->mnRefs == 0)
    return FALSE;
  // Close runs when the last reference goes; a free of a module not loaded gives FALSE.
  if (--m->mnRefs == 0 && m->pfnClose)
    m->pfnClose();
  return TRUE;
}
