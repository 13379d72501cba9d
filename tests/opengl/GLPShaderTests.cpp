// Pixel shaders on the recording driver: the calls our nvparse issues for each construct of the
// two script languages, the recorded command streams and their playback, and the shader objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "Platform/nvparse/nvparse.h"
#include "RenderDll/Parvane_dll/GLPShader.h"
#include "RenderDll/Parvane_dll/GLTexUnits.h"
#include "Shared/RendMemory.h"
#include "tests/opengl/GLShaderTestSupport.h"

namespace
{
// Short aliases keep the expected-call tables readable: stage 0, the four combiner variables, the
// first two texture units, the common mappings and the texture-shader enable and operation names.
const GLenum S0 = GL_COMBINER0_NV;
const GLenum VA = GL_VARIABLE_A_NV, VB = GL_VARIABLE_B_NV, VC = GL_VARIABLE_C_NV, VD = GL_VARIABLE_D_NV;
const GLenum T0 = GL_TEXTURE0_ARB, T1 = GL_TEXTURE1_ARB;
const GLenum SI = GL_SIGNED_IDENTITY_NV, UI = GL_UNSIGNED_IDENTITY_NV, DS = GL_DISCARD_NV;
const GLenum TS = GL_TEXTURE_SHADER_NV, OP = GL_SHADER_OPERATION_NV;
// GLboolean flags for the abDot, cdDot and mux arguments of glCombinerOutputNV.
const GLboolean F = 0, Y = 1;

// Builds the text the recording driver logs for one glCombinerInputNV call, so expectations
// compare as strings.
std::string Input(GLenum stage, GLenum portion, GLenum var, GLenum reg, GLenum map, GLenum usage)
{
  return Call("glCombinerInputNV", stage, portion, var, reg, map, usage);
}
std::string Output(GLenum portion, GLenum ab, GLenum cd, GLenum sum, GLenum scale, GLenum bias, GLboolean abDot,
                   GLboolean cdDot, GLboolean mux)
{
  // The stage is fixed at S0, so expected outputs written with this helper can only describe the
  // first general combiner.
  return Call("glCombinerOutputNV", S0, portion, ab, cd, sum, scale, bias, abDot, cdDot, mux);
}
std::string Final(GLenum var, GLenum reg, GLenum map, GLenum usage)
{
  return Call("glFinalCombinerInputNV", var, reg, map, usage);
}
std::string TexEnvi(GLenum pname, GLenum value)
{
  // glTexEnvi takes a GLint, so the enum is cast to match the logged signature; every call targets
  // the texture-shader environment.
  return Call("glTexEnvi", TS, pname, (GLint)value);
}

// The byte size of each stream record by opcode.
const int kRecordSize[13] = {1, 7, 9, 21, 3, 13, 18, 19, 7, 9, 21, 3, 3};
}  // namespace

class GLPShader : public CGLShaderTest
{
protected:
  // The calls a direct run of a script issues; its result in mnResult.
  std::vector<std::string> Run(const char* script)
  {
    // Clearing first leaves only this run's calls in the log; a null record array makes nvparse
    // call the driver directly.
    Clear();
    mnResult = nvparse(script, nullptr);
    return Calls();
  }
  std::string Errors() const
  {
    // Each stored error already ends in a newline, so plain concatenation gives one line per
    // error.
    std::string all;
    for (int i = 0; i < NVParseErrorCount(); i++)
      all += NVParseError(i);
    return all;
  }
  // The stream recorded from a script, ended by 0.
  std::vector<uint8_t> Record(const char* script)
  {
    // Passing an array switches nvparse to recording: the calls are written as bytes into rec and
    // no driver entry is reached.
    TArray<uint8_t> rec;
    nvparse(script, &rec);
    std::vector<uint8_t> bytes(rec.mData, rec.mData + rec.Num());
    // Playback ends at a zero opcode, and nvparse's array does not include one, so it is appended
    // here.
    bytes.push_back(0);
    rec.Free();
    return bytes;
  }
  std::vector<std::string> Play(const std::vector<uint8_t>& stream)
  {
    Clear();
    // GL_PlayStream's result is kept: 1 after a full stream, 0 when it meets an opcode it does not
    // know.
    mnResult = GL_PlayStream(stream.data());
    return Calls();
  }
  CPShader_GL* Shader(const char* name, const char* text)
  {
    // A second argument of 0 creates the shader when the name is new; with 1 it only looks up.
    CPShader_GL* ps = static_cast<CPShader_GL*>(CPShader::mfForName(name, 0));
    std::string copy = text;
    // mfCompile takes a writable buffer, so the literal is copied before compiling.
    EXPECT_EQ(ps->mfCompile(copy.data(), nullptr), 1);
    return ps;
  }
  // Starts at -1 so a check made before any run sees neither success (1) nor failure (0).
  int mnResult = -1;
};

