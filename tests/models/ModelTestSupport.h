// Fixture of the model tests: a renderer with the effector registry and the common console
// variables, models written by our writers into the test's directory, and a view whose side
// planes keep what lies at x >= 0.
#pragma once

#include <string>
#include <vector>

#include "RenderDll/Common/Models/ModelMotion.h"
#include "tests/effectors/EffectorTestHost.h"
#include "tests/world/WorldTestSupport.h"  // LumpBytes
#include "tools/ModelWriter.h"

class CModelTest : public CEffectorTest
{
protected:
  CModelTest();
  ~CModelTest() override;

  // Writes lumps as the pack `name`.
  void WriteLumps(const char* name, const std::vector<SWorldLumpOut>& lumps);
  // Loads by name through the registry; null when the model does not load.
  CRModelMesh* LoadMesh(const char* name);
  CRModelMotion* LoadMotion(const char* name);
  // Writes the sample figure as "<base>.ymd" with the levels "<base>_1.ymd" and "<base>_2.ymd",
  // and loads the chain.
  CRModelMotion* LoadFigureChain(const std::string& base);
  void SetVar(const char* name, const char* value) { mHost.mVariables.Set(name, value); }
  std::string Errors() const { return mHost.mConsole.Texts(SConsoleMessage::Error); }
  std::string Levels() const { return mHost.mConsole.Texts(SConsoleMessage::Level); }

  // Makes `obj` entity number `entity` of a host view of `count` entities, current for occlusion.
  void Place(CCObject& obj, int entity);

  std::vector<CCObject*> mEntities;
};
