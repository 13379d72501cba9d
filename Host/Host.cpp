#include "Host/Host.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <map>
#include <string_view>
#include <utility>

#include "Host/HostProcess.h"
#include "Platform/Win32/Clock.h"

// ---------------------------------------------------------------------------------------------
// Memory

struct CHostMemoryStandIn::SBlockHeader
{
  size_t mSize;
  int* mpLive;         // the tag's count in mLive; map nodes are stable
  uint64_t mSerial;    // of the host that made the block
  size_t mPad;         // keeps the user block 16-byte aligned
};

namespace
{
uint64_t sHostSerial;
}

CHostMemoryStandIn::CHostMemoryStandIn() : mSerial(++sHostSerial)
{
  static_assert(sizeof(SBlockHeader) % 16 == 0, "user blocks stay 16-byte aligned");
}

void* CHostMemoryStandIn::Alloc(size_t size, const char* tag)
{
  const std::string_view key = tag ? tag : "";
  if (!mFailTag.empty() && mFailTag == key)
    return nullptr;
  SBlockHeader* h = (SBlockHeader*)malloc(sizeof(SBlockHeader) + (size ? size : 1));
  if (!h)
    return nullptr;
  // Every block of the renderer comes through here: the tag is looked up without making a string
  // or a map node for it.
  auto it = mLive.find(key);
  if (it == mLive.end())
    it = mLive.emplace(std::string(key), 0).first;
  it->second++;
  h->mSize = size;
  h->mpLive = &it->second;
  h->mSerial = mSerial;
  return h + 1;
}

void* CHostMemoryStandIn::Realloc(void* block, size_t size, const char* tag)
{
  if (!block)
    return Alloc(size, tag);
  if (!mFailTag.empty() && mFailTag == (tag ? tag : ""))
    return nullptr;
  SBlockHeader* h = (SBlockHeader*)block - 1;
  SBlockHeader* n = (SBlockHeader*)realloc(h, sizeof(SBlockHeader) + (size ? size : 1));
  if (!n)
    return nullptr;
  n->mSize = size;
  return n + 1;
}

void CHostMemoryStandIn::Free(void* block)
{
  if (!block)
    return;
  SBlockHeader* h = (SBlockHeader*)block - 1;
  // A block of an earlier host (a renderer object outliving its test) counts in a map that is
  // gone: it is freed without being counted, and its stale count is not touched.
  if (h->mSerial == mSerial)
    (*h->mpLive)--;
  free(h);
}

int CHostMemoryStandIn::Compact()
{
  mnCompacts++;
  return 0;
}

int CHostMemoryStandIn::LiveBlocks(const char* tag) const
{
  auto it = mLive.find(tag);
  return it == mLive.end() ? 0 : it->second;
}

int CHostMemoryStandIn::LiveBlocks() const
{
  int n = 0;
  for (const auto& kv : mLive)
    n += kv.second;
  return n;
}

std::map<std::string, int> CHostMemoryStandIn::LiveByTag() const
{
  std::map<std::string, int> live;
  for (const auto& kv : mLive)
    if (kv.second)
      live.insert(kv);
  return live;
}

// ---------------------------------------------------------------------------------------------
// Console

void CHostConsoleStandIn::Add(SConsoleMessage::EKind kind, int level, const char* format,
                              va_list args)
{
  char text[8192];
  vsnprintf(text, sizeof(text), format, args);
  if (mMessages.size() >= kHistory)
  {
    mMessages.pop_front();
    mnDropped++;
  }
  mMessages.push_back({kind, level, text});
  const SConsoleMessage& m = mMessages.back();
  if (mbEcho && (!mbEchoQuiet || m.IsWarning() || m.IsError()))
  {
    // The engine's texts mostly end without a newline: each message ends its own line, so that
    // messages never run together.
    static const char* const kPrefix[] = {"warning: ", "", "error: ", "call stack: "};
    const size_t n = strlen(text);
    fprintf(stderr, "%s%s%s", kPrefix[kind], text, n && text[n - 1] == '\n' ? "" : "\n");
  }
}

std::vector<SConsoleMessage> CHostConsoleStandIn::MessagesSince(size_t count) const
{
  const size_t first = count > mnDropped ? count - mnDropped : 0;
  return first < mMessages.size()
             ? std::vector<SConsoleMessage>(mMessages.begin() + (long)first, mMessages.end())
             : std::vector<SConsoleMessage>();
}

