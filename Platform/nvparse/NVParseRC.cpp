// The register-combiner language: the whole program is read into a plain description first,
// then issued as calls in one fixed order (stage count, constants, stages, final combiner).
#include <cstring>

#include "Platform/nvparse/NVParseLexer.h"
#include "Platform/nvparse/nvparse.h"

namespace
{
// The parser turns down a ninth "{" block, so the mStages array never overflows.
const int kMaxStages = 8;

// Where a register may stand.
enum
{
  REG_READ = 1,   // an input of a general stage
  REG_WRITE = 2,  // an output of a general stage
  REG_FINAL = 4,  // an input of the final combiner
};
struct SRegister
{
  const char* mName;
  GLenum mInput;
  int mUse;
};
// Looked up by name in order; mUse says where a register may stand, so "discard" can only be
// written and "final_product" and "color_sum" can only be read by the final combiner.
const SRegister kRegisters[] = {
    {"zero", GL_ZERO, REG_READ | REG_FINAL},
    {"const0", GL_CONSTANT_COLOR0_NV, REG_READ | REG_FINAL},
    {"const1", GL_CONSTANT_COLOR1_NV, REG_READ | REG_FINAL},
    {"col0", GL_PRIMARY_COLOR_NV, REG_READ | REG_WRITE | REG_FINAL},
    {"col1", GL_SECONDARY_COLOR_NV, REG_READ | REG_WRITE | REG_FINAL},
    {"fog", GL_FOG, REG_READ | REG_FINAL},
    {"tex0", GL_TEXTURE0_ARB, REG_READ | REG_WRITE | REG_FINAL},
    {"tex1", GL_TEXTURE0_ARB + 1, REG_READ | REG_WRITE | REG_FINAL},
    {"tex2", GL_TEXTURE0_ARB + 2, REG_READ | REG_WRITE | REG_FINAL},
    {"tex3", GL_TEXTURE0_ARB + 3, REG_READ | REG_WRITE | REG_FINAL},
    {"spare0", GL_SPARE0_NV, REG_READ | REG_WRITE | REG_FINAL},
    {"spare1", GL_SPARE1_NV, REG_READ | REG_WRITE | REG_FINAL},
    {"discard", GL_DISCARD_NV, REG_WRITE},
    {"final_product", GL_E_TIMES_F_NV, REG_FINAL},
    {"color_sum", GL_SPARE0_PLUS_SECONDARY_COLOR_NV, REG_FINAL},
};

// Input mappings by the function written around a register: plain and negated. 0: not allowed.
struct SMapping
{
  const char* mName;     // null: the bare register
  GLenum mGeneral;       // in a general stage
  GLenum mNegated;       // with a leading "-"
  GLenum mFinal;         // in the final combiner
};
// Row 0 is used when no function name comes before the register; a 0 in a column makes
// ParseOperand fail, so "-unsigned(col0)" and "expand(tex0)" in the final combiner are turned
// down.
const SMapping kMappings[] = {
    {nullptr, GL_SIGNED_IDENTITY_NV, GL_SIGNED_NEGATE_NV, GL_UNSIGNED_IDENTITY_NV},
    {"expand", GL_EXPAND_NORMAL_NV, GL_EXPAND_NEGATE_NV, 0},
    {"half_bias", GL_HALF_BIAS_NORMAL_NV, GL_HALF_BIAS_NEGATE_NV, 0},
    {"unsigned", GL_UNSIGNED_IDENTITY_NV, 0, GL_UNSIGNED_IDENTITY_NV},
    {"unsigned_invert", GL_UNSIGNED_INVERT_NV, 0, GL_UNSIGNED_INVERT_NV},
};

struct SScaleBias
{
  const char* mName;
  GLenum mScale, mBias;
};
// Each row sets scale and bias together, so a later scale statement in the same portion replaces
// both values of an earlier one.
const SScaleBias kScaleBias[] = {
    {"scale_by_two", GL_SCALE_BY_TWO_NV, GL_NONE},
    {"scale_by_four", GL_SCALE_BY_FOUR_NV, GL_NONE},
    {"scale_by_one_half", GL_SCALE_BY_ONE_HALF_NV, GL_NONE},
    {"bias_by_negative_one_half", GL_NONE, GL_BIAS_BY_NEGATIVE_ONE_HALF_NV},
    {"bias_by_negative_one_half_scale_by_two", GL_SCALE_BY_TWO_NV, GL_BIAS_BY_NEGATIVE_ONE_HALF_NV},
};

struct SInput
{
  GLenum mReg, mMapping, mUsage;
};
// Unsigned identity of zero reads 0 and unsigned invert of zero reads 1 - 0 = 1, which lets a lone
// operand stand as "x * 1".
const SInput kZero = {GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB};
const SInput kOne = {GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB};

// The products go into mIn[0..1] and mIn[2..3] in the order they are written, with outputs mOut[0]
// and mOut[1]; a sum or mux goes to mOut[2].
struct SPortion
{
  SInput mIn[4];          // A, B, C, D
  GLenum mOut[3];         // AB, CD, sum
  GLenum mScale, mBias;
  bool mbDot[2];          // AB, CD dot products
  bool mbMux;
  int mnProducts;         // products written so far, 0 to 2
  bool mbSum;             // the sum output was written
};

struct SStage
{
  SPortion mPortion[2];   // rgb, alpha
  float mConst[2][4];
  bool mbConst[2];
};

struct SProgram
{
  SStage mStages[kMaxStages];
  int mnStages;
  float mConst[2][4];
  bool mbConst[2];
  SInput mFinal[7];       // A to G
  bool mbClamp;
};

// What a portion or the final combiner reads by default.
void InitPortion(SPortion& p, GLenum usage)
{
  // Every input reads zero and every output goes to discard, so parts of a portion that are not
  // written add nothing.
  for (SInput& in : p.mIn)
    in = {GL_ZERO, GL_UNSIGNED_IDENTITY_NV, usage};
  for (GLenum& out : p.mOut)
    out = GL_DISCARD_NV;
  p.mScale = p.mBias = GL_NONE;
  p.mbDot[0] = p.mbDot[1] = p.mbMux = p.mbSum = false;
  p.mnProducts = 0;
}

// The final combiner of a program that writes none: spare0's colour and alpha.
void InitFinal(SProgram& prog)
{
  for (SInput& in : prog.mFinal)
    in = kZero;
  // With A, B and C zero, out.rgb = A*B + (1-A)*C + D reduces to D, and G gives the alpha.
  prog.mFinal[3] = {GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB};
  prog.mFinal[6] = {GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA};
  prog.mbClamp = false;
}

enum EPlace
{
  PLACE_RGB,
  PLACE_ALPHA,
  PLACE_FINAL,        // variables A to F
  PLACE_FINAL_ALPHA,  // variable G
};

class CRCParser
{
public:
  CRCParser(const char* text, int line) : mLex(text, line) {}
  bool Parse(SProgram& prog);

private:
  bool ParseConstant(float (*values)[4], bool* given);
  bool ParseStage(SStage& stage);
  bool ParsePortion(SPortion& p, EPlace place);
  bool ParsePortionStatement(SPortion& p, EPlace place);
  bool ParseFinal(SProgram& prog);
  bool ParseOperand(SInput& in, EPlace place);
  bool ParseRegister(const SRegister** reg, int use);
  bool ParseCall();