// The whole call sequence of the smallest combiner program: stage count, no per-stage constants,
// one stage of two portions, the final combiner with its seven variables.
TEST_F(GLPShader, ModulateProgramIssuesTheFullCombinerSet)
{
  std::vector<std::string> want = {Call("glCombinerParameteriNV", GL_NUM_GENERAL_COMBINERS_NV, 1),
                                   Call("glDisable", GL_PER_STAGE_CONSTANTS_NV)};
  for (GLenum portion : {GL_RGB, GL_ALPHA})
  {
    // Relies on the four variable enums being consecutive; each unused variable reads zero,
    // unsigned, with the portion as its component usage.
    for (GLenum v = VA; v <= VD; v++)
      want.push_back(Input(S0, portion, v, GL_ZERO, UI, portion));
    // A stage that the script leaves empty discards all three outputs with no scale or bias.
    want.push_back(Output(portion, DS, DS, DS, GL_NONE, GL_NONE, F, F, F));
  }
  want.push_back(Call("glCombinerParameteriNV", GL_COLOR_SUM_CLAMP_NV, 0));
  // out.rgb = tex0 * col0 becomes A = tex0 and B = col0 with C and D zero, so A*B + (1-A)*C + D
  // reduces to the product.
  want.push_back(Final(VA, T0, UI, GL_RGB));
  want.push_back(Final(VB, GL_PRIMARY_COLOR_NV, UI, GL_RGB));
  want.push_back(Final(VC, GL_ZERO, UI, GL_RGB));
  want.push_back(Final(VD, GL_ZERO, UI, GL_RGB));
  want.push_back(Final(GL_VARIABLE_E_NV, GL_ZERO, UI, GL_RGB));
  want.push_back(Final(GL_VARIABLE_F_NV, GL_ZERO, UI, GL_RGB));
  // G, the final alpha, defaults to spare0's alpha when the script sets no out.a.
  want.push_back(Final(GL_VARIABLE_G_NV, GL_SPARE0_NV, UI, GL_ALPHA));
  EXPECT_EQ(Run("!!RC1.0\nout.rgb = tex0 * col0;\n"), want) << Errors();
  EXPECT_EQ(mnResult, 1);
}

// Each construct of the combiner language, with one call it must issue.
TEST_F(GLPShader, CombinerConstructsIssueTheirCalls)
{
  // One script fragment and a single call it must produce; other calls are not checked.
  struct Case
  {
    const char* script;
    std::string call;
  };
  const Case cases[] = {
      {"{ rgb { spare0 = tex0 * col0; } }", Input(S0, GL_RGB, VA, T0, SI, GL_RGB)},
      {"{ rgb { spare0 = -tex0 * col0; } }", Input(S0, GL_RGB, VA, T0, GL_SIGNED_NEGATE_NV, GL_RGB)},
      {"{ rgb { spare0 = expand(tex0) * col0; } }", Input(S0, GL_RGB, VA, T0, GL_EXPAND_NORMAL_NV, GL_RGB)},
      {"{ rgb { spare0 = -expand(tex0) * col0; } }", Input(S0, GL_RGB, VA, T0, GL_EXPAND_NEGATE_NV, GL_RGB)},
      {"{ rgb { spare0 = half_bias(tex0) * col0; } }", Input(S0, GL_RGB, VA, T0, GL_HALF_BIAS_NORMAL_NV, GL_RGB)},
      {"{ rgb { spare0 = -half_bias(tex0) * col0; } }", Input(S0, GL_RGB, VA, T0, GL_HALF_BIAS_NEGATE_NV, GL_RGB)},
      {"{ rgb { spare0 = col0 * unsigned(tex0); } }", Input(S0, GL_RGB, VB, T0, UI, GL_RGB)},
      {"{ rgb { spare0 = col0 * unsigned_invert(tex0); } }", Input(S0, GL_RGB, VB, T0, GL_UNSIGNED_INVERT_NV, GL_RGB)},
      {"{ rgb { spare0 = tex0.a * col0; } }", Input(S0, GL_RGB, VA, T0, SI, GL_ALPHA)},
      {"{ alpha { spare0 = tex1.b * col0; } }", Input(S0, GL_ALPHA, VA, T1, SI, GL_BLUE)},
      {"{ alpha { spare0 = tex1 * const0; } }", Input(S0, GL_ALPHA, VB, GL_CONSTANT_COLOR0_NV, SI, GL_ALPHA)},
      // One operand is a product with one; the second product fills C and D.
      {"{ rgb { spare0 = fog; } }", Input(S0, GL_RGB, VB, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB)},
      {"{ rgb { discard = tex0; discard = spare1 * col1; spare0 = sum(); } }",
       Input(S0, GL_RGB, VC, GL_SPARE1_NV, SI, GL_RGB)},
      {"{ rgb { discard = tex0; discard = spare1 * col1; spare0 = sum(); } }",
       Output(GL_RGB, DS, DS, GL_SPARE0_NV, GL_NONE, GL_NONE, F, F, F)},
      {"{ rgb { spare0 = expand(tex0) . expand(col0); } }",
       Output(GL_RGB, GL_SPARE0_NV, DS, DS, GL_NONE, GL_NONE, Y, F, F)},
      {"{ rgb { spare0 = tex0 . col0; discard = tex1 * col1; spare1 = mux(); } }",
       Output(GL_RGB, GL_SPARE0_NV, DS, GL_SPARE1_NV, GL_NONE, GL_NONE, Y, F, Y)},
      {"{ rgb { tex1 = tex0; scale_by_four(); } }", Output(GL_RGB, T1, DS, DS, GL_SCALE_BY_FOUR_NV, GL_NONE, F, F, F)},
      {"{ rgb { col1 = tex0; bias_by_negative_one_half_scale_by_two(); } }",
       Output(GL_RGB, GL_SECONDARY_COLOR_NV, DS, DS, GL_SCALE_BY_TWO_NV, GL_BIAS_BY_NEGATIVE_ONE_HALF_NV, F, F, F)},
      {"const0 = (0.5, 0.25, 1, 0);", Call("glCombinerParameterfvNV", GL_CONSTANT_COLOR0_NV, 0.5f, 0.25f, 1.0f, 0.0f)},
      {"{ const1 = (1, 0, .5, 1); rgb { spare0 = const1; } }",
       Call("glCombinerStageParameterfvNV", S0, GL_CONSTANT_COLOR1_NV, 1.0f, 0.0f, 0.5f, 1.0f)},
      {"{ const1 = (1, 0, .5, 1); rgb { spare0 = const1; } }", Call("glEnable", GL_PER_STAGE_CONSTANTS_NV)},
      {"{ rgb { spare0 = tex0; } } { rgb { spare1 = spare0; } } { alpha { spare0 = tex3; } }",
       Call("glCombinerParameteriNV", GL_NUM_GENERAL_COMBINERS_NV, 3)},
      {"{ rgb { spare0 = tex0; } } { rgb { spare1 = spare0; } } { alpha { spare0 = tex3; } }",
       Input(S0 + 2, GL_ALPHA, VA, GL_TEXTURE3_ARB, SI, GL_ALPHA)},
      {"out.rgb = lerp(tex0, col0, unsigned_invert(tex1)) + spare1;", Final(VC, T1, GL_UNSIGNED_INVERT_NV, GL_RGB)},
      {"out.rgb = lerp(tex0, col0, unsigned_invert(tex1)) + spare1;", Final(VD, GL_SPARE1_NV, UI, GL_RGB)},
      {"final_product = col0 * fog; out.rgb = final_product;", Final(GL_VARIABLE_E_NV, GL_PRIMARY_COLOR_NV, UI, GL_RGB)},
      {"final_product = col0 * fog; out.rgb = final_product;", Final(VD, GL_E_TIMES_F_NV, UI, GL_RGB)},
      {"out.rgb = color_sum; out.a = tex0.b;", Final(GL_VARIABLE_G_NV, T0, UI, GL_BLUE)},
      {"out.rgb = color_sum; out.a = tex0;", Final(VD, GL_SPARE0_PLUS_SECONDARY_COLOR_NV, UI, GL_RGB)},
      {"// comment\n/* block */ clamp_color_sum(); # another", Call("glCombinerParameteriNV", GL_COLOR_SUM_CLAMP_NV, 1)},
  };
  for (const Case& c : cases)
  {
    // The fragments carry no header, so the combiner header is added to each.
    std::string script = std::string("!!RC1.0\n") + c.script;
    std::vector<std::string> calls = Run(script.c_str());
    EXPECT_EQ(mnResult, 1) << script << "\n" << Errors();
    // Called checks presence only; the order and the remaining calls are covered by the
    // full-sequence test above.
    EXPECT_TRUE(Called(c.call)) << script << "\nwants " << c.call;
  }
}

