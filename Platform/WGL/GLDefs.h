// The OpenGL types and enumerants the renderer and our stand-ins use. No system GL header is
// included anywhere: every entry point is reached through Parvane's dispatch table.
#pragma once

#include "Platform/Win32/Gdi.h"

// The OpenGL scalar types, spelled as in the standard OpenGL headers, so that the entry-point
// signatures from GLFuncs.h read the same as in those headers.
typedef unsigned int GLenum;
typedef unsigned char GLboolean;
typedef unsigned int GLbitfield;
typedef signed char GLbyte;
typedef short GLshort;
typedef int GLint;
typedef int GLsizei;
typedef unsigned char GLubyte;
typedef unsigned short GLushort;
typedef unsigned int GLuint;
typedef float GLfloat;
typedef float GLclampf;
typedef double GLdouble;
typedef double GLclampd;
typedef void GLvoid;

#define APIENTRY

// Handle of a WGL pixel buffer.
struct HPBUFFERARB__;
// An opaque pointer to an incomplete struct, so a pixel-buffer handle does not convert to another
// handle type without a cast.
typedef HPBUFFERARB__* HPBUFFERARB;

// Pixel-format attributes and pixel-buffer queries of the WGL extensions.
const int WGL_SUPPORT_OPENGL_ARB = 0x2010;
// These values follow WGL_ARB_pixel_format and WGL_ARB_pbuffer. Attribute lists for
// wglChoosePixelFormatARB are name and value pairs ended by a zero name, and the recording driver
// reads them that way.
const int WGL_DOUBLE_BUFFER_ARB = 0x2011;
const int WGL_PIXEL_TYPE_ARB = 0x2013;
const int WGL_ALPHA_BITS_ARB = 0x201B;
const int WGL_DEPTH_BITS_ARB = 0x2022;
const int WGL_STENCIL_BITS_ARB = 0x2023;
const int WGL_TYPE_RGBA_ARB = 0x202B;
const int WGL_TYPE_COLORINDEX_ARB = 0x202C;
const int WGL_DRAW_TO_PBUFFER_ARB = 0x202D;
const int WGL_PBUFFER_WIDTH_ARB = 0x2034;
const int WGL_PBUFFER_HEIGHT_ARB = 0x2035;
// This is queried through wglQueryPbufferARB, where a nonzero answer means the buffer's contents
// were lost. The recording driver answers it with mPbufferLost.
const int WGL_PBUFFER_LOST_ARB = 0x2036;

// Errors.
const GLenum GL_NO_ERROR = 0;
// These are the glGetError codes. The recording driver returns its mError once and then resets it
// to GL_NO_ERROR.
const GLenum GL_INVALID_ENUM = 0x0500;
const GLenum GL_INVALID_VALUE = 0x0501;
const GLenum GL_INVALID_OPERATION = 0x0502;
const GLenum GL_STACK_OVERFLOW = 0x0503;
const GLenum GL_STACK_UNDERFLOW = 0x0504;
const GLenum GL_OUT_OF_MEMORY = 0x0505;

// Strings and limits.
const GLenum GL_VENDOR = 0x1F00;
const GLenum GL_RENDERER = 0x1F01;
const GLenum GL_VERSION = 0x1F02;
const GLenum GL_EXTENSIONS = 0x1F03;
// These are queried through glGetIntegerv. The recording driver answers from mIntegers and gives 0
// for any name not set there.
const GLenum GL_MAX_TEXTURE_SIZE = 0x0D33;
const GLenum GL_MAX_TEXTURE_UNITS_ARB = 0x84E2;
// Pack and unpack alignment set the row alignment of pixel transfers. GL's default for both is 4,
// the same step as IPL_ALIGN_DWORD.
const GLenum GL_PACK_ALIGNMENT = 0x0D05;
const GLenum GL_CURRENT_COLOR = 0x0B00;
const GLenum GL_UNPACK_ROW_LENGTH = 0x0CF2;
const GLenum GL_UNPACK_SKIP_ROWS = 0x0CF3;
const GLenum GL_UNPACK_SKIP_PIXELS = 0x0CF4;
// glGetFloatv with either matrix name writes 16 values in column order.
const GLenum GL_MODELVIEW_MATRIX = 0x0BA6;
const GLenum GL_PROJECTION_MATRIX = 0x0BA7;
const GLenum GL_VIEWPORT = 0x0BA2;
const GLenum GL_DRAW_BUFFER = 0x0C01;
const GLenum GL_UNPACK_ALIGNMENT = 0x0CF5;

