// Procedural textures: compact simulations that draw an 8-bit image at their own rate and hand it
// to the renderer as the picture of the texture of each layer that names them. The registry by
// name and type, the base every kind derives from, the tables and generator all kinds share, and
// the two filter kernels.
#pragma once

#include <cstdint>

#include "Shared/Parser.h"
#include "Shared/TArray.h"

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

// CTexProcedure::mFlags.
enum : uint32_t
{
  PRF_PIXELS = 0x1,      // draws an 8-bit image
  PRF_PIXELPROC = 0x2,   // a CPixelProcedure
  PRF_UPDATED = 0x4,     // the image changed at the last update and waits for its upload
  PRF_PALETTED = 0x8,    // the image may go to the renderer as paletted data
  PRF_RELOAD = 0x10,     // the texture lost the image with the device (a restart): the next bind
                         // uploads it as it is, without a step
};

// Past this many registered procedures a creation still succeeds, with a warning.
const int MAX_PROCEDURES = 1024;
// The side of the conversion buffer gProcScratch, and so the largest procedure side.
const int PROC_MAX_SIDE = 256;

class CTexProcedure
{
public:
  CTexProcedure();

  // The virtual operations, in slot order.
  virtual void mfTick(float elapsed);         // 0: runs the frames that the elapsed time is worth
  virtual int mfLoad(char* text);             // 1: reads the keywords (the text is modified)
  virtual void mfRelease();                   // 2: empties its registry slot and deletes itself
  virtual int mfGetName(char* out);           // 3: "Type::Name" into at least 80 bytes; length
  virtual ~CTexProcedure();                   // 4
  virtual void mfReset(int flags);            // 5: kinds: 0x1 removes drops or sparks, 0x2 levels
  virtual void mfReserved6(int a, int b);     // 6: nothing, in every kind
  virtual void mfFrame(int repeat);           // 7: one frame; repeat 1 redraws without a step
  virtual void mfTouch(int flags, float x, float y);     // 8: the host's pointer
  virtual void mfTouchDot(int flags, float x, float y);  // 9
  virtual void mfUpdate(double time, int force);         // 10: ticks to the shader time
  virtual void mfPostLoad();                  // 11: checks and derives what the keywords set
  virtual void mfUpload(int bindFlags);       // 12: the image into the bound texture, or a bind

  int mId;                    // index in mProcs
  int meType;                 // eTexProcType
  char mName[64];             // at most 63 characters
  uint32_t mFlags;            // PRF_*
  int mbBumpOnly;             // the layer keeps its texture; the image feeds only the bump pass
  uint8_t mnPreFrames;        // untimed frames run before the timed one (only the host sets it)
  uint8_t mnPreFramesDone;    // how many of them have run
  float mFrameRate;           // frames a second ("FrameRate"); 15 when unset
  float mTriggerRate;         // the rate whose period the accumulated time must reach
  float mAccumTime;           // seconds accumulated towards the next frame
  float mLastTime;            // shader time of the last update, seconds
  uint8_t mWidthShift;        // log2 of mWidth
  uint8_t mHeightShift;       // log2 of mHeight
  int mWidth, mHeight;        // image size in texels ("USize", "VSize"): powers of two up to
                              // PROC_MAX_SIDE, 0 after a refused size
  int mUsedWidth, mUsedHeight;  // the same keywords, clamped to the size at post-load
  STexPic* mSource;           // texture of the layer last bound; not owned
  uint8_t* mpImage;           // the 8-bit image, mWidth x mHeight, rows of mWidth bytes; owned by
                              // the kind (Sparks points it at the bound texture's own picture)

  // The bind of a layer that names this procedure, at the shader time `time` in seconds: the
  // procedure catches up with the time and its image goes into the layer's texture, or the
  // texture is bound as it is when the procedure cannot draw into it.
  void mfSetTexture(double time, STexLayer* layer, int bindFlags);