void CHostConsoleStandIn::Warning(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  Add(SConsoleMessage::Warning, -1, format, args);
  va_end(args);
}

void CHostConsoleStandIn::LevelPrintf(int level, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  Add(SConsoleMessage::Level, level, format, args);
  va_end(args);
}

void CHostConsoleStandIn::ErrorPrintf(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  Add(SConsoleMessage::Error, -1, format, args);
  va_end(args);
  if (mbThrowOnError)
    throw "host: fatal error";
}

void CHostConsoleStandIn::AppendCallStack(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  Add(SConsoleMessage::CallStack, -1, format, args);
  va_end(args);
}

std::string CHostConsoleStandIn::Texts(SConsoleMessage::EKind kind) const
{
  std::string all;
  for (const SConsoleMessage& m : mMessages)
    if (m.mKind == kind)
      all += m.mText;
  return all;
}

std::string CHostConsoleStandIn::AllTexts() const
{
  std::string all;
  for (const SConsoleMessage& m : mMessages)
    all += m.mText;
  return all;
}

void SConsoleMessage::Print(FILE* messages, FILE* problems) const
{
  const char* kind = IsWarning()           ? "warning"
                     : mKind == Error      ? "error"
                     : mKind == CallStack  ? "call stack"
                                           : nullptr;
  size_t first = mText.find_first_not_of('\n'), last = mText.find_last_not_of('\n');
  if (first == std::string::npos)
    return;
  // What went before comes first where both streams meet.
  if (kind)
    fflush(messages);
  fprintf(kind ? problems : messages, "%s: %s\n", kind ? kind : "message", mText.substr(first, last - first + 1).c_str());
}

void CHostConsoleStandIn::Print(FILE* messages, FILE* problems) const
{
  for (const SConsoleMessage& m : mMessages)
    m.Print(messages, problems);
}

// ---------------------------------------------------------------------------------------------
// Paths

// A name that is absolute or has a ".." component could reach outside the directory.
static bool NameClimbsOut(const char* name)
{
  if (name[0] == '/' || name[0] == '\\' || (isalpha((unsigned char)name[0]) && name[1] == ':'))
    return true;
  const char* p = name;
  while (*p)
  {
    const char* end = p;
    while (*end && *end != '/' && *end != '\\')
      end++;
    if (end - p == 2 && p[0] == '.' && p[1] == '.')
      return true;
    p = *end ? end + 1 : end;
  }
  return false;
}

// What a refused name gives: a path that no open finds (a folder inside a device file), so that a
// caller that goes on opens nothing, rather than the working directory an empty path stands for.
const char kHostNoPath[] = "/dev/null/no-path";

