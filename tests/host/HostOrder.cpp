#include "tests/host/HostOrder.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <random>

#include <gtest/gtest.h>

#include "Host/DemoRun.h"
#include "Host/Host.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Common/View/CObject.h"
#include "RenderDll/Common/View/RenderView.h"

namespace
{
// ---- the tables the steps name ----

const char* const kWorlds[] = {"sample.ylv", "second.ylv"};
const char* const kModels[] = {"sample.ymm", "sample.ymd"};
// Loose images of the build's data (the sample world's brick, and a picture with alpha that
// neither world draws with), and a name nothing answers (the default picture).
const char* const kTextureNames[] = {"Walls/brick", "Effects/smoke", "Order/missing"};
const char* const kEffectors[] = {"Walls/Brick", "Ceilings/Plaster"};
// 16 x 16 texels the host gives (blue, green, red, alpha), whose channels and corners tell apart.
const char* const kPictures[] = {"quarters", "red", "green", "blue"};

struct SOrderShot
{
  const char* mName;
  float mCamera[6];          // x, y, z, pitch, yaw, roll
  int mWorld;                // the world it looks at (or none)
};
// Cameras on what stays still from frame to frame (no particle or procedure in view, and no tree:
// trees grow from a generator the process shares, so that a world loaded again grows others): the
// hall, where the spots stand, from two corners; the misty room; the yard under the sky; the
// second world's bump-mapped wall, its sky zone, and its pool room, where the spots stand too.
const SOrderShot kShots[] = {
    {"hall", {-8, 150, 110, 15, -120, 0}, 0},      {"hall_side", {-8, -40, 110, 15, 135, 0}, 0},
    {"mist", {150, 0, 64, 0, 180, 0}, 0},          {"yard", {500, 0, 64, -20, 0, 0}, 0},
    {"bump_wall", {-64, -100, 80, -30, 90, 0}, 1}, {"sky_zone", {-64, -100, 80, -30, 75, 0}, 1},
    {"pool", {-200, -100, 120, 12, 34, 0}, 1},
};

// The hall's spots, seen from both hall cameras, and the lamps about them.
const float kSpots[kOrderSpots][3] = {{-48, 4, 80}, {-48, 56, 64}, {-20, 60, 40}};
const SDynLight kLampLights[kOrderLamps] = {
    {{-60, 40, 100}, {1.0f, 0.8f, 0.5f}, 160, {}, {}, 0},
    {{-20, 0, 90}, {0.5f, 0.7f, 1.0f}, 120, {}, {}, 0},
    {{-40, 80, 70}, {1.0f, 0.3f, 0.3f}, 100, {}, {}, 0},
    {{0, 40, 120}, {0.4f, 1.0f, 0.4f}, 140, {}, {}, 0},
};

// Run-time console variables: the default first.
struct SOrderVariable
{
  const char* mName;
  const char* mValues[2];
};
const SOrderVariable kVariables[kOrderVariables] = {
    {"r_SkyAlways", {"0", "1"}},      {"r_DetailTextures", {"0", "1"}},
    {"r_Shadows", {"0", "1"}},        {"r_ZNear", {"4", "12"}},
    {"r_ZFar", {"8192", "500"}},      {"r_SkyFlat", {"0", "1"}},
    {"r_SkyColor", {"Black", "Red"}}, {"r_DynamicLights", {"1", "0"}},
    {"r_Coronas", {"1", "0"}},        {"r_SunFlares", {"1", "0"}},
    {"r_NoLightStyles", {"0", "1"}},  {"r_DrawObjects", {"1", "0"}},
    {"r_DrawWorld", {"1", "0"}},      {"r_LightMap", {"0", "1"}},
    {"r_Curves", {"1", "0"}},         {"r_FullBright", {"0", "1"}},
};

const float kTime = 0.5f;
const int kPictureSide = 16, kDrawnSide = 24;

template <size_t N>
int IndexOf(const char* const (&table)[N], const char* name)
{
  for (size_t i = 0; i < N; i++)
    if (!strcmp(table[i], name))
      return (int)i;
  ADD_FAILURE() << "no " << name << " in the host-order tables";
  return 0;
}

const unsigned char* PictureTexels(int picture)
{
  static unsigned char texels[std::size(kPictures)][kPictureSide * kPictureSide * 4];
  unsigned char* t = texels[picture];
  for (int y = 0; y < kPictureSide; y++)
    for (int x = 0; x < kPictureSide; x++)
    {
      unsigned char* p = t + (y * kPictureSide + x) * 4;
      // Blue, green, red: the quarters are red, green, blue and white from the first row's start.
      static const unsigned char kQuarters[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0},
                                                    {255, 255, 255}};
      static const unsigned char kSolid[3][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}};
      const int quarter = (y >= kPictureSide / 2) * 2 + (x >= kPictureSide / 2);
      const unsigned char* c = picture == 0 ? kQuarters[quarter] : kSolid[picture - 1];
      p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
    }
  return t;
}

// ---- a child process ----

// Runs `body` in a child process, which writes its report on the descriptor it is given; the
// report, and whether the child ended of itself with status 0.
struct SChild
{
  std::string mReport;
  bool mbExited = false;
  std::string mEnd;          // how it ended otherwise
};

SChild RunChild(const std::function<void(int)>& body)
{
  SChild out;
  int fds[2];
  if (pipe(fds))
  {
    out.mEnd = std::string("no pipe: ") + strerror(errno);
    return out;
  }
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0)
  {
    out.mEnd = std::string("no fork: ") + strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return out;
  }
  if (pid == 0)
  {
    close(fds[0]);
    // An order that never ends is a failure too.
    alarm(600);
    body(fds[1]);
    fflush(nullptr);
    _exit(0);
  }
  close(fds[1]);
  char buffer[1 << 16];
  for (;;)
  {
    const ssize_t n = read(fds[0], buffer, sizeof(buffer));
    if (n > 0)
      out.mReport.append(buffer, (size_t)n);
    else if (n == 0 || errno != EINTR)
      break;
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
  {
  }
  out.mbExited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (WIFSIGNALED(status))
    out.mEnd = std::string("signal ") + strsignal(WTERMSIG(status));
  else if (!out.mbExited)
    out.mEnd = "exit status " + std::to_string(WEXITSTATUS(status));
  return out;
}