// Each texture-shader operation on its unit, with the arguments it sets; unused units get no
// operation and unit 0 is left active.
TEST_F(GLPShader, TextureShaderOperationsIssueTheirCalls)
{
  // texture_2d sets unit 0, offset_2d sets unit 1 with unit 0 as its input and the four matrix
  // values in script order.
  std::vector<std::string> want = {Call("glActiveTextureARB", T0), TexEnvi(OP, GL_TEXTURE_2D),
                                   Call("glActiveTextureARB", T1), TexEnvi(OP, GL_OFFSET_TEXTURE_2D_NV),
                                   TexEnvi(GL_PREVIOUS_TEXTURE_INPUT_NV, T0),
                                   Call("glTexEnvfv", TS, GL_OFFSET_TEXTURE_MATRIX_NV, 0.5f, 0.0f, 0.0f, 0.5f)};
  // The two units the script does not use are still selected and set to no operation.
  for (GLenum unit : {GL_TEXTURE2_ARB, GL_TEXTURE3_ARB})
  {
    want.push_back(Call("glActiveTextureARB", unit));
    want.push_back(TexEnvi(OP, GL_NONE));
  }
  // The run ends by selecting unit 0 again.
  want.push_back(Call("glActiveTextureARB", T0));
  EXPECT_EQ(Run("!!TS1.0\ntexture_2d();\noffset_2d(tex0, 0.5, 0, 0, 0.5);\n"), want) << Errors();

  struct Case
  {
    const char* script;
    // Expected in this relative order, with other calls allowed between them.
    std::vector<std::string> calls;  // each issued, in this order among the others
  };
  const Case cases[] = {
      {"nop();", {TexEnvi(OP, GL_NONE)}},
      {"texture_1d();", {TexEnvi(OP, GL_TEXTURE_1D)}},
      {"texture_3d();", {TexEnvi(OP, GL_TEXTURE_3D)}},
      {"texture_rectangle();", {TexEnvi(OP, GL_TEXTURE_RECTANGLE_NV)}},
      {"texture_cube_map();", {TexEnvi(OP, GL_TEXTURE_CUBE_MAP_EXT)}},
      {"pass_through();", {TexEnvi(OP, GL_PASS_THROUGH_NV)}},
      {"texture_2d(); dependent_ar(tex0);", {TexEnvi(OP, GL_DEPENDENT_AR_TEXTURE_2D_NV), TexEnvi(GL_PREVIOUS_TEXTURE_INPUT_NV, T0)}},
      {"texture_2d(); texture_2d(); dependent_gb(tex1);",
       {TexEnvi(OP, GL_DEPENDENT_GB_TEXTURE_2D_NV), TexEnvi(GL_PREVIOUS_TEXTURE_INPUT_NV, T1)}},
      {"texture_2d(); offset_2d_scale(tex0, 1, 0, 0, 1, 2, -0.25);",
       {TexEnvi(OP, GL_OFFSET_TEXTURE_2D_SCALE_NV), Call("glTexEnvfv", TS, GL_OFFSET_TEXTURE_MATRIX_NV, 1.0f, 0.0f, 0.0f, 1.0f),
        Call("glTexEnvf", TS, GL_OFFSET_TEXTURE_SCALE_NV, 2.0f), Call("glTexEnvf", TS, GL_OFFSET_TEXTURE_BIAS_NV, -0.25f)}},
      {"texture_2d(); offset_rectangle(tex0, 1, 0, 0, 1);", {TexEnvi(OP, GL_OFFSET_TEXTURE_RECTANGLE_NV)}},
      {"texture_2d(); offset_rectangle_scale(tex0, 1, 0, 0, 1, 1, 0);", {TexEnvi(OP, GL_OFFSET_TEXTURE_RECTANGLE_SCALE_NV)}},
      {"texture_2d(); dot_product_2d_1of2(expand(tex0)); dot_product_2d_2of2(tex0);",
       {TexEnvi(OP, GL_DOT_PRODUCT_NV), TexEnvi(GL_RGBA_UNSIGNED_DOT_PRODUCT_MAPPING_NV, GL_EXPAND_NORMAL_NV),
        TexEnvi(OP, GL_DOT_PRODUCT_TEXTURE_2D_NV), TexEnvi(GL_RGBA_UNSIGNED_DOT_PRODUCT_MAPPING_NV, UI)}},
      {"texture_2d(); dot_product_rectangle_1of2(tex0); dot_product_rectangle_2of2(tex0);",
       {TexEnvi(OP, GL_DOT_PRODUCT_TEXTURE_RECTANGLE_NV)}},
      {"texture_2d(); dot_product_depth_replace_1of2(tex0); dot_product_depth_replace_2of2(tex0);",
       {TexEnvi(OP, GL_DOT_PRODUCT_DEPTH_REPLACE_NV)}},
      {"texture_2d(); dot_product_3d_1of3(tex0); dot_product_3d_2of3(tex0); dot_product_3d_3of3(tex0);",
       {TexEnvi(OP, GL_DOT_PRODUCT_TEXTURE_3D_NV)}},
      {"texture_2d(); dot_product_cube_map_1of3(tex0); dot_product_cube_map_2of3(tex0); dot_product_cube_map_3of3(tex0);",
       {TexEnvi(OP, GL_DOT_PRODUCT_TEXTURE_CUBE_MAP_NV)}},
      {"texture_2d(); dot_product_reflect_cube_map_eye_from_qs_1of3(tex0); "
       "dot_product_reflect_cube_map_eye_from_qs_2of3(tex0); dot_product_reflect_cube_map_eye_from_qs_3of3(tex0);",
       {TexEnvi(OP, GL_DOT_PRODUCT_REFLECT_CUBE_MAP_NV)}},
      {"texture_2d(); dot_product_reflect_cube_map_const_eye_1of3(tex0); "
       "dot_product_reflect_cube_map_const_eye_2of3(tex0); dot_product_reflect_cube_map_const_eye_3of3(tex0, 0, 0.5, 1);",
       {TexEnvi(OP, GL_DOT_PRODUCT_CONST_EYE_REFLECT_CUBE_MAP_NV),
        Call("glTexEnvfv", TS, GL_CONST_EYE_NV, 0.0f, 0.5f, 1.0f, 0.0f)}},
  };
  for (const Case& c : cases)
  {
    // A space after the header is accepted as well as a newline.
    std::string script = std::string("!!TS1.0 ") + c.script;
    std::vector<std::string> calls = Run(script.c_str());
    EXPECT_EQ(mnResult, 1) << script << "\n" << Errors();
    // Each search starts where the previous match was found, so the expected calls must appear in
    // list order.
    auto at = calls.begin();
    for (const std::string& call : c.calls)
    {
      at = std::find(at, calls.end(), call);
      EXPECT_NE(at, calls.end()) << script << "\nwants " << call;
    }
    // Whatever the script, the last call must bring unit 0 back.
    EXPECT_EQ(calls.back(), Call("glActiveTextureARB", T0)) << script;
  }
}

