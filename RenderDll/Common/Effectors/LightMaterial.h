// Light materials: named front and back material descriptions that effectors declare and
// reference, and the current one handed to the device's lighting when it changes.
#pragma once

#include "Shared/TArray.h"
#include "Shared/ColorF.h"

struct SLightMaterialSide
{
  SColorF mAmbient;           // new side: 0.2, 0.2, 0.2, 1
  SColorF mDiffuse;           // 0.8, 0.8, 0.8, 1
  SColorF mSpecular;          // 0, 0, 0, 1
  SColorF mEmission;          // 0, 0, 0, 1
  float mShininess;           // 0
};

struct SLightMaterial
{
  int mnId;                   // its index
  char mName[64];
  int mnSide;                 // 0 front, 1 back, 2 both
  SLightMaterialSide mFront;
  SLightMaterialSide mBack;

  // The record of that name (without case), made with defaults when new; null for a null or
  // empty name.
  static SLightMaterial* mfAdd(const char* name);
  // The record, or null after a message.
  static SLightMaterial* mfGet(const char* name);
  static void mfSetCurrent(SLightMaterial* m);
  static void mfClearCurrent();
  // Frees every record (end of process).
  static void mfFreeAll();
};

// Each record is a block of its own, so that growth of the list never moves a record that an
// effector points to.
extern TArray<SLightMaterial*> gLightMaterials;
extern SLightMaterial* gCurLightMaterial;
