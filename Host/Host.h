// The host stand-in: plays the engine that loads a renderer plug-in. It implements every service
// of the host record and lets tests and the demo look inside (live blocks per tag, the console's
// messages, the variable store).
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RenderDll/Common/Render3D.h"
#include "Shared/HostServices.h"

// Tagged allocator: counts live blocks per tag and can list what is still allocated.
class CHostMemoryStandIn : public CHostMemory
{
public:
  void* Alloc(size_t size, const char* tag) override;
  void* Realloc(void* block, size_t size, const char* tag) override;
  void Free(void* block) override;
  int Compact() override;

  int LiveBlocks(const char* tag) const;  // blocks allocated under this tag and not freed
  int LiveBlocks() const;                 // all tags
  std::map<std::string, int> LiveByTag() const;

  // When set, the allocation whose tag equals this text fails (returns null).
  std::string mFailTag;
  int mnCompacts = 0;

  CHostMemoryStandIn();

private:
  struct SBlockHeader;
  std::map<std::string, int, std::less<>> mLive;
  uint64_t mSerial;   // tells this host's blocks from those of an earlier host at the same address
};

// One message of the console.
struct SConsoleMessage
{
  enum EKind { Warning, Level, Error, CallStack };
  EKind mKind;
  int mLevel;        // the level of LevelPrintf, -1 for the others
  std::string mText;

  // The renderer prints its script and data warnings at level 3.
  static constexpr int kWarningLevel = 3;
  bool IsWarning() const { return mKind == Warning || (mKind == Level && mLevel == kWarningLevel); }
  bool IsError() const { return mKind == Error || mKind == CallStack; }
  // The message as one line "KIND: text" (CHostConsoleStandIn::Print), on `messages`, or on
  // `problems` for an error, a warning or a call stack; nothing for a text of line ends alone.
  void Print(FILE* messages, FILE* problems) const;
};

class CHostConsoleStandIn : public CHostConsole
{
public:
  void Warning(const char* format, ...) override;
  void LevelPrintf(int level, const char* format, ...) override;
  void ErrorPrintf(const char* format, ...) override;
  void AppendCallStack(const char* format, ...) override;

  // The latest messages, oldest first. The history is bounded (a demo's run prints about a
  // thousand lines; a fuzzer prints without end): beyond kHistory the oldest go.
  static constexpr size_t kHistory = 4096;
  std::deque<SConsoleMessage> mMessages;
  size_t mnDropped = 0;           // messages that left the history
  bool mbEcho = false;            // also print each message on stderr
  bool mbEchoQuiet = false;       // and then only warnings and errors
  bool mbThrowOnError = false;    // end the operation from ErrorPrintf by throwing the text

  // Every message since the host began, those that left the history included: a position to
  // read the messages of one operation from (MessagesSince).
  size_t Count() const { return mnDropped + mMessages.size(); }
  // The messages kept from position `count` on.
  std::vector<SConsoleMessage> MessagesSince(size_t count) const;
  // Every captured text of one kind joined, for comparisons in tests.
  std::string Texts(SConsoleMessage::EKind kind) const;
  std::string AllTexts() const;
  // Every kept message as one line "KIND: text", its kind by its meaning: "error", "warning" (a
  // warning, or a print at the warning level), "call stack" or "message"; the messages on
  // `messages`, the others on `problems`.
  void Print(FILE* messages, FILE* problems) const;
  void Clear()
  {
    mMessages.clear();
    mnDropped = 0;
  }

private:
  void Add(SConsoleMessage::EKind kind, int level, const char* format, va_list args);
};

// The path a refused name gives.
extern const char kHostNoPath[];

class CHostFileSystemStandIn : public CHostFileSystem
{
public:
  // The directory and the name joined; 0 with kHostNoPath in `out` for a name that climbs out of
  // the directory, and for a path longer than HOST_MAX_PATH - 1 characters, which the console
  // names.
  int MakePath(const char* name, const char* directory, char* out) override;
};

