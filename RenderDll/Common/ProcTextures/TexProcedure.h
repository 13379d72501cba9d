// Procedural textures: compact simulations that draw an 8-bit image at their own rate and hand it
// to the renderer as the picture of the texture of each layer that names them. The registry by
// name and type, and the base every kind derives from.
#pragma once

#include <cstdint>

struct STexLayer;
struct STexPic;

// Procedure types (CTexProcedure::meType); any other code is named "Unknown".
enum eTexProcType
{
  eTPT_Unknown = 1,      // "Unknown": the plain base
  eTPT_WaterBase = 2,    // "WaterBase"
  eTPT_Water = 3,        // "Water"
  eTPT_WaterPhong = 4,   // "WaterPhong"
  eTPT_Sparks = 5,       // "Sparks": its texture loads without mipmaps
  eTPT_Glass = 6,        // "Glass"
};

class CTexProcedure
{
public:
  virtual ~CTexProcedure();
  virtual int mfLoad(char* text);             // 1: reads the procedure's parameters

  int mId;                    // index in the registry
  int meType;                 // eTexProcType
  char mName[64];             // at most 63 characters
  uint32_t mFlags;            // 0x1 draws an 8-bit image, 0x2 a pixel procedure, 0x4 the image
                              // changed and waits for its upload, 0x8 may go to the renderer as
                              // paletted data
  int mbBumpOnly;             // the layer keeps its texture; the image feeds only the bump pass
  uint8_t mnPreFrames;        // untimed frames run before the timed one
  uint8_t mnPreFramesDone;
  float mFrameRate;           // frames a second
  float mTriggerRate;         // the rate whose period the accumulated time must reach
  float mAccumTime;           // seconds accumulated towards the next frame
  float mLastTime;            // shader time of the last update, seconds
  uint8_t mWidthShift;        // log2 of mWidth
  uint8_t mHeightShift;       // log2 of mHeight
  int mWidth, mHeight;        // image size in texels, powers of two
  int mUsedWidth, mUsedHeight;  // the part of the image the kind draws
  STexPic* mSource;           // texture of the layer last bound; not owned
  uint8_t* mpImage;           // the 8-bit image, mWidth x mHeight; null while nothing is drawn

  // Binds the layer's texture for the shader time: the picture of the procedure would be
  // uploaded into it first.
  virtual void mfSetTexture(double time, STexLayer* layer, int flags);

  // The registered procedure of that name (without case, whatever its type), else a new one of
  // the type (1 to 6); type 0 only looks up.
  static CTexProcedure* mfForName(const char* name, int type);
  // A new procedure of a type named by `className` ("Water", "WaterPhong", "WaterBase", "Sparks",
  // "Glass", "Unknown"), else null.
  static CTexProcedure* mfCreate(const char* className, const char* name);
  static void mfClearAll();
  // Forgets every procedure's bound texture: the textures are being rebuilt.
  static void mfUnbindAll();
  static int mfCount();
  // The registry itself (its list of procedures), as the host's tools read it.
  static void* mfRegistry();
};
