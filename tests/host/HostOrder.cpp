// Playing host orders (tests/host/HostOrder.h): each order and each fresh renderer's frame in a
// process of the test program executed again, through a host stand-in; the verdicts and the
// shrinker.
#include "tests/host/HostOrder.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <iterator>
#include <set>

#include <gtest/gtest.h>

#include "Host/DemoRun.h"
#include "Host/Host.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Common/View/CObject.h"
#include "RenderDll/Common/View/RenderView.h"

extern char** environ;

const char kOrderPlayerFlag[] = "--host-order-player";

namespace
{
const int kDrawnSide = 24;           // the pictures' squares on the screen
// An order or a fresh frame that takes longer than this ends its process: one that never ends
// fails too.
const unsigned kOrderSeconds = 600;

// ---- the report of a player ----

// A record: a tag, a step, and bytes.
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

// A frame as a record's bytes: its width and height, then its pixels.
std::string FrameBytes(const std::vector<uint8_t>& pixels, int width, int height)
{
  std::string bytes(8, '\0');
  memcpy(&bytes[0], &width, 4);
  memcpy(&bytes[4], &height, 4);
  return bytes.append((const char*)pixels.data(), pixels.size());
}

struct SFrame
{
  int mWidth = 0, mHeight = 0;
  std::vector<uint8_t> mPixels;
};

SFrame FrameOf(const std::string& bytes)
{
  SFrame f;
  if (bytes.size() < 8)
    return f;
  memcpy(&f.mWidth, bytes.data(), 4);
  memcpy(&f.mHeight, bytes.data() + 4, 4);
  f.mPixels.assign(bytes.begin() + 8, bytes.end());
  if (f.mWidth <= 0 || f.mHeight <= 0 || f.mPixels.size() != (size_t)f.mWidth * f.mHeight * 4)
    f = SFrame();
  return f;
}

// ---- the players' processes ----

// A player's process: its arguments after the player flag, what it reported on its standard
// output, and whether it ended of itself with status 0.
struct SChild
{
  std::vector<std::string> mArgs;
  std::string mReport;
  bool mbExited = false;
  std::string mEnd;          // how it ended otherwise
  pid_t mPid = -1;
  int mnReport = -1;         // the read end of its report, while it runs
};

// The test program executed again as players, up to `parallel` at a time. Each starts clean: no
// thread of the driver that this process may run, nothing that this process loaded.
class CChildren
{
public:
  explicit CChildren(int parallel) : mnParallel(std::max(parallel, 1)) {}

  // Queues a child; its number.
  int Add(std::vector<std::string> args)
  {
    mChildren.emplace_back();
    mChildren.back().mArgs = std::move(args);
    mWaiting.push_back(mChildren.size() - 1);
    return (int)mChildren.size() - 1;
  }
  // Runs the queued children until one ends; its number, or -1 when none is left.
  int Next()
  {
    for (;;)
    {
      while (!mWaiting.empty() && (int)mRunning.size() < mnParallel)
      {
        const size_t k = mWaiting.front();
        mWaiting.pop_front();
        if (Start(mChildren[k]))
          mRunning.push_back(k);
        else
          return (int)k;
      }
      if (mRunning.empty())
        return -1;
      std::vector<pollfd> fds;
      for (const size_t k : mRunning)
        fds.push_back({mChildren[k].mnReport, POLLIN, 0});
      if (poll(fds.data(), fds.size(), -1) < 0)
        continue;
      for (size_t i = 0; i < fds.size(); i++)
      {
        if (!fds[i].revents)
          continue;
        const size_t k = mRunning[i];
        if (Read(mChildren[k]))
          continue;
        End(mChildren[k]);
        mRunning.erase(mRunning.begin() + i);
        return (int)k;
      }
    }
  }
  const SChild& operator[](int k) const { return mChildren[k]; }

private:
  static bool Start(SChild& c)
  {
    // The program as this process runs it, even when a build has replaced its file since.
    const char* const program = "/proc/self/exe";
    int fds[2];
    if (pipe2(fds, O_CLOEXEC))
    {
      c.mEnd = std::string("no pipe: ") + strerror(errno);
      return false;
    }
    std::error_code ec;
    std::vector<std::string> words = {std::filesystem::read_symlink(program, ec).string(),
                                      kOrderPlayerFlag};
    words.insert(words.end(), c.mArgs.begin(), c.mArgs.end());
    std::vector<char*> argv;
    for (std::string& w : words)
      argv.push_back(&w[0]);
    argv.push_back(nullptr);
    // The report comes on the child's standard output; its errors go where this process's go.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    fflush(nullptr);
    const int spawned =
        posix_spawn(&c.mPid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned)
    {
      c.mEnd = std::string("no process: ") + strerror(spawned);
      close(fds[0]);
      return false;
    }
    c.mnReport = fds[0];
    return true;
  }
  // Takes what the child wrote; false at the end of its report.
  static bool Read(SChild& c)
  {
    char buffer[1 << 16];
    const ssize_t n = read(c.mnReport, buffer, sizeof(buffer));
    if (n > 0)
      c.mReport.append(buffer, (size_t)n);
    return n > 0 || (n < 0 && errno == EINTR);
  }
  static void End(SChild& c)
  {
    close(c.mnReport);
    c.mnReport = -1;
    int status = 0;
    while (waitpid(c.mPid, &status, 0) < 0 && errno == EINTR)
    {
    }
    c.mbExited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (WIFSIGNALED(status))
      c.mEnd = std::string("signal ") + strsignal(WTERMSIG(status));
    else if (!c.mbExited)
      c.mEnd = "exit status " + std::to_string(WEXITSTATUS(status));
  }