// Console-variable store: case-insensitive names; a change marks the record with VF_MODIFIED.
class CHostVariables
{
public:
  void Register(SHostCVar* var);
  void UnRegister(SHostCVar* var);
  SHostCVar* Find(const char* name);
  void Set(const char* name, const char* value);
  // A host-owned variable, created when missing, e.g. "vid_width".
  SHostCVar* Define(const char* name, const char* value);
  int Registered() const;  // variables the renderer has registered and not unregistered
  // Forgets a host-owned variable, as for an engine that never had it.
  void Remove(const char* name);

  // Every register ("+name") and unregister ("-name") call, in order.
  std::vector<std::string> mLog;

private:
  struct SEntry
  {
    SHostCVar mOwn{};                   // the host's record when the renderer lends none
    SHostCVar* mpVar = nullptr;         // the record in use
    std::unique_ptr<char[]> mValue;     // the text mStringValue points at
    std::string mName;
    bool mbRendererOwned = false;
  };
  static void Store(SEntry& entry, const char* value);
  SEntry* Lookup(const char* name);
  std::map<std::string, SEntry> mVars;  // by lower-case name
};

// Paths of the host's data directories.
struct SHostDirectories
{
  std::string mModels, mTextures, mSystem, mWorlds, mEffectors, mEffectorsHW, mTerrains;
  std::string mDriverName = "OpenGL";
};

// The host itself: one per process at a time, since the record's callbacks carry no context. The
// first one made chooses the process's heap policy and GL driver (Host/HostProcess.h), as the
// engine would, for the demo, the tests and the benchmarks alike.
class CHostStandIn
{
public:
  explicit CHostStandIn(const SHostDirectories& dirs = SHostDirectories());
  ~CHostStandIn();
  CHostStandIn(const CHostStandIn&) = delete;
  CHostStandIn& operator=(const CHostStandIn&) = delete;

  static CHostStandIn* Current() { return spCurrent; }

  // The machine's clock as every module reads it (the renderer's timings, its stencil speed test
  // and the seed of its generator): the real counter, or, once fixed, the host's timeline at
  // `seconds` until fixed again. The host's end gives the real counter back.
  void FixClock(double seconds);
  void FreeClock();

  CHostMemoryStandIn mMemory;
  CHostConsoleStandIn mConsole;
  CHostFileSystemStandIn mFiles;
  CHostVariables mVariables;
  SHostServices mServices{};

  int mTextX = 0, mTextY = 0;
  int mLastKey = 0;
  int mUseImageLib = 0;
  HWND mWindow = nullptr;
  SHostViewHit* mpViewHit = nullptr;
  // The material records, one per name, in one array that never moves: the renderer keeps
  // pointers to them and reads the first as the default material.
  static const int kMaxMaterials = 256;
  SHostMaterial mMaterialArray[kMaxMaterials]{};
  void* mpMaterials = mMaterialArray;
  int mnMaterials = 0;

  // The world the host stands in, as its traces see it: the loaded world's brushes (solid walls,
  // liquids, fog volumes), each a convex set of planes facing out. A trace stops on the nearest
  // brush whose contents its mask takes, answering the side it stops on (its plane and surface
  // record: name, flags with the sky's, effector); the eye takes the contents of the brushes
  // holding it.
  struct SBrushSide
  {
    float mNormal[3];
    float mDist;
    STraceSurface mSurface;
  };
  struct SBrush
  {
    int mContents;
    std::vector<SBrushSide> mSides;
  };
  std::vector<SBrush> mBrushes;
  // The contents of the brushes holding `point`; 0 outside them all.
  int ContentsAt(const float* point) const;
  // The engine's trace of a box (`mins`, `maxs` about the point; null for a point) from `start`
  // to `end` through the brushes of the content mask.
  void Trace(STraceResult* result, const float* start, const float* mins, const float* maxs,
             const float* end, int mask) const;

private:
  static CHostStandIn* spCurrent;
  bool mbClockFixed = false;
  SHostDirectories mDirs;
  char mDriverName[256];  // the renderer may write its selection back here
};

// A loaded plug-in: the library and its export.
struct SHostPlugin
{
  void* mpLibrary = nullptr;
  CRender3D* (*pfnConstructor)(int, int, SHostServices*) = nullptr;
  std::string mError;  // why loading failed
};

SHostPlugin HostLoadPlugin(const char* path);
void HostUnloadPlugin(SHostPlugin& plugin);
