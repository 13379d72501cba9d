// Orders of host calls on a renderer plug-in, played against a model of what the host has given it.
// A step is one host call (or a frame); the model knows, after each step, the scene the host asks
// for: the current world, its pictures with their texels, entities, lamps, light styles, the
// fog, the clock and console variables. Each order plays in a process that starts clean (the test
// program executed again for it, so that a crash or a sanitizer report ends only that process, and
// no process forks another that already runs the driver's threads), and every frame it draws is
// compared with the frame of a fresh renderer given the same scene after one clean open, drawn in
// a process of its own too; the pictures made from the host's texels and the video surface must
// show those texels. The host's live blocks and descriptors are back at their baseline after
// every full close and at none once the renderer is deleted. A failing order shrinks to the
// shortest order that fails the same way, printed as the list of steps below, which pastes into a
// test.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// ---- the tables the steps name (their places in a step) ----

const int kOrderWorldCount = 3, kOrderModelCount = 3, kOrderTextureNameCount = 5;
const int kOrderEffectorCount = 3, kOrderPictureCount = 4, kOrderShotCount = 7;
const int kOrderTextureSlots = 3, kOrderEffectorSlots = 2, kOrderSpots = 5, kOrderLamps = 7;
const int kOrderVariables = 34, kOrderFreeFlagCount = 16, kOrderClockStepCount = 4;
const int kOrderStyleTables = 10, kOrderViewEdgeCount = 12, kOrderEdgeCallCount = 45;

// Each table's last name is one nothing answers ("Order/missing..."): its load fails, or gives
// the default.
extern const char* const kOrderWorlds[kOrderWorldCount];
extern const char* const kOrderModels[kOrderModelCount];
// The texture names end with one more after it, the font's picture, which the seeds' orders
// choose from none of: the first kOrderSeededTextureNames are theirs.
extern const char* const kOrderTextureNames[kOrderTextureNameCount];
const int kOrderSeededTextureNames = 4;
const int kOrderProcedurePicture = 2;  // the place of a procedure's picture among them
extern const char* const kOrderEffectors[kOrderEffectorCount];
// Effectors the sample world and models draw through, each with the kind their loaders ask for
// it with, so that the host's ask hands it their record: a step names them after the table
// above (mfEfForName's effector kOrderEffectorCount + i). The seeds' orders choose them too, but
// for the procedures' surfaces, whose pictures move from frame to frame whoever draws them.
struct SOrderWorldEffector
{
  const char* mName;
  int mType;                 // mfEfForName's type
  bool mbProcedure = false;  // its picture is a procedure's
};
const int kOrderWorldEffectorCount = 9;
extern const SOrderWorldEffector kOrderWorldEffectors[kOrderWorldEffectorCount];
// The name of a step's effector, of either table, and the type the host asks for it with (1 for
// those of the first table); the effector of a name, of either table.
const char* OrderEffectorName(int effector);
int OrderEffectorType(int effector);
int OrderEffectorOf(const char* name);
// The effector the edge call "mfCopyEf then mfFreeEf of the copy" asks for and keeps.
extern const char kOrderCopiedEffector[];
// The texture name of kOrderTextureNames that an effector's compile loads under the effector's
// own name (an automatic effector's picture, the brick's map), which stays loaded when the
// effector goes; -1 for none.
int OrderTextureOfEffector(const char* effector);
// Whether anything answers a name of the tables.
bool OrderNameAnswers(const char* name);
// The texels the host gives: kOrderPictureSide square, blue, green, red and alpha, rows from the
// first.
extern const char* const kOrderPictures[kOrderPictureCount];
const int kOrderPictureSide = 16;
const unsigned char* OrderPictureTexels(int picture);
// Every value a host may pass to mfFreeResources: the flags, the unused bits and the extremes.
extern const int kOrderFreeFlags[kOrderFreeFlagCount];
// The seconds the host's clock moves forward by.
extern const float kOrderClockSteps[kOrderClockStepCount];
const float kOrderStartTime = 0.5f;  // the host's clock until it moves

struct SOrderShot
{
  const char* mName;
  float mCamera[6];          // x, y, z, pitch, yaw, roll
  int mWorld;                // the world it looks at (or none)
};
extern const SOrderShot kOrderShots[kOrderShotCount];
// Where the entities of the spots stand: the hall's spots, then places at the edges of a float
// (not a number, and beyond every world).
extern const float kOrderPlaces[kOrderSpots][3];