  // The registry: entries keep their index for its life; a released one leaves a null slot.
  static TArray<CTexProcedure*> mProcs;
  // A new registered procedure of type 1 to 6; null for another type or without memory.
  static CTexProcedure* mfAlloc(int type);
  // The registered procedure of that name (without case, whatever its type), else a new one of
  // the type; type 0 only looks up.
  static CTexProcedure* mfForName(const char* name, int type);
  // A procedure of the type named by `className` ("Water", "WaterPhong", "WaterBase", "Sparks",
  // "Glass", "Unknown"), found or made by mfForName; null for another class name.
  static CTexProcedure* mfCreate(const char* className, const char* name);
  // Deletes every procedure of the list and frees it.
  static void mfClearProcs(TArray<CTexProcedure*>& procs);
  static void mfClearAll();
  // Forgets every procedure's bound texture: the textures are being rebuilt.
  static void mfUnbindAll();
  // Forgets `tex` as the bound texture of every procedure bound to it (all of them for null): the
  // record is taken for another picture.
  static void mfUnbindFrom(const STexPic* tex);
  // The device's textures go while their records stay (a restart): every procedure stays bound and
  // runs on from where it was, a drawing one giving its image to its texture again at the next
  // bind. Sparks draw on the texture's own indices, which its record keeps (mfDrawsOn).
  static void mfHoldPictures();
  // True when a procedure's image is the record's own indices (Sparks).
  static bool mfDrawsOn(const STexPic* tex);
  static int mfCount();
  // The registry itself, as the host's tools read it.
  static void* mfRegistry();
  // The name of a type code; "Unknown" for any code outside 1..6.
  static const char* mfTypeName(int type);

protected:
  // Binds mSource as it is.
  void mfBindSource(int bindFlags);
  // Whether the texture can take this procedure's image: a drawing kind needs the texture's own
  // picture at the procedure's size.
  bool mfAccepts(const STexPic* tex) const;
  // The value of a keyword that takes one, else null after the missing-argument report, which
  // names the keyword as `keyword`.
  char* mfValue(char* name, char* data, const char* keyword) const;
  // The keywords every kind reads the same way ("USize", "VSize", "FrameRate"), by the ids
  // PRK_USIZE to PRK_FRAMERATE; false for another id.
  bool mfCommonKeyword(int id, char* value);
  // Reads every object of a keyword text with `table`, handing each known one to `fn` (id, name,
  // data); unknown keywords are reported by the parser and skipped.
  template <class F>
  static void mfParse(char* text, const SParseToken* table, F&& fn)
  {
    char* cur = text;
    while (cur && *cur)
    {
      char* name = nullptr;
      char* data = nullptr;
      const char* before = cur;
      int id = ParseGetObject(&cur, table, &name, &data);
      if (id == -2 || (id == 0 && cur == before))
        break;
      if (id > 0)
        fn(id, name, data);
    }
  }
};

// Keyword ids that every kind's table shares.
enum
{
  PRK_USIZE = 1,
  PRK_VSIZE = 2,
  PRK_FRAMERATE = 3,
  PRK_KIND = 10,        // the first id of a kind's own keywords
};

// Base of every drawing kind.
class CPixelProcedure : public CTexProcedure
{
public:
  CPixelProcedure();

  virtual void mfSetPixel(int x, int y, float value);   // 13: the host's; empty here

  // Builds the shared tables once (gbProcTablesBuilt).
  static void mfInitTables();

  int mWidthMask, mHeightMask;  // mWidth - 1, mHeight - 1
  int mnFrame;                  // frames of the simulation
  uint8_t mCounter[2];          // the kinds' own: water counts its run-time drops in [0]; sparks
                                // keep the pulse phase in [0] (mPulsePhase) and the frame phase
                                // in [1] (mFramePhase)

protected:
  // The kind's post-load start: the base one, then the masks.
  void mfPixelPostLoad();
  // Frees mpImage and makes a cleared one of the procedure's size (null when it has none).
  void mfNewImage();
};

// Shared tables of all kinds, built by CPixelProcedure::mfInitTables.
extern uint8_t gProcSine[256];        // truncate(sin(2 pi i / 256) x 127.5 + 127.45)
extern uint8_t gProcCosine[256];      // the same with cos
extern uint8_t gProcSineBright[256];  // gProcSine + 32, at most 255
extern uint8_t gProcRandom[512];      // low bytes of successive draws of the generator
extern int gProcRandomPos;            // byte offset of the last word TexProcRand wrote
extern int gbProcTablesBuilt;         // 0 until the first pixel procedure builds the tables
// The upload's conversion buffer, 256 x 256 texels; the back-end's uploads use it too, and
// nothing keeps data in it between calls.
extern uint32_t gProcScratch[PROC_MAX_SIDE * PROC_MAX_SIDE];

// The procedures' own fast generator over the first 256 bytes of gProcRandom.
uint32_t TexProcRand();

// One step of the water height field of w x h / 2 bytes (two buffers side by side in each row)
// and one value per image texel through the wave table; `direction` is the low bit of the frame
// count. w and h are powers of two from 8 to 256.
void ProcFilterWater(uint8_t* image, uint8_t* field, const uint8_t* waveTable,
                     const uint8_t* clampTable, int w, int h, int direction);
// Spreads and cools the sparks picture in place through the 1024-entry heat table; `rising`
// moves it up a row. w and h are powers of two up to 256.
void ProcFilterSparks(uint8_t* picture, const uint8_t* heatTable, int w, int h, int rising);