// The report's records: a tag, a step, and bytes.
void Send(int fd, char tag, int step, const void* bytes = nullptr, uint32_t size = 0)
{
  char head[9];
  head[0] = tag;
  memcpy(head + 1, &step, 4);
  memcpy(head + 5, &size, 4);
  std::string record(head, sizeof(head));
  record.append((const char*)bytes, size);
  for (size_t at = 0; at < record.size();)
  {
    const ssize_t n = write(fd, record.data() + at, record.size() - at);
    if (n <= 0 && errno != EINTR)
      return;
    at += n > 0 ? (size_t)n : 0;
  }
}
void Send(int fd, char tag, int step, const std::string& text)
{
  Send(fd, tag, step, text.data(), (uint32_t)text.size());
}

struct SRecord
{
  char mTag;
  int mStep;
  std::string mBytes;
};

std::vector<SRecord> Records(const std::string& report)
{
  std::vector<SRecord> out;
  for (size_t at = 0; at + 9 <= report.size();)
  {
    SRecord r;
    r.mTag = report[at];
    uint32_t size = 0;
    memcpy(&r.mStep, report.data() + at + 1, 4);
    memcpy(&size, report.data() + at + 5, 4);
    if (at + 9 + size > report.size())
      break;
    r.mBytes = report.substr(at + 9, size);
    out.push_back(std::move(r));
    at += 9 + size;
  }
  return out;
}

// Descriptors the process holds.
int OpenDescriptors()
{
  int n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    n++;
  return n;
}

SDemoOptions OrderOptions(const std::string& plugin)
{
  SDemoOptions o;
  o.mPlugin = plugin;
  o.mDataDir = YELVAR_DATA_DIR;
  o.mScriptsDir = std::string(YELVAR_SCRIPTS_DIR) + "/";
  // The second world's data root over the build's data: both worlds load.
  o.mDataRoot = std::string(YELVAR_DATA_DIR) + "/Second";
  o.mSettings = {{"r_UseBumpmap", "1"}};
  o.mWidth = kOrderWidth;
  o.mHeight = kOrderHeight;
  o.mFrameStep = 0.05f;
  o.mbEcho = false;
  return o;
}

// The host's settings besides the options': a stencil buffer for the entities' shadows, as the
// demo asks for.
void StartSession(CDemoSession& s)
{
  s.mpHost->mVariables.Define("vid_stencildepth", "8");
}

// ---- the renderer's side of a host ----

// What the host holds of the renderer: the handles of its slots and its entity records, which
// live as long as the host keeps them.
class COrderRenderer
{
public:
  explicit COrderRenderer(CDemoSession& s) : mSession(s) {}

  // Plays a step the host's state lets play; why it failed, or empty.
  std::string Play(const SOrderHost& host, const SOrderStep& step, std::vector<uint8_t>* frame);
  // Gives a fresh renderer the scene of `host`, as loads after its open.
  std::string Give(const SOrderHost& host);
  void Draw(const SOrderHost& host, int shot, std::vector<uint8_t>* frame);

private:
  void Forget(bool loaded, bool video)
  {
    if (loaded)
    {
      std::fill(std::begin(mTextures), std::end(mTextures), nullptr);
      std::fill(std::begin(mEffectors), std::end(mEffectors), nullptr);
      // The host's traces go with its level.
      mSession.mpHost->mBrushes.clear();
    }
    if (video)
      mnVideo = 0;
  }
  STexPic* MakeTexture(int slot, int picture)
  {
    const std::string name = "Order/made" + std::to_string(slot);
    return mSession.mpRenderer->mfCreateTexture(name.c_str(), kPictureSide, kPictureSide, 0,
                                                PictureTexels(picture), 0);
  }
  int MakeVideo()
  {
    int w = 0, h = 0;
    return mSession.mpRenderer->mfCreateVideoSurface(kPictureSide, kPictureSide, 32, &w, &h);
  }

  CDemoSession& mSession;
  STexPic* mTextures[kOrderTextureSlots] = {};
  SEffector* mEffectors[kOrderEffectorSlots] = {};
  int mnVideo = 0;
  CCObject mWorldObject{};
  CCObject mEntities[kOrderSpots]{};
};