struct SOrderLamp
{
  float mOrigin[3];
  float mColor[3];           // 0 to 1 a channel
  float mRadius;
};
// The hall's lamps, then lamps at the edges of a float (a colour not a number, an endless
// radius, an origin not a number).
extern const SOrderLamp kOrderLampLights[kOrderLamps];

// What a frame's view may carry at the edges of a float besides its shot's camera (row 0 none):
// its time, its eye, its angles and its field of view not a number, endless or huge.
struct SOrderViewEdge
{
  const char* mName;
  int mField;                // order::EOrderViewField
  float mValue;
};
extern const SOrderViewEdge kOrderViewEdges[kOrderViewEdgeCount];

// Host calls at their edges, each played by the step Edge: sizes of nothing, negative and huge,
// colours not a number and endless, the defaults built and the render items cleared outside a
// frame, frees of effectors the world draws with and handles used after their free. A call
// needs what its mNeeds says of the host's state; each leaves that state as it was (a call the
// host's state records says so in mEffect). The calls of the group EDGE_LIFETIME (the world's
// effectors freed by the host, texture handles kept past a full close) leave the seeded orders
// when YELVAR_ORDER_LIFETIME is 0. A call that asks for an effector by name and frees it at once
// (mEffector) is the host's ask and free of the steps mfEfForName and mfFreeEf: it plays while no
// slot holds that effector (whose record the ask would hand back, and the free take from the
// slot), and leaves the renderer as if never asked. The uses of stale handles play outside a
// frame only (a frame may make a record at a kept handle's address).
enum EOrderEdgeNeeds
{
  EDGE_ANY = 0,
  EDGE_OPEN = 0x1,           // an open renderer
  EDGE_MADE = 0x2,           // a made texture in a slot (the first)
  EDGE_VIDEO = 0x4,          // a video surface
  EDGE_NO_VIDEO = 0x8,       // none
  EDGE_EFFECTOR = 0x10,      // an effector in a slot (the first)
  EDGE_STALE_TEXTURE = 0x20, // texture handles kept past their free (SOrderHost::mbStaleTexture)
  EDGE_STALE_EFFECTOR = 0x40,  // effector handles likewise (SOrderHost::mbStaleEffector)
  EDGE_LIFETIME = 0x80,      // of the lifetime group
};
enum EOrderEdgeEffect
{
  EDGE_KEEPS,                // the host's state stays
  EDGE_FREES_EFFECTOR,       // mfFreeEf of the first effector slot, as the step mfFreeEf
};
struct SOrderEdgeCall
{
  const char* mName;
  int mNeeds;                // EOrderEdgeNeeds
  int mEffect;               // EOrderEdgeEffect
  const char* mEffector = nullptr;  // asked for (by the kind of either effector table) and freed
  int mLightmap = -1;        // the ask's lightmap page
};
extern const SOrderEdgeCall kOrderEdgeCalls[kOrderEdgeCallCount];

// The fogs a host sets for the frames that follow (row 0 none, as before any): fogs that show,
// and fogs whose range is 0, ends at its start, below 0, not a number or endless, in every mode.
struct SOrderFog
{
  const char* mName;
  const char* mMode;         // the fog record's mode name
  float mColor[3];
  float mRange;
};
const int kOrderFogCount = 13;
extern const SOrderFog kOrderFogs[kOrderFogCount];

struct SOrderVariable
{
  const char* mName;
  const char* mValues[2];    // the default first
  bool mbWindow;             // read at the open: the host sets it only while the renderer is closed
};
extern const SOrderVariable kOrderVariableTable[kOrderVariables];

// ---- the steps ----

