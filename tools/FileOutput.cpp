#include "tools/FileOutput.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tools/OutputRecord.h"
#include "tools/OutputWalk.h"
#include "tools/ToolMain.h"

namespace
{
std::string sError;

// A writer that failed without a word from the system.
const int kWriterFailed = -1;
// A write for which the record of the run's own files and folders finds no memory.
const int kRecordFull = -2;
// A name that a link took after the walk checked it.
const int kBecameLink = -3;
// A name that another file took after the walk checked it.
const int kOtherFile = -4;
// A FIFO (or a pipe) that nothing reads.
const int kNoReader = -5;
// Another user's FIFO or device in a sticky folder that everyone may write (sRefusedNode says
// whose).
const int kOthersNode = -6;
std::string sRefusedNode;

// ---------------------------------------------------------------------------------------------
// Messages.

std::string Reason(int err)
{
  switch (err)
  {
    case kWriterFailed:
      return "the writer failed";
    case kRecordFull:
      return "not enough memory to keep track of the writer's own files";
    case kBecameLink:
      return "a link took its name after it was checked";
    case kOtherFile:
      return "another file took its name after it was checked";
    case kNoReader:
      return "a pipe that nothing reads";
    case kOthersNode:
      return sRefusedNode;
    default:
      return strerror(err);
  }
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

// Two texts of what could not be cleaned up, as one.
std::string Also(const std::string& a, const std::string& b)
{
  return a.empty() ? b : b.empty() ? a : a + "; " + b;
}

// Which file a name is: its device and file number, or, for a file not there yet, its folder's
// and its last name.
struct SIdentity
{
  dev_t mDevice = 0;
  ino_t mNumber = 0;
  std::string mName;  // empty for a file that is there
  bool operator==(const SIdentity& o) const
  {
    return mDevice == o.mDevice && mNumber == o.mNumber && mName == o.mName;
  }
};

struct SIdentityHash
{
  size_t operator()(const SIdentity& id) const
  {
    return std::hash<std::string>()(id.mName) ^ (size_t)id.mNumber * 0x9E3779B97F4A7C15ull ^ (size_t)id.mDevice;
  }
};

SIdentity IdentityOf(const struct stat& st, const std::string& name = "")
{
  SIdentity id;
  id.mDevice = st.st_dev;
  id.mNumber = st.st_ino;
  id.mName = name;
  return id;
}

// ---------------------------------------------------------------------------------------------
// Temporaries.

// A name for a file of the writer's own: hidden, and short whatever the target's name (which may
// be near the system's limit), its eight letters and digits random so that two writers seldom
// draw the same; an exclusive create decides.
std::string NewName()
{
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static uint64_t sCount;
  uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != (ssize_t)sizeof bits)
    bits = ((uint64_t)getpid() << 32) ^ (uint64_t)time(nullptr) ^ ++sCount * 0x9E3779B97F4A7C15ull;
  std::string name = ".yelvar-";
  for (int i = 0; i < 8; i++, bits /= 62)
    name += kChars[bits % 62];
  return name;
}

// A temporary of the writer's own in a held folder, in the record while it has no other name;
// one that its owner drops (an exception on the way) goes with it.
struct STemporary
{
  STemporary() = default;
  STemporary(STemporary&& o) noexcept { *this = std::move(o); }
  STemporary& operator=(STemporary&& o) noexcept;
  ~STemporary();

