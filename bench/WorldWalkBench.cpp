// The front end of a frame over a generated world of about 20,000 faces in 140 rooms: the world
// walk, the entity pass, the render items and their sort, along a camera path through the rooms.
// The sort of a full frame of 65,536 items is timed against std::stable_sort of the same items.
// The portal pass's occlusion grid over the whole window, from the walk's items, is timed with the
// walk that gives them: its cost is the difference to the walk alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Common/View/PortalOcclusion.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/View/RenderView.h"
#include "tools/NullBackEnd/NullRender.h"
#include "Shared/ResFile.h"
#include "frontends/WorldLoadHost.h"
#include "tools/WorldWriter.h"

namespace {

const int kRooms = 140;
const float kRoomLength = 256;
const int kEntities = 64;

// The null renderer with a general render routine of its own, so that the walls can be faces
// that hide what lies behind them.
class CWalkRender : public CRender3DNull
{
public:
  CWalkRender() : CRender3DNull(0, 0) {}
  static void GeneralRoutine(SEfLayer*) {}
  PFN_RenderRoutine mfGetRenderRoutine(int kind) override { return kind == 0 ? GeneralRoutine : nullptr; }
};

struct SBenchWalk
{
  SWorldLoadHost mHost{"yelvar-walk"};
  CRender3DNull* mpRender = nullptr;
  STexPic mPic{};
  CModelBsp* mpWorld = nullptr;
  int mnFaces = 0;
  SEffector mEf{};
  SEffector mEntityEf{};
  CRendElement mEffect;
  std::vector<CCObject> mObjects;
  std::vector<CCObject*> mList;

