// Parvane's pixel shaders: register-combiner and texture-shader scripts, run through our nvparse
// either at every use (dynamic sections) or once into a GL command stream that is replayed at
// every use (static sections).
#pragma once

#include <cstdint>

#include "RenderDll/Common/Effectors/HWShaders.h"
#include "Shared/TArray.h"

// Bits of CPShader_GL::mFlags.
enum
{
  PSF_TS_DYNAMIC = 0x1,  // the texture-shader script runs the parser at every use
  PSF_RC_DYNAMIC = 0x2,  // the combiner script runs the parser at every use
};

class CPShader_GL : public CPShader
{
public:
  ~CPShader_GL() override;
  // Reads the sections TShaderStat, TShaderDyn, CombinersStat, CombinersDyn. Always 1.
  int mfCompile(char* text, SEffector* ef) override;
  // Records the static scripts into streams, once; 1.
  int mfActivate() override;
  // Switches the combiners and texture shaders on with this shader's set-up, or both off. 0 when
  // the shader was never activated.
  int mfSet(int enable) override;

  int mbActivated;        // 1 after mfActivate
  int mFlags;             // PSF_
  char* mpTSScript;       // from "!!TS1.0" to the end of its section; owned, null when none
  uint8_t* mpTSStream;    // recorded from the static texture-shader script; owned, null when none
  char* mpRCScript;       // from "!!RC1.0" on; owned
  uint8_t* mpRCStream;    // recorded from the static combiner script; owned
};

// GL command stream: records of an opcode byte and its arguments, packed little-endian, ended by
// a 0 byte. Enumerants are 16 bits, glCombinerParameteriNV's value 32 bits, floats 32-bit IEEE,
// booleans one byte.
enum EGLStreamOp
{
  GLS_END = 0,
  GLS_TEXENVI = 1,                   // 7 bytes: target, pname, param (16 bits each)
  GLS_TEXENVF = 2,                   // 9: target, pname, float
  GLS_TEXENVFV = 3,                  // 21: target, pname, four floats
  GLS_ACTIVETEXTURE = 4,             // 3: texture
  GLS_COMBINERINPUT = 5,             // 13: stage, portion, variable, input, mapping, usage
  GLS_COMBINEROUTPUT = 6,            // 18: stage, portion, ab, cd, sum, scale, bias, then the
                                     //     three booleans abDot, cdDot, muxSum
  GLS_COMBINERPARAMETERFV = 7,       // 19: pname, four floats
  GLS_COMBINERPARAMETERI = 8,        // 7: pname, 32-bit param
  GLS_FINALCOMBINERINPUT = 9,        // 9: variable, input, mapping, usage
  GLS_COMBINERSTAGEPARAMETERFV = 10, // 21: stage, pname, four floats
  GLS_DISABLE = 11,                  // 3: cap
  GLS_ENABLE = 12,                   // 3: cap
};

// Set once a texture-shader script passed the device check: later ones skip the capability test.
extern int gbNVParseTSInitialized;

// Parses one script, "!!RC1.0" or "!!TS1.0" and its program. With `record` the twelve entry
// points of the stream's opcodes are swapped for recorders for the run, so that the calls append
// to `record` instead of reaching the driver. The error list (NVParseError) says what went
// wrong; 1 when the program's calls were issued or recorded.
int nvparse(const char* script, TArray<uint8_t>* record);
// Replays a stream through the dispatch table: 1 at its end byte, 0 at an unknown opcode.
int GL_PlayStream(const uint8_t* stream);
// Prints every line of the error list at level 3.
void GL_PrintNVParseErrors();