// Primitives.
const GLenum GL_POINTS = 0x0000;
const GLenum GL_LINES = 0x0001;
const GLenum GL_LINE_LOOP = 0x0002;
const GLenum GL_LINE_STRIP = 0x0003;
const GLenum GL_TRIANGLES = 0x0004;
const GLenum GL_TRIANGLE_STRIP = 0x0005;
const GLenum GL_TRIANGLE_FAN = 0x0006;
const GLenum GL_QUADS = 0x0007;
const GLenum GL_QUAD_STRIP = 0x0008;
const GLenum GL_POLYGON = 0x0009;

// Data types.
const GLenum GL_BYTE = 0x1400;
// The recording glDrawElements reads its indices as GL_UNSIGNED_INT or GL_UNSIGNED_SHORT when
// given those types, and reads them as bytes for any other type.
const GLenum GL_UNSIGNED_BYTE = 0x1401;
const GLenum GL_SHORT = 0x1402;
const GLenum GL_UNSIGNED_SHORT = 0x1403;
const GLenum GL_INT = 0x1404;
const GLenum GL_UNSIGNED_INT = 0x1405;
const GLenum GL_FLOAT = 0x1406;
const GLenum GL_DOUBLE = 0x140A;

// Pixel formats.
const GLenum GL_RGB = 0x1907;
const GLenum GL_STENCIL_INDEX = 0x1901;
const GLenum GL_DEPTH_COMPONENT = 0x1902;
const GLenum GL_RGBA = 0x1908;
// Pixels in blue, green, red, alpha byte order.
const GLenum GL_BGRA_EXT = 0x80E1;
const GLenum GL_RGB8 = 0x8051;

// Buffers.
const GLbitfield GL_DEPTH_BUFFER_BIT = 0x0100;
const GLbitfield GL_STENCIL_BUFFER_BIT = 0x0400;
const GLbitfield GL_COLOR_BUFFER_BIT = 0x4000;
// glPushAttrib and glPushClientAttrib: every group.
const GLbitfield GL_ALL_ATTRIB_BITS = 0xFFFFFFFF;
const GLbitfield GL_CLIENT_ALL_ATTRIB_BITS = 0xFFFFFFFF;
// Buffer names for glDrawBuffer, glReadBuffer and glCullFace.
const GLenum GL_FRONT = 0x0404;
const GLenum GL_BACK = 0x0405;
const GLenum GL_BACK_LEFT = 0x0402;
const GLenum GL_BACK_RIGHT = 0x0403;
const GLenum GL_FRONT_AND_BACK = 0x0408;

