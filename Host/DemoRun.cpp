#include "Host/DemoRun.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "Host/Host.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/AnimState.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/View/CObject.h"
#include "RenderDll/Common/View/RenderView.h"
#include "Shared/ResFile.h"
#include "tools/FileOutput.h"
#include "tools/OutputRecord.h"
#include "tools/Png.h"
#include "tools/ToolMain.h"

namespace fs = std::filesystem;

namespace
{
const float kPi = 3.14159265358979f;
const float kFovX = 90.0f;
// The path keeps this far from the world's ends, and sways its yaw by this much each way.
const float kPathMargin = 48.0f;
const float kPathSway = 25.0f;

// A finite number at the start of `text` (NaN, infinities and values beyond a float's range are
// not); its end in `end`.
bool ParseFiniteAt(const char* text, float* value, const char** end)
{
  if (!text || !*text || isspace((unsigned char)*text))
    return false;
  errno = 0;
  char* stop = nullptr;
  const float v = strtof(text, &stop);
  if (stop == text || errno == ERANGE || !std::isfinite(v))
    return false;
  *value = v;
  *end = stop;
  return true;
}

// A number and nothing after it.
bool IsNumber(const char* text)
{
  const char* end = nullptr;
  float v = 0;
  return ParseFiniteAt(text, &v, &end) && !*end;
}

// A variable of numbers is one whose default (or, for the host's own, its value) is a number.
bool HoldsNumber(const SHostCVar& var)
{
  return IsNumber(var.mDefault ? var.mDefault : var.mStringValue);
}

SDemoResult& Fail(SDemoResult& r, const std::string& why)
{
  r.mError = why;
  r.mExitCode = 1;
  return r;
}

// Notes the first folder of the data that cannot be read, with the system's reason.
void NoteUnreadable(std::string& unreadable, const fs::path& folder, const std::error_code& ec)
{
  if (unreadable.empty())
    unreadable = "cannot read " + folder.string() + " (" + ec.message() + ")";
}

// Puts links to the entries of `from` into `merged`, over those of the same name; a folder that
// both have becomes a folder of its own, merged the same way, so that the hardware effectors'
// Direct3D/GF3/ of a data root keeps the build's OpenGL/ and GF2/ beside it. A folder that cannot
// be listed goes into `unreadable`.
void LinkOver(const fs::path& merged, const fs::path& from, std::string& unreadable)
{
  std::error_code ec;
  fs::directory_iterator entries(from, ec);
  if (ec)
    NoteUnreadable(unreadable, from, ec);
  for (const fs::directory_entry& e : entries)
  {
    const fs::path link = merged / e.path().filename();
    if (e.is_directory(ec) && fs::is_directory(link, ec))
    {
      if (fs::is_symlink(link, ec))
      {
        const fs::path under = fs::read_symlink(link, ec);
        fs::remove(link, ec);
        fs::create_directory(link, ec);
        LinkOver(link, under, unreadable);
      }
      LinkOver(link, e.path(), unreadable);
      continue;
    }
    fs::remove_all(link, ec);
    fs::create_symlink(fs::absolute(e.path()), link, ec);
  }
}

// The longest path of an entry under `dir`, from `dir` on (links not followed); "" for none.
std::string LongestEntry(const fs::path& dir)
{
  std::string longest;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
  {
    std::string rel = it->path().lexically_relative(dir).string();
    if (rel.size() > longest.size())
      longest = std::move(rel);
  }
  return longest;
}

// One directory of the data: the build's own, or, with a data root, a directory of links to the
// build's entries with the root's entries put over them, so that the root's files are found
// first and the build's fill in the rest. A folder of the root that is there but cannot be read
// goes into `unreadable`; the longest path of the merged directory, where longer than `longest`,
// into `longest`.
std::string DataDir(const std::string& build, const std::string& root, const char* kind,
                    const std::string& scratch, std::string& unreadable, std::string& longest)
{
  if (root.empty() || scratch.empty())
    return build;
  const fs::path over = fs::path(root) / kind;
  std::error_code ec;
  const fs::file_status status = fs::status(over, ec);
  if (ec && status.type() != fs::file_type::not_found)
    NoteUnreadable(unreadable, over, ec);
  if (!fs::is_directory(status))
    return build;
  const fs::path merged = fs::path(scratch) / kind;
  fs::create_directories(merged, ec);
  if (!build.empty())
    LinkOver(merged, build, unreadable);
  LinkOver(merged, over, unreadable);
  for (const fs::path& from : {fs::path(build), over})
  {
    const std::string rel = LongestEntry(from);
    const std::string path = (merged / rel).string();
    if (!rel.empty() && path.size() > longest.size())
      longest = path;
  }
  return merged.string();
}

// Where the camera stands in frame i of n: a fixed camera, or a dolly back along the world's
// longer horizontal axis at half its height, looking down that axis and swaying from side to
// side, so that the last frame looks over the whole world.
void CameraAt(const SDemoOptions& o, const CModel* world, int i, int n, float* origin,
              float* angles)
{
  // The world's own bounds are those of its first sub-model.
  const CModelBsp* bsp = world && world->mType == MODEL_BSP ? static_cast<const CModelBsp*>(world)
                                                            : nullptr;
  if (o.mbCamera || !bsp || bsp->mnSubModels < 1)
  {
    memcpy(origin, o.mCamera, 3 * sizeof(float));
    memcpy(angles, o.mCamera + 3, 3 * sizeof(float));
    return;
  }
  const float* lo = bsp->mSubModels[0].mMins;
  const float* hi = bsp->mSubModels[0].mMaxs;
  const int axis = hi[0] - lo[0] >= hi[1] - lo[1] ? 0 : 1;
  const float f = n > 1 ? (float)i / (float)(n - 1) : 0.5f;
  for (int k = 0; k < 3; k++)
    origin[k] = (lo[k] + hi[k]) * 0.5f;
  const float margin = fminf(kPathMargin, (hi[axis] - lo[axis]) * 0.25f);
  origin[axis] = hi[axis] - margin - (hi[axis] - lo[axis] - 2 * margin) * f;
  angles[0] = 0;
  angles[1] = (axis == 0 ? 0.0f : 90.0f) + kPathSway * sinf(f * 2 * kPi);
  angles[2] = 0;
}

// The sample models standing in the sample world as the host's entities: the breathing box on
// the hall's right and the jointed figure on its left, ahead of the path's last camera. Entity 0
// is the world's.
struct SDemoEntities
{
  CCObject mWorld{}, mMesh{}, mFigure{}, mPortal{};
  CCObject mFountain{}, mGlow{};
  CCObject mShadowBox{};      // a second box, low in the hall, whose shadow the last frame shows
  std::vector<CCObject*> mList;
};

// The client effects standing in the hall: a fountain of particles on the floor, bursting into
// sparks where they land, and a warm glow hanging above the figure.
void PlaceEffect(CDemoSession& session, const char* effector, const float* origin,
                 const unsigned char* color, CCObject& object, SDemoEntities& out)
{
  SEffector* ef = session.mpRenderer->mfEfForName(effector, -1, 2, 0);
  if (!ef || !ef->mpClientEffect)
    return;
  object.mFlags = FOB_CLIENT_EFFECT;
  object.mEffector = ef;
  memcpy(object.mOrigin, origin, sizeof(object.mOrigin));
  memcpy(object.mColor, color, sizeof(object.mColor));
  for (int k = 0; k < 3; k++)
    object.mAxes[k][k] = 1;
  out.mList.push_back(&object);
}

void PlaceSampleEffects(CDemoSession& session, SDemoEntities& out)
{
  if (!session.mOptions.mWorld.empty())
    return;
  const float fountain[3] = {-96, -64, 8}, glow[3] = {-48, 56, 128};
  const unsigned char blue[4] = {255, 255, 255, 255}, warm[4] = {255, 190, 110, 255};
  PlaceEffect(session, "Effects/Fountain", fountain, blue, out.mFountain, out);
  PlaceEffect(session, "Effects/Glow", glow, warm, out.mGlow, out);
}

void PlaceEntity(CDemoSession& session, const char* name, const float* origin, CCObject& object,
                 SDemoEntities& out)
{
  CModel* model = session.mpRenderer->mfLoadModel(name, 0);
  if (!model || !model->mbLoaded)
    return;
  object.mnModel = (unsigned char)model->mnRegistry;
  memcpy(object.mOrigin, origin, sizeof(object.mOrigin));
  for (int k = 0; k < 3; k++)
    object.mAxes[k][k] = 1;
  out.mList.push_back(&object);
}

void PlaceSampleModels(CDemoSession& session, SDemoEntities& out)
{
  out.mList = {&out.mWorld};
  if (!session.mOptions.mWorld.empty())
    return;
  const float mesh[3] = {-48, 4, 80}, figure[3] = {-48, 56, 64};
  PlaceEntity(session, "sample.ymm", mesh, out.mMesh, out);
  PlaceEntity(session, "sample.ymd", figure, out.mFigure, out);
  const float shadowBox[3] = {-20, 60, 40};
  PlaceEntity(session, "sample.ymm", shadowBox, out.mShadowBox, out);
}

// The sample figure walks and waves from the start, the wave on a second channel added to the
// walk: the demo's runs last well under a second and a half, so a later wave would never show.
// The view carries the time the placement evaluates at.
void AnimateFigure(CDemoSession& session, CCObject& figure, SHostView& view, float time)
{
  CModel* model = figure.mnModel ? session.mpRenderer->mfLoadModel("sample.ymd", 0) : nullptr;
  if (!model)
    return;
  // The figure is built along its file's z, which the model's axes lay down along -x: stood up.
  figure.mAngles[0] = 90;
  SAnimState* state = &figure.mAnimState;
  if (!state->mChannels[0].mnAction)
    model->mfPlayAction(state, "walk", ANIM_LOOP, 0, 0, -1, -1, nullptr, nullptr, time, 1);
  if (!state->mChannels[1].mnAction)
    model->mfPlayAction(state, "wave", ANIM_LOOP | 0x20, 0, 0, -1, -1, nullptr, nullptr, time, 2);
  model->mfUpdateAnim(state, &figure, time);
  view.mTime = time;
}

void PlaceCameraPortal(CDemoSession& session, const CModel* world, SDemoEntities& out)
{
  if (PlaceDemoCameraPortal(session, world, &out.mPortal))
    out.mList.push_back(&out.mPortal);
}
}  // namespace

