#include "tools/ToolMain.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "Platform/Win32/FileSystem.h"
#include "tools/FileOutput.h"
#include "tools/OutputRecord.h"

namespace
{
// What OpenToRead gives for a name that is no regular file or folder, which it does not open.
const int kNotOpened = -2;

// Opens `path` to read, found as the renderer's file layer finds it, and says what it is in `st`:
// the descriptor (blocking again, for the reads), or -1 with errno set. What the name shows is no
// regular file or folder (a FIFO, whose open would wait for a writer; a device, which an open may
// set going) is not opened: kNotOpened. What opens is opened without waiting and looked at again,
// for a file put in its place meanwhile. The tests act once it is looked at ("checked").
int OpenToRead(const char* path, struct stat& st)
{
  const std::string real = FileResolvePath(path);
  if (stat(real.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    return kNotOpened;
  const int fd = open(real.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return -1;
  if (fstat(fd, &st) != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
  {
    const int err = errno;
    close(fd);
    errno = err;
    return -1;
  }
  const char* slash = strrchr(path, '/');
  PauseAt("checked", slash ? slash + 1 : path);
  return fd;
}

// "TOOL: PATH: a FIFO, not a regular file" on stderr.
void SayNotRegular(const char* tool, const char* path, const struct stat& st)
{
  fprintf(stderr, "%s: %s: %s, not a regular file\n", tool, path, ToolFileKind(st.st_mode));
}
}  // namespace

// A standard descriptor that is closed (`>&-`) is held by an end of a pipe whose other end is
// closed, so that no file the tool opens takes its number (what it prints would go into that
// file), and it answers as a pipe whose reader has gone: a write fails ("Broken pipe"), /dev/stdout
// is "a pipe that nothing reads", a read is at its end.
static void HoldClosedStandardDescriptors()
{
  for (int fd = 0; fd <= 2; fd++)
  {
    int ends[2];
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF || pipe(ends) != 0)
      continue;
    const int kept = ends[fd == 0 ? 0 : 1];
    if (kept != fd)
      dup2(kept, fd);
    for (int end : ends)
      if (end != fd)
        close(end);
  }
}

void ToolStart()
{
  HoldClosedStandardDescriptors();
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  HandleOutputSignals();
}

bool ToolAsksHelp(int argc, char** argv)
{
  for (int i = 1; i < argc; i++)
    if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h"))
      return true;
  return false;
}

int ToolHelp(const char* tool, const char* usage)
{
  fputs(usage, stdout);
  return ToolFinish(tool, 0);
}

int ToolWrongArgument(const char* tool, const char* usage, const std::string& why)
{
  fprintf(stderr, "%s: %s\n", tool, why.c_str());
  fputs(usage, stderr);
  return 2;
}

std::string ToolUnexpected(const char* arg)
{
  return ToolIsOption(arg) ? std::string(arg) + ": no such option"
                           : "'" + std::string(arg) + "': one argument too many";
}

int ToolCheckOneArgument(const char* tool, const char* usage, const char* what, int argc, char** argv)
{
  for (int i = 1; i < argc; i++)
    if (ToolIsOption(argv[i]) || i > 1)
      return ToolWrongArgument(tool, usage, ToolUnexpected(argv[i]));
  return argc < 2 ? ToolWrongArgument(tool, usage, std::string("no ") + what + " given")
                  : ToolCheckPath(tool, usage, what, argv[1]);
}

int ToolCheckPath(const char* tool, const char* usage, const char* what, const char* path)
{
  if (path && *path)
    return 0;
  return ToolWrongArgument(tool, usage, std::string(what) + " '': an empty path names no file or folder");
}

const char* ToolFileKind(unsigned mode)
{
  return S_ISDIR(mode) ? "a folder" : S_ISFIFO(mode) ? "a FIFO" : S_ISSOCK(mode) ? "a socket"
       : S_ISCHR(mode) ? "a character device" : S_ISBLK(mode) ? "a block device" : "not a file";
}

std::string ToolOwnerText(unsigned uid)
{
  const struct passwd* owner = getpwuid(uid);
  return (owner ? std::string(owner->pw_name) + ", " : std::string()) + "uid " + std::to_string(uid);
}

CToolInput::~CToolInput()
{
  if (mpStream)
    fclose(mpStream);
  else if (mFd >= 0)
    close(mFd);
}

bool CToolInput::mfOpen(const char* tool, const char* path)
{
  const int fd = OpenToRead(path, mStat);
  mFd = fd >= 0 ? fd : -1;
  mError = fd == -1 ? errno : S_ISDIR(mStat.st_mode) ? EISDIR : 0;
  mbNamed = fd != -1 && !S_ISREG(mStat.st_mode) && !S_ISDIR(mStat.st_mode);
  if (mbNamed)
    SayNotRegular(tool, path, mStat);
  return mFd >= 0 && S_ISREG(mStat.st_mode);
}

FILE* CToolInput::mfStream()
{
  if (!mpStream && mFd >= 0)
    mpStream = fdopen(mFd, "rb");
  return mpStream;
}

bool ToolCheckInput(const char* tool, const char* path)
{
  struct stat st;
  const int fd = OpenToRead(path, st);
  if (fd == -1)
    return true;
  if (fd >= 0)
    close(fd);
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
    return true;
  SayNotRegular(tool, path, st);
  return false;
}

// Whether `path` names one of the process's own descriptors: /dev/stdout, /dev/stderr, /dev/fd/N,
// /proc/self/fd/N.
static bool NamesOwnDescriptor(const char* path)
{
  if (!strcmp(path, "/dev/stdout") || !strcmp(path, "/dev/stderr"))
    return true;
  for (const char* folder : {"/dev/fd/", "/proc/self/fd/"})
    if (!strncmp(path, folder, strlen(folder)))
    {
      const char* number = path + strlen(folder);
      return *number && strspn(number, "0123456789") == strlen(number);
    }
  return false;
}

bool ToolOutputNameFits(const char* path, const char* ext)
{
  const size_t n = strlen(path), e = strlen(ext);
  if ((n >= e && !strcasecmp(path + n - e, ext)) || NamesOwnDescriptor(path))
    return true;
  struct stat st;
  return stat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

int ToolCheckOutputName(const char* tool, const char* usage, const char* what, const char* path, const char* ext,
                        const char* hint)
{
  if (ToolOutputNameFits(path, ext))
    return 0;
  return ToolWrongArgument(tool, usage, std::string(what) + " '" + path + "': not a name ending in " + ext +
                                            (*hint ? " " + std::string(hint) : ""));
}

bool ToolIsOption(const char* arg)
{
  return arg && arg[0] == '-';
}

bool ToolMakeFolder(const char* tool, const std::string& dir)
{
  if (MakeOutputFolder(dir))
    return true;
  fprintf(stderr, "%s: %s\n", tool, FileOutputError().c_str());
  return false;
}

std::string ToolReadFault(const char* path)
{
  struct stat st;
  const int fd = OpenToRead(path, st);
  if (fd == -1)
    return strerror(errno);
  std::string fault;
  char byte;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    fault = std::string(ToolFileKind(st.st_mode)) + ", not a regular file";
  else if (read(fd, &byte, 1) < 0)
    fault = strerror(errno);
  if (fd >= 0)
    close(fd);
  return fault;
}

std::string ToolFolderFault(const std::string& dir)
{
  DIR* d = opendir(dir.c_str());
  if (!d)
    return strerror(errno);
  closedir(d);
  return "";
}

std::string ToolStdoutFault()
{
  // A failed write leaves the stream's error set; the flush gives the reason of what is still
  // waiting, and the error number stays from the write that failed otherwise. The first reason is
  // kept for a later call, whose flush finds nothing waiting.
  static std::string sFault;
  errno = 0;
  if (sFault.empty() && (fflush(stdout) != 0 || ferror(stdout)))
    sFault = std::string("cannot write on stdout: ") + (errno ? strerror(errno) : "a write failed");
  return sFault;
}

int ToolFinish(const char* tool, int status)
{
  const std::string fault = ToolStdoutFault();
  if (fault.empty())
    return status;
  fprintf(stderr, "%s: %s\n", tool, fault.c_str());
  return 1;
}
