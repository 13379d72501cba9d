// The placement the model fuzzers end with: the model placed for one entity in front of a view
// that sees everything, and the fill of every item it added into a small render batch; and a whole
// frame of the null back-end with an entity, so that the walk, the entity light and the evaluation
// of every batch see what the input gave. The effector registry is up, as in the demo, so that
// skins and bone effectors are effectors and the model's items reach the fill.
#pragma once

#include <vector>

#include "RenderDll/Common/Effectors/Effector.h"
#include "tools/NullBackEnd/NullRender.h"
#include "tools/NullBackEnd/NullTextures.h"

#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include "RenderDll/Common/View/CObject.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/View/RenderView.h"

extern "C" CRender3D* PackageRenderConstructor(int a, int b, SHostServices* services);

// Once per process, after the host: the renderer of the null back-end with its default textures,
// and the effector registry with no script files, where every skin name becomes an effector of
// its own texture.
inline void SetUpEffectors(SHostServices* services)
{
  PackageRenderConstructor(0, 0, services);
  delete gpRender;
  TexStandInRenderer();
  TexStandInLoadDefaults();
  gEf.mfInit();
}

// A batch of small limits over arrays of our own.
inline void SetUpBatch()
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

// A frame of the null back-end with `obj` as entity 1 (and, when given, `light` as the frame's one
// dynamic light), seen from 100 units down the -x axis without a world.
inline void DrawFrame(CCObject& obj, SDynLight* light = nullptr)
{
  CCObject world{};
  CCObject* entities[2] = {&world, &obj};
  SHostView view{};
  view.mViewport[2] = view.mViewport[3] = 64;
  view.mFovX = view.mFovY = 90;
  view.mOrigin[0] = -100;
  view.mFlags = HOSTVIEW_NOWORLD;
  view.mnEntities = 2;
  view.mpEntities = entities;
  view.mnDynLights = light ? 1 : 0;
  view.mpDynLights = light;
  static_cast<CRender3DNull*>(gpRender)->mfDrawFrame(&view);
}

// Places `model` for `obj` as entity 1 and fills what it drew.
inline void OccludeAndFill(CModel* model, CCObject& obj)
{
  // Everything in front of x = -1000 is seen.
  for (SPlane& p : gCurView.mFrustum)
    p = SPlane{{1, 0, 0}, -1000, 0, 0, 0, 0};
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