std::string COrderRenderer::Play(const SOrderHost& host, const SOrderStep& step,
                                 std::vector<uint8_t>* frame)
{
  CRender3D* r = mSession.mpRenderer;
  const int a = step.mA, b = step.mB;
  switch (step.mCall)
  {
    case ORDER_OPEN:
      if (!mSession.Open())
        return mSession.mError;
      break;
    case ORDER_CLOSE:
      r->mfClose(a);
      Forget(!a, host.mPhase == PHASE_OPEN);
      break;
    case ORDER_LOAD_WORLD:
      mSession.mWorldName = kWorlds[a];
      if (!mSession.LoadWorld())
        return mSession.mError;
      break;
    case ORDER_LOAD_MODEL:
    {
      const CModel* m = r->mfLoadModel(kModels[a], 0);
      if (!m || !m->mbLoaded)
        return std::string("the model ") + kModels[a] + " did not load";
      break;
    }
    case ORDER_FREE:
      r->mfFreeResources(a);
      Forget(a & 1, a & 1);
      break;
    case ORDER_LOAD_TEXTURE:
      mTextures[a] = r->mfLoadTexture(kTextureNames[b], 0, 0, 0);
      break;
    case ORDER_LOAD_PAL_TEXTURE:
      mTextures[a] = r->mfLoadPalTexture(kTextureNames[b], 0, 0, 0, 0);
      break;
    case ORDER_CREATE_TEXTURE:
      mTextures[a] = MakeTexture(a, b);
      if (!mTextures[a])
        return "no texture made";
      break;
    case ORDER_UPLOAD_TEXTURE:
      if (mTextures[a])
        r->mfUploadTexture(mTextures[a]->mBind, PictureTexels(b), kPictureSide, kPictureSide, 0, 0);
      break;
    case ORDER_UPDATE_TEXTURE:
      if (mTextures[a])
        r->mfUpdateTexture(mTextures[a], PictureTexels(b), kPictureSide, kPictureSide, 0, 0, 0);
      break;
    case ORDER_CREATE_VIDEO:
      mnVideo = MakeVideo();
      if (!mnVideo)
        return "no video surface made";
      break;
    case ORDER_UPDATE_VIDEO:
      r->mfUpdateVideoSurface(mnVideo, 32, PictureTexels(a));
      break;
    case ORDER_FREE_VIDEO:
      r->mfFreeVideoSurface(mnVideo);
      mnVideo = 0;
      break;
    case ORDER_EFFECTOR:
      mEffectors[a] = r->mfEfForName(kEffectors[b], -1, 1, 0);
      break;
    case ORDER_ENTITY:
    case ORDER_NO_ENTITY:
      // A new entity record, or none.
      mEntities[a] = CCObject{};
      break;
    case ORDER_LAMP:
    case ORDER_NO_LAMP:
      break;
    case ORDER_SET:
      mSession.mpHost->mVariables.Set(kVariables[a].mName, kVariables[a].mValues[b]);
      break;
    case ORDER_DRAW:
      Draw(host, a, frame);
      break;
  }
  return "";
}

std::string COrderRenderer::Give(const SOrderHost& host)
{
  // What is loaded, in the order it was loaded (a texture of a name is one record, whoever asks
  // for it first), a made texture with its texels of now.
  SOrderHost loading;
  loading.mPhase = PHASE_OPEN;
  for (const SOrderStep& load : host.mLoads)
  {
    const std::string error = Play(loading, load, nullptr);
    if (!error.empty())
      return error;
    loading.Apply(load);
  }
  if (host.mVideo != -1)
  {
    mnVideo = MakeVideo();
    if (host.mVideo >= 0)
      mSession.mpRenderer->mfUpdateVideoSurface(mnVideo, 32, PictureTexels(host.mVideo));
  }
  return "";
}

void COrderRenderer::Draw(const SOrderHost& host, int shot, std::vector<uint8_t>* frame)
{
  CRender3D* r = mSession.mpRenderer;
  SHostView view = mSession.View(kShots[shot].mCamera);
  // The host asks for its entities' models by name before each frame, as after a level change.
  std::vector<CCObject*> entities = {&mWorldObject};
  for (int spot = 0; spot < kOrderSpots; spot++)
  {
    if (host.mEntities[spot] < 0)
      continue;
    const CModel* model = r->mfLoadModel(kModels[host.mEntities[spot]], 0);
    if (!model || !model->mbLoaded)
      continue;
    CCObject& o = mEntities[spot];
    o.mnModel = (unsigned char)model->mnRegistry;
    memcpy(o.mOrigin, kSpots[spot], sizeof(o.mOrigin));
    for (int k = 0; k < 3; k++)
      for (int j = 0; j < 3; j++)
        o.mAxes[k][j] = k == j;
    entities.push_back(&o);
  }
  view.mnEntities = (int)entities.size();
  view.mpEntities = entities.data();
  std::vector<SDynLight> lamps;
  for (int i = 0; i < kOrderLamps; i++)
    if (host.mLamps[i])
      lamps.push_back(kLampLights[i]);
  view.mnDynLights = (int)lamps.size();
  view.mpDynLights = lamps.data();
  // Every style at full strength; the renderer keeps the pointer until the next frame's lock.
  static float styles[256 * 4];
  std::fill(std::begin(styles), std::end(styles), 1.0f);
  view.mpLightStyles = styles;
  view.mTime = kTime;

  // The pictures in a row at the top left, the video and the effectors below them.
  mSession.mOverlay = [this, r] {
    static const float white[4] = {1, 1, 1, 1};
    for (int slot = 0; slot < kOrderTextureSlots; slot++)
      if (mTextures[slot])
        r->mfDrawPicForTex(mTextures[slot], 4 + 28 * slot, 4, kDrawnSide, kDrawnSide, 0);
    if (mnVideo)
      r->mfDrawPicForNum(mnVideo, 4, 32, kDrawnSide, kDrawnSide, 0);
    for (int slot = 0; slot < kOrderEffectorSlots; slot++)
      if (mEffectors[slot])
        r->mfDrawEf(mEffectors[slot], 32 + 28 * slot, 32, kDrawnSide, kDrawnSide, white);
  };
  mSession.ClockAt(kTime);
  mSession.Frame(view, kTime, frame);
  mSession.mOverlay = nullptr;
}