// A malformed program issues nothing and says what and where.
TEST_F(GLPShader, MalformedScriptsIssueNothingAndSayWhere)
{
  struct Case
  {
    const char* script;
    const char* error;
  };
  const Case cases[] = {
      {"!!RC1.0 { rgb { spare0 = tex0 * ; } }", "line 1: expected a register near ';'"},
      {"!!RC1.0\n{ rgb {\n  spare0 = bogus; } }", "line 3: expected a register near 'bogus'"},
      {"!!RC1.0 { alpha { spare0 = tex0 . col0; } }", "line 1: dot products only in the rgb portion near '.'"},
      {"!!RC1.0 { rgb { discard = tex0; discard = tex1; discard = tex2; } }", "a portion has only two products"},
      {"!!RC1.0 { rgb { spare0 = tex0; spare0 = tex1; } }", "a register is written twice in one portion"},
      {"!!RC1.0 { rgb { spare0 = sum(); spare1 = mux(); } }", "the sum is written twice"},
      {"!!RC1.0 { rgb { spare0 = tex0.b; } }", "component not allowed here"},
      {"!!RC1.0 { alpha { spare0 = tex0.rgb; } }", "component not allowed here"},
      {"!!RC1.0 { rgb { spare0 = -unsigned(tex0); } }", "this mapping can't be negated"},
      {"!!RC1.0 out.rgb = -tex0;", "mapping not allowed in the final combiner"},
      {"!!RC1.0 out.rgb = expand(tex0);", "mapping not allowed in the final combiner"},
      {"!!RC1.0 { rgb { fog = tex0; } }", "register can't be written near 'fog'"},
      {"!!RC1.0 { rgb { spare0 = discard; } }", "register can't be read here"},
      {"!!RC1.0 { rgb { spare0 = final_product; } }", "register can't be read here"},
      {"!!RC1.0 {} {} {} {} {} {} {} {} {}", "more than 8 general combiner stages"},
      {"!!RC1.0 { rgb {} rgb {} }", "portion given twice"},
      {"!!RC1.0 const0 = (1, 2, 3);", "expected ','"},
      {"!!RC1.0 const1 = (1, 2, x, 3);", "expected a number near 'x'"},
      {"!!RC1.0 { rgb { spare0 = tex0;", "line 1: expected '}' at the end of the program"},
      {"!!RC1.0 out.b = tex0;", "expected rgb or a"},
      {"!!RC1.0 gibberish", "expected a statement"},
      {"!!TS1.0 texture_2d(); dependent_ar(tex1);", "an operation reads only earlier units near 'tex1'"},
      {"!!TS1.0 texture_2d(); dependent_ar(tex7);", "expected tex0 to tex3"},
      {"!!TS1.0 dot_product_2d_2of2(tex0);", "a dot product step without its first step"},
      {"!!TS1.0 texture_2d(); dot_product_2d_1of2(tex0);", "a dot product is not finished"},
      {"!!TS1.0 texture_2d(); dot_product_2d_1of2(tex0); dot_product_3d_2of3(tex0);",
       "the previous unit's dot product continues here"},
      {"!!TS1.0 cull_fragment(less, less, less, less);", "unknown texture shader operation near 'cull_fragment'"},
      {"!!TS1.0 nop(); nop(); nop(); nop(); nop();", "more than 4 texture shader operations"},
      {"!!TS1.0 texture_2d(); offset_2d(tex0, 1, 0, 0);", "expected ','"},
      {"!!TS1.0 texture_2d()", "expected ';' at the end of the program"},
  };
  // A failing script must log no calls at all, return 0, and have its message somewhere in the
  // error text.
  for (const Case& c : cases)
  {
    EXPECT_TRUE(Run(c.script).empty()) << c.script;
    EXPECT_EQ(mnResult, 0) << c.script;
    // Only a substring is matched, so the expected text need not include a line prefix or the full
    // message.
    EXPECT_NE(Errors().find(c.error), std::string::npos) << c.script << "\n" << Errors();
  }
}

