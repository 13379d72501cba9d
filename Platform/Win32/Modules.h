// Dynamic libraries: LoadLibraryA, GetProcAddress and FreeLibrary resolve names against a
// registry of stand-in modules, matched case-insensitively on the whole name. "OpenGL32.dll"
// (Mesa with our WGL) and "GDI32.dll" are always there; tests register further drivers. Nothing
// else can be loaded.
#pragma once

#include <string>
#include <vector>

#include "Platform/Win32/Win32Types.h"

// A module's exports by name; null for a name it does not export.
typedef void* (*PFN_ModuleExport)(const char* name);
// Called at the first load and the last free.
typedef bool (*PFN_ModuleOpen)();
typedef void (*PFN_ModuleClose)();

struct SStandInModule
{
  std::string mName;
  PFN_ModuleExport pfnExport;
  PFN_ModuleOpen pfnOpen;      // may be null; false refuses the load
  PFN_ModuleClose pfnClose;    // may be null
  int mnRefs = 0;
};

void RegisterStandInModule(const char* name, PFN_ModuleExport exports, PFN_ModuleOpen open = nullptr,
                           PFN_ModuleClose close = nullptr);
void UnRegisterStandInModule(const char* name);
// Names of the registered modules, in registration order.
std::vector<std::string> StandInModuleNames();
int ModuleRefCount(const char* name);

HMODULE LoadLibraryA(LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);

const DWORD ERROR_MOD_NOT_FOUND = 126;
const DWORD ERROR_PROC_NOT_FOUND = 127;
