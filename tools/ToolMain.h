// What every command-line tool answers alike: its usage on stdout for --help (exit 0) and on
// stderr for a wrong argument (exit 2), and the folder it writes into made, or refused by name
// (exit 1), never an exception out of main.
#pragma once

#include <string>

// True when an argument is "--help" or "-h".
bool ToolAsksHelp(int argc, char** argv);
// Prints `usage` (one or more lines, each ending in a newline) on stdout and gives 0 for help, or
// on stderr and gives 2 for a wrong argument.
int ToolUsage(const char* usage, bool help);
// True for an argument that looks like an option: a mistake where a file or folder is wanted.
bool ToolIsOption(const char* arg);
// Makes `dir` and its parents; false after "TOOL: cannot create the folder DIR (reason)" on
// stderr.
bool ToolMakeFolder(const char* tool, const std::string& dir);
