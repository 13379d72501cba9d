// Loaded into a tool with LD_PRELOAD: a file system that fails where a test says, through the
// environment.
//   YELVAR_FAIL_RENAME=NAME  the first rename onto a file whose last name is NAME fails
//                            (Input/output error); later ones, such as a writer's putting an older
//                            file back, go through
//   YELVAR_NO_LINKS=1        no second link can be made (Operation not permitted), as on a file
//                            system that has none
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
}  // namespace

extern "C" int rename(const char* from, const char* to)
{
  static bool sFailed;
  const char* fail = getenv("YELVAR_FAIL_RENAME");
  const char* slash = strrchr(to, '/');
  if (fail && !sFailed && !strcmp(slash ? slash + 1 : to, fail))
  {
    sFailed = true;
    errno = EIO;
    return -1;
  }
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