enum EOrderCall : uint8_t
{
  ORDER_OPEN,               // mfOpen
  ORDER_CLOSE,              // mfClose(mA): 1 a restart's close, 0 a full close
  ORDER_LOAD_WORLD,         // mfLoadModel of world mA
  ORDER_LOAD_MODEL,         // mfLoadModel of model mA
  ORDER_FREE,               // mfFreeResources(mA), mA one of kOrderFreeFlags
  ORDER_LOAD_TEXTURE,       // slot mA takes mfLoadTexture of name mB
  ORDER_LOAD_PAL_TEXTURE,   // slot mA takes mfLoadPalTexture of name mB
  ORDER_CREATE_TEXTURE,     // slot mA takes mfCreateTexture with picture mB, named mC of the
                            // texture names (-1: the slot's own name, which nothing answers)
  ORDER_UPLOAD_TEXTURE,     // mfUploadTexture of picture mB to slot mA's handle
  ORDER_UPDATE_TEXTURE,     // mfUpdateTexture of picture mB to slot mA's record
  ORDER_CREATE_VIDEO,       // mfCreateVideoSurface(16, 16, 32)
  ORDER_UPDATE_VIDEO,       // mfUpdateVideoSurface with picture mA
  ORDER_FREE_VIDEO,         // mfFreeVideoSurface
  ORDER_EFFECTOR,           // slot mA takes mfEfForName of effector mB (OrderEffectorName), of
                            // lightmap page mC (-1: none), asked with the kind mD (-1: the one
                            // OrderEffectorType gives)
  ORDER_ENTITY,             // spot mA holds an entity of model mB
  ORDER_NO_ENTITY,          // spot mA holds none
  ORDER_LAMP,               // lamp mA shines
  ORDER_NO_LAMP,            // lamp mA is out
  ORDER_SET,                // console variable mA takes its value mB
  ORDER_STYLES,             // the light-style table of the frames that follow: mA of
                            // order::EOrderStyleTable
  ORDER_CLOCK,              // the host's clock moves forward by kOrderClockSteps[mA]
  ORDER_DRAW_2D,            // the pictures, effectors, text and lines drawn outside a frame
  ORDER_DRAW,               // a frame from shot mA, and from shot mC (-1: none) in a second view
                            // in its lower left quarter, compared with a fresh renderer's frame
                            // (and outside the quarter with its frame of the first view alone);
                            // its views carry the edge mB of kOrderViewEdges (0 none)
  // Handles given up, and kept past their free.
  ORDER_FREE_EFFECTOR,      // mfFreeEf of slot mA's handle, which the host keeps stale; mB 1:
                            // inside the next frame, after its first view (at once when no frame
                            // follows)
  ORDER_STALE_TEXTURES,     // every call that takes a texture handle, with the handles the host
                            // kept stale (SOrderHost::mbStaleTexture)
  ORDER_EDGE,               // the edge call mA of kOrderEdgeCalls: outside a frame (mB 0), or
                            // within a frame from shot mB - 1, which is not compared
  ORDER_FOG,                // mfSetFog of kOrderFogs[mA] for the frames that follow
};
const EOrderCall kOrderLastCall = ORDER_FOG;

struct SOrderStep
{
  EOrderCall mCall;
  int mA = 0, mB = 0, mC = -1;
  int mD = -1;               // the effector's kind, where a step asks with another than its table's
};
using TOrder = std::vector<SOrderStep>;

// Whether a step may make a texture or effector record, which may take the address of a handle
// the host kept past its free (the handle is then that record's): from the phase before it.
bool OrderStepMayMakeRecords(const SOrderStep& step, int phase);

// Whether a frame is compared with a fresh renderer's, from the host's state before it: not one
// whose view edge turns its camera (angles, field of view), which may then see what moves from
// frame to frame (trees, particles, procedures), nor one whose edge moves its eye once the
// process has grown trees that a fresh renderer never grew (SOrderHost::mbTreesApart): an eye
// not a number stands in the hall and looks at the yard's trees, whose shapes follow every tree
// the process grew before. It is drawn, and the frames after it are compared.
struct SOrderHost;
bool OrderFrameCompared(const SOrderStep& step, const SOrderHost& host);