// The play of an order in this process, reported on `fd`: 'S' before each step (and before the
// end's checks), 'F' with each frame, 'E' with the failure that ends it, 'D' at its end. The steps
// it drew in `drawn`.
void PlayHere(const std::string& plugin, const TOrder& order, int fd, std::vector<int>* drawn)
{
  const SDemoOptions o = OrderOptions(plugin);
  CDemoSession s(o);
  StartSession(s);
  const int descriptors = OpenDescriptors();
  if (!s.Construct())
  {
    Send(fd, 'E', 0, std::string(1, (char)ORDER_REFUSED) + s.mError);
    return;
  }
  const int blocks = s.mpHost->mMemory.LiveBlocks();
  const int openDescriptors = OpenDescriptors();
  // Blocks and descriptors back at the baseline; why not, or empty.
  auto leaked = [&s](int wantBlocks, int wantDescriptors) -> std::string {
    const int live = s.mpHost->mMemory.LiveBlocks(), held = OpenDescriptors();
    if (live == wantBlocks && held == wantDescriptors)
      return "";
    return std::to_string(live) + " live host blocks for " + std::to_string(wantBlocks) + ", " +
           std::to_string(held) + " descriptors for " + std::to_string(wantDescriptors) + ": " +
           ::testing::PrintToString(s.mpHost->mMemory.LiveByTag());
  };
  auto fail = [fd](int step, EOrderFailure failure, const std::string& why) {
    Send(fd, 'E', step, std::string(1, (char)failure) + why);
  };

  COrderRenderer renderer(s);
  SOrderHost host;
  std::vector<uint8_t> frame;
  for (size_t i = 0; i < order.size(); i++)
  {
    const SOrderStep& step = order[i];
    if (!host.Plays(step))
      continue;
    Send(fd, 'S', (int)i);
    const std::string error = renderer.Play(host, step, &frame);
    host.Apply(step);
    if (!error.empty())
      return fail((int)i, ORDER_REFUSED, error);
    if (step.mCall == ORDER_DRAW)
    {
      Send(fd, 'F', (int)i, frame.data(), (uint32_t)frame.size());
      drawn->push_back((int)i);
    }
    if (step.mCall == ORDER_CLOSE && !step.mA)
    {
      const std::string why = leaked(blocks, openDescriptors);
      if (!why.empty())
        return fail((int)i, ORDER_LEAKED, "after the full close: " + why);
    }
  }
  // The host's end: a full close, then the renderer's delete.
  const int end = (int)order.size();
  Send(fd, 'S', end);
  s.mpRenderer->mfClose(0);
  std::string why = leaked(blocks, openDescriptors);
  if (!why.empty())
    return fail(end, ORDER_LEAKED, "after the last full close: " + why);
  delete s.mpRenderer;
  s.mpRenderer = nullptr;
  why = leaked(0, descriptors);
  if (!why.empty())
    return fail(end, ORDER_LEAKED, "after the delete: " + why);
  Send(fd, 'D', end);
}

// A frame's scene: the host's state and the shot, and its key among the fresh frames.
struct SOrderScene
{
  SOrderHost mHost;
  int mShot = 0;
  std::string mKey;
};

// Fresh frames of one plug-in by scene key, for the process's life: orders ask for many of the
// same. A child process starts with the frames its parent had.
std::map<std::string, std::vector<uint8_t>>& FreshFrames()
{
  static std::map<std::string, std::vector<uint8_t>> frames;
  return frames;
}

// The frames of fresh renderers for the scenes of `steps` that have none yet, one after the other
// in this process, each renderer constructed anew (the plug-in loaded anew) with the host's
// variables, opened once, given the scene and drawn: 'G' with each frame, 'X' with why one was not
// drawn.
void FreshHere(const std::string& plugin, const std::map<int, SOrderScene>& scenes,
               const std::vector<int>& steps, int fd)
{
  const SDemoOptions o = OrderOptions(plugin);
  for (const int step : steps)
  {
    const SOrderScene& scene = scenes.at(step);
    if (FreshFrames().count(scene.mKey))
      continue;
    const SOrderHost& host = scene.mHost;
    CDemoSession s(o);
    StartSession(s);
    if (!s.Construct())
      return Send(fd, 'X', step, s.mError);
    for (int v = 0; v < kOrderVariables; v++)
      if (host.mVariables[v])
        s.mpHost->mVariables.Set(kVariables[v].mName, kVariables[v].mValues[host.mVariables[v]]);
    if (!s.Open())
      return Send(fd, 'X', step, s.mError);
    COrderRenderer renderer(s);
    const std::string error = renderer.Give(host);
    if (!error.empty())
      return Send(fd, 'X', step, error);
    std::vector<uint8_t> frame;
    renderer.Draw(host, scene.mShot, &frame);
    Send(fd, 'G', step, frame.data(), (uint32_t)frame.size());
    FreshFrames()[scene.mKey] = frame;
  }
}

// ---- choosing steps ----

// A generator of our own over the standard engine, so that a seed gives the same order with every
// standard library.
class COrderRandom
{
public:
  explicit COrderRandom(uint32_t seed) : mEngine(seed) {}
  int Below(int n) { return n > 0 ? (int)(mEngine() % (uint32_t)n) : 0; }
  double Unit() { return (double)mEngine() / 4294967296.0; }

private:
  std::mt19937 mEngine;
};

struct SWeighted
{
  double mWeight;
  std::function<SOrderStep()> mpfnMake;
};

// A slot of `n` for which `take` holds, chosen at random; -1 when none does.
template <class F>
int AnySlot(COrderRandom& random, int n, F take)
{
  std::vector<int> slots;
  for (int i = 0; i < n; i++)
    if (take(i))
      slots.push_back(i);
  return slots.empty() ? -1 : slots[random.Below((int)slots.size())];
}
}  // namespace

// ---- the steps ----

