// Hardware lights and the hardware light material on the recording driver: which lights are
// named and enabled for 0, 1, 8 and 9 dynamic lights, and the material calls by side.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/WGL/RecordingGL.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Effectors/LightMaterial.h"
#include "RenderDll/Common/View/RenderView.h"
#include "tests/opengl/GLTestRenderer.h"

namespace {

class GLHWLights : public CGLRendererTest
{
protected:
  GLHWLights()
  {
    ResetRecordingGL();
    RegisterRecordingGL("RecGL.dll");
    BindDriver("OpenGL.RecGL");
    RecordingGL().mCalls.clear();
  }
  static std::vector<std::string> Calls(const char* name)
  {
    std::vector<std::string> out;
    const std::string prefix = std::string(name) + "(";
    for (const std::string& c : RecordingGL().mCalls)
      if (c.rfind(prefix, 0) == 0)
        out.push_back(c);
    return out;
  }
};

// Dynamic light i is light i + 1; the detail light (flag bit 0) leaves a gap; nothing past
// GL_LIGHT0 + 7 is named, and the mask keeps to bits 0 to 7.
TEST_F(GLHWLights, DynamicLightsTakeTheLightsTheDriverHas)
{
  struct Case { int lights; int detail; unsigned mask; };
  const Case kCases[] = {
    {0, -1, 0x0},
    {1, -1, 0x2},
    {2, 0, 0x4},     // the first is the detail light: only light 2
    {8, -1, 0xFE},   // lights 1 to 7; the eighth has no light left
    {9, -1, 0xFE},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.lights);
    RecordingGL().mCalls.clear();
    mpGL->mHWLightMask = 0;
    gnDynLights = c.lights;
    for (int i = 0; i < c.lights; i++)
    {
      gDynLights[i] = SDynLight{};
      gDynLights[i].mOrigin[0] = (float)i;
      gDynLights[i].mColor[0] = 1;
      gDynLights[i].mFlags = i == c.detail ? 1 : 0;
    }
    mpGL->mfEnableHWLights(1);
    EXPECT_EQ((unsigned)mpGL->mHWLightMask, c.mask);
    std::vector<std::string> enables;
    for (int n = 0; n < 8; n++)
      if (c.mask & (1u << n))
        enables.push_back(GLCallText("glEnable", GL_LIGHT0 + n));
    if (c.mask)
      enables.push_back(GLCallText("glEnable", GL_LIGHTING));
    EXPECT_EQ(Calls("glEnable"), enables);
    for (const std::string& call : Calls("glLightfv"))
      EXPECT_EQ(call.find("(" + std::to_string(GL_LIGHT0 + 8) + ","), std::string::npos) << call;

    // Off: lighting, then each enabled light; with no lights on, no call at all.
    RecordingGL().mCalls.clear();
    mpGL->mfEnableHWLights(0);
    std::vector<std::string> disables;
    if (c.mask)
      disables.push_back(GLCallText("glDisable", GL_LIGHTING));
    for (int n = 0; n < 8; n++)
      if (c.mask & (1u << n))
        disables.push_back(GLCallText("glDisable", GL_LIGHT0 + n));
    EXPECT_EQ(RecordingGL().mCalls, disables);
    EXPECT_EQ(mpGL->mHWLightMask, 0);
  }
  gnDynLights = 0;
}

// The sun is light 0, directional, while a sun flare is current.
TEST_F(GLHWLights, SunIsADirectionalLightZeroUnderASunFlare)
{
  SSunFlares flare{};
  gCurFlare = &flare;
  gSunDir[0] = 0, gSunDir[1] = 0, gSunDir[2] = 1;
  mpGL->mfEnableHWLights(1);
  EXPECT_EQ(mpGL->mHWLightMask, 1);
  EXPECT_EQ(Calls("glLightf")[0], GLCallText("glLightf", GL_LIGHT0, GL_CONSTANT_ATTENUATION, 0.0f));
  gCurFlare = nullptr;
}

// Material sides, two-side lighting, and the material cleared: both sides black, lights off.
TEST_F(GLHWLights, MaterialSidesAndTheClearedMaterial)
{
  SLightMaterial* m = SLightMaterial::mfAdd("Metal");
  ASSERT_NE(m, nullptr);
  struct Case { int side; std::vector<GLenum> faces; int twoSide; };
  const Case kCases[] = {{0, {GL_FRONT}, 0}, {1, {GL_BACK}, 0}, {2, {GL_FRONT, GL_BACK}, 1}, {7, {}, -1}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.side);
    RecordingGL().mCalls.clear();
    m->mnSide = c.side;
    EXPECT_EQ(mpGL->mfSetHWMaterial(m, 1), 1);
    std::vector<std::string> shininess;
    for (GLenum f : c.faces)
      shininess.push_back(GLCallText("glMaterialf", f, GL_SHININESS, 0.0f));
    EXPECT_EQ(Calls("glMaterialf"), shininess);
    std::vector<std::string> twoSide;
    if (c.twoSide >= 0)
      twoSide.push_back(GLCallText("glLightModeli", GL_LIGHT_MODEL_TWO_SIDE, c.twoSide));
    EXPECT_EQ(Calls("glLightModeli"), twoSide);
    EXPECT_EQ(Calls("glEnable"), std::vector<std::string>{GLCallText("glEnable", GL_COLOR_MATERIAL)});
  }
  RecordingGL().mCalls.clear();
  mpGL->mHWLightMask = 0x2;
  EXPECT_EQ(mpGL->mfSetHWMaterial(nullptr, 0), 1);
  EXPECT_EQ(Calls("glMaterialfv").size(), 8u);
  EXPECT_EQ(Calls("glDisable").front(), GLCallText("glDisable", GL_COLOR_MATERIAL));
  EXPECT_EQ(Calls("glDisable").back(), GLCallText("glDisable", GL_LIGHT0 + 1));
  EXPECT_EQ(mpGL->mHWLightMask, 0);
}

}  // namespace
