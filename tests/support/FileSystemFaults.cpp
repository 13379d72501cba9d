// Loaded into a tool with LD_PRELOAD: a file system that fails where a test says, through the
// environment.
//   YELVAR_FAIL_RENAME=NAME    the first rename onto a file whose last name is NAME fails
//                              (Input/output error); later ones, such as a writer's putting an
//                              older file back, go through
//   YELVAR_REFUSE_RENAME=NAME  the first rename onto a file whose last name is NAME is refused
//                              (Operation not permitted), as a folder refuses it
//   YELVAR_NO_LINKS=1          no second link can be made (Operation not permitted), as on a file
//                              system that has none
//   YELVAR_FAIL_UNLINK=1       no name that begins with ".yelvar-" can be removed (Operation not
//                              permitted), so that a writer's clean-up fails
//   YELVAR_STUCK=NAME          no file whose last name is NAME can be removed (Operation not
//                              permitted), as an immutable file, so that a clean-up meets one
//   YELVAR_NO_ATTRIBUTES=1     no extended attribute can be set on a file (Operation not
//                              supported), as on a file system that keeps none
//   YELVAR_PAUSE_AT=MOMENT:NAME  the tool stops itself (SIGSTOP) the first time its writer
//                              reaches MOMENT for a file or folder whose last name is NAME (the
//                              moments: PauseAt in tools/OutputRecord.h), and goes on when
//                              continued, so that a test acts at that moment; several such,
//                              separated by ';', stop it once each, in the order given
#include <dlfcn.h>
#include <fcntl.h>

#include <sys/types.h>

#include <csignal>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace
{
template <class Fn>
Fn Next(const char* name)
{
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// The last name of a path.
const char* LastName(const char* path)
{
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Whether the first rename onto `to` fails by `variable`, once; errno then set to `err`.
bool FailsOnce(const char* variable, const char* to, int err, bool& failed)
{
  const char* name = getenv(variable);
  if (!name || failed || strcmp(LastName(to), name))
    return false;
  failed = true;
  errno = err;
  return true;
}
}  // namespace

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
  static bool sFailed, sRefused;
  if (FailsOnce("YELVAR_FAIL_RENAME", to, EIO, sFailed) || FailsOnce("YELVAR_REFUSE_RENAME", to, EPERM, sRefused))
    return -1;
  static const auto next = Next<int (*)(int, const char*, int, const char*)>("renameat");
  return next(fromFolder, from, toFolder, to);
}

extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
  if (getenv("YELVAR_NO_LINKS"))
  {
    errno = EPERM;
    return -1;
  }
  static const auto next = Next<int (*)(int, const char*, int, const char*, int)>("linkat");
  return next(fromFolder, from, toFolder, to, flags);
}

extern "C" int unlinkat(int folder, const char* path, int flags)
{
  const char* stuck = getenv("YELVAR_STUCK");
  if ((getenv("YELVAR_FAIL_UNLINK") && !strncmp(LastName(path), ".yelvar-", 8)) ||
      (stuck && !(flags & AT_REMOVEDIR) && !strcmp(LastName(path), stuck)))
  {
    errno = EPERM;
    return -1;
  }
  static const auto next = Next<int (*)(int, const char*, int)>("unlinkat");
  return next(folder, path, flags);
}

extern "C" int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags)
{
  if (getenv("YELVAR_NO_ATTRIBUTES"))
  {
    errno = ENOTSUP;
    return -1;
  }
  static const auto next = Next<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr");
  return next(fd, name, value, size, flags);
}

// The writer's moments (tools/OutputRecord.cpp looks this up in the process it runs in).
extern "C" void YelvarTestPauseAt(const char* moment, const char* name)
{
  static const char* sAt = getenv("YELVAR_PAUSE_AT");
  if (!sAt)
    return;
  const char* const end = strchr(sAt, ';');
  const size_t length = end ? (size_t)(end - sAt) : strlen(sAt);
  const size_t n = strlen(moment);
  if (length > n && !strncmp(sAt, moment, n) && sAt[n] == ':' && strlen(name) == length - n - 1 &&
      !strncmp(sAt + n + 1, name, length - n - 1))
  {
    sAt = end ? end + 1 : nullptr;
    raise(SIGSTOP);
  }
}
