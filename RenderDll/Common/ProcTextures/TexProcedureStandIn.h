// Stand-in for the procedural textures until their own code arrives: a registry by name whose
// procedures keep the fields the effector layers read, and that load no parameters.
#pragma once

class CTexProcedure
{
public:
  virtual ~CTexProcedure();
  virtual int mfLoad(char* text);             // 1: reads the procedure's parameters

  char mName[64];
  int mnKind;                 // kind 5 loads its texture without mipmaps
  int mFlags;                 // 0x8: a paletted texture is wanted
  int mnWidth, mnHeight;      // size of its texture

  // The registered procedure of that name (without case), else a new one of the type.
  static CTexProcedure* mfForName(const char* name, int type);
  // A new procedure of a known class ("Water", "WaterPhong", "Sparks", "Glass"), else null.
  static CTexProcedure* mfCreate(const char* className, const char* name);
  static void mfClearAll();
  static int mfCount();
};
