// Hardware sections of effectors: vertex programs and shade layers with pixel shaders, and the
// declarations of programs and shaders.
#include <cstring>

#include "RenderDll/Common/Effectors/EffectorInternal.h"
#include "RenderDll/Common/Effectors/HWShaders.h"

static const SParseToken gEfKwHW[] = {{1, "VProgram"}, {2, "DeclareVProgram"}, {3, "ShadeLayer"},
                                      {4, "DeclarePShader"}, {0, nullptr}};
static const SParseToken gEfKwHWShadeLayer[] = {{1, "Layer"}, {2, "PShader"}, {0, nullptr}};

// Frees each shade layer's texture layers and waves through LayerRelease, then the shade layer
// list, then the record. Null is passed over.
void HWItemDelete(SEfHW* hw)
{
  if (!hw)
    return;
  for (int i = 0; i < hw->mShadeLayers.Num(); i++)
    LayerRelease(&hw->mShadeLayers[i]);
  hw->mShadeLayers.Free();
  RendDelete(hw);
}

// Deep copy. The vertex program pointer and each shade layer's pixel shader pointer are shared
// with `src`, while every shade layer gets its own texture layers and waves through LayerCopy. If
// the list cannot grow, the copy comes back with no shade layers rather than failing.
SEfHW* HWItemCopy(const SEfHW* src)
{
  SEfHW* hw = (SEfHW*)RendAlloc(sizeof(SEfHW), "new SEfHW");
  if (!hw)
    return nullptr;
  memset((void*)hw, 0, sizeof(SEfHW));
  hw->mpVProgram = src->mpVProgram;
  if (src->mShadeLayers.Num() && hw->mShadeLayers.Grow(src->mShadeLayers.Num()))
  {
    hw->mShadeLayers.Shrink();
    for (int i = 0; i < src->mShadeLayers.Num(); i++)
    {
      // LayerCopy's byte copy covers only the SEfLayer part of the shade layer, so the pixel
      // shader is set after it.
      LayerCopy(&hw->mShadeLayers[i], &src->mShadeLayers[i]);
      hw->mShadeLayers[i].mpPShader = src->mShadeLayers[i].mpPShader;
    }
  }
  return hw;
}

// Builds a hardware item from a section's keywords. A section that holds any DeclareVProgram or
// DeclarePShader compiles the declared programs or shaders but returns null. Keywords after the
// first declaration are skipped, and the item built so far is deleted at the end.
SEfHW* CEffector::mfCompileHW(SEffector* ef, char* text)
{
  SEfHW* result = nullptr;
  RGUARD("CEffector::mfCompileHW")
  {
    // Effectors of category 0 reject the section before anything is allocated.
    if (mnCategory == 0)
    {
      gpConsole->LevelPrintf(3, "Hardware section not allowed for Effector '%s'\n", ef->mName);
      return nullptr;
    }
    SEfHW* hw = (SEfHW*)RendAlloc(sizeof(SEfHW), "new SEfHW");
    if (!hw)
      return nullptr;
    memset((void*)hw, 0, sizeof(SEfHW));
    // The render routine is set before any keyword is read. It stays set even when the section
    // turns out to be a declaration and null is returned.
    ef->mpfnRender = gpRender ? gpRender->mfGetRenderRoutine(6) : nullptr;

    char* cur = text;
    char* name;
    char* data;
    int id;
    bool declaration = false;
    while ((id = ParseGetObject(&cur, gEfKwHW, &name, &data)) > 0)
    {
      char* v = EfValue(name, data);
      // The name that is declared is the quoted name, so a declaration with only unquoted data
      // reports it as missing.
      if (id == 2 || id == 4)
      {
        // A declaration: the section yields no item, and nothing after it uses one.
        if (EfMissing(name, id == 2 ? "DeclareVProgram" : "DeclarePShader", ef))
          continue;
        if (id == 2)
        {
          // A declared program whose compile fails is destroyed at once.
          if (CVProgram* vp = CVProgram::mfForName(name, 0))
            if (!vp->mfCompile(data ? data : (char*)"", ef))
              RendDestroy(vp);
        }
        else if (CPShader* ps = CPShader::mfForName(name, 0))
          if (!ps->mfCompile(data ? data : (char*)"", ef))
            RendDestroy(ps);
        // From here on, VProgram and ShadeLayer keywords are skipped, and the item is dropped when
        // the loop ends.
        declaration = true;
        continue;
      }
      if (declaration)
        continue;
      if (id == 1)
      {
        if (EfMissing(v, "VProgram", ef))
          continue;
        // The program is looked up with mode 1 and activated when found. A second VProgram keyword
        // replaces the pointer.
        hw->mpVProgram = CVProgram::mfForName(v, 1);
        if (hw->mpVProgram)
          hw->mpVProgram->mfActivate();
      }
      else if (!EfMissing(data, "ShadeLayer", ef))
        mfCompileHWShadeLayer(ef, data, hw);
    }
    // A declaration drops the item, together with any shade layers compiled before it.
    if (declaration)
    {
      HWItemDelete(hw);
      return nullptr;
    }
    result = hw;
  }
  RUNGUARD;
  return result;
}

// Appends one zeroed shade layer whose state is LS_DEPTHWRITE, then reads its Layer and PShader
// keywords into it. It returns 1 even when the list cannot grow.
int CEffector::mfCompileHWShadeLayer(SEffector* ef, char* text, SEfHW* hw)
{
  RGUARD("CEffector::mfCompileHWShadeLayer")
  {
    TArray<SEfShadeLayer>& sl = hw->mShadeLayers;
    int old = sl.mnMax;
    // The capacity grows by exactly one per shade layer. On failure the old capacity is put back
    // and nothing is appended.
    sl.mnMax = sl.mnUse + 1;
    if (!sl.Realloc())
    {
      sl.mnMax = old;
      return 1;
    }
    int c = sl.mnUse++;
    memset((void*)&sl[c], 0, sizeof(SEfShadeLayer));
    sl[c].mState = LS_DEPTHWRITE;

    char* cur = text;
    char* name;
    char* data;
    int id;
    while ((id = ParseGetObject(&cur, gEfKwHWShadeLayer, &name, &data)) > 0)
    {
      char* v = EfValue(name, data);
      if (id == 1)
      {
        // Each Layer keyword adds a texture layer to this shade layer. Shade layers after the
        // first warn about opaque maps or depth writes, unless the effector has become a bump
        // effector.
        if (mfCompileLayer(ef, c, data ? data : (char*)"", &sl[c]) && c > 0 && !(ef->mFlags & EF_BUMP))
        {
          if (!(sl[c].mState & LS_BLENDMASK))
            gpConsole->LevelPrintf(3, "Effector '%s' has opaque maps defined after layer 0!!!\n", ef->mName);
          if (sl[c].mState & LS_DEPTHWRITE)
            gpConsole->LevelPrintf(3, "Effector '%s' has depthmask enabled after layer 0!!!\n", ef->mName);
        }
      }
      else if (!EfMissing(v, "PShader", ef))
      {
        // A later PShader keyword replaces the shader looked up here.
        sl[c].mpPShader = CPShader::mfForName(v, 1);
        if (sl[c].mpPShader)
          sl[c].mpPShader->mfActivate();
      }
    }
  }
  RUNGUARD;
  return 1;
}