// Refusals: a wrong header, or a driver without the entries; each run starts a fresh error list.
TEST_F(GLPShader, RefusalsParseNothingAndTheListHoldsOnlyTheLastRun)
{
  // The bad register leaves exactly one error in the list.
  EXPECT_TRUE(Run("!!RC1.0 { rgb { spare0 = bogus; } }").empty());
  EXPECT_EQ(NVParseErrorCount(), 1);
  // A vertex-program header, an empty text, a truncated header and a lowercase header all fail the
  // same seven-character comparison.
  for (const char* script : {"!!VP1.0 END", "", "!!RC1.", "!!rc1.0 out.rgb = tex0;"})
  {
    EXPECT_TRUE(Run(script).empty()) << script;
    // The whole list is this one message, so the previous run's error did not carry over.
    EXPECT_EQ(Errors(), "Invalid string. First 7 characters must be: !!RC1.0 or !!TS1.0\n") << script;
  }
  Run("!!RC1.0 out.rgb = tex0;");
  // A successful run also starts from an empty list.
  EXPECT_EQ(NVParseErrorCount(), 0);

  // The list keeps at most 32 lines.
  for (int i = 0; i < 40; i++)
    NVParseAddError("line %d", i);
  EXPECT_EQ(NVParseErrorCount(), NVPARSE_MAX_ERRORS);
  EXPECT_STREQ(NVParseError(31), "line 31\n");
  // A text cut at the list's width still ends its line.
  NVParseClearErrors();
  NVParseAddError("%s", std::string(300, 'x').c_str());
  // 300 characters come back as 198 followed by the newline.
  EXPECT_EQ(std::string(NVParseError(0)), std::string(198, 'x') + "\n");

  // Texture shaders need the device's capability the first time.
  mpGL->mFeatures &= ~RFT_TEXTURE_SHADER;
  EXPECT_TRUE(Run("!!TS1.0 texture_2d();").empty());
  EXPECT_EQ(Errors(), "Unable to initialize GL_NV_texture_shader\n");
  mpGL->mFeatures |= RFT_TEXTURE_SHADER;
  EXPECT_FALSE(Run("!!TS1.0 texture_2d();").empty());
  mpGL->mFeatures &= ~RFT_TEXTURE_SHADER;
  EXPECT_FALSE(Run("!!TS1.0 texture_2d();").empty());
}

class GLPShaderNoCombiners2 : public GLPShader
{
protected:
  GLPShaderNoCombiners2() : GLPShader() {}
  void SetUp() override
  {
    // The entry is marked missing before the driver is bound and the extensions are checked, so
    // the function pointer comes out null.
    RecordingGL().mMissing.insert("glCombinerStageParameterfvNV");
    BindDriver("OpenGL.RecGL");
    mpGL->mfCheckExtensions();
    // Drops the calls made during setup so each test sees only its own calls.
    Clear();
  }
};

// Without the per-stage constant entry a combiner script is refused: activation prints why and
// keeps no stream, and every use prints it again and changes nothing but the enable.
TEST_F(GLPShaderNoCombiners2, CombinerScriptIsRefusedAtEveryUse)
{
  ASSERT_EQ(glCombinerStageParameterfvNV, nullptr);
  CPShader_GL* ps = Shader("NoRC2", "CombinersStat { !!RC1.0 out.rgb = tex0; }");
  // Activation still reports success even though the combiner script cannot be used.
  EXPECT_EQ(ps->mfActivate(), 1);
  EXPECT_EQ(Printed(3), "Unable to initialize GL_NV_register_combiners2\n");
  EXPECT_EQ(ps->mpRCStream, nullptr);
  for (int use = 0; use < 2; use++)
  {
    Clear();
    // mfSet reports success each time but issues only the combiner enable, and prints the same
    // message again.
    EXPECT_EQ(ps->mfSet(1), 1);
    EXPECT_EQ(Printed(3), "Unable to initialize GL_NV_register_combiners2\n");
    EXPECT_EQ(Calls(), std::vector<std::string>{Call("glEnable", GL_REGISTER_COMBINERS_NV)});
  }
}

