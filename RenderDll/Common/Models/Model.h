// The model registry shared with the host, and the base of every model: the compiled world, its
// brush sub-models, mesh and motion models.
#pragma once

#include "RenderDll/Common/Models/AnimState.h"
#include "Shared/TArray.h"

class CResFile;
class CCObject;

// A box trace against a model's bones, as the host asks for it.
struct SBoneTraceRequest
{
  float mStart[3], mEnd[3];  // world space
  float mMins[3], mMaxs[3];  // the box swept
};

// The host's entity a trace is made against.
struct SBoneTraceEntity
{
  float mOrigin[3];
  float mAngles[3];          // degrees: pitch, yaw, roll
};

struct SBoneTrace
{
  float mFraction;           // of the way from start to end
  int32_t mnBone;            // the bone hit, -1 when none
  float mNormal[3];          // world space
  float mEndPos[3];
};

// Model types kept in CModel::mType.
enum EModelType
{
  MODEL_BASE = 0,     // any other extension, and entry 0
  MODEL_MESH = 3,     // ".ymm"
  MODEL_MOTION = 4,   // ".ymd"
  MODEL_BSP = 5,      // ".ylv"
  MODEL_BRUSH = 6,    // "*n": a range of the world's surfaces drawn as an entity
};

const int MAX_MODEL_NAME = 256;

class CModel
{
public:
  // Models live in host memory like every renderer object.
  static void* operator new(size_t size) noexcept;  // null when the host has no memory
  static void operator delete(void* block);

  CModel();

  // The host's animation, bone and damage interface: every class inherits these neutral
  // answers and only the motion model replaces them. Slot order is the host's.
  virtual ~CModel() noexcept(false);  // the guards pass exceptions on                 // 0
  virtual void mfLoadModel();                                                          // 1
  virtual void mfOcclude();                                                            // 2
  virtual void mfReserved3(int a);                                                     // 3
  // Starts an action on a channel; the channel number + 1, or 0.
  virtual int mfPlayAction(SAnimState* state, const char* action, int flags, int startFrame,
                           int endFrame, int loopStart, int loopEnd, SAnimEvent* events,
                           PFN_AnimEvent endFunction, float time, int channel);      // 4
  // Advance every channel to the time; the number of playing channels.
  virtual int mfUpdateAnim(SAnimState* state, CCObject* object, float time);          // 5
  virtual int mfUpdateAnimTimed(SAnimState* state, CCObject* object, float time);     // 6
  virtual int mfStopChannels(SAnimState* state, int mask);                           // 7
  virtual int mfSetActionParam(SAnimState* state, int mask, const char* name,
                               UAnimValue value);                                    // 8
  // pose: translation and three rows, model space.
  virtual int mfGetAliasTransform(SAnimState* state, const char* alias, float* pose);  // 9
  virtual int mfApplyChannels(SAnimState* state, int flag);                          // 10
  virtual int mfApplyChannelKeys(SAnimState* state, int flag, float time);           // 11
  virtual int mfUpdateChannelInfo(SAnimState* state, float value);                   // 12
  virtual int mfTraceBones(SAnimState* state, SBoneTrace* out, const SBoneTraceRequest* request,
                           const SBoneTraceEntity* entity);                          // 13
  virtual int mfReserved14(int a, int b, int c, int d);                                // 14
  virtual float mfGetBoneDamageScale(int bone);                                        // 15
  virtual int mfAddDamageAll(CCObject* entity, float amount, float minimum, float maximum);  // 16
  virtual int mfAddBoneDamage(CCObject* entity, float amount, int bone, float minimum,
                              float maximum);                                          // 17
  virtual int mfGetBoneGroup(int bone);                                                // 18
  virtual int mfGetBoneGroupType(int bone);                                            // 19
  virtual void mfGetAliasPosition(CCObject* entity, const char* alias, float* out);    // 20
  virtual int mfGetNumBones();                                                         // 21
  virtual int mfGetNumGroups();                                                        // 22
  virtual int mfGetAliasBone(const char* alias);                                       // 23
  virtual void mfGetBoneBounds(int bone, float* mins, float* maxs);                    // 24
  virtual int mfGetBoneInfo(int bone);                                                 // 255

  // The registered model of that name (case-insensitive), else a new one of the class the name
  // selects, registered with load pending. Never loads. Null for an empty name or no memory.
  static CModel* mfFindName(const char* name);
  // mfFindName, then the load dispatcher: null when nothing usable comes back, also on a later
  // request for a model whose load failed. `report` makes a missing file an error print.
  static CModel* mfForName(const char* name, int report);
  // Deletes every registered model and empties the registry.
  static void mfClearAll();

  // The load dispatcher: loads once, on the first request; opens the model's pack, sets
  // gCurResFile and runs the class loader. Returns the model, or null for a mesh or motion
  // model whose file does not open.
  CModel* mfLoadModel(int report);

  // Whether a request for this model can be answered with it: base and brush models always,
  // the classes that read a file only once their loader finished.
  bool mfIsUsable() const;

  char mName[MAX_MODEL_NAME];  // the registered name, case kept; longer names are refused
  int mnRegistry;              // index in gModels
  int mbLoadPending;           // 1 from registration until the first load attempt
  int mbLoaded;                // 1 once the class's loader finished
  int mType;                   // EModelType
  float mMins[3], mMaxs[3];    // bounds in model space
  float mRadius;               // sphere around the origin enclosing the model
};

// A brush sub-model: a range of the current world's surfaces that the host moves as an entity.
// The host fills the range, bounds and radius from the world's sub-model records.
class CModelBrush : public CModel
{
public:
  CModelBrush();

  // Culls the model for the current entity and adds a render item for each of its surfaces that
  // faces the viewer, and a shadow item where stencil shadows are on.
  void mfOcclude() override;                                                           // 2

  int mnFirstSurface;  // index into the current world's surfaces
  int mnSurfaces;
};

// The registry: entry 0 is "NULL model", so that id 0 means "no model". The host reads the
// array and the count in place.
extern TArray<CModel*> gModels;

// The pack the class loaders read from; set by the dispatcher before each class load.
extern CResFile* gCurResFile;

// The host's model lookup by name: the registry number, 0 when no model comes back.
int ModelIdForName(const char* name);