// The steps by the calls they make, as the shrinker prints them. Names are those of the tables
// above; a name a table lacks fails the test that wrote it.
namespace order
{
// The light-style tables a host gives, as Styles prints them: every style at full strength (the
// host's table before any Styles step), none at all (a null table), every style dim, each style a
// colour of its own, and style 0 alone lit.
enum EOrderStyleTable
{
  full,
  none,
  dim,
  coloured,
  style0,
  bright,                   // every style 2.5
  negative,                 // -1
  huge,                     // 1e30
  not_a_number,             // not a number
  endless                   // infinity
};

// The fields of a view that kOrderViewEdges set.
enum EOrderViewField
{
  VIEW_EDGE_NONE,
  VIEW_EDGE_TIME,
  VIEW_EDGE_ORIGIN,
  VIEW_EDGE_ANGLES,
  VIEW_EDGE_FOV,
};

SOrderStep mfOpen();
SOrderStep mfClose(int restart);
SOrderStep mfLoadModel(const char* worldOrModel);
SOrderStep mfFreeResources(int flags);
SOrderStep mfLoadTexture(int slot, const char* name);
SOrderStep mfLoadPalTexture(int slot, const char* name);
SOrderStep mfCreateTexture(int slot, const char* picture);
SOrderStep mfCreateTexture(int slot, const char* picture, const char* name);
SOrderStep mfUploadTexture(int slot, const char* picture);
SOrderStep mfUpdateTexture(int slot, const char* picture);
SOrderStep mfCreateVideoSurface();
SOrderStep mfUpdateVideoSurface(const char* picture);
SOrderStep mfFreeVideoSurface();
SOrderStep mfEfForName(int slot, const char* effector, int lightmap = -1);
// The same asked with a kind of the host's choice (another than the kind its loaders ask with).
SOrderStep mfEfForName(int slot, const char* effector, int lightmap, int type);
SOrderStep Entity(int spot, const char* model);
SOrderStep NoEntity(int spot);
SOrderStep Lamp(int lamp);
SOrderStep NoLamp(int lamp);
SOrderStep Set(const char* variable, const char* value);
SOrderStep Styles(EOrderStyleTable table);
SOrderStep Clock(float seconds);
SOrderStep Draw2D();
SOrderStep Draw(const char* shot);
SOrderStep Draw(const char* shot, const char* second);
SOrderStep mfFreeEf(int slot);
SOrderStep mfFreeEfInFrame(int slot);
SOrderStep StaleTextures();
// A frame whose views carry an edge of kOrderViewEdges.
SOrderStep DrawEdged(const char* shot, const char* viewEdge);
SOrderStep DrawEdged(const char* shot, const char* second, const char* viewEdge);
// An edge call of kOrderEdgeCalls, outside a frame or within one from `shot`.
SOrderStep Edge(const char* call);
SOrderStep EdgeInFrame(const char* call, const char* shot);
// The fog of kOrderFogs named `fog` for the frames that follow.
SOrderStep Fog(const char* fog);
}  // namespace order

// One step as the C++ that makes it ("order::mfFreeResources(3)" without the namespace).
std::string OrderStepText(const SOrderStep& step);
// An order as a braced list of its steps, one a line.
std::string OrderText(const TOrder& order);
// An order as one word of a command line, and back; false for a word that is not one.
// Each step is "call.a.b.c", and ".d" after it when a step has one.
std::string OrderWord(const TOrder& order);
bool ParseOrderWord(const std::string& word, TOrder* order);

// ---- what the host has given ----

enum EOrderPhase
{
  PHASE_NEVER_OPENED,
  PHASE_OPEN,
  PHASE_CLOSED,             // after a restart's close or a full close
};

enum EOrderTextureKind
{
  TEXTURE_NONE,
  TEXTURE_LOADED,           // mName: a name of kOrderTextureNames
  TEXTURE_PALETTED,         // mName: likewise
  TEXTURE_MADE,             // mName: the make's (-1 the slot's own); mPicture: its current texels
};

struct SOrderTexture
{
  int mKind = TEXTURE_NONE;
  int mName = 0;
  int mPicture = 0;
};