namespace order
{
SOrderStep mfOpen() { return {ORDER_OPEN}; }
SOrderStep mfClose(int restart) { return {ORDER_CLOSE, restart ? 1 : 0}; }
SOrderStep mfLoadModel(const char* name)
{
  for (size_t i = 0; i < std::size(kWorlds); i++)
    if (!strcmp(kWorlds[i], name))
      return {ORDER_LOAD_WORLD, (int)i};
  return {ORDER_LOAD_MODEL, IndexOf(kModels, name)};
}
SOrderStep mfFreeResources(int flags) { return {ORDER_FREE, flags & 3}; }
SOrderStep mfLoadTexture(int slot, const char* name)
{
  return {ORDER_LOAD_TEXTURE, slot, IndexOf(kTextureNames, name)};
}
SOrderStep mfLoadPalTexture(int slot, const char* name)
{
  return {ORDER_LOAD_PAL_TEXTURE, slot, IndexOf(kTextureNames, name)};
}
SOrderStep mfCreateTexture(int slot, const char* picture)
{
  return {ORDER_CREATE_TEXTURE, slot, IndexOf(kPictures, picture)};
}
SOrderStep mfUploadTexture(int slot, const char* picture)
{
  return {ORDER_UPLOAD_TEXTURE, slot, IndexOf(kPictures, picture)};
}
SOrderStep mfUpdateTexture(int slot, const char* picture)
{
  return {ORDER_UPDATE_TEXTURE, slot, IndexOf(kPictures, picture)};
}
SOrderStep mfCreateVideoSurface() { return {ORDER_CREATE_VIDEO}; }
SOrderStep mfUpdateVideoSurface(const char* picture)
{
  return {ORDER_UPDATE_VIDEO, IndexOf(kPictures, picture)};
}
SOrderStep mfFreeVideoSurface() { return {ORDER_FREE_VIDEO}; }
SOrderStep mfEfForName(int slot, const char* effector)
{
  return {ORDER_EFFECTOR, slot, IndexOf(kEffectors, effector)};
}
SOrderStep Entity(int spot, const char* model)
{
  return {ORDER_ENTITY, spot, IndexOf(kModels, model)};
}
SOrderStep NoEntity(int spot) { return {ORDER_NO_ENTITY, spot}; }
SOrderStep Lamp(int lamp) { return {ORDER_LAMP, lamp}; }
SOrderStep NoLamp(int lamp) { return {ORDER_NO_LAMP, lamp}; }
SOrderStep Set(const char* variable, const char* value)
{
  for (int v = 0; v < kOrderVariables; v++)
    if (!strcmp(kVariables[v].mName, variable))
      for (int k = 0; k < 2; k++)
        if (!strcmp(kVariables[v].mValues[k], value))
          return {ORDER_SET, v, k};
  ADD_FAILURE() << "no " << variable << " " << value << " in the host-order tables";
  return {ORDER_SET};
}
SOrderStep Draw(const char* shot)
{
  for (size_t i = 0; i < std::size(kShots); i++)
    if (!strcmp(kShots[i].mName, shot))
      return {ORDER_DRAW, (int)i};
  ADD_FAILURE() << "no shot " << shot;
  return {ORDER_DRAW};
}
}  // namespace order

std::string OrderStepText(const SOrderStep& step)
{
  const int a = step.mA, b = step.mB;
  auto quoted = [](const char* text) { return std::string("\"") + text + "\""; };
  auto slotted = [&](const char* call, const char* name) {
    return std::string(call) + "(" + std::to_string(a) + ", " + quoted(name) + ")";
  };
  switch (step.mCall)
  {
    case ORDER_OPEN: return "mfOpen()";
    case ORDER_CLOSE: return "mfClose(" + std::to_string(a) + ")";
    case ORDER_LOAD_WORLD: return "mfLoadModel(" + quoted(kWorlds[a]) + ")";
    case ORDER_LOAD_MODEL: return "mfLoadModel(" + quoted(kModels[a]) + ")";
    case ORDER_FREE: return "mfFreeResources(" + std::to_string(a) + ")";
    case ORDER_LOAD_TEXTURE: return slotted("mfLoadTexture", kTextureNames[b]);
    case ORDER_LOAD_PAL_TEXTURE: return slotted("mfLoadPalTexture", kTextureNames[b]);
    case ORDER_CREATE_TEXTURE: return slotted("mfCreateTexture", kPictures[b]);
    case ORDER_UPLOAD_TEXTURE: return slotted("mfUploadTexture", kPictures[b]);
    case ORDER_UPDATE_TEXTURE: return slotted("mfUpdateTexture", kPictures[b]);
    case ORDER_CREATE_VIDEO: return "mfCreateVideoSurface()";
    case ORDER_UPDATE_VIDEO: return "mfUpdateVideoSurface(" + quoted(kPictures[a]) + ")";
    case ORDER_FREE_VIDEO: return "mfFreeVideoSurface()";
    case ORDER_EFFECTOR: return slotted("mfEfForName", kEffectors[b]);
    case ORDER_ENTITY: return slotted("Entity", kModels[b]);
    case ORDER_NO_ENTITY: return "NoEntity(" + std::to_string(a) + ")";
    case ORDER_LAMP: return "Lamp(" + std::to_string(a) + ")";
    case ORDER_NO_LAMP: return "NoLamp(" + std::to_string(a) + ")";
    case ORDER_SET:
      return "Set(" + quoted(kVariables[a].mName) + ", " + quoted(kVariables[a].mValues[b]) + ")";
    case ORDER_DRAW: return "Draw(" + quoted(kShots[a].mName) + ")";
  }
  return "?";
}

std::string OrderText(const TOrder& order)
{
  std::string text = "{";
  for (size_t i = 0; i < order.size(); i++)
    text += std::string(i ? "," : "") + "\n    " + OrderStepText(order[i]);
  return text + "}";
}

// ---- what the host has given ----

bool SOrderHost::Plays(const SOrderStep& step) const
{
  const int a = step.mA;
  switch (step.mCall)
  {
    case ORDER_LOAD_TEXTURE:
    case ORDER_LOAD_PAL_TEXTURE:
    case ORDER_CREATE_TEXTURE:
      // A made texture's name is its slot's: a slot takes a texture once until it is freed.
      return mTextures[a].mKind == TEXTURE_NONE;
    case ORDER_UPLOAD_TEXTURE:
    case ORDER_UPDATE_TEXTURE:
      return mTextures[a].mKind == TEXTURE_MADE;
    case ORDER_CREATE_VIDEO:
      // One surface at a time, and only an open renderer makes one.
      return mPhase == PHASE_OPEN && mVideo == -1;
    case ORDER_UPDATE_VIDEO:
    case ORDER_FREE_VIDEO:
      return mVideo != -1;
    case ORDER_EFFECTOR:
      return mEffectors[a] < 0;
    case ORDER_DRAW:
      // A camera of the current world, or any without one.
      return mPhase == PHASE_OPEN && (World() < 0 || World() == kShots[a].mWorld);
    default:
      return true;
  }
}