bool PlaceDemoCameraPortal(CDemoSession& session, const CModel* world, CCObject* portal)
{
  const CModelBsp* bsp = world && world->mType == MODEL_BSP ? static_cast<const CModelBsp*>(world)
                                                            : nullptr;
  if (!bsp || !session.mOptions.mWorld.empty())
    return false;
  int surface = -1;
  for (int i = 0; i < bsp->mSurfaces.Num() && surface < 0; i++)
  {
    const SEffector* ef = bsp->mSurfaces[i].mpEffector;
    if (ef && !strcasecmp(ef->mName, "Effects/CameraPortal"))
      surface = i;
  }
  CModel* model = surface < 0 ? nullptr : session.mpRenderer->mfLoadModel("*1", 0);
  if (!model || model->mType != MODEL_BRUSH)
    return false;
  CModelBrush* brush = static_cast<CModelBrush*>(model);
  brush->mnFirstSurface = surface;
  brush->mnSurfaces = 1;
  const float mins[3] = {-1, -32, -32}, maxs[3] = {1, 32, 32};
  memcpy(brush->mMins, mins, sizeof(mins));
  memcpy(brush->mMaxs, maxs, sizeof(maxs));
  brush->mRadius = 46;

  CCObject& o = *portal;
  o.mnModel = (unsigned char)model->mnRegistry;
  // The portal lays its camera's view across the surface's own axes, which turn a level view
  // upside down: the camera's roll of 180 degrees shows it upright.
  const float origin[3] = {-96, -60, 96}, camera[3] = {480, 0, 96}, angles[3] = {0, 180, 180};
  memcpy(o.mOrigin, origin, sizeof(origin));
  for (int k = 0; k < 3; k++)
    o.mAxes[k][k] = 1;
  memcpy(o.mCameraPos, camera, sizeof(camera));
  memcpy(o.mCameraAngles, angles, sizeof(angles));
  return true;
}

