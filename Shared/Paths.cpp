/*
 * Implements the path and file helpers with plain loops over NUL-terminated text. The copy helpers
 * each stop at size - 1 and write the NUL in the slot where they stop. InsideDataRoots
 * canonicalises both the directory and each configured root with realpath before comparing them as
 * prefixes.
 */
#include "Shared/Paths.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Platform/Win32/FileSystem.h"
#include "Shared/HostServices.h"

const char* PathFileName(const char* path)
{
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Copies at most size - 1 characters, mapping `from` to `to`, and always ends with a NUL.
static void CopyMapped(char* destination, const char* source, size_t size, char from, char to)
{
  if (!size)
    return;
  size_t i = 0;
  for (; i + 1 < size && source[i]; i++)
    destination[i] = source[i] == from ? to : source[i];
  destination[i] = 0;
}

void PathToSlash(char* destination, const char* source, size_t size)
{
  CopyMapped(destination, source, size, '\\', '/');
}

void PathToBackslash(char* destination, const char* source, size_t size)
{
  CopyMapped(destination, source, size, '/', '\\');
}

void PathStripExt(const char* source, char* destination, size_t size)
{
  if (!size)
    return;
  size_t i = 0;
  for (; i + 1 < size && source[i]; i++)
  {
    if (source[i] == '.')
    {
      char next = source[i + 1];
      // Example: "../x.tga" keeps the dots at indexes 0 and 1, which are followed by "." and "/",
      // and stops at index 4, giving "../x".
      if (next != '.' && next != '/' && next != '\\')
        break;
    }
    destination[i] = source[i];
  }
  destination[i] = 0;
}

bool PathAddDefaultExt(char* path, const char* extension, size_t size)
{
  size_t length = strnlen(path, size);
  if (length == size)
    return false;  // not even terminated inside its buffer: leave it alone
  // Walk back over the file name; a dot there (never the first character) means it has one.
  if (length)
  {
    for (const char* p = path + length - 1; p != path && *p != '/' && *p != '\\'; p--)
      if (*p == '.')
        return true;
  }
  size_t extLength = strlen(extension);
  // The 1 is for the NUL: a path of length 5 plus ".tga" needs a size of 10 or more.
  if (length + extLength + 1 > size)
    return false;
  memcpy(path + length, extension, extLength + 1);
  return true;
}

static char sFormatBuffer[1024];

const char* FormatStatic(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  vsnprintf(sFormatBuffer, sizeof(sFormatBuffer), format, args);
  va_end(args);
  return sFormatBuffer;
}

long FileLength(FILE* stream)
{
  long position = ftell(stream);
  if (position < 0 || fseek(stream, 0, SEEK_END) != 0)
    return -1;
  long length = ftell(stream);
  fseek(stream, position, SEEK_SET);
  return length;
}

bool InsideDataRoots(const char* dir)
{
  const char* roots[] = {gModelsPath, gTexturesPath, gSystemPath, gWorldsPath, gEffectorsPath[0],
                         gEffectorsPath[1], gTerrainsPath};
  std::string want = FileResolvePath(dir);
  char real[4096];
  // A directory that does not exist fails realpath and counts as outside; links and ".." parts are
  // resolved before the comparison.
  if (!realpath(want.c_str(), real))
    return false;
  for (const char* r : roots)
  {
    char rootReal[4096];
    if (!r || !*r || !realpath(FileResolvePath(r).c_str(), rootReal))
      continue;
    size_t n = strlen(rootReal);
    // The check on real[n] demands a whole path component, so the root "/d/models" does not take
    // "/d/models2".
    if (!strncmp(real, rootReal, n) && (real[n] == 0 || real[n] == '/'))
      return true;
  }
  return false;
}
