#include "tools/OutputWalk.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "tools/ToolMain.h"

namespace
{
// Links followed at most on the way to a file, as many as the system's own path walk follows.
const int kMaxLinks = 40;

// Holds the folder open as `fd` (which it takes), or the one held already for the same folder, so
// that every output of a folder shares one descriptor.
THeld Hold(int fd)
{
  static std::map<std::pair<dev_t, ino_t>, std::weak_ptr<SHeldFolder>> sHeld;
  struct stat st;
  if (fstat(fd, &st) != 0)
    return std::make_shared<SHeldFolder>(fd);
  std::weak_ptr<SHeldFolder>& known = sHeld[{st.st_dev, st.st_ino}];
  if (THeld held = known.lock())
  {
    close(fd);
    return held;
  }
  THeld held = std::make_shared<SHeldFolder>(fd);
  known = held;
  if (sHeld.size() > 64)
    for (auto it = sHeld.begin(); it != sHeld.end();)
      it = it->second.expired() ? sHeld.erase(it) : std::next(it);
  return held;
}

// Opens a folder to walk from, held; null with errno set.
THeld HoldPath(const char* path)
{
  const int fd = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  return fd < 0 ? nullptr : Hold(fd);
}

// Whether users other than root may write into a folder: everyone, or a group other than root's.
bool OthersMayWrite(const struct stat& folder)
{
  return (folder.st_mode & S_IWOTH) || ((folder.st_mode & S_IWGRP) && folder.st_gid != 0);
}

}  // namespace

std::string LinkRefusal(int at, const struct stat& link, const SWalkPolicy& policy)
{
  struct stat dir;
  if (fstat(at, &dir) == 0 && OthersInStickyFolder(link, dir))
    return "another user's link in a sticky folder that everyone may write";
  if (policy.mbRootChecks && link.st_uid != 0)
    return "another user's link (" + ToolOwnerText(link.st_uid) + "), and root follows only its own";
  return "";
}

namespace
{
// Why root does not go into the folder `folder` ("" where it does, and wherever root's checks are
// off); `made`: the walk made it, so that it holds nothing of another user's yet.
std::string FolderRefused(const struct stat& folder, bool made, const SWalkPolicy& policy)
{
  if (!policy.mbRootChecks)
    return "";
  if (folder.st_uid != 0)
    return "another user's folder (" + ToolOwnerText(folder.st_uid) + "), and root writes only into its own";
  if (!made && OthersMayWrite(folder) && !(folder.st_mode & S_ISVTX))
    return "a folder that other users may write, and not sticky, where root writes nothing";
  return "";
}

// Whether the folder `fd` has been removed: it takes no new name, as no folder of that path is
// there (a descriptor of /proc may still lead to it).
bool Removed(const struct stat& folder)
{
  return folder.st_nlink == 0;
}
}  // namespace

SHeldFolder::~SHeldFolder()
{
  close(mFd);
}

