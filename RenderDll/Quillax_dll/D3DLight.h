// Quillax's light operations: lightmap pages and light styles on the device.
#pragma once

#include "RenderDll/Common/Light.h"

class CLightD3D final : public CLight
{
public:
  void mfUploadBlock(unsigned char* texels) override;
  void mfBeginUploadBlocks(CModel* world) override;
  void mfEndUploadBlocks() override;
  int mfUpdateStyles(STexPic* page) override;
};
