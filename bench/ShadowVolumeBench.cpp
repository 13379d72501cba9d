// The stencil shadows' silhouette search and volume preparation (vertices welded by place, the
// edge tables, the sides and caps) on a closed mesh of 10,000 triangles (a torus of 100 x 50
// quads), in triangles per second; against a copy of the mesh's vertex bytes. The search is meant
// to reach 20 million triangles a second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bench/BenchMain.h"
#include "RenderDll/Parvane_dll/GLShadowVolume.h"

namespace
{
const int kRings = 100, kSides = 50;
const int kVerts = kRings * kSides, kTris = 2 * kRings * kSides;
const int kStride = 32;

// The torus, its tables sized for the whole mesh, and a light from above and to one side.
struct STorus
{
  std::vector<unsigned char> mVerts = std::vector<unsigned char>((size_t)kVerts * kStride);
  std::vector<RBIndex> mIndices;
  std::vector<SShadowVertexEdges> mEdges = std::vector<SShadowVertexEdges>(kVerts);
  std::vector<int32_t> mLit = std::vector<int32_t>(kTris);
  std::vector<int32_t> mWeld = std::vector<int32_t>(kVerts), mPlaces = std::vector<int32_t>(4 * kVerts);
  std::vector<SRBNormal> mFar = std::vector<SRBNormal>(kVerts);
  SShadowTables mTables{};
  float mLight[3] = {0.3f, 0.4f, 0.8660254f};

  STorus()
  {
    const float kTwoPi = 6.2831853f;
    for (int r = 0; r < kRings; r++)
      for (int s = 0; s < kSides; s++)
      {
        const float a = kTwoPi * (float)r / kRings, b = kTwoPi * (float)s / kSides;
        float* p = (float*)&mVerts[(size_t)(r * kSides + s) * kStride];
        p[0] = (200 + 60 * cosf(b)) * cosf(a);
        p[1] = (200 + 60 * cosf(b)) * sinf(a);
        p[2] = 60 * sinf(b);
      }
    for (int r = 0; r < kRings; r++)
      for (int s = 0; s < kSides; s++)
      {
        const RBIndex v00 = (RBIndex)(r * kSides + s), v01 = (RBIndex)(r * kSides + (s + 1) % kSides);
        const RBIndex v10 = (RBIndex)((r + 1) % kRings * kSides + s);
        const RBIndex v11 = (RBIndex)((r + 1) % kRings * kSides + (s + 1) % kSides);
        mIndices.insert(mIndices.end(), {v00, v10, v11, v00, v11, v01});
      }
    mTables = {mEdges.data(), mLit.data(), mWeld.data(), mPlaces.data(), kVerts, kTris, 0, 0};
  }
  void Build()
  {
    ShadowExtrude(mVerts.data(), kStride, kVerts, mLight, SHADOW_EXTRUDE, mFar.data());
    ShadowBuildEdges(mTables, mVerts.data(), kStride, mIndices.data(), kVerts, (int)mIndices.size(),
                     mLight);
  }
};

// The silhouette search over tables already built.
void BM_ShadowSilhouette(benchmark::State& state)
{
  STorus t;
  t.Build();
  int edges = 0;
  for (auto _ : state)
  {
    edges = ShadowSilhouette(t.mTables, [](int, int) {});
    benchmark::DoNotOptimize(edges);
  }
  state.counters["edges"] = edges;
  state.SetItemsProcessed(state.iterations() * kTris);
}
BENCHMARK(BM_ShadowSilhouette);

// Extrusion and the edge tables, then the volume's sides and caps: the whole preparation of a
// volume.
void BM_ShadowVolume(benchmark::State& state)
{
  STorus t;
  for (auto _ : state)
  {
    t.Build();
    int corners = 0;
    const auto triangle = [&corners](SShadowCorner a, SShadowCorner b, SShadowCorner c) {
      corners += a.mnVertex + b.mnVertex + c.mnVertex;
    };
    ShadowSides(t.mTables, triangle);
    ShadowCaps(t.mTables, t.mIndices.data(), triangle);
    benchmark::DoNotOptimize(corners);
  }
  state.SetItemsProcessed(state.iterations() * kTris);
}
BENCHMARK(BM_ShadowVolume);

// The reference: a copy of the mesh's vertex bytes.
void BM_CopyVertices(benchmark::State& state)
{
  STorus t;
  std::vector<unsigned char> copy(t.mVerts.size());
  for (auto _ : state)
  {
    memcpy(copy.data(), t.mVerts.data(), t.mVerts.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * kTris);
}
BENCHMARK(BM_CopyVertices);
}  // namespace

YELVAR_BENCHMARK_MAIN()
