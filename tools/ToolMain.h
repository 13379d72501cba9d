// What every command-line tool answers alike: its usage on stdout for --help (exit 0), a message
// naming the wrong argument and the usage on stderr (exit 2), the folder it writes into made or
// refused by name (exit 1), a file or folder it cannot read named with the system's reason, its
// stdout checked at the end, and never an exception out of main.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>

// What every tool does first, before it reads an argument: a write past the limit on a file's size
// (ulimit -f) then fails with "File too large", and a write into a pipe whose reader has gone
// (`| head`, a pager quit) with "Broken pipe", which the tool names and cleans up after as after a
// full disk, rather than the system's signal ending the tool in the middle of a write; and SIGINT,
// SIGTERM, SIGHUP and SIGQUIT end it after removing what its writes made so far
// (HandleOutputSignals).
void ToolStart();

// True when an argument is "--help" or "-h".
bool ToolAsksHelp(int argc, char** argv);
// Prints `usage` (one or more lines, each ending in a newline) on stdout and gives 0, or 1 when
// stdout cannot take it (ToolFinish).
int ToolHelp(const char* tool, const char* usage);
// "TOOL: WHY" and then the usage on stderr; gives 2.
int ToolWrongArgument(const char* tool, const char* usage, const std::string& why);
// The reason for an argument that the usage has no place for: an option it does not have, or a
// file or folder too many.
std::string ToolUnexpected(const char* arg);
// For a tool that takes one argument, `what` (a file or folder): 0 when argv holds just that, and
// it is not empty (ToolCheckPath), else 2 after ToolWrongArgument names what is wrong.
int ToolCheckOneArgument(const char* tool, const char* usage, const char* what, int argc, char** argv);
// 0 for a path that names something; for an empty one (an unset shell variable gives one, and
// it would name the working folder or, with a name appended, the root of the file system) 2 after
// ToolWrongArgument names `what`: the option it follows, or the usage's name of the argument.
int ToolCheckPath(const char* tool, const char* usage, const char* what, const char* path);
// What a file that is not a regular one is, for the messages that name it: "a folder", "a FIFO",
// "a socket", "a character device", "a block device".
const char* ToolFileKind(unsigned mode);
// A file's owner as the messages name it: "nobody, uid 65534", or "uid 65533" for a user of no
// name.
std::string ToolOwnerText(unsigned uid);
// A file the tool reads, opened once and read from that descriptor, so that what is read is what
// was looked at: another file (a FIFO) that takes its name meanwhile changes nothing.
class CToolInput
{
public:
  CToolInput() = default;
  ~CToolInput();
  CToolInput(const CToolInput&) = delete;
  CToolInput& operator=(const CToolInput&) = delete;

  // Opens `path` (found as the renderer's file layer finds it, in any letter case) without waiting
  // (O_NONBLOCK) and looks at what opened (fstat): true for a regular file. False for a FIFO, a
  // socket or a device after "TOOL: PATH: a FIFO, not a regular file" on stderr (mbNamed), so that
  // the tool ends at once rather than wait for a writer to a FIFO or read a device such as
  // /dev/zero without end (one that the name shows as such is not opened); false for a folder
  // (mError EISDIR) or a file that does not open (mError the system's reason), which the caller
  // names as its reader would.
  bool mfOpen(const char* tool, const char* path);
  int mfFd() const { return mFd; }
  // The file as a stream from its start, kept and closed by this object.
  FILE* mfStream();
  const struct stat& mfStat() const { return mStat; }

  int mError = 0;
  bool mbNamed = false;

private:
  int mFd = -1;
  FILE* mpStream = nullptr;
  struct stat mStat{};
};
// For a file the tool is to read by its name, with a reader of its own: false after "TOOL: PATH: a
// FIFO, not a regular file" (or a socket, a device) on stderr, as CToolInput names it. The file is
// opened and looked at as CToolInput opens it, and closed; a file that is not there, or a folder, is
// left to the reader's own message. The renderer's file layer, which such a reader goes through,
// opens a file to read as CToolInput does, so that a FIFO put in its place meanwhile fails that
// open rather than hold it.
bool ToolCheckInput(const char* tool, const char* path);
// Whether an output whose name the usage gives an extension (OUT.png, FILE.ylv) may be `path`:
// when it ends in `ext` (any letter case), names one of the tool's own descriptors (/dev/stdout,
// /dev/stderr, /dev/fd/N, /proc/self/fd/N: whatever they are open on, a file of any name
// included), or names a device or FIFO that is there (/dev/null); each is written as it is. Every
// tool holds its outputs to this one rule.
bool ToolOutputNameFits(const char* path, const char* ext);
// 0 when ToolOutputNameFits, else 2 after ToolWrongArgument names it: "WHAT 'PATH': not a name
// ending in EXT", then `hint` when it is not empty.
int ToolCheckOutputName(const char* tool, const char* usage, const char* what, const char* path, const char* ext,
                        const char* hint = "");
// True for an argument that looks like an option: a mistake where a file or folder is wanted.
bool ToolIsOption(const char* arg);
// Makes `dir` and its parents; false after "TOOL: cannot create the folder DIR (reason)" on
// stderr.
bool ToolMakeFolder(const char* tool, const std::string& dir);
// The system's reason why the file `path` cannot be read (found as the renderer's file layer finds
// it, in any letter case), such as "Is a directory", or "a FIFO, not a regular file" (opened as
// CToolInput opens it); "" when it reads. For the line a tool adds under a message of the system's
// own that gives no reason.
std::string ToolReadFault(const char* path);
// The system's reason why the folder `dir` cannot be listed ("Not a directory"); "" when it can.
std::string ToolFolderFault(const std::string& dir);
// "" when what the tool printed on stdout has all got out (flushed here), else "cannot write on
// stdout: reason" (the first failure's, at every later call): for a tool that checks its stdout
// before it keeps its files.
std::string ToolStdoutFault();
// The exit status of a tool that printed on stdout: `status`, or 1 after "TOOL: cannot write on
// stdout: reason" on stderr (the demo's words) when what it printed did not all get out.
int ToolFinish(const char* tool, int status);
