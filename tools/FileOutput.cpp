#include "tools/FileOutput.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace
{
// The one set alive, whose files wait for their names.
COutputSet* sSet;
std::string sError;

// A writer that failed without a word from the system.
const int kWriterFailed = -1;
// Links followed at most on the way to a file, as many as the system's own path walk follows.
const int kMaxLinks = 40;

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

// The folder part of `path` with its slash; "" for a name in the working folder.
std::string FolderOf(const std::string& path)
{
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// A name in `folder` for a file of the writer's own: hidden, and short whatever the target's name
// (which may be near the system's limit), its eight letters and digits random so that two writers
// seldom draw the same; an exclusive create decides.
std::string NewName(const std::string& folder)
{
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static uint64_t sCount;
  uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != (ssize_t)sizeof bits)
    bits = ((uint64_t)getpid() << 32) ^ (uint64_t)time(nullptr) ^ ++sCount * 0x9E3779B97F4A7C15ull;
  std::string name = folder + ".yelvar-";
  for (int i = 0; i < 8; i++, bits /= 62)
    name += kChars[bits % 62];
  return name;
}

// Creates a file of a new name in `folder`; its descriptor, or -1 with errno set.
int OpenTemporary(const std::string& folder, mode_t mode, std::string& temporary)
{
  for (int attempt = 0; attempt < 100; attempt++)
  {
    temporary = NewName(folder);
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  return -1;
}

// The file that `path` names once its links are followed, which need not exist: `path` itself when
// it is no link. False with errno set for a loop of links.
bool FollowLinks(const std::string& path, std::string& target)
{
  target = path;
  for (int hops = 0; hops < kMaxLinks; hops++)
  {
    char to[PATH_MAX];
    const ssize_t n = readlink(target.c_str(), to, sizeof to);
    if (n < 0)
      return true;  // no link, or nothing there: the write that follows names any fault
    if (n == (ssize_t)sizeof to)
    {
      errno = ENAMETOOLONG;
      return false;
    }
    // A relative link is read from its own folder.
    target = to[0] == '/' ? std::string(to, (size_t)n) : FolderOf(target) + std::string(to, (size_t)n);
  }
  errno = ELOOP;
  return false;
}

// Puts a file in the set alive, to take its name when the set is kept: whole under `temporary`, or
// as `bytes` to write in place.
void AddToSet(const std::string& target, const std::string& shown, const std::string& temporary,
              std::string bytes = std::string())
{
  COutputSet::SPending p;
  p.mTarget = target;
  p.mShown = shown;
  p.mTemporary = temporary;
  p.mbInPlace = temporary.empty();
  p.mBytes = std::move(bytes);
  sSet->mPending.push_back(std::move(p));
}

// Writes `bytes` over the file `target`, which is cut to nothing first; the error number, 0 when
// every byte went out.
int WriteInPlace(const std::string& target, const std::string& bytes)
{
  FILE* f = fopen(target.c_str(), "wbe");
  if (!f)
    return errno;
  return WriteAndClose(f, [&bytes](FILE* out) {
    return bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  });
}

// Runs `write` into memory; the error number of a failure, 0 when `bytes` holds the whole file.
int WriteToMemory(const std::function<bool(FILE*)>& write, std::string& bytes)
{
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  if (!f)
    return errno;
  const int err = WriteAndClose(f, write);
  if (!err)
    bytes.assign(data, size);
  free(data);
  return err;
}

// A file that may be written in a folder that takes no new name: its bytes are made whole in memory
// and then written over it, at once, or in a set once every other file of the set has its name.
bool WriteOver(const std::string& target, const std::string& shown, const std::function<bool(FILE*)>& write)
{
  std::string bytes;
  int err = WriteToMemory(write, bytes);
  if (!err && sSet)
  {
    AddToSet(target, shown, "", std::move(bytes));
    return true;
  }
  if (!err)
    err = WriteInPlace(target, bytes);
  return err ? Failed("cannot write", shown, err) : true;
}

// Gives the older file of `p`'s name, where there is one, a second name that keeps it while the set
// takes its names: a second link, or where the file system has none, the file itself moved aside
// under a name made for it first (a rename would replace a file of that name). False with errno
// set when neither can be made.
bool SetAside(COutputSet::SPending& p)
{
  struct stat st;
  if (lstat(p.mTarget.c_str(), &st) != 0)
    return errno == ENOENT;
  const std::string folder = FolderOf(p.mTarget);
  for (int attempt = 0; attempt < 100; attempt++)
  {
    p.mBackup = NewName(folder);
    if (link(p.mTarget.c_str(), p.mBackup.c_str()) == 0)
    {
      p.mbLinked = true;
      return true;
    }
    if (errno != EEXIST)
      break;
  }
  const int fd = OpenTemporary(folder, 0600, p.mBackup);
  if (fd >= 0)
  {
    close(fd);
    if (rename(p.mTarget.c_str(), p.mBackup.c_str()) == 0)
      return true;
    const int err = errno;
    unlink(p.mBackup.c_str());
    errno = err;
  }
  p.mBackup.clear();
  return false;
}

// Gives `p`'s new file its name, its older file kept aside, or writes it in place; the error
// number, 0 when it has its name.
int Place(COutputSet::SPending& p)
{
  if (p.mbInPlace)
    return WriteInPlace(p.mTarget, p.mBytes);
  if (!SetAside(p) || rename(p.mTemporary.c_str(), p.mTarget.c_str()) != 0)
    return errno;
  p.mTemporary.clear();
  p.mbPlaced = true;
  return 0;
}

// Gives `p`'s older file its name back, or takes away the new file of a name that had none; a file
// written in place stays as it is.
void PutBack(COutputSet::SPending& p)
{
  if (p.mbPlaced && p.mBackup.empty())
    unlink(p.mTarget.c_str());
  else if (p.mbLinked && !p.mbPlaced)
    unlink(p.mBackup.c_str());  // the older file never lost its name
  else if (!p.mBackup.empty())
    rename(p.mBackup.c_str(), p.mTarget.c_str());
  p.mBackup.clear();
  p.mbPlaced = false;
}
}  // namespace

bool WriteFileWhole(const std::string& path, const void* data, size_t size)
{
  return WriteFileWhole(path, [data, size](FILE* f) { return !size || fwrite(data, 1, size, f) == size; });
}

bool WriteFileWhole(const std::string& path, const std::function<bool(FILE*)>& write)
{
  // A target that is no regular file is written where the system opens it (/dev/stdout included,
  // whose links need not name a file).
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

  // A link is written through to the file it ends at and stays a link; messages name both.
  std::string target;
  if (!FollowLinks(path, target))
    return Failed("cannot write", path, errno);
  const std::string shown = target == path ? path : path + " -> " + target;

  // An older file is written only where the user may write it, as cp and the shell's > do: the
  // system answers an open for writing, which changes nothing.
  if (exists)
  {
    const int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
      return Failed("cannot write", shown, errno);
    close(fd);
  }

  std::string temporary;
  // A new file gets the mode a plain create gives (the umask applies); a replaced one keeps its own.
  const int fd = OpenTemporary(FolderOf(target), exists ? (st.st_mode & 07777) : 0666, temporary);
  if (fd < 0 && exists && (errno == EACCES || errno == EPERM))
    return WriteOver(target, shown, write);
  if (fd < 0)
    return Failed("cannot write", shown, errno);
  if (exists)
    (void)fchmod(fd, st.st_mode & 07777);
  FILE* f = fdopen(fd, "wb");
  if (!f)
  {
    const int err = errno;
    close(fd);
    unlink(temporary.c_str());
    return Failed("cannot write", shown, err);
  }
  int err = WriteAndClose(f, write);
  if (!err && sSet)
  {
    AddToSet(target, shown, temporary);
    return true;
  }
  if (!err && rename(temporary.c_str(), target.c_str()) != 0)
    err = errno;
  if (err)
  {
    unlink(temporary.c_str());
    return Failed("cannot write", shown, err);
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
    if (!p.mTemporary.empty())
      unlink(p.mTemporary.c_str());
  for (auto it = mFolders.rbegin(); it != mFolders.rend(); ++it)
    rmdir(it->c_str());
}

bool COutputSet::mfKeep()
{
  if (sSet == this)
    sSet = nullptr;
  // The new files take their names, every older one kept under a second name until all have
  // theirs; the files written in place come last, since they alone cannot be taken back.
  const SPending* failed = nullptr;
  int err = 0;
  for (bool inPlace : {false, true})
    for (SPending& p : mPending)
      if (!failed && p.mbInPlace == inPlace && (err = Place(p)) != 0)
        failed = &p;
  if (failed)
  {
    // The set is one output: every older file gets its name back, the newest change first.
    Failed("cannot write", failed->mShown, err);
    for (auto it = mPending.rbegin(); it != mPending.rend(); ++it)
      PutBack(*it);
    return false;
  }
  for (const SPending& p : mPending)
    if (!p.mBackup.empty())
      unlink(p.mBackup.c_str());
  mbKept = true;
  return true;
}