// A recorded stream replays exactly the calls of a direct run, for both languages.
TEST_F(GLPShader, PlaybackIssuesTheCallsOfADirectRun)
{
  const char* scripts[] = {
      "!!RC1.0\nconst0 = (0.5, 0.25, 1, 0);\n{ const1 = (1, 0, .5, 1);\n rgb { spare0 = expand(tex0) . expand(col0); "
      "discard = -tex1 * const1; spare1 = mux(); scale_by_two(); }\n alpha { spare0 = tex0.b * col1; } }\n"
      "{ rgb { tex1 = spare0 * unsigned_invert(fog); } }\n"
      "final_product = spare1 * col1; clamp_color_sum(); out.rgb = lerp(spare0, tex1, final_product) + col1; "
      "out.a = tex0;",
      "!!TS1.0 texture_2d(); offset_2d_scale(tex0, 0.5, -1, 1, 0.5, 2, 0.25); "
      "texture_2d(); dependent_gb(tex2);",
      "!!TS1.0 texture_2d(); dot_product_reflect_cube_map_const_eye_1of3(expand(tex0)); "
      "dot_product_reflect_cube_map_const_eye_2of3(tex0); dot_product_reflect_cube_map_const_eye_3of3(tex0, 0.25, -2, 1e3);",
  };
  for (const char* script : scripts)
  {
    // The direct run gives the reference calls; the log is cleared before recording so the
    // recording is seen to issue nothing.
    std::vector<std::string> direct = Run(script);
    Clear();
    std::vector<uint8_t> stream = Record(script);
    EXPECT_TRUE(Calls().empty()) << "a recording reaches no driver";
    EXPECT_EQ(NVParseErrorCount(), 0) << Errors();
    EXPECT_EQ(Play(stream), direct) << script;
    EXPECT_EQ(mnResult, 1);

    // The records follow each other at their sizes up to the end byte.
    size_t at = 0;
    // The walk stops at the zero end byte, and also at any opcode above 12 so that kRecordSize is
    // never read out of range.
    while (at < stream.size() && stream[at] != 0 && stream[at] <= 12)
      at += (size_t)kRecordSize[stream[at]];
    // Landing exactly on the last byte shows every record had the size the table gives.
    EXPECT_EQ(at, stream.size() - 1);
  }
}

// The byte layout of two records, and a stream that stops at an unknown opcode.
TEST_F(GLPShader, StreamRecordsAreLaidOutByteForByte)
{
  std::vector<uint8_t> stream = Record("!!RC1.0 { const1 = (1, 0.5, 0, 2); rgb { spare0 = tex0 . col0; "
                                       "discard = tex1 * col1; spare1 = mux(); } }");
  size_t at = 0;
  const uint8_t* stage = nullptr;
  const uint8_t* output = nullptr;
  // Steps from record to record by size; the per-stage constant record is kept, and the first
  // output record of the stage.
  for (; at < stream.size() && stream[at]; at += (size_t)kRecordSize[stream[at]])
  {
    if (stream[at] == GLS_COMBINERSTAGEPARAMETERFV)
      stage = &stream[at];
    if (stream[at] == GLS_COMBINEROUTPUT && !output)
      output = &stream[at];
  }
  ASSERT_NE(stage, nullptr);
  ASSERT_NE(output, nullptr);
  // The opcode byte (the code expects 10 for this record type), then the stage and the parameter
  // name as two bytes each, low byte first, followed by four floats from byte 5.
  const uint8_t stageHead[5] = {10, S0 & 0xFF, S0 >> 8, GL_CONSTANT_COLOR1_NV & 0xFF, GL_CONSTANT_COLOR1_NV >> 8};
  EXPECT_EQ(memcmp(stage, stageHead, 5), 0);
  float values[4];
  memcpy(values, stage + 5, 16);
  EXPECT_EQ(values[0], 1.0f);
  EXPECT_EQ(values[1], 0.5f);
  EXPECT_EQ(values[3], 2.0f);
  // The last three bytes of the output record, after the opcode and seven two-byte enums, are the
  // abDot, cdDot and mux flags: a dot product in AB, a plain product in CD, and mux selected.
  EXPECT_EQ(output[15], 1);
  EXPECT_EQ(output[16], 0);
  EXPECT_EQ(output[17], 1);
  EXPECT_EQ(stream.back(), 0);

  // The enable record plays, then 99 is not a known opcode, so playback stops before the disable
  // and returns 0.
  std::vector<uint8_t> bad = {GLS_ENABLE, 0x22, 0x85, 99, GLS_DISABLE, 0x22, 0x85, 0};
  EXPECT_EQ(Play(bad), std::vector<std::string>{Call("glEnable", GL_REGISTER_COMBINERS_NV)});
  EXPECT_EQ(mnResult, 0);
}

// A recording swaps only its twelve entries and gives every one back, whether the script parsed
// or not.
TEST_F(GLPShader, RecordingRestoresTheTwelveEntries)
{
  // Snapshots every driver entry so that any slot left swapped by recording is found.
  std::vector<void*> before(NUM_GL_ENTRIES);
  for (int i = 0; i < NUM_GL_ENTRIES; i++)
    before[i] = GLGetSlot(i);
  // Covers parse failures in both languages, successes in both, and a header neither language
  // accepts.
  for (const char* script : {"!!RC1.0 { rgb { spare0 = bogus; } }", "!!TS1.0 texture_2d(); bogus();",
                             "!!RC1.0 out.rgb = tex0;", "!!TS1.0 texture_2d();", "!!XX1.0"})
  {
    TArray<uint8_t> rec;
    nvparse(script, &rec);
    rec.Free();
    // Every entry must match its snapshot after each script, whatever the outcome.
    for (int i = 0; i < NUM_GL_ENTRIES; i++)
      EXPECT_EQ(GLGetSlot(i), before[i]) << script << ": " << GLEntryName(i);
  }
}