  CNVLexer mLex;
};

// A name in the table but not allowed for `use` fails with its own message, so "discard" on the
// right side says it can't be read here and not that a register was expected.
bool CRCParser::ParseRegister(const SRegister** reg, int use)
{
  for (const SRegister& r : kRegisters)
    if (mLex.IsName(r.mName))
    {
      if (!(r.mUse & use))
        return mLex.Fail(use == REG_WRITE ? "register can't be written" : "register can't be read here");
      *reg = &r;
      mLex.Next();
      return true;
    }
  return mLex.Fail("expected a register");
}

// "()" behind a function name.
bool CRCParser::ParseCall()
{
  // Takes the function name, then requires the empty brackets.
  mLex.Next();
  return mLex.Expect('(') && mLex.Expect(')');
}

bool CRCParser::ParseOperand(SInput& in, EPlace place)
{
  // A leading "-", then an optional mapping function around the register.
  bool negated = mLex.Accept('-');
  const SMapping* map = &kMappings[0];
  // A mapping name counts only when "(" follows it, which needs a look two tokens ahead.
  for (const SMapping& m : kMappings)
    if (m.mName && mLex.IsName(m.mName) && mLex.PeekSecond().mKind == NVT_MARK && mLex.PeekSecond().mMark == '(')
      map = &m;
  if (map->mName)
  {
    // Takes the mapping name and its "(", leaving the register as the current token.
    mLex.Next();
    mLex.Next();
  }
  bool final = place >= PLACE_FINAL;
  // Example: "-expand(tex0)" in a general stage gives GL_EXPAND_NEGATE_NV; a "-" in the final
  // combiner always gives 0 and so fails.
  GLenum mapping = final ? (negated ? 0 : map->mFinal) : (negated ? map->mNegated : map->mGeneral);
  if (!mapping)
    return mLex.Fail(final ? "mapping not allowed in the final combiner" : "this mapping can't be negated");
  const SRegister* reg = nullptr;
  if (!ParseRegister(&reg, final ? REG_FINAL : REG_READ))
    return false;

  // The component: the portion's own unless ".rgb", ".a" or ".b" says otherwise.
  GLenum usage = place == PLACE_RGB || place == PLACE_FINAL ? GL_RGB : GL_ALPHA;
  const SNVToken& second = mLex.PeekSecond();
  // The word after "." is checked before the "." is taken, so "col0 . col1" stays a dot product,
  // since no register is named "rgb", "a" or "b".
  if (mLex.IsMark('.') && (NVTokenIs(second, "rgb") || NVTokenIs(second, "a") || NVTokenIs(second, "b")))
  {
    mLex.Next();
    bool alphaPlace = place == PLACE_ALPHA || place == PLACE_FINAL_ALPHA;
    // ".a" is allowed anywhere, ".b" only where alpha is read and ".rgb" only where colour is
    // read; "tex0.rgb" in an alpha portion fails.
    if (mLex.IsName("a"))
      usage = GL_ALPHA;
    else if (mLex.IsName("b") && alphaPlace)
      usage = GL_BLUE;
    else if (mLex.IsName("rgb") && !alphaPlace)
      usage = GL_RGB;
    else
      return mLex.Fail("component not allowed here");
    mLex.Next();
  }
  // The component stands inside the mapping's brackets, as in "expand(tex0.rgb)".
  if (map->mName && !mLex.Expect(')'))
    return false;
  in = {reg->mInput, mapping, usage};
  return true;
}

bool CRCParser::ParseConstant(float (*values)[4], bool* given)
{
  // Callers reach this only on const0 or const1, so anything that is not const0 is const1.
  int c = mLex.IsName("const0") ? 0 : 1;
  mLex.Next();
  if (!mLex.Expect('=') || !mLex.Expect('('))
    return false;
  for (int i = 0; i < 4; i++)
    if ((i && !mLex.Expect(',')) || !mLex.ExpectNumber(&values[c][i]))
      return false;
  // Marked as given once its four numbers are read; the closing ")" and ";" are checked after
  // that.
  given[c] = true;
  return mLex.Expect(')') && mLex.Expect(';');
}

bool CRCParser::ParsePortionStatement(SPortion& p, EPlace place)
{
  // Scale and bias of the portion's outputs.
  for (const SScaleBias& s : kScaleBias)
    if (mLex.IsName(s.mName))
    {
      p.mScale = s.mScale;
      p.mBias = s.mBias;
      return ParseCall() && mLex.Expect(';');
    }

  // "reg = ...": a sum or mux, or one of the two products.
  const SRegister* out = nullptr;
  if (!ParseRegister(&out, REG_WRITE) || !mLex.Expect('='))
    return false;
  // "reg = sum();" or "reg = mux();" fills the third output; mbMux chooses the mux, and either may
  // be written once per portion.
  if (mLex.IsName("sum") || mLex.IsName("mux"))
  {
    if (p.mbSum)
      return mLex.Fail("the sum is written twice");
    p.mbMux = mLex.IsName("mux");
    p.mbSum = true;
    p.mOut[2] = out->mInput;
    return ParseCall() && mLex.Expect(';');
  }
  if (p.mnProducts == 2)
    return mLex.Fail("a portion has only two products");
  // The statement's place among the products picks the slots: the second product, as in "spare1 =
  // tex0 . tex1;", fills mIn[2], mIn[3], mOut[1] and mbDot[1].
  int k = p.mnProducts;
  if (!ParseOperand(p.mIn[2 * k], place))
    return false;
  if (mLex.IsMark('*') || mLex.IsMark('.'))
  {
    p.mbDot[k] = mLex.IsMark('.');
    if (p.mbDot[k] && place != PLACE_RGB)
      return mLex.Fail("dot products only in the rgb portion");
    mLex.Next();
    if (!ParseOperand(p.mIn[2 * k + 1], place))
      return false;
  }
  else
    p.mIn[2 * k + 1] = {kOne.mReg, kOne.mMapping, place == PLACE_RGB ? GL_RGB : GL_ALPHA};
  p.mOut[k] = out->mInput;
  p.mnProducts++;
  return mLex.Expect(';');
}

bool CRCParser::ParsePortion(SPortion& p, EPlace place)
{
  // Takes "rgb" or "alpha".
  mLex.Next();
  if (!mLex.Expect('{'))
    return false;
  while (!mLex.Accept('}'))
    if (mLex.Peek().mKind == NVT_END ? !mLex.Fail("expected '}'") : !ParsePortionStatement(p, place))
      return false;
  // Two outputs of one portion into one register (other than discard) would race.
  for (int i = 0; i < 3; i++)
    for (int j = i + 1; j < 3; j++)
      if (p.mOut[i] == p.mOut[j] && p.mOut[i] != GL_DISCARD_NV)
        return mLex.Fail("a register is written twice in one portion");
  return true;
}

bool CRCParser::ParseStage(SStage& stage)
{
  // Takes the "{"; its match is the "}" that ends the loop below.
  mLex.Next();
  InitPortion(stage.mPortion[0], GL_RGB);
  InitPortion(stage.mPortion[1], GL_ALPHA);
  stage.mbConst[0] = stage.mbConst[1] = false;
  // Each of rgb and alpha may be given once, in either order; a portion that is left out keeps its
  // defaults from InitPortion.
  bool seen[2] = {false, false};
  while (!mLex.Accept('}'))
  {
    if (mLex.IsName("const0") || mLex.IsName("const1"))
    {
      if (!ParseConstant(stage.mConst, stage.mbConst))
        return false;
      continue;
    }
    int which = mLex.IsName("rgb") ? 0 : mLex.IsName("alpha") ? 1 : -1;
    if (which < 0)
      return mLex.Fail("expected rgb, alpha or a constant");
    if (seen[which])
      return mLex.Fail("portion given twice");
    seen[which] = true;
    if (!ParsePortion(stage.mPortion[which], which ? PLACE_ALPHA : PLACE_RGB))
      return false;
  }
  return true;
}

// Called for each top-level statement that is not a constant or a stage, so later statements
// overwrite the final inputs that earlier ones set.
bool CRCParser::ParseFinal(SProgram& prog)
{
  SInput* fin = prog.mFinal;
  if (mLex.IsName("clamp_color_sum"))
  {
    prog.mbClamp = true;
    return ParseCall() && mLex.Expect(';');
  }
  if (mLex.IsName("final_product"))
  {
    mLex.Next();
    return mLex.Expect('=') && ParseOperand(fin[4], PLACE_FINAL) && mLex.Expect('*') &&
           ParseOperand(fin[5], PLACE_FINAL) && mLex.Expect(';');
  }
  if (!mLex.IsName("out"))
    return mLex.Fail("expected a statement");
  mLex.Next();
  if (!mLex.Expect('.'))
    return false;
  if (mLex.IsName("a"))
  {
    mLex.Next();
    return mLex.Expect('=') && ParseOperand(fin[6], PLACE_FINAL_ALPHA) && mLex.Expect(';');
  }
  if (!mLex.IsName("rgb"))
    return mLex.Fail("expected rgb or a");
  mLex.Next();
  if (!mLex.Expect('='))
    return false;

  // out.rgb = A*B + (1-A)*C + D, written as lerp(A, B, C), A * B or a lone D, each + D.
  fin[0] = fin[1] = fin[2] = fin[3] = kZero;
  SInput first;
  // "lerp(fog, col0, tex0) + spare1" gives A = fog, B = col0, C = tex0 and D = spare1.
  if (mLex.IsName("lerp") && mLex.PeekSecond().mKind == NVT_MARK && mLex.PeekSecond().mMark == '(')
  {
    mLex.Next();
    mLex.Next();
    if (!ParseOperand(fin[0], PLACE_FINAL) || !mLex.Expect(',') || !ParseOperand(fin[1], PLACE_FINAL) ||
        !mLex.Expect(',') || !ParseOperand(fin[2], PLACE_FINAL) || !mLex.Expect(')'))
      return false;
  }
  else
  {
    if (!ParseOperand(first, PLACE_FINAL))
      return false;
    // Without "*" the lone operand becomes D and the statement must end, so "tex0 + col0" fails at
    // the "+".
    if (!mLex.Accept('*'))
    {
      fin[3] = first;
      return mLex.Expect(';');
    }
    fin[0] = first;
    if (!ParseOperand(fin[1], PLACE_FINAL))
      return false;
  }
  if (mLex.Accept('+') && !ParseOperand(fin[3], PLACE_FINAL))
    return false;
  return mLex.Expect(';');
}

bool CRCParser::Parse(SProgram& prog)
{
  prog.mnStages = 0;
  prog.mbConst[0] = prog.mbConst[1] = false;
  InitFinal(prog);
  // Anything that is neither a constant nor "{" goes to ParseFinal, which fails with "expected a
  // statement" when it is not a final-combiner statement.
  while (mLex.Peek().mKind != NVT_END)
  {
    if (mLex.IsName("const0") || mLex.IsName("const1"))
    {
      if (!ParseConstant(prog.mConst, prog.mbConst))
        return false;
    }
    else if (mLex.IsMark('{'))
    {
      if (prog.mnStages == kMaxStages)
        return mLex.Fail("more than 8 general combiner stages");
      // The count goes up before the stage is parsed; on failure the whole parse stops, so the
      // partly filled stage is never issued.
      if (!ParseStage(prog.mStages[prog.mnStages++]))
        return false;
    }
    else if (!ParseFinal(prog))
      return false;
  }
  return true;
}

// Issues the program: stage count, constants, every stage's two portions, the final combiner.
void Issue(SProgram& prog, const SNVParseGL& gl)
{
  // A program of no stage still runs one, whose outputs are all discarded.
  if (!prog.mnStages)
  {
    InitPortion(prog.mStages[0].mPortion[0], GL_RGB);
    InitPortion(prog.mStages[0].mPortion[1], GL_ALPHA);
    prog.mStages[0].mbConst[0] = prog.mStages[0].mbConst[1] = false;
  }
  // The number of stages sent is never zero, since at least one general stage is run.
  int stages = prog.mnStages ? prog.mnStages : 1;
  (*gl.glCombinerParameteriNV)(GL_NUM_GENERAL_COMBINERS_NV, stages);
  for (int c = 0; c < 2; c++)
    if (prog.mbConst[c])
      (*gl.glCombinerParameterfvNV)(GL_CONSTANT_COLOR0_NV + c, prog.mConst[c]);
  // Per-stage constants are turned on if any stage gives one and turned off otherwise.
  bool perStage = false;
  for (int s = 0; s < stages; s++)
    perStage |= prog.mStages[s].mbConst[0] || prog.mStages[s].mbConst[1];
  (*(perStage ? gl.glEnable : gl.glDisable))(GL_PER_STAGE_CONSTANTS_NV);
  for (int s = 0; s < stages; s++)
    for (int c = 0; c < 2; c++)
      if (prog.mStages[s].mbConst[c])
        (*gl.glCombinerStageParameterfvNV)(GL_COMBINER0_NV + s, GL_CONSTANT_COLOR0_NV + c,
                                           prog.mStages[s].mConst[c]);

  // Stage s goes to GL_COMBINER0_NV + s and variable v to GL_VARIABLE_A_NV + v; both rely on these
  // enums being consecutive.
  for (int s = 0; s < stages; s++)
    for (int k = 0; k < 2; k++)
    {
      const SPortion& p = prog.mStages[s].mPortion[k];
      GLenum portion = k ? GL_ALPHA : GL_RGB;
      for (int v = 0; v < 4; v++)
        (*gl.glCombinerInputNV)(GL_COMBINER0_NV + s, portion, GL_VARIABLE_A_NV + v, p.mIn[v].mReg,
                                p.mIn[v].mMapping, p.mIn[v].mUsage);
      (*gl.glCombinerOutputNV)(GL_COMBINER0_NV + s, portion, p.mOut[0], p.mOut[1], p.mOut[2],
                               p.mScale, p.mBias, p.mbDot[0], p.mbDot[1], p.mbMux);
    }

  (*gl.glCombinerParameteriNV)(GL_COLOR_SUM_CLAMP_NV, prog.mbClamp ? 1 : 0);
  // All seven final inputs are sent, including those that still hold their defaults from
  // InitFinal.
  for (int v = 0; v < 7; v++)
    (*gl.glFinalCombinerInputNV)(GL_VARIABLE_A_NV + v, prog.mFinal[v].mReg, prog.mFinal[v].mMapping,
                                 prog.mFinal[v].mUsage);
}
}  // namespace

// `line` is the line number given to the first line of text in error lines. Returns 1 after
// issuing the calls; returns 0 with errors added and no call made, so a program that fails partway
// never reaches `gl`.
int NVParseRegisterCombiners(const char* text, const SNVParseGL& gl, int line)
{
  SProgram prog;
  CRCParser parser(text, line);
  if (!parser.Parse(prog))
    return 0;
  Issue(prog, gl);
  return 1;
}
