// The renderer's effector operations: they forward to the registry and hand the host the
// compiler's process-wide tables.
#include <cstring>

#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/Effectors/EffectorHolds.h"
#include "RenderDll/Common/Effectors/EffectorInternal.h"
#include "RenderDll/Common/ProcTextures/TexProcedure.h"

int CRender3D::mfReadAllImgFiles(SEffector* ef, STexLayer* layer, STexSequence* seq, const char* pattern)
{
  if (!EffectorIsLive(ef) || !layer || !seq || !pattern)
    return 0;
  return gEf.mfReadAllImgFiles(ef, layer, seq, pattern);
}

SEffector* CRender3D::mfEfForName(const char* name, int lightmap, int type, int flags)
{
  EffectorsSetUpBeforeOpen();
  return gEf.mfForName(name, lightmap, type, flags);
}

SEffector* CRender3D::mfCopyEf(SEffector* ef)
{
  // A handle kept past the free of its effector copies nothing, and frees nothing below.
  return EffectorIsLive(ef) ? gEf.mfCopy(ef) : nullptr;
}

void CRender3D::mfFreeEf(SEffector* ef)
{
  // What a world, a model or another effector still draws through stays theirs until they let
  // go of it.
  EffectorFree(ef);
}

CTexProcedure* CRender3D::mfProcForName(const char* name, int type)
{
  return name ? CTexProcedure::mfForName(name, type) : nullptr;
}

char** CRender3D::mfGetEfFiles(int category)
{
  return (category == 0 || category == 1) ? gEf.mScriptFileNames[category] : nullptr;
}

char** CRender3D::mfListEfInFile(const char* file, int category)
{
  char** result = nullptr;
  RGUARD("CRender3D::mfListEfInFile")
  {
    if (!file || (category != 0 && category != 1))
      return nullptr;
    for (int f = 0; f < gEf.mnScriptFiles[category]; f++)
    {
      const char* name = gEf.mScriptFileNames[category][f];
      if (!name || _stricmp(name, file))
        continue;
      // The listing writes into the text it reads: keep the stored text as it was.
      char* text = gEf.mScriptTexts[category][f];
      size_t len = strlen(text) + 1;
      char* saved = (char*)RendAlloc(len, "new");
      if (!saved)
        return nullptr;
      memcpy(saved, text, len);
      result = gEf.mfListInScript(text);
      memcpy(text, saved, len);
      RendDelete(saved);
      break;
    }
  }
  RUNGUARD;
  return result;
}

// The level's sky effector, set by the world loader.
SEffector* gpSkyEffector;

void* CRender3D::mfGetSystemTable(int number)
{
  switch (number)
  {
    case 1: return gEf.mSkyTessPoint;
    case 2: return &gEf.mSkySmoothZone0;
    case 3: return &gEf.mSkySmoothZone1;
    case 4: return &gEf.mSkyBorderColor;
    case 5: return &gEf.mnSkySmoothLayers;
    case 6: return gEf.mSkyBox;
    case 7: return &gEf.mLightning;
    case 8: return gEf.mSkyPointColors;
    case 9: return gEf.mSkyCornerColors;
    case 10: return gEf.mSkySmoothColors0;
    case 11: return gEf.mSkySmoothColors1;
    case 12: return CTexProcedure::mfRegistry();
    case 13: return gEf.gOrients;
    case 14: return &gEf.gnOrients;
    case 15: return &gpSkyEffector;
  }
  return nullptr;
}

void* CRender3D::mfGetFlares()
{
  return &gSunFlares;
}

void* CRender3D::mfGetCurFlare()
{
  return &gCurFlare;
}

void* CRender3D::mfGetEfProcedures()
{
  return gEfProcNumbers;
}

void* CRender3D::mfGetEfInfoTable()
{
  return gEfEditorRecords;
}
