#include "tools/OutputRecord.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/FileOutput.h"

namespace
{
const int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A temporary: whole or being written, not yet under its name.
struct STemporaryRecord
{
  int mFolder = -1;  // the folder it is in; -1: a free entry
  char mName[24];    // ".yelvar-" and eight letters and digits
};
// A folder made for a set alive.
struct SFolderRecord
{
  int mParent = -1;  // the folder it is in; -1: a free entry
  char mName[NAME_MAX + 1];
};
// Temporaries recorded at most at once: more than any tool writes (ycorpus writes about 560 files
// in 30 folders).
const int kMostRecordedTemporaries = 4096;
const int kMostFolders = 1024;
STemporaryRecord sTemporaries[kMostRecordedTemporaries];
SFolderRecord sFolders[kMostFolders];
// Scratch trees of the run's own, removed whole (a demo's merged data under its temporary folder).
struct STreeRecord
{
  int mParent = -1;  // the folder it is in; -1: a free entry
  char mName[NAME_MAX + 1];
};
const int kMostTrees = 8;
STreeRecord sTrees[kMostTrees];
// The entries past these are free. Folders are recorded in the order made, and a free entry is
// not used again before those after it are free, so that the handler removes the newest first.
volatile sig_atomic_t sTemporariesEnd;
volatile sig_atomic_t sFoldersEnd;
pthread_t sMainThread;

// Frees an entry (`end` the count of entries in use), and the free entries at the end.
template <class Record>
void Forget(Record* records, volatile sig_atomic_t& end, int& entry, int Record::*owner)
{
  if (entry >= 0)
    records[entry].*owner = -1;
  entry = -1;
  while (end > 0 && records[end - 1].*owner < 0)
    end = end - 1;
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

// Names on stderr what the handler could not remove: "PROGRAM: cannot remove PATH (reason)".
// Async-signal-safe: written piece by piece, the reason from the system's table of texts.
void SayLeft(const char* what, const SPathText& path, int err)
{
  const char* reason = strerrordesc_np(err);
  const char* const pieces[] = {program_invocation_short_name, ": cannot remove ", what, path.mText, " (",
                                reason ? reason : "unknown error", ")\n"};
  for (const char* piece : pieces)
    for (size_t left = strlen(piece); left > 0;)
    {
      const ssize_t n = write(2, piece, left);
      if (n <= 0)
        return;
      piece += n;
      left -= (size_t)n;
    }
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
  for (int i = 0; i < sTemporariesEnd; i++)
    if (sTemporaries[i].mFolder >= 0 && unlinkat(sTemporaries[i].mFolder, sTemporaries[i].mName, 0) != 0 &&
        errno != ENOENT)
    {
      const int err = errno;
      FolderPath(sTemporaries[i].mFolder, path);
      path.Add(sTemporaries[i].mName);
      SayLeft("", path, err);
    }
  for (int i = sFoldersEnd - 1; i >= 0; i--)
    if (sFolders[i].mParent >= 0 && unlinkat(sFolders[i].mParent, sFolders[i].mName, AT_REMOVEDIR) != 0 &&
        errno != ENOENT)
    {
      const int err = errno;
      FolderPath(sFolders[i].mParent, path);
      path.Add(sFolders[i].mName);
      SayLeft("the folder ", path, err);
    }
  for (STreeRecord& t : sTrees)
    if (t.mParent >= 0)
    {
      FolderPath(t.mParent, path);
      RemoveTree(t.mParent, t.mName, 16, path, true);
    }
  sTemporariesEnd = sFoldersEnd = 0;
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
  for (int i = 0; i < kMostRecordedTemporaries; i++)
    if (sTemporaries[i].mFolder < 0)
    {
      snprintf(sTemporaries[i].mName, sizeof sTemporaries[i].mName, "%s", name.c_str());
      sTemporaries[i].mFolder = folder;
      if (i >= sTemporariesEnd)
        sTemporariesEnd = i + 1;
      return i;
    }
  return -1;
}

int RecordFolder(int parent, const std::string& name)
{
  const int i = sFoldersEnd;
  if (i == kMostFolders)
    return -1;
  snprintf(sFolders[i].mName, sizeof sFolders[i].mName, "%s", name.c_str());
  sFolders[i].mParent = parent;
  sFoldersEnd = i + 1;
  return i;
}

void ForgetTemporary(int& entry)
{
  Forget(sTemporaries, sTemporariesEnd, entry, &STemporaryRecord::mFolder);
}

void ForgetFolder(int& entry)
{
  Forget(sFolders, sFoldersEnd, entry, &SFolderRecord::mParent);
}

int RecordTree(int parent, const std::string& name)
{
  for (int i = 0; i < kMostTrees; i++)
    if (sTrees[i].mParent < 0)
    {
      snprintf(sTrees[i].mName, sizeof sTrees[i].mName, "%s", name.c_str());
      sTrees[i].mParent = parent;
      return i;
    }
  return -1;
}

void ForgetTree(int& entry)
{
  if (entry >= 0)
    sTrees[entry].mParent = -1;
  entry = -1;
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
