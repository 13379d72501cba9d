// The light operations of a back-end: lightmap page uploads and light-style re-blends. Holds no
// data; the slot order is the contract between the world code and both back-ends.
#pragma once

class CModel;
struct STexPic;

class CLight
{
public:
  virtual void mfUploadBlock(unsigned char* texels) = 0;   // 0: 128 x 128 RGBA page
  virtual void mfBeginUploadBlocks(CModel* world) = 0;     // 1
  virtual void mfEndUploadBlocks() = 0;                    // 2
  virtual void mfUpdateStyles(STexPic* page) = 0;          // 3

protected:
  ~CLight() = default;
};

extern CLight* gpLight;

// Lightmap pages of the back-end, in upload order: a surface's lightmap number indexes this.
const int MAX_LIGHTSURFS = 512;
extern STexPic* gLightmapPics[MAX_LIGHTSURFS];
// Pages uploaded since the last mfBeginUploadBlocks; the number the next page gets.
extern int gnLightmapPics;
