// Vertex programs on the recording driver: tracked matrices, parameter blocks loaded into their
// registers, the program text and its error report, and a driver without the entry points.
#include <gtest/gtest.h>

#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/Batch/RenderBatchEval.h"
#include "RenderDll/Parvane_dll/GLVProgram.h"
#include "tests/opengl/GLShaderTestSupport.h"

namespace
{
const GLenum VP = GL_VERTEX_PROGRAM_NV;

std::string Param(int reg, float x, float y, float z, float w)
{
  return Call("glProgramParameter4fvNV", VP, (GLuint)reg, x, y, z, w);
}
}  // namespace

class GLVProgram : public CGLShaderTest
{
protected:
  explicit GLVProgram(std::vector<std::string> missing = {}) : CGLShaderTest(missing) {}
  // A program compiled from `text`, not yet activated.
  CVProgram_GL* Program(const char* name, const std::string& text, int* result = nullptr)
  {
    CVProgram_GL* vp = static_cast<CVProgram_GL*>(CVProgram::mfForName(name, 0));
    std::string copy = text;
    int r = vp->mfCompile(copy.data(), &mEf);
    if (result)
      *result = r;
    return vp;
  }
  SEffector mEf = {};
  void SetUp() override { snprintf(mEf.mName, sizeof(mEf.mName), "Skin"); }
};

// Activation loads the program, tracks its matrices and loads its static parameters, bound for
// the while; names ignore case and the register may be hexadecimal.
TEST_F(GLVProgram, ActivationLoadsProgramMatricesAndStaticParameters)
{
  CVProgram_GL* vp = Program("Diffuse", "TrackMatrix (0 GL_MODELVIEW_PROJECTION_NV GL_IDENTITY_NV)\n"
                                        "TrackMatrix (0x4 gl_modelview gl_inverse_transpose_nv)\n"
                                        "TrackMatrix { 010 GL_MATRIX7_NV GL_TRANSPOSE_NV }\n"
                                        "Script { !!VP1.0 MOV o[HPOS], v[OPOS]; END }\n"
                                        "StatParam { Reg = 8 Comp = 1 Comp = 0.5 }\n"
                                        "StatParam { Reg = 9 All = 2 }\n"
                                        "StatParam { Reg = 10 Comp = 1 All = 2 }\n"
                                        "StatParam { Reg = 11 Comp = 1 Comp = 2 Comp = 3 Comp = 4 Comp = 5 }\n");
  EXPECT_EQ(Printed(3), "");
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(vp->mfActivate(), 1);
  const std::string text = "!!VP1.0 MOV o[HPOS], v[OPOS]; END ";
  std::vector<std::string> want = {
      Call("glGenProgramsNV", 1, 1u),
      Call("glBindProgramNV", VP, 1u),
      Call("glLoadProgramNV", VP, 1u, (int)text.size(), text.c_str()),
      Call("glGetIntegerv", GL_PROGRAM_ERROR_POSITION_NV, "ptr"),
      Call("glTrackMatrixNV", VP, 0u, GL_MODELVIEW_PROJECTION_NV, GL_IDENTITY_NV),
      Call("glTrackMatrixNV", VP, 4u, GL_MODELVIEW, GL_INVERSE_TRANSPOSE_NV),
      Call("glTrackMatrixNV", VP, 8u, GL_MATRIX0_NV + 7, GL_TRANSPOSE_NV),
      Param(8, 1, 0.5f, 0, 0),
      Param(9, 2, 2, 2, 2),
      Param(10, 1, 2, 2, 2),
      Param(11, 1, 2, 3, 4),
      Call("glBindProgramNV", VP, 0u),
  };
  EXPECT_EQ(Calls(), want);
  Clear();
  EXPECT_EQ(vp->mfActivate(), 1);
  EXPECT_TRUE(Calls().empty()) << "once only";
}

