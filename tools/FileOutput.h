// Files written whole or not at all, for every writer of the tools and the demo.
//
// A file is written under a temporary name beside its target (hidden and short, so that a target
// whose name is near the system's limit still has one) and takes the target's name only once
// every byte is out and its close has succeeded (a full disk often shows only there); a failure
// removes the temporary and leaves the target as it was. The new file replaces the older one, so
// the older file's other hard links keep its older bytes, where `cp` and the shell's `>` write
// into the file and every name sees the new ones (a file written in place, below, has the new
// bytes under every name). Otherwise where the target is written follows what they do:
// - a file that the user may not write (a read-only file) is refused with the system's reason, and
//   stays as it was;
// - a file written over keeps its owner and group where the writer may give them (root may), its
//   mode, its access ACL and its extended attributes; where the owner or the group changes, the
//   set-user-ID and set-group-ID bits go, as the system takes them from a file that changes
//   hands; an attribute that cannot be given to the new file has the file written in place;
// - a symbolic link is written through to the file it ends at, and stays a link; a link whose
//   target does not exist makes that file when its folder exists, and fails naming the link and its
//   target when the folder does not;
// - a link that the system's protection of sticky folders refuses to follow (another user's link
//   in a sticky folder that everyone may write, unless it is the folder owner's) is refused on
//   every machine, whatever that protection's setting, anywhere along the path;
// - run as root, the writer follows only root's links and goes only into root's folders, none
//   that other users may write unless it is sticky or the run made it (SWalkPolicy in
//   tools/OutputWalk.h): no other user leads root's write elsewhere, or puts a link, a FIFO or a
//   second name of root's file where it goes;
// - a file that may be written in a folder that takes no new name (a read-only folder), or that
//   the folder will not let the writer replace (another user's file in a sticky folder), is
//   written in place: the one case where a failed write can leave a cut file;
// - a target that is not a regular file (a device such as /dev/full, a pipe), or one of the
//   system's own in /proc (/dev/stdout, /proc/self/fd/1: a link of /proc, opened as the system
//   opens it, whose text need not name a file), cannot be replaced and is written in place; a
//   name that a folder of /proc lacks (/proc/self/x.png, /dev/fd/7 where 7 is not open) is
//   refused with the system's reason, as it takes no new name;
// - no open waits for a FIFO's reader: a FIFO or pipe that nothing reads is refused ("a pipe that
//   nothing reads"), as a pipe whose reader has gone fails its write ("Broken pipe"), and so is a
//   pipe whose reading end the tool holds itself (/dev/stdin or /dev/fd/0 where stdin is a pipe,
//   or closed: "the reading end of a pipe"), which nothing would read; and another user's FIFO or
//   device in a sticky folder that everyone may write (unless the folder owner's) is refused,
//   naming its owner, as such a link is: its owner would get what is written.
// The path is walked once, name by name, holding each folder it reaches open, and what the walk
// found is what is written: the file takes its name in the folder the walk ended in, whatever
// links are made or moved on the way meanwhile, and a name that turns into a link after the walk
// is refused. Folders are made by the same walk, which also holds a run's output folder (the
// demo's shots), whose files share its one descriptor. A link of /proc on the way is followed by
// the system, that one link alone, and what lies beyond it is walked as any held folder.
// Whatever cannot be cleaned up after a failure (a temporary, an older file's second name) is
// named in the message with the system's reason.
//
// A tool whose output is several files, or that reads files, holds a COutputSet while it writes:
// its files then take their names together when the set is kept, every older file staying under
// its name until all have theirs; a set that cannot give one its name gives every older file its
// name back, and a set that ends unkept removes its temporaries and the folders it made, so that a
// failure halfway leaves what was there before. A set refuses an output that is a file the command
// reads or another of its outputs, as `cp` refuses to copy a file onto itself.
//
// An interrupted run leaves nothing either: a tool (or the demo) that calls ToolStart ends on
// SIGINT, SIGTERM, SIGHUP or SIGQUIT by removing the temporaries and the folders that its writes
// have made so far (and the demo's scratch folder) and then taking the signal's own end (a shell
// shows 128 + the signal's number); what cannot be removed is named on stderr and given up on, so
// that the run ends all the same. The names of a set are given with those signals held back, so
// that a set is kept whole or not at all; a signal held so ends the run once every name is given,
// saying on stderr that every file is kept. What the clean-up removes is recorded without a limit
// of its own, and a set of any number of files holds one descriptor for each folder.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "tools/OutputWalk.h"

