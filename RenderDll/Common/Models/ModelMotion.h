// Motion models (".ymd"): a skeleton of bones, each with its own vertices, faces, effectors and
// render element, joined by joints whose weighted vertices blend between two bones. Each bone is
// drawn as its own object of the per-view bone object table.
#pragma once

#include <cstdint>

#include "RenderDll/Common/Models/ModelMesh.h"
#include "RenderDll/Common/View/CObject.h"

class CMAnimation;
struct SEffector;
struct SMotionBone;
struct SMotionAliasGroup;  // the animation's groups of bones

// A link between bones; while loading, mnIndex is the file's bone number, after linking -1.
struct SMotionBoneLink
{
  SMotionBone* mpBone;
  int32_t mnIndex;
};

struct SMotionWeight
{
  float mWeight;           // 0 keeps the vertex on its own bone, 1 moves it with the other
  int32_t mnVertex;        // within the bone, checked below its vertex count
};

struct SMotionJoint
{
  int32_t mValue[3];       // kept, not used
  int32_t mnBoneA, mnBoneB;  // checked below the bone count
  TArray<SMotionWeight> mWeightsA, mWeightsB;
  int32_t mFlagsA, mFlagsB;  // bit 0: that side is the child
};

// A vertex shared by up to four bones, as read.
struct SMotionDepend
{
  int16_t mVertex[4];      // within each bone
  uint8_t mBone[4];
  int16_t mnCount;         // 1..4
};

// What a bone keeps of a joint it takes part in.
struct SBoneJointWeights
{
  int32_t mbChild;         // this bone is the joint's child
  int32_t mnOtherBone;
  int32_t mnCount;
  SMotionWeight* mpWeights;  // the joint's list for this bone; owned (host memory)
};

// What a bone keeps of a shared vertex.
struct SBoneDepend
{
  int32_t mnOthers;        // other bones, 0..3
  int32_t mnOwnVertex;     // within this bone
  int32_t mnBones[3];
  int32_t mnVertices[3];   // within each other bone
};

// Bone flags.
const int BONE_NOBOUNDS = 0x1;   // kept out of the model bounds
const int BONE_HIDDEN = 0x10;
const int BONE_RIGID = 0x20;     // no joint or shared vertex touches it

const int MAX_MOTION_BONES = 64;

struct SMotionBone
{
  SMotionBone();
  ~SMotionBone();
  // Index of the own effector of that name (without regard to case), -1 when none.
  int mfFindEffector(const char* name) const;

  int32_t mnNumber;
  char mName[64];
  float mMins[3], mMaxs[3];  // zeroed with the radius when the radius passes 8192
  float mRadius;
  float mCentre[3];
  float mMatrix[16];       // parent x local, rebuilt every placement
  float mInvMatrix[16];    // for skinning
  float mWorldMatrix[16];  // model-to-world x bone matrix; row 3 is the bone's world position
  float mAnimOffset[3];    // translation added by the animation
  float mAnimAngles[3];    // degrees, added by the animation and the entity's group offsets
  int16_t mnAlias;         // -1 when no alias names the bone
  int16_t mnGroup;         // -1 when no alias group holds it
  float mBaseMatrix[16];   // the file's bone matrix
  float mTranslation[3];   // base translation
  float mAngles[3];        // base angles, degrees
  float mPose[12];         // translation and three rows of the base matrix
  int32_t mRotationOrder;  // bits 0-2 one of six orders, bit 3 the translation step
  int32_t mFlags;          // BONE_
  int32_t mReserved;       // -1
  int32_t mnEvalMark;      // last evaluation pass that wrote the bone
  int32_t mnFirstVertex;   // into the model's vertices
  int32_t mnVertices;      // at most MAX_MODEL_VERTS
  TArray<SMeshTri> mFaces;        // vertices within the bone, coordinates checked
  TArray<SMotionBoneLink*> mParents;
  TArray<SMotionBoneLink*> mChildren;
  int32_t mnEffector;      // selects one of the own effectors
  SEffector* mpEffector;   // the bone is drawn with it
  TArray<SEffector*> mEffectors;   // the bone's own
  TArray<int16_t> mRendCmds;       // freed once the element is built
  int32_t mnVisible;       // 0 hidden or culled, 1 drawn with its element, 2 through a client effect
  int32_t mnRefs;          // vertex references of the strip and fan lists
  CRendElement* mpREType0; // the bone's CREMotionBoneType0, or null
  CRendElement* mpRE;      // the bone's CREMotionBone, or null
  TArray<int32_t> mIndices;      // three welded numbers per face, or the strip and fan lists
  TArray<uint32_t> mWelded;      // vertex within the bone low 16 bits, coordinate high 16 bits
  TArray<SBoneJointWeights> mJointWeights;
  TArray<SBoneDepend> mDepends;
  int32_t mnFogVolume;
};