// A program compiled again (the hardware scripts' effectors compiled for another device) reads as
// its first compile: its tracked matrices and parameters replace the last compile's, its
// activation loads what one compile gives, and the host gets back the blocks the last compile
// took.
TEST_F(GLVProgram, CompiledAgainReplacesWhatTheLastCompileRead)
{
  const std::string text = "TrackMatrix (0 GL_MODELVIEW_PROJECTION_NV GL_IDENTITY_NV)\n"
                           "Script { !!VP1.0 END }\nStatParam { Reg = 8 All = 1 }\n"
                           "DynParam { Reg = 9 Comp 'Wave' (Type = Sin Level = 0 Amp = 1 Phase = 0 "
                           "Freq = 1) }";
  CVProgram_GL* vp = Program("Again", text);
  const int blocks = mHost.mMemory.LiveBlocks();
  for (int again = 0; again < 3; again++)
    EXPECT_EQ(Program("Again", text), vp);
  EXPECT_EQ(mHost.mMemory.LiveBlocks(), blocks);
  EXPECT_EQ(vp->mTrackMatrices.Num(), 1);
  EXPECT_EQ(vp->mStatParams.Num(), 1);
  EXPECT_EQ(vp->mDynParams.Num(), 1);
  Clear();
  EXPECT_EQ(vp->mfActivate(), 1);
  const std::string script = "!!VP1.0 END ";
  const std::vector<std::string> want = {
      Call("glGenProgramsNV", 1, 1u),
      Call("glBindProgramNV", VP, 1u),
      Call("glLoadProgramNV", VP, 1u, (int)script.size(), script.c_str()),
      Call("glGetIntegerv", GL_PROGRAM_ERROR_POSITION_NV, "ptr"),
      Call("glTrackMatrixNV", VP, 0u, GL_MODELVIEW_PROJECTION_NV, GL_IDENTITY_NV),
      Param(8, 1, 1, 1, 1),
      Call("glBindProgramNV", VP, 0u),
  };
  EXPECT_EQ(Calls(), want);
}

// Dynamic parameters are loaded at every use, their waves at the time of the use.
TEST_F(GLVProgram, SetLoadsDynamicParametersAtEveryUse)
{
  CVProgram_GL* vp = Program("Wavy", "DynParam { Reg = 12 Comp 'Wave' (Type = Sawtooth Level = 0 Amp = 1 Phase = 0 "
                                     "Freq = 1) Comp = 3 }\nDynParam { All = 7 }");
  Clear();
  EXPECT_EQ(vp->mfSet(1), 0);
  EXPECT_TRUE(Calls().empty());
  RBFillTables();
  vp->mfActivate();
  for (float t : {0.25f, 0.5f})
  {
    gTime = t;
    Clear();
    EXPECT_EQ(vp->mfSet(1), 1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{Call("glBindProgramNV", VP, vp->mProgram),
                                                 Call("glEnable", VP), Param(12, t, 3, 0, 0)}))
        << "a block without a register loads nothing";
  }
  Clear();
  EXPECT_EQ(vp->mfSet(0), 1);
  EXPECT_EQ(Calls(), std::vector<std::string>{Call("glDisable", VP)});
}

