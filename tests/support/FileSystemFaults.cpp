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
#include <dlfcn.h>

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

extern "C" int rename(const char* from, const char* to)
{
  static bool sFailed, sRefused;
  if (FailsOnce("YELVAR_FAIL_RENAME", to, EIO, sFailed) || FailsOnce("YELVAR_REFUSE_RENAME", to, EPERM, sRefused))
    return -1;
  static const auto next = Next<int (*)(const char*, const char*)>("rename");
  return next(from, to);
}

extern "C" int link(const char* from, const char* to)
{
  if (getenv("YELVAR_NO_LINKS"))
  {
    errno = EPERM;
    return -1;
  }
  static const auto next = Next<int (*)(const char*, const char*)>("link");
  return next(from, to);
}

extern "C" int unlink(const char* path)
{
  if (getenv("YELVAR_FAIL_UNLINK") && !strncmp(LastName(path), ".yelvar-", 8))
  {
    errno = EPERM;
    return -1;
  }
  static const auto next = Next<int (*)(const char*)>("unlink");
  return next(path);
}
