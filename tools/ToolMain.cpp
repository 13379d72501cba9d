#include "tools/ToolMain.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

bool ToolAsksHelp(int argc, char** argv)
{
  for (int i = 1; i < argc; i++)
    if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h"))
      return true;
  return false;
}

int ToolUsage(const char* usage, bool help)
{
  fputs(usage, help ? stdout : stderr);
  return help ? 0 : 2;
}

bool ToolIsOption(const char* arg)
{
  return arg && arg[0] == '-';
}

bool ToolMakeFolder(const char* tool, const std::string& dir)
{
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!ec && std::filesystem::is_directory(dir, ec))
    return true;
  fprintf(stderr, "%s: cannot create the folder %s (%s)\n", tool, dir.c_str(),
          ec ? ec.message().c_str() : "a file has its name");
  return false;
}