// The host's side of the renderer after each step: the phase, and the scene the next frame asks
// for. A step that needs what the host lacks (a texture of an empty slot, a frame of a closed
// renderer) is not played, so that any part of an order is an order.
struct SOrderHost
{
  int mPhase = PHASE_NEVER_OPENED;
  // What is loaded, in the order it was loaded: worlds, models, textures by name or made, the
  // texels given to made ones, effectors.
  std::vector<SOrderStep> mLoads;
  SOrderTexture mTextures[kOrderTextureSlots];
  int mVideo = -1;                          // the video surface's picture; -1 none, -2 no frame yet
  int mEffectors[kOrderEffectorSlots] = {-1, -1};
  int mEntities[kOrderSpots] = {-1, -1, -1, -1, -1};  // a model of each spot, -1 for none
  // Handles the host kept past their free (texture handles past a full close or a free of
  // everything, effector handles past their free): stale, and used as such, until a step may
  // make a record (OrderStepMayMakeRecords).
  bool mbStaleTexture = false;
  bool mbStaleEffector = false;
  // The texture names (a bit for each of kOrderTextureNames) that an effector the host asked for
  // and let go may have left loaded, as the compile loaded them, until everything is freed: a
  // fresh renderer that never asked loads them anew (a paletted load a paletted picture), so the
  // host loads none of them by name meanwhile.
  unsigned mLeftLoaded = 0;
  // A world the process loaded was taken away with everything loaded (a free of everything, a
  // full close): its trees were grown from the generator the process shares, which a fresh
  // renderer given the loads after it never drew from, so that trees grown from now on take other
  // shapes than a fresh renderer's.
  bool mbTreesApart = false;
  bool mLamps[kOrderLamps] = {};
  int mVariables[kOrderVariables] = {};     // each variable's value, 0 its first (the default)
  int mStyles = order::full;                // the light-style table of the frames
  int mFog = 0;                             // the fog of the frames, of kOrderFogs
  float mTime = kOrderStartTime;            // the host's clock, seconds

  int World() const;                        // the current world; -1 for none
  // Whether the step is played from this state, and the state after it.
  bool Plays(const SOrderStep& step) const;
  void Apply(const SOrderStep& step);
  // The scene of a frame from `shot` (and `second`) with the view edge `edge`: the fresh
  // renderer's recipe, and its key among frames.
  std::string SceneKey(int shot, int second, int edge) const;
  // The first slot of a made texture, and of an effector; -1 when none.
  int FirstMade() const;
  int FirstEffector() const;
  // The slots whose handle an ask for `effector` gave (one record, whatever the lightmap page).
  int SlotsHolding(int effector) const;
};

// ---- playing orders ----

enum EOrderFailure
{
  ORDER_PASSED,
  ORDER_CRASHED,            // the process ended on a signal, with a status, or before the end
  ORDER_REFUSED,            // an open, a load or a make failed that a fresh renderer does
  ORDER_LEAKED,             // blocks or descriptors past the baseline after a full close or delete
  ORDER_DIFFERS,            // a frame is not the fresh renderer's
  ORDER_TEXELS,             // a made picture or the video surface does not show the host's texels
  ORDER_SPILLS,             // a second view drew outside its viewport
};

struct SOrderVerdict
{
  int mFailure = ORDER_PASSED;
  int mStep = -1;           // the step it failed at; the order's length for the end's checks
  std::string mMessage;
  std::vector<uint8_t> mGot, mWant;  // the frames of a difference (only mGot for texels)
  int mWidth = 0, mHeight = 0;       // and their size
};

// Plays orders through one plug-in, up to `processes` processes at a time. The frames of fresh
// renderers are kept by scene for the player's life: orders of one plug-in ask for many of the
// same.
class COrderPlayer
{
public:
  explicit COrderPlayer(const std::string& plugin, int processes = 1);

  SOrderVerdict Play(const TOrder& order);
  // Each order in a process of its own, and each fresh frame they need in one of its own.
  std::vector<SOrderVerdict> PlayAll(const std::vector<TOrder>& orders);
  // The shortest order found that fails as `order` does (the same kind of failure), within
  // `budget` plays.
  TOrder Shrink(const TOrder& order, const SOrderVerdict& verdict, int budget,
                SOrderVerdict* shrunk);

  int mnPlays = 0, mnFreshFrames = 0;

private:
  std::string mPlugin;
  int mnProcesses;
  std::map<std::string, std::vector<uint8_t>> mFreshFrames;  // by scene key: size, then pixels
};

const int kOrderWidth = 160, kOrderHeight = 120;

// The second view's quarter of a window: left, top (rows from the window's top), width, height.
void OrderSecondViewport(int width, int height, int* viewport);

// The order a seed gives: `length` steps chosen with weights that follow the host's state; edge
// calls of the lifetime group only with `lifetime`.
TOrder RandomOrder(uint32_t seed, int length, bool lifetime = true);

// Pixels with a channel that differs by more than `tolerance`.
int OrderDifferingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                         int tolerance);

// The program's entry when the test program is executed again as a player: its first argument is
// kOrderPlayerFlag. Returns the process's status.
extern const char kOrderPlayerFlag[];
int OrderPlayerMain(int argc, char** argv);