void SOrderHost::Apply(const SOrderStep& step)
{
  const int a = step.mA, b = step.mB;
  // What a full free or a full close takes from the host: everything loaded, and the handles.
  auto freeLoaded = [this] {
    mLoads.clear();
    std::fill(std::begin(mTextures), std::end(mTextures), SOrderTexture());
    std::fill(std::begin(mEffectors), std::end(mEffectors), -1);
  };
  switch (step.mCall)
  {
    case ORDER_OPEN: mPhase = PHASE_OPEN; break;
    case ORDER_CLOSE:
      // A full close gives back everything, open or not; a close of an open renderer ends the
      // video surface with the device that holds it.
      if (!a)
        freeLoaded();
      if (mPhase == PHASE_OPEN)
        mVideo = -1, mPhase = PHASE_CLOSED;
      break;
    case ORDER_LOAD_WORLD:
    case ORDER_LOAD_MODEL: break;
    case ORDER_FREE:
      // A free of everything ends the video surface too, as a close does.
      if (a & 1)
        freeLoaded(), mVideo = -1;
      break;
    case ORDER_LOAD_TEXTURE: mTextures[a] = {TEXTURE_LOADED, b, 0}; break;
    case ORDER_LOAD_PAL_TEXTURE: mTextures[a] = {TEXTURE_PALETTED, b, 0}; break;
    case ORDER_CREATE_TEXTURE:
    case ORDER_UPLOAD_TEXTURE:
    case ORDER_UPDATE_TEXTURE: mTextures[a] = {TEXTURE_MADE, 0, b}; break;
    case ORDER_CREATE_VIDEO: mVideo = -2; break;
    case ORDER_UPDATE_VIDEO: mVideo = a; break;
    case ORDER_FREE_VIDEO: mVideo = -1; break;
    case ORDER_EFFECTOR: mEffectors[a] = b; break;
    case ORDER_ENTITY: mEntities[a] = b; break;
    case ORDER_NO_ENTITY: mEntities[a] = -1; break;
    case ORDER_LAMP: mLamps[a] = true; break;
    case ORDER_NO_LAMP: mLamps[a] = false; break;
    case ORDER_SET: mVariables[a] = b; break;
    case ORDER_DRAW: break;
  }
  // The loads in their order; texels given to a made texture are those it is made with.
  switch (step.mCall)
  {
    case ORDER_LOAD_WORLD:
    case ORDER_LOAD_MODEL:
    case ORDER_LOAD_TEXTURE:
    case ORDER_LOAD_PAL_TEXTURE:
    case ORDER_CREATE_TEXTURE:
    case ORDER_EFFECTOR:
      mLoads.push_back(step);
      break;
    case ORDER_UPLOAD_TEXTURE:
    case ORDER_UPDATE_TEXTURE:
      for (SOrderStep& load : mLoads)
        if (load.mCall == ORDER_CREATE_TEXTURE && load.mA == a)
          load.mB = b;
      break;
    default:
      break;
  }
}

int SOrderHost::World() const
{
  for (auto load = mLoads.rbegin(); load != mLoads.rend(); ++load)
    if (load->mCall == ORDER_LOAD_WORLD)
      return load->mA;
  return -1;
}

std::string SOrderHost::SceneKey(int shot) const
{
  std::string key = kShots[shot].mName;
  for (const SOrderStep& load : mLoads)
    key += " " + OrderStepText(load);
  key += " v" + std::to_string(mVideo);
  for (int e : mEntities)
    key += " o" + std::to_string(e);
  for (bool l : mLamps)
    key += l ? " L" : " -";
  for (int v : mVariables)
    key += " " + std::to_string(v);
  return key;
}

// ---- playing orders ----

COrderPlayer::COrderPlayer(const std::string& plugin) : mPlugin(plugin) {}

int OrderDifferingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                         int tolerance)
{
  if (a.size() != b.size())
    return kOrderWidth * kOrderHeight;
  int n = 0;
  for (size_t i = 0; i + 3 < a.size(); i += 4)
    for (int c = 0; c < 3; c++)
      if (abs(a[i + c] - b[i + c]) > tolerance)
      {
        n++;
        break;
      }
  return n;
}

