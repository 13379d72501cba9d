// The registries of vertex programs and pixel shaders by name, which every back-end's factories
// keep: the common code lists them, and a destroyed program leaves its registry.
#include "RenderDll/Common/HWShaders.h"

#include <cstdio>
#include <cstring>

#include "Platform/Win32/CRuntime.h"
#include "Shared/TArray.h"

// The registries hold pointers only. Entries leave them through the classes' destructors.
static TArray<CVProgram*> sVPrograms;
static TArray<CPShader*> sPShaders;

template <class T>
static T* FindOrMake(TArray<T*>& reg, const char* name, int findOnly, const char* missing,
                     T* (*make)())
{
  // Case-insensitive linear search; the first entry with a matching name wins.
  for (int i = 0; i < reg.Num(); i++)
    if (!_stricmp(reg[i]->mName, name))
      return reg[i];
  if (findOnly)
  {
    gpConsole->LevelPrintf(3, missing, name);
    return nullptr;
  }
  // A null factory, or one that returns null, gives null without a message.
  T* p = make ? make() : nullptr;
  if (!p)
    return nullptr;
  // A name longer than mName is cut to fit it.
  snprintf(p->mName, sizeof(p->mName), "%s", name);
  p->mpText = nullptr;
  p->mbCompiled = 0;
  p->mnActivations = 0;
  // If the registry cannot grow, the new object is destroyed. Its destructor's Unregister finds
  // nothing to remove, because the object was never added.
  if (reg.AddElem(p) < 0)
  {
    RendDestroy(p);
    return nullptr;
  }
  return p;
}

template <class T>
static void Unregister(TArray<T*>& reg, T* p)
{
  for (int i = 0; i < reg.Num(); i++)
    if (reg[i] == p)
    {
      // The later pointers shift down one place, keeping declaration order. Removing index 1 of 4
      // moves two entries.
      memmove(&reg[i], &reg[i + 1], sizeof(T*) * (size_t)(reg.Num() - i - 1));
      reg.mnUse--;
      break;
    }
  // An empty registry gives back its storage.
  if (!reg.Num())
    reg.Free();
}

template <class T>
static void ClearAll(TArray<T*>& reg)
{
  // The loop ends only as each destructor's Unregister shrinks the registry. The newest entry goes
  // first, so nothing has to shift.
  while (reg.Num())
    RendDestroy(reg[reg.Num() - 1]);
}

CVProgram::~CVProgram()
{
  RendDelete(mpText);
  Unregister(sVPrograms, this);
}

CPShader::~CPShader()
{
  RendDelete(mpText);
  Unregister(sPShaders, this);
}

CVProgram* VProgramForName(const char* name, int findOnly, CVProgram* (*make)())
{
  // A null name is looked up as the empty string.
  return FindOrMake(sVPrograms, name ? name : "", findOnly, "Couldn't find VertexProgram '%s'\n",
                    make);
}

void VProgramClearAll()
{
  ClearAll(sVPrograms);
}

CPShader* PShaderForName(const char* name, int findOnly, CPShader* (*make)())
{
  return FindOrMake(sPShaders, name ? name : "", findOnly, "Couldn't find Pixel Shader '%s'\n",
                    make);
}

void PShaderClearAll()
{
  ClearAll(sPShaders);
}

int VProgramCount() { return sVPrograms.Num(); }
CVProgram* VProgramAt(int i) { return sVPrograms[i]; }
int PShaderCount() { return sPShaders.Num(); }
CPShader* PShaderAt(int i) { return sPShaders[i]; }
