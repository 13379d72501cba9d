// Loads arbitrary bytes as a mesh model or a motion model pack (YELVAR_MODEL_EXT), and draws
// what loads: a placement in front of the view and the fill of every item into a render batch.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include "RenderDll/Common/RendItems.h"
#include "RenderDll/Common/RenderBatch.h"
#include "RenderDll/Common/RenderView.h"
#include "Shared/ResFile.h"
#include "tools/WorldLoadHost.h"

// A batch of small limits over arrays of our own.
static void SetUpBatch()
{
  static std::vector<unsigned char> verts(64 * 32);
  static std::vector<RBIndex> indices(3 * 128);
  static std::vector<SRBNormal> normals(66);
  static std::vector<float> tex(128);
  MAX_RENDVERTS = 64;
  MAX_RENDTRIS = 128;
  SRenderBatch& rb = gRenderBatch;
  rb = SRenderBatch{};
  rb.mnStride = 32;
  rb.mnColorOffset = 12;
  rb.mnTexCoordOffset = 16;
  rb.mpVerts = rb.mpFillVerts = verts.data();
  rb.mpIndices = indices.data();
  rb.mpNormals = normals.data();
  rb.mpTexCoords = tex.data();
  rb.mnVertexKind = 42;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static SWorldLoadHost fuzz("yelvar-fuzz");
  const std::string name = std::string("fuzz.") + YELVAR_MODEL_EXT;
  FILE* f = fopen((fuzz.mDir + "/" + name).c_str(), "wb");
  if (!f)
    return 0;
  fwrite(data, 1, size, f);
  fclose(f);

  fuzz.mpHost->mVariables.Set("r_MotModelRenderType", size & 1 ? "0" : "1");
  CModel* model = CModel::mfForName(name.c_str(), 1);
  if (model && model->mbLoaded)
  {
    // Everything in front of x = -1000 is seen.
    for (SPlane& p : gCurView.mFrustum)
      p = SPlane{{1, 0, 0}, -1000, 0, 0, 0, 0};
    CCObject obj{};
    for (int k = 0; k < 3; k++)
      obj.mAxes[k][k] = 1;
    CCObject* entities[2] = {nullptr, &obj};
    gHostView = SHostView{};
    gHostView.mpEntities = entities;
    gHostView.mnEntities = 2;
    gpCurObject = &obj;
    gnCurEntity = 1;
    gnRendItems = 0;
    gnBoneObjects = 0;
    model->mfOcclude();
    SetUpBatch();
    for (int i = 0; i < gnRendItems; i++)
    {
      const int entity = (int)(gRendItems[i].mSortKey >> REND_KEY_ENTITY_SHIFT & MAX_REND_ENTITY);
      gpCurObject = entity < gHostView.mnEntities ? gHostView.mpEntities[entity] : nullptr;
      gRendItems[i].mpRE->mfFillRB();
    }
    gpCurObject = nullptr;
    gHostView = SHostView{};
  }
  CModel::mfClearAll();
  ResFileCloseAll();
  fuzz.mpHost->mConsole.Clear();
  return 0;
}
