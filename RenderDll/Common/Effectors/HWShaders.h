// Vertex programs and pixel shaders: the bases both back-ends derive their programs from, the
// registries each back-end keeps of them by name, and the parameter blocks (constant registers
// filled from constants or wave forms) that the vertex programs of both back-ends load. The
// effector compiler declares programs and shaders by name in hardware sections and names them
// from hardware layers; the factories and the clearing are back-end operations (BackEnd.h).
#pragma once

#include "RenderDll/Common/Effectors/Effector.h"
#include "Shared/Parser.h"
#include "Shared/RendMemory.h"
#include "Shared/TArray.h"

struct SEffector;

// A vertex program. The base's compile, activation and switch do nothing and give 0.
class CVProgram
{
public:
  virtual ~CVProgram();                                     // 0: leaves the registry
  virtual int mfCompile(char* text, SEffector* ef);         // 1: 1 on success
  virtual int mfActivate();                                 // 2: once, when a layer uses it
  virtual int mfSet(int enable);                            // 3: around the geometry it draws

  // The registered program of that name (ignoring case); with `mustExist` 1 none is created and
  // a missing one is reported, with 0 a missing one is created and registered. Null for a null
  // or empty name.
  static CVProgram* mfForName(const char* name, int mustExist);
  // Destroys every registered program and frees the registry.
  static void mfClearAll();

  int mId;                    // index in the registry
  char mName[64];
  int mbSetUp;                // 1 after the first activation
};

// A pixel shader. The base's compile, activation and switch do nothing and give 0.
class CPShader
{
public:
  virtual ~CPShader();                                      // 0: leaves the registry
  virtual int mfCompile(char* text, SEffector* ef);         // 1: 1 on success
  virtual int mfActivate();                                 // 2
  virtual int mfSet(int enable);                            // 3

  static CPShader* mfForName(const char* name, int mustExist);
  static void mfClearAll();

  int mId;                    // index in the registry
  char mName[64];
};

// The registries the back-ends' factories keep, one of each kind. Entries never move: an entry's
// id is its index, a destroyed entry leaves an empty slot, and lookups skip empty slots. Not
// found and `mustExist` 0: a new entry from `make` (the back-end's own object, host-allocated and
// zeroed), named (63 characters at most) and given the next id. A null name gives null; an empty
// one too unless `emptyIsName` (Direct3D looks an empty name up like any other). Clearing
// destroys every entry and frees the array.
CVProgram* VProgramForName(const char* name, int mustExist, CVProgram* (*make)(), bool emptyIsName = false);
void VProgramClearAll();
CPShader* PShaderForName(const char* name, int mustExist, CPShader* (*make)(), bool emptyIsName = false);
void PShaderClearAll();

// The program text of a Script section, from its `header` ("!!VP1.0", "vs.1.0", ...) to the
// section's end, in a new host block the caller owns. Null when the section lacks the header
// (reported as "Invalid script\n" at level 3 when `report`) or memory runs out; `*missing` says
// which when given.
char* CopyScriptFrom(const char* section, const char* header, bool report, bool* missing = nullptr);

// The registries' slots, empty ones included (for listings).
int VProgramCount();
CVProgram* VProgramAt(int i);
int PShaderCount();
CPShader* PShaderAt(int i);

// ---- parameter blocks ----

// One component of a constant register, evaluated at each load. Host-allocated; freed with
// RendDelete together with its parameter record (the components hold no resources).
class CParamComp
{
public:
  virtual float mfGet() = 0;
};

class CParamCompConst : public CParamComp
{
public:
  float mfGet() override { return mValue; }
  float mValue;
};

// A wave form evaluated at the frame time.
class CParamCompWave : public CParamComp
{
public:
  float mfGet() override;
  SWaveForm mWave;
};

// A constant register that the renderer loads: four components, an empty one reading 0.0.
struct SShaderParam
{
  int mReg;                   // register; -1 when the block named none (then it is not loaded)
  CParamComp* mComps[4];      // x, y, z, w; owned, null when empty
};

// Reads one component into slot 0 to 3 of `param`: with the type name "Wave" (any case) a wave
// form read from `text`, with no type name a constant read from `text`; any other type name is
// reported. 1 when a component was stored (replacing the slot's earlier one), 0 otherwise.
int ParseParamComp(int slot, SShaderParam* param, const char* type, char* text, SEffector* ef);
// Reads one parameter block ("Reg", "Comp" for the next slot, "All" for every slot from the next
// one on) and appends its record to `params`. Always 1: faults in the block are reported and the
// entry skipped.
int ParseParamBlock(char* text, SEffector* ef, TArray<SShaderParam>& params);
// The four components' values.
void EvalShaderParam(const SShaderParam& param, float out[4]);
// Evaluates every record that names a register into `scratch` and hands it to `load` (register,
// scratch): how each back-end loads a parameter array into its constant registers.
template <class Load>
void LoadShaderParams(const TArray<SShaderParam>& params, float scratch[4], Load load)
{
  for (int i = 0; i < params.Num(); i++)
  {
    if (params[i].mReg < 0)
      continue;
    EvalShaderParam(params[i], scratch);
    load(params[i].mReg, scratch);
  }
}
// Frees the components of every record and the array.
void FreeShaderParams(TArray<SShaderParam>& params);

// Reads the sections of a program or shader declaration (the body of DeclareVProgram or
// DeclarePShader) through `keywords`, whose ids the back-ends' tables share: 2 the Script section,
// copied from its `header` on into *script (an earlier copy freed; a host block the caller owns),
// 3 and 4 the parameter blocks StatParam and DynParam, appended to `stat` and `dyn`; any other
// keyword goes to `other` (id, name, data). False when a Script section lacks the header
// ("Invalid script" at level 3): the back-end then drops the declaration.
template <class Other>
bool ReadProgramSections(char* text, const SParseToken* keywords, const char* header, SEffector* ef,
                         char** script, TArray<SShaderParam>& stat, TArray<SShaderParam>& dyn, Other other)
{
  char* cur = text;
  char* name;
  char* data;
  int id;
  while (cur && (id = ParseGetObject(&cur, keywords, &name, &data)) > 0)
  {
    if (id == 2)
    {
      bool missing = false;
      char* copy = CopyScriptFrom(data, header, true, &missing);
      if (missing)
        return false;
      if (!copy)
        continue;
      RendDelete(*script);
      *script = copy;
    }
    else if (id == 3 || id == 4)
      ParseParamBlock(data, ef, id == 4 ? dyn : stat);
    else
      other(id, name, data);
  }
  return true;
}
