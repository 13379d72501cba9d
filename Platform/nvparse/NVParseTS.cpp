// The texture-shader language: one operation per texture unit, read into a plain description
// first and then issued unit by unit.
#include <cstring>

#include "Platform/nvparse/NVParseLexer.h"
#include "Platform/nvparse/nvparse.h"

namespace
{
// Parse turns down a fifth operation, so unit indexes stay from 0 to 3.
const int kMaxUnits = 4;

// What an operation takes between its brackets.
enum EArgs
{
  ARGS_NONE,
  ARGS_PREVIOUS,      // texN
  ARGS_DOT,           // texN or expand(texN)
  ARGS_OFFSET,        // texN, then the 2x2 matrix
  ARGS_OFFSET_SCALE,  // texN, the matrix, scale and bias
  ARGS_DOT_EYE,       // expand-able texN, then the constant eye x, y, z
};

struct SOperation
{
  const char* mName;
  GLenum mOperation;
  EArgs mArgs;
  int mnStep, mnSteps;  // step of a dot product that spans units (1-based), and how many
};
// The steps of each dot product must be adjacent rows in step order, because ParseOperation asks
// that a continuing step be the row right after the previous unit's.
const SOperation kOperations[] = {
    {"nop", GL_NONE, ARGS_NONE, 1, 1},
    {"texture_1d", GL_TEXTURE_1D, ARGS_NONE, 1, 1},
    {"texture_2d", GL_TEXTURE_2D, ARGS_NONE, 1, 1},
    {"texture_3d", GL_TEXTURE_3D, ARGS_NONE, 1, 1},
    {"texture_rectangle", GL_TEXTURE_RECTANGLE_NV, ARGS_NONE, 1, 1},
    {"texture_cube_map", GL_TEXTURE_CUBE_MAP_EXT, ARGS_NONE, 1, 1},
    {"pass_through", GL_PASS_THROUGH_NV, ARGS_NONE, 1, 1},
    {"dependent_ar", GL_DEPENDENT_AR_TEXTURE_2D_NV, ARGS_PREVIOUS, 1, 1},
    {"dependent_gb", GL_DEPENDENT_GB_TEXTURE_2D_NV, ARGS_PREVIOUS, 1, 1},
    {"offset_2d", GL_OFFSET_TEXTURE_2D_NV, ARGS_OFFSET, 1, 1},
    {"offset_2d_scale", GL_OFFSET_TEXTURE_2D_SCALE_NV, ARGS_OFFSET_SCALE, 1, 1},
    {"offset_rectangle", GL_OFFSET_TEXTURE_RECTANGLE_NV, ARGS_OFFSET, 1, 1},
    {"offset_rectangle_scale", GL_OFFSET_TEXTURE_RECTANGLE_SCALE_NV, ARGS_OFFSET_SCALE, 1, 1},
    {"dot_product_2d_1of2", GL_DOT_PRODUCT_NV, ARGS_DOT, 1, 2},
    {"dot_product_2d_2of2", GL_DOT_PRODUCT_TEXTURE_2D_NV, ARGS_DOT, 2, 2},
    {"dot_product_rectangle_1of2", GL_DOT_PRODUCT_NV, ARGS_DOT, 1, 2},
    {"dot_product_rectangle_2of2", GL_DOT_PRODUCT_TEXTURE_RECTANGLE_NV, ARGS_DOT, 2, 2},
    {"dot_product_depth_replace_1of2", GL_DOT_PRODUCT_NV, ARGS_DOT, 1, 2},
    {"dot_product_depth_replace_2of2", GL_DOT_PRODUCT_DEPTH_REPLACE_NV, ARGS_DOT, 2, 2},
    {"dot_product_3d_1of3", GL_DOT_PRODUCT_NV, ARGS_DOT, 1, 3},
    {"dot_product_3d_2of3", GL_DOT_PRODUCT_NV, ARGS_DOT, 2, 3},
    {"dot_product_3d_3of3", GL_DOT_PRODUCT_TEXTURE_3D_NV, ARGS_DOT, 3, 3},
    {"dot_product_cube_map_1of3", GL_DOT_PRODUCT_NV, ARGS_DOT, 1, 3},
    {"dot_product_cube_map_2of3", GL_DOT_PRODUCT_NV, ARGS_DOT, 2, 3},
    {"dot_product_cube_map_3of3", GL_DOT_PRODUCT_TEXTURE_CUBE_MAP_NV, ARGS_DOT, 3, 3},
    {"dot_product_reflect_cube_map_eye_from_qs_1of3", GL_DOT_PRODUCT_NV, ARGS_DOT, 1, 3},
    {"dot_product_reflect_cube_map_eye_from_qs_2of3", GL_DOT_PRODUCT_NV, ARGS_DOT, 2, 3},
    {"dot_product_reflect_cube_map_eye_from_qs_3of3", GL_DOT_PRODUCT_REFLECT_CUBE_MAP_NV, ARGS_DOT, 3, 3},
    {"dot_product_reflect_cube_map_const_eye_1of3", GL_DOT_PRODUCT_NV, ARGS_DOT, 1, 3},
    {"dot_product_reflect_cube_map_const_eye_2of3", GL_DOT_PRODUCT_NV, ARGS_DOT, 2, 3},
    {"dot_product_reflect_cube_map_const_eye_3of3", GL_DOT_PRODUCT_CONST_EYE_REFLECT_CUBE_MAP_NV,
     ARGS_DOT_EYE, 3, 3},
};
const int kNumOperations = (int)(sizeof(kOperations) / sizeof(kOperations[0]));

struct SUnit
{
  // Set only by a successful ParseOperation, so every parsed unit has an operation.
  const SOperation* mpOp;
  int mnPrevious;     // the unit whose result it reads, -1 when none
  bool mbExpand;      // dot products: the previous result's mapping
  // ARGS_OFFSET reads four numbers into it and ARGS_DOT_EYE three; the rest stay zero from the
  // reset in ParseOperation.
  float mMatrix[4];   // offsets; the constant eye in the first three
  float mScale, mBias;
};

struct SProgram
{
  SUnit mUnits[kMaxUnits];
  int mnUnits;
};

class CTSParser
{
public:
  CTSParser(const char* text, int line) : mLex(text, line) {}
  bool Parse(SProgram& prog);

private:
  bool ParseOperation(SUnit& unit, int index, const SUnit* before);
  bool ParsePrevious(SUnit& unit, int index, bool expandable);
  bool ParseNumbers(float* out, int count);