bool OpenDemoCrowd(CDemoSession& session, int count, SDemoCrowd& out)
{
  out.mList.clear();
  session.mpHost->mVariables.Define("r_Shadows", "1");
  session.mpHost->mVariables.Define("vid_stencildepth", "8");
  if (!session.Open() || !session.LoadWorld())
    return false;
  CModel* model = session.mpRenderer->mfLoadModel("sample.ymm", 0);
  if (!model || !model->mbLoaded)
  {
    session.mError = "the crowd's model sample.ymm did not load";
    return false;
  }
  out.mObjects.assign((size_t)std::max(count, 0) + 1, CCObject());
  out.mList.push_back(&out.mObjects[0]);
  for (int n = 0; n < count; n++)
  {
    CCObject& o = out.mObjects[(size_t)n + 1];
    o.mnModel = (unsigned char)model->mnRegistry;
    o.mOrigin[0] = -180 + 16.0f * (float)(n % 10);
    o.mOrigin[1] = -90 + 18.0f * (float)(n / 10 % 10);
    o.mOrigin[2] = 40 + 8.0f * (float)(n / 100);
    for (int k = 0; k < 3; k++)
      o.mAxes[k][k] = 1;
    out.mList.push_back(&o);
  }
  return true;
}

namespace
{

std::string ShotName(int frame)
{
  char name[32];
  snprintf(name, sizeof(name), "frame_%04d.png", frame);
  return name;
}

// The figures of the frame before, printed at the bottom left of the 2D layer with the renderer's
// first font: its time in yellow, the render items it drew in white.
SDemoFrame gShownFrame{};

void DrawFrameStatus(CDemoSession& session)
{
  char text[96];
  snprintf(text, sizeof(text), "\\b255/255/0|%.1f ms  \\b255/255/255|%d items",
           gShownFrame.mTotalMs, gShownFrame.mnItems);
  CRender3D* r = session.mpRenderer;
  r->mfSetFont(0);
  session.mpHost->mTextX = 8;
  session.mpHost->mTextY = session.Height() - 20;
  r->mfPrintText(text, 0, -1, 1);
}

// What moves in the demo besides the camera: light style 1 flickers, a light circles above the
// camera, and a small generated video (diagonal stripes sliding along) plays in the top-left
// corner of the 2D layer.
class CDemoLife
{
public:
  explicit CDemoLife(CDemoSession& session) : mSession(session)
  {
    std::fill(std::begin(sStyles), std::end(sStyles), 1.0f);
    mnVideo = session.mpRenderer->mfCreateVideoSurface(kVideoSize, kVideoSize, 32, &mVideoW,
                                                       &mVideoH);
    // The video is the renderer's picture; the timing line is the demo's text.
    mSession.mOverlay = [this] {
      DrawVideo();
      if (mSession.mOptions.mbOverlay)
        DrawFrameStatus(mSession);
    };
  }
  ~CDemoLife()
  {
    mSession.mOverlay = nullptr;
    if (mnVideo)
      mSession.mpRenderer->mfFreeVideoSurface(mnVideo);
  }

  // The view's styles and light at `time` seconds, and the video frame of that time.
  void At(SHostView& view, float time)
  {
    const float level = 0.55f + 0.45f * sinf(time * 9.0f) * sinf(time * 2.3f);
    for (int c = 0; c < 3; c++)
      sStyles[4 + c] = level;
    view.mpLightStyles = sStyles;
    mLamp = {};
    mLamp.mOrigin[0] = view.mOrigin[0] + 96.0f * cosf(time * 2.0f);
    mLamp.mOrigin[1] = view.mOrigin[1] + 96.0f * sinf(time * 2.0f);
    mLamp.mOrigin[2] = view.mOrigin[2] + 32.0f;
    mLamp.mColor[0] = 1.0f, mLamp.mColor[1] = 0.8f, mLamp.mColor[2] = 0.5f;
    mLamp.mRadius = 160.0f;
    view.mnDynLights = 1;
    view.mpDynLights = &mLamp;
    mTime = time;
  }

private:
  static const int kStyles = 256, kVideoSize = 32;

