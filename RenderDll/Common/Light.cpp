#include "RenderDll/Common/Light.h"

#include <cstdint>
#include <cstring>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/Render3D.h"
#include "Shared/HostServices.h"

// The light object belongs to the back-end that creates it; the common world code reaches it and
// its pages through these.
CLight* gpLight;
STexPic* gLightmapPics[MAX_LIGHTSURFS];
int gnLightmapPics;
SSurface* gDirtyLightmapLists[MAX_LIGHTSURFS];
const float* gpLightStyleColors;

// Ordinary styles lie below 128, flare styles from 128 to 255; later numbers never change.
static const int kFlareStyles = 128;

// Surfaces without a lightmap carry -2; a page number the loader could not check stays off the
// lists too.
static bool PageInRange(int page)
{
  return page >= 0 && page < MAX_LIGHTSURFS;
}

int CLight::mfCheckStyles(SSurface* s)
{
  // Checking off: both switches frozen, a YelvarMap, or nothing to compare.
  const int frozenOrdinary = r_NoLightStyles.mIntValue, frozenFlare = r_NoLightStylesFlare.mIntValue;
  if ((frozenOrdinary && frozenFlare) || gbYelvarMap || !s || s->mnLightStyles <= 0 ||
      !s->mpLightStyles)
    return frozenFlare;
  // A view without colours gives every style black.
  static const float kBlack[4] = {};

  // Take every changed, unfrozen colour into its entry.
  bool changed = false;
  for (int e = 0; e < s->mnLightStyles; e++)
  {
    SLightStyle& style = s->mpLightStyles[e];
    const int n = style.mStyle;
    if (n < 0 || n >= MAX_LIGHT_STYLES)
      continue;
    if (n < kFlareStyles ? frozenOrdinary : frozenFlare)
      continue;
    const float* view = gpLightStyleColors ? &gpLightStyleColors[n * 4] : kBlack;
    if (view[0] == style.mColor[0] && view[1] == style.mColor[1] && view[2] == style.mColor[2])
      continue;
    for (int c = 0; c < 3; c++)
      style.mColor[c] = view[c];
    changed = true;
  }

  // Queue the surface for its page's re-blend.
  if (!changed || !PageInRange(s->mnLightmap))
    return 0;
  // Listed once: a surface already waiting for its page's update stays where it is.
  SSurface** head = &gDirtyLightmapLists[s->mnLightmap];
  for (SSurface* o = *head; o; o = o->mpNextDirty)
    if (o == s)
      return s->mnLightmap;
  s->mpNextDirty = *head;
  *head = s;
  return s->mnLightmap;
}

void CLight::mfForgetStyles()
{
  CModelBsp* world = gpWorld;
  if (!world)
    return;
  for (int i = 0; i < world->mLightStyles.Num(); i++)
    memset(world->mLightStyles[i].mColor, 0, sizeof(world->mLightStyles[i].mColor));
}

void CLight::mfResetStyles(int flags)
{
  CModelBsp* world = gpWorld;
  if (!world || !flags || gbYelvarMap)
    return;
  memset(gDirtyLightmapLists, 0, sizeof(gDirtyLightmapLists));

  for (int i = 0; i < world->mnSurfaces && i < world->mSurfaces.Num(); i++)
  {
    SSurface& s = world->mSurfaces[i];
    // Only faces (1) and curves (2) blend styles into a page.
    if (!s.mpRE || (s.mpRE->mType != 1 && s.mpRE->mType != 2) || s.mnLightStyles <= 0 ||
        !s.mpLightStyles)
      continue;
    bool touched = false;
    for (int e = 0; e < s.mnLightStyles; e++)
    {
      SLightStyle& style = s.mpLightStyles[e];
      const int n = style.mStyle;
      if (n < 0 || n >= MAX_LIGHT_STYLES)
        continue;
      const int black = n < kFlareStyles ? 1 : 4, fromView = n < kFlareStyles ? 2 : 8;
      if (flags & black)
        style.mColor[0] = style.mColor[1] = style.mColor[2] = 0.0f;
      else if (flags & fromView)
        for (int c = 0; c < 3; c++)
          style.mColor[c] = gpLightStyleColors ? gpLightStyleColors[n * 4 + c] : 0.0f;
      touched = true;
    }
    if (!touched || !PageInRange(s.mnLightmap))
      continue;
    s.mpNextDirty = gDirtyLightmapLists[s.mnLightmap];
    gDirtyLightmapLists[s.mnLightmap] = &s;
  }

  for (int page = 0; page < MAX_LIGHTSURFS; page++)
  {
    if (!gDirtyLightmapLists[page])
      continue;
    if (gLightmapPics[page])
      mfUpdateStyles(gLightmapPics[page]);
    gDirtyLightmapLists[page] = nullptr;
  }
}

void ForgetWaitingSurfaces(const SSurface* first, int count)
{
  if (!first || count <= 0)
    return;
  // Addresses compared as numbers: the lists may hold surfaces of other worlds too.
  const uintptr_t begin = (uintptr_t)first, end = (uintptr_t)(first + count);
  for (SSurface*& head : gDirtyLightmapLists)
    for (SSurface** link = &head; *link;)
    {
      const uintptr_t at = (uintptr_t)*link;
      if (at >= begin && at < end)
        *link = (*link)->mpNextDirty;
      else
        link = &(*link)->mpNextDirty;
    }
}

bool SurfaceStyleRect(const SSurface& s, int* rect)
{
  int minX = LIGHTMAP_SIZE, minY = LIGHTMAP_SIZE, maxX = 0, maxY = 0;
  for (int e = 0; s.mpLightStyles && e < s.mnLightStyles; e++)
  {
    const SLightStyle& l = s.mpLightStyles[e];
    minX = l.mValueA < minX ? l.mValueA : minX;
    minY = l.mValueB < minY ? l.mValueB : minY;
    maxX = l.mValueA + l.mWidth > maxX ? l.mValueA + l.mWidth : maxX;
    maxY = l.mValueB + l.mHeight > maxY ? l.mValueB + l.mHeight : maxY;
  }
  minX = minX < 0 ? 0 : minX;
  minY = minY < 0 ? 0 : minY;
  maxX = maxX > LIGHTMAP_SIZE ? LIGHTMAP_SIZE : maxX;
  maxY = maxY > LIGHTMAP_SIZE ? LIGHTMAP_SIZE : maxY;
  rect[0] = minX;
  rect[1] = minY;
  rect[2] = maxX - minX;
  rect[3] = maxY - minY;
  return rect[2] > 0 && rect[3] > 0;
}

void DrawStylePatches(CRender3D* r, const SSurface& s, int flags)
{
  for (int e = 0; s.mpLightStyles && e < s.mnLightStyles; e++)
  {
    const SLightStyle& l = s.mpLightStyles[e];
    if ((l.mColor[0] == 0.0f && l.mColor[1] == 0.0f && l.mColor[2] == 0.0f) || !l.mpPage)
      continue;
    SPicRect dst = {l.mValueA, l.mValueB, l.mWidth, l.mHeight};
    SPicRect src = {l.mX, l.mY, l.mWidth, l.mHeight};
    const float colour[4] = {l.mColor[0], l.mColor[1], l.mColor[2], 1.0f};
    r->mfDrawPartialPicForTex(l.mpPage, &dst, &src, colour, flags);
  }
}
