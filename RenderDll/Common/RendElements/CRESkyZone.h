// The sky zone's element: a client effect whose entity places the point from which the sky zone
// is seen. The frame draws that view behind the world while a sky surface is visible.
#pragma once

#include "RenderDll/Common/RendElements/RendElement.h"

class CRESkyZone : public CRendElement
{
public:
  CRESkyZone();
  CRendElement* mfCreateObject(SEffector* ef, void* surface, void* rec) override;   // 7
  int mfCompile(SEffector* ef, char* params) override;                              // 15

  float mOrigin[3];   // the entity's origin, recorded when the element becomes the current one
};
