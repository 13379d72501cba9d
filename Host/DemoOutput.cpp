#include "Host/DemoOutput.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "tools/OutputRecord.h"
#include "tools/ToolMain.h"

namespace
{
// Links followed at most on the way, as many as the system's own path walk follows.
const int kMaxLinks = 40;

// Whether users other than root may write into a folder: everyone, or a group other than root's.
bool OthersMayWrite(const struct stat& folder)
{
  return (folder.st_mode & S_IWOTH) || ((folder.st_mode & S_IWGRP) && folder.st_gid != 0);
}

// Whether a folder is sticky and everyone may write it, as /tmp is.
bool StickyForAll(const struct stat& folder)
{
  return (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
}

// A folder to walk from, held; null with errno set.
THeld HoldPath(const char* path)
{
  const int fd = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  return fd < 0 ? nullptr : std::make_shared<SHeldFolder>(fd);
}
}  // namespace

CShotsFolder::~CShotsFolder()
{
  // Nobody is left to ask what stayed: it is named here, as the file writer's set names it.
  std::vector<std::string> left;
  {
    CSignalsHeld held;
    for (auto it = mMade.rbegin(); it != mMade.rend(); ++it)
    {
      if (unlinkat(it->mParent->mFd, it->mName.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        left.push_back("cannot remove the folder " + it->mShown + " (" + strerror(errno) + ")");
      ForgetFolder(it->mEntry);
    }
  }
  for (const std::string& l : left)
    fprintf(stderr, "%s: %s\n", program_invocation_short_name, l.c_str());
}

void CShotsFolder::Keep()
{
  CSignalsHeld held;
  for (SMade& m : mMade)
    ForgetFolder(m.mEntry);
  mMade.clear();
}

bool CShotsFolder::Failed(int err)
{
  mError = "cannot create the folder " + mPath + " (" + strerror(err) + ")";
  return false;
}

bool CShotsFolder::Refused(const std::string& at, const std::string& why)
{
  mError = "cannot write into " + mPath + " (" + (at == mPath ? "" : at + " is ") + why + ")";
  return false;
}

bool CShotsFolder::Make(const THeld& parent, const std::string& name, const std::string& at)
{
  {
    CSignalsHeld held;
    if (mkdirat(parent->mFd, name.c_str(), 0777) != 0)
      return errno == EEXIST || Failed(errno);  // made meanwhile: opened and checked as any other
    SMade made{parent, name, at, RecordFolder(parent->mFd, name)};
    if (made.mEntry < 0)
    {
      unlinkat(parent->mFd, name.c_str(), AT_REMOVEDIR);  // empty, and made a moment ago
      mError = "cannot create the folder " + mPath + " (more folders at once than the writer keeps track of)";
      return false;
    }
    mMade.push_back(std::move(made));
  }
  PauseAt("folder", name);
  return true;
}

bool CShotsFolder::LinkFollowed(const THeld& in, const std::string& at, const struct stat& link, bool root)
{
  if (root && link.st_uid != 0)
    return Refused(at, "a link of another user, " + ToolOwnerText(link.st_uid) +
                           "; root follows no other user's link on the way to its frames");
  // As the file writer's walk, and the system's protection of sticky folders where it is on.
  struct stat folder;
  if (root || fstat(in->mFd, &folder) != 0 || !StickyForAll(folder) || link.st_uid == geteuid() ||
      link.st_uid == folder.st_uid)
    return true;
  mError = "cannot create the folder " + mPath + " (" + strerror(EACCES) + ": " + (at == mPath ? "" : at + " is ") +
           "another user's link in a sticky folder that everyone may write)";
  return false;
}

bool CShotsFolder::RootMayEnter(const std::string& at, const struct stat& folder, bool made)
{
  if (folder.st_uid != 0)
    return Refused(at, "the folder of another user, " + ToolOwnerText(folder.st_uid) +
                           "; root writes no frames into another user's folder");
  // A folder the run has just made holds nothing of anyone else's yet (the umask gave its mode).
  if (!made && OthersMayWrite(folder) && !(folder.st_mode & S_ISVTX))
    return Refused(at, "a folder that other users may write, and not sticky; root writes no frames where "
                       "another user may put a link");
  return true;
}

bool CShotsFolder::Open(const std::string& path)
{
  mPath = path;
  const bool root = geteuid() == 0;
  std::vector<std::string> rest;  // the names still to walk, the next one last
  const auto push = [&rest](const std::string& text) {
    const size_t end = rest.size();
    for (size_t at = 0, slash; at <= text.size(); at = slash + 1)
    {
      slash = std::min(text.find('/', at), text.size());
      rest.insert(rest.begin() + (ptrdiff_t)end, text.substr(at, slash - at));
    }
  };
  const bool absolute = !path.empty() && path[0] == '/';
  THeld at = HoldPath(absolute ? "/" : ".");
  if (!at)
    return Failed(errno);
  std::string walked = absolute ? "/" : "";  // the folder walked to, as a path from the one given
  bool made = false;                         // and whether the run made it
  push(path);
  for (int links = 0; !rest.empty();)
  {
    const std::string name = rest.back();
    rest.pop_back();
    if (name.empty() || name == ".")
      continue;
    const std::string next = walked.empty()         ? name
                             : walked.back() == '/' ? walked + name
                                                    : walked + "/" + name;
    const size_t madeBefore = mMade.size();
    CFd fd(openat(at->mFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (fd.Get() < 0 && errno == ENOENT)
    {
      if (!Make(at, name, next))
        return false;
      fd.Reset(openat(at->mFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    }
    struct stat st;
    if (fd.Get() < 0 || fstat(fd.Get(), &st) != 0)
      return Failed(errno);

    // A link: checked, then its text walked from its own folder (or from the root).
    if (S_ISLNK(st.st_mode))
    {
      if (++links > kMaxLinks)
        return Failed(ELOOP);
      if (!LinkFollowed(at, next, st, root))
        return false;
      char to[PATH_MAX];
      const ssize_t n = readlinkat(fd.Get(), "", to, sizeof to);
      if (n <= 0 || n == (ssize_t)sizeof to)
        return Failed(n < 0 ? errno : n ? ENAMETOOLONG : ENOENT);
      const std::string text(to, (size_t)n);
      if (text[0] == '/')
      {
        if (!(at = HoldPath("/")))
          return Failed(errno);
        walked = "/";
      }
      push(text);
      continue;
    }
    if (!S_ISDIR(st.st_mode))
      return Failed(ENOTDIR);
    made = mMade.size() > madeBefore;
    if (root && !RootMayEnter(next, st, made))
      return false;
    at = std::make_shared<SHeldFolder>(fd.Release());
    walked = next;
  }
  // The folder the walk ends in, also where the path names none of its own ("." or "/").
  struct stat st;
  if (fstat(at->mFd, &st) != 0)
    return Failed(errno);
  if (root && !RootMayEnter(walked.empty() ? "." : walked, st, made))
    return false;
  mFolder = at;
  return true;
}