  void DrawVideo()
  {
    if (!mnVideo || mVideoW <= 0 || mVideoH <= 0)
      return;
    // Blue-green-red stripes, BGRA, shifting by 20 texels a second.
    mFrame.resize((size_t)mVideoW * mVideoH * 4);
    const int shift = (int)(mTime * 20.0f);
    for (int y = 0; y < mVideoH; y++)
      for (int x = 0; x < mVideoW; x++)
      {
        unsigned char* t = &mFrame[((size_t)y * mVideoW + x) * 4];
        const int band = ((x + y + shift) / 6) % 3;
        t[0] = band == 0 ? 230 : 40, t[1] = band == 1 ? 230 : 40, t[2] = band == 2 ? 230 : 40;
        t[3] = 255;
      }
    CRender3D* r = mSession.mpRenderer;
    r->mfUpdateVideoSurface(mnVideo, 32, mFrame.data());
    const int side = std::max(8, std::min(mSession.Width(), mSession.Height()) / 4);
    r->mfDrawPicForNum(mnVideo, 4, 4, side, side, 0);
  }

  CDemoSession& mSession;
  // The style colours outlive every run of frames, as an engine's own table does: the renderer
  // keeps the view's pointer and reads it again at the next frame's lock.
  static float sStyles[kStyles * 4];
  SDynLight mLamp{};
  int mnVideo = 0, mVideoW = 0, mVideoH = 0;
  float mTime = 0;
  std::vector<unsigned char> mFrame;
};

float CDemoLife::sStyles[CDemoLife::kStyles * 4];
}  // namespace

struct CDemoScene::SParts
{
  explicit SParts(CDemoSession& session) : mLife(session) {}
  CDemoLife mLife;
  SDemoEntities mEntities;
};

CDemoScene::CDemoScene(CDemoSession& session, const CModel* world)
  : mSession(session), mpParts(new SParts(session))
{
  SDemoEntities& e = mpParts->mEntities;
  PlaceSampleModels(session, e);
  PlaceSampleEffects(session, e);
  PlaceCameraPortal(session, world, e);
}

CDemoScene::~CDemoScene() = default;

void CDemoScene::At(SHostView& view, float time)
{
  SDemoEntities& e = mpParts->mEntities;
  mpParts->mLife.At(view, time);
  AnimateFigure(mSession, e.mFigure, view, time);
  view.mnEntities = (int)e.mList.size();
  view.mpEntities = e.mList.data();
}

namespace
{

// Frames through the world; the last one is read back into `last` when it is given, and every
// one is saved into the shots folder `shots` (held open; null for none) when there is one.
bool RunFrames(CDemoSession& session, const CModel* world, SDemoResult& r,
               std::vector<unsigned char>* last, const THeld& shots)
{
  using Clock = std::chrono::steady_clock;
  const SDemoOptions& o = session.mOptions;
  CRender3D* renderer = session.mpRenderer;
  const Clock::time_point start = Clock::now();
  std::vector<unsigned char> pixels;
  CDemoScene scene(session, world);
  for (int i = 0; i < o.mnFrames; i++)
  {
    float camera[6];
    CameraAt(o, world, i, o.mnFrames, camera, camera + 3);
    SHostView view = session.View(camera);
    const float now = o.mFrameStep > 0 ? (float)i * o.mFrameStep
                                       : std::chrono::duration<float>(Clock::now() - start).count();
    session.ClockAt(now);
    scene.At(view, now);
    if (o.mEachView)
      o.mEachView(session, view, i);
    const bool keep = last && i == o.mnFrames - 1;

    const Clock::time_point begin = Clock::now();
    session.Frame(view, now, keep || !o.mShotsDir.empty() ? &pixels : nullptr);
    const double total = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    r.mFrames.push_back({total, renderer->mFrontEndTime * 1000.0, renderer->mnRendElements});
    gShownFrame = r.mFrames.back();

    if (keep)
    {
      *last = pixels;
      r.mWidth = session.Width(), r.mHeight = session.Height();
    }
    const std::string name = shots ? ShotName((int)r.mFrames.size() - 1) : "";
    if (shots && !WriteFileWholeAt(shots, name, (fs::path(o.mShotsDir) / name).string(), [&](FILE* f) {
          return WritePNG(f, session.Width(), session.Height(), pixels.data());
        }))
    {
      Fail(r, FileOutputError());
      return false;
    }
  }
  return true;
}
}  // namespace

