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

// Removes the folder `name` in `parent` and everything under it, links not followed; `depth`
// folders deep at most. Async-signal-safe: the entries are read into a buffer on the stack, and a
// read that removed some is made again from the start until one removes none.
void RemoveTree(int parent, const char* name, int depth)
{
  const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
  {
    unlinkat(parent, name, 0);
    return;
  }
  alignas(8) char entries[2048];
  for (bool removed = true; removed;)
  {
    removed = false;
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = getdents64(fd, entries, sizeof entries)) > 0;)
      for (ssize_t at = 0; at < n; at += ((const struct dirent64*)(entries + at))->d_reclen)
      {
        const struct dirent64* e = (const struct dirent64*)(entries + at);
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
          continue;
        if (e->d_type == DT_DIR && depth > 0)
          RemoveTree(fd, e->d_name, depth - 1);
        else if (unlinkat(fd, e->d_name, 0) != 0 && errno == EISDIR && depth > 0)
          RemoveTree(fd, e->d_name, depth - 1);
        removed = true;
      }
  }
  close(fd);
  unlinkat(parent, name, AT_REMOVEDIR);
}

// Removes what the record holds: the temporaries, then the folders, newest first (a folder made
// holds only what the run made in it), then the scratch trees. Async-signal-safe.
void ClearRecord()
{
  for (int i = 0; i < sTemporariesEnd; i++)
    if (sTemporaries[i].mFolder >= 0)
      unlinkat(sTemporaries[i].mFolder, sTemporaries[i].mName, 0);
  for (int i = sFoldersEnd - 1; i >= 0; i--)
    if (sFolders[i].mParent >= 0)
      unlinkat(sFolders[i].mParent, sFolders[i].mName, AT_REMOVEDIR);
  for (STreeRecord& t : sTrees)
    if (t.mParent >= 0)
      RemoveTree(t.mParent, t.mName, 16);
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
