// Vertex programs and pixel shaders: each back-end keeps a registry of them by name. The effector
// compiler declares them (text by name) and names them from hardware sections.
#pragma once

struct SEffector;

class CVProgram
{
public:
  virtual ~CVProgram();                                     // 0
  virtual int mfCompile(char* text, SEffector* ef);         // 1: 0 on failure
  virtual void mfActivate();                                // 2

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

  static CPShader* mfForName(const char* name, int findOnly);
  static void mfClearAll();

  char mName[64];
  char* mpText;
  int mbCompiled;
  int mnActivations;
};

// The registries, in declaration order (for listings).
int VProgramCount();
CVProgram* VProgramAt(int i);
int PShaderCount();
CPShader* PShaderAt(int i);