CDemoSession::CDemoSession(const SDemoOptions& o) : mOptions(o)
{
  // The data: the build's, under the data root's where it has its own. The world is named in
  // its directory.
  if (!o.mDataRoot.empty())
  {
    MakeScratch();
    std::error_code ec;
    fs::directory_iterator entries(o.mDataRoot, ec);
    if (ec)
      NoteUnreadable(mUnreadable, o.mDataRoot, ec);
  }
  const std::string& build = o.mDataDir;
  SHostDirectories dirs;
  auto dataDir = [&](const std::string& buildDir, const char* kind) {
    return DataDir(buildDir, o.mDataRoot, kind, mScratch, mUnreadable, mLongestData);
  };
  dirs.mSystem = dataDir(build + "/System", "System");
  dirs.mTextures = dataDir(build + "/Textures", "Textures");
  dirs.mEffectors = dataDir(o.mScriptsDir, "Effectors") + "/";
  dirs.mEffectorsHW = dataDir(o.mHWScriptsDir, "EffectorsHW");
  if (!dirs.mEffectorsHW.empty())
    dirs.mEffectorsHW += "/";
  dirs.mWorlds = dataDir(build + "/Worlds", "Worlds");
  dirs.mModels = dataDir(build + "/Models", "Models");
  dirs.mTerrains = dataDir(build + "/Terrains", "Terrains");
  mWorldName = "sample.ylv";
  if (!o.mWorld.empty())
  {
    const fs::path world(o.mWorld);
    dirs.mWorlds = world.has_parent_path() ? world.parent_path().string() : ".";
    mWorldName = world.filename().string();
  }
  mWorldPath = (fs::path(dirs.mWorlds) / mWorldName).string();
  // The selection text names the back-end's driver: Parvane's system OpenGL, any Direct3D adapter.
  const bool direct3d = o.mPlugin.find("Quillax") != std::string::npos;
  dirs.mDriverName = direct3d ? "Quillax.Auto" : "Parvane.Opengl32";

  mpHost = new CHostStandIn(dirs);
  mpHost->mConsole.mbEcho = o.mbEcho;
  mpHost->mConsole.mbEchoQuiet = o.mbQuiet;
  // The timeline begins before the renderer does: its generator is seeded from the clock.
  ClockAt(0);
  mpHost->mVariables.Define("vid_width", std::to_string(o.mWidth).c_str());
  mpHost->mVariables.Define("vid_height", std::to_string(o.mHeight).c_str());
  mpHost->mVariables.Define("vid_fullscreen", "0");
  mpHost->mVariables.Define("vid_colordepth", "32");
}

CDemoSession::~CDemoSession()
{
  if (mpRenderer && mpRenderer->mfIsOpen())
    mpRenderer->mfClose(0);
  delete mpRenderer;
  if (mpPlugin)
    HostUnloadPlugin(*mpPlugin);
  delete mpPlugin;
  delete mpHost;
  if (!mScratch.empty())
  {
    std::error_code ec;
    fs::remove_all(mScratch, ec);
  }
  {
    CSignalsHeld held;
    ForgetTree(mnScratchRecord);
  }
  if (mnScratchLock >= 0)
    close(mnScratchLock);
  if (mnTempFolder >= 0)
    close(mnTempFolder);
}

// The scratch folders of runs that ended without their destructor (a signal, a crash) are
// found by their lock: a run holds the lock of its folder's ".lock" for as long as it lives, and
// the system releases it however the run ends. A folder is made under a hidden name and renamed
// once its lock is held, so that no clean-up ever sees a run's folder unlocked. A folder whose
// lock can be taken is stale, and so is one without a lock: a hidden one (empty: its maker was
// ended before it made its lock; the maker, if it still runs, finds it gone and makes another),
// and a visible one that lost its lock to a clean-up that was cut short (a removal takes the lock
// with the rest, in no set order): a live run's visible folder always holds its lock file. Every
// folder of another user's is left alone: root could lock and remove any, but they are not its to
// clear. A run ended by SIGINT, SIGTERM, SIGHUP or SIGQUIT removes its own (MakeScratch); SIGKILL
// or a crash, also in the middle of that removal, leaves it for the next run.
static const char kScratchPrefix[] = "ydemo-data-";

static void ClearStaleScratch(const fs::path& temp)
{
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(temp, ec))
  {
    const std::string name = e.path().filename().string();
    const bool hidden = name.compare(0, 1, ".") == 0;
    if (name.compare(hidden ? 1 : 0, sizeof(kScratchPrefix) - 1, kScratchPrefix) ||
        !e.is_directory(ec) || e.is_symlink(ec))
      continue;
    // Only the user's own: root may lock and remove any user's, which are not its to clear.
    struct stat st;
    if (lstat(e.path().c_str(), &st) != 0 || st.st_uid != geteuid())
      continue;
    const int fd = open((e.path() / ".lock").c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    // A hidden one without a lock goes only while it is empty, in one step: its maker may be
    // making its lock, and a removal that had opened the folder would take with it whatever the
    // maker puts in once it has its name.
    if (fd < 0 && errno == ENOENT && hidden)
      rmdir(e.path().c_str());
    else if (fd < 0 ? errno == ENOENT : !flock(fd, LOCK_EX | LOCK_NB))
      fs::remove_all(e.path(), ec);
    if (fd >= 0)
      close(fd);
  }
}

