// What every command-line tool answers alike: its usage on stdout for --help (exit 0), a message
// naming the wrong argument and the usage on stderr (exit 2), the folder it writes into made or
// refused by name (exit 1), a file or folder it cannot read named with the system's reason, its
// stdout checked at the end, and never an exception out of main.
#pragma once

#include <string>

// What every tool does first, before it reads an argument: a write past the limit on a file's size
// (ulimit -f) then fails with "File too large", which the tool names and cleans up after, rather
// than the system's signal ending the tool in the middle of a write; and SIGINT, SIGTERM and
// SIGHUP end it after removing what its writes made so far (HandleOutputSignals).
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
// The exit status of a tool that printed on stdout: `status`, or 1 after "TOOL: cannot write on
// stdout: reason" on stderr (the demo's words) when what it printed did not all get out.
int ToolFinish(const char* tool, int status);
