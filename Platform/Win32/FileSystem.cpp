#include "Platform/Win32/FileSystem.h"

#include "Platform/Win32/Immortal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Windows' MAX_PATH: longer search specs are refused.
static const size_t kMaxSearchPath = 260;

static bool Exists(const std::string& path)
{
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Calls `take` with every name of a directory ("." when `dir` is empty) but "." and "..". The
// entries are read straight into a buffer on the stack: a directory stream would take a block of
// 32 KB from the heap for each listing, and a path that names a missing file lists its directory.
template <class Take>
static void ForEachName(const std::string& dir, Take take)
{
  const int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return;
  alignas(dirent64) char buffer[4096];
  ssize_t got;
  while ((got = getdents64(fd, buffer, sizeof(buffer))) > 0)
    for (ssize_t at = 0; at < got;)
    {
      const dirent64* e = (const dirent64*)(buffer + at);
      at += e->d_reclen;
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
        take(e->d_name);
    }
  close(fd);
}

// The order of a directory's names: without case, ties by bytes.
static bool NameBefore(const char* a, const char* b)
{
  const int c = strcasecmp(a, b);
  return c != 0 ? c < 0 : strcmp(a, b) < 0;
}

// Names of a directory in the order above.
static std::vector<std::string> SortedNames(const std::string& dir)
{
  std::vector<std::string> names;
  ForEachName(dir, [&](const char* name) { names.push_back(name); });
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return NameBefore(a.c_str(), b.c_str());
  });
  return names;
}

// The first name of a directory, in the order above, equal to `comp` without case; empty when
// none is.
static std::string FirstNameWithoutCase(const std::string& dir, const std::string& comp)
{
  std::string first;
  ForEachName(dir, [&](const char* name) {
    if (strcasecmp(name, comp.c_str()) == 0 && (first.empty() || NameBefore(name, first.c_str())))
      first = name;
  });
  return first;
}

std::string FileResolvePath(const char* path)
{
  if (!path)
    return std::string();
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  if (p.empty() || Exists(p))
    return p;

  // Walk component by component; `out` is always a prefix that exists (or the best guess).
  std::string out;
  size_t pos = 0;
  if (p[0] == '/')
  {
    out = "/";
    pos = 1;
  }
  while (pos <= p.size())
  {
    size_t slash = p.find('/', pos);
    if (slash == std::string::npos)
      slash = p.size();
    std::string comp = p.substr(pos, slash - pos);
    bool last = slash == p.size();
    if (!comp.empty())
    {
      std::string dir = out.empty() ? std::string() : out;
      std::string candidate = dir + comp;
      if (comp != "." && comp != ".." && !Exists(candidate))
      {
        const std::string name = FirstNameWithoutCase(dir, comp);
        if (!name.empty())
          candidate = dir + name;
      }
      out = candidate;
      if (!last)
        out += '/';
    }
    else if (!last)
    {
      out += '/';  // keep doubled slashes as the caller wrote them
    }
    pos = slash + 1;
  }
  return out;
}