void CDemoSession::MakeScratch()
{
  // The temporary folder as common tools take it: $TMPDIR when it is set and not empty, else /tmp.
  const char* const env = getenv("TMPDIR");
  const fs::path temp = env && *env ? env : "/tmp";
  const std::string named = "the temporary folder " + temp.string() + " ($TMPDIR, else /tmp)";
  mTempFolder = named;
  std::error_code ec;
  const fs::file_status status = fs::status(temp, ec);
  if (status.type() == fs::file_type::not_found)
    mScratchError = named + " is not there";
  else if (ec)
    mScratchError = named + " cannot be looked at: " + ec.message();
  else if (!fs::is_directory(status))
    mScratchError = named + " is not a folder";
  if (!mScratchError.empty())
    return;
  ClearStaleScratch(temp);
  // The folder is recorded from its making on, under its hidden name and then its own, so that a
  // signal that ends the run (SIGINT, SIGTERM, SIGHUP, SIGQUIT) removes it as the tools' writes
  // remove their temporaries.
  mnTempFolder = open(temp.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (mnTempFolder < 0)
  {
    mScratchError = named + " cannot be opened: " + strerror(errno);
    return;
  }
  // A clean-up of a parallel run may take the hidden folder between its making and its lock; a
  // few tries with new names get past that.
  for (int attempt = 0; attempt < 8; attempt++)
  {
    std::string made = (temp / ("." + std::string(kScratchPrefix) + "XXXXXX")).string();
    {
      CSignalsHeld held;
      if (!mkdtemp(made.data()))
      {
        mScratchError = named + " takes no new folder: " + strerror(errno);
        return;
      }
      mnScratchRecord = RecordTree(mnTempFolder, fs::path(made).filename().string());
    }
    const std::string name = (temp / (kScratchPrefix + made.substr(made.size() - 6))).string();
    const int fd = open((fs::path(made) / ".lock").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                        0600);
    const bool locked = fd >= 0 && !flock(fd, LOCK_EX | LOCK_NB);
    if (locked)
      PauseAt("locked", "ydemo-data");
    bool renamed = false;
    if (locked)
    {
      CSignalsHeld held;
      renamed = !renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE);
      if (renamed)
      {
        ForgetTree(mnScratchRecord);
        mnScratchRecord = RecordTree(mnTempFolder, fs::path(name).filename().string());
      }
    }
    // A clean-up that found the hidden folder before its lock was made may have removed the lock
    // file just as the folder took its name: a folder whose lock file is not the one held looks
    // stale to the next run, which would remove it under this run's feet, so it goes, and another
    // is made.
    struct stat lock, named;
    const bool kept = renamed && fstat(fd, &lock) == 0 &&
                      fstatat(mnTempFolder, (fs::path(name).filename() / ".lock").c_str(), &named,
                              AT_SYMLINK_NOFOLLOW) == 0 &&
                      lock.st_dev == named.st_dev && lock.st_ino == named.st_ino;
    if (kept)
    {
      mScratch = name;
      mnScratchLock = fd;
      PauseAt("scratch", "ydemo-data");
      return;
    }
    // A folder still ours goes; one whose lock a clean-up holds is the clean-up's to remove.
    if (renamed)
      fs::remove_all(name, ec);
    else if (locked)
      fs::remove_all(made, ec);
    {
      CSignalsHeld held;
      ForgetTree(mnScratchRecord);
    }
    if (fd >= 0)
      close(fd);
  }
  mScratchError = named + " gave no folder that stayed locked";
}

bool CDemoSession::Construct()
{
  if (!mOptions.mDataRoot.empty() && mScratch.empty())
  {
    mError = "cannot make a scratch folder for the data root " + mOptions.mDataRoot + ": " +
             mScratchError;
    return false;
  }
  // The renderer takes no path longer than its limit: the data under a temporary folder whose
  // own path is too long would be missing from the frame, a file at a time.
  if (mLongestData.size() > (size_t)HOST_MAX_PATH - 1)
  {
    mError = "cannot make a scratch folder for the data root " + mOptions.mDataRoot + ": " + mTempFolder +
             " is too long: the data's path " + mLongestData + " would have " +
             std::to_string(mLongestData.size()) + " characters, more than the renderer's " +
             std::to_string(HOST_MAX_PATH - 1);
    return false;
  }
  if (!mUnreadable.empty())
  {
    mError = "the data root " + mOptions.mDataRoot + ": " + mUnreadable;
    return false;
  }
  mpPlugin = new SHostPlugin(HostLoadPlugin(mOptions.mPlugin.c_str()));
  if (!mpPlugin->pfnConstructor)
  {
    mError = "cannot load " + mOptions.mPlugin + ": " + mpPlugin->mError;
    return false;
  }
  mpRenderer = mpPlugin->pfnConstructor(0, 0, &mpHost->mServices);
  if (!mpRenderer)
  {
    mError = "the plug-in made no renderer";
    return false;
  }
  // The options' settings, over the demo's own and over the renderer's defaults: each names a
  // variable someone defines, with a value it can hold. The window's sides take what --size
  // takes; whatever size the renderer then opens at, the frames are read back at it.
  for (const auto& setting : mOptions.mSettings)
  {
    const char* const name = setting.first.c_str();
    const SHostCVar* var = mpHost->mVariables.Find(name);
    int side = 0;
    if (!var)
      mError = "no console variable " + setting.first + " (--set)";
    else if (HoldsNumber(*var) && !IsNumber(setting.second.c_str()))
      mError = "--set " + setting.first + "=" + setting.second + ": " + setting.first +
               " holds a number, not '" + setting.second + "'";
    else if ((!strcasecmp(name, "vid_width") || !strcasecmp(name, "vid_height")) &&
             !ParseCount(setting.second.c_str(), kDemoMaxSide, &side))
      mError = "--set " + setting.first + "=" + setting.second + ": " + setting.first +
               " is a side of the window, a whole number from 1 to " +
               std::to_string(kDemoMaxSide) + " (--size WxH sets both)";
    if (!mError.empty())
    {
      mbBadSetting = true;
      return false;
    }
    mpHost->mVariables.Set(setting.first.c_str(), setting.second.c_str());
  }
  return true;
}

bool CDemoSession::Open()
{
  if (!mpRenderer && !Construct())
    return false;
  mnLiveBeforeOpen = mpHost->mMemory.LiveBlocks();
  if (!mpRenderer->mfOpen("Yelvar demo"))
  {
    mError = "the renderer did not open";
    return false;
  }
  return true;
}

void CDemoSession::ClockAt(float seconds)
{
  if (mOptions.mFrameStep > 0)
    mpHost->FixClock(seconds);
}