// Writes `size` bytes as the file `path`; false after a failure, which FileOutputError names.
bool WriteFileWhole(const std::string& path, const void* data, size_t size);
// The same for a writer that streams: `write` writes into the open stream and says whether it got
// everything out.
bool WriteFileWhole(const std::string& path, const std::function<bool(FILE*)>& write);
// Whether `path` may be written, as far as WriteFileWhole can tell before it writes a byte (a link
// it refuses, a folder, another user's FIFO or device in a sticky folder, the reading end of a
// pipe, a file the set alive reads or writes already, an older file the user may not write, a new
// file in a folder that takes none), so that a long job can refuse its output before it starts;
// false after naming the fault, as FileOutputError gives it.
bool CheckOutputFile(const std::string& path);
// Makes `dir` and its missing parents; false after a failure, which FileOutputError names.
bool MakeOutputFolder(const std::string& dir);
// The same, and holds the folder for a run's outputs: the files written into it with
// WriteFileWholeAt share its one descriptor, and the folders made belong to the set alive, which
// removes them unless it is kept. Null after a failure, which FileOutputError names ("cannot
// write into DIR (reason)" for a link or folder the walk refuses).
THeld HoldOutputFolder(const std::string& dir);
// The last failure, whole: "cannot write PATH (reason)" (PATH is "LINK -> TARGET" for a link) or
// "cannot create the folder DIR (reason)", the reason in the system's words, then what could not
// be cleaned up ("; cannot remove X (reason)"); or, where every file was written but a file of the
// writer's own could not be removed, "wrote PATH, but cannot remove X (reason)".
const std::string& FileOutputError();

// Has SIGINT, SIGTERM, SIGHUP and SIGQUIT (each where the process does not ignore it) remove what
// the writes of this process have made and not yet given a name (temporaries, folders made for a
// set, scratch trees: tools/OutputRecord.h), naming on stderr what cannot be removed, and then end
// the process as the signal does. Called
// once by a tool's main thread, before it writes; a signal that another thread takes is passed on
// to the main thread. The renderer, a guest in its host's process, never calls it.
void HandleOutputSignals();

class COutputSet
{
public:
  COutputSet();
  // Unkept: removes the temporaries and then the folders the set made, newest first; what cannot
  // be removed is named on stderr, after the program's name.
  ~COutputSet();
  COutputSet(const COutputSet&) = delete;
  COutputSet& operator=(const COutputSet&) = delete;

  // Names a file the command reads: an output that is the same file (by any of its names) is then
  // refused, naming both. A name that is not there reads nothing and is not kept.
  void mfReads(const std::string& path);
  // The same for a file read from the descriptor `fd`, as it was opened, whatever has its name now.
  void mfReads(const std::string& path, int fd);

  // Gives every file its name; false when one cannot take it, and then every older file has its
  // name back (a file written in place excepted, which may be cut). False too, after the files
  // have their names, when an older file's second name cannot be removed.
  bool mfKeep();

  struct SState;  // the files waiting for their names, the folders made, the files read

private:
  std::unique_ptr<SState> mpState;
  bool mbKept = false;
};

// Writes the file `name` whole into the folder `folder` (held by HoldOutputFolder, such as a
// folder a run made for its outputs and keeps), as WriteFileWhole writes a path: the name is
// looked up in that folder and nowhere else, and the file takes it there, so that no folder
// renamed or replaced by a link meanwhile leads it elsewhere. A name there that is no regular file
// is refused, naming what it is and whose: a link is not followed, a FIFO or device not opened.
// `shown` names the file in messages. False after a failure, which FileOutputError names.
bool WriteFileWholeAt(const THeld& folder, const std::string& name, const std::string& shown,
                      const std::function<bool(FILE*)>& write);
