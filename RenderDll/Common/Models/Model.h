// The model registry shared with the host, and the base of every model: the compiled world, its
// brush sub-models, mesh and motion models.
#pragma once

#include "Shared/TArray.h"

class CResFile;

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
  virtual int mfPlayAction(int a, int b, int c, int d, int e, int f, int g, int h, int i, int j,
                           int k);                                                     // 4
  virtual int mfUpdateAnim(int a, int b, int c);                                       // 5
  virtual int mfUpdateAnimTimed(int a, int b, int c);                                  // 6
  virtual int mfStopChannels(int a, int b);                                            // 7
  virtual int mfSetActionParam(int a, int b, int c, int d);                            // 8
  virtual int mfGetAliasTransform(int a, int b, int c);                                // 9
  virtual int mfApplyChannels(int a, int b);                                           // 10
  virtual int mfApplyChannelKeys(int a, int b, int c);                                 // 11
  virtual int mfUpdateChannelInfo(int a, int b);                                       // 12
  virtual int mfTraceBones(int a, int b, int c, int d);                                // 13
  virtual int mfReserved14(int a, int b, int c, int d);                                // 14
  virtual float mfGetBoneDamageScale(int a);                                           // 15
  virtual int mfAddDamageAll(int a, int b, int c, int d);                              // 16
  virtual int mfAddBoneDamage(int a, int b, int c, int d, int e);                      // 17
  virtual int mfGetBoneGroup(int a);                                                   // 18
  virtual int mfGetBoneGroupType(int a);                                               // 19
  virtual void mfGetAliasPosition(int a, int b, int c);                                // 20
  virtual int mfGetNumBones();                                                         // 21
  virtual int mfGetNumGroups();                                                        // 22
  virtual int mfGetAliasBone(int a);                                                   // 23
  virtual void mfGetBoneBounds(int a, int b, int c);                                   // 24
  virtual int mfGetBoneInfo(int a);                                                    // 25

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
