// Path, text and file helpers. Every helper that writes is told its buffer's size and never
// writes past it: a result that does not fit is cut (copies) or not made (appends).
#pragma once

#include <cstddef>
#include <cstdio>

// The character after the last "/" (only the forward slash counts), or the path itself.
const char* PathFileName(const char* path);

// Copies with every "\" turned into "/" (or the reverse), cut to fit `size` with its NUL.
void PathToSlash(char* destination, const char* source, size_t size);
void PathToBackslash(char* destination, const char* source, size_t size);
// Copies up to the first "." that is followed by neither ".", "/" nor "\" (a final "." counts):
// only the part before the first dot of a file name stays, a dot in a directory name ends the
// copy there, and leading "../" parts stay. Cut to fit `size`.
void PathStripExt(const char* source, char* destination, size_t size);
// Appends the extension (given with its dot) in place unless the file name already has a dot.
// False when it had to be appended and would not fit in `size`: the path is left as it was.
bool PathAddDefaultExt(char* path, const char* extension, size_t size);

template <size_t N>
void PathToSlash(char (&destination)[N], const char* source)
{
  PathToSlash(destination, source, N);
}
template <size_t N>
void PathToBackslash(char (&destination)[N], const char* source)
{
  PathToBackslash(destination, source, N);
}
template <size_t N>
void PathStripExt(const char* source, char (&destination)[N])
{
  PathStripExt(source, destination, N);
}
template <size_t N>
bool PathAddDefaultExt(char (&path)[N], const char* extension)
{
  return PathAddDefaultExt(path, extension, N);
}

// Formats into one process-wide buffer of 1024 characters, which the next call overwrites. A
// longer result is cut.
const char* FormatStatic(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The length of an open file; its position is kept. -1 when the stream can't tell.
long FileLength(FILE* stream);

// Whether `dir` lies inside one of the host's data roots (models, textures, system, worlds,
// effectors, terrains), after the file layer has resolved it: a directory named by outside data
// never leads out of the data.
bool InsideDataRoots(const char* dir);
