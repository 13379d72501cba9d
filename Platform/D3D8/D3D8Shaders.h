// The stand-in device's shaders: declarations and token streams read and checked, and the GL
// program texts they become at draw time (ARB vertex and fragment programs, which Mesa runs).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Platform/D3D8/D3D8.h"

// One input register of a vertex shader, read from stream 0.
struct SD3DVertexElement
{
  int mnRegister;    // 0..15: vertex.attrib[n]
  DWORD mType;       // D3DVSDT_*
  UINT mnOffset;     // bytes from the vertex's start
};

// What a vertex declaration says.
struct SD3DDeclaration
{
  std::vector<SD3DVertexElement> mElements;
  UINT mnBytes = 0;                    // bytes of a vertex that the elements and skips cover
  struct SConst
  {
    DWORD mnRegister;
    float mValue[4];
  };
  std::vector<SConst> mConstants;      // loaded when the shader is made
};

// Reads `count` declaration tokens, which must hold D3DVSD_END(); constants must lie below
// `constants`. False with the reason in `why`.
bool D3D8ReadDeclaration(const DWORD* tokens, size_t count, DWORD constants, SD3DDeclaration* out,
                         std::string* why);
// Reads a shader's token stream up to its end token, reading no more than `count` words; every
// instruction, register and length is checked. The tokens, end token included, go to `out`.
bool D3D8ReadFunction(const DWORD* tokens, size_t count, bool pixel, std::vector<DWORD>* out,
                      std::string* why);

// How a pixel shader's stage samples, which its program text depends on.
enum ED3DStageKind
{
  eSK_2D = 0,
  eSK_Cube = 1,
  eSK_Signed = 2,   // 2D, bytes that are signed offsets (V8U8)
};
// The GL program texts of checked token streams. `stageKinds` holds two bits per stage.
std::string D3D8VertexProgramText(const std::vector<DWORD>& tokens);
std::string D3D8FragmentProgramText(const std::vector<DWORD>& tokens, unsigned stageKinds);

// Mesa 22 (Debian 12's), as it binds a draw's textures, reads a flag 288 bytes into the fragment
// program's GLSL data. An ARB program keeps its instruction list (40 bytes an instruction) where a
// GLSL one keeps the pointer to that data, so the read lands 288 bytes into the list: past its end
// in a program of fewer than 8 instructions. Mesa merely takes a wrong flag from there, but where
// the list ends a mapping the draw faults. Every ARB fragment program the stand-in makes has at
// least this many instructions, twice what holds the read inside the list.
const int kD3D8FragmentProgramInstructions = 16;
// `text`, a whole ARB fragment program, with instructions that change nothing added before its
// END up to kD3D8FragmentProgramInstructions.
std::string D3D8PadFragmentProgram(std::string text);

struct SD3DShader
{
  bool mbPixel = false;
  std::vector<DWORD> mTokens;                 // checked, end token included
  SD3DDeclaration mDeclaration;               // vertex shaders
  std::map<unsigned, unsigned> mPrograms;     // GL program name by stage kinds (vertex: key 0)
  bool mbFailed = false;                      // GL refused its text: draws go without it
};

struct SD3DShaderTable
{
  std::map<DWORD, SD3DShader> mShaders;       // by handle: odd for vertex shaders, even for pixel
  DWORD mnNext = 0;                           // handles made so far
  std::vector<float> mVertexConstants;        // four floats a register, caps' count
  float mPixelConstants[D3DPS_CONSTANTS * 4] = {};
  std::vector<unsigned> mOrphans[2];          // GL vertex, fragment programs of deleted shaders
  bool mbVertexOn = false, mbFragmentOn = false;   // GL programs enabled by the last draw
  std::string mLastError;                     // why the last shader was refused
};