// A named bone (the animation's aliases).
struct SMotionAlias
{
  char mName[64];
  int32_t mnBone;
};

class CRModelMotion : public CModel
{
public:
  CRModelMotion();
  ~CRModelMotion() noexcept(false) override;                          // 0
  void mfLoadModel() override;                                        // 1
  void mfOcclude() override;                                          // 2
  int mfPlayAction(SAnimState* state, const char* action, int flags, int startFrame, int endFrame,
                   int loopStart, int loopEnd, SAnimEvent* events, PFN_AnimEvent endFunction,
                   float time, int channel) override;                     // 4
  int mfUpdateAnim(SAnimState* state, CCObject* object, float time) override;       // 5
  int mfUpdateAnimTimed(SAnimState* state, CCObject* object, float time) override;  // 6
  int mfStopChannels(SAnimState* state, int mask) override;                         // 7
  int mfSetActionParam(SAnimState* state, int mask, const char* name,
                       UAnimValue value) override;                                  // 8
  int mfGetAliasTransform(SAnimState* state, const char* alias, float* pose) override;  // 9
  int mfApplyChannels(SAnimState* state, int flag) override;                        // 10
  int mfApplyChannelKeys(SAnimState* state, int flag, float time) override;         // 11
  int mfUpdateChannelInfo(SAnimState* state, float value) override;                 // 12
  int mfTraceBones(SAnimState* state, SBoneTrace* out, const SBoneTraceRequest* request,
                   const SBoneTraceEntity* entity) override;                        // 13
  float mfGetBoneDamageScale(int bone) override;                                    // 15
  int mfAddDamageAll(CCObject* entity, float amount, float minimum, float maximum) override;  // 16
  int mfAddBoneDamage(CCObject* entity, float amount, int bone, float minimum,
                      float maximum) override;                                      // 17
  int mfGetBoneGroup(int bone) override;                                            // 18
  int mfGetBoneGroupType(int bone) override;                                        // 19
  void mfGetAliasPosition(CCObject* entity, const char* alias, float* out) override;  // 20
  int mfGetNumBones() override;                                                     // 21
  int mfGetNumGroups() override;                                                    // 22
  int mfGetAliasBone(const char* alias) override;                                   // 23
  void mfGetBoneBounds(int bone, float* mins, float* maxs) override;                // 24
  int mfGetBoneInfo(int bone) override;                                             // 25

  // Places level `level` of this base model for the current entity.
  void mfOccludeLod(CRModelMotion* level);
  // The alias's bone, null for an empty or unknown name.
  SMotionBone* mfAliasBone(const char* alias);
  // The model matrix of an entity at `origin` turned by `angles`.
  static void mfEntityMatrix(const float* origin, const float* angles);
  // Makes this model the animation's owner; the animation, or null without one.
  CMAnimation* mfOwnAnimation();

  // Build steps of the load.
  bool mfPostLoad(const struct SYmdLumps& lumps);
  void mfLoadDefaultEffector(const char* name);
  void mfLoadVertexes(const struct SYmdLumps& lumps);
  bool mfLoadBones(const struct SYmdLumps& lumps);
  void mfLinkBones();
  bool mfLoadJoints(const struct SYmdLumps& lumps);
  void mfOptimize();
  void mfLoadScript();
  // One alias script of the list: only its aliases and groups are kept.
  void mfLoadAliases(const char* path);
  void mfFreeBoneGeometry();

  // The first bone whose name, cut at its first '+' or '-', equals `name` without regard to
  // case; null when none.
  SMotionBone* mfFindBone(const char* name);

