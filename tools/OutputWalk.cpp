#include "tools/OutputWalk.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <utility>
#include <vector>

namespace
{
// Links followed at most on the way to a file, as many as the system's own path walk follows.
const int kMaxLinks = 40;

// Holds the folder open as `fd` (which it takes), or the one held already for the same folder.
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

// Whether the link `st` in the folder `at` is one the system's protection of sticky folders
// refuses to follow for this writer.
bool RefusedLink(int at, const struct stat& st)
{
  struct stat dir;
  return fstat(at, &dir) == 0 && (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH) && st.st_uid != geteuid() &&
         st.st_uid != dir.st_uid;
}

// The rest of a file's path from a link of /proc on, which the system follows (the texts of
// /proc's links, a pipe or a file since deleted, need not name a file): its folder opened from the
// /proc folder `at` as the system opens it, its last name looked at there, links followed. The
// error number; a name that is not there is no error.
int WalkProcRest(const THeld& at, const std::string& name, const std::vector<std::string>& rest, SOutputWalk& w)
{
  std::string path = name;
  for (auto it = rest.rbegin(); it != rest.rend(); ++it)
    path += "/" + *it;
  const size_t slash = path.find_last_of('/');
  w.mName = path.substr(slash == std::string::npos ? 0 : slash + 1);
  if (w.mName.empty() || w.mName == "." || w.mName == "..")
    return EISDIR;
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  const int fd = openat(at->mFd, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  w.mFolder = Hold(fd);
  w.mbProc = true;
  w.mbExists = fstatat(fd, w.mName.c_str(), &w.mStat, 0) == 0;
  return w.mbExists || errno == ENOENT ? 0 : errno;
}
}  // namespace

SHeldFolder::~SHeldFolder()
{
  close(mFd);
}

int WalkOutputPath(const std::string& path, bool folder, const TMakeFolder& make, SOutputWalk& w)
{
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
    if (fd.Get() < 0 && errno == ENOENT && folder && make)
    {
      const int err = make(at, name, next);
      if (err && err != EEXIST)
        return err;
      fd.Reset(openat(at->mFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    }
    if (fd.Get() < 0)
    {
      if (errno != ENOENT || folder || !last)
        return errno;
      w.mFolder = at;
      w.mName = name;
      return 0;
    }
    struct stat st;
    if (fstat(fd.Get(), &st) != 0)
      return errno;

    // A link: checked, then its text walked from its own folder (or from the root).
    if (S_ISLNK(st.st_mode))
    {
      if (++links > kMaxLinks)
        return ELOOP;
      if (!folder && FolderInProc(at->mFd))
        return WalkProcRest(at, name, rest, w);
      if (RefusedLink(at->mFd, st))
      {
        w.mRefused = next;
        return EACCES;
      }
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
      }
      pushPath(text);
      continue;
    }
    if (last && !folder)
    {
      w.mFolder = at;
      w.mName = name;
      w.mbExists = true;
      w.mStat = st;
      return 0;
    }
    if (!S_ISDIR(st.st_mode))
      return ENOTDIR;
    at = Hold(fd.Release());
    walked = next;
  }
  if (!folder)
    return EISDIR;
  w.mFolder = at;
  return 0;
}

bool FolderInProc(int fd)
{
  struct statfs fs;
  return fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

std::string FolderOf(const std::string& path)
{
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}
