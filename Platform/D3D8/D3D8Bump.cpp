// The stage cascade as an ARB fragment program, for draws whose stages use the bump-environment
// operations: each stage samples its texture, a bump stage's texel (signed du, dv and luminance)
// perturbs the next stage's coordinates through its 2 x 2 matrix (and scales the next stage's
// texel by its luminance term), and the colour and alpha operations combine as the fixed stages
// do. The compile helper here is the bump area's own.
#include "Platform/D3D8/D3D8Bump.h"
#include "Platform/D3D8/D3D8Shaders.h"

#include "Platform/Win32/Immortal.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "Platform/EGL/MesaEGL.h"

namespace
{
const GLenum kFragmentProgram = 0x8804, kProgramFormatAscii = 0x8875,
             kProgramErrorPosition = 0x864B, kProgramErrorString = 0x8874;
const int kStages = 8;
// Local parameters: the texture factor, then two per stage: (m00, m01, m10, m11) and
// (luminance scale, offset, 0, 0).
const int kFactorParam = 0;

// The program entry points, bound once with a current context; Mesa's EGL hands out every GL
// entry point by name.
struct SArbProgramGL
{
  void (*glGenProgramsARB)(GLsizei, GLuint*);
  void (*glBindProgramARB)(GLenum, GLuint);
  void (*glProgramStringARB)(GLenum, GLenum, GLsizei, const void*);
  void (*glProgramLocalParameter4fARB)(GLenum, GLuint, GLfloat, GLfloat, GLfloat, GLfloat);
  void (*glGetIntegerv)(GLenum, GLint*);
};
const char* const kArbProgramNames[] = {"glGenProgramsARB", "glBindProgramARB", "glProgramStringARB",
                                        "glProgramLocalParameter4fARB", "glGetIntegerv"};
const int kArbProgramEntries = (int)(sizeof(kArbProgramNames) / sizeof(kArbProgramNames[0]));
static_assert(sizeof(SArbProgramGL) == kArbProgramEntries * sizeof(void*), "one name per entry point");

SArbProgramGL* ArbGL()
{
  static SArbProgramGL gl;
  static int state = 0;  // 0 not tried, 1 ready, -1 missing
  SMesaEGL* e = MesaEGL();
  if (state || !e)
    return state > 0 ? &gl : nullptr;
  const char* extensions = (const char*)e->glGetString(0x1F03);
  state = extensions && strstr(extensions, "GL_ARB_fragment_program") ? 1 : -1;
  void* entries[kArbProgramEntries];
  for (int i = 0; i < kArbProgramEntries && state > 0; i++)
    if (!(entries[i] = e->GetProcAddress(kArbProgramNames[i])))
      state = -1;
  if (state > 0)
    memcpy(&gl, entries, sizeof(gl));
  return state > 0 ? &gl : nullptr;
}

// Programs made so far, per device (its serial: GL objects belong to its context) and text.
// Never destroyed: a device closed at exit still finds it.
std::map<std::pair<unsigned, std::string>, GLuint>& gPrograms = MakeImmortal<std::map<std::pair<unsigned, std::string>, GLuint>>();

bool IsBump(DWORD op)
{
  return op == D3DTOP_BUMPENVMAP || op == D3DTOP_BUMPENVMAPLUMINANCE;
}

float AsFloat(DWORD bits)
{
  float f;
  memcpy(&f, &bits, sizeof(f));
  return f;
}

// ---- the program text ----

// A stage argument as a source operand, with its complement made in `temp` when asked. `alpha`
// reads the alpha channel (the alpha half, or the colour half's alpha replicate).
std::string Argument(std::string& text, DWORD arg, bool alpha, const char* temp)
{
  std::string source;
  switch (arg & D3DTA_SELECTMASK)
  {
  case D3DTA_CURRENT: source = "cur"; break;
  case D3DTA_TEXTURE: source = "tex"; break;
  case D3DTA_TFACTOR: source = "factor"; break;
  case D3DTA_SPECULAR: source = "fragment.color.secondary"; break;
  default: source = "fragment.color.primary"; break;
  }
  if (alpha || (arg & D3DTA_ALPHAREPLICATE))
    source += ".wwww";
  if (!(arg & D3DTA_COMPLEMENT))
    return source;
  text += std::string("SUB ") + temp + ", one, " + source + ";\n";
  return temp;
}

// One half of a stage: `mask` ".xyz" or ".w".
void Operation(std::string& text, DWORD op, DWORD arg1, DWORD arg2, DWORD arg0, bool alpha)
{
  const std::string mask = alpha ? ".w" : ".xyz";
  const std::string out = "res" + mask;
  if (op == D3DTOP_DISABLE || IsBump(op))
  {
    text += "MOV " + out + ", cur;\n";
    return;
  }
  const std::string a = Argument(text, arg1, alpha, "a1");
  const std::string b = Argument(text, arg2, alpha, "a2");
  auto blend = [&](const char* by) { text += "LRP_SAT " + out + ", " + by + ", " + a + ", " + b + ";\n"; };
  switch (op)
  {
  case D3DTOP_SELECTARG1: text += "MOV " + out + ", " + a + ";\n"; break;
  case D3DTOP_SELECTARG2: text += "MOV " + out + ", " + b + ";\n"; break;
  case D3DTOP_MODULATE2X: text += "MUL t, " + a + ", " + b + ";\nMUL_SAT " + out + ", t, two;\n"; break;
  case D3DTOP_MODULATE4X: text += "MUL t, " + a + ", " + b + ";\nMUL_SAT " + out + ", t, four;\n"; break;
  case D3DTOP_ADD: text += "ADD_SAT " + out + ", " + a + ", " + b + ";\n"; break;
  case D3DTOP_ADDSIGNED: text += "ADD t, " + a + ", " + b + ";\nSUB_SAT " + out + ", t, half;\n"; break;
  case D3DTOP_ADDSIGNED2X:
    text += "ADD t, " + a + ", " + b + ";\nSUB t, t, half;\nMUL_SAT " + out + ", t, two;\n";
    break;
  case D3DTOP_SUBTRACT: text += "SUB_SAT " + out + ", " + a + ", " + b + ";\n"; break;
  case D3DTOP_BLENDDIFFUSEALPHA: blend("fragment.color.primary.w"); break;
  case D3DTOP_BLENDTEXTUREALPHA: blend("tex.w"); break;
  case D3DTOP_BLENDFACTORALPHA: blend("factor.w"); break;
  case D3DTOP_BLENDCURRENTALPHA: blend("cur.w"); break;
  case D3DTOP_LERP: blend(Argument(text, arg0, alpha, "a0").c_str()); break;
  case D3DTOP_DOTPRODUCT3:
    text += "MAD t, " + a + ", two, -one;\nMAD a2, " + b + ", two, -one;\nDP3_SAT " + out + ", t, a2;\n";
    break;
  default: text += "MUL_SAT " + out + ", " + a + ", " + b + ";\n"; break;
  }
}

// The texture target of a stage: what the device binds there.
const char* Target(const IDirect3DDevice8& d, int stage)
{
  const IDirect3DBaseTexture8* t = d.mpTextures[stage];
  return t && t->mType == D3DRTYPE_CUBETEXTURE ? "CUBE" : "2D";
}

// Fog as the fixed pipeline adds it after the stages.
const char* FogOption(const DWORD* rs)
{
  if (!rs[D3DRS_FOGENABLE])
    return nullptr;
  switch (rs[D3DRS_FOGTABLEMODE])
  {
  case D3DFOG_LINEAR: return "OPTION ARB_fog_linear;\n";
  case D3DFOG_EXP: return "OPTION ARB_fog_exp;\n";
  case D3DFOG_EXP2: return "OPTION ARB_fog_exp2;\n";
  default: return nullptr;
  }
}
// The program of the device's first `active` stages.
std::string ProgramText(const IDirect3DDevice8& d, int active)
{
  std::string text = "!!ARBfp1.0\n";
  if (const char* fog = FogOption(d.mRenderStates))
    text += fog;
  text += "PARAM factor = program.local[0];\n"
          "PARAM one = {1, 1, 1, 1};\nPARAM two = {2, 2, 2, 2};\nPARAM four = {4, 4, 4, 4};\n"
          "PARAM half = {0.5, 0.5, 0.5, 0.5};\n"
          "TEMP cur, tex, res, t, a0, a1, a2, coord, bump, lum;\n"
          "MOV cur, fragment.color.primary;\n";
  DWORD previous = D3DTOP_DISABLE;
  for (int s = 0; s < active && s < kStages; s++)
  {
    const DWORD* ss = d.mStageStates[s];
    const std::string n = std::to_string(s);
    // The coordinates, perturbed by the bump stage before this one.
    if (IsBump(previous))
    {
      const std::string m = "program.local[" + std::to_string(1 + 2 * (s - 1)) + "]";
      text += "MOV coord, fragment.texcoord[" + n + "];\n"
              "MAD coord.xy, bump.xxxx, " + m + ".xyxy, coord;\n"
              "MAD coord.xy, bump.yyyy, " + m + ".zwzw, coord;\n"
              "TEX tex, coord, texture[" + n + "], " + Target(d, s) + ";\n";
      if (previous == D3DTOP_BUMPENVMAPLUMINANCE)
        text += "MUL tex.xyz, tex, lum;\n";
    }
    else
      text += "TEX tex, fragment.texcoord[" + n + "], texture[" + n + "], " + Target(d, s) + ";\n";
    // A bump stage keeps its texel for the next stage and passes the colour on.
    const DWORD op = ss[D3DTSS_COLOROP];
    if (IsBump(op))
    {
      const std::string l = "program.local[" + std::to_string(2 + 2 * s) + "]";
      text += "MOV bump, tex;\nMAD_SAT lum, tex.zzzz, " + l + ".xxxx, " + l + ".yyyy;\n";
    }
    Operation(text, op, ss[D3DTSS_COLORARG1], ss[D3DTSS_COLORARG2], ss[D3DTSS_COLORARG0], false);
    Operation(text, ss[D3DTSS_ALPHAOP], ss[D3DTSS_ALPHAARG1], ss[D3DTSS_ALPHAARG2], ss[D3DTSS_ALPHAARG0],
              true);
    text += "MOV cur, res;\n";
    previous = op;
  }
  if (d.mRenderStates[D3DRS_SPECULARENABLE])
    text += "ADD_SAT cur.xyz, cur, fragment.color.secondary;\n";
  text += "MOV result.color, cur;\nEND\n";
  return D3D8PadFragmentProgram(text);
}
}  // namespace