// Capabilities.
const GLenum GL_POINT_SMOOTH = 0x0B10;
// These names go to glEnable and glDisable, except GL_POINT_SIZE and GL_LINE_WIDTH, which are
// glGet queries.
const GLenum GL_LINE_SMOOTH = 0x0B20;
const GLenum GL_LINE_STIPPLE = 0x0B24;
const GLenum GL_POLYGON_STIPPLE = 0x0B42;
const GLenum GL_CULL_FACE = 0x0B44;
const GLenum GL_LIGHTING = 0x0B50;
const GLenum GL_COLOR_MATERIAL = 0x0B57;
const GLenum GL_FOG = 0x0B60;
const GLenum GL_DEPTH_TEST = 0x0B71;
const GLenum GL_POINT_SIZE = 0x0B11;
const GLenum GL_LINE_WIDTH = 0x0B21;
const GLenum GL_STENCIL_TEST = 0x0B90;
const GLenum GL_NORMALIZE = 0x0BA1;
const GLenum GL_ALPHA_TEST = 0x0BC0;
const GLenum GL_DITHER = 0x0BD0;
const GLenum GL_BLEND = 0x0BE2;
const GLenum GL_INDEX_LOGIC_OP = 0x0BF1;
const GLenum GL_COLOR_LOGIC_OP = 0x0BF2;
const GLenum GL_SCISSOR_TEST = 0x0C11;
const GLenum GL_TEXTURE_1D = 0x0DE0;
const GLenum GL_TEXTURE_2D = 0x0DE1;
// Plane i is GL_CLIP_PLANE0 + i. The recording glClipPlane records the plane and then its four
// doubles.
const GLenum GL_CLIP_PLANE0 = 0x3000;
// Light i is GL_LIGHT0 + i. For example, GL_LIGHT0 + 2 is 0x4002.
const GLenum GL_LIGHT0 = 0x4000;
const GLenum GL_LIGHT_MODEL_LOCAL_VIEWER = 0x0B51;
const GLenum GL_LIGHT_MODEL_TWO_SIDE = 0x0B52;
const GLenum GL_LIGHT_MODEL_AMBIENT = 0x0B53;
// Parameter names for glLight and glMaterial. GL_POSITION takes four values, with w 0 meaning a
// directional light.
const GLenum GL_AMBIENT = 0x1200;
const GLenum GL_DIFFUSE = 0x1201;
const GLenum GL_SPECULAR = 0x1202;
const GLenum GL_POSITION = 0x1203;
const GLenum GL_CONSTANT_ATTENUATION = 0x1207;
const GLenum GL_LINEAR_ATTENUATION = 0x1208;
const GLenum GL_QUADRATIC_ATTENUATION = 0x1209;
const GLenum GL_EMISSION = 0x1600;
const GLenum GL_SHININESS = 0x1601;
const GLenum GL_POLYGON_OFFSET_FILL = 0x8037;
const GLenum GL_VERTEX_ARRAY = 0x8074;
const GLenum GL_NORMAL_ARRAY = 0x8075;
const GLenum GL_COLOR_ARRAY = 0x8076;
const GLenum GL_TEXTURE_COORD_ARRAY = 0x8078;
const GLenum GL_VERTEX_ARRAY_RANGE_NV = 0x851D;

// Blend factors.
const GLenum GL_ZERO = 0;
// These two blend factors are the plain values 0 and 1, not codes of the 0x03xx range.
const GLenum GL_ONE = 1;
const GLenum GL_SRC_COLOR = 0x0300;
const GLenum GL_ONE_MINUS_SRC_COLOR = 0x0301;
const GLenum GL_SRC_ALPHA = 0x0302;
const GLenum GL_ONE_MINUS_SRC_ALPHA = 0x0303;
const GLenum GL_DST_ALPHA = 0x0304;
const GLenum GL_ONE_MINUS_DST_ALPHA = 0x0305;
const GLenum GL_DST_COLOR = 0x0306;
const GLenum GL_ONE_MINUS_DST_COLOR = 0x0307;
const GLenum GL_SRC_ALPHA_SATURATE = 0x0308;

// Comparisons.
const GLenum GL_NEVER = 0x0200;
// Comparison functions for glDepthFunc, glAlphaFunc and glStencilFunc.
const GLenum GL_LESS = 0x0201;
const GLenum GL_EQUAL = 0x0202;
const GLenum GL_LEQUAL = 0x0203;
const GLenum GL_GREATER = 0x0204;
const GLenum GL_NOTEQUAL = 0x0205;
const GLenum GL_GEQUAL = 0x0206;
const GLenum GL_ALWAYS = 0x0207;

// Stencil and accumulation operations.
const GLenum GL_KEEP = 0x1E00;
const GLenum GL_REPLACE = 0x1E01;
const GLenum GL_INCR = 0x1E02;
const GLenum GL_DECR = 0x1E03;
const GLenum GL_INCR_WRAP = 0x8507;   // OpenGL 1.4, EXT_stencil_wrap
const GLenum GL_DECR_WRAP = 0x8508;
// Operations for glAccum.
const GLenum GL_ACCUM = 0x0100;
const GLenum GL_LOAD = 0x0101;
const GLenum GL_RETURN = 0x0102;
const GLenum GL_MULT = 0x0103;
const GLenum GL_ADD = 0x0104;

