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
  // The group of the same view whose surfaces were drawn last before this one's view, itself
  // linked to the one before it; null for the first. Set by the portal pass.
  SPortalGroup* mpDrawnBefore;
  // The part of the window (left, bottom, width, height; pixels) that the view holding the
  // portal leaves uncovered by its opaque surfaces, where the view through it may draw; width 0
  // when not known. Set by the portal pass.
  int mVisible[4];
};

// Chains a group's surfaces by effector for drawing: one chain per distinct effector, in the
// order of each effector's first surface, each surface put at the front of its chain (linked
// through mnNext). Fills chainEf and chainHead (MAX_PORTAL_SURFACES entries each) and returns the
// number of chains.
int ChainPortalSurfaces(SPortalGroup* group, SEffector** chainEf, int* chainHead);

// Levels of portal views that may nest: a portal seen in the view of a portal seen in the view
// of a portal is drawn; the portals of that view are not.
const int MAX_PORTAL_DEPTH = 3;
// Portal surfaces one pass collects, and the groups it makes of them; further ones are not drawn.
const int MAX_PORTAL_LIST = 1024;
const int MAX_PORTAL_GROUPS = 8;
// Vertices of a group that the view test transforms.
const int MAX_PORTAL_VERTS = 1024;

// One portal surface of the sorted items, before grouping.
struct SPortalCandidate
{
  SEffector* mpEffector;
  CRendElement* mpRE;
  const SPlane* mpPlane;       // the world plane of its surface; null for a face without one
  int mnEntity;                // -1 for world geometry
};

// A frame: an origin and three axes (rows).
struct SOrientation
{
  float mOrigin[3];
  float mAxes[3][3];
};
