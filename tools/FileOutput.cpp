#include "tools/FileOutput.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace
{
// The one set alive, whose files wait for their names.
COutputSet* sSet;
std::string sError;

// A writer that failed without a word from the system.
const int kWriterFailed = -1;

bool Failed(const char* what, const std::string& path, int err)
{
  sError = std::string(what) + " " + path + " (" + (err > 0 ? strerror(err) : "the writer failed") + ")";
  return false;
}

// Runs `write` on an open stream and closes it; the error number of the first failure, 0 when
// every byte went out.
int WriteAndClose(FILE* f, const std::function<bool(FILE*)>& write)
{
  errno = 0;
  int err = 0;
  if (!write(f) || ferror(f))
    err = errno ? errno : kWriterFailed;
  errno = 0;
  if (fclose(f) != 0 && !err)
    err = errno ? errno : EIO;
  return err;
}

// A name beside `target` that no one else has: hidden, and marked with the process.
int OpenTemporary(const std::string& target, mode_t mode, std::string& temporary)
{
  const size_t slash = target.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  static unsigned sCount;
  for (int attempt = 0; attempt < 100; attempt++)
  {
    temporary = dir + "." + base + ".part" + std::to_string(getpid()) + "-" + std::to_string(sCount++);
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  return -1;
}
}  // namespace

bool WriteFileWhole(const std::string& path, const void* data, size_t size)
{
  return WriteFileWhole(path, [data, size](FILE* f) { return !size || fwrite(data, 1, size, f) == size; });
}

bool WriteFileWhole(const std::string& path, const std::function<bool(FILE*)>& write)
{
  struct stat st;
  const bool exists = stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode))
    return Failed("cannot write", path, EISDIR);
  if (exists && !S_ISREG(st.st_mode))
  {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
      return Failed("cannot write", path, errno);
    const int err = WriteAndClose(f, write);
    return err ? Failed("cannot write", path, err) : true;
  }

  // A link stays a link: the file it names is the one replaced.
  std::string target = path;
  char real[PATH_MAX];
  struct stat link;
  if (exists && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && realpath(path.c_str(), real))
    target = real;
  std::string temporary;
  // A new file gets the mode a plain create gives (the umask applies); a replaced one keeps its own.
  const int fd = OpenTemporary(target, exists ? (st.st_mode & 07777) : 0666, temporary);
  if (fd < 0)
    return Failed("cannot write", path, errno);
  if (exists)
    (void)fchmod(fd, st.st_mode & 07777);
  FILE* f = fdopen(fd, "wb");
  if (!f)
  {
    const int err = errno;
    close(fd);
    unlink(temporary.c_str());
    return Failed("cannot write", path, err);
  }
  int err = WriteAndClose(f, write);
  if (!err && sSet)
  {
    sSet->mPending.push_back({temporary, target});
    return true;
  }
  if (!err && rename(temporary.c_str(), target.c_str()) != 0)
    err = errno;
  if (err)
  {
    unlink(temporary.c_str());
    return Failed("cannot write", path, err);
  }
  return true;
}

bool MakeOutputFolder(const std::string& dir)
{
  // The missing folders, from the outermost in, each made alone so that the set knows them.
  std::vector<std::string> missing;
  std::string at = dir;
  while (!at.empty() && at != "/" && at != ".")
  {
    struct stat st;
    if (stat(at.c_str(), &st) == 0)
    {
      if (!S_ISDIR(st.st_mode))
        return Failed("cannot create the folder", dir, ENOTDIR);
      break;
    }
    missing.push_back(at);
    const size_t slash = at.find_last_of('/');
    at = slash == std::string::npos ? "" : at.substr(0, slash);
    while (at.size() > 1 && at.back() == '/')
      at.pop_back();
  }
  // One that another writer made meanwhile is not the set's to remove.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
  {
    if (mkdir(it->c_str(), 0777) == 0)
    {
      if (sSet)
        sSet->mFolders.push_back(*it);
    }
    else if (errno != EEXIST)
      return Failed("cannot create the folder", dir, errno);
  }
  struct stat st;
  if (stat(dir.c_str(), &st) != 0)
    return Failed("cannot create the folder", dir, errno);
  return S_ISDIR(st.st_mode) ? true : Failed("cannot create the folder", dir, ENOTDIR);
}

const std::string& FileOutputError()
{
  return sError;
}

COutputSet::COutputSet()
{
  if (!sSet)
    sSet = this;
}

COutputSet::~COutputSet()
{
  if (sSet == this)
    sSet = nullptr;
  if (mbKept)
    return;
  for (const SPending& p : mPending)
    unlink(p.mTemporary.c_str());
  for (auto it = mFolders.rbegin(); it != mFolders.rend(); ++it)
    rmdir(it->c_str());
}

bool COutputSet::mfKeep()
{
  if (sSet == this)
    sSet = nullptr;
  for (size_t i = 0; i < mPending.size(); i++)
    if (rename(mPending[i].mTemporary.c_str(), mPending[i].mTarget.c_str()) != 0)
    {
      // What took its name already goes too: the set is one output.
      Failed("cannot write", mPending[i].mTarget, errno);
      for (size_t k = 0; k < i; k++)
        unlink(mPending[k].mTarget.c_str());
      return false;
    }
  mbKept = true;
  return true;
}