FILE* FileOpen(const char* path, const char* mode)
{
  if (!path || !mode)
    return nullptr;
  const std::string real = FileResolvePath(path);
  if (mode[0] != 'r' || strchr(mode, '+'))
    return fopen(real.c_str(), mode);
  // A read opens without waiting for a FIFO's writer and looks at what it opened: what is not a
  // regular file or a folder is refused, whatever the name was when a caller looked at it before.
  const int fd = open(real.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  int err = fd < 0 ? errno : fstat(fd, &st) != 0 ? errno : 0;
  if (!err && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    err = EINVAL;
  if (!err && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    err = errno;
  FILE* f = err ? nullptr : fdopen(fd, mode);
  if (!f && fd >= 0)
  {
    err = err ? err : errno;
    close(fd);
  }
  if (!f)
    errno = err;
  return f;
}

FILE* FileOpenUnbuffered(const char* path)
{
  FILE* f = FileOpen(path, "rb");
  if (f)
    setvbuf(f, nullptr, _IONBF, 0);
  return f;
}

// Windows' wildcard match without case: '*' any run, '?' any one character.
static bool WildMatch(const char* pat, const char* name)
{
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name)
  {
    if (*pat == '*')
    {
      star = pat++;
      resume = name;
    }
    else if (*pat == '?' || (*pat && tolower((unsigned char)*pat) == tolower((unsigned char)*name)))
    {
      pat++;
      name++;
    }
    else if (star)
    {
      pat = star + 1;
      name = ++resume;
    }
    else
    {
      return false;
    }
  }
  while (*pat == '*')
    pat++;
  return *pat == 0;
}

static bool PatternMatches(const std::string& pattern, const std::string& name)
{
  if (WildMatch(pattern.c_str(), name.c_str()))
    return true;
  // "x.*" also takes "x" with no extension at all.
  size_t n = pattern.size();
  if (n >= 2 && pattern.compare(n - 2, 2, ".*") == 0 && name.find('.') == std::string::npos)
    return WildMatch(pattern.substr(0, n - 2).c_str(), name.c_str());
  return false;
}

struct SFindSearch
{
  std::vector<_finddata_t> mEntries;
  size_t mNext = 0;
};

static std::map<intptr_t, SFindSearch>& sSearches = MakeImmortal<std::map<intptr_t, SFindSearch>>();
static intptr_t sNextHandle = 1;

static bool FillEntry(const std::string& dir, const std::string& name, _finddata_t* out)
{
  std::string full = (dir.empty() ? std::string() : dir) + name;
  struct stat st;
  if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0)
    return false;  // vanished between listing and looking
  memset(out, 0, sizeof(*out));
  if (S_ISDIR(st.st_mode))
    out->attrib |= _A_SUBDIR;
  else
    out->size = st.st_size > 0xFFFFFFFFll ? 0xFFFFFFFFu : (_fsize_t)st.st_size;
  if (!(st.st_mode & S_IWUSR))
    out->attrib |= _A_RDONLY;
  if (name[0] == '.' && name != "." && name != "..")
    out->attrib |= _A_HIDDEN;
  out->time_create = st.st_ctime;
  out->time_access = st.st_atime;
  out->time_write = st.st_mtime;
  snprintf(out->name, sizeof(out->name), "%s", name.c_str());
  out->device = (uint64_t)st.st_dev;
  out->inode = (uint64_t)st.st_ino;
  return true;
}

intptr_t _findfirst(const char* filespec, _finddata_t* fileinfo)
{
  if (!filespec || !fileinfo)
  {
    errno = EINVAL;
    return -1;
  }
  if (strlen(filespec) >= kMaxSearchPath)
  {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::string spec(filespec);
  std::replace(spec.begin(), spec.end(), '\\', '/');
  size_t slash = spec.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : spec.substr(0, slash + 1);
  std::string pattern = slash == std::string::npos ? spec : spec.substr(slash + 1);
  if (!dir.empty())
    dir = FileResolvePath(dir.c_str());
  if (!dir.empty() && dir.back() != '/')
    dir += '/';

  struct stat st;
  if (stat(dir.empty() ? "." : dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
  {
    errno = ENOENT;
    return -1;
  }

  SFindSearch search;
  std::vector<std::string> names{".", ".."};
  if (dir == "/")
    names.clear();  // a root has no parent entries
  for (std::string& n : SortedNames(dir))
    names.push_back(std::move(n));
  for (const std::string& name : names)
  {
    _finddata_t e;
    if (PatternMatches(pattern, name) && FillEntry(dir, name, &e))
      search.mEntries.push_back(e);
  }
  if (search.mEntries.empty())
  {
    errno = ENOENT;
    return -1;
  }
  *fileinfo = search.mEntries[0];
  search.mNext = 1;
  intptr_t handle = sNextHandle++;
  sSearches[handle] = std::move(search);
  return handle;
}

int _findnext(intptr_t handle, _finddata_t* fileinfo)
{
  auto it = sSearches.find(handle);
  if (it == sSearches.end() || !fileinfo)
  {
    errno = EINVAL;
    return -1;
  }
  SFindSearch& s = it->second;
  if (s.mNext >= s.mEntries.size())
  {
    errno = ENOENT;
    return -1;
  }
  *fileinfo = s.mEntries[s.mNext++];
  return 0;
}

int _findclose(intptr_t handle)
{
  if (sSearches.erase(handle) == 0)
  {
    errno = EINVAL;
    return -1;
  }
  return 0;
}
