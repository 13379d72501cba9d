// The tree element: the client effect "Tree". Its shape parameters come from the effector script
// or from the host through the setter slots; its geometry is grown once around the origin into a
// bark and a leaves element, and each visible placement (a host entity carrying its effector, or
// a world-effect surface of it) adds two render items, drawn at the placement's object transform.
#pragma once

#include "RenderDll/Common/Effectors/EffectorHolds.h"
#include "RenderDll/Common/RendElements/ProcTree/TreeElements.h"

struct SRandomNode;

// Bounds of TreeDepth.
const int TREE_MIN_DEPTH = 10, TREE_MAX_DEPTH = 64;
// Random roots a rebuild draws at most for the Character: a script's huge value would otherwise
// keep the rebuild drawing for minutes. The constructor's own values are 0 to 9.
const int MAX_TREE_CHARACTER = 1000;

class CRETree : public CRendElement
{
public:
  CRETree();
  ~CRETree() override;                                                  // 0
  // Culls the tree at the object and adds its leaves and bark items; always 1. The effector
  // argument is not read: the items carry the leaves' and the bark's effectors.
  int mfOcclude(CCObject* obj, SEffector* ef) override;                 // 2
  int mfOccludeObject(CCObject* obj) override;                          // 3
  void mfAddSurface(void* surface) override;                            // 5
  void mfAddSurfaceLit(void* surface, int mask) override;               // 6
  CRendElement* mfCreateObject(SEffector* ef, void* surface, void* rec) override;  // 7
  void mfBuildGeometry() override;                                      // 14
  int mfCompile(SEffector* ef, char* params) override;                  // 15

  // Grows the geometry again when a parameter changed since the last growth.
  virtual void mfRebuild();                                             // 16
  // The setters store the value and mark the tree for the next rebuild.
  virtual void mfSetBarkEffector(SEffector* ef);                        // 17
  virtual void mfSetLeavesEffector(SEffector* ef);                      // 18
  virtual void mfSetLeafSize(const float* value);                       // 19
  virtual void mfSetBranchSize(const float* value);                     // 20
  virtual void mfSetFullness(const float* value);                       // 21
  // Also sets the minimum branch length: 0.49 (1 - Depth)^4 + 0.01.
  virtual void mfSetDepth(const float* value);                          // 22
  virtual void mfSetSpread(const float* value);                         // 23
  virtual void mfSetBalance(const float* value);                        // 24
  virtual void mfSetTwist(const float* value);                          // 25
  virtual void mfSetScale(const float* value);                          // 26
  // Clamped to TREE_MIN_DEPTH .. TREE_MAX_DEPTH.
  virtual void mfSetTreeDepth(const int* value);                        // 27
  virtual void mfSetCharacter(const int* value);                        // 28

  int mnTreeDepth;            // generations a branch may reach, 10..64
  float mBranchSize;          // a segment's radius, and its height below its top ring, in tree units
  CEffectorHold mLeavesEffector; // not owned
  CEffectorHold mBarkEffector;  // not owned
  int mnCharacter;            // random trees drawn and dropped before the one that grows, 0..9
  float mLeafSize;            // half a leaf's width, in tree units
  float mFullness;            // how far the random values push each child's length
  float mSpread;              // bend of the children, in quarter turns at full balance
  float mBalance;             // 0..1: the second child's share; 0.5 splits evenly
  float mTwist;               // degrees the bend axis turns from one generation to the next
  float mMinLength;           // the depth factor: a shorter branch ends in leaves
  float mDepth;               // 0..1, as set; mMinLength follows from it
  float mScale;               // world units of one tree unit
  int mbDirty;                // a parameter changed since the last growth
  CRELeaves* mpLeaves;        // owned
  CREBranches* mpBranches;    // owned
  SRandomNode* mpRandomRoot;  // owned; kept across rebuilds so that a tree keeps its shape
  int mReserved[4];
  float mRadius;              // of the sphere around mCentre holding the geometry
  float mCentre[3];
  float mBounds[6];           // minimum x, y, z, maximum x, y, z, tree space
  int mnSegments;             // segments of the growth in progress
  int mnSegmentsRefused;      // branches of that growth ended in leaves at gnMaxTreeSegments
};

// The client effect "Tree": a new tree element, or null when allocation fails.
CRendElement* TreeCreate();

// Calls `release` with the back-end handles (mGeometry) of the leaves and the bark of every tree
// effector, for a back-end whose context or device is about to go; the next open's build makes
// them again.
void ForEachTreeGeometry(void (*release)(uintptr_t* geometry));