// Sections, their checks and their replacement.
TEST_F(GLPShader, CompileKeepsTheSectionsItCanUse)
{
  // The effector's name appears in the printed messages.
  SEffector ef{};
  snprintf(ef.mName, sizeof(ef.mName), "Shiny");
  CPShader_GL* ps = static_cast<CPShader_GL*>(CPShader::mfForName("Bump", 0));
  // The two static sections lack a header and are rejected with a message each; the two dynamic
  // sections are kept.
  std::string text = "TShaderStat { texture_2d(); } CombinersStat { out.rgb = tex0; } "
                     "CombinersDyn { !!RC1.0 out.rgb = col0; } TShaderDyn { !!TS1.0 texture_2d(); }";
  EXPECT_EQ(ps->mfCompile(text.data(), &ef), 1);
  EXPECT_EQ(Printed(3), "Invalid Texture Shader script in effector 'Shiny'\n"
                        "Invalid Register Combiners script in effector 'Shiny'\n");
  // The stored script runs from the header up to the section's closing brace, keeping the space
  // before it.
  EXPECT_STREQ(ps->mpRCScript, "!!RC1.0 out.rgb = col0; ");
  EXPECT_STREQ(ps->mpTSScript, "!!TS1.0 texture_2d(); ");
  // Only the dynamic flags are set because only the dynamic sections were kept.
  EXPECT_EQ(ps->mFlags, PSF_TS_DYNAMIC | PSF_RC_DYNAMIC);

  // Without texture shaders the section is dropped with a warning; the combiners stay. A later
  // section of a kind replaces the earlier script and frees it; a dynamic one marks the kind.
  mpGL->mFeatures &= ~RFT_TEXTURE_SHADER;
  CPShader_GL* other = static_cast<CPShader_GL*>(CPShader::mfForName("Plain", 0));
  text = "TShaderStat { !!TS1.0 texture_2d(); } CombinersStat { !!RC1.0 out.rgb = tex0; }";
  EXPECT_EQ(other->mfCompile(text.data(), &ef), 1);
  EXPECT_EQ(Warnings(), "Render device doesn't support texture shaders (Effector 'Shiny')\n");
  EXPECT_EQ(other->mpTSScript, nullptr);
  ASSERT_NE(other->mpRCScript, nullptr);
  // Replacing a static script with another static script frees the old one, so the live block
  // count is unchanged.
  int blocks = mHost.mMemory.LiveBlocks();
  text = "CombinersStat { !!RC1.0 out.rgb = tex1; }";
  other->mfCompile(text.data(), &ef);
  EXPECT_EQ(mHost.mMemory.LiveBlocks(), blocks);
  // Activation records the static script into a stream, which is one more live block.
  other->mfActivate();
  ASSERT_NE(other->mpRCStream, nullptr);
  blocks = mHost.mMemory.LiveBlocks();
  text = "CombinersDyn { !!RC1.0 out.rgb = tex2; }";
  other->mfCompile(text.data(), &ef);
  // The dynamic section replaces the script and frees the recorded stream, leaving one block fewer
  // than before.
  EXPECT_EQ(mHost.mMemory.LiveBlocks(), blocks - 1) << "the stale stream is freed";
  EXPECT_EQ(other->mpRCStream, nullptr);
  EXPECT_EQ(other->mFlags, PSF_RC_DYNAMIC);
  // A static section after a dynamic one replaces the script; the kind stays dynamic.
  text = "CombinersStat { !!RC1.0 out.rgb = tex3; }";
  // The script is replaced, but the dynamic flag set earlier stays.
  other->mfCompile(text.data(), &ef);
  EXPECT_STREQ(other->mpRCScript, "!!RC1.0 out.rgb = tex3; ");
  EXPECT_EQ(other->mFlags, PSF_RC_DYNAMIC);
}

// Static sections record once and replay; dynamic ones parse at every use; both make the same
// calls, and a shader never activated changes nothing.
TEST_F(GLPShader, SetPlaysStreamsOrRunsScriptsAndSwitchesOff)
{
  const char* body = " { !!RC1.0 out.rgb = tex0 * col0; } ";
  const char* shaders = " { !!TS1.0 texture_2d(); dependent_ar(tex0); } ";
  CPShader_GL* stat = Shader("Stat", (std::string("CombinersStat") + body + "TShaderStat" + shaders).c_str());
  CPShader_GL* dyn = Shader("Dyn", (std::string("CombinersDyn") + body + "TShaderDyn" + shaders).c_str());
  Clear();
  // Before activation mfSet returns 0 and touches nothing.
  EXPECT_EQ(stat->mfSet(1), 0);
  EXPECT_TRUE(Calls().empty());

  // Activation records the static scripts without reaching the driver; the dynamic shader gets no
  // stream.
  EXPECT_EQ(stat->mfActivate(), 1);
  EXPECT_EQ(dyn->mfActivate(), 1);
  EXPECT_TRUE(Calls().empty());
  EXPECT_NE(stat->mpRCStream, nullptr);
  EXPECT_NE(stat->mpTSStream, nullptr);
  EXPECT_EQ(dyn->mpRCStream, nullptr);

  // Expected order: the combiner calls, both enables, then the texture-shader calls.
  std::vector<std::string> want = Run("!!RC1.0 out.rgb = tex0 * col0;");
  want.push_back(Call("glEnable", GL_REGISTER_COMBINERS_NV));
  want.push_back(Call("glEnable", GL_TEXTURE_SHADER_NV));
  std::vector<std::string> ts = Run("!!TS1.0 texture_2d(); dependent_ar(tex0);");
  want.insert(want.end(), ts.begin(), ts.end());
  for (CPShader_GL* ps : {stat, dyn})
  {
    Clear();
    EXPECT_EQ(ps->mfSet(1), 1);
    EXPECT_EQ(Calls(), want) << ps->mName;
    Clear();
    // Switching off disables both stages and issues nothing else.
    EXPECT_EQ(ps->mfSet(0), 1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{Call("glDisable", GL_REGISTER_COMBINERS_NV),
                                                 Call("glDisable", GL_TEXTURE_SHADER_NV)}));
  }
}

