// The box room's entity square (the world's surface 6, 7 after a curved wall; see SBoxRoom) as a
// brush model on an entity of the host: the way tests stand a portal or a plain square anywhere
// in the room.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>

#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/View/CObject.h"
#include "tools/WorldWriter.h"

// Puts the square of `box` on `entity`, standing at `origin` with `axes` (rows; null for
// unturned).
inline void PlaceEntityQuad(CRender3D* renderer, const SBoxRoom& box, CCObject* entity,
                            const float* origin, const float (*axes)[3] = nullptr)
{
  CModel* model = renderer->mfLoadModel("*1", 0);
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->mType, MODEL_BRUSH);
  CModelBrush* brush = static_cast<CModelBrush*>(model);
  brush->mnFirstSurface = box.mbPatch ? 7 : 6;
  brush->mnSurfaces = 1;
  const float h = box.mEntityHalf;
  const float mins[3] = {-1, -h, -h}, maxs[3] = {1, h, h};
  std::copy(mins, mins + 3, brush->mMins);
  std::copy(maxs, maxs + 3, brush->mMaxs);
  brush->mRadius = h * 1.5f;
  entity->mnModel = (unsigned char)model->mnRegistry;
  std::copy(origin, origin + 3, entity->mOrigin);
  for (int k = 0; k < 3; k++)
    for (int j = 0; j < 3; j++)
      entity->mAxes[k][j] = axes ? axes[k][j] : (k == j ? 1.0f : 0.0f);
}
