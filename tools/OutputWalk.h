// The one walk of every output's path for the file writer (tools/FileOutput.h), a tool's file and
// the demo's shots folder alike: name by name, from one held folder descriptor to the next,
// checking each link and folder by one policy (the sticky folders' rule, and root's), so that what
// the walk found is what the writer writes, however links are made or moved meanwhile.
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

// What a walk checks as it goes, besides the rule of sticky folders that binds every user (a link
// in a sticky folder that everyone may write is followed only for its owner, or when the folder's
// owner owns it too, as the system's protection of such links does where it is on). The tools'
// outputs, the demo's --out and its shots folder are walked with one policy.
struct SWalkPolicy
{
  bool mbFolder = false;  // the path names a folder, walked into; else a file, whose last name is
                          // looked at, there or not
  // Root's checks: root follows only its own links, and goes only into its own folders, none of
  // them one that other users may write unless it is sticky (as /tmp is) or the walk made it, so
  // that no other user can lead root's writes elsewhere or put a link, a FIFO or a second name
  // where they go. On where the effective user is root.
  bool mbRootChecks = geteuid() == 0;
};

// What a walk along a path found.
struct SOutputWalk
{
  THeld mFolder;          // the folder the last name is in (a folder walked to: that folder)
  std::string mName;      // the last name, a file's
  std::string mTarget;    // the file the links end at, as a path from the one given
  std::string mRefused;   // a link or folder refused, as a path from the one given
  std::string mWhy;       // why, as "Permission denied: X is WHY" names it
  bool mbProc = false;    // the last name is a link of /proc, which the system follows (its text
                          // need not name a file: a pipe, a file since deleted)
  bool mbExists = false;  // the last name is there
  struct stat mStat{};    // what it is, not followed (where mbProc: followed)
};

// Makes the folder `name` in `parent` (`shown` as messages name it); 0, or the error number
// (EEXIST for a name that is there).
using TMakeFolder = std::function<int(const THeld& parent, const std::string& name, const std::string& shown)>;

// Walks `path` as the system does, name by name from one held folder to the next, with the checks
// of `policy`, so that what the walk found is what the writer writes, however links are made or
// moved meanwhile; the link's owner and text are read from the link itself. A link of /proc is
// followed as the system follows it (only that link: what lies beyond it is walked name by name
// as any held folder), and a folder since removed is no folder. A file's walk ends at its last
// name, there or not; a folder's walk goes into every name, having `make` make those not there
// where it is given. The error number: EACCES for a refused link or folder (mRefused and
// mWhy say which and why), ELOOP for too many links.
int WalkOutputPath(const std::string& path, const SWalkPolicy& policy, const TMakeFolder& make, SOutputWalk& w);
// Why the link `link` in the folder `at` is not followed under `policy`: the rule of sticky
// folders, then root's; "" where it is followed.
std::string LinkRefusal(int at, const struct stat& link, const SWalkPolicy& policy);
// "Permission denied: WHO is WHY" for the walk's refusal of `w`, the path left out where it is the
// path `given`.
std::string RefusedText(const SOutputWalk& w, const std::string& given);

// Whether the folder `fd` is in /proc, whose files are the system's own: they take no new name
// beside them, and the texts of its links (a pipe, a file since deleted) need not name a file.
bool FolderInProc(int fd);
// Whether `st`, in the folder `dir`, is another user's (not the folder owner's) in a sticky folder
// that everyone may write: such a link, FIFO or device is one the system's protection of sticky
// folders refuses to follow or open where it is on.
bool OthersInStickyFolder(const struct stat& st, const struct stat& dir);

// The folder part of `path` with its slash; "" for a name in the working folder.
std::string FolderOf(const std::string& path);