  // Skinning and bone elements.
  void mfCreateBoneRE();
  // `reported`: one byte of problem bits per joint, so that each problem is reported once.
  void mfCheckJoints(int bone, SMotionBone* b, uint8_t* reported);
  void mfBuildBoneMatrices(SMotionBoneLink* link, const float* parent);
  // Marks the bones the view sees; not 0 when the model is to be placed: bit 1 a seen bone with
  // geometry, 2 a seen client-effect bone, 4 an unseen bone whose shadow may reach the view.
  int mfCullBones(CCObject* obj);
  void mfAddToRenderList(CRModelMotion* lod);
  void mfAddBoneItem(SMotionBone* bone, int object, SMotionBone* lodBone);
  SModelVert* mfDeformBone(CRModelMotion* model, SMotionBone* bone);
  // Chooses the skin effector, and each bone's effector and visibility from the entity's bytes.
  void mfSetupSkin(const SAnimState* state, CCObject* obj);

  TArray<SModelVert> mVerts;       // all bones' vertices, bone by bone
  TArray<SModelSt> mSt;            // shared by all bones
  TArray<SMotionBone*> mBones;     // file order; bone 0 carries the animation's root offsets
  TArray<SMotionJoint*> mJoints;   // freed once the bone elements are built
  TArray<SMotionDepend> mDepends;  // freed with the joints
  SMotionBoneLink* mpRootLink;     // {root bone, -1}
  float mScale;
  int32_t mbRigid;                 // no joints and no shared vertices
  int32_t mbNoGeometry;            // no bone has vertices or own effectors
  CMAnimation* mpAnimation;        // null until a script is loaded
  SEffector* mpDefaultEffector;    // the info's effector, else "Models/<Default>"
  SEffector* mpSkinEffector;
  TArray<SMotionAlias> mAliases;
  TArray<SMotionAliasGroup*> mAliasGroups;
  CRModelMotion* mpNextLevel;      // next coarser level, null at the end of the chain
  // Its default effector, its bones' own and the skins it chose, held while it lives.
  CEffectorHolds mEffectorHolds;

private:
  void mfWeldBone(class CModelWelder& welder, SMotionBone* b, int kind);
  void mfScaleModel();
  void mfComputeBounds();
  void mfNumberAliasGroups();
};

// The view model's offset, moved by debug keys while r_Custom_Offs_Viewmodel is set.
extern float gViewModelOffset[3];

// The bone elements (element type 3): one per drawn bone. Type 0 keeps strip and fan lists and
// writes no geometry; the other writes the welded triangles.
class CREMotionBone : public CRendElement
{
public:
  CREMotionBone();
  void mfFillRB() override;                                            // 1
  int16_t mnBone;
  CRModelMotion* mpModel;  // the level of detail the bone's lists were welded from
};

class CREMotionBoneType0 : public CRendElement
{
public:
  CREMotionBoneType0();
  void mfFillRB() override;                                            // 1
  int16_t mnBone;
  CRModelMotion* mpModel;
};

// One drawn bone of one placement for one view: the entity as placed, with the bone's world
// transform as origin and axes, then the bone's own fields.
struct SBoneObject
{
  CCObject mObj;
  int32_t mnFirstObject;   // table index of the placement's first bone
  int32_t mnBone;
  float mPose[12];         // model-space pose of the bone (skinned bones)
  float mInvPose[12];
};

// Bone objects of one view; the back-end restarts the count at every view.
const int MAX_BONE_OBJECTS = 512;
extern SBoneObject gBoneObjects[MAX_BONE_OBJECTS];
extern int gnBoneObjects;

// The model-to-world matrix of the placement, and what the bone matrices also compute.
struct SModelMatrix
{
  float mMatrix[16];
  int32_t mbWorld;         // compute each bone's world matrix
  int32_t mbInverse;       // compute each bone's inverse matrix
};
extern SModelMatrix gModelMatrix;

// The centre of the bone being filled (gBoneCentre) is declared with the evaluators that read it.

// 4x4 matrices (row 3 the translation) and 12-float poses {translation, three rows}.
void Mat4Identity(float* m);
void Mat4Translate(float* m, const float* v);
void Mat4RotateX(float* m, float degrees);
void Mat4RotateY(float* m, float degrees);
void Mat4RotateZ(float* m, float degrees);
void Mat4ToPose(const float* m, float* pose);
void PoseToMat4(const float* pose, float* m);
void PoseConcat(const float* a, const float* b, float* out);
void PoseTransformPoint(const float* pose, const float* p, float* out);
void Mat4TransformPoint(const float* m, const float* p, float* out);
void VecSwapAxes(float* v);
void AnglesSwapAxes(float* v);
void BoundsOrder(float* mins, float* maxs);
