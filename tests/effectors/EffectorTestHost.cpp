/*
 * Builds a renderer whose effector and texture search paths point at the test directory, and
 * checks at teardown that the reset returned every tracked allocation. Tests write files with
 * Write, Script and Texture, then either call Init and look effectors up through gEf, or call
 * Compile. Clear empties the collected console messages, so Has, Printed and Level3 see only what
 * came after it.
 */
#include "tests/effectors/EffectorTestHost.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "RenderDll/Common/Effectors/LightMaterial.h"
#include "tools/NullBackEnd/NullTextures.h"
#include "Shared/Basic/Names.h"
#include "tests/support/ProcessState.h"

CEffectorTest::CEffectorTest()
{
  PackageRenderConstructor(0, 0, &mHost.mServices);
  delete gpRender;
  TexStandInRenderer();
  gEffectorsPath[0] = mEfDir;
  gEffectorsPath[1] = mHWDir;
  gTexturesPath = mTexDir;
  TexStandInLoadDefaults();
}

CEffectorTest::~CEffectorTest()
{
  // Everything the effectors made goes back to the host with the reset.
  ResetProcessState();
  // Each tag must show no live block after the reset; the tag is streamed into the failure so that
  // it names what was left.
  for (const char* tag : {"new SEffector", "new STexLayer", "new STexSequence", "new STexEval", "new SWaveForm",
                          "new SEfHW", "new SEfSurface", "new SSunFlares", "new SSunFlare", "new SEfScriptEntry",
                          "new SLightMaterial", "new CVProgram", "new CPShader", "new CREFlareProp",
                          "new CREPolyBlend", "new CRendElement", "new CRETree", "new CRELeaves",
                          "new CREBranches", "new SRandomNode", "SBranchSegment", "malloc", "TArray"})
    EXPECT_EQ(mHost.mMemory.LiveBlocks(tag), 0) << tag;
}

void CEffectorTest::Write(const std::string& path, const std::string& text)
{
  std::filesystem::path p(path);
  if (p.has_parent_path())
    std::filesystem::create_directories(p.parent_path());
  // Binary mode and string insertion write every byte, embedded zeros included, which the headers
  // from Texture rely on.
  std::ofstream(path, std::ios::binary) << text;
}

void CEffectorTest::Script(const std::string& path, const std::string& effectors)
{
  Write(path, ".StartScript\n" + effectors + "\n.EndScript\n");
}

void CEffectorTest::Texture(const std::string& name, int width, int height)
{
  // An 18-byte TGA header: image type 2, 32 bits per pixel, width and height little-endian, so a
  // width of 300 gives bytes 44 and 1.
  std::string header(18, '\0');
  header[2] = 2;
  header[12] = (char)(width & 255);
  header[13] = (char)(width >> 8);
  header[14] = (char)(height & 255);
  header[15] = (char)(height >> 8);
  header[16] = 32;
  Write(std::string(mTexDir) + "/" + name + ".tga", header);
}

void CEffectorTest::Init()
{
  gEf.mfInit();
}

SEffector* CEffectorTest::Compile(const std::string& body, int type, int lightmap)
{
  // Every call overwrites the same file, so only the latest body is loaded.
  Script("effectors/test.yes", ".Effector 'T' {\n" + body + "\n}\n");
  Init();
  // Dropping the load messages leaves only the compile's output for Has and Level3.
  Clear();
  // The lookup takes the lightmap before the type, the reverse of Compile's parameter order.
  return gEf.mfForName("T", lightmap, type, 0);
}

std::string CEffectorTest::Printed(int level) const
{
  std::string all;
  for (const SConsoleMessage& m : mHost.mConsole.mMessages)
    if (m.mKind == SConsoleMessage::Level && m.mLevel == level)
      all += m.mText;
  return all;
}

std::string CEffectorTest::Level3() const
{
  return Printed(3);
}