  THeld mFolder;
  std::string mName;         // empty: none
  int mEntry = -1;           // its entry in the record
  std::string mShownFolder;  // its folder as messages name it, with its slash
};

// Creates a file of a new name in `t`'s folder, and records it; its descriptor, or -1 with `err`
// set.
int CreateTemporary(STemporary& t, mode_t mode, int& err)
{
  for (int attempt = 0; attempt < 100; attempt++)
  {
    const std::string name = NewName();
    CSignalsHeld held;
    const int fd = openat(t.mFolder->mFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    err = errno;
    if (fd >= 0)
    {
      t.mEntry = RecordTemporary(t.mFolder->mFd, name);
      if (t.mEntry >= 0)
      {
        t.mName = name;
        return fd;
      }
      close(fd);
      unlinkat(t.mFolder->mFd, name.c_str(), 0);  // empty, and made a moment ago by this writer
      err = kRecordFull;
      return -1;
    }
    if (err != EEXIST)
      return -1;
  }
  return -1;
}

// Removes a temporary: "" when it is gone, else what stays and why.
std::string RemoveTemporary(STemporary& t)
{
  if (t.mName.empty())
    return "";
  CSignalsHeld held;
  const int err = unlinkat(t.mFolder->mFd, t.mName.c_str(), 0) == 0 ? 0 : errno;
  const std::string left =
      err && err != ENOENT ? "cannot remove " + t.mShownFolder + t.mName + " (" + strerror(err) + ")" : "";
  ForgetTemporary(t.mEntry);
  t.mName.clear();
  return left;
}

STemporary& STemporary::operator=(STemporary&& o) noexcept
{
  RemoveTemporary(*this);
  mFolder = std::move(o.mFolder);
  mName = std::move(o.mName);
  mEntry = o.mEntry;
  mShownFolder = std::move(o.mShownFolder);
  o.mName.clear();
  o.mEntry = -1;
  return *this;
}

STemporary::~STemporary()
{
  RemoveTemporary(*this);
}

// Gives the temporary the name `name` in its folder; the error number, 0 when done. `whole`: the
// name is the last of a write, whose output is then whole (RecordKept).
int GiveName(STemporary& t, const std::string& name, bool whole)
{
  CSignalsHeld held;
  if (renameat(t.mFolder->mFd, t.mName.c_str(), t.mFolder->mFd, name.c_str()) != 0)
    return errno;
  ForgetTemporary(t.mEntry);
  t.mName.clear();
  if (whole)
    RecordKept();
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Writing.

// Runs `write` on an open stream; the error number of the first failure, 0 when every byte went
// out (the close aside).
int WriteAll(FILE* f, const std::function<bool(FILE*)>& write)
{
  errno = 0;
  if (!write(f) || ferror(f) || fflush(f) != 0)
    return errno ? errno : kWriterFailed;
  return 0;
}

// Closes a stream written; the error number, 0 when the close went well.
int Close(FILE* f, int err)
{
  errno = 0;
  if (fclose(f) != 0 && !err)
    err = errno ? errno : EIO;
  return err;
}

// Runs `write` on an open stream and closes it; the error number of the first failure, 0 when
// every byte went out.
int WriteAndClose(FILE* f, const std::function<bool(FILE*)>& write)
{
  return Close(f, WriteAll(f, write));
}

// Where a file goes, as the walk found it.
struct SPlace
{
  THeld mFolder;
  std::string mName;         // its last name there
  std::string mShown;        // the file as messages name it
  std::string mShownFolder;  // the file's folder as messages name it, with its slash
  bool mbProc = false;       // a link of /proc: written in place, the link followed as the
                             // system opens it
  bool mbExists = false;     // a file was there at the walk
  struct stat mStat{};       // what the walk found there
  SIdentity mIdentity;
};

// Whether a link has taken `p`'s name since the walk, which found none there: the name is then
// refused, though the rename that gives it would only replace the link.
bool BecameLink(const SPlace& p)
{
  struct stat now;
  return !p.mbProc && fstatat(p.mFolder->mFd, p.mName.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISLNK(now.st_mode);
}

// Whether `p`'s file is another user's FIFO or device in a sticky folder that everyone may write
// (OthersInStickyFolder): a writer, root above all, would hand that user what it writes, or wait
// for them. It is refused as another user's link there is, on every machine, whatever the
// system's protection's setting; true after sRefusedNode names the owner.
bool RefusedNode(const SPlace& p)
{
  const struct stat& st = p.mStat;
  struct stat folder;
  if (!p.mbExists || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode) ||
      fstat(p.mFolder->mFd, &folder) != 0 || !OthersInStickyFolder(st, folder))
    return false;
  sRefusedNode = Reason(EACCES) + ": another user's " + (ToolFileKind(st.st_mode) + 2) + " (" +
                 ToolOwnerText(st.st_uid) + ") in a sticky folder that everyone may write";
  return true;
}

// Opens `p`'s file with `flags` (O_WRONLY and what goes with it): the one open of a target that is
// there (or that the system's walk through /proc reaches), and so where a target is checked.
// Another user's FIFO or device in a sticky folder is refused (RefusedNode); no open waits for a
// FIFO's reader (O_NONBLOCK, which goes again for the writes unless `flags` holds it), and a FIFO
// that nothing reads is refused; a name is never followed as a link, but a link of /proc that the
// walk ended at, which the system follows. The file opened is the one the walk found, for a write
// into it (`found`), or whatever regular file has its name now, whose owner, mode and attributes
// the file that replaces it takes. The descriptor, or -1 with `err` set.
int OpenTarget(const SPlace& p, int flags, bool found, int& err)
{
  if (RefusedNode(p))
  {
    err = kOthersNode;
    return -1;
  }
  const int fd = openat(p.mFolder->mFd, p.mName.c_str(),
                        flags | O_NONBLOCK | O_CLOEXEC | (p.mbProc ? 0 : O_NOFOLLOW));
  if (fd < 0)
  {
    err = errno == ELOOP && !p.mbProc                              ? kBecameLink
          : errno == ENXIO && p.mbExists && S_ISFIFO(p.mStat.st_mode) ? kNoReader
                                                                     : errno;
    return -1;
  }
  struct stat now;
  err = fstat(fd, &now) != 0 ? errno : 0;
  if (!err && p.mbExists && !p.mbProc &&
      (found ? now.st_dev != p.mStat.st_dev || now.st_ino != p.mStat.st_ino : !S_ISREG(now.st_mode)))
    err = kOtherFile;
  if (!err && !(flags & O_NONBLOCK) && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    err = errno;
  if (err)
  {
    close(fd);
    return -1;
  }
  return fd;
}

// Opens `p`'s file to write into, where the walk found it, and cuts a regular file to nothing (once
// it is known to be the file found). The stream, or null with `err` set.
FILE* OpenToWriteOver(const SPlace& p, int& err)
{
  const int fd = OpenTarget(p, O_WRONLY, true, err);
  if (fd < 0)
    return nullptr;
  struct stat st;
  FILE* f = nullptr;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && ftruncate(fd, 0) != 0)
    err = errno;
  else if (!(f = fdopen(fd, "wb")))
    err = errno;
  if (!f)
    close(fd);
  return f;
}

// Writes `bytes` over `p`'s file, in place; the error number, 0 when every byte went out.
int WriteInPlace(const SPlace& p, const std::string& bytes)
{
  int err = 0;
  FILE* f = OpenToWriteOver(p, err);
  if (!f)
    return err;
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

// The whole temporary `t` into `bytes`; the error number, 0 when it is all there.
int ReadWhole(const STemporary& t, std::string& bytes)
{
  const int fd = openat(t.mFolder->mFd, t.mName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  FILE* f = fd >= 0 ? fdopen(fd, "rb") : nullptr;
  if (!f)
  {
    const int err = errno;
    if (fd >= 0)
      close(fd);
    return err;
  }
  char buf[65536];
  size_t n;
  bytes.clear();
  while ((n = fread(buf, 1, sizeof buf, f)) > 0)
    bytes.append(buf, n);
  const int err = ferror(f) ? (errno ? errno : EIO) : 0;
  fclose(f);
  return err;
}

// Whether the folder that `p` is in keeps this writer from replacing or removing its older file:
// a sticky folder lets only the file's owner, the folder's owner and root do that.
bool StickyFolderKeeps(const SPlace& p, const struct stat& old)
{
  struct stat folder;
  const uid_t me = geteuid();
  return fstat(p.mFolder->mFd, &folder) == 0 && (folder.st_mode & S_ISVTX) && me != 0 && old.st_uid != me &&
         folder.st_uid != me;
}

// Gives the new file `fd` the owner and group of the older file `old` where the writer may (root
// may; another writer only a group it belongs to), then the older file's mode: the set-user-ID
// and set-group-ID bits only where the owner and group stayed, as the system clears them on a
// file that changes hands. The error number, 0 when done.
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

// Gives the new file `to` the extended attributes of the older file `from`: its access ACL
// ("system.posix_acl_access", whose mask the group bits given before hold) and the users' own
// among them; not the system's security labels and file capabilities ("security."), which a new
// file gets from the system and a write in place takes away. 0 when done (or when the file
// system keeps no attributes), else the error number of the one that could not be given.
int KeepAttributes(int from, int to)
{
  std::string names;
  for (ssize_t size = flistxattr(from, nullptr, 0);; size = flistxattr(from, nullptr, 0))
  {
    if (size < 0)
      return errno == ENOTSUP ? 0 : errno;
    names.resize((size_t)size);
    const ssize_t got = size ? flistxattr(from, names.data(), names.size()) : 0;
    if (got >= 0)
    {
      names.resize((size_t)got);
      break;
    }
    if (errno != ERANGE)  // the list grew meanwhile: read it again
      return errno;
  }
  for (size_t at = 0; at < names.size(); at += strlen(names.c_str() + at) + 1)
  {
    const char* name = names.c_str() + at;
    if (!strncmp(name, "security.", 9))
      continue;
    std::string value;
    ssize_t got;
    do
    {
      const ssize_t size = fgetxattr(from, name, nullptr, 0);
      if (size < 0)
        return errno == ENODATA ? 0 : errno;
      value.resize((size_t)size);
      got = size ? fgetxattr(from, name, value.data(), value.size()) : 0;
    } while (got < 0 && errno == ERANGE);
    if (got < 0)
      return errno == ENODATA ? 0 : errno;
    if (fsetxattr(to, name, value.data(), (size_t)got, 0) != 0)
      return errno;
  }
  return 0;
}

// A rename that a folder refuses outright, rather than for a fault of the disk.
bool Refused(int err)
{
  return err == EPERM || err == EACCES;
}

// ---------------------------------------------------------------------------------------------
// Sets.

// A file of a set, waiting for its name.
struct SPending
{
  SPlace mPlace;
  STemporary mTemporary;   // the whole file under its temporary name, until it has its name
  bool mbInPlace = false;  // a file written over in place: mBytes when the set is kept
  std::string mBytes;
  std::string mBackup;     // while the set takes its names: the older file's second name, or empty
  bool mbLinked = false;   // the second name is a link, and the older file keeps its own name too
  bool mbPlaced = false;   // the new file has its name
};

// A folder a set made, which it removes when it ends unkept.
struct SMadeFolder
{
  THeld mParent;
  std::string mName;
  std::string mShown;  // the folder as messages name it
  int mEntry = -1;     // its entry in the record
};
}  // namespace

struct COutputSet::SState
{
  std::deque<SPending> mPending;  // a deque: a set of many files grows without moving them
  std::vector<SMadeFolder> mFolders;  // in the order made
  // The files the command reads, by their names as given.
  std::vector<std::string> mInputs;
  // Which files the set reads and writes: for each, its input's index, or -1 - its output's.
  std::unordered_map<SIdentity, int, SIdentityHash> mKnown;
};

namespace
{
// The state of the one set alive, whose files wait for their names.
COutputSet::SState* sSet;

// Makes the folder `name` in `parent`, which the set alive then removes if it ends unkept; 0, or
// the error number (EEXIST for a name that is there).
int MakeFolder(const THeld& parent, const std::string& name, const std::string& shown)
{
  {
    CSignalsHeld held;
    if (mkdirat(parent->mFd, name.c_str(), 0777) != 0)
      return errno;
    if (sSet)
    {
      SMadeFolder made{parent, name, shown, RecordFolder(parent->mFd, name)};
      if (made.mEntry < 0)
      {
        unlinkat(parent->mFd, name.c_str(), AT_REMOVEDIR);  // empty, and made a moment ago
        return kRecordFull;
      }
      sSet->mFolders.push_back(std::move(made));
    }
  }
  PauseAt("folder", name);
  return 0;
}

// Forgets the folders a set made, which it keeps or has removed.
void ForgetFolders(COutputSet::SState& set)
{
  CSignalsHeld held;
  for (SMadeFolder& f : set.mFolders)
    ForgetFolder(f.mEntry);
  set.mFolders.clear();
}

// Whether the set alive reads or writes the file `id` already; true after naming both.
bool AlreadyInSet(const SIdentity& id, const std::string& shown)
{
  const auto it = sSet->mKnown.find(id);
  if (it == sSet->mKnown.end())
    return false;
  if (it->second >= 0)
    return !Failed(shown, "the same file as the input " + sSet->mInputs[(size_t)it->second]);
  return !Failed(shown, "the same file as the output " + sSet->mPending[(size_t)(-1 - it->second)].mPlace.mShown);
}

// Notes the file `id` that the set alive reads (an input's `index`) or writes (-1 - the output's).
void KnowInSet(COutputSet::SState& set, const SIdentity& id, int index)
{
  set.mKnown.emplace(id, index);
}

// Puts a file in the set alive, to take its name when the set is kept: whole under `temporary`,
// or as `bytes` to write in place.
void AddToSet(const SPlace& place, STemporary&& temporary, std::string&& bytes = std::string())
{
  SPending p;
  p.mPlace = place;
  KnowInSet(*sSet, place.mIdentity, -1 - (int)sSet->mPending.size());
  // A file without a temporary is written in place.
  p.mbInPlace = temporary.mName.empty();
  p.mTemporary = std::move(temporary);
  p.mBytes = std::move(bytes);
  sSet->mPending.push_back(std::move(p));
}

// A file that may be written in a folder that takes no new name: its bytes are made whole in memory
// and then written over it, at once, or in a set once every other file of the set has its name.
bool WriteOver(const SPlace& place, const std::function<bool(FILE*)>& write)
{
  std::string bytes;
  int err = WriteToMemory(write, bytes);
  if (!err && sSet)
  {
    AddToSet(place, STemporary(), std::move(bytes));
    return true;
  }
  if (!err)
    err = WriteInPlace(place, bytes);
  return err ? Failed(place.mShown, err) : true;
}

// Gives the older file of `p`'s name, where there is one, a second name that keeps it while the set
// takes its names: a second link, or where the file system has none, the file itself moved aside
// under a name made for it first (a rename would replace a file of that name). The error number,
// 0 when done.
int SetAside(SPending& p)
{
  const int dir = p.mPlace.mFolder->mFd;
  const char* name = p.mPlace.mName.c_str();
  struct stat st;
  if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? 0 : errno;
  for (int attempt = 0; attempt < 100; attempt++)
  {
    p.mBackup = NewName();
    if (linkat(dir, name, dir, p.mBackup.c_str(), 0) == 0)
    {
      p.mbLinked = true;
      return 0;
    }
    if (errno != EEXIST)
      break;
  }
  for (int attempt = 0; attempt < 100; attempt++)
  {
    p.mBackup = NewName();
    const int fd = openat(dir, p.mBackup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST)
      continue;
    if (fd < 0)
      break;
    close(fd);
    if (renameat(dir, name, dir, p.mBackup.c_str()) == 0)
      return 0;
    const int err = errno;
    unlinkat(dir, p.mBackup.c_str(), 0);  // empty, and made a moment ago by this writer
    p.mBackup.clear();
    return err;
  }
  const int err = errno;
  p.mBackup.clear();
  return err;
}

// Removes a file of the set's in `p`'s folder: "" when it is gone, else what stays and why.
std::string RemoveName(const SPending& p, const std::string& name)
{
  if (name.empty() || unlinkat(p.mPlace.mFolder->mFd, name.c_str(), 0) == 0 || errno == ENOENT)
    return "";
  return "cannot remove " + p.mPlace.mShownFolder + name + " (" + strerror(errno) + ")";
}

// Gives `p`'s older file its name back, or takes away the new file of a name that had none; a file
// written in place stays as it is. What could not be undone, named; "" when all was.
std::string PutBack(SPending& p)
{
  if (p.mbInPlace)
    return "";
  std::string left;
  const int dir = p.mPlace.mFolder->mFd;
  if (p.mbPlaced && p.mBackup.empty())
    left = RemoveName(p, p.mPlace.mName);
  else if (p.mbLinked && !p.mbPlaced)
    left = RemoveName(p, p.mBackup);  // the older file never lost its name
  else if (!p.mBackup.empty() && renameat(dir, p.mBackup.c_str(), dir, p.mPlace.mName.c_str()) != 0)
    left = "cannot give " + p.mPlace.mShownFolder + p.mPlace.mName + " its older file back from " +
           p.mPlace.mShownFolder + p.mBackup + " (" + strerror(errno) + ")";
  p.mBackup.clear();
  p.mbLinked = p.mbPlaced = false;
  return left;
}

// Gives `p`'s new file its name, its older file kept aside when `keepOlder`, or writes it in place;
// a name the folder refuses to an older file turns `p` into a file written in place, in the set's
// last pass. A name that became a link since the walk is refused. The error number, 0 when it has
// its name or waits for that pass; `left` names what could not be cleaned up.
int Place(SPending& p, bool keepOlder, std::string& left)
{
  if (BecameLink(p.mPlace))
    return kBecameLink;
  if (p.mbInPlace)
    return WriteInPlace(p.mPlace, p.mBytes);
  if (keepOlder)
    if (const int err = SetAside(p))
      return err;
  const int err = GiveName(p.mTemporary, p.mPlace.mName, false);
  if (!err)
  {
    p.mbPlaced = true;
    PauseAt("kept", p.mPlace.mName);
    return 0;
  }
  struct stat older;
  if (!Refused(err) || fstatat(p.mPlace.mFolder->mFd, p.mPlace.mName.c_str(), &older, AT_SYMLINK_NOFOLLOW) != 0)
    return err;
  left = PutBack(p);
  const int readErr = ReadWhole(p.mTemporary, p.mBytes);
  left = Also(left, RemoveTemporary(p.mTemporary));
  p.mbInPlace = true;
  return readErr;
}

// Whether `st` is a pipe (or FIFO) that this process holds open for reading alone: /dev/stdin and
// /dev/fd/0 where stdin is a pipe, or is closed (ToolStart holds a closed stdin with such an end).
// What is written into it goes to the tool's own reading end, which it never reads: a write past
// what the pipe holds would wait for ever, and a smaller one would be lost.
bool ReadingEndOfOwnPipe(const struct stat& st)
{
  if (!S_ISFIFO(st.st_mode))
    return false;
  DIR* fds = opendir("/proc/self/fd");
  bool reading = false;
  for (const dirent* e; fds && !reading && (e = readdir(fds)) != nullptr;)
  {
    const int fd = atoi(e->d_name);
    struct stat held;
    reading = e->d_name[0] != '.' && fd != dirfd(fds) && fstat(fd, &held) == 0 && held.st_dev == st.st_dev &&
              held.st_ino == st.st_ino && (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY;
  }
  if (fds)
    closedir(fds);
  return reading;
}

// Refuses what may not be written at a place found, however it was found: a folder, a name that a
// folder of /proc lacks, another user's FIFO or device in a sticky folder, a pipe whose reading
// end the tool holds, a file the set alive reads or writes already; and gives the place its
// identity. False after naming the fault.
bool CheckPlace(SPlace& out)
{
  if (out.mbExists && S_ISDIR(out.mStat.st_mode))
    return Failed(out.mShown, EISDIR);
  // A folder of /proc takes no new name (nor does a descriptor that is not open, /dev/fd/7), as
  // the system answers an open that would make one.
  if (!out.mbExists && FolderInProc(out.mFolder->mFd))
    return Failed(out.mShown, ENOENT);
  if (RefusedNode(out))
    return Failed(out.mShown, kOthersNode);
  if (out.mbExists && ReadingEndOfOwnPipe(out.mStat))
    return Failed(out.mShown, "the reading end of a pipe");

  // In a set, a file the command reads or writes already is refused (a device such as /dev/null
  // may be both).
  struct stat folder;
  if (out.mbExists)
    out.mIdentity = IdentityOf(out.mStat);
  else if (fstat(out.mFolder->mFd, &folder) == 0)
    out.mIdentity = IdentityOf(folder, out.mName);
  else
    out.mIdentity.mName = out.mShown;
  const bool device = out.mbExists && !S_ISREG(out.mStat.st_mode);
  return !sSet || device || !AlreadyInSet(out.mIdentity, out.mShown);
}

// Walks the output's path and refuses what may not be written: a link refused on the way, and
// what CheckPlace refuses. False after naming the fault.
bool ResolveOutput(const std::string& path, SPlace& out)
{
  SOutputWalk w;
  const int err = WalkOutputPath(path, SWalkPolicy(), nullptr, w);
  const std::string shown = w.mTarget == path ? path : path + " -> " + w.mTarget;
  if (err == EACCES && !w.mRefused.empty())
    return Failed(path, RefusedText(w, path));
  if (err)
    return Failed(err == ELOOP ? path : shown, err);

  // A link is written through to the file it ends at and stays a link; messages name both. A link
  // of /proc is named as given.
  out.mFolder = w.mFolder;
  out.mName = w.mName;
  out.mbProc = w.mbProc;
  out.mShown = w.mbProc ? path : shown;
  out.mShownFolder = FolderOf(w.mbProc ? path : w.mTarget);
  out.mbExists = w.mbExists;
  out.mStat = w.mStat;
  return CheckPlace(out);
}

// Writes a target that is no regular file where the system opens it: a device, a pipe, a file
// reached through /proc's links.
bool WriteDevice(const SPlace& place, const std::function<bool(FILE*)>& write)
{
  int err = 0;
  FILE* f = OpenToWriteOver(place, err);
  if (!f)
    return Failed(place.mShown, err);
  err = WriteAndClose(f, write);
  return err ? Failed(place.mShown, err) : true;
}

bool WriteFound(const SPlace& place, const std::function<bool(FILE*)>& write);
}  // namespace

bool WriteFileWhole(const std::string& path, const void* data, size_t size)
{
  return WriteFileWhole(path, [data, size](FILE* f) { return !size || fwrite(data, 1, size, f) == size; });
}

bool WriteFileWhole(const std::string& path, const std::function<bool(FILE*)>& write)
{
  SPlace place;
  return ResolveOutput(path, place) && WriteFound(place, write);
}

namespace
{
// Writes the file where the walk (or a look into a held folder) found its place.
bool WriteFound(const SPlace& place, const std::function<bool(FILE*)>& write)
{
  PauseAt("walked", place.mName);
  const std::string& shown = place.mShown;
  const bool exists = place.mbExists;

  // A target that is no regular file is written where the system opens it (/dev/stdout included,
  // whose links need not name a file).
  if (exists && !S_ISREG(place.mStat.st_mode))
    return WriteDevice(place, write);

  // A file of /proc, or one reached through its links, is the system's: written in place.
  if (place.mbProc || FolderInProc(place.mFolder->mFd))
    return WriteOver(place, write);

  // An older file is written only where the user may write it, as cp and the shell's > do: the
  // system answers an open for writing, which changes nothing, and the file opened is the one
  // whose owner, mode and attributes the new file takes. Where its folder will not let it be
  // replaced (another user's file in a sticky folder), it is written in place.
  int err = 0;
  CFd older(exists ? OpenTarget(place, O_WRONLY | O_NONBLOCK, false, err) : -1);
  if (err)
    return Failed(shown, err);
  struct stat old{};
  if (exists && fstat(older.Get(), &old) != 0)
    return Failed(shown, errno);
  if (exists && StickyFolderKeeps(place, old))
    return WriteOver(place, write);

  // A new file gets the mode a plain create gives (the umask applies); a replaced one its owner,
  // mode and attributes once it is whole.
  STemporary temporary;
  temporary.mFolder = place.mFolder;
  temporary.mShownFolder = place.mShownFolder;
  const int fd = CreateTemporary(temporary, exists ? 0600 : 0666, err);
  if (fd < 0 && exists && Refused(err))
    return WriteOver(place, write);
  if (fd < 0)
    return Failed(shown, err);
  FILE* f = fdopen(fd, "wb");
  if (!f)
  {
    err = errno;
    close(fd);
    return Failed(shown, err, RemoveTemporary(temporary));
  }
  err = WriteAll(f, write);
  if (!err && exists)
    err = KeepOwnerAndMode(fd, old);
  // An attribute that cannot be given to the new file keeps the older one, written in place.
  const int attributeErr = !err && exists ? KeepAttributes(older.Get(), fd) : 0;
  if (attributeErr)
  {
    Close(f, 0);
    const std::string left = RemoveTemporary(temporary);
    return left.empty() ? WriteOver(place, write) : Failed(shown, attributeErr, left);
  }
  err = Close(f, err);
  if (err)
    return Failed(shown, err, RemoveTemporary(temporary));
  PauseAt("written", place.mName);
  if (sSet)
  {
    AddToSet(place, std::move(temporary));
    return true;
  }

  // The name, unless a link took it since the walk.
  err = BecameLink(place) ? kBecameLink : GiveName(temporary, place.mName, true);
  if (!err)
    return true;
  // A folder that refuses the new name takes the file in place, as one that takes no new file.
  std::string left;
  if (exists && Refused(err))
  {
    std::string bytes;
    err = ReadWhole(temporary, bytes);
    left = RemoveTemporary(temporary);
    if (!err)
      err = WriteInPlace(place, bytes);
  }
  else
    left = RemoveTemporary(temporary);
  if (err)
    return Failed(shown, err, left);
  if (!left.empty())
  {
    sError = "wrote " + shown + ", but " + left;
    return false;
  }
  return true;
}
}  // namespace

namespace
{
// Whether the older regular file at `place` may be written, as the writer's own open for writing
// answers (a read-only file is refused, as the write would refuse it); the open changes nothing.
// False after naming the fault.
bool MayWriteOlder(const SPlace& place)
{
  if (!place.mbExists || !S_ISREG(place.mStat.st_mode))
    return true;
  int err = 0;
  CFd older(OpenTarget(place, O_WRONLY | O_NONBLOCK, false, err));
  return older.Get() >= 0 || Failed(place.mShown, err);
}
}  // namespace

bool CheckOutputFile(const std::string& path)
{
  SPlace place;
  if (!ResolveOutput(path, place) || !MayWriteOlder(place))
    return false;
  // A new file wants a folder that takes a new name.
  if (!place.mbExists && faccessat(place.mFolder->mFd, ".", W_OK | X_OK, AT_EACCESS) != 0)
    return Failed(place.mShown, errno);
  return true;
}

THeld HoldOutputFolder(const std::string& dir)
{
  // The missing folders are made by the walk, each alone so that the set knows them; every link
  // and folder on the way is checked as a file's path is.
  SOutputWalk w;
  SWalkPolicy policy;
  policy.mbFolder = true;
  const int err = WalkOutputPath(dir, policy, MakeFolder, w);
  if (!err)
    return w.mFolder;
  sError = err == EACCES && !w.mRefused.empty() ? "cannot write into " + dir + " (" + RefusedText(w, dir) + ")"
                                                : "cannot create the folder " + dir + " (" + Reason(err) + ")";
  return nullptr;
}

bool MakeOutputFolder(const std::string& dir)
{
  return HoldOutputFolder(dir) != nullptr;
}

const std::string& FileOutputError()
{
  return sError;
}

COutputSet::COutputSet() : mpState(new SState)
{
  if (!sSet)
    sSet = mpState.get();
}

COutputSet::~COutputSet()
{
  if (sSet == mpState.get())
    sSet = nullptr;
  if (mbKept)
    return;
  // Nobody is left to ask what stayed: it is named here, as the tool's other messages are.
  std::vector<std::string> left;
  for (SPending& p : mpState->mPending)
    left.push_back(RemoveTemporary(p.mTemporary));
  {
    CSignalsHeld held;
    for (auto it = mpState->mFolders.rbegin(); it != mpState->mFolders.rend(); ++it)
      if (unlinkat(it->mParent->mFd, it->mName.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        left.push_back("cannot remove the folder " + it->mShown + " (" + strerror(errno) + ")");
    ForgetFolders(*mpState);
  }
  for (const std::string& l : left)
    if (!l.empty())
      fprintf(stderr, "%s: %s\n", program_invocation_short_name, l.c_str());
}

void COutputSet::mfReads(const std::string& path)
{
  struct stat st;
  if (stat(path.c_str(), &st) == 0)
  {
    KnowInSet(*mpState, IdentityOf(st), (int)mpState->mInputs.size());
    mpState->mInputs.push_back(path);
  }
}

void COutputSet::mfReads(const std::string& path, int fd)
{
  struct stat st;
  if (fstat(fd, &st) == 0)
  {
    KnowInSet(*mpState, IdentityOf(st), (int)mpState->mInputs.size());
    mpState->mInputs.push_back(path);
  }
}

bool COutputSet::mfKeep()
{
  if (sSet == mpState.get())
    sSet = nullptr;
  // The set is kept whole or not at all: a signal waits until every name is given or taken back.
  CSignalsHeld held;
  // The new files take their names, every older one kept under a second name until all have
  // theirs; the files written in place come last, since they alone cannot be taken back. The last
  // change that can fail needs no second name: nothing after it could call its older file back.
  std::deque<SPending>& pending = mpState->mPending;
  SPending* failed = nullptr;
  int err = 0;
  std::string left;
  // Whether a change that can fail comes after a file's: a file written in place (one that a
  // folder refuses a name turns into such a file as it goes), or a later file that takes a new
  // name.
  size_t writtenInPlace = 0, lastRenamed = 0;
  for (size_t i = 0; i < pending.size(); i++)
  {
    writtenInPlace += pending[i].mbInPlace;
    if (!pending[i].mTemporary.mName.empty())
      lastRenamed = i;
  }
  for (bool inPlace : {false, true})
    for (size_t i = 0; i < pending.size(); i++)
      if (SPending& p = pending[i]; !failed && p.mbInPlace == inPlace)
      {
        std::string placeLeft;
        const bool wasInPlace = p.mbInPlace;
        if ((err = Place(p, writtenInPlace > 0 || i < lastRenamed, placeLeft)) != 0)
          failed = &p;
        writtenInPlace += p.mbInPlace && !wasInPlace;
        left = Also(left, placeLeft);
      }
  if (failed)
  {
    // The set is one output: every older file gets its name back, the newest change first.
    const std::string shown = failed->mPlace.mShown;
    for (auto it = pending.rbegin(); it != pending.rend(); ++it)
      left = Also(left, PutBack(*it));
    return Failed(shown, err, left);
  }
  mbKept = true;
  ForgetFolders(*mpState);
  RecordKept();
  for (const SPending& p : pending)
    left = Also(left, RemoveName(p, p.mBackup));
  if (!left.empty())
  {
    sError = "wrote every file, but " + left;
    return false;
  }
  return true;
}

namespace
{
// Why a name `st` in the folder `dir` that is no regular file takes no file written into that
// folder (another user's FIFO or device in a sticky folder aside, which CheckPlace refuses): a
// link that the walk would not follow is refused in the walk's words for it; any other is named
// with its owner ("a link of nobody, uid 65534, not a regular file").
std::string NotAFile(int dir, const struct stat& st)
{
  const std::string why = S_ISLNK(st.st_mode) ? LinkRefusal(dir, st, SWalkPolicy()) : "";
  if (!why.empty())
    return Reason(EACCES) + ": " + why;
  const std::string kind = S_ISLNK(st.st_mode) ? "a link" : ToolFileKind(st.st_mode);
  return kind + " of " + ToolOwnerText(st.st_uid) + ", not a regular file";
}
}  // namespace

bool WriteFileWholeAt(const THeld& folder, const std::string& name, const std::string& shown,
                      const std::function<bool(FILE*)>& write)
{
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return Failed(shown, EINVAL);
  // Every file of the folder shares its one descriptor, which a set holds until they have their
  // names.
  const int fd = folder->mFd;
  SPlace place;
  place.mFolder = folder;
  place.mName = name;
  place.mShown = shown;
  place.mShownFolder = FolderOf(shown);
  place.mbExists = fstatat(fd, name.c_str(), &place.mStat, AT_SYMLINK_NOFOLLOW) == 0;
  if (!place.mbExists && errno != ENOENT)
    return Failed(shown, errno);
  // Nothing leads the file out of its folder, and nothing that is not a file takes it: a link is
  // not followed, a FIFO or a device not opened.
  const bool link = place.mbExists && S_ISLNK(place.mStat.st_mode);
  if (link || !CheckPlace(place))
    return link ? Failed(shown, NotAFile(fd, place.mStat)) : false;
  if (place.mbExists && !S_ISREG(place.mStat.st_mode))
    return Failed(shown, NotAFile(fd, place.mStat));
  return WriteFound(place, write);
}
