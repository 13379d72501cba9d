#include "tools/OutputRecord.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "tools/FileOutput.h"

namespace
{
const int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A name in a folder that its owner holds open until it forgets the entry: a temporary (whole or
// being written, not yet under its name), a folder made for a set alive, or a scratch tree of the
// run's own, removed whole (a demo's merged data under its temporary folder).
struct SEntry
{
  int mFolder = -1;         // -1: a free entry
  char* mName = nullptr;    // the entry's own copy
};
// Entries that grow with what a run holds at once, without a limit of their own. The main thread
// changes them (and replaces the storage as it grows) only with the signals held, and the handler
// runs only on the main thread (another thread passes the signal on), so that the handler always
// finds the storage and every entry whole; it only reads them, and allocates nothing.
struct SEntries
{
  SEntry* mpEntries = nullptr;
  int mnCapacity = 0;
  volatile sig_atomic_t mnEnd = 0;  // the entries past it are free
  std::vector<int> mFree;           // where the order does not matter: the free entries below
                                    // mnEnd, taken again first; only the main thread reads it
};
SEntries sTemporaries;
// Folders are recorded in the order made, and a free entry is not used again before those after
// it are free, so that the handler removes the newest first.
SEntries sFolders;
SEntries sTrees;
// Every file of the run's last write, or of its set, has its name, and nothing has been recorded
// since: a signal now ends a run whose output is whole.
volatile sig_atomic_t sbKept;
pthread_t sMainThread;

// Records the name `name` in `folder` (the signals held by the caller); the entry, or -1 when no
// memory is left for it. `reuse`: a free entry may be taken again before the end.
int Add(SEntries& list, int folder, const std::string& name, bool reuse)
{
  char* copy = strdup(name.c_str());
  if (!copy)
    return -1;
  int i = -1;
  if (reuse && !list.mFree.empty())
  {
    i = list.mFree.back();
    list.mFree.pop_back();
  }
  else
  {
    if (list.mnEnd == list.mnCapacity)
    {
      // The storage grows: the new one is whole before it takes the old one's place.
      const int capacity = list.mnCapacity ? list.mnCapacity * 2 : 64;
      SEntry* grown = new (std::nothrow) SEntry[capacity];
      if (!grown)
      {
        free(copy);
        return -1;
      }
      std::copy(list.mpEntries, list.mpEntries + list.mnEnd, grown);
      SEntry* old = list.mpEntries;
      list.mpEntries = grown;
      list.mnCapacity = capacity;
      delete[] old;
    }
    i = list.mnEnd;
    list.mnEnd = i + 1;
  }
  list.mpEntries[i].mName = copy;
  list.mpEntries[i].mFolder = folder;
  return i;
}

// Frees an entry (the signals held by the caller): one that may be taken again goes to the free
// list, and the end of an ordered list comes back over the free entries there.
void Forget(SEntries& list, int& entry, bool reuse)
{
  if (entry >= 0)
  {
    SEntry& e = list.mpEntries[entry];
    e.mFolder = -1;
    free(e.mName);
    e.mName = nullptr;
    if (reuse)
      list.mFree.push_back(entry);
  }
  entry = -1;
  while (!reuse && list.mnEnd > 0 && list.mpEntries[list.mnEnd - 1].mFolder < 0)
    list.mnEnd = list.mnEnd - 1;
}

// A path built up in fixed storage, for the handler's messages.
struct SPathText
{
  char mText[PATH_MAX + NAME_MAX + 2];
  size_t mLength = 0;
  // Adds "/NAME" (or NAME to an empty path, or to the root); the length before, to cut back to.
  size_t Add(const char* name)
  {
    const size_t before = mLength;
    if (mLength > 0 && mText[mLength - 1] != '/' && mLength + 1 < sizeof mText)
      mText[mLength++] = '/';
    for (; *name && mLength + 1 < sizeof mText; name++)
      mText[mLength++] = *name;
    mText[mLength] = 0;
    return before;
  }
  void Cut(size_t length)
  {
    mLength = length;
    mText[mLength] = 0;
  }
};

// Starts `path` at the folder `fd` as the system names it (as /proc tells), or empty where it cannot.
void FolderPath(int fd, SPathText& path)
{
  char link[32] = "/proc/self/fd/";
  size_t at = strlen(link);
  char digits[16];
  int n = 0;
  for (unsigned v = (unsigned)fd; n == 0 || v; v /= 10)
    digits[n++] = (char)('0' + v % 10);
  while (n > 0)
    link[at++] = digits[--n];
  link[at] = 0;
  const ssize_t got = readlink(link, path.mText, PATH_MAX);
  path.Cut(got > 0 ? (size_t)got : 0);
}

// Writes `n` texts on stderr, one after another. Async-signal-safe.
void WritePieces(const char* const* pieces, size_t n)
{
  for (size_t i = 0; i < n; i++)
    for (const char* piece = pieces[i]; *piece;)
    {
      const ssize_t got = write(2, piece, strlen(piece));
      if (got <= 0)
        return;
      piece += got;
    }
}

// Names on stderr what the handler could not remove: "PROGRAM: cannot remove PATH (reason)".
// Async-signal-safe: written piece by piece, the reason from the system's table of texts.
void SayLeft(const char* what, const SPathText& path, int err)
{
  const char* reason = strerrordesc_np(err);
  const char* const pieces[] = {program_invocation_short_name, ": cannot remove ", what, path.mText, " (",
                                reason ? reason : "unknown error", ")\n"};
  WritePieces(pieces, sizeof pieces / sizeof *pieces);
}

// Says on stderr that the signal `sig` came once the run's output had every name, which it keeps:
// "PROGRAM: Terminated once every file it wrote had its name: they are all kept".
// Async-signal-safe.
void SayKept(int sig)
{
  const char* what = sigdescr_np(sig);
  const char* const pieces[] = {program_invocation_short_name, ": ", what ? what : "a signal",
                                " once every file it wrote had its name: they are all kept\n"};
  WritePieces(pieces, sizeof pieces / sizeof *pieces);
}

// Removes the folder `name` in `parent` and everything under it, links not followed; `depth`
// folders deep at most. True when it is gone. Async-signal-safe: the entries are read into a buffer
// on the stack, and a read that removed some is made again from the start until one removes none;
// what cannot be removed (an immutable file, a file system gone read-only) is given up on, so that
// the clean-up ends whatever stays, and then named when `say` (`path`: the folder's path).
bool RemoveTree(int parent, const char* name, int depth, SPathText& path, bool say);

// One read of the folder `fd`'s entries, removing each; whether it removed one.
bool RemoveEntries(int fd, int depth, SPathText& path, bool say)
{
  alignas(8) char entries[2048];
  bool removed = false;
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = getdents64(fd, entries, sizeof entries)) > 0;)
    for (ssize_t at = 0; at < n; at += ((const struct dirent64*)(entries + at))->d_reclen)
    {
      const struct dirent64* e = (const struct dirent64*)(entries + at);
      if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
        continue;
      bool gone;
      if (e->d_type == DT_DIR && depth > 0)
        gone = RemoveTree(fd, e->d_name, depth - 1, path, say);
      else if (!(gone = unlinkat(fd, e->d_name, 0) == 0 || errno == ENOENT))
      {
        if (errno == EISDIR && depth > 0)
          gone = RemoveTree(fd, e->d_name, depth - 1, path, say);
        else if (say)
        {
          const size_t mark = path.Add(e->d_name);
          SayLeft("", path, errno);
          path.Cut(mark);
        }
      }
      removed = removed || gone;
    }
  return removed;
}

