// The registries of vertex programs and pixel shaders that every back-end's factories keep, the
// bases' neutral bodies, and the parameter blocks of vertex programs.
#include "RenderDll/Common/Effectors/HWShaders.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/Effectors/EffectorInternal.h"
#include "RenderDll/Common/Batch/RenderBatchEval.h"
#include "Shared/Parser.h"
#include "Shared/RendMemory.h"

namespace
{
// Registry of vertex programs: index i holds the program whose mId is i, or null after that
// program was destroyed.
TArray<CVProgram*> sVPrograms;
TArray<CPShader*> sPShaders;

template <class T>
T* FindOrMake(TArray<T*>& reg, const char* name, int mustExist, const char* missing, T* (*make)(),
             bool emptyIsName)
{
  if (!name || (!*name && !emptyIsName))
    return nullptr;
  // Names are kept to 63 characters, so a longer one finds the entry it made.
  char key[sizeof(T::mName)];
  snprintf(key, sizeof(key), "%s", name);
  // Linear search ignoring case; null slots left by destroyed entries are skipped, and the first
  // match is returned.
  for (int i = 0; i < reg.Num(); i++)
    if (reg[i] && !_stricmp(reg[i]->mName, key))
      return reg[i];
  if (mustExist)
  {
    // The message gets the name as passed, not the shortened key.
    gpConsole->LevelPrintf(3, missing, name);
    return nullptr;
  }
  // With a null `make` a missing name yields null even when `mustExist` is 0.
  T* p = make ? make() : nullptr;
  if (!p)
    return nullptr;
  memcpy(p->mName, key, sizeof(key));
  // AddElem appends, so the id is the index the entry is about to take.
  p->mId = reg.Num();
  if (reg.AddElem(p) < 0)
  {
    // Reset so that Unregister in the destructor empties no slot.
    p->mId = -1;
    RendDestroy(p);
    return nullptr;
  }
  return p;
}

// A destroyed entry empties the slot of its id; nothing moves, so other ids stay valid.
template <class T>
void Unregister(TArray<T*>& reg, T* p)
{
  // Only when the slot still holds this object; an entry never added, or one whose slot holds
  // another, leaves the registry as is.
  if (p->mId >= 0 && p->mId < reg.Num() && reg[p->mId] == p)
    reg[p->mId] = nullptr;
}

template <class T>
void ClearAll(TArray<T*>& reg)
{
  // Each destructor empties its own slot, but Num stays the same, so the loop visits every index;
  // after Free, new ids start again at 0.
  for (int i = 0; i < reg.Num(); i++)
    RendDestroy(reg[i]);
  reg.Free();
}
}  // namespace

CVProgram::~CVProgram()
{
  Unregister(sVPrograms, this);
}
int CVProgram::mfCompile(char*, SEffector*) { return 0; }
int CVProgram::mfActivate() { return 0; }
int CVProgram::mfSet(int) { return 0; }

CPShader::~CPShader()
{
  Unregister(sPShaders, this);
}
int CPShader::mfCompile(char*, SEffector*) { return 0; }
int CPShader::mfActivate() { return 0; }
int CPShader::mfSet(int) { return 0; }

CVProgram* VProgramForName(const char* name, int mustExist, CVProgram* (*make)(), bool emptyIsName)
{
  return FindOrMake(sVPrograms, name, mustExist, "Couldn't find VertexProgram '%s'\n", make, emptyIsName);
}

void VProgramClearAll()
{
  ClearAll(sVPrograms);
}

CPShader* PShaderForName(const char* name, int mustExist, CPShader* (*make)(), bool emptyIsName)
{
  return FindOrMake(sPShaders, name, mustExist, "Couldn't find Pixel Shader '%s'\n", make, emptyIsName);
}

void PShaderClearAll()
{
  ClearAll(sPShaders);
}

int VProgramCount() { return sVPrograms.Num(); }
// Null for an index out of range as well as for an emptied slot.
CVProgram* VProgramAt(int i) { return i >= 0 && i < sVPrograms.Num() ? sVPrograms[i] : nullptr; }
int PShaderCount() { return sPShaders.Num(); }
CPShader* PShaderAt(int i) { return i >= 0 && i < sPShaders.Num() ? sPShaders[i] : nullptr; }

