// Vertex programs and pixel shaders: each back-end keeps a registry of them by name. The effector
// compiler declares them (text by name) and names them from hardware sections. The factories and
// the clearing are back-end operations (BackEnd.h); the registry they keep is the common one
// below.
#pragma once

struct SEffector;

class CVProgram
{
public:
  virtual ~CVProgram();                                     // 0
  virtual int mfCompile(char* text, SEffector* ef);         // 1: 0 on failure
  virtual void mfActivate();                                // 2
  // Switches the program on (1) or off (0) for the draws that follow; 0 when it was never
  // activated.
  virtual int mfSet(int enable);                            // 3

  // The registered program of that name; with `findOnly` 1 none is created and a missing one is
  // reported, with 0 a missing one is created and registered.
  static CVProgram* mfForName(const char* name, int findOnly);
  static void mfClearAll();

  char mName[64];
  char* mpText;               // the declaration's text (host allocation), null until compiled
  int mbCompiled;             // 1 once the back-end has built the program
  int mnActivations;
};

class CPShader
{
public:
  virtual ~CPShader();
  virtual int mfCompile(char* text, SEffector* ef);
  virtual void mfActivate();
  virtual int mfSet(int enable);

  static CPShader* mfForName(const char* name, int findOnly);
  static void mfClearAll();

  char mName[64];
  char* mpText;
  int mbCompiled;
  int mnActivations;
};

// The registries the back-ends' factories keep. By name (without case): the entry of that name;
// else, with `findOnly` 0, a new one from `make` (the back-end's own object, host-allocated)
// entered under the name, not compiled; else null after the "Couldn't find" message. A destroyed
// entry leaves its registry itself; clearing destroys every entry, newest first.
CVProgram* VProgramForName(const char* name, int findOnly, CVProgram* (*make)());
void VProgramClearAll();
CPShader* PShaderForName(const char* name, int findOnly, CPShader* (*make)());
void PShaderClearAll();

// The registries, in declaration order (for listings).
int VProgramCount();
CVProgram* VProgramAt(int i);
int PShaderCount();
CPShader* PShaderAt(int i);