// The world's brushes with contents become the host's, each side answering a trace with its
// texinfo's name, flags (the sky's among them, as the world's loader left them) and effector.
static void TakeBrushes(const CModel* world, CHostStandIn& host)
{
  host.mBrushes.clear();
  if (!world || world->mType != MODEL_BSP)
    return;
  const CModelBsp* bsp = static_cast<const CModelBsp*>(world);
  for (int b = 0; b < bsp->mnBrushes; b++)
  {
    const SBspBrush& brush = bsp->mBrushes[b];
    if (!brush.mContents || brush.mnSides < 1)
      continue;
    CHostStandIn::SBrush out;
    out.mContents = brush.mContents;
    for (int i = 0; i < brush.mnSides; i++)
    {
      const SBspBrushSide& side = bsp->mBrushSides[brush.mnFirstSide + i];
      CHostStandIn::SBrushSide s{};
      memcpy(s.mNormal, side.mpPlane->mNormal, sizeof(s.mNormal));
      s.mDist = side.mpPlane->mDist;
      s.mSurface.mFlags = side.mpTexInfo->mFlags;
      s.mSurface.mpEffector = side.mpTexInfo->mpEffector;
      snprintf(s.mSurface.mName, sizeof(s.mSurface.mName), "%s",
               side.mpTexInfo->mName ? side.mpTexInfo->mName : "");
      out.mSides.push_back(s);
    }
    host.mBrushes.push_back(std::move(out));
  }
}

CModel* CDemoSession::LoadWorld()
{
  const size_t before = mpHost->mConsole.Count();
  CModel* world = mpRenderer->mfLoadModel(mWorldName.c_str(), 0);
  TakeBrushes(world && world->mbLoaded ? world : nullptr, *mpHost);
  if (world && world->mbLoaded)
    return world;
  // The loader's errors and warnings, each on its line (unless the console has echoed them
  // already), and for a file that is not a pack the pack's own reason after the loader's "not
  // found".
  mError = "the world " + mWorldName + " did not load";
  for (const SConsoleMessage& m : mpHost->mConsole.MessagesSince(before))
    if ((m.IsError() || m.IsWarning()) && !mpHost->mConsole.mbEcho)
    {
      std::string text = m.mText;
      while (!text.empty() && text.back() == '\n')
        text.pop_back();
      mError += "\n  " + text;
    }
  // The program's own pack reader (the plug-in has its copy) runs on the session's host for this
  // one question, and leaves whatever the process's services were as they were.
  CHostMemory* const memory = gpMemory;
  CHostConsole* const console = gpConsole;
  gpMemory = mpHost->mServices.mpMemory;
  gpConsole = mpHost->mServices.mpConsole;
  char why[1024];
  if (!ResFileOpens(mWorldPath.c_str(), why, sizeof(why)))
    mError += std::string("\n  ") + mWorldPath + ": " + why;
  // A file that cannot be read: the system's reason.
  const std::string fault = ToolReadFault(mWorldPath.c_str());
  if (!fault.empty())
    mError += "\n  " + mWorldPath + ": " + fault;
  gpMemory = memory;
  gpConsole = console;
  return nullptr;
}

void CDemoSession::Frame(SHostView& view, float time, std::vector<unsigned char>* pixels)
{
  const float* c = mOptions.mClear;
  mpRenderer->mfLock(0, 0.0f, time, time);
  mpRenderer->mfClearColor(3, c[0], c[1], c[2], 1.0f);
  mpRenderer->mfRenderFrame(&view);
  if (mOverlay)
    mOverlay();
  // The host's 2D layer is whole before the frame is read back and shown: what it queued
  // (effectors, text) is drawn now, not left for the next frame.
  mpRenderer->mfFlush2D(0);
  if (pixels)
  {
    // The renderer reads back at its own size, not the options'.
    pixels->assign((size_t)Width() * Height() * 4, 0);
    mpRenderer->mfReadPixels(pixels->data());
    // The frame as the window shows it: opaque. What blending left in the frame buffer's alpha
    // (GL keeps it, a Direct3D back buffer has none) would show through as paler patches.
    for (size_t i = 3; i < pixels->size(); i += 4)
      (*pixels)[i] = 255;
  }
  mpRenderer->mfUnLock();
}

int CDemoSession::Width() const
{
  return mpRenderer && mpRenderer->mfIsOpen() ? mpRenderer->mWidth : mOptions.mWidth;
}

int CDemoSession::Height() const
{
  return mpRenderer && mpRenderer->mfIsOpen() ? mpRenderer->mHeight : mOptions.mHeight;
}

SHostView CDemoSession::View(const float* camera) const
{
  SHostView v{};
  v.mViewport[2] = Width();
  v.mViewport[3] = Height();
  v.mFovX = kFovX;
  v.mFovY = 2.0f * atanf(tanf(kFovX * kPi / 360.0f) * (float)Height() / (float)Width()) * 180.0f /
            kPi;
  memcpy(v.mOrigin, camera, sizeof(v.mOrigin));
  memcpy(v.mAngles, camera + 3, sizeof(v.mAngles));
  v.mContents = mpHost->ContentsAt(v.mOrigin);
  return v;
}

bool ParseCamera(const char* text, float* out)
{
  float camera[6];
  const char* at = text;
  for (int k = 0; k < 6; k++)
  {
    const char* end = nullptr;
    if (!ParseFiniteAt(at, &camera[k], &end) || *end != (k < 5 ? ',' : '\0'))
      return false;
    at = end + 1;
  }
  memcpy(out, camera, sizeof(camera));
  return true;
}