namespace
{
// The scene of each frame of an order, by step, from the host's state before it.
std::map<int, SOrderScene> Scenes(const std::string& plugin, const TOrder& order)
{
  std::map<int, SOrderScene> scenes;
  SOrderHost host;
  for (size_t i = 0; i < order.size(); i++)
  {
    if (!host.Plays(order[i]))
      continue;
    if (order[i].mCall == ORDER_DRAW)
      scenes[(int)i] = {host, order[i].mA, plugin + " " + host.SceneKey(order[i].mA)};
    host.Apply(order[i]);
  }
  return scenes;
}

// What one order's play reported.
struct SOrderReport
{
  std::vector<SRecord> mRecords;
  std::string mEnd;         // how the process ended, when it ended during this play
};

// The verdict on an order from what its play reported, and the fresh frames of its scenes (drawn
// in a process of their own where the play's process did not draw them). `end` says how the
// process ended when it ended during this play.
SOrderVerdict Judge(const std::string& plugin, std::map<int, SOrderScene>& scenes,
                    const std::vector<SRecord>& records, const std::string& end)
{
  SOrderVerdict v;
  std::vector<const SRecord*> frames;
  int last = -1;
  bool done = false, played = false;
  std::string freshError;
  for (const SRecord& r : records)
  {
    if (r.mTag == 'S')
      last = r.mStep;
    else if (r.mTag == 'D')
      done = true;
    else if (r.mTag == 'P')
      played = true;
    else if (r.mTag == 'E' && v.mFailure == ORDER_PASSED)
    {
      v.mFailure = r.mBytes.empty() ? (int)ORDER_REFUSED : (int)r.mBytes[0];
      v.mStep = r.mStep;
      v.mMessage = r.mBytes.substr(1);
    }
    else if (r.mTag == 'F')
      frames.push_back(&r);
    else if (r.mTag == 'X')
      freshError = "the fresh renderer of " + scenes[r.mStep].mKey + " failed: " + r.mBytes;
  }
  if (v.mFailure == ORDER_PASSED && (!done || !played))
  {
    v.mFailure = ORDER_CRASHED;
    v.mStep = last;
    v.mMessage = "the play ended at this step: " + (end.empty() ? "no end" : end);
  }

  // Fresh frames the play's process did not draw (it ended first) come from a process of their own.
  std::vector<int> missing;
  for (const SRecord* f : frames)
    if (!FreshFrames().count(scenes[f->mStep].mKey))
      missing.push_back(f->mStep);
  if (!missing.empty() && freshError.empty())
  {
    const SChild fresh = RunChild([&](int fd) { FreshHere(plugin, scenes, missing, fd); });
    for (const SRecord& r : Records(fresh.mReport))
      if (r.mTag == 'G')
        FreshFrames()[scenes[r.mStep].mKey].assign(r.mBytes.begin(), r.mBytes.end());
      else if (r.mTag == 'X')
        freshError = "the fresh renderer of " + scenes[r.mStep].mKey + " failed: " + r.mBytes;
    for (const int step : missing)
      if (freshError.empty() && !FreshFrames().count(scenes[step].mKey))
        freshError = "the fresh renderer of " + scenes[step].mKey + " drew no frame (" +
                     fresh.mEnd + ")";
  }

  // A frame that differs comes before the failure that ended the play.
  for (const SRecord* f : frames)
  {
    const auto want = FreshFrames().find(scenes[f->mStep].mKey);
    if (want == FreshFrames().end())
    {
      v = SOrderVerdict();
      v.mFailure = ORDER_REFUSED;
      v.mStep = f->mStep;
      v.mMessage = freshError;
      break;
    }
    std::vector<uint8_t> got(f->mBytes.begin(), f->mBytes.end());
    const int differing = OrderDifferingPixels(got, want->second, 8);
    if (!differing)
      continue;
    v = SOrderVerdict();
    v.mFailure = ORDER_DIFFERS;
    v.mStep = f->mStep;
    v.mMessage = std::to_string(differing) + " of " + std::to_string(kOrderWidth * kOrderHeight) +
                 " pixels differ from a fresh renderer's frame of the scene";
    v.mGot = std::move(got);
    v.mWant = want->second;
    break;
  }
  return v;
}
}  // namespace

std::vector<SOrderVerdict> COrderPlayer::PlayAll(const std::vector<TOrder>& orders)
{
  mnPlays += (int)orders.size();
  std::vector<std::map<int, SOrderScene>> scenes;
  for (const TOrder& order : orders)
    scenes.push_back(Scenes(mPlugin, order));
  // The orders one after the other in one process, each with a renderer of its own (the plug-in
  // loaded anew) and after it, once its renderer is deleted, the fresh renderers of the scenes it
  // drew that have none yet; a process that ends early leaves the rest to the next.
  std::vector<SOrderReport> reports(orders.size());
  for (size_t first = 0; first < orders.size();)
  {
    const SChild child = RunChild([&](int fd) {
      for (size_t k = first; k < orders.size(); k++)
      {
        Send(fd, 'O', (int)k);
        std::vector<int> drawn;
        PlayHere(mPlugin, orders[k], fd, &drawn);
        Send(fd, 'P', (int)orders[k].size());
        FreshHere(mPlugin, scenes[k], drawn, fd);
      }
      Send(fd, 'O', (int)orders.size());
    });
    size_t k = first;
    bool ended = false;
    for (SRecord& r : Records(child.mReport))
    {
      if (r.mTag == 'O')
      {
        k = (size_t)r.mStep;
        ended = k >= orders.size();
      }
      else if (k < orders.size())
      {
        if (r.mTag == 'G')
        {
          FreshFrames()[scenes[k][r.mStep].mKey].assign(r.mBytes.begin(), r.mBytes.end());
          mnFreshFrames++;
        }
        reports[k].mRecords.push_back(std::move(r));
      }
    }
    if (!ended && k < orders.size())
      reports[k].mEnd = child.mEnd;
    first = k + 1;
  }

  std::vector<SOrderVerdict> verdicts;
  for (size_t k = 0; k < orders.size(); k++)
  {
    verdicts.push_back(Judge(mPlugin, scenes[k], reports[k].mRecords, reports[k].mEnd));
    // A failure in a process that played other orders before is played again alone.
    if (verdicts.back().mFailure != ORDER_PASSED && orders.size() > 1)
      verdicts.back() = Play(orders[k]);
  }
  return verdicts;
}

SOrderVerdict COrderPlayer::Play(const TOrder& order)
{
  return PlayAll({order}).front();
}

