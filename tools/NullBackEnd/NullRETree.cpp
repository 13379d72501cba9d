// The null back-end's half of the tree elements: no geometry of its own, nothing drawn.
#include "RenderDll/Common/RendElements/ProcTree/TreeElements.h"

CREBranches::~CREBranches() { mfFreeArrays(); }
void CREBranches::mfDraw(SEffector*, SEfLayer*) {}
void CREBranches::mfBuildGeometry() { snBuildGeometry++; }

CRELeaves::~CRELeaves() { mfFreeArrays(); }
void CRELeaves::mfDraw(SEffector*, SEfLayer*) {}
void CRELeaves::mfBuildGeometry() { snBuildGeometry++; }
