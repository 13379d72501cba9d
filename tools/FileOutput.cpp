#include "tools/FileOutput.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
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

std::string Reason(int err)
{
  return err > 0 ? strerror(err) : "the writer failed";
}

// Names the failure: "cannot write SHOWN (REASON)", then what could not be cleaned up. False.
bool Failed(const std::string& shown, const std::string& reason, const std::string& left = "")
{
  sError = "cannot write " + shown + " (" + reason + ")" + (left.empty() ? "" : "; " + left);
  return false;
}

bool Failed(const std::string& shown, int err, const std::string& left = "")
{
  return Failed(shown, Reason(err), left);
}

// Removes a file of the writer's own: "" when it is gone, else what stays and why.
std::string Remove(const std::string& path)
{
  if (path.empty() || unlink(path.c_str()) == 0 || errno == ENOENT)
    return "";
  return "cannot remove " + path + " (" + strerror(errno) + ")";
}

// Two texts of what could not be cleaned up, as one.
std::string Also(const std::string& a, const std::string& b)
{
  return a.empty() ? b : b.empty() ? a : a + "; " + b;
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

// A folder as the system calls take it: "." for the working folder.
const char* Folder(const std::string& folder)
{
  return folder.empty() ? "." : folder.c_str();
}

// Whether `folder` is in /proc, whose files are the system's own: they take no new name beside
// them, and the texts of its links (a pipe, a file since deleted) need not name a file.
bool InProc(const std::string& folder)
{
  struct statfs fs;
  return statfs(Folder(folder), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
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

// What a walk along a path found: a link it refuses, or a link of /proc.
struct SLinkWalk
{
  std::string mRefused;  // the link refused, as a path from the one given
  bool mbProc = false;   // a link of /proc was met: the rest is the system's to follow
};

// Walks `path` as the system does, name by name, and checks every link on the way as the system's
// protection of sticky folders does where it is on: a link in a sticky folder that everyone may
// write is followed only for the link's owner, or when the folder's owner owns it too, so that no
// other user's link there leads a writer (root above all) where that user may not write. The walk
// ends at a name that is not there (the write that follows names that fault) and at a link of
// /proc. The error number: EACCES for a refused link, ELOOP for too many links.
int WalkLinks(const std::string& path, SLinkWalk& walk)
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
  std::string at = !path.empty() && path[0] == '/' ? "/" : "";  // walked so far, without links
  pushPath(path);
  for (int links = 0; !rest.empty();)
  {
    const std::string name = rest.back();
    rest.pop_back();
    if (name.empty() || name == ".")
      continue;
    const std::string next = at.empty() ? name : at.back() == '/' ? at + name : at + "/" + name;
    struct stat link;
    if (lstat(next.c_str(), &link) != 0)
      return 0;
    if (!S_ISLNK(link.st_mode))
    {
      at = next;
      continue;
    }
    if (++links > kMaxLinks)
      return ELOOP;
    if (InProc(at))
    {
      walk.mbProc = true;
      return 0;
    }
    struct stat folder;
    if (stat(Folder(at), &folder) == 0 && (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH) &&
        link.st_uid != geteuid() && link.st_uid != folder.st_uid)
    {
      walk.mRefused = next;
      return EACCES;
    }
    char to[PATH_MAX];
    const ssize_t n = readlink(next.c_str(), to, sizeof to);
    if (n < 0 || n == (ssize_t)sizeof to)
      return n < 0 ? errno : ENAMETOOLONG;
    if (to[0] == '/')
      at = "/";
    pushPath(std::string(to, (size_t)n));
  }
  return 0;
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

// The identity of the file `st` describes, or of the name `name` in the folder `st` describes.
COutputSet::SIdentity IdentityOf(const struct stat& st, const std::string& name = "")
{
  COutputSet::SIdentity id;
  id.mDevice = st.st_dev;
  id.mNumber = st.st_ino;
  id.mName = name;
  return id;
}

// Which file `target` is: the file there, or, for a new one, its folder and its name (the whole
// path where the folder is not there either).
COutputSet::SIdentity Identify(const std::string& target)
{
  struct stat st;
  if (stat(target.c_str(), &st) == 0)
    return IdentityOf(st);
  if (stat(Folder(FolderOf(target)), &st) == 0)
    return IdentityOf(st, target.substr(FolderOf(target).size()));
  COutputSet::SIdentity id;
  id.mName = target;
  return id;
}

// Whether the set alive reads or writes the file `id` already; true after naming both.
bool AlreadyInSet(const COutputSet::SIdentity& id, const std::string& shown)
{
  for (const auto& input : sSet->mInputs)
    if (input.second == id)
      return !Failed(shown, "the same file as the input " + input.first);
  for (const COutputSet::SPending& p : sSet->mPending)
    if (p.mIdentity == id)
      return !Failed(shown, "the same file as the output " + p.mShown);
  return false;
}

// Puts a file in the set alive, to take its name when the set is kept: whole under `temporary`, or
// as `bytes` to write in place.
void AddToSet(const std::string& target, const std::string& shown, const COutputSet::SIdentity& id,
              const std::string& temporary, std::string bytes = std::string())
{
  COutputSet::SPending p;
  p.mTarget = target;
  p.mShown = shown;
  p.mIdentity = id;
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

// The whole file `path` into `bytes`; the error number, 0 when it is all there.
int ReadWhole(const std::string& path, std::string& bytes)
{
  FILE* f = fopen(path.c_str(), "rbe");
  if (!f)
    return errno;
  char buf[65536];
  size_t n;
  bytes.clear();
  while ((n = fread(buf, 1, sizeof buf, f)) > 0)
    bytes.append(buf, n);
  const int err = ferror(f) ? (errno ? errno : EIO) : 0;
  fclose(f);
  return err;
}

// A file that may be written in a folder that takes no new name: its bytes are made whole in memory
// and then written over it, at once, or in a set once every other file of the set has its name.
bool WriteOver(const std::string& target, const std::string& shown, const COutputSet::SIdentity& id,
               const std::function<bool(FILE*)>& write)
{
  std::string bytes;
  int err = WriteToMemory(write, bytes);
  if (!err && sSet)
  {
    AddToSet(target, shown, id, "", std::move(bytes));
    return true;
  }
  if (!err)
    err = WriteInPlace(target, bytes);
  return err ? Failed(shown, err) : true;
}

// Whether the folder of `target` keeps this writer from replacing or removing the older file
// `old`: a sticky folder lets only the file's owner, the folder's owner and root do that.
bool StickyFolderKeeps(const std::string& target, const struct stat& old)
{
  struct stat folder;
  const uid_t me = geteuid();
  return stat(Folder(FolderOf(target)), &folder) == 0 && (folder.st_mode & S_ISVTX) && me != 0 &&
         old.st_uid != me && folder.st_uid != me;
}

// Gives the new file `fd` the owner and group of the older file `old` where the writer may (root
// may; another writer only a group it belongs to), then the older file's mode: the
// set-user-ID and set-group-ID bits only where the owner and group stayed, as the system clears
// them on a file that changes hands. The error number, 0 when done.
int KeepOwnerAndMode(int fd, const struct stat& old)
{
  if ((old.st_uid != geteuid() || old.st_gid != getegid()) && fchown(fd, old.st_uid, old.st_gid) != 0)
    (void)!fchown(fd, (uid_t)-1, old.st_gid);  // what it gave shows below
  struct stat now;
  if (fstat(fd, &now) != 0)
    return errno;
  mode_t mode = old.st_mode & 07777;
  if (now.st_uid != old.st_uid || now.st_gid != old.st_gid)
    mode &= ~(mode_t)(S_ISUID | S_ISGID);
  return fchmod(fd, mode) == 0 ? 0 : errno;
}

// A rename that the folder refused: the whole file under `temporary` is written over `target` in
// place, and the temporary goes. The error number, 0 when written; `left` names what stays.
int PlaceInPlace(const std::string& temporary, const std::string& target, std::string& left)
{
  std::string bytes;
  int err = ReadWhole(temporary, bytes);
  left = Remove(temporary);
  if (!err)
    err = WriteInPlace(target, bytes);
  return err;
}

// A rename that a folder refuses outright, rather than for a fault of the disk.
bool Refused(int err)
{
  return err == EPERM || err == EACCES;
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
    unlink(p.mBackup.c_str());  // empty, and made a moment ago by this writer
    errno = err;
  }
  p.mBackup.clear();
  return false;
}

// Gives `p`'s older file its name back, or takes away the new file of a name that had none; a file
// written in place stays as it is. What could not be undone, named; "" when all was.
std::string PutBack(COutputSet::SPending& p)
{
  std::string left;
  if (p.mbPlaced && p.mBackup.empty())
    left = Remove(p.mTarget);
  else if (p.mbLinked && !p.mbPlaced)
    left = Remove(p.mBackup);  // the older file never lost its name
  else if (!p.mBackup.empty() && rename(p.mBackup.c_str(), p.mTarget.c_str()) != 0)
    left = "cannot give " + p.mTarget + " its older file back from " + p.mBackup + " (" + strerror(errno) + ")";
  p.mBackup.clear();
  p.mbLinked = p.mbPlaced = false;
  return left;
}

// Gives `p`'s new file its name, its older file kept aside when `keepOlder`, or writes it in place;
// a name the folder refuses to an older file turns `p` into a file written in place, in the set's
// last pass. The error number, 0 when it has its name or waits for that pass; `left` names what
// could not be cleaned up.
int Place(COutputSet::SPending& p, bool keepOlder, std::string& left)
{
  if (p.mbInPlace)
    return WriteInPlace(p.mTarget, p.mBytes);
  if (keepOlder && !SetAside(p))
    return errno;
  if (rename(p.mTemporary.c_str(), p.mTarget.c_str()) == 0)
  {
    p.mTemporary.clear();
    p.mbPlaced = true;
    return 0;
  }
  const int err = errno;
  struct stat older;
  if (!Refused(err) || lstat(p.mTarget.c_str(), &older) != 0)
    return err;
  left = PutBack(p);
  const int readErr = ReadWhole(p.mTemporary, p.mBytes);
  left = Also(left, Remove(p.mTemporary));
  p.mTemporary.clear();
  p.mbInPlace = true;
  return readErr;
}

// What the writer makes of an output's path before it writes a byte.
struct SOutputPath
{
  std::string mTarget;  // the file written: the path given, or the file its links end at
  std::string mShown;   // the file as messages name it
  bool mbProc = false;  // reached through a link of /proc: written where the system opens it
  bool mbExists = false;
  struct stat mStat{};  // the target's, when it exists
  COutputSet::SIdentity mIdentity;
};

// Follows the output's links as far as the writer may, and refuses what it may not write: a link
// refused on the way, a folder, a file the set alive reads or writes already. False after naming
// the fault.
bool ResolveOutput(const std::string& path, SOutputPath& out)
{
  // Every link on the way is one the system would follow for this writer on any machine; the
  // links of /proc are left to the system.
  SLinkWalk walk;
  if (const int err = WalkLinks(path, walk))
    return err != EACCES ? Failed(path, err)
                         : Failed(path, Reason(err) + ": " + (walk.mRefused == path ? "" : walk.mRefused + " is ") +
                                            "another user's link in a sticky folder that everyone may write");

  // A link is written through to the file it ends at and stays a link; messages name both.
  out.mbProc = walk.mbProc;
  out.mTarget = path;
  if (!walk.mbProc && !FollowLinks(path, out.mTarget))
    return Failed(path, errno);
  out.mShown = out.mTarget == path ? path : path + " -> " + out.mTarget;
  out.mbExists = stat(path.c_str(), &out.mStat) == 0;
  if (out.mbExists && S_ISDIR(out.mStat.st_mode))
    return Failed(out.mShown, EISDIR);

  // In a set, a file the command reads or writes already is refused (a device such as /dev/null
  // may be both).
  out.mIdentity = Identify(out.mTarget);
  const bool device = out.mbExists && !S_ISREG(out.mStat.st_mode);
  return !sSet || device || !AlreadyInSet(out.mIdentity, out.mShown);
}
}  // namespace

bool WriteFileWhole(const std::string& path, const void* data, size_t size)
{
  return WriteFileWhole(path, [data, size](FILE* f) { return !size || fwrite(data, 1, size, f) == size; });
}

bool WriteFileWhole(const std::string& path, const std::function<bool(FILE*)>& write)
{
  SOutputPath out;
  if (!ResolveOutput(path, out))
    return false;
  const std::string& target = out.mTarget;
  const std::string& shown = out.mShown;
  const COutputSet::SIdentity& id = out.mIdentity;
  const bool exists = out.mbExists;
  const struct stat& st = out.mStat;

  // A target that is no regular file is written where the system opens it (/dev/stdout included,
  // whose links need not name a file).
  if (exists && !S_ISREG(st.st_mode))
  {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
      return Failed(shown, errno);
    const int err = WriteAndClose(f, write);
    return err ? Failed(shown, err) : true;
  }

  // A file of /proc, or one reached through its links, is the system's: written in place.
  if (out.mbProc || InProc(FolderOf(target)))
    return WriteOver(target, shown, id, write);

  // An older file is written only where the user may write it, as cp and the shell's > do: the
  // system answers an open for writing, which changes nothing. Where its folder will not let it be
  // replaced (another user's file in a sticky folder), it is written in place.
  if (exists)
  {
    const int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
      return Failed(shown, errno);
    close(fd);
    if (StickyFolderKeeps(target, st))
      return WriteOver(target, shown, id, write);
  }

  std::string temporary;
  // A new file gets the mode a plain create gives (the umask applies); a replaced one its owner and
  // mode, once it is the writer's alone.
  const int fd = OpenTemporary(FolderOf(target), exists ? 0600 : 0666, temporary);
  if (fd < 0 && exists && Refused(errno))
    return WriteOver(target, shown, id, write);
  if (fd < 0)
    return Failed(shown, errno);
  int err = exists ? KeepOwnerAndMode(fd, st) : 0;
  FILE* f = err ? nullptr : fdopen(fd, "wb");
  if (!f)
  {
    err = err ? err : errno;
    close(fd);
    return Failed(shown, err, Remove(temporary));
  }
  err = WriteAndClose(f, write);
  if (!err && sSet)
  {
    AddToSet(target, shown, id, temporary);
    return true;
  }
  if (err)
    return Failed(shown, err, Remove(temporary));
  if (rename(temporary.c_str(), target.c_str()) == 0)
    return true;
  // A folder that refuses the new name takes the file in place, as one that takes no new file.
  err = errno;
  std::string left;
  if (exists && Refused(err))
    err = PlaceInPlace(temporary, target, left);
  else
    left = Remove(temporary);
  if (err)
    return Failed(shown, err, left);
  if (!left.empty())
  {
    sError = "wrote " + shown + ", but " + left;
    return false;
  }
  return true;
}

bool CheckOutputFile(const std::string& path)
{
  SOutputPath out;
  return ResolveOutput(path, out);
}

bool MakeOutputFolder(const std::string& dir)
{
  const auto failed = [&dir](int err) {
    sError = "cannot create the folder " + dir + " (" + strerror(err) + ")";
    return false;
  };
  // The missing folders, from the outermost in, each made alone so that the set knows them.
  std::vector<std::string> missing;
  std::string at = dir;
  while (!at.empty() && at != "/" && at != ".")
  {
    struct stat st;
    if (stat(at.c_str(), &st) == 0)
    {
      if (!S_ISDIR(st.st_mode))
        return failed(ENOTDIR);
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
      return failed(errno);
  }
  struct stat st;
  if (stat(dir.c_str(), &st) != 0)
    return failed(errno);
  return S_ISDIR(st.st_mode) ? true : failed(ENOTDIR);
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
  // Nobody is left to ask what stayed: it is named here, as the tool's other messages are.
  std::vector<std::string> left;
  for (const SPending& p : mPending)
    left.push_back(Remove(p.mTemporary));
  for (auto it = mFolders.rbegin(); it != mFolders.rend(); ++it)
    if (rmdir(it->c_str()) != 0 && errno != ENOENT)
      left.push_back("cannot remove the folder " + *it + " (" + strerror(errno) + ")");
  for (const std::string& l : left)
    if (!l.empty())
      fprintf(stderr, "%s: %s\n", program_invocation_short_name, l.c_str());
}

void COutputSet::mfReads(const std::string& path)
{
  struct stat st;
  if (stat(path.c_str(), &st) == 0)
    mInputs.push_back({path, IdentityOf(st)});
}

bool COutputSet::mfKeep()
{
  if (sSet == this)
    sSet = nullptr;
  // The new files take their names, every older one kept under a second name until all have
  // theirs; the files written in place come last, since they alone cannot be taken back. The last
  // change that can fail needs no second name: nothing after it could call its older file back.
  SPending* failed = nullptr;
  int err = 0;
  std::string left;
  const auto laterChange = [this](const SPending& p) {
    for (const SPending& q : mPending)
      if (q.mbInPlace || (&q > &p && !q.mTemporary.empty()))
        return true;
    return false;
  };
  for (bool inPlace : {false, true})
    for (SPending& p : mPending)
      if (!failed && p.mbInPlace == inPlace)
      {
        std::string placeLeft;
        if ((err = Place(p, laterChange(p), placeLeft)) != 0)
          failed = &p;
        left = Also(left, placeLeft);
      }
  if (failed)
  {
    // The set is one output: every older file gets its name back, the newest change first.
    const std::string shown = failed->mShown;
    for (auto it = mPending.rbegin(); it != mPending.rend(); ++it)
      left = Also(left, PutBack(*it));
    return Failed(shown, err, left);
  }
  mbKept = true;
  for (const SPending& p : mPending)
    if (!p.mBackup.empty())
      left = Also(left, Remove(p.mBackup));
  if (!left.empty())
  {
    sError = "wrote every file, but " + left;
    return false;
  }
  return true;
}
