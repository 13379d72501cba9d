// CLightOGL: Parvane's light operations object.
#pragma once

#include "RenderDll/Common/Light.h"

class CLightOGL : public CLight
{
public:
  void mfUploadBlock(unsigned char* texels) override;
  void mfBeginUploadBlocks(CModel* world) override;
  void mfEndUploadBlocks() override;
  void mfUpdateStyles(STexPic* page) override;
};
