// Brush sub-models drawn as entities: each frame the entity pass asks the model for the render
// items of its surfaces.
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/Curve.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/View/RenderView.h"

// How far in front of a face's plane the viewer must be to see the face; it keeps faces seen
// edge-on out.
static const float FACE_FRONT_EPSILON = 0.031f;

int OverlappingFogVolume(const CModelBsp* world, const float* mins, const float* maxs)
{
  if (!world)
    return 0;
  for (int fog = 1; fog < world->mnFogVolumes && fog <= MAX_REND_FOG; fog++)
  {
    const SBspFogVolume& volume = world->mFogVolumes[fog];
    bool overlaps = true;
    for (int k = 0; k < 3 && overlaps; k++)
      overlaps = mins[k] <= volume.mMaxs[k] && maxs[k] >= volume.mMins[k];
    if (overlaps)
      return fog;
  }
  return 0;
}

void CModelBrush::mfOcclude()
{
  RGUARD("CModelBrush::mfOcclude")
  {
    const CCObject* obj = gpCurObject;
    CModelBsp* world = gpWorld;
    // The entity's number goes into the sort key; one that does not fit would be drawn with
    // another entity's transform.
    if (!obj || !world || gnCurEntity < 0 || gnCurEntity > MAX_REND_ENTITY)
      return;

    // A rotated entity's box is not the model's box moved: the cube of its radius encloses it
    // whatever the rotation.
    const bool rotated =
      obj->mAxes[0][0] != 1.0f || obj->mAxes[1][1] != 1.0f || obj->mAxes[2][2] != 1.0f;
    float mins[3], maxs[3];
    for (int k = 0; k < 3; k++)
    {
      mins[k] = obj->mOrigin[k] + (rotated ? -mRadius : mMins[k]);
      maxs[k] = obj->mOrigin[k] + (rotated ? mRadius : mMaxs[k]);
    }
    if (CullBox(mins, maxs))
      return;

    const int fog = OverlappingFogVolume(world, mins, maxs);

    // The viewer in the model's space, where the faces' planes are.
    float viewer[3];
    for (int k = 0; k < 3; k++)
      viewer[k] = gCurView.mOrigin[k] - obj->mOrigin[k];
    if (rotated)
    {
      float moved[3] = {viewer[0], viewer[1], viewer[2]};
      for (int k = 0; k < 3; k++)
        viewer[k] = VecDot(moved, obj->mAxes[k]);
    }

    const uint32_t lights = DynLightMask(gnDynLights);
    const uint32_t entityBits = (uint32_t)gnCurEntity << REND_KEY_ENTITY_SHIFT;

    // The host fills the surface range; only the part that lies in the world is drawn.
    long long first = mnFirstSurface < 0 ? 0 : mnFirstSurface;
    long long end = (long long)mnFirstSurface + mnSurfaces;
    if (end > world->mnSurfaces)
      end = world->mnSurfaces;
    for (long long i = first; i < end; i++)
    {
      const SSurface& surface = world->mSurfaces[(int)i];
      CRendElement* re = surface.mpRE;
      // A surface without an effector (the sky's) has nothing to draw here.
      SEffector* ef = surface.mpEffector;
      if (!re || !ef)
        continue;

      int mask;
      if (re->mType == RE_CURVE)
      {
        // A curve's own cull, not its slot 2: that places an element at an object.
        if (!r_Curves.mIntValue || static_cast<CRECurve*>(re)->mfCull())
          continue;
        mask = re->mfMarkDynLights((int)lights);
      }
      else if (re->mType == RE_FACE)
      {
        SPlane plane;
        re->mfGetPlane(&plane);
        if (VecDot(viewer, plane.mNormal) - plane.mDist <= FACE_FRONT_EPSILON)
          continue;
        mask = re->mfMarkDynLights((int)lights);
      }
      else
        continue;

      uint32_t key = ef->mSortKey | (uint32_t)fog << REND_KEY_FOG_SHIFT | (mask ? REND_KEY_LIT : 0);
      // Drawn as world geometry: no entity in the key, so no entity transform.
      if ((obj->mFlags & FOB_BRUSH_AS_WORLD) && ef->mSort != 1)
      {
        RendItemAdd(key, re);
        continue;
      }
      // No stencil-shadow item: a face or a curve patch is an open sheet whose vertices no other
      // surface shares, so its volume never closes. The count its sides leave is taken off only
      // by what is drawn after it, and a portal or a wall drawn before its own volume stays
      // darkened. Only closed meshes (the mesh and motion models) cast shadows.
      RendItemAdd(key | entityBits, re);
    }
  }
  RUNGUARD;
}