TOrder COrderPlayer::Shrink(const TOrder& failing, const SOrderVerdict& verdict, int budget,
                            SOrderVerdict* shrunk)
{
  // What comes after the failing step plays no part (the end's checks follow the last step).
  auto cut = [](TOrder order, const SOrderVerdict& v) {
    if (v.mStep >= 0 && (size_t)v.mStep + 1 < order.size())
      order.resize(v.mStep + 1);
    return order;
  };
  // The same failure: of the same kind, at a step of the same call (or at the order's end).
  auto Signature = [](const TOrder& order, const SOrderVerdict& v) {
    std::string call = "end";
    if (v.mStep >= 0 && (size_t)v.mStep < order.size())
    {
      const SOrderStep& step = order[v.mStep];
      call = std::to_string(step.mCall);
      if (step.mCall == ORDER_CLOSE)
        call += "." + std::to_string(step.mA);
    }
    return std::to_string(v.mFailure) + " " + call;
  };
  const std::string signature = Signature(failing, verdict);
  TOrder best = cut(failing, verdict);
  *shrunk = verdict;
  int plays = 0;
  // Removes ever smaller runs of steps while the order still fails the same way.
  for (size_t run = std::max<size_t>(best.size() / 2, 1); run >= 1 && plays < budget;)
  {
    bool removed = false;
    for (size_t at = 0; at < best.size() && plays < budget;)
    {
      TOrder candidate = best;
      candidate.erase(candidate.begin() + at,
                      candidate.begin() + std::min(at + run, candidate.size()));
      plays++;
      const SOrderVerdict v = Play(candidate);
      if (Signature(candidate, v) == signature)
      {
        best = cut(candidate, v);
        *shrunk = v;
        removed = true;
      }
      else
        at += run;
    }
    if (!removed)
    {
      if (run == 1)
        break;
      run /= 2;
    }
  }
  return best;
}

TOrder RandomOrder(uint32_t seed, int length)
{
  COrderRandom random(seed);
  SOrderHost host;
  TOrder order;
  while ((int)order.size() < length)
  {
    const bool open = host.mPhase == PHASE_OPEN;
    std::vector<SWeighted> choices;
    auto add = [&choices](double weight, std::function<SOrderStep()> make) {
      if (weight > 0)
        choices.push_back({weight, std::move(make)});
    };
    auto pick = [&random](int n) { return random.Below(n); };
    const int emptyTexture = AnySlot(random, kOrderTextureSlots, [&](int i) {
      return host.mTextures[i].mKind == TEXTURE_NONE;
    });
    const int madeTexture = AnySlot(random, kOrderTextureSlots, [&](int i) {
      return host.mTextures[i].mKind == TEXTURE_MADE;
    });
    const int emptyEffector = AnySlot(random, kOrderEffectorSlots,
                                      [&](int i) { return host.mEffectors[i] < 0; });
    const int emptySpot =
        AnySlot(random, kOrderSpots, [&](int i) { return host.mEntities[i] < 0; });
    const int takenSpot =
        AnySlot(random, kOrderSpots, [&](int i) { return host.mEntities[i] >= 0; });
    const int darkLamp = AnySlot(random, kOrderLamps, [&](int i) { return !host.mLamps[i]; });
    const int litLamp = AnySlot(random, kOrderLamps, [&](int i) { return host.mLamps[i]; });
    const int pictures = (int)std::size(kPictures);

    add(open ? 0.2 : 6, [] { return order::mfOpen(); });
    add(open ? 3 : 0.2, [] { return order::mfClose(1); });
    add(host.mPhase == PHASE_NEVER_OPENED ? 0.3 : 1, [] { return order::mfClose(0); });
    add(host.World() < 0 ? 3 : 1.5, [&] { return SOrderStep{ORDER_LOAD_WORLD, pick(2)}; });
    add(0.5, [&] { return SOrderStep{ORDER_LOAD_MODEL, pick(2)}; });
    add(1.5, [&] { return SOrderStep{ORDER_FREE, pick(4)}; });
    if (emptyTexture >= 0)
    {
      add(1, [&] { return SOrderStep{ORDER_LOAD_TEXTURE, emptyTexture, pick(3)}; });
      add(0.7, [&] { return SOrderStep{ORDER_LOAD_PAL_TEXTURE, emptyTexture, pick(2)}; });
      add(1, [&] { return SOrderStep{ORDER_CREATE_TEXTURE, emptyTexture, pick(pictures)}; });
    }
    if (madeTexture >= 0)
    {
      add(1.5, [&] { return SOrderStep{ORDER_UPLOAD_TEXTURE, madeTexture, pick(pictures)}; });
      add(1.5, [&] { return SOrderStep{ORDER_UPDATE_TEXTURE, madeTexture, pick(pictures)}; });
    }
    if (open && host.mVideo == -1)
      add(1, [] { return order::mfCreateVideoSurface(); });
    if (host.mVideo != -1)
    {
      add(2, [&] { return SOrderStep{ORDER_UPDATE_VIDEO, pick(pictures)}; });
      add(0.5, [] { return order::mfFreeVideoSurface(); });
    }
    if (emptyEffector >= 0)
      add(0.7, [&] { return SOrderStep{ORDER_EFFECTOR, emptyEffector, pick(2)}; });
    if (emptySpot >= 0)
      add(1.2, [&] { return SOrderStep{ORDER_ENTITY, emptySpot, pick(2)}; });
    if (takenSpot >= 0)
      add(0.4, [&] { return order::NoEntity(takenSpot); });
    if (darkLamp >= 0)
      add(0.8, [&] { return order::Lamp(darkLamp); });
    if (litLamp >= 0)
      add(0.3, [&] { return order::NoLamp(litLamp); });
    add(2, [&] {
      const int v = pick(kOrderVariables);
      return SOrderStep{ORDER_SET, v, 1 - host.mVariables[v]};
    });
    if (open)
      add(5, [&] {
        const int shot = AnySlot(random, (int)std::size(kShots), [&](int i) {
          return host.Plays({ORDER_DRAW, i});
        });
        return SOrderStep{ORDER_DRAW, shot};
      });

    double total = 0;
    for (const SWeighted& c : choices)
      total += c.mWeight;
    double at = random.Unit() * total;
    size_t chosen = 0;
    while (chosen + 1 < choices.size() && at >= choices[chosen].mWeight)
      at -= choices[chosen++].mWeight;
    const SOrderStep step = choices[chosen].mpfnMake();
    order.push_back(step);
    host.Apply(step);
    // A restart is a close and the open after it, most of the time.
    if (step.mCall == ORDER_CLOSE && step.mA && open && random.Unit() < 0.7)
    {
      order.push_back(order::mfOpen());
      host.Apply(order.back());
    }
  }
  return order;
}