bool D3D8StagesUseBump(const IDirect3DDevice8& device, int active)
{
  for (int s = 0; s < active && s < kStages; s++)
    if (IsBump(device.mStageStates[s][D3DTSS_COLOROP]))
      return true;
  return false;
}

bool D3D8BeginBumpProgram(const IDirect3DDevice8& d, int active)
{
  SArbProgramGL* gl = ArbGL();
  SMesaEGL* e = MesaEGL();
  if (!gl || !e)
    return false;

  // The program of this cascade, made at its first draw on this device.
  const std::string text = ProgramText(d, active);
  auto key = std::make_pair(d.mnSerial, text);
  auto found = gPrograms.find(key);
  GLuint name = 0;
  if (found != gPrograms.end())
    name = found->second;
  else
  {
    gl->glGenProgramsARB(1, &name);
    gl->glBindProgramARB(kFragmentProgram, name);
    gl->glProgramStringARB(kFragmentProgram, kProgramFormatAscii, (GLsizei)text.size(), text.data());
    GLint at = -1;
    gl->glGetIntegerv(kProgramErrorPosition, &at);
    if (at != -1)
    {
      fprintf(stderr, "D3D8 stand-in: bump program refused at %d: %s\n", (int)at,
              (const char*)e->glGetString(kProgramErrorString));
      name = 0;
    }
    gPrograms[key] = name;
  }
  if (!name)
    return false;

  // Its parameters, and on.
  gl->glBindProgramARB(kFragmentProgram, name);
  float factor[4];
  const DWORD f = d.mRenderStates[D3DRS_TEXTUREFACTOR];
  factor[0] = ((f >> 16) & 255) / 255.0f;
  factor[1] = ((f >> 8) & 255) / 255.0f;
  factor[2] = (f & 255) / 255.0f;
  factor[3] = ((f >> 24) & 255) / 255.0f;
  gl->glProgramLocalParameter4fARB(kFragmentProgram, kFactorParam, factor[0], factor[1], factor[2], factor[3]);
  for (int s = 0; s < active && s < kStages; s++)
  {
    const DWORD* ss = d.mStageStates[s];
    gl->glProgramLocalParameter4fARB(kFragmentProgram, (GLuint)(1 + 2 * s), AsFloat(ss[D3DTSS_BUMPENVMAT00]),
                                     AsFloat(ss[D3DTSS_BUMPENVMAT01]), AsFloat(ss[D3DTSS_BUMPENVMAT10]),
                                     AsFloat(ss[D3DTSS_BUMPENVMAT11]));
    gl->glProgramLocalParameter4fARB(kFragmentProgram, (GLuint)(2 + 2 * s), AsFloat(ss[D3DTSS_BUMPENVLSCALE]),
                                     AsFloat(ss[D3DTSS_BUMPENVLOFFSET]), 0, 0);
  }
  e->glEnable(kFragmentProgram);
  return true;
}

void D3D8EndBumpProgram()
{
  if (SMesaEGL* e = MesaEGL())
    e->glDisable(kFragmentProgram);
}
