// Stand-in for the procedural textures until their own code arrives: a registry by name whose
// procedures keep the fields the effector layers read, that load no parameters and that draw
// nothing: a bound layer shows its texture unchanged.
#pragma once

#include <cstdint>

struct STexLayer;
struct STexPic;

class CTexProcedure
{
public:
  virtual ~CTexProcedure();
  virtual int mfLoad(char* text);             // 1: reads the procedure's parameters

  char mName[64];
  int mnKind;                 // kind 5 loads its texture without mipmaps
  int mFlags;                 // 0x8: a paletted texture is wanted
  int mnWidth, mnHeight;      // size of its texture
  uint8_t* mpImage;           // its 8-bit picture, mnWidth x mnHeight; null while nothing is drawn
  STexPic* mSource;           // texture of the layer last bound; not owned
  double mLastTime;           // shader time of the last bind, seconds

  // Binds the layer's texture for the shader time: the picture of the procedure would be
  // uploaded into it first.
  virtual void mfSetTexture(double time, STexLayer* layer, int flags);

  // The registered procedure of that name (without case), else a new one of the type.
  static CTexProcedure* mfForName(const char* name, int type);
  // A new procedure of a known class ("Water", "WaterPhong", "Sparks", "Glass"), else null.
  static CTexProcedure* mfCreate(const char* className, const char* name);
  static void mfClearAll();
  // Forgets every procedure's bound texture: the textures are being rebuilt.
  static void mfUnbindAll();
  static int mfCount();
};
