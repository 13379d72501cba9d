// Files written whole or not at all, for every writer of the tools and the demo.
//
// A file is written under a temporary name beside its target and takes the target's name only once
// every byte is out and its close has succeeded (a full disk often shows only there); a failure
// removes the temporary and leaves the target as it was. A target that exists and is not a regular
// file (a device such as /dev/full, a pipe) cannot be replaced: it is written in place.
//
// A tool whose output is several files holds a COutputSet while it writes them: its files then take
// their names together when the set is kept, and a set that ends unkept removes its temporaries and
// the folders it made, so that a failure halfway leaves nothing behind.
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
// The last failure, whole: "cannot write PATH (reason)" or "cannot create the folder DIR
// (reason)", the reason in the system's words.
const std::string& FileOutputError();

class COutputSet
{
public:
  COutputSet();
  // Unkept: removes the temporaries and then the folders the set made, newest first.
  ~COutputSet();
  COutputSet(const COutputSet&) = delete;
  COutputSet& operator=(const COutputSet&) = delete;

  // Gives every file its name; false when one cannot take it, and then none of the set's files
  // stays.
  bool mfKeep();

  // Written while the set is alive (one set at a time): temporaries waiting for their names, and
  // the folders made, in order.
  struct SPending
  {
    std::string mTemporary, mTarget;
  };
  std::vector<SPending> mPending;
  std::vector<std::string> mFolders;

private:
  bool mbKept = false;
};