// A texture-shader script selects units behind the unit cache: afterwards the driver is back on
// the cached unit, the same way after playback and after a direct run.
TEST_F(GLPShader, UnitCacheHoldsAfterTextureShaders)
{
  const char* shaders = " { !!TS1.0 texture_2d(); texture_2d(); } ";
  CPShader_GL* stat = Shader("Stat", (std::string("TShaderStat") + shaders).c_str());
  CPShader_GL* dyn = Shader("Dyn", (std::string("TShaderDyn") + shaders).c_str());
  stat->mfActivate();
  dyn->mfActivate();
  // The unit cache now holds unit 1 while the script ends on unit 0.
  GL_SelectTMU(1);
  std::vector<std::string> calls[2];
  for (int i = 0; i < 2; i++)
  {
    Clear();
    (i ? dyn : stat)->mfSet(1);
    calls[i] = Calls();
    ASSERT_FALSE(calls[i].empty());
    // After the script, the cached unit 1 is selected again, and the cache still says unit 1.
    EXPECT_EQ(calls[i].back(), Call("glActiveTextureARB", T1));
    EXPECT_EQ(mpGL->mnCurTMU, 1);
  }
  // Playback and a direct run must restore the unit in the same way.
  EXPECT_EQ(calls[0], calls[1]);
  GL_SelectTMU(0);
  Clear();
  stat->mfSet(1);
  EXPECT_EQ(Calls().back(), Call("glActiveTextureARB", T0)) << "already on the cached unit: no extra call";
  // Unit 0 is selected twice, once for the script's first unit and once at the script's own end,
  // with no extra restore call.
  EXPECT_EQ(std::count(Calls().begin(), Calls().end(), Call("glActiveTextureARB", T0)), 2);
}

// The registry: one shader per name in any case; a destroyed shader leaves an empty slot that
// lookups skip; clearing empties the registry.
TEST_F(GLPShader, RegistryKeepsSlotsByIdAndClears)
{
  // An empty or null name yields no shader and does not create one.
  EXPECT_EQ(CPShader::mfForName("", 0), nullptr);
  EXPECT_EQ(CPShader::mfForName(nullptr, 0), nullptr);
  CPShader* a = CPShader::mfForName("Modulate", 0);
  // Lookup ignores case, so both spellings give the same object.
  EXPECT_EQ(CPShader::mfForName("MODULATE", 0), a);
  CPShader* b = CPShader::mfForName("Second", 0);
  CPShader* c = CPShader::mfForName(std::string(80, 'x').c_str(), 0);
  // Names are cut to 63 characters, and a later lookup of the same long name finds the shortened
  // entry.
  EXPECT_EQ(strlen(c->mName), 63u);
  EXPECT_EQ(CPShader::mfForName(std::string(80, 'x').c_str(), 1), c);
  // Ids follow creation order, so "Second" is 1, after "Modulate" at 0.
  EXPECT_EQ(b->mId, 1);
  RendDestroy(b);
  EXPECT_EQ(PShaderAt(1), nullptr);
  // A lookup-only call on a destroyed name fails and prints that it couldn't find the shader.
  EXPECT_EQ(CPShader::mfForName("Second", 1), nullptr);
  EXPECT_EQ(Printed(3), "Couldn't find Pixel Shader 'Second'\n");
  CPShader* d = CPShader::mfForName("Second", 0);
  // The freed slot 1 is not reused; the new shader takes the next id, 3, after the long-named one
  // at 2.
  EXPECT_EQ(d->mId, 3);
  EXPECT_EQ(PShaderAt(3), d);
  // Clearing empties the whole registry, leaving a count of zero.
  CPShader::mfClearAll();
  EXPECT_EQ(PShaderCount(), 0);
}

// Every pixel-shader script of the hardware effector files parses.
TEST_F(GLPShader, HardwareEffectorScriptsParse)
{
  int scripts = 0;
  for (const char* level : {"GF2", "GF3"})
  {
    // One program file for each of the two levels, under the configured directory.
    std::string path = std::string(YELVAR_HW_SCRIPTS_DIR) + "/OpenGL/" + level + "/Programs.yes";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Every "!!" begins a script; vertex programs are skipped because nvparse here handles only
    // the two pixel languages.
    for (size_t at = text.find("!!"); at != std::string::npos; at = text.find("!!", at + 1))
    {
      if (!text.compare(at, 7, "!!VP1.0"))
        continue;
      // The script runs to the brace that closes its section; combiner stages nest inside.
      size_t end = at;
      // Counts braces so that stage blocks nested inside do not end the script: in "!!RC1.0 { rgb
      // { } } out.rgb = tex0; }" the depth goes to 2, back to 0, and the scan ends at the last
      // brace.
      for (int depth = 0; end < text.size() && (text[end] != '}' || depth > 0); end++)
        depth += text[end] == '{' ? 1 : text[end] == '}' ? -1 : 0;
      std::string script = text.substr(at, end - at);
      Run(script.c_str());
      EXPECT_EQ(mnResult, 1) << path << "\n" << script << "\n" << Errors();
      scripts++;
    }
  }
  // The count of parsed scripts must match exactly, so a script added to or removed from the files
  // changes this number.
  EXPECT_EQ(scripts, 7);
}
