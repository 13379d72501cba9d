// Loading the OpenGL driver library and binding the GL dispatch table.
#include "RenderDll/Parvane_dll/GLLibrary.h"

#include <cstring>

#include "Platform/Win32/Modules.h"
#include "RenderDll/Common/RenderEntry.h"
#include "RenderDll/Parvane_dll/GLLog.h"
#include "RenderDll/Parvane_dll/GLRender.h"

#define GL_GROUP(group) unsigned char gbHas##group;
#define GL_FUNC(group, ret, name, params) PFN_##name name;
#include "Platform/WGL/GLFuncs.h"
#undef GL_FUNC
#undef GL_GROUP

const SGLListItem gGLList[NUM_GL_ENTRIES + NUM_GL_FLAGS] = {
#define GL_GROUP(group) {#group, #group, &gbHas##group, nullptr},
#define GL_FUNC(group, ret, name, params) {#name, #group, &gbHas##group, (void*)&name},
#include "Platform/WGL/GLFuncs.h"
#undef GL_FUNC
#undef GL_GROUP
};

namespace
{
void* const kSlots[NUM_GL_ENTRIES] = {
#define GL_GROUP(group)
#define GL_FUNC(group, ret, name, params) (void*)&name,
#include "Platform/WGL/GLFuncs.h"
#undef GL_FUNC
#undef GL_GROUP
};

const char* const kNames[NUM_GL_ENTRIES] = {
#define GL_GROUP(group)
#define GL_FUNC(group, ret, name, params) #name,
#include "Platform/WGL/GLFuncs.h"
#undef GL_FUNC
#undef GL_GROUP
};

// Slots hold function pointers of many types; they are read and written as bytes.
void* ReadSlot(const void* slot)
{
  void* p;
  memcpy(&p, slot, sizeof(p));
  return p;
}

void WriteSlot(void* slot, void* proc)
{
  memcpy(slot, &proc, sizeof(proc));
}
}  // namespace

void* GLGetSlot(int entry)
{
  return ReadSlot(kSlots[entry]);
}

void GLSetSlot(int entry, void* proc)
{
  WriteSlot(kSlots[entry], proc);
}

const char* GLEntryName(int entry)
{
  return kNames[entry];
}

int CRender3DOpenGL::mfLoadLibrary()
{
  RGUARD("CRender3DOpenGL::mfLoadLibrary")
  {
    // The selection text is a back-end word, a dot and the driver; no dot means the system
    // library. Texts that do not fit the working copies are refused, not cut.
    char selection[128];
    const char* text = gDriverName ? gDriverName : "";
    if (strlen(text) >= sizeof(selection))
    {
      gpConsole->LevelPrintf(4, "CRender3DOpenGL::mfLoadLibrary() : Selection text <%.40s...> too long\n",
                             text);
      return 0;
    }
    strcpy(selection, text);
    const char* dot = strchr(selection, '.');
    const char* driver = dot ? dot + 1 : "OpenGL32";
    if (gpfnSetVariable)
      gpfnSetVariable("gl_driver", driver);

    // A file part without an extension gets ".dll".
    const char* file = driver;
    for (const char* p = driver; *p; p++)
      if (*p == '/' || *p == '\\')
        file = p + 1;
    const char* ext = strchr(file, '.') ? "" : ".dll";
    if (strlen(driver) + strlen(ext) >= sizeof(mGLC.mDriverName))
    {
      gpConsole->LevelPrintf(4, "CRender3DOpenGL::mfLoadLibrary() : Library name <%.40s...> too long\n",
                             driver);
      return 0;
    }
    strcpy(mGLC.mDriverName, driver);
    strcat(mGLC.mDriverName, ext);

    mGLC.mhLibHandle = LoadLibraryA(mGLC.mDriverName);
    if (!mGLC.mhLibHandle)
    {
      gpConsole->LevelPrintf(4, "CRender3DOpenGL::mfLoadLibrary() : Couldn't load library <%s>\n",
                             mGLC.mDriverName);
      return 0;
    }
    mGLC.mhLibHandleGDI = LoadLibraryA("GDI32.dll");
    RASSERT(mGLC.mhLibHandleGDI);
    mGLC.mbAllowModeChange = 1;
    return 1;
  }
  RUNGUARD;
}

int CRender3DOpenGL::mfUnloadLibrary()
{
  if (mGLC.mhLibHandle)
  {
    FreeLibrary(mGLC.mhLibHandle);
    mGLC.mhLibHandle = nullptr;
  }
  if (mGLC.mhLibHandleGDI)
  {
    FreeLibrary(mGLC.mhLibHandleGDI);
    mGLC.mhLibHandleGDI = nullptr;
  }
  for (const SGLListItem& item : gGLList)
  {
    *item.mpFlag = 0;
    if (item.mpSlot)
      WriteSlot(item.mpSlot, nullptr);
  }
  // The log's saved pointers belong to the library just freed: forget them, so that switching
  // the log off later cannot bring them back.
  GLLogReset();
  return 1;
}

int CRender3DOpenGL::mfFindExt(const char* extension)
{
  RGUARD("CRender3DOpenGL::mfFindExt")
  {
    // A plain substring search, as the drivers of the time were matched; a driver that gives no
    // text offers nothing.
    const char* list = glGetString ? (const char*)glGetString(GL_EXTENSIONS) : nullptr;
    return (list && extension && strstr(list, extension)) ? 1 : 0;
  }
  RUNGUARD;
}

void CRender3DOpenGL::mfFindProc(void* slot, const char* name, const char* groupName,
                                 unsigned char* flag, int allowExt)
{
  RGUARD("CRender3DOpenGL::mfFindProc")
  {
    void* proc = ReadSlot(slot);
    if (!proc && mGLC.mhLibHandle)
      proc = (void*)GetProcAddress(mGLC.mhLibHandle, name);
    if (!proc && mGLC.mhLibHandleGDI)
      proc = (void*)GetProcAddress(mGLC.mhLibHandleGDI, name);
    if (!proc && *flag && allowExt && wglGetProcAddress)
      proc = (void*)wglGetProcAddress(name);
    WriteSlot(slot, proc);
    if (!proc)
    {
      if (*flag)
        gpConsole->LevelPrintf(4, "   Missing function '%s' for '%s' support\n", name, groupName);
      *flag = 0;
    }
  }
  RUNGUARD;
}

void CRender3DOpenGL::mfFindProcs(int allowExt)
{
  RGUARD("CRender3DOpenGL::mfFindProcs")
  {
    for (const SGLListItem& item : gGLList)
    {
      if (!item.mpSlot)
      {
        if (allowExt)
          *item.mpFlag = (unsigned char)mfFindExt(item.mGroup + 1);
        continue;
      }
      mfFindProc(item.mpSlot, item.mName, item.mGroup, item.mpFlag, allowExt);
    }
  }
  RUNGUARD;
}

const char* CRender3DOpenGL::mfGetDriverName()
{
  return gDriverName;
}

int CRender3DOpenGL::mfSetDriverName(const char* name)
{
  return RenderSetDriverName(name, "CRender3DOpenGL::mfSetDriverName");
}