  CNVLexer mLex;
};

// "texN" (or "expand(texN)" where a dot product takes it), naming an earlier unit.
bool CTSParser::ParsePrevious(SUnit& unit, int index, bool expandable)
{
  // "expand" counts only where the caller allows it; elsewhere it is read as a bad texture name
  // and fails.
  unit.mbExpand = expandable && mLex.IsName("expand");
  // The comma expression takes "expand" and then requires its "(".
  if (unit.mbExpand && (mLex.Next(), !mLex.Expect('(')))
    return false;
  const SNVToken& t = mLex.Peek();
  // Exactly "tex" followed by one digit from 0 to 3; "tex4" and "tex01" fail.
  bool isTex = t.mKind == NVT_NAME && t.mnLength == 4 && !memcmp(t.mpText, "tex", 3) &&
               t.mpText[3] >= '0' && t.mpText[3] <= '3';
  if (!isTex)
    return mLex.Fail("expected tex0 to tex3");
  unit.mnPrevious = t.mpText[3] - '0';
  // A unit reads only units before it: unit 2 may name tex0 or tex1, and unit 0 can name none.
  if (unit.mnPrevious >= index)
    return mLex.Fail("an operation reads only earlier units");
  mLex.Next();
  return !unit.mbExpand || mLex.Expect(')');
}

bool CTSParser::ParseNumbers(float* out, int count)
{
  // Every number comes after a comma, since the numbers follow the texN argument inside the same
  // brackets.
  for (int i = 0; i < count; i++)
    if (!mLex.Expect(',') || !mLex.ExpectNumber(&out[i]))
      return false;
  return true;
}

bool CTSParser::ParseOperation(SUnit& unit, int index, const SUnit* before)
{
  // The operation's name, and its place in a dot product spanning units.
  unit = SUnit{nullptr, -1, false, {0, 0, 0, 0}, 0, 0};
  for (int i = 0; i < kNumOperations; i++)
    if (mLex.IsName(kOperations[i].mName))
      unit.mpOp = &kOperations[i];
  if (!unit.mpOp)
    return mLex.Fail("unknown texture shader operation");
  const SOperation* op = unit.mpOp;
  // Example: after dot_product_3d_1of3, the next unit must be dot_product_3d_2of3, with step 2 and
  // the next row; dot_product_cube_map_2of3 fails even though its step is 2.
  bool continues = before && before->mpOp->mnStep < before->mpOp->mnSteps;
  if (continues && (op->mnStep != before->mpOp->mnStep + 1 || op - before->mpOp != 1))
    return mLex.Fail("the previous unit's dot product continues here");
  // A step after the first (2of2, 2of3, 3of3) is turned down when the previous unit has no
  // unfinished dot product.
  if (!continues && op->mnStep != 1)
    return mLex.Fail("a dot product step without its first step");
  mLex.Next();

  // Its arguments.
  if (!mLex.Expect('('))
    return false;
  switch (op->mArgs)
  {
    case ARGS_NONE: break;
    case ARGS_PREVIOUS:
      if (!ParsePrevious(unit, index, false))
        return false;
      break;
    case ARGS_DOT:
    case ARGS_DOT_EYE:
      if (!ParsePrevious(unit, index, true) ||
          (op->mArgs == ARGS_DOT_EYE && !ParseNumbers(unit.mMatrix, 3)))
        return false;
      break;
    case ARGS_OFFSET:
    case ARGS_OFFSET_SCALE:
      // Example: "offset_2d_scale(tex0, 1, 0, 0, 1, 2, 0.5);" gives the matrix 1, 0, 0, 1, a scale
      // of 2 and a bias of 0.5.
      if (!ParsePrevious(unit, index, false) || !ParseNumbers(unit.mMatrix, 4) ||
          (op->mArgs == ARGS_OFFSET_SCALE &&
           (!ParseNumbers(&unit.mScale, 1) || !ParseNumbers(&unit.mBias, 1))))
        return false;
      break;
  }
  return mLex.Expect(')') && mLex.Expect(';');
}

bool CTSParser::Parse(SProgram& prog)
{
  prog.mnUnits = 0;
  while (mLex.Peek().mKind != NVT_END)
  {
    if (prog.mnUnits == kMaxUnits)
      return mLex.Fail("more than 4 texture shader operations");
    // The unit just parsed, or null for the first, so a dot product continues only from its direct
    // neighbour.
    const SUnit* before = prog.mnUnits ? &prog.mUnits[prog.mnUnits - 1] : nullptr;
    if (!ParseOperation(prog.mUnits[prog.mnUnits], prog.mnUnits, before))
      return false;
    prog.mnUnits++;
  }
  const SUnit* last = prog.mnUnits ? &prog.mUnits[prog.mnUnits - 1] : nullptr;
  // Checks only the last unit, because every earlier unfinished step was already matched by its
  // next one.
  if (last && last->mpOp->mnStep < last->mpOp->mnSteps)
    return mLex.Fail("a dot product is not finished");
  return true;
}

// Issues each unit's operation and arguments, sets the units after the last to no operation,
// and leaves unit 0 active.
void Issue(const SProgram& prog, const SNVParseGL& gl)
{
  // All four units are set, so units past the program get no operation.
  for (int i = 0; i < kMaxUnits; i++)
  {
    (*gl.glActiveTextureARB)(GL_TEXTURE0_ARB + i);
    if (i >= prog.mnUnits)
    {
      (*gl.glTexEnvi)(GL_TEXTURE_SHADER_NV, GL_SHADER_OPERATION_NV, GL_NONE);
      continue;
    }
    const SUnit& u = prog.mUnits[i];
    (*gl.glTexEnvi)(GL_TEXTURE_SHADER_NV, GL_SHADER_OPERATION_NV, (GLint)u.mpOp->mOperation);
    // Only operations that named a texN argument set the previous input.
    if (u.mnPrevious >= 0)
      (*gl.glTexEnvi)(GL_TEXTURE_SHADER_NV, GL_PREVIOUS_TEXTURE_INPUT_NV,
                      (GLint)(GL_TEXTURE0_ARB + u.mnPrevious));
    switch (u.mpOp->mArgs)
    {
      case ARGS_DOT:
      case ARGS_DOT_EYE:
        (*gl.glTexEnvi)(GL_TEXTURE_SHADER_NV, GL_RGBA_UNSIGNED_DOT_PRODUCT_MAPPING_NV,
                        (GLint)(u.mbExpand ? GL_EXPAND_NORMAL_NV : GL_UNSIGNED_IDENTITY_NV));
        if (u.mpOp->mArgs == ARGS_DOT_EYE)
          (*gl.glTexEnvfv)(GL_TEXTURE_SHADER_NV, GL_CONST_EYE_NV, u.mMatrix);
        break;
      case ARGS_OFFSET:
      case ARGS_OFFSET_SCALE:
        (*gl.glTexEnvfv)(GL_TEXTURE_SHADER_NV, GL_OFFSET_TEXTURE_MATRIX_NV, u.mMatrix);
        if (u.mpOp->mArgs == ARGS_OFFSET_SCALE)
        {
          (*gl.glTexEnvf)(GL_TEXTURE_SHADER_NV, GL_OFFSET_TEXTURE_SCALE_NV, u.mScale);
          (*gl.glTexEnvf)(GL_TEXTURE_SHADER_NV, GL_OFFSET_TEXTURE_BIAS_NV, u.mBias);
        }
        break;
      default: break;
    }
  }
  (*gl.glActiveTextureARB)(GL_TEXTURE0_ARB);
}
}  // namespace

// `line` is the line number given to the first line of text in error lines. Returns 1 after
// issuing the calls, or 0 with errors added and no call made to `gl`.
int NVParseTextureShader(const char* text, const SNVParseGL& gl, int line)
{
  SProgram prog;
  CTSParser parser(text, line);
  if (!parser.Parse(prog))
    return 0;
  Issue(prog, gl);
  return 1;
}
