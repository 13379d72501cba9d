// The walk of an output's path for the file writer (tools/FileOutput.h): name by name, from one
// held folder descriptor to the next, checking each link as the system's protection of sticky
// folders does, so that what the walk found is what the writer writes, however links are made or
// moved meanwhile.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

// An open descriptor, closed when it goes.
class CFd
{
public:
  explicit CFd(int fd) : mFd(fd) {}
  ~CFd() { Reset(-1); }
  CFd(const CFd&) = delete;
  CFd& operator=(const CFd&) = delete;
  int Get() const { return mFd; }
  int Release()
  {
    const int fd = mFd;
    mFd = -1;
    return fd;
  }
  void Reset(int fd)
  {
    if (mFd >= 0)
      close(mFd);
    mFd = fd;
  }

private:
  int mFd;
};

// A folder held open (O_PATH), shared by every user of the same folder so that a set of many
// files holds one descriptor a folder.
struct SHeldFolder
{
  explicit SHeldFolder(int fd) : mFd(fd) {}
  ~SHeldFolder();
  SHeldFolder(const SHeldFolder&) = delete;
  SHeldFolder& operator=(const SHeldFolder&) = delete;
  const int mFd;
};
using THeld = std::shared_ptr<SHeldFolder>;

// What a walk along a path found.
struct SOutputWalk
{
  THeld mFolder;          // the folder the last name is in (a folder walked to: that folder)
  std::string mName;      // the last name, a file's
  std::string mTarget;    // the file the links end at, as a path from the one given
  std::string mRefused;   // a link refused, as a path from the one given
  bool mbProc = false;    // a link of /proc was met: the rest is the system's to follow, mFolder
                          // the folder it leads to and mName its last name, a link followed
  bool mbExists = false;  // the last name is there
  struct stat mStat{};    // what it is, not followed (where mbProc: followed)
};

// Makes the folder `name` in `parent` (`shown` as messages name it); 0, or the error number
// (EEXIST for a name that is there).
using TMakeFolder = std::function<int(const THeld& parent, const std::string& name, const std::string& shown)>;

// Walks `path` as the system does, name by name, and checks every link on the way as the system's
// protection of sticky folders does where it is on: a link in a sticky folder that everyone may
// write is followed only for the link's owner, or when the folder's owner owns it too, so that no
// other user's link there leads a writer (root above all) where that user may not write; the
// link's owner and text are read from the link itself. A file's walk ends at its last name, there
// or not, or at a link of /proc, whose rest the system walks from the /proc folder held (mbProc);
// a folder's walk (`folder`) goes into every name, having `make` make those not there where it is
// given. The error number: EACCES for a refused link, ELOOP for too many links.
int WalkOutputPath(const std::string& path, bool folder, const TMakeFolder& make, SOutputWalk& w);

// Whether the folder `fd` is in /proc, whose files are the system's own: they take no new name
// beside them, and the texts of its links (a pipe, a file since deleted) need not name a file.
bool FolderInProc(int fd);

// The folder part of `path` with its slash; "" for a name in the working folder.
std::string FolderOf(const std::string& path);