// Matrices, lists, polygon modes, shading.
const GLenum GL_MODELVIEW = 0x1700;
const GLenum GL_PROJECTION = 0x1701;
const GLenum GL_TEXTURE = 0x1702;
// Modes for glNewList.
const GLenum GL_COMPILE = 0x1300;
const GLenum GL_COMPILE_AND_EXECUTE = 0x1301;
// Modes for glPolygonMode.
const GLenum GL_LINE = 0x1B01;
const GLenum GL_FILL = 0x1B02;
const GLenum GL_SMOOTH = 0x1D01;
// These are GLboolean rather than GLenum, matching the byte-sized flags of glDepthMask and glGet
// results.
const GLboolean GL_FALSE = 0;
const GLboolean GL_TRUE = 1;

// Fog.
const GLenum GL_FOG_START = 0x0B63;
const GLenum GL_FOG_END = 0x0B64;
const GLenum GL_FOG_MODE = 0x0B65;
const GLenum GL_FOG_DENSITY = 0x0B62;
const GLenum GL_FOG_COLOR = 0x0B66;
const GLenum GL_FOG_HINT = 0x0C54;
const GLenum GL_NICEST = 0x1102;
const GLenum GL_EXP = 0x0800;
const GLenum GL_EXP2 = 0x0801;

// Textures.
const GLenum GL_NEAREST = 0x2600;
const GLenum GL_LINEAR = 0x2601;
const GLenum GL_NEAREST_MIPMAP_NEAREST = 0x2700;
const GLenum GL_LINEAR_MIPMAP_NEAREST = 0x2701;
const GLenum GL_NEAREST_MIPMAP_LINEAR = 0x2702;
const GLenum GL_LINEAR_MIPMAP_LINEAR = 0x2703;
const GLenum GL_TEXTURE_MAG_FILTER = 0x2800;
const GLenum GL_TEXTURE_MIN_FILTER = 0x2801;
const GLenum GL_TEXTURE_WRAP_S = 0x2802;
const GLenum GL_TEXTURE_WRAP_T = 0x2803;
// Wrap values for GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T and GL_TEXTURE_WRAP_R.
const GLenum GL_CLAMP = 0x2900;
const GLenum GL_REPEAT = 0x2901;
const GLenum GL_CLAMP_TO_EDGE = 0x812F;
const GLenum GL_TEXTURE_ENV = 0x2300;
const GLenum GL_TEXTURE_ENV_MODE = 0x2200;
const GLenum GL_MODULATE = 0x2100;
const GLenum GL_DECAL = 0x2101;
const GLenum GL_TEXTURE_CUBE_MAP_EXT = 0x8513;
const GLenum GL_TEXTURE_BINDING_CUBE_MAP_EXT = 0x8514;
// The six faces are consecutive in the order +X, -X, +Y, -Y, +Z, -Z, so face i is
// GL_TEXTURE_CUBE_MAP_POSITIVE_X_EXT + i.
const GLenum GL_TEXTURE_CUBE_MAP_POSITIVE_X_EXT = 0x8515;
const GLenum GL_TEXTURE_CUBE_MAP_NEGATIVE_X_EXT = 0x8516;
const GLenum GL_TEXTURE_CUBE_MAP_POSITIVE_Y_EXT = 0x8517;
const GLenum GL_TEXTURE_CUBE_MAP_NEGATIVE_Y_EXT = 0x8518;
const GLenum GL_TEXTURE_CUBE_MAP_POSITIVE_Z_EXT = 0x8519;
const GLenum GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_EXT = 0x851A;
const GLenum GL_TEXTURE_WRAP_R = 0x8072;
const GLenum GL_TEXTURE_BINDING_2D = 0x8069;
// Queries for glGetTexLevelParameteriv.
const GLenum GL_TEXTURE_WIDTH = 0x1000;
const GLenum GL_TEXTURE_HEIGHT = 0x1001;
const GLenum GL_TEXTURE_INTERNAL_FORMAT = 0x1003;
const GLenum GL_ALPHA = 0x1906;
const GLenum GL_COLOR_INDEX = 0x1900;
const GLenum GL_RGB5 = 0x8050;
const GLenum GL_RGBA4 = 0x8056;
const GLenum GL_RGBA8 = 0x8058;
// Coordinate names for glTexGen. GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T and GL_TEXTURE_GEN_R enable
// generation of each coordinate.
const GLenum GL_S = 0x2000;
const GLenum GL_T = 0x2001;
const GLenum GL_R = 0x2002;
const GLenum GL_TEXTURE_GEN_MODE = 0x2500;
const GLenum GL_SPHERE_MAP = 0x2402;
const GLenum GL_TEXTURE_GEN_S = 0x0C60;
const GLenum GL_TEXTURE_GEN_T = 0x0C61;
const GLenum GL_TEXTURE_GEN_R = 0x0C62;

