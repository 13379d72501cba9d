// Bodies of the motion model's placement, skins and animation scripts that come with the
// animation code: no script is read, every bone takes its first own effector (else the model's),
// and a placement draws the entity's bones at its origin and axes without level of detail.
#include <cstring>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include "RenderDll/Common/RenderView.h"

void CRModelMotion::mfLoadScript() {}

void CRModelMotion::mfNumberAliasGroups() {}

void CRModelMotion::mfSetupSkin(const void*, CCObject*)
{
  if (!mpDefaultEffector)
    mpDefaultEffector = gpDefaultModelEffector;
  mpSkinEffector = mpDefaultEffector;
  for (int n = 0; n < mBones.Num(); n++)
  {
    SMotionBone* b = mBones[n];
    b->mnEffector = 0;
    b->mpEffector = b->mEffectors.Num() && b->mEffectors[0] ? b->mEffectors[0] : mpSkinEffector;
  }
}

void CRModelMotion::mfOcclude()
{
  RGUARD("CRModelMotion::mfOcclude")
  {
    CCObject* obj = gpCurObject;
    if (!mbLoaded || !obj || !mpRootLink || r_NoMotModel.mIntValue)
      return;
    if ((obj->mFlags & FOB_VIEW_MODEL) && (!r_Hand.mIntValue || (gCurView.mFlags & VIEW_CLIP)))
      return;
    // The model matrix: the entity's axes as rows, its origin as the translation.
    SModelMatrix& mm = gModelMatrix;
    Mat4Identity(mm.mMatrix);
    for (int r = 0; r < 3; r++)
      memcpy(mm.mMatrix + 4 * r, obj->mAxes[r], 3 * sizeof(float));
    memcpy(mm.mMatrix + 12, obj->mOrigin, 3 * sizeof(float));
    mm.mbWorld = mm.mbInverse = 1;
    mfBuildBoneMatrices(mpRootLink, gIdentityMatrix4);
    if (mfCullBones(obj))
      mfAddToRenderList(this);
  }
  RUNGUARD;
}