bool RemoveTree(int parent, const char* name, int depth, SPathText& path, bool say)
{
  const size_t mark = path.Add(name);
  bool gone;
  const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
  {
    gone = unlinkat(parent, name, 0) == 0 || errno == ENOENT;
    if (!gone && say)
      SayLeft("", path, errno);
  }
  else
  {
    while (RemoveEntries(fd, depth, path, false))
    {
    }
    // What stays, named by one more read.
    if (say)
      RemoveEntries(fd, depth, path, true);
    close(fd);
    gone = unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
    if (!gone && say && errno != ENOTEMPTY)  // a folder that keeps an entry: the entry is named
      SayLeft("the folder ", path, errno);
  }
  path.Cut(mark);
  return gone;
}

// Removes what the record holds: the temporaries, then the folders, newest first (a folder made
// holds only what the run made in it), then the scratch trees; what cannot be removed is named on
// stderr. Async-signal-safe.
void ClearRecord()
{
  SPathText path;
  for (int i = 0; i < sTemporaries.mnEnd; i++)
  {
    const SEntry& t = sTemporaries.mpEntries[i];
    if (t.mFolder >= 0 && unlinkat(t.mFolder, t.mName, 0) != 0 && errno != ENOENT)
    {
      const int err = errno;
      FolderPath(t.mFolder, path);
      path.Add(t.mName);
      SayLeft("", path, err);
    }
  }
  for (int i = sFolders.mnEnd - 1; i >= 0; i--)
  {
    const SEntry& f = sFolders.mpEntries[i];
    if (f.mFolder >= 0 && unlinkat(f.mFolder, f.mName, AT_REMOVEDIR) != 0 && errno != ENOENT)
    {
      const int err = errno;
      FolderPath(f.mFolder, path);
      path.Add(f.mName);
      SayLeft("the folder ", path, err);
    }
  }
  for (int i = 0; i < sTrees.mnEnd; i++)
  {
    const SEntry& t = sTrees.mpEntries[i];
    if (t.mFolder >= 0)
    {
      FolderPath(t.mFolder, path);
      RemoveTree(t.mFolder, t.mName, 16, path, true);
    }
  }
  sTemporaries.mnEnd = sFolders.mnEnd = sTrees.mnEnd = 0;
}

