#include "tools/ToolMain.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "Platform/Win32/FileSystem.h"
#include "tools/FileOutput.h"

void ToolStart()
{
  signal(SIGXFSZ, SIG_IGN);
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

bool ToolCheckInput(const char* tool, const char* path)
{
  struct stat st;
  if (stat(FileResolvePath(path).c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
    return true;
  fprintf(stderr, "%s: %s: %s, not a regular file\n", tool, path, ToolFileKind(st.st_mode));
  return false;
}

bool ToolOutputNameFits(const char* path, const char* ext)
{
  const size_t n = strlen(path), e = strlen(ext);
  if (n >= e && !strcasecmp(path + n - e, ext))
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
  errno = 0;
  FILE* f = FileOpen(path, "rb");
  if (!f)
    return strerror(errno ? errno : ENOENT);
  char byte;
  errno = 0;
  const bool failed = fread(&byte, 1, 1, f) != 1 && ferror(f);
  const int err = errno;
  fclose(f);
  return failed ? strerror(err ? err : EIO) : "";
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
  // waiting, and the error number stays from the write that failed otherwise.
  errno = 0;
  if (fflush(stdout) == 0 && !ferror(stdout))
    return "";
  return std::string("cannot write on stdout: ") + (errno ? strerror(errno) : "a write failed");
}

int ToolFinish(const char* tool, int status)
{
  const std::string fault = ToolStdoutFault();
  if (fault.empty())
    return status;
  fprintf(stderr, "%s: %s\n", tool, fault.c_str());
  return 1;
}
