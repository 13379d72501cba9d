#include "RenderDll/Common/Portals.h"

int ChainPortalSurfaces(SPortalGroup* group, SEffector** chainEf, int* chainHead)
{
  // A group holds at most MAX_PORTAL_SURFACES surfaces, so it has at most as many effectors.
  const int count = group->mnSurfaces < 0                     ? 0
                    : group->mnSurfaces > MAX_PORTAL_SURFACES ? MAX_PORTAL_SURFACES
                                                              : group->mnSurfaces;
  int chains = 0;
  for (int i = 0; i < count; i++)
  {
    SPortalSurface& surf = group->mSurfaces[i];
    int c = 0;
    while (c < chains && chainEf[c] != surf.mpEffector)
      c++;
    if (c == chains)
    {
      chainEf[chains] = surf.mpEffector;
      chainHead[chains++] = -1;
    }
    surf.mnNext = chainHead[c];
    chainHead[c] = i;
  }
  return chains;
}