// Faulty entries are reported and skipped; the rest of the program stands.
TEST_F(GLVProgram, FaultyEntriesAreReportedAndSkipped)
{
  int result = -1;
  const std::string longWord(200, 'M');
  CVProgram_GL* vp = Program("Faulty", "TrackMatrix\nTrackMatrix (3 GL_MODELVIEW)\n"
                                       "TrackMatrix (0 " + longWord + " GL_IDENTITY_NV)\n"
                                       "TrackMatrix (0 GL_MODELVIEW GL_NOTHING)\n"
                                       "StatParam { Reg Comp 'Sine' = 1 Comp = 4 }\n"
                                       "StatParam { Reg = 5 Comp 'Const' = 1 Comp = 4 }\n", &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(Printed(3), "Missing parameters for TrackMatrix int Effector 'Skin'\n"
                        "Invalid parameters for TrackMatrix int Effector 'Skin'\n"
                        "Invalid parameters for TrackMatrix int Effector 'Skin'\n"
                        "Invalid parameters for TrackMatrix int Effector 'Skin'\n"
                        "Missing Reg parameter for Params section in Effector 'Skin'\n"
                        "Unknown component type 'Sine' for params section in Effector 'Skin'\n"
                        "Unknown component type 'Const' for params section in Effector 'Skin'\n");
  EXPECT_EQ(vp->mTrackMatrices.Num(), 0);
  Clear();
  vp->mfActivate();
  EXPECT_TRUE(Called(Param(5, 0, 4, 0, 0))) << "the unknown component's slot stays empty";

  // A script section without the header fails the compile.
  Program("NoHeader", "Script { MOV o[HPOS], v[OPOS]; END }", &result);
  EXPECT_EQ(result, 0);
  EXPECT_NE(Printed(3).find("Invalid script\n"), std::string::npos);
}

// A program the driver rejects: up to 30 characters from 10 before the error position.
TEST_F(GLVProgram, ProgramErrorShowsTheTextAroundThePosition)
{
  struct Case
  {
    int position;
    const char* shown;
  };
  const Case cases[] = {
      {3, "!!VP1.0\nDP4 o[HPOS].x, c[0], v"},
      {20, "4 o[HPOS].x, c[0], v[OPOS];\nMO"},
      {60, " v[TEX0];\nEND"},  // the text's last character is never shown
  };
  for (const Case& c : cases)
  {
    RecordingGL().mIntegers[GL_PROGRAM_ERROR_POSITION_NV] = c.position;
    CVProgram_GL* vp = Program("Broken", "Script { !!VP1.0\nDP4 o[HPOS].x, c[0], v[OPOS];\nMOV o[TEX0], v[TEX0];\nEND\n}");
    mHost.mConsole.Clear();
    vp->mbSetUp = 0;
    vp->mfActivate();
    EXPECT_EQ(Printed(3), std::string("program error:\n") + c.shown + "\n") << c.position;
    CVProgram::mfClearAll();
  }
}

// Clearing destroys the programs with their OpenGL names.
TEST_F(GLVProgram, ClearingDeletesTheProgramNames)
{
  CVProgram_GL* vp = Program("Named", "Script { !!VP1.0 END }");
  vp->mfActivate();
  Clear();
  CVProgram::mfClearAll();
  EXPECT_EQ(Calls(), std::vector<std::string>{Call("glDeleteProgramsNV", 1, vp == nullptr ? 0u : 1u)});
  EXPECT_EQ(VProgramCount(), 0);
}

class GLVProgramWithout : public GLVProgram
{
protected:
  GLVProgramWithout()
      : GLVProgram({"glGenProgramsNV", "glBindProgramNV", "glLoadProgramNV", "glTrackMatrixNV",
                    "glProgramParameter4fvNV", "glDeleteProgramsNV"})
  {
  }
};

// A driver without the entry points: activation, use and destruction call none of them.
TEST_F(GLVProgramWithout, NothingIsCalledThroughMissingEntries)
{
  ASSERT_EQ(glBindProgramNV, nullptr);
  CVProgram_GL* vp = Program("Diffuse", "TrackMatrix (0 GL_MODELVIEW_PROJECTION_NV GL_IDENTITY_NV)\n"
                                        "Script { !!VP1.0 END } StatParam { Reg = 1 All = 1 } DynParam { Reg = 2 All = 1 }");
  EXPECT_EQ(vp->mfActivate(), 1);
  EXPECT_EQ(vp->mfSet(1), 1);
  EXPECT_EQ(vp->mfSet(0), 1);
  CVProgram::mfClearAll();
  for (const std::string& call : Calls())
    EXPECT_EQ(call.find("Program"), std::string::npos) << call;
  EXPECT_FALSE(Called(Call("glEnable", VP)));
}
