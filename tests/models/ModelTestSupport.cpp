/*
 * Builds the model-test fixture and tears it down. The constructor registers console variables,
 * initializes and clears, turns every frustum plane toward +x at distance 0, and reserves eight
 * entity slots. The destructor resets the global render counts, views and current object. The
 * loaders return a model only when it has the requested type and is loaded. Place grows the entity
 * table and republishes it to the host view.
 */
#include "tests/models/ModelTestSupport.h"

#include <cstring>

#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/View/RenderView.h"

CModelTest::CModelTest()
{
  RegisterCommonVariables();
  Init();
  Clear();
  // The four side planes all face +x: a point is seen when x >= 0.
  for (SPlane& p : gCurView.mFrustum)
    p = SPlane{{1, 0, 0}, 0, 0, 0, 0, 0};
  mEntities.assign(8, nullptr);
}

CModelTest::~CModelTest()
{
  gnRendItems = 0;
  gnBoneObjects = 0;
  gHostView = SHostView{};
  gCurView = SRenderView{};
  gpCurObject = nullptr;
  gnCurEntity = 0;
}

void CModelTest::WriteLumps(const char* name, const std::vector<SWorldLumpOut>& lumps)
{
  ASSERT_TRUE(WriteWorldPack(name, lumps));
}

CRModelMesh* CModelTest::LoadMesh(const char* name)
{
  CModel* m = CModel::mfForName(name, 1);
  // A model of the other type, or one that failed to load, yields null instead of a wrong cast.
  return m && m->mType == MODEL_MESH && m->mbLoaded ? static_cast<CRModelMesh*>(m) : nullptr;
}

CRModelMotion* CModelTest::LoadMotion(const char* name)
{
  CModel* m = CModel::mfForName(name, 1);
  return m && m->mType == MODEL_MOTION && m->mbLoaded ? static_cast<CRModelMotion*>(m) : nullptr;
}

CRModelMotion* CModelTest::LoadFigureChain(const std::string& base)
{
  CMotionWriter w;
  BuildSampleMotion(w);
  // The same lumps are written under the base name and both level names.
  for (const char* level : {"", "_1", "_2"})
    WriteLumps((base + level + ".ymd").c_str(), w.Lumps());
  return LoadMotion((base + ".ymd").c_str());
}

void CModelTest::Place(CCObject& obj, int entity)
{
  if ((int)mEntities.size() <= entity)
    mEntities.resize((size_t)entity + 1, nullptr);
  mEntities[(size_t)entity] = &obj;
  // Resizing may reallocate, so the pointer and count are refreshed after every placement.
  gHostView.mpEntities = mEntities.data();
  gHostView.mnEntities = (int)mEntities.size();
  gpCurObject = &obj;
  gnCurEntity = entity;
}