int CHostFileSystemStandIn::MakePath(const char* name, const char* directory, char* out)
{
  snprintf(out, HOST_MAX_PATH, "%s", kHostNoPath);
  if (!name || NameClimbsOut(name))
    return 0;
  const bool inDirectory = directory && *directory;
  const size_t len = inDirectory ? strlen(directory) : 0;
  const bool hasSlash = inDirectory && (directory[len - 1] == '/' || directory[len - 1] == '\\');
  const char* joint = inDirectory && !hasSlash ? "/" : "";
  const int n = snprintf(nullptr, 0, "%s%s%s", inDirectory ? directory : "", joint, name);
  if (n < 0 || n >= HOST_MAX_PATH)
  {
    if (CHostStandIn* host = CHostStandIn::Current())
      host->mConsole.Warning("MakePath: <%s%s%s> is longer than %d characters\n",
                             inDirectory ? directory : "", joint, name, HOST_MAX_PATH - 1);
    return 0;
  }
  snprintf(out, HOST_MAX_PATH, "%s%s%s", inDirectory ? directory : "", joint, name);
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Variables

static std::string Lower(const char* text)
{
  std::string s = text ? text : "";
  for (char& c : s)
    c = (char)tolower((unsigned char)c);
  return s;
}

void CHostVariables::Store(SEntry& entry, const char* value)
{
  if (!value)
    value = "";
  size_t len = strlen(value);
  entry.mValue.reset(new char[len + 1]);
  memcpy(entry.mValue.get(), value, len + 1);
  SHostCVar* v = entry.mpVar;
  v->mStringValue = entry.mValue.get();
  v->mFloatValue = (float)atof(value);
  v->mIntValue = atoi(value);
}

CHostVariables::SEntry* CHostVariables::Lookup(const char* name)
{
  auto it = mVars.find(Lower(name));
  return it == mVars.end() ? nullptr : &it->second;
}

void CHostVariables::Register(SHostCVar* var)
{
  if (!var || !var->mName)
    return;
  mLog.push_back(std::string("+") + var->mName);
  SEntry& entry = mVars[Lower(var->mName)];
  // A value the host already holds (set before registration) wins over the default.
  std::string value = entry.mValue ? entry.mValue.get() : (var->mDefault ? var->mDefault : "");
  entry.mName = var->mName;
  entry.mpVar = var;
  entry.mbRendererOwned = true;
  Store(entry, value.c_str());
}

void CHostVariables::UnRegister(SHostCVar* var)
{
  if (!var || !var->mName)
    return;
  mLog.push_back(std::string("-") + var->mName);
  SEntry* entry = Lookup(var->mName);
  if (!entry || entry->mpVar != var)
    return;
  // The host keeps the value under its own record.
  entry->mOwn = *var;
  entry->mOwn.mName = entry->mName.c_str();
  entry->mpVar = &entry->mOwn;
  entry->mbRendererOwned = false;
  var->mStringValue = nullptr;
}

SHostCVar* CHostVariables::Find(const char* name)
{
  SEntry* entry = Lookup(name);
  return entry ? entry->mpVar : nullptr;
}

void CHostVariables::Set(const char* name, const char* value)
{
  SEntry* entry = Lookup(name);
  if (!entry)
  {
    Define(name, value);
    return;
  }
  // As an engine's console does: a value the variable already has changes nothing, so the
  // renderer has nothing to react to.
  const char* now = entry->mpVar->mStringValue;
  if (now && !strcmp(now, value ? value : ""))
    return;
  Store(*entry, value);
  entry->mpVar->mFlags |= VF_MODIFIED;
}

SHostCVar* CHostVariables::Define(const char* name, const char* value)
{
  SEntry& entry = mVars[Lower(name)];
  if (!entry.mpVar)
  {
    entry.mName = name;
    entry.mOwn.mName = entry.mName.c_str();
    entry.mpVar = &entry.mOwn;
  }
  Store(entry, value);
  return entry.mpVar;
}

void CHostVariables::Remove(const char* name)
{
  auto it = mVars.find(Lower(name));
  if (it != mVars.end() && !it->second.mbRendererOwned)
    mVars.erase(it);
}

int CHostVariables::Registered() const
{
  int n = 0;
  for (const auto& kv : mVars)
    n += kv.second.mbRendererOwned ? 1 : 0;
  return n;
}

// ---------------------------------------------------------------------------------------------
// The host record's callbacks

CHostStandIn* CHostStandIn::spCurrent;

static short HostLittleShort(short v) { return v; }
static int HostLittleLong(int v) { return v; }
static float HostLittleFloat(float v) { return v; }

static void HostRegisterVariable(SHostCVar* var)
{
  CHostStandIn::Current()->mVariables.Register(var);
}

static void HostUnRegisterVariable(SHostCVar* var)
{
  CHostStandIn::Current()->mVariables.UnRegister(var);
}

static SHostCVar* HostFindVariable(const char* name)
{
  return CHostStandIn::Current()->mVariables.Find(name);
}

static void HostSetVariable(const char* name, const char* value)
{
  CHostStandIn::Current()->mVariables.Set(name, value);
}

// One record per name (letter case ignored); a new name makes one when asked to and while the
// array has room.
static void* HostMaterialForName(const char* name, int create)
{
  CHostStandIn* host = CHostStandIn::Current();
  if (!host || !name)
    return nullptr;
  for (int i = 0; i < host->mnMaterials; i++)
    if (!strncasecmp(host->mMaterialArray[i].mName, name, sizeof(host->mMaterialArray[i].mName) - 1))
      return &host->mMaterialArray[i];
  if (!create || host->mnMaterials >= CHostStandIn::kMaxMaterials)
    return nullptr;
  SHostMaterial& m = host->mMaterialArray[host->mnMaterials++];
  memset(&m, 0, sizeof(m));
  snprintf(m.mName, sizeof(m.mName), "%s", name);
  return &m;
}

static void HostSetLightStyle(int, const char*) {}
static void HostLightStyleChanged(int, int) {}

static void* HostSoundForName(const char*, int)
{
  return nullptr;
}

// The engine's trace through the world's brushes (HostTrace.cpp).
static void HostTrace(STraceResult* result, const float* start, const float* mins,
                      const float* maxs, const float* end, void*, int mask)
{
  if (const CHostStandIn* host = CHostStandIn::Current())
  {
    host->Trace(result, start, mins, maxs, end, mask);
    return;
  }
  // No host stands in: nothing stops the trace.
  memset(result, 0, sizeof(*result));
  result->mFraction = 1.0f;
  if (end)
    memcpy(result->mEndPos, end, sizeof(result->mEndPos));
}

static void HostTraceHeadNode(STraceResult* result, const float* start, const float* end,
                              const float* mins, const float* maxs, int, int)
{
  HostTrace(result, start, mins, maxs, end, nullptr, 0);
}

static int HostHeadNodeForBox(const float*, const float*)
{
  return 0;
}

static LRESULT HostWndProc(HWND, UINT, WPARAM, LPARAM)
{
  return 0;
}

static HINSTANCE__* const kHostInstance = reinterpret_cast<HINSTANCE__*>(0x400000);

CHostStandIn::CHostStandIn(const SHostDirectories& dirs) : mDirs(dirs)
{
  HostKeepFreedHeap();
  HostChooseSoftwareGL();
  spCurrent = this;
  snprintf(mDriverName, sizeof(mDriverName), "%s", mDirs.mDriverName.c_str());

  SHostServices& s = mServices;
  s.mpMemory = &mMemory;
  s.mpConsole = &mConsole;
  s.mpFileSystem = &mFiles;
  s.mModelsPath = &mDirs.mModels[0];
  s.mTexturesPath = &mDirs.mTextures[0];
  s.mSystemPath = &mDirs.mSystem[0];
  s.mWorldsPath = &mDirs.mWorlds[0];
  s.mEffectorsPath[0] = &mDirs.mEffectors[0];
  s.mEffectorsPath[1] = &mDirs.mEffectorsHW[0];
  s.mTerrainsPath = &mDirs.mTerrains[0];
  s.mDriverName = mDriverName;
  s.pfnLittleShort = HostLittleShort;
  s.pfnLittleLong = HostLittleLong;
  s.pfnLittleFloat = HostLittleFloat;
  s.mpTextX = &mTextX;
  s.mpTextY = &mTextY;
  s.mppViewHit = &mpViewHit;
  s.mSecondsPerTick = CLOCK_SECONDS_PER_TICK;
  s.mbNoGraphics = 0;
  s.mpMaterials = &mpMaterials;
  s.mpnMaterials = &mnMaterials;
  s.pfnMaterialForName = HostMaterialForName;
  s.pfnSetLightStyle = HostSetLightStyle;
  s.pfnLightStyleChanged = HostLightStyleChanged;
  s.pfnSoundForName = HostSoundForName;
  s.pfnRegisterVariable = HostRegisterVariable;
  s.pfnUnRegisterVariable = HostUnRegisterVariable;
  s.pfnFindVariable = HostFindVariable;
  s.pfnSetVariable = HostSetVariable;
  s.pfnTrace = HostTrace;
  s.pfnTraceHeadNode = HostTraceHeadNode;
  s.pfnHeadNodeForBox = HostHeadNodeForBox;
  s.mpLastKey = &mLastKey;
  s.mpWindow = &mWindow;
  s.mpInstance = kHostInstance;
  s.mpWndProc = HostWndProc;
  s.mbYelvarMap = 0;
  s.mpUseImageLib = &mUseImageLib;
}

CHostStandIn::~CHostStandIn()
{
  FreeClock();
  if (spCurrent == this)
    spCurrent = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The clock

static uint64_t sFixedTicks;

static uint64_t FixedTicks()
{
  return sFixedTicks;
}

void CHostStandIn::FixClock(double seconds)
{
  sFixedTicks = seconds > 0 ? (uint64_t)(seconds / CLOCK_SECONDS_PER_TICK + 0.5) : 0;
  ClockSetMachineSource(FixedTicks);
  mbClockFixed = true;
}

void CHostStandIn::FreeClock()
{
  if (!mbClockFixed)
    return;
  ClockSetMachineSource(nullptr);
  mbClockFixed = false;
}

// ---------------------------------------------------------------------------------------------
// Plug-ins

// Why the library open as `fd` cannot be mapped whole: the system maps its segments from the
// file, and a part of one past the file's end (a file cut short) faults at its first touch, inside
// dlopen. "" for a file whose segments lie within it, and for one that is no 64-bit ELF file,
// which dlopen names itself.
static std::string CutShort(int fd, const struct stat& st)
{
  std::string why;
  const uint64_t size = (uint64_t)st.st_size;
  Elf64_Ehdr h;
  if (pread(fd, &h, sizeof h, 0) == (ssize_t)sizeof h && !memcmp(h.e_ident, ELFMAG, SELFMAG) &&
      h.e_ident[EI_CLASS] == ELFCLASS64)
  {
    const uint64_t tableEnd = h.e_phoff + (uint64_t)h.e_phnum * sizeof(Elf64_Phdr);
    if (h.e_phentsize != sizeof(Elf64_Phdr) || h.e_phoff > size || tableEnd > size)
      why = "its program headers pass the end of the file (" + std::to_string(size) + " bytes)";
    for (int i = 0; why.empty() && i < h.e_phnum; i++)
    {
      Elf64_Phdr p;
      if (pread(fd, &p, sizeof p, (off_t)(h.e_phoff + (uint64_t)i * sizeof p)) != (ssize_t)sizeof p)
        why = "its program headers cannot be read";
      else if (p.p_offset > size || p.p_filesz > size - p.p_offset)
        why = "its segment " + std::to_string(i) + " (bytes " + std::to_string(p.p_offset) + " to " +
              std::to_string(p.p_offset + p.p_filesz) + ") passes the end of the file (" + std::to_string(size) +
              " bytes): the file is cut short";
    }
  }
  return why;
}

// The name under which the system maps the plug-in file `st` open as `fd`: its descriptor's name
// in /proc, so that the file mapped is the one opened and checked, whatever takes its path
// meanwhile. The system takes a later load of a name it was given for the library it loaded by that
// name, also once that descriptor is closed and its number is another file's: each name given
// stays with its file, and a number whose name went with another file is left, `fd` moved above
// it. "" (errno set) when it cannot be moved.
static std::string MappedName(int& fd, const struct stat& st)
{
  static std::map<int, std::pair<dev_t, ino_t>> sNamed;
  const std::pair<dev_t, ino_t> file(st.st_dev, st.st_ino);
  while (sNamed.emplace(fd, file).first->second != file)
  {
    const int above = fcntl(fd, F_DUPFD_CLOEXEC, fd + 1);
    if (above < 0)
      return "";
    close(fd);
    fd = above;
  }
  return "/proc/self/fd/" + std::to_string(fd);
}

SHostPlugin HostLoadPlugin(const char* path)
{
  SHostPlugin plugin;
  // A plug-in is a file: a bare name is one in the working folder. dlopen would search the
  // system's libraries for it, and take an empty name for the program itself.
  if (!path || !*path)
  {
    plugin.mError = "no plug-in file named";
    return plugin;
  }
  const std::string file = strchr(path, '/') ? path : std::string("./") + path;
  // Opened once, without waiting (a FIFO put in its place would hold an open for a writer that
  // never comes), looked at, checked and mapped from that descriptor.
  const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0)
    plugin.mError = strerror(errno);
  else if (!S_ISREG(st.st_mode))
    plugin.mError = "not a regular file";
  else
    plugin.mError = CutShort(fd, st);
  if (!plugin.mError.empty())
  {
    if (fd >= 0)
      close(fd);
    return plugin;
  }
  int mappedFd = fd;
  const std::string mapped = MappedName(mappedFd, st);
  plugin.mpLibrary = mapped.empty() ? nullptr : dlopen(mapped.c_str(), RTLD_NOW | RTLD_LOCAL);
  const int err = errno;
  close(mappedFd);  // the mapping stays
  if (!plugin.mpLibrary)
  {
    // The system's words, the file named as given.
    const char* why = mapped.empty() ? strerror(err) : dlerror();
    plugin.mError = why ? why : "dlopen failed";
    if (!mapped.empty() && plugin.mError.compare(0, mapped.size(), mapped) == 0)
      plugin.mError.replace(0, mapped.size(), file);
    return plugin;
  }
  void* entry = dlsym(plugin.mpLibrary, "PackageRenderConstructor");
  if (!entry)
  {
    plugin.mError = "no PackageRenderConstructor in the library";
    dlclose(plugin.mpLibrary);
    plugin.mpLibrary = nullptr;
    return plugin;
  }
  plugin.pfnConstructor = reinterpret_cast<CRender3D* (*)(int, int, SHostServices*)>(entry);
  return plugin;
}

void HostUnloadPlugin(SHostPlugin& plugin)
{
  if (plugin.mpLibrary)
    dlclose(plugin.mpLibrary);
  plugin = SHostPlugin();
}