// Extensions.
const GLenum GL_TEXTURE0_ARB = 0x84C0;
const GLenum GL_TEXTURE1_ARB = 0x84C1;
const GLenum GL_TEXTURE2_ARB = 0x84C2;
const GLenum GL_TEXTURE3_ARB = 0x84C3;
const GLenum GL_ACTIVE_TEXTURE_ARB = 0x84E0;
const GLenum GL_LIGHT_MODEL_COLOR_CONTROL_EXT = 0x81F8;
// Value for GL_LIGHT_MODEL_COLOR_CONTROL_EXT that adds specular light after texturing.
const GLenum GL_SEPARATE_SPECULAR_COLOR_EXT = 0x81FA;
// Condition for glSetFenceNV.
const GLenum GL_ALL_COMPLETED_NV = 0x84F2;
const GLenum GL_COLOR_INDEX8_EXT = 0x80E5;
// Compressed internal formats for glCompressedTexImage2D.
const GLenum GL_COMPRESSED_RGBA_S3TC_DXT1_EXT = 0x83F1;
const GLenum GL_COMPRESSED_RGBA_S3TC_DXT3_EXT = 0x83F2;
const GLenum GL_COMPRESSED_RGBA_S3TC_DXT5_EXT = 0x83F3;
const GLenum GL_TEXTURE_MAX_ANISOTROPY_EXT = 0x84FE;
const GLenum GL_REFLECTION_MAP_NV = 0x8512;
const GLenum GL_EMBOSS_MAP_NV = 0x855F;
// Texture environment and register-combiner names for the NV combiner entries. The recording
// driver stores the fv forms with four values after their names.
const GLenum GL_COMBINE4_NV = 0x8503;
const GLenum GL_COMBINE_RGB_EXT = 0x8571;
const GLenum GL_PRIMARY_COLOR_EXT = 0x8577;
const GLenum GL_SOURCE0_RGB_EXT = 0x8580;
const GLenum GL_SOURCE1_RGB_EXT = 0x8581;
const GLenum GL_SOURCE2_RGB_EXT = 0x8582;
const GLenum GL_SOURCE3_RGB_NV = 0x8583;
const GLenum GL_OPERAND0_RGB_EXT = 0x8590;
const GLenum GL_OPERAND1_RGB_EXT = 0x8591;
const GLenum GL_OPERAND2_RGB_EXT = 0x8592;
const GLenum GL_OPERAND3_RGB_NV = 0x8593;
// Internal formats for signed and two-component textures used by NV texture shaders.
const GLenum GL_HILO_NV = 0x86F4;
const GLenum GL_SIGNED_HILO_NV = 0x86F9;
const GLenum GL_SIGNED_HILO16_NV = 0x86FA;
const GLenum GL_SIGNED_RGB_NV = 0x86FE;
const GLenum GL_SIGNED_RGB8_NV = 0x86FF;