// A decimal count from 1 to `most` at the start of `text`; its end in `end`.
static bool ParseCountAt(const char* text, int most, int* value, const char** end)
{
  if (!text || !isdigit((unsigned char)*text))
    return false;
  errno = 0;
  char* stop = nullptr;
  const long v = strtol(text, &stop, 10);
  if (errno || v < 1 || v > most)
    return false;
  *value = (int)v;
  *end = stop;
  return true;
}

bool ParseCount(const char* text, int most, int* value)
{
  const char* end = nullptr;
  return ParseCountAt(text, most, value, &end) && !*end;
}

bool ParseSize(const char* text, int* width, int* height)
{
  const char* end = nullptr;
  int w = 0, h = 0;
  if (!ParseCountAt(text, kDemoMaxSide, &w, &end) || *end != 'x' ||
      !ParseCountAt(end + 1, kDemoMaxSide, &h, &end) || *end)
    return false;
  *width = w, *height = h;
  return true;
}

bool ParseStep(const char* text, float* seconds)
{
  const char* end = nullptr;
  float v = 0;
  if (!ParseFiniteAt(text, &v, &end) || *end || v <= 0)
    return false;
  // The bound holds for the number as written, not as a float or a double rounds it (3600.0001 is
  // 3600 to a float): read rounding upward, a number above the bound, however little, stays above
  // it, and the bound itself stays the bound.
  const int rounding = fegetround();
  fesetround(FE_UPWARD);
  const double up = strtod(text, nullptr);
  fesetround(rounding);
  if (up > kDemoMaxStep)
    return false;
  *seconds = v;
  return true;
}

bool ParseSetting(const char* text, std::pair<std::string, std::string>* setting)
{
  const char* eq = text ? strchr(text, '=') : nullptr;
  if (!eq || eq == text)
    return false;
  *setting = {std::string(text, eq), std::string(eq + 1)};
  return true;
}

void DefineDemoSettings(CDemoSession& session)
{
  // The sample models cast stencil shadows.
  session.mpHost->mVariables.Define("r_Shadows", "1");
  session.mpHost->mVariables.Define("vid_stencildepth", "8");
}

SDemoResult RunDemo(const SDemoOptions& o)
{
  SDemoResult r;
  std::vector<unsigned char> frame;
  bool ok = false;
  std::error_code ec;
  // What the options name must be there: a typo is a failure, not an empty frame.
  if (!o.mDataRoot.empty() && !fs::is_directory(o.mDataRoot, ec))
    return Fail(r, "no data folder " + o.mDataRoot);
  if (!o.mWorld.empty() && !fs::is_regular_file(o.mWorld, ec))
    return Fail(r, "no world file " + o.mWorld);
  // The frames are one output, kept when the run succeeds: a run that fails leaves none, nor the
  // shots folder it made (the set's, which goes after the frames in it), and none may be the world
  // or the plug-in that it reads.
  COutputSet output;
  output.mfReads(o.mPlugin);
  if (!o.mWorld.empty())
    output.mfReads(o.mWorld);
  // Where the frames go must take them before any is rendered: the shots folder is made (or
  // opened) and held by the writer's walk; the saved frame's folder must be there and take it.
  const THeld shots = o.mShotsDir.empty() ? nullptr : HoldOutputFolder(o.mShotsDir);
  if (!o.mShotsDir.empty() && !shots)
    return Fail(r, FileOutputError());
  const fs::path outFolder = fs::path(o.mOutput).parent_path();
  if (!outFolder.empty() && !fs::is_directory(outFolder, ec))
    return Fail(r, "no folder " + outFolder.string() + " for " + o.mOutput);
  if (!CheckOutputFile(o.mOutput))
    return Fail(r, FileOutputError());
  {
    // Open, load the world, draw; a restart keeps what is loaded and re-creates the device.
    CDemoSession session(o);
    DefineDemoSettings(session);
    CModel* world = session.Open() ? session.LoadWorld() : nullptr;
    ok = world && RunFrames(session, world, r, &frame, shots);
    if (ok)
    {
      // The restart; the timeline starts again with it.
      session.mpRenderer->mfClose(1);
      session.ClockAt(0);
      ok = session.mpRenderer->mfOpen("Yelvar demo") != 0;
      if (!ok)
        session.mError = "the renderer did not reopen after the restart";
      else
        ok = RunFrames(session, world, r, nullptr, shots);
    }
    if (!session.mError.empty())
      Fail(r, session.mError);
    if (session.mbBadSetting)
      r.mExitCode = 2;
    r.mnLiveBeforeOpen = session.mnLiveBeforeOpen;
    if (session.mpRenderer && session.mpRenderer->mfIsOpen())
      session.mpRenderer->mfClose(0);
    r.mnLiveAfterClose = session.mpHost->mMemory.LiveBlocks();
  }
  if (ok && !WritePNG(o.mOutput, r.mWidth, r.mHeight, frame.data()))
  {
    ok = false;
    Fail(r, FileOutputError());
  }
  const std::string unreported = ok && o.mReport ? o.mReport(r) : "";
  if (!unreported.empty())
  {
    ok = false;
    Fail(r, unreported);
  }
  if (ok && !output.mfKeep())
  {
    ok = false;
    Fail(r, FileOutputError());
  }
  if (ok)
    r.mExitCode = 0;
  return r;
}