extern "C" void OnOutputSignal(int sig)
{
  // The record is the main thread's: another thread that takes the signal passes it on, and the
  // main thread takes it once it holds the record whole.
  if (!pthread_equal(pthread_self(), sMainThread))
  {
    pthread_kill(sMainThread, sig);
    return;
  }
  const int saved = errno;
  ClearRecord();
  if (sbKept)
    SayKept(sig);
  // The signal's own end: taken as the handler returns, since the signal is held until then.
  struct sigaction end = {};
  end.sa_handler = SIG_DFL;
  sigemptyset(&end.sa_mask);
  sigaction(sig, &end, nullptr);
  raise(sig);
  errno = saved;
}
}  // namespace

CSignalsHeld::CSignalsHeld()
{
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kHandledSignals)
    sigaddset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, &mOld);
}

CSignalsHeld::~CSignalsHeld()
{
  pthread_sigmask(SIG_SETMASK, &mOld, nullptr);
}

int RecordTemporary(int folder, const std::string& name)
{
  sbKept = 0;
  return Add(sTemporaries, folder, name, true);
}

int RecordFolder(int parent, const std::string& name)
{
  sbKept = 0;
  return Add(sFolders, parent, name, false);
}

void ForgetTemporary(int& entry)
{
  Forget(sTemporaries, entry, true);
}

void ForgetFolder(int& entry)
{
  Forget(sFolders, entry, false);
}

int RecordTree(int parent, const std::string& name)
{
  return Add(sTrees, parent, name, true);
}

void ForgetTree(int& entry)
{
  Forget(sTrees, entry, true);
}

void RecordKept()
{
  sbKept = 1;
}

void PauseAt(const char* moment, const std::string& name)
{
  // The tests' pause, when a library of theirs loaded into the process defines it.
  using TPause = void (*)(const char*, const char*);
  static const TPause sPause = reinterpret_cast<TPause>(dlsym(RTLD_DEFAULT, "YelvarTestPauseAt"));
  if (sPause)
    sPause(moment, name.c_str());
}

void HandleOutputSignals()
{
  sMainThread = pthread_self();
  struct sigaction on = {};
  on.sa_handler = OnOutputSignal;
  on.sa_flags = SA_RESTART;
  sigemptyset(&on.sa_mask);
  for (int sig : kHandledSignals)
    sigaddset(&on.sa_mask, sig);
  // A signal that the process was started to ignore (nohup's SIGHUP) stays ignored.
  for (int sig : kHandledSignals)
  {
    struct sigaction was;
    if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler != SIG_IGN)
      sigaction(sig, &on, nullptr);
  }
}
