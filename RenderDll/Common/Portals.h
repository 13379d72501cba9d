// Portal groups: the portal and mirror surfaces of one plane and one entity, drawn through one
// extra view. The portal pass collects them from the head of the sorted render items; the
// back-end's warp-zone operation draws the view and then the surfaces themselves.
#pragma once

class CRendElement;
struct SEffector;
struct SPlane;

// Surfaces a group holds; further ones of the same plane and entity are not drawn.
const int MAX_PORTAL_SURFACES = 128;

// One portal surface of a group.
struct SPortalSurface
{
  SEffector* mpEffector;
  CRendElement* mpRE;
  int mnNext;                  // the next surface of the same effector's chain; -1 ends it.
                               // Written by the warp-zone drawing.
};

struct SPortalGroup
{
  const SPlane* mpPlane;       // the world plane its surfaces share
  int mnSurfaces;              // 0 to MAX_PORTAL_SURFACES
  SPortalSurface mSurfaces[MAX_PORTAL_SURFACES];
  int mnEntity;                // entity number of the surfaces, negative for world geometry
};

// Chains a group's surfaces by effector for drawing: one chain per distinct effector, in the
// order of each effector's first surface, each surface put at the front of its chain (linked
// through mnNext). Fills chainEf and chainHead (MAX_PORTAL_SURFACES entries each) and returns the
// number of chains.
int ChainPortalSurfaces(SPortalGroup* group, SEffector** chainEf, int* chainHead);