  SBenchWalk()
  {
    // Rooms along x, each wall of 6 x 6 faces, each room seeing four rooms on either side.
    CWorldWriter writer;
    writer.mnVisRange = 4;
    for (int i = 0; i < kRooms; i++)
    {
      CWorldWriter::SRoom room;
      room.mMins[0] = kRoomLength * i, room.mMins[1] = -256, room.mMins[2] = 0;
      room.mMaxs[0] = kRoomLength * (i + 1), room.mMaxs[1] = 256, room.mMaxs[2] = 192;
      room.mbOpenEnd = i + 1 < kRooms;
      room.mnTiles = 6;
      writer.Room(room);
    }
    mnFaces = writer.NumSurfaces();
    const std::string path = mHost.mDir + "/walk.ylv";
    WriteWorldPack(path.c_str(), writer.Lumps());

    mpRender = new CWalkRender;
    gpRender = mpRender;
    mpRender->mOldViews[0].mnCluster = mpRender->mOldViews[1].mnCluster = -1;
    mpRender->mpCurPortal = nullptr;
    mpRender->mLogFile = nullptr;
    CModel* model = CModel::mfForName("walk.ylv", 1);
    mpWorld = model && model->mType == MODEL_BSP ? static_cast<CModelBsp*>(model) : nullptr;
    if (!mpWorld)
      return;
    // Effectors as the registry would give them: a few distinct keys.
    mEf.mSort = 3;
    mEf.mCull = 0;
    for (int i = 0; i < mpWorld->mnSurfaces; i++)
    {
      mpWorld->mSurfaces[i].mpEffector = &mEf;
    }
    mEf.mSortKey = 3u << 28 | 40u << 7;
    // The draw loop and the portal pass find it by its key's id.
    mEf.mId = 40;
    if (gEffectors.Num() <= mEf.mId && gEffectors.Grow(mEf.mId + 1 - gEffectors.Num()))
    {
      for (int i = 0; i < gEffectors.Num(); i++)
        gEffectors[i] = nullptr;
      gEffectors[mEf.mId] = &mEf;
    }
    // One opaque layer that writes depth, through the general routine: the walls hide.
    mEf.mpfnRender = CWalkRender::GeneralRoutine;
    if (mEf.mLayers.Grow(1))
    {
      memset((void*)&mEf.mLayers[0], 0, sizeof(SEfLayer));
      if (mEf.mLayers[0].mfAddTexLayers(1))
        mEf.mLayers[0].mTexLayers[0]->mpTexture = &mPic;
      mEf.mLayers[0].mState = LS_DEPTHWRITE;
    }

    // Client-effect entities spread along the rooms.
    mEntityEf.mSortKey = 6u << 28 | 41u << 7;
    mEntityEf.mpClientEffect = &mEffect;
    mObjects.resize(kEntities);
    for (int e = 0; e < kEntities; e++)
    {
      mObjects[e] = CCObject{};
      mObjects[e].mOrigin[0] = kRoomLength * kRooms * e / kEntities;
      mObjects[e].mEffector = &mEntityEf;
      mList.push_back(&mObjects[e]);
    }
  }
};

SBenchWalk& Walk()
{
  static SBenchWalk walk;
  return walk;
}

// One camera of the path: frame n walks along the rooms, turning slowly.
void SetCamera(int n)
{
  const float x = 64 + (float)(n * 37 % (int)(kRoomLength * (kRooms - 1)));
  const float angles[3] = {0, (float)(n * 7 % 360), 0};
  gHostView.mFovX = gHostView.mFovY = 90;
  gHostView.mOrigin[0] = x, gHostView.mOrigin[1] = 0, gHostView.mOrigin[2] = 96;
  gCurView = SRenderView{};
  float right[3];
  AnglesToAxes(angles, gCurView.mAxes[0], right, gCurView.mAxes[2]);
  for (int k = 0; k < 3; k++)
  {
    gCurView.mAxes[1][k] = -right[k];
    gCurView.mOrigin[k] = gCurView.mOrigin2[k] = gHostView.mOrigin[k];
  }
}

// Frame n of the path: the walk over a window of 640 x 480 and the sort of its items.
void WalkFrame(SBenchWalk& w, int n)
{
  SetCamera(n);
  gCurView.mViewport[2] = 640;
  gCurView.mViewport[3] = 480;
  SetViewProjection(CLIP_DEPTH_MINUS_ONE);
  w.mpRender->mfResetFrameStats();
  gnFrameID++;
  gnFrameCount++;
  w.mpRender->mfSetWorldTransform();
  w.mpRender->mfSetFrustum();
  w.mpRender->mfAddPolys();
  SortRendItems(gRendItems, gnRendItems);
}

void BM_FrontEndFrame(benchmark::State& state)
{
  SBenchWalk& w = Walk();
  if (!w.mpWorld)
  {
    state.SkipWithError("the world did not load");
    return;
  }
  gHostView.mnEntities = kEntities;
  gHostView.mpEntities = w.mList.data();
  int frame = 0;
  int64_t items = 0;
  for (auto _ : state)
  {
    WalkFrame(w, frame++);
    items += gnRendItems;
    benchmark::DoNotOptimize(gRendItems[0]);
  }
  state.counters["faces"] = w.mnFaces;
  state.counters["items_per_frame"] = (double)items / (double)state.iterations();
}
BENCHMARK(BM_FrontEndFrame)->Unit(benchmark::kMicrosecond);

// The same frames, each with the occlusion grid of its walls over a window of 640 x 480 built
// after the walk, as the portal pass builds it for a portal as large as the window and two rooms
// away (faces 512 units or farther away are passed over).
void BM_FrontEndFrameWithOcclusionGrid(benchmark::State& state)
{
  SBenchWalk& w = Walk();
  if (!w.mpWorld || !OccluderEffector(&w.mEf))
  {
    state.SkipWithError("the world did not load");
    return;
  }
  gHostView.mnEntities = kEntities;
  gHostView.mpEntities = w.mList.data();
  // The batch sizes of an open renderer (Parvane's defaults): a face the batch cannot take hides
  // nothing.
  MAX_RENDVERTS = 1024;
  MAX_RENDTRIS = 2048;
  static SOcclusionGrid grid;
  const int area[4] = {0, 0, 640, 480};
  int frame = 0;
  int64_t faces = 0, visits = 0;
  for (auto _ : state)
  {
    WalkFrame(w, frame++);
    OcclusionGridBuild(grid, area, 512.0f, gCurView, gRendItems, gnRendItems);
    faces += grid.mnSurfaces;
    visits += grid.mnVisits;
    benchmark::DoNotOptimize(grid.mFar[0]);
  }
  state.counters["faces_counted_per_frame"] = (double)faces / (double)state.iterations();
  state.counters["cells_tested_per_frame"] = (double)visits / (double)state.iterations();
}
BENCHMARK(BM_FrontEndFrameWithOcclusionGrid)->Unit(benchmark::kMicrosecond);

std::vector<SRendItem> FullFrame()
{
  std::mt19937 random(11);
  std::vector<SRendItem> items(MAX_REND_ITEMS);
  for (int i = 0; i < MAX_REND_ITEMS; i++)
  {
    // Keys as a frame has them: few sort values and effectors, a handful of entities and fogs.
    const uint32_t r = (uint32_t)random();
    const uint32_t key = (1 + r % 15) << 28 | (r >> 4 & 0x3F) << 18 | (r >> 10 & 0x7FF) << 7 |
                         (r >> 21 & 0x3) << 1;
    items[i] = {key, reinterpret_cast<CRendElement*>((uintptr_t)i + 1)};
  }
  return items;
}

void BM_SortFullFrame(benchmark::State& state)
{
  const std::vector<SRendItem> source = FullFrame();
  std::vector<SRendItem> items(source.size());
  for (auto _ : state)
  {
    items = source;
    SortRendItems(items.data(), (int)items.size());
    benchmark::DoNotOptimize(items.data());
  }
  state.counters["items"] = (double)source.size();
}
BENCHMARK(BM_SortFullFrame)->Unit(benchmark::kMicrosecond);

// The reference: a plain stable sort of the same items, which gives the same order.
void BM_StableSortFullFrame(benchmark::State& state)
{
  const std::vector<SRendItem> source = FullFrame();
  std::vector<SRendItem> items(source.size());
  for (auto _ : state)
  {
    items = source;
    std::stable_sort(items.begin(), items.end(),
                     [](const SRendItem& a, const SRendItem& b) { return a.mSortKey < b.mSortKey; });
    benchmark::DoNotOptimize(items.data());
  }
}
BENCHMARK(BM_StableSortFullFrame)->Unit(benchmark::kMicrosecond);

// What copying the items costs by itself, inside both sorts' figures.
void BM_CopyFullFrame(benchmark::State& state)
{
  const std::vector<SRendItem> source = FullFrame();
  std::vector<SRendItem> items(source.size());
  for (auto _ : state)
  {
    items = source;
    benchmark::DoNotOptimize(items.data());
  }
}
BENCHMARK(BM_CopyFullFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

YELVAR_BENCHMARK_MAIN()