  int mnParallel;
  std::deque<SChild> mChildren;   // a deque: a child's place stays while others are added
  std::deque<size_t> mWaiting;
  std::vector<size_t> mRunning;
};

// The descriptors the process holds, each as what it opens.
std::vector<std::string> OpenDescriptors()
{
  std::vector<std::string> held;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
  {
    std::error_code link;
    held.push_back(std::filesystem::read_symlink(it->path(), link).string());
  }
  return held;
}

SDemoOptions OrderOptions(const std::string& plugin)
{
  SDemoOptions o;
  o.mPlugin = plugin;
  o.mDataDir = YELVAR_DATA_DIR;
  o.mScriptsDir = std::string(YELVAR_SCRIPTS_DIR) + "/";
  // The second world's data root over the build's data: both worlds load.
  o.mDataRoot = std::string(YELVAR_DATA_DIR) + "/Second";
  // Coronas fade in and out over the host's time since they were last seen or hidden, which a
  // fresh renderer's first frame cannot share: here they take their whole strength at once.
  o.mSettings = {{"r_UseBumpmap", "1"}, {"r_CoronaFade", "1000"}};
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

// The light-style table a host gives its frame, 256 styles of red, green, blue and a spare; empty
// for none.
std::vector<float> StyleTable(int table)
{
  std::vector<float> styles;
  if (table == order::none)
    return styles;
  float every = 1.0f;
  switch (table)
  {
    case order::dim: every = 0.3f; break;
    case order::style0: every = 0.0f; break;
    case order::bright: every = 2.5f; break;
    case order::negative: every = -1.0f; break;
    case order::huge: every = 1e30f; break;
    case order::not_a_number: every = NAN; break;
    case order::endless: every = INFINITY; break;
    default: break;
  }
  styles.assign(256 * 4, every);
  if (table == order::style0)
    std::fill(styles.begin(), styles.begin() + 3, 1.0f);
  if (table == order::coloured)
    for (int n = 0; n < 256; n++)
      for (int c = 0; c < 3; c++)
        styles[n * 4 + c] = (n + c) % 3 == 0 ? 1.0f : 0.35f;
  return styles;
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
  // A frame of the view from `shot` and the second view from `second` (none for -1), both with
  // the view edge `edge`, with the host's 2D over them, and `within` called before the 2D.
  void Draw(const SOrderHost& host, int shot, int second, int edge, std::vector<uint8_t>* frame,
            const std::function<void()>& within = nullptr);
  // The host's fog of kOrderFogs for the frames that follow.
  void SetFog(int fog)
  {
    const SOrderFog& f = kOrderFogs[fog];
    SHostFog record = {f.mMode, {f.mColor[0], f.mColor[1], f.mColor[2]}, f.mRange};
    mSession.mpRenderer->mfSetFog(&record);
  }

private:
  // The call of a step, which Play follows with the stale handles' end.
  std::string PlayCall(const SOrderHost& host, const SOrderStep& step, std::vector<uint8_t>* frame);
  // Plays the edge call `row` of kOrderEdgeCalls, within a frame or not; why it failed, or
  // empty.
  std::string PlayEdge(const SOrderHost& host, int row, bool withinFrame);
  // The handles of `held` the host keeps stale past their free, in `stale`.
  template <class T, size_t N>
  static void KeepStale(T* (&held)[N], T* (&stale)[N])
  {
    for (size_t slot = 0; slot < N; slot++)
    {
      stale[slot] = held[slot] ? held[slot] : stale[slot];
      held[slot] = nullptr;
    }
  }
  void Forget(bool loaded, bool video)
  {
    if (loaded)
    {
      KeepStale(mTextures, mStaleTextures);
      KeepStale(mEffectors, mStaleEffectors);
      // The host's traces go with its level.
      mSession.mpHost->mBrushes.clear();
    }
    if (video)
      mnVideo = 0;
  }
  // The host's ask for an effector of the tables (with the kind its loaders ask with, or another
  // of type >= 0), and its free of a slot's handle (inside the next frame, or at once).
  SEffector* AskEffector(int effector, int lightmap, int type = -1)
  {
    return mSession.mpRenderer->mfEfForName(OrderEffectorName(effector), lightmap,
                                             type >= 0 ? type : OrderEffectorType(effector), 0);
  }
  void FreeEffector(int slot, bool inNextFrame)
  {
    if (inNextFrame)
      mPendingFrees.push_back(mEffectors[slot]);
    else
      mSession.mpRenderer->mfFreeEf(mEffectors[slot]);
    mStaleEffectors[slot] = mEffectors[slot];
    mEffectors[slot] = nullptr;
  }
  STexPic* MakeTexture(int slot, int picture, int name)
  {
    const std::string own = "Order/made" + std::to_string(slot);
    const int side = kOrderPictureSide;
    return mSession.mpRenderer->mfCreateTexture(name >= 0 ? kOrderTextureNames[name] : own.c_str(),
                                                side, side, 0, OrderPictureTexels(picture), 0);
  }
  int MakeVideo()
  {
    int w = 0, h = 0;
    const int side = kOrderPictureSide;
    return mSession.mpRenderer->mfCreateVideoSurface(side, side, 32, &w, &h);
  }
  // What the host draws in 2D over a frame: the pictures in a row at the top left, the video and
  // the effectors below them, and a few letters of the current font after the effectors, queued
  // with them (the frame flushes the host's 2D before its read-back).
  void DrawPictures()
  {
    CRender3D* r = mSession.mpRenderer;
    static const float white[4] = {1, 1, 1, 1};
    for (int slot = 0; slot < kOrderTextureSlots; slot++)
      if (mTextures[slot])
        r->mfDrawPicForTex(mTextures[slot], 4 + 28 * slot, 4, kDrawnSide, kDrawnSide, 0);
    if (mnVideo)
      r->mfDrawPicForNum(mnVideo, 4, 32, kDrawnSide, kDrawnSide, 0);
    for (int slot = 0; slot < kOrderEffectorSlots; slot++)
      if (mEffectors[slot])
        r->mfDrawEf(mEffectors[slot], 32 + 28 * slot, 32, kDrawnSide, kDrawnSide, white);
    mSession.mpHost->mTextX = 92;
    mSession.mpHost->mTextY = 32;
    r->mfPrintText("Yg7", 0, -1, 0);
  }
  // The frees the host asked for inside the next frame.
  void FreePending()
  {
    for (SEffector* ef : mPendingFrees)
      mSession.mpRenderer->mfFreeEf(ef);
    mPendingFrees.clear();
  }
  // Each stale handle of `stale` with its slot, then the 2D flushed.
  template <class T, size_t N, class F>
  void UseStale(T* (&stale)[N], F use)
  {
    for (size_t slot = 0; slot < N; slot++)
      if (stale[slot])
        use(stale[slot], (int)slot);
    mSession.mpRenderer->mfFlush2D(0);
  }
  // The calls that take a texture handle, with the stale ones: a picture in the row's place of
  // each slot (2D outside a frame), its texels replaced, and a piece cut with it as the template.
  void UseStaleTextures()
  {
    CRender3D* r = mSession.mpRenderer;
    static const float white[4] = {1, 1, 1, 1};
    const int side = kOrderPictureSide;
    UseStale(mStaleTextures, [&](STexPic* pic, int slot) {
      r->mfUpdateTexture(pic, OrderPictureTexels(1), side, side, 0, 0, 0);
      r->mfDrawPicForTex(pic, 4 + 28 * slot, 4, kDrawnSide, kDrawnSide, 0);
      SPicRect dst{4 + 28 * slot, 60, kDrawnSide, kDrawnSide}, src{0, 0, -1, -1};
      r->mfDrawPartialPicForTex(pic, &dst, &src, white, 0);
      r->mfCreateSubTexture(0, side, side, pic, OrderPictureTexels(2), 0);
    });
  }
  // And outside a frame, text and lines besides.
  void Draw2D()
  {
    CRender3D* r = mSession.mpRenderer;
    DrawPictures();
    static const float points[6] = {2, 2, 0, 60, 40, 0}, yellow[4] = {1, 1, 0, 1};
    r->mfDrawPoints(points, 2, yellow, 0);
    r->mfDrawLines(points, 2, yellow, 0);
    r->mfPrintText("order", 0, -1, 1);
    r->mfFlush2D(0);
  }

  CDemoSession& mSession;
  STexPic* mTextures[kOrderTextureSlots] = {};
  SEffector* mEffectors[kOrderEffectorSlots] = {};
  std::vector<SEffector*> mPendingFrees;              // to free inside the next frame
  // The handles the host kept past their free, by slot, while SOrderHost's mbStale... hold.
  STexPic* mStaleTextures[kOrderTextureSlots] = {};
  SEffector* mStaleEffectors[kOrderEffectorSlots] = {};
  int mnVideo = 0;
  CCObject mWorldObject{};
  CCObject mEntities[kOrderSpots]{};
};

std::string COrderRenderer::Play(const SOrderHost& host, const SOrderStep& step,
                                 std::vector<uint8_t>* frame)
{
  // Frees asked for inside a frame that does not come are the host's calls before this step.
  if (step.mCall != ORDER_DRAW)
    FreePending();
  const std::string error = PlayCall(host, step, frame);
  // A record the step may make may take a stale handle's address: the host uses them no more.
  if (OrderStepMayMakeRecords(step, host.mPhase))
  {
    std::fill(std::begin(mStaleTextures), std::end(mStaleTextures), nullptr);
    std::fill(std::begin(mStaleEffectors), std::end(mStaleEffectors), nullptr);
  }
  return error;
}

std::string COrderRenderer::PlayCall(const SOrderHost& host, const SOrderStep& step,
                                     std::vector<uint8_t>* frame)
{
  CRender3D* r = mSession.mpRenderer;
  const int a = step.mA, b = step.mB;
  const int side = kOrderPictureSide;
  switch (step.mCall)
  {
    case ORDER_OPEN:
      // The host gives its window's variables at every open: the renderer writes the mode it
      // took back into them (a full screen's size), which the host does not keep for the next.
      for (int v = 0; v < kOrderVariables; v++)
        if (kOrderVariableTable[v].mbWindow)
          mSession.mpHost->mVariables.Set(kOrderVariableTable[v].mName,
                                          kOrderVariableTable[v].mValues[host.mVariables[v]]);
      mSession.ClockAt(host.mTime);
      if (!mSession.Open())
        return mSession.mError;
      break;
    case ORDER_CLOSE:
      r->mfClose(a);
      Forget(!a, host.mPhase == PHASE_OPEN);
      break;
    case ORDER_LOAD_WORLD:
      // A world nothing answers is the renderer's question alone: the host keeps its level (and
      // its traces).
      if (!OrderNameAnswers(kOrderWorlds[a]))
      {
        r->mfLoadModel(kOrderWorlds[a], 0);
        break;
      }
      mSession.mWorldName = kOrderWorlds[a];
      if (!mSession.LoadWorld())
        return mSession.mError;
      break;
    case ORDER_LOAD_MODEL:
    {
      const CModel* m = r->mfLoadModel(kOrderModels[a], 0);
      if ((!m || !m->mbLoaded) && OrderNameAnswers(kOrderModels[a]))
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
      mTextures[a] = MakeTexture(a, b, step.mC);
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
      mEffectors[a] = AskEffector(b, step.mC, step.mD);
      break;
    case ORDER_FREE_EFFECTOR:
      FreeEffector(a, b);
      break;
    case ORDER_STALE_TEXTURES:
      UseStaleTextures();
      break;
    case ORDER_ENTITY:
    case ORDER_NO_ENTITY:
      // A new entity record, or none.
      mEntities[a] = CCObject{};
      break;
    case ORDER_LAMP:
    case ORDER_NO_LAMP:
    case ORDER_STYLES:
      break;
    case ORDER_SET:
    {
      const SOrderVariable& variable = kOrderVariableTable[a];
      mSession.mpHost->mVariables.Set(variable.mName, variable.mValues[b]);
      break;
    }
    case ORDER_CLOCK:
      mSession.ClockAt(host.mTime + kOrderClockSteps[a]);
      break;
    case ORDER_DRAW_2D:
      Draw2D();
      break;
    case ORDER_DRAW:
      Draw(host, a, step.mC, b, frame);
      break;
    case ORDER_FOG:
      SetFog(a);
      break;
    case ORDER_EDGE:
    {
      if (!b)
        return PlayEdge(host, a, false);
      // Within a frame: what it draws is not compared, only what follows.
      std::string error;
      std::vector<uint8_t> within;
      Draw(host, b - 1, -1, 0, &within, [&] { error = PlayEdge(host, a, true); });
      return error;
    }
  }
  return "";
}

std::string COrderRenderer::PlayEdge(const SOrderHost& host, int row, bool withinFrame)
{
  CRender3D* r = mSession.mpRenderer;
  const std::string call = kOrderEdgeCalls[row].mName;
  const unsigned char* texels = OrderPictureTexels(0);
  const int side = kOrderPictureSide;
  const float nan = NAN, endless = INFINITY;
  const float nanColour[4] = {nan, nan, nan, nan}, endlessColour[4] = {endless, -endless, endless, -endless};
  STexPic* made = nullptr;
  for (STexPic* t : mTextures)
    made = made ? made : t;
  SEffector* effector = mEffectors[0] ? mEffectors[0] : mEffectors[1];
  static const float white[4] = {1, 1, 1, 1};
  // A make the size refuses gives no texture.
  auto refused = [&](int w, int h, const unsigned char* given) -> std::string {
    if (STexPic* pic = r->mfCreateTexture("Order/edge", w, h, 0, given, 0))
      return "a texture of " + std::to_string(w) + " x " + std::to_string(h) + " was made (" +
             std::to_string(pic->mWidth) + " x " + std::to_string(pic->mHeight) + ")";
    return "";
  };
  // A video surface the size refuses is none; one made anyway goes at once.
  auto video = [&](int w, int h) -> std::string {
    int tw = 0, th = 0;
    const int n = r->mfCreateVideoSurface(w, h, 32, &tw, &th);
    if (!n)
      return "";
    r->mfFreeVideoSurface(n);
    return "a video surface of " + std::to_string(w) + " x " + std::to_string(h) + " was made";
  };
  // An effector asked for by its name and freed at once, as the steps mfEfForName and mfFreeEf.
  if (const char* name = kOrderEdgeCalls[row].mEffector)
  {
    if (SEffector* ef = AskEffector(OrderEffectorOf(name), kOrderEdgeCalls[row].mLightmap))
      r->mfFreeEf(ef);
    return "";
  }
  if (call == "mfCreateTexture -16 x 16")
    return refused(-16, side, texels);
  if (call == "mfCreateTexture 16 x 0")
    return refused(side, 0, texels);
  if (call == "mfCreateTexture 0 x 0 without texels")
    return refused(0, 0, nullptr);
  if (call == "mfCreateTexture INT_MIN x 16")
    return refused(INT_MIN, side, texels);
  if (call == "mfCreateTexture 65536 x 65536 without texels")
    return refused(65536, 65536, nullptr);
  if (call == "mfCreateTexture INT_MAX x INT_MAX without texels")
    return refused(INT_MAX, INT_MAX, nullptr);
  if (call == "mfCreateVideoSurface -16 x 16")
    return video(-16, side);
  if (call == "mfCreateVideoSurface 0 x 0")
    return video(0, 0);
  if (call == "mfCreateVideoSurface 65536 x 65536")
    return video(65536, 65536);
  if (call == "mfCreateVideoSurface INT_MAX x INT_MAX")
    return video(INT_MAX, INT_MAX);
  // Texels of a size the texture cannot take leave its picture as it was.
  if (call == "mfUploadTexture -16 x 16")
    r->mfUploadTexture(made->mBind, texels, -16, side, 0, 0);
  else if (call == "mfUploadTexture 0 x 0")
    r->mfUploadTexture(made->mBind, texels, 0, 0, 0, 0);
  else if (call == "mfUploadTexture 65536 x 65536 without texels")
    r->mfUploadTexture(made->mBind, nullptr, 65536, 65536, 0, 0);
  else if (call == "mfUpdateTexture -16 x 16")
    r->mfUpdateTexture(made, texels, -16, side, 0, 0, 0);
  else if (call == "mfUpdateTexture 16 x 0")
    r->mfUpdateTexture(made, texels, side, 0, 0, 0, 0);
  else if (call == "mfUpdateTexture INT_MAX x 16")
    r->mfUpdateTexture(made, texels, INT_MAX, side, 0, 0, 0);
  else if (call == "mfCreateSubTexture -16 x 16")
    r->mfCreateSubTexture(made->mBind, -16, side, made, texels, 0);
  else if (call == "mfCreateSubTexture 65536 x 65536")
    r->mfCreateSubTexture(made->mBind, 65536, 65536, made, texels, 0);
  else if (call == "mfClearColor nan")
    r->mfClearColor(3, nan, nan, nan, nan);
  else if (call == "mfClearColor endless")
    r->mfClearColor(3, endless, -endless, endless, -endless);
  else if (call == "mfClearColor huge")
    r->mfClearColor(3, 1e30f, -1e30f, 1e30f, 1e30f);
  else if (call == "mfDrawPoints nan colour" || call == "mfDrawLines endless colour" ||
           call == "mfDrawPoints nan places" || call == "mfDrawLines huge places")
  {
    const float points[6] = {2, 2, 0, 60, 40, 0}, nanPoints[6] = {nan, 2, 0, 60, nan, nan};
    const float hugePoints[6] = {-1e30f, 2, 0, 1e30f, 40, 1e30f}, yellow[4] = {1, 1, 0, 1};
    if (call == "mfDrawPoints nan colour")
      r->mfDrawPoints(points, 2, nanColour, 0);
    else if (call == "mfDrawLines endless colour")
      r->mfDrawLines(points, 2, endlessColour, 0);
    else if (call == "mfDrawPoints nan places")
      r->mfDrawPoints(nanPoints, 2, yellow, 0);
    else
      r->mfDrawLines(hugePoints, 2, yellow, 0);
    r->mfFlush2D(0);
  }
  else if (call == "mfDrawChar nan colour and scale")
  {
    r->mfDrawChar('A', 10, 10, nanColour, nan, endless);
    r->mfFlush2D(0);
  }
  else if (call == "mfDrawPartialPicForTex nan colour")
  {
    SPicRect dst = {10, 10, 24, 24}, src = {0, 0, side, side};
    r->mfDrawPartialPicForTex(made, &dst, &src, nanColour, 2);
    r->mfFlush2D(0);
  }
  else if (call == "mfDrawEf nan colour")
  {
    r->mfDrawEf(effector, 10, 10, 24, 24, nanColour);
    r->mfFlush2D(0);
  }
  else if (call == "mfDrawPartialEf nan scales")
  {
    SPicRect dst = {10, 10, 24, 24}, src = {0, 0, 8, 8};
    r->mfDrawPartialEf(effector, &dst, &src, endlessColour, nan, endless);
    r->mfFlush2D(0);
  }
  else if (call == "mfSetFog nan over a frame then none")
  {
    // A frame of the first shot the world shows under the fog, not compared.
    SHostFog fog = {"Linear", {nan, endless, -endless}, nan};
    r->mfSetFog(&fog);
    int shot = 0;
    while (shot + 1 < kOrderShotCount && !host.Plays({ORDER_DRAW, shot}))
      shot++;
    std::vector<uint8_t> under;
    if (!withinFrame && host.Plays({ORDER_DRAW, shot}))
      Draw(host, shot, -1, 0, &under);
    fog = {"None", {0, 0, 0}, 0};
    r->mfSetFog(&fog);
  }
  else if (call == "mfBuildDefault")
    r->mfBuildDefault();
  else if (call == "mfClearRendItems")
    r->mfClearRendItems();
  else if (call == "mfClearPolys")
    r->mfClearPolys();
  else if (call == "mfFlush2D sorted")
    r->mfFlush2D(1);
  else if (call == "mfRebindTextures")
    r->mfRebindTextures();
  else if (call == "mfCopyEf then mfFreeEf of the copy")
  {
    if (SEffector* ef = r->mfEfForName(kOrderCopiedEffector, -1, 1, 0))
      if (SEffector* copy = r->mfCopyEf(ef))
        r->mfFreeEf(copy);
  }
  else if (call == "mfDrawEf of a freed effector")
    UseStale(mStaleEffectors,
             [&](SEffector* ef, int) { r->mfDrawEf(ef, 10, 10, 24, 24, white); });
  else if (call == "mfFreeEf of the first effector")
    FreeEffector(host.FirstEffector(), false);
  else if (call == "mfDrawPicForTex of a texture kept past its free")
    UseStale(mStaleTextures,
             [&](STexPic* pic, int) { r->mfDrawPicForTex(pic, 10, 10, 24, 24, 0); });
  else if (call == "mfUpdateTexture of a texture kept past its free")
    UseStale(mStaleTextures, [&](STexPic* pic, int) {
      r->mfUpdateTexture(pic, texels, side, side, 0, 0, 0);
    });
  else
    return "no edge call " + call;
  return "";
}

std::string COrderRenderer::Give(const SOrderHost& host)
{
  // What is loaded, in the order it was loaded (a texture of a name is one record, whoever asks
  // for it first), with the texels given to made ones in their order.
  SOrderHost loading;
  loading.mPhase = PHASE_OPEN;
  loading.mTime = host.mTime;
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

void COrderRenderer::Draw(const SOrderHost& host, int shot, int second, int edge,
                          std::vector<uint8_t>* frame, const std::function<void()>& within)
{
  CRender3D* r = mSession.mpRenderer;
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
  // The styles live for this frame only, as a host's may: the renderer reads them within the
  // frame and lets go of them at its end, so that a read in a later frame or lock would read a
  // freed block, which the sanitizers report.
  const std::vector<float> styles = StyleTable(host.mStyles);
  auto view = [&](int from) {
    SHostView v = mSession.View(kOrderShots[from].mCamera);
    v.mnEntities = (int)entities.size();
    v.mpEntities = entities.data();
    v.mnDynLights = (int)lamps.size();
    v.mpDynLights = lamps.data();
    v.mpLightStyles = styles.empty() ? nullptr : styles.data();
    v.mTime = host.mTime;
    const SOrderViewEdge& e = kOrderViewEdges[edge];
    for (int k = 0; k < 3; k++)
      switch (e.mField)
      {
        case order::VIEW_EDGE_TIME: v.mTime = e.mValue; break;
        case order::VIEW_EDGE_ORIGIN: v.mOrigin[k] = k == 1 ? -e.mValue : e.mValue; break;
        case order::VIEW_EDGE_ANGLES: v.mAngles[k] = e.mValue; break;
        case order::VIEW_EDGE_FOV: v.mFovX = v.mFovY = e.mValue; break;
        default: break;
      }
    return v;
  };
  // The second view in its quarter, drawn after the first (a host's mirror).
  SHostView first = view(shot), inset{};
  if (second >= 0)
  {
    inset = view(second);
    OrderSecondViewport(mSession.Width(), mSession.Height(), inset.mViewport);
  }
  mSession.mOverlay = [&] {
    FreePending();
    if (second >= 0)
      r->mfRenderFrame(&inset);
    if (within)
      within();
    DrawPictures();
  };
  mSession.ClockAt(host.mTime);
  mSession.Frame(first, first.mTime, frame);
  mSession.mOverlay = nullptr;
}

// The play of an order in this process, reported on `fd`: 'S' before each step (and before the
// end's checks), 'F' with each frame, 'E' with the failure that ends it, 'D' at its end.
void PlayHere(const std::string& plugin, const TOrder& order, int fd)
{
  const SDemoOptions o = OrderOptions(plugin);
  CDemoSession s(o);
  StartSession(s);
  const size_t descriptors = OpenDescriptors().size();
  if (!s.Construct())
  {
    Send(fd, 'E', 0, std::string(1, (char)ORDER_REFUSED) + s.mError);
    return;
  }
  const int blocks = s.mpHost->mMemory.LiveBlocks();
  const size_t openDescriptors = OpenDescriptors().size();
  // Blocks and descriptors back at the baseline; why not, or empty. The driver's threads may hold
  // a descriptor for a moment (its shader cache writes its files behind the frames): a count
  // that stays past the baseline for a second is the renderer's.
  auto leaked = [&s](int wantBlocks, size_t wantDescriptors) -> std::string {
    std::vector<std::string> held = OpenDescriptors();
    for (int wait = 0; wait < 50 && held.size() > wantDescriptors; wait++)
    {
      usleep(20000);
      held = OpenDescriptors();
    }
    const int live = s.mpHost->mMemory.LiveBlocks();
    if (live == wantBlocks && held.size() == wantDescriptors)
      return "";
    return std::to_string(live) + " live host blocks for " + std::to_string(wantBlocks) + ", " +
           std::to_string(held.size()) + " descriptors for " + std::to_string(wantDescriptors) +
           ": " + ::testing::PrintToString(s.mpHost->mMemory.LiveByTag()) + ", " +
           ::testing::PrintToString(held);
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
    if (OrderFrameCompared(step, host))
      Send(fd, 'F', (int)i, FrameBytes(frame, s.Width(), s.Height()));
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
  renderer.Play(host, order::mfClose(0), nullptr);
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

// A frame's scene: the host's state and the shots, and the keys among the fresh frames of its first
// view alone and of the whole frame (empty when it has one view).
struct SOrderScene
{
  SOrderHost mHost;
  int mShot = 0, mSecond = -1, mEdge = 0;
  std::string mKeys[2];
};

// The scene of each frame of an order, by step, from the host's state before it.
std::map<int, SOrderScene> Scenes(const TOrder& order)
{
  std::map<int, SOrderScene> scenes;
  SOrderHost host;
  for (size_t i = 0; i < order.size(); i++)
  {
    const SOrderStep& step = order[i];
    if (!host.Plays(step))
      continue;
    if (OrderFrameCompared(step, host))
      scenes[(int)i] = {host, step.mA, step.mC, step.mB,
                        {host.SceneKey(step.mA, -1, step.mB),
                         step.mC >= 0 ? host.SceneKey(step.mA, step.mC, step.mB) : std::string()}};
    host.Apply(step);
  }
  return scenes;
}

// The frame of a fresh renderer for the scene of `step`, its first view alone (`part` 0) or the
// whole frame (1), in this process: the renderer constructed with the host's variables, opened once at the
// scene's moment, given the scene and drawn. 'G' with the frame, or 'X' with why it was not drawn.
void FreshHere(const std::string& plugin, const TOrder& order, int step, int part, int fd)
{
  const std::map<int, SOrderScene> scenes = Scenes(order);
  if (!scenes.count(step))
    return Send(fd, 'X', step, "no frame at this step");
  const SOrderScene& scene = scenes.at(step);
  const SOrderHost& host = scene.mHost;
  const SDemoOptions o = OrderOptions(plugin);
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
  s.ClockAt(host.mTime);
  if (!s.Open())
    return Send(fd, 'X', step, s.mError);
  COrderRenderer renderer(s);
  const std::string error = renderer.Give(host);
  if (!error.empty())
    return Send(fd, 'X', step, error);
  if (host.mFog)
    renderer.SetFog(host.mFog);
  std::vector<uint8_t> frame;
  renderer.Draw(host, scene.mShot, part ? scene.mSecond : -1, scene.mEdge, &frame);
  Send(fd, 'G', step, FrameBytes(frame, s.Width(), s.Height()));
}

// ---- the verdicts ----

// Where the host's texels show in a frame, and which: the made textures' squares and the video
// surface's (when the host gave it a picture), each as the picture and the square's top left.
struct SShownPicture
{
  const char* mWhat;
  int mSlot;
  int mPicture;
  int mX, mY;
  bool mbBottomUp;           // the picture's last row on top: a video frame's rows go bottom up
};

std::vector<SShownPicture> ShownPictures(const SOrderHost& host)
{
  std::vector<SShownPicture> shown;
  for (int slot = 0; slot < kOrderTextureSlots; slot++)
    if (host.mTextures[slot].mKind == TEXTURE_MADE)
      shown.push_back({"the made texture of slot", slot, host.mTextures[slot].mPicture,
                       4 + 28 * slot, 4, false});
  if (host.mVideo >= 0)
    shown.push_back({"the video surface", -1, host.mVideo, 4, 32, true});
  return shown;
}

// Whether each picture the host gave shows its texels: the middle of each quarter of its square
// within `tolerance`; what does not, or empty.
std::string TexelsShown(const SOrderHost& host, const SFrame& frame, int tolerance)
{
  const int quarter = kOrderPictureSide / 2, square = kDrawnSide / 2;
  for (const SShownPicture& p : ShownPictures(host))
  {
    const unsigned char* texels = OrderPictureTexels(p.mPicture);
    for (int q = 0; q < 4; q++)
    {
      const int tx = (q & 1) * quarter + quarter / 2;
      const int ty = ((q >> 1) ^ p.mbBottomUp) * quarter + quarter / 2;
      const int x = p.mX + (q & 1) * square + square / 2, y = p.mY + (q >> 1) * square + square / 2;
      if (x >= frame.mWidth || y >= frame.mHeight)
        continue;
      const unsigned char* want = texels + (ty * kOrderPictureSide + tx) * 4;
      const uint8_t* got = &frame.mPixels[((size_t)y * frame.mWidth + x) * 4];
      // The texels are blue, green, red; the frame red, green, blue.
      bool near = true;
      for (int c = 0; c < 3; c++)
        near = near && abs(got[c] - want[2 - c]) <= tolerance;
      if (near)
        continue;
      char text[256];
      snprintf(text, sizeof(text),
               "%s%s shows %d, %d, %d at %d, %d where the host gave %s (%d, %d, %d)", p.mWhat,
               p.mSlot >= 0 ? (" " + std::to_string(p.mSlot)).c_str() : "", got[0], got[1],
               got[2], x, y, kOrderPictures[p.mPicture], want[2], want[1], want[0]);
      return text;
    }
  }
  return "";
}

// The verdict on an order from what its play reported and how its process ended, with the fresh
// frames of its scenes from `fresh` (by scene key; an absent frame with why in `freshErrors`).
SOrderVerdict Judge(const std::map<int, SOrderScene>& scenes, const SChild& play,
                    const std::map<std::string, std::vector<uint8_t>>& fresh,
                    const std::map<std::string, std::string>& freshErrors)
{
  SOrderVerdict v;
  std::vector<SRecord> frames;
  int last = -1;
  bool done = false;
  for (SRecord& r : Records(play.mReport))
  {
    if (r.mTag == 'S')
      last = r.mStep;
    else if (r.mTag == 'D')
      done = true;
    else if (r.mTag == 'E' && v.mFailure == ORDER_PASSED)
    {
      v.mFailure = r.mBytes.empty() ? (int)ORDER_REFUSED : (int)r.mBytes[0];
      v.mStep = r.mStep;
      v.mMessage = r.mBytes.substr(1);
    }
    else if (r.mTag == 'F')
      frames.push_back(std::move(r));
  }
  // An end without the last report, or a process that ended otherwise than of itself (a sanitizer
  // report at its exit among them).
  if (v.mFailure == ORDER_PASSED && (!done || !play.mbExited))
  {
    v.mFailure = ORDER_CRASHED;
    v.mStep = last;
    v.mMessage = "the play ended at this step: " + (play.mEnd.empty() ? "no end" : play.mEnd);
  }

  // A frame that fails comes before the failure that ended the play.
  for (const SRecord& f : frames)
  {
    const SOrderScene& scene = scenes.at(f.mStep);
    const SFrame got = FrameOf(f.mBytes);
    auto failAt = [&](int failure, const std::string& why) {
      v = SOrderVerdict();
      v.mFailure = failure;
      v.mStep = f.mStep;
      v.mMessage = why;
      v.mGot = got.mPixels;
      v.mWidth = got.mWidth;
      v.mHeight = got.mHeight;
    };
    const std::string texels = TexelsShown(scene.mHost, got, 32);
    if (!texels.empty())
    {
      failAt(ORDER_TEXELS, texels);
      break;
    }
    // The fresh renderer's frame, and with a second view, outside its quarter, the frame of the
    // first view alone: a view draws within its viewport.
    SFrame wanted[2];
    for (int part = 0; part < 2 && !scene.mKeys[part].empty(); part++)
    {
      const auto want = fresh.find(scene.mKeys[part]);
      if (want == fresh.end())
      {
        failAt(ORDER_REFUSED, freshErrors.count(scene.mKeys[part])
                                  ? freshErrors.at(scene.mKeys[part])
                                  : "no fresh renderer's frame");
        v.mGot.clear();
        return v;
      }
      wanted[part] = FrameOf(std::string(want->second.begin(), want->second.end()));
    }
    const bool two = scene.mSecond >= 0;
    const SFrame& whole = wanted[two ? 1 : 0];
    std::string why;
    int differing = 0, failure = ORDER_DIFFERS;
    if (whole.mWidth != got.mWidth || whole.mHeight != got.mHeight)
      why = "the fresh renderer's frame is " + std::to_string(whole.mWidth) + " x " +
            std::to_string(whole.mHeight) + ", this one " + std::to_string(got.mWidth) + " x " +
            std::to_string(got.mHeight);
    else if ((differing = OrderDifferingPixels(got.mPixels, whole.mPixels, 8)))
      why = std::to_string(differing) + " of " + std::to_string(got.mWidth * got.mHeight) +
            " pixels differ from a fresh renderer's frame of the scene";
    else if (two)
    {
      // The second view's quarter taken from the frame that has it.
      SFrame first = wanted[0];
      if (first.mWidth == got.mWidth && first.mHeight == got.mHeight)
      {
        int quarter[4];
        OrderSecondViewport(got.mWidth, got.mHeight, quarter);
        for (int y = quarter[1]; y < quarter[1] + quarter[3]; y++)
          memcpy(&first.mPixels[((size_t)y * got.mWidth + quarter[0]) * 4],
                 &got.mPixels[((size_t)y * got.mWidth + quarter[0]) * 4], (size_t)quarter[2] * 4);
      }
      if ((differing = OrderDifferingPixels(got.mPixels, first.mPixels, 8)))
      {
        failure = ORDER_SPILLS;
        why = std::to_string(differing) + " of " + std::to_string(got.mWidth * got.mHeight) +
              " pixels outside the second view's quarter differ from a fresh renderer's frame of "
              "the first view alone";
        wanted[1] = first;
      }
    }
    if (why.empty())
      continue;
    failAt(failure, why);
    if (whole.mWidth == got.mWidth && whole.mHeight == got.mHeight)
      v.mWant = wanted[two ? 1 : 0].mPixels;
    break;
  }
  return v;
}
}  // namespace

// ---- playing orders ----

COrderPlayer::COrderPlayer(const std::string& plugin, int processes)
    : mPlugin(plugin), mnProcesses(processes)
{
}

int OrderDifferingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                         int tolerance)
{
  if (a.size() != b.size())
    return (int)(std::max(a.size(), b.size()) / 4);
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

std::vector<SOrderVerdict> COrderPlayer::PlayAll(const std::vector<TOrder>& orders)
{
  // Each order's play, and as each ends the fresh frames of the scenes it drew that have none
  // yet (nor a process drawing them), each in a process of its own.
  CChildren children(mnProcesses);
  std::vector<std::string> words;
  std::vector<std::map<int, SOrderScene>> scenes;
  std::map<int, size_t> plays;                  // child → order
  std::map<int, std::string> drawing;           // child → the scene key it draws
  std::map<std::string, std::string> freshErrors;  // scene key → why it has no fresh frame
  for (const TOrder& order : orders)
  {
    mnPlays++;
    words.push_back(OrderWord(order));
    scenes.push_back(Scenes(order));
    plays[children.Add({"play", mPlugin, words.back()})] = words.size() - 1;
  }
  std::set<std::string> asked;
  for (int k; (k = children.Next()) >= 0;)
  {
    const SChild& child = children[k];
    if (drawing.count(k))
    {
      const std::string& key = drawing[k];
      std::string why = "the fresh renderer drew no frame (" + child.mEnd + ")";
      for (const SRecord& r : Records(child.mReport))
        if (r.mTag == 'G' && child.mbExited)
        {
          mFreshFrames[key].assign(r.mBytes.begin(), r.mBytes.end());
          mnFreshFrames++;
        }
        else if (r.mTag == 'X')
          why = "the fresh renderer failed: " + r.mBytes;
      if (!mFreshFrames.count(key))
        freshErrors[key] = why;
      continue;
    }
    const size_t o = plays[k];
    for (const SRecord& r : Records(child.mReport))
    {
      if (r.mTag != 'F')
        continue;
      for (int part = 0; part < 2; part++)
      {
        const std::string& key = scenes[o].at(r.mStep).mKeys[part];
        if (key.empty() || mFreshFrames.count(key) || !asked.insert(key).second)
          continue;
        drawing[children.Add({"fresh", mPlugin, std::to_string(r.mStep), std::to_string(part),
                              words[o]})] = key;
      }
    }
  }

  std::vector<SOrderVerdict> verdicts;
  for (const auto& [k, o] : plays)
    verdicts.push_back(Judge(scenes[o], children[k], mFreshFrames, freshErrors));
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

// ---- the player's process ----

int OrderPlayerMain(int argc, char** argv)
{
  // The report goes where the standard output went; whatever else the process prints goes to
  // its standard error.
  const int report = dup(1);
  if (report < 0 || dup2(2, 1) < 0)
    return 3;
  const std::string mode = argc > 2 ? argv[2] : "";
  TOrder order;
  const bool play = mode == "play" && argc == 5 && ParseOrderWord(argv[4], &order);
  const bool fresh = mode == "fresh" && argc == 7 && ParseOrderWord(argv[6], &order);
  if (!play && !fresh)
  {
    fprintf(stderr,
            "usage: %s %s play PLUGIN ORDER | fresh PLUGIN STEP VIEW ORDER\n"
            "  (ORDER: steps as CALL.A.B.C joined by commas)\n",
            argv[0], kOrderPlayerFlag);
    return 2;
  }
  alarm(kOrderSeconds);
  if (play)
    PlayHere(argv[3], order, report);
  else
    FreshHere(argv[3], order, atoi(argv[4]), atoi(argv[5]), report);
  close(report);
  return 0;
}
