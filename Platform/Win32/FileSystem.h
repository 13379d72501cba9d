// The one file layer every path goes through. Data written on Windows names files with '\' and in
// any letter case: a path is turned to '/' and, where the exact name does not exist, each
// component is matched case-insensitively. The C runtime's directory search sits on top of it and
// lists entries in a fixed order, so that results do not depend on the file system.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

// The path as it exists on disk: '\' turned into '/', and every component that does not exist
// under its exact name replaced by the first entry (in sorted order) equal to it without case.
// Components that match nothing are kept as given, so a file about to be created keeps its name.
std::string FileResolvePath(const char* path);

// fopen through the resolution above. Null on a null path or mode. A file opened only to read is
// never waited on: what opens is looked at, and a FIFO, a socket or a device is refused (EINVAL),
// so that none put in a file's place holds the reader or feeds it without end.
FILE* FileOpen(const char* path, const char* mode);

// FileOpen for reading, without a stream buffer: for a file read in a few large reads (a whole
// file, a map), each of which then goes straight into the caller's memory, and no buffer is taken
// and given back for the file. A read of a few bytes costs a system call each: a file read by
// line or by byte wants FileOpen.
FILE* FileOpenUnbuffered(const char* path);

// Attribute bits of the directory search, as the Microsoft C runtime names them.
const unsigned _A_NORMAL = 0x00;
const unsigned _A_RDONLY = 0x01;
const unsigned _A_HIDDEN = 0x02;  // names that begin with '.', other than "." and ".."
const unsigned _A_SYSTEM = 0x04;
const unsigned _A_SUBDIR = 0x10;  // a directory, or a link to one
const unsigned _A_ARCH = 0x20;

typedef uint32_t _fsize_t;

struct _finddata_t
{
  unsigned attrib;
  time_t time_create;
  time_t time_access;
  time_t time_write;
  _fsize_t size;          // bytes, clamped to 32 bits; 0 for directories
  char name[260];         // the entry's name, without its directory
  // Our own addition: the entry's identity (links followed). A directory reached twice through
  // links has the same identity both times, so a recursive walk can refuse to enter it again.
  uint64_t device;
  uint64_t inode;
};

// Directory search over "dir/pattern" ('*' and '?' without case; "*.*" also matches names without
// a dot). Directories list "." and ".." first, as Windows does; the other entries follow sorted
// without case. A search spec of 260 characters or more fails like Windows' MAX_PATH, which also
// ends a recursive walk that follows a cycle of links.
// _findfirst: a handle, or -1 (errno ENOENT) when nothing matches.
intptr_t _findfirst(const char* filespec, _finddata_t* fileinfo);
// _findnext: 0 with the next entry, or -1 (errno ENOENT) at the end.
int _findnext(intptr_t handle, _finddata_t* fileinfo);
// _findclose: 0, or -1 for a handle that is not open.
int _findclose(intptr_t handle);
