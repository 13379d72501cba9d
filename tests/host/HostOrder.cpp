// Playing host orders (tests/host/HostOrder.h): each in a child process through a host stand-in,
// the fresh renderers of its frames, the verdicts and the shrinker.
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
const float kTime = 0.5f;            // the host's clock at every frame
const int kDrawnSide = 24;           // the pictures' squares on the screen
// An order or a fresh frame that takes longer than this ends its process: one that never ends
// fails too.
const unsigned kOrderSeconds = 600;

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
    const int side = kOrderPictureSide;
    return mSession.mpRenderer->mfCreateTexture(name.c_str(), side, side, 0,
                                                OrderPictureTexels(picture), 0);
  }
  int MakeVideo()
  {
    int w = 0, h = 0;
    const int side = kOrderPictureSide;
    return mSession.mpRenderer->mfCreateVideoSurface(side, side, 32, &w, &h);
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
  const int side = kOrderPictureSide;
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
      mSession.mWorldName = kOrderWorlds[a];
      if (!mSession.LoadWorld())
        return mSession.mError;
      break;
    case ORDER_LOAD_MODEL:
    {
      const CModel* m = r->mfLoadModel(kOrderModels[a], 0);
      if (!m || !m->mbLoaded)
        return std::string("the model ") + kOrderModels[a] + " did not load";
      break;
    }
    case ORDER_FREE:
      r->mfFreeResources(a);
      Forget(a & 1, a & 1);
      break;
    case ORDER_LOAD_TEXTURE:
      mTextures[a] = r->mfLoadTexture(kOrderTextureNames[b], 0, 0, 0);
      break;
    case ORDER_LOAD_PAL_TEXTURE:
      mTextures[a] = r->mfLoadPalTexture(kOrderTextureNames[b], 0, 0, 0, 0);
      break;
    case ORDER_CREATE_TEXTURE:
      mTextures[a] = MakeTexture(a, b);
      if (!mTextures[a])
        return "no texture made";
      break;
    case ORDER_UPLOAD_TEXTURE:
      if (mTextures[a])
        r->mfUploadTexture(mTextures[a]->mBind, OrderPictureTexels(b), side, side, 0, 0);
      break;
    case ORDER_UPDATE_TEXTURE:
      if (mTextures[a])
        r->mfUpdateTexture(mTextures[a], OrderPictureTexels(b), side, side, 0, 0, 0);
      break;
    case ORDER_CREATE_VIDEO:
      mnVideo = MakeVideo();
      if (!mnVideo)
        return "no video surface made";
      break;
    case ORDER_UPDATE_VIDEO:
      r->mfUpdateVideoSurface(mnVideo, 32, OrderPictureTexels(a));
      break;
    case ORDER_FREE_VIDEO:
      r->mfFreeVideoSurface(mnVideo);
      mnVideo = 0;
      break;
    case ORDER_EFFECTOR:
      mEffectors[a] = r->mfEfForName(kOrderEffectors[b], -1, 1, 0);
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
    {
      const SOrderVariable& variable = kOrderVariableTable[a];
      mSession.mpHost->mVariables.Set(variable.mName, variable.mValues[b]);
      break;
    }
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
      mSession.mpRenderer->mfUpdateVideoSurface(mnVideo, 32, OrderPictureTexels(host.mVideo));
  }
  return "";
}

void COrderRenderer::Draw(const SOrderHost& host, int shot, std::vector<uint8_t>* frame)
{
  CRender3D* r = mSession.mpRenderer;
  SHostView view = mSession.View(kOrderShots[shot].mCamera);
  // The host asks for its entities' models by name before each frame, as after a level change.
  std::vector<CCObject*> entities = {&mWorldObject};
  for (int spot = 0; spot < kOrderSpots; spot++)
  {
    if (host.mEntities[spot] < 0)
      continue;
    const CModel* model = r->mfLoadModel(kOrderModels[host.mEntities[spot]], 0);
    if (!model || !model->mbLoaded)
      continue;
    CCObject& o = mEntities[spot];
    o.mnModel = (unsigned char)model->mnRegistry;
    memcpy(o.mOrigin, kOrderPlaces[spot], sizeof(o.mOrigin));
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
    {
      const SOrderLamp& l = kOrderLampLights[i];
      SDynLight light{};
      memcpy(light.mOrigin, l.mOrigin, sizeof(light.mOrigin));
      memcpy(light.mColor, l.mColor, sizeof(light.mColor));
      light.mRadius = l.mRadius;
      lamps.push_back(light);
    }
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
    alarm(kOrderSeconds);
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
      {
        const SOrderVariable& variable = kOrderVariableTable[v];
        s.mpHost->mVariables.Set(variable.mName, variable.mValues[host.mVariables[v]]);
      }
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

}  // namespace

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
        alarm(kOrderSeconds);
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