char* CopyScriptFrom(const char* section, const char* header, bool report, bool* missing)
{
  // From the first occurrence of `header` to the section's terminator: for "xx !!VP1.0 abc" the
  // copy is "!!VP1.0 abc".
  const char* from = section ? strstr(section, header) : nullptr;
  // `*missing` is false when the header was found but the copy could not be allocated.
  if (missing)
    *missing = !from;
  if (!from)
  {
    if (report)
      gpConsole->LevelPrintf(3, "Invalid script\n");
    return nullptr;
  }
  size_t n = strlen(from) + 1;
  char* copy = (char*)RendNew(n);
  if (copy)
    memcpy(copy, from, n);
  return copy;
}

// ---- parameter blocks ----

float CParamCompWave::mfGet()
{
  return EvalWaveForm(&mWave);
}

namespace
{
// A component object in host memory, zeroed.
template <class T>
T* NewComp()
{
  void* block = RendNew(sizeof(T));
  if (!block)
    return nullptr;
  memset(block, 0, sizeof(T));
  // Constructed in place over the zeroed block so the object's virtual mfGet is set up.
  return new (block) T();
}

void SetComp(SShaderParam* param, int slot, CParamComp* comp)
{
  // Frees any component the slot held, so reading a slot twice keeps only the later one.
  RendDelete(param->mComps[slot]);
  param->mComps[slot] = comp;
}
}  // namespace

int ParseParamComp(int slot, SShaderParam* param, const char* type, char* text, SEffector* ef)
{
  if (slot < 0 || slot > 3 || !param)
    return 0;
  // Writable empty text for a wave form given no text.
  char empty[1] = {0};
  if (type && *type)
  {
    if (_stricmp(type, "Wave"))
    {
      gpConsole->LevelPrintf(3, "Unknown component type '%s' for params section in Effector '%s'\n", type,
                             ef ? ef->mName : "");
      return 0;
    }
    CParamCompWave* wave = NewComp<CParamCompWave>();
    if (!wave)
      return 0;
    gEf.mfCompileWaveForm(&wave->mWave, text ? text : empty);
    SetComp(param, slot, wave);
    return 1;
  }
  // No type name: a constant; null text reads as 0.0.
  CParamCompConst* value = NewComp<CParamCompConst>();
  if (!value)
    return 0;
  value->mValue = text ? ParseGetFloat(text) : 0.0f;
  SetComp(param, slot, value);
  return 1;
}

int ParseParamBlock(char* text, SEffector* ef, TArray<SShaderParam>& params)
{
  static const SParseToken kKeywords[] = {{1, "Reg"}, {2, "All"}, {3, "Comp"}, {0, nullptr}};
  // mReg stays -1 unless a Reg keyword supplies one; such a record is still appended but never
  // loaded.
  SShaderParam param = {-1, {nullptr, nullptr, nullptr, nullptr}};
  int next = 0;
  char* cur = text;
  char* name;
  char* data;
  int id;
  while (cur && (id = ParseGetObject(&cur, kKeywords, &name, &data)) > 0)
  {
    if (id == 1)
    {
      char* v = EfValue(name, data);
      if (EfEmpty(v))
        gpConsole->LevelPrintf(3, "Missing Reg parameter for Params section in Effector '%s'\n",
                               ef ? ef->mName : "");
      else
        param.mReg = ParseGetInt(v);
    }
    else if (id == 3)
    {
      // The slot advances whether or not a component was stored; a fifth is ignored.
      if (next < 4)
        ParseParamComp(next++, &param, name, data, ef);
    }
    else
    {
      // Reading a wave form writes into its text: each slot reads a fresh copy.
      const std::string value = data ? data : "";
      // All does not advance `next`: after Comp, All, Comp the second Comp replaces slot 1, which
      // All had filled.
      for (int slot = next; slot < 4; slot++)
      {
        std::string copy = value;
        ParseParamComp(slot, &param, name, data ? copy.data() : nullptr, ef);
      }
    }
  }
  // If the record cannot be appended its components are freed, and the result is still 1.
  if (params.AddElem(param) < 0)
  {
    for (CParamComp*& comp : param.mComps)
      RendDelete(comp);
  }
  return 1;
}

void EvalShaderParam(const SShaderParam& param, float out[4])
{
  for (int i = 0; i < 4; i++)
    out[i] = param.mComps[i] ? param.mComps[i]->mfGet() : 0.0f;
}

void FreeShaderParams(TArray<SShaderParam>& params)
{
  for (int i = 0; i < params.Num(); i++)
    for (CParamComp*& comp : params[i].mComps)
    {
      // Nulled after freeing so the records hold no dangling pointers before the array goes.
      RendDelete(comp);
      comp = nullptr;
    }
  params.Free();
}