int WalkOutputPath(const std::string& path, const SWalkPolicy& policy, const TMakeFolder& make, SOutputWalk& w)
{
  const bool folder = policy.mbFolder;
  std::vector<std::string> rest;  // the names still to walk, the next one last
  const auto pushPath = [&rest](const std::string& text) {
    std::vector<std::string> names;
    for (size_t at = 0, slash; at <= text.size(); at = slash + 1)
    {
      slash = text.find('/', at);
      slash = slash == std::string::npos ? text.size() : slash;
      names.push_back(text.substr(at, slash - at));
    }
    rest.insert(rest.end(), names.rbegin(), names.rend());
  };
  const bool absolute = !path.empty() && path[0] == '/';
  THeld at = HoldPath(absolute ? "/" : ".");
  if (!at)
    return errno;
  std::string walked = absolute ? "/" : "";  // the folder walked to, as a path from the one given
  bool made = false;                         // and whether the walk made it
  const auto refuse = [&w](const std::string& who, const std::string& why) {
    w.mRefused = who;
    w.mWhy = why;
    return EACCES;
  };
  // The folder the walk ends in is checked as every folder it goes into (also "." or "/").
  const auto end = [&]() {
    struct stat st;
    if (fstat(at->mFd, &st) != 0)
      return errno;
    if (Removed(st))
      return ENOENT;
    const std::string why = FolderRefused(st, made, policy);
    if (!why.empty())
      return refuse(walked.empty() ? "." : walked, why);
    w.mFolder = at;
    return 0;
  };
  w.mTarget = path;
  pushPath(path);
  for (int links = 0; !rest.empty();)
  {
    const std::string name = rest.back();
    rest.pop_back();
    const bool last = rest.empty();
    // A file's path that ends in a folder's name ("out/", "..") names a folder.
    if (last && !folder && (name.empty() || name == "." || name == ".."))
      return EISDIR;
    if (name.empty() || name == ".")
      continue;
    const std::string next = walked.empty()         ? name
                             : walked.back() == '/' ? walked + name
                                                    : walked + "/" + name;
    CFd fd(openat(at->mFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    bool making = false;
    if (fd.Get() < 0 && errno == ENOENT && folder && make)
    {
      const int err = make(at, name, next);
      if (err && err != EEXIST)
        return err;
      making = !err;
      fd.Reset(openat(at->mFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    }
    if (fd.Get() < 0)
    {
      if (errno != ENOENT || folder || !last)
        return errno;
      w.mName = name;
      return end();
    }
    struct stat st;
    if (fstat(fd.Get(), &st) != 0)
      return errno;

    // A link: checked, then followed.
    if (S_ISLNK(st.st_mode))
    {
      if (++links > kMaxLinks)
        return ELOOP;
      const std::string why = LinkRefusal(at->mFd, st, policy);
      if (!why.empty())
        return refuse(next, why);
      // A link of /proc is the system's to follow, that one link alone: as the last name of a
      // file, it is opened as the system opens it; on the way, what it leads to is a folder held
      // as any other, whose names the walk goes on with.
      if (FolderInProc(at->mFd))
      {
        if (last && !folder)
        {
          w.mName = name;
          w.mbProc = true;
          w.mbExists = fstatat(at->mFd, name.c_str(), &w.mStat, 0) == 0;
          if (!w.mbExists && errno != ENOENT)
            return errno;
          return end();
        }
        fd.Reset(openat(at->mFd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (fd.Get() < 0 || fstat(fd.Get(), &st) != 0)
          return errno;
      }
      else
      {
        // Its text, walked from its own folder (or from the root).
        char to[PATH_MAX];
        const ssize_t n = readlinkat(fd.Get(), "", to, sizeof to);
        if (n <= 0 || n == (ssize_t)sizeof to)
          return n < 0 ? errno : n ? ENAMETOOLONG : ENOENT;
        const std::string text(to, (size_t)n);
        if (last && !folder)
          w.mTarget = text[0] == '/' ? text : FolderOf(w.mTarget) + text;
        if (text[0] == '/')
        {
          at = HoldPath("/");
          if (!at)
            return errno;
          walked = "/";
          made = false;
        }
        pushPath(text);
        continue;
      }
    }
    else if (last && !folder)
    {
      w.mName = name;
      w.mbExists = true;
      w.mStat = st;
      return end();
    }
    // A folder to go into.
    if (!S_ISDIR(st.st_mode))
      return ENOTDIR;
    if (Removed(st))
      return ENOENT;
    const std::string why = FolderRefused(st, making, policy);
    if (!why.empty())
      return refuse(next, why);
    at = Hold(fd.Release());
    walked = next;
    made = making;
  }
  if (!folder)
    return EISDIR;
  return end();
}

std::string RefusedText(const SOutputWalk& w, const std::string& given)
{
  return std::string(strerror(EACCES)) + ": " + (w.mRefused == given ? "" : w.mRefused + " is ") + w.mWhy;
}

bool FolderInProc(int fd)
{
  struct statfs fs;
  return fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

bool OthersInStickyFolder(const struct stat& st, const struct stat& dir)
{
  return (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH) && st.st_uid != geteuid() && st.st_uid != dir.st_uid;
}

std::string FolderOf(const std::string& path)
{
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}
