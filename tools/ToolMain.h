// What every command-line tool answers alike: its usage on stdout for --help (exit 0), a message
// naming the wrong argument and the usage on stderr (exit 2), the folder it writes into made or
// refused by name (exit 1), a file or folder it cannot read named with the system's reason, its
// stdout checked at the end, and never an exception out of main.
#pragma once

#include <string>

// What every tool does first, before it reads an argument: a write past the limit on a file's size
// (ulimit -f) then fails with "File too large", which the tool names and cleans up after, rather
// than the system's signal ending the tool in the middle of a write; and SIGINT, SIGTERM, SIGHUP
// and SIGQUIT end it after removing what its writes made so far (HandleOutputSignals).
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
// For a file the tool is to read: false after "TOOL: PATH: a FIFO, not a regular file" (or a
// socket, a device) on stderr, so that the tool ends at once rather than wait for a writer to a
// FIFO or read a device such as /dev/zero without end. The kind is asked of the file as the
// renderer's file layer finds it (in any letter case), and nothing is opened; a file that is not
// there, or a folder, is left to the reader's own message.
bool ToolCheckInput(const char* tool, const char* path);
// Whether an output whose name the usage gives an extension (OUT.png, FILE.ylv) may be `path`:
// when it ends in `ext` (any letter case), or names a device or FIFO that is there (/dev/null,
// /dev/stdout, which are written as they are). Every tool holds its outputs to this one rule.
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
// it, in any letter case), such as "Is a directory"; "" when it reads. For the line a tool adds
// under a message of the system's own that gives no reason.
std::string ToolReadFault(const char* path);
// The system's reason why the folder `dir` cannot be listed ("Not a directory"); "" when it can.
std::string ToolFolderFault(const std::string& dir);
// "" when what the tool printed on stdout has all got out (flushed here), else "cannot write on
// stdout: reason": for a tool that checks its stdout before it keeps its files.
std::string ToolStdoutFault();
// The exit status of a tool that printed on stdout: `status`, or 1 after "TOOL: cannot write on
// stdout: reason" on stderr (the demo's words) when what it printed did not all get out.
int ToolFinish(const char* tool, int status);
