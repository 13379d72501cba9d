// A frame of animation for a crowd: 1,000 entities, each with two channels playing on a 30-bone
// figure, advanced and evaluated into the bones, against a memcpy of the bytes that the frame
// writes (the channels and the bones' offsets, once per entity). Aim: at most 2 ms a frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "RenderDll/Common/Models/Animation.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include "tools/AnimWriter.h"
#include "tools/ModelWriter.h"
#include "frontends/WorldLoadHost.h"

namespace {

const int ENTITIES = 1000, BONES = 30, KEYS = 8;
const float kFrame = 1.0f / 60;

// Bytes one entity's frame writes: its channels, and each bone's offset and angles.
const size_t kEntityBytes = sizeof(SAnimState) + BONES * 6 * sizeof(float);

void BM_AnimReference(benchmark::State& state)
{
  std::vector<uint8_t> from(kEntityBytes * ENTITIES, 1), to(kEntityBytes * ENTITIES);
  for (auto _ : state)
  {
    memcpy(to.data(), from.data(), to.size());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed((int64_t)state.iterations() * ENTITIES);
}
BENCHMARK(BM_AnimReference);

// The chain figure with two actions that move every link: a sway and a twist.
CRModelMotion* LoadFigure()
{
  static SWorldLoadHost host("yelvar-bench");
  CMotionWriter writer;
  BuildChainFigure(writer, BONES, 2000);
  writer.Write((host.mDir + "/crowd.ymd").c_str());
  CAnimWriter anim;
  for (const char* name : {"sway", "twist"})
  {
    SAnimActionDesc a{name, {{"FrameTime", "0.1", ""}}, {}};
    for (int b = 0; b < BONES; b++)
    {
      SAnimTrackDesc t{"Link" + std::to_string(b), {}};
      for (int k = 0; k < KEYS; k++)
        t.mKeys.push_back(SAnimKeyDesc{k, {(float)(k * 5), (float)(b % 7), name[0] == 's' ? 0.0f : (float)k},
                                       {0, 0, (float)k}, 0});
      a.mTracks.push_back(t);
    }
    anim.mActions.push_back(a);
  }
  anim.Write((host.mDir + "/crowd_anim.yma").c_str());
  FILE* f = fopen((host.mDir + "/crowd.txt").c_str(), "w");
  if (f)
  {
    fputs("FileAnim = crowd_anim\n", f);
    fclose(f);
  }
  CModel* model = CModel::mfForName("crowd.ymd", 1);
  return model && model->mbLoaded ? static_cast<CRModelMotion*>(model) : nullptr;
}

void BM_AnimateCrowd(benchmark::State& state)
{
  CRModelMotion* m = LoadFigure();
  if (!m || !m->mpAnimation)
  {
    state.SkipWithError("the figure or its animation does not load");
    return;
  }
  std::vector<CCObject> crowd(ENTITIES);
  for (int i = 0; i < ENTITIES; i++)
  {
    const float start = -0.01f * (float)i;  // every entity at another point of its cycle
    m->mfPlayAction(&crowd[(size_t)i].mAnimState, "sway", ANIM_LOOP, 0, 0, -1, -1, nullptr, nullptr, start, 1);
    m->mfPlayAction(&crowd[(size_t)i].mAnimState, "twist", ANIM_LOOP | 0x20, 0, 0, -1, -1, nullptr, nullptr,
                    start, 2);
  }
  float time = 0;
  for (auto _ : state)
  {
    time += kFrame;
    for (CCObject& e : crowd)
    {
      m->mfUpdateAnim(&e.mAnimState, &e, time);
      m->mfApplyChannelKeys(&e.mAnimState, 1, time);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed((int64_t)state.iterations() * ENTITIES);
}
// One iteration is one frame of the whole crowd: its time is the figure to hold below 2 ms.
BENCHMARK(BM_AnimateCrowd)->Unit(benchmark::kMillisecond);

}  // namespace

YELVAR_BENCHMARK_MAIN()
