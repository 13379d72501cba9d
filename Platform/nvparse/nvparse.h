// Our parser of the two NVIDIA pixel-shader script languages: register combiners ("!!RC1.0")
// and texture shaders ("!!TS1.0"). A parser reads the text behind the seven-character header,
// checks all of it, and only then issues its OpenGL calls, so a malformed script changes no GL
// state. Every call goes through the caller's dispatch slots, read at the moment of the call, so
// that a caller can put recorders in their place. Problems are kept as text lines in one error
// list that the caller prints.
//
// Register combiners, one statement per ";":
//   const0 = (r, g, b, a);              constant colour 0 or 1 of every stage
//   { const0 = (...);                   a general combiner stage (at most 8), with its own
//     rgb   { <portion statements> }    constants, and its two portions
//     alpha { <portion statements> } }
//   final_product = A * B;              the final combiner's E and F
//   out.rgb = lerp(A, B, C) + D;        or "A * B + D", "A * B", "D"; out = A*B + (1-A)*C + D
//   out.a = G;
//   clamp_color_sum();
// Portion statements: "reg = A * B;" or "reg = A . B;" (dot product, rgb only) for the first
// and the second product, "reg = A;" (A times one), "reg = sum();" or "reg = mux();", and
// scale_by_two(), scale_by_four(), scale_by_one_half(), bias_by_negative_one_half(),
// bias_by_negative_one_half_scale_by_two().
// Operands: a register (zero, const0, const1, col0, col1, fog, tex0 to tex3, spare0, spare1; in
// the final combiner also final_product and color_sum), with an optional component ".rgb", ".a"
// or ".b" (blue, alpha portion only), optionally inside expand(), half_bias(), unsigned() or
// unsigned_invert() and negated with a leading "-" (expand, half_bias and the plain register).
// Outputs: discard, spare0, spare1, tex0 to tex3, col0, col1.
//
// Texture shaders: one operation per texture unit, up to four, each "name(arguments);":
//   nop() texture_1d() texture_2d() texture_3d() texture_rectangle() texture_cube_map()
//   pass_through() dependent_ar(texN) dependent_gb(texN)
//   offset_2d(texN, m00, m01, m10, m11) offset_2d_scale(texN, m00, m01, m10, m11, scale, bias)
//   offset_rectangle(...) offset_rectangle_scale(...)         as the two above
//   dot_product_2d_1of2(texN) dot_product_2d_2of2(texN)       texN may be written expand(texN)
//   dot_product_rectangle_1of2/2of2 dot_product_depth_replace_1of2/2of2
//   dot_product_3d_1of3/2of3/3of3 dot_product_cube_map_1of3/2of3/3of3
//   dot_product_reflect_cube_map_eye_from_qs_1of3/2of3/3of3
//   dot_product_reflect_cube_map_const_eye_1of3/2of3(texN), ..._3of3(texN, x, y, z)
// texN names an earlier unit; the steps of a dot product follow each other on adjacent units.
// Comments: "//" or "#" to the end of the line, and "/* */".
#pragma once

#include "Platform/WGL/GLDefsNV.h"

// The entry points the parsers call, in the order of the pixel-shader command-stream opcodes
// 1 to 12.   X(name, parameters)
#define NVPARSE_GL_ENTRIES(X)                                                                    \
  X(glTexEnvi, (GLenum target, GLenum pname, GLint param))                                       \
  X(glTexEnvf, (GLenum target, GLenum pname, GLfloat param))                                     \
  X(glTexEnvfv, (GLenum target, GLenum pname, const GLfloat* params))                            \
  X(glActiveTextureARB, (GLenum texture))                                                        \
  X(glCombinerInputNV, (GLenum stage, GLenum portion, GLenum variable, GLenum input,             \
                        GLenum mapping, GLenum componentUsage))                                  \
  X(glCombinerOutputNV, (GLenum stage, GLenum portion, GLenum abOutput, GLenum cdOutput,        \
                         GLenum sumOutput, GLenum scale, GLenum bias, GLboolean abDotProduct,    \
                         GLboolean cdDotProduct, GLboolean muxSum))                              \
  X(glCombinerParameterfvNV, (GLenum pname, const GLfloat* params))                              \
  X(glCombinerParameteriNV, (GLenum pname, GLint param))                                         \
  X(glFinalCombinerInputNV, (GLenum variable, GLenum input, GLenum mapping,                      \
                             GLenum componentUsage))                                             \
  X(glCombinerStageParameterfvNV, (GLenum stage, GLenum pname, const GLfloat* params))           \
  X(glDisable, (GLenum cap))                                                                     \
  X(glEnable, (GLenum cap))

// The caller's dispatch slots of those entries (addresses of its function pointers).
struct SNVParseGL
{
#define NVPARSE_SLOT(name, params) void(APIENTRY** name) params;
  NVPARSE_GL_ENTRIES(NVPARSE_SLOT)
#undef NVPARSE_SLOT
};

// The error list: at most this many lines are kept; later ones are dropped.
const int NVPARSE_MAX_ERRORS = 32;
// Empties the list.
void NVParseClearErrors();
// Appends one line (printf format), unless the list is full.
void NVParseAddError(const char* format, ...);
int NVParseErrorCount();
const char* NVParseError(int i);

// A dispatch that reaches no driver: its entries read every array they are given and do
// nothing. For a check of a script, and for the fuzzers.
const SNVParseGL& NVParseNoGL();

// Parses a register-combiner or texture-shader program (the text behind its header; its first
// line is numbered `line`) and, when all of it is sound, issues its calls through `gl`: 1. With
// a fault, nothing is issued, the error lines say what and where, and the result is 0.
int NVParseRegisterCombiners(const char* text, const SNVParseGL& gl, int line);
int NVParseTextureShader(const char* text, const SNVParseGL& gl, int line);
