// The chains by effector in which a portal group's surfaces are drawn: one for every distinct
// effector of a full group, in order of first appearance, each surface at the front of its own.
#include <gtest/gtest.h>

#include <vector>

#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/View/Portals.h"

namespace
{
// The surfaces of a chain, in drawing order.
std::vector<int> Chain(const SPortalGroup& group, int head)
{
  std::vector<int> out;
  for (int i = head; i >= 0 && out.size() <= MAX_PORTAL_SURFACES; i = group.mSurfaces[i].mnNext)
    out.push_back(i);
  return out;
}
}  // namespace

TEST(PortalChains, EveryDistinctEffectorOfAFullGroupGetsAChain)
{
  static SEffector effectors[MAX_PORTAL_SURFACES];
  static SPortalGroup group;
  // Surface i uses effector i, except that every tenth uses effector 0 again: 116 effectors.
  group = SPortalGroup{};
  group.mnSurfaces = MAX_PORTAL_SURFACES;
  for (int i = 0; i < MAX_PORTAL_SURFACES; i++)
    group.mSurfaces[i].mpEffector = &effectors[i % 10 == 0 ? 0 : i];
  SEffector* chainEf[MAX_PORTAL_SURFACES];
  int chainHead[MAX_PORTAL_SURFACES];
  const int chains = ChainPortalSurfaces(&group, chainEf, chainHead);
  ASSERT_EQ(chains, MAX_PORTAL_SURFACES - 12);

  // First appearances in order; effector 0's chain holds surfaces 120, 110, ..., 0.
  EXPECT_EQ(chainEf[0], &effectors[0]);
  EXPECT_EQ(chainEf[1], &effectors[1]);
  EXPECT_EQ(chainEf[chains - 1], &effectors[MAX_PORTAL_SURFACES - 1]);
  EXPECT_EQ(Chain(group, chainHead[0]),
            (std::vector<int>{120, 110, 100, 90, 80, 70, 60, 50, 40, 30, 20, 10, 0}));
  // Every surface is in exactly one chain, the chain of its own effector.
  std::vector<int> seen(MAX_PORTAL_SURFACES);
  for (int c = 0; c < chains; c++)
    for (int i : Chain(group, chainHead[c]))
    {
      seen[i]++;
      EXPECT_EQ(group.mSurfaces[i].mpEffector, chainEf[c]) << i;
    }
  EXPECT_EQ(seen, std::vector<int>(MAX_PORTAL_SURFACES, 1));
}

TEST(PortalChains, CountsOutsideTheGroupChainNothingBeyondIt)
{
  static SEffector ef;
  static SPortalGroup group;
  group = SPortalGroup{};
  for (SPortalSurface& s : group.mSurfaces)
    s.mpEffector = &ef;
  SEffector* chainEf[MAX_PORTAL_SURFACES];
  int chainHead[MAX_PORTAL_SURFACES];
  group.mnSurfaces = -3;
  EXPECT_EQ(ChainPortalSurfaces(&group, chainEf, chainHead), 0);
  group.mnSurfaces = MAX_PORTAL_SURFACES + 50;
  ASSERT_EQ(ChainPortalSurfaces(&group, chainEf, chainHead), 1);
  EXPECT_EQ(Chain(group, chainHead[0]).size(), (size_t)MAX_PORTAL_SURFACES);
}
