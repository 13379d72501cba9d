// Files written whole or not at all, for every writer of the tools and the demo.
//
// A file is written under a temporary name beside its target (hidden and short, so that a target
// whose name is near the system's limit still has one) and takes the target's name only once
// every byte is out and its close has succeeded (a full disk often shows only there); a failure
// removes the temporary and leaves the target as it was. Where the target is written follows what
// `cp` and the shell's `>` do:
// - a file that the user may not write (a read-only file) is refused with the system's reason, and
//   stays as it was;
// - a symbolic link is written through to the file it ends at, and stays a link; a link whose
//   target does not exist makes that file when its folder exists, and fails naming the link and its
//   target when the folder does not;
// - a file that may be written in a folder that takes no new name (a read-only folder) is written
//   in place: the one case where a failed write can leave a cut file;
// - a target that is not a regular file (a device such as /dev/full, a pipe) cannot be replaced
//   and is written in place.
//
// A tool whose output is several files holds a COutputSet while it writes them: its files then take
// their names together when the set is kept, every older file staying under its name until all
// have theirs; a set that cannot give one its name gives every older file its name back, and a set
// that ends unkept removes its temporaries and the folders it made, so that a failure halfway
// leaves what was there before.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// Writes `size` bytes as the file `path`; false after a failure, which FileOutputError names.
bool WriteFileWhole(const std::string& path, const void* data, size_t size);
// The same for a writer that streams: `write` writes into the open stream and says whether it got
// everything out.
bool WriteFileWhole(const std::string& path, const std::function<bool(FILE*)>& write);
// Makes `dir` and its missing parents; false after a failure, which FileOutputError names.
bool MakeOutputFolder(const std::string& dir);
// The last failure, whole: "cannot write PATH (reason)" (PATH is "LINK -> TARGET" for a link) or
// "cannot create the folder DIR (reason)", the reason in the system's words.
const std::string& FileOutputError();

class COutputSet
{
public:
  COutputSet();
  // Unkept: removes the temporaries and then the folders the set made, newest first.
  ~COutputSet();
  COutputSet(const COutputSet&) = delete;
  COutputSet& operator=(const COutputSet&) = delete;

  // Gives every file its name; false when one cannot take it, and then every older file has its
  // name back (a file written in place excepted, which may be cut).
  bool mfKeep();

  // Written while the set is alive (one set at a time): the files waiting for their names, and the
  // folders made, in order.
  struct SPending
  {
    std::string mTarget;     // the file written: the path given, or the file its links end at
    std::string mShown;      // the file as messages name it
    std::string mTemporary;  // the whole file under its temporary name, until it has its name
    bool mbInPlace = false;  // a file written over in place: mBytes when the set is kept
    std::string mBytes;
    std::string mBackup;     // while the set takes its names: the older file's second name, or empty
    bool mbLinked = false;   // the second name is a link, and the older file keeps its own name too
    bool mbPlaced = false;   // the new file has its name
  };
  std::vector<SPending> mPending;
  std::vector<std::string> mFolders;

private:
  bool mbKept = false;
};
