// Where the demo's frames go, settled before the first frame is drawn: the shots folder, opened
// (and made) once and held for the run, and the place of the saved frame (--out).
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tools/OutputWalk.h"

// The shots folder, opened name by name once, the missing folders made, and held for the run:
// every frame is written from it (WriteFileWholeAt), never through its path again, so that a
// folder renamed or replaced by a link meanwhile leads no frame elsewhere. Each link on the way is
// checked as the file writer checks links (another user's link in a sticky folder that everyone
// may write is refused). Run as root, every folder and link on the way is checked too, where it
// is opened: root follows only its own links and goes only into its own folders, and into none
// that other users may write unless it is sticky (as /tmp is), so that no other user can put a
// link or a FIFO where the frames go. The folders it made are removed, newest first, unless the
// run keeps its frames, and by the signals that end the run (tools/OutputRecord.h).
class CShotsFolder
{
public:
  CShotsFolder() = default;
  ~CShotsFolder();
  CShotsFolder(const CShotsFolder&) = delete;
  CShotsFolder& operator=(const CShotsFolder&) = delete;

  // Opens `path`, making the folders that are missing; false with the reason in mError.
  bool Open(const std::string& path);
  // The run keeps its frames: the folders it made stay.
  void Keep();
  // The folder held; -1 before it is open.
  int Fd() const { return mFolder ? mFolder->mFd : -1; }

  std::string mError;

private:
  struct SMade
  {
    THeld mParent;       // the folder it is in, held while it is recorded
    std::string mName;
    std::string mShown;  // the folder as messages name it
    int mEntry = -1;     // its entry in the record of the signals' clean-up
  };

  bool Failed(int err);
  bool Refused(const std::string& at, const std::string& why);
  bool Make(const THeld& parent, const std::string& name, const std::string& at);
  bool LinkFollowed(const THeld& in, const std::string& at, const struct stat& link, bool root);
  bool RootMayEnter(const std::string& at, const struct stat& folder, bool made);

  std::string mPath;         // as given
  THeld mFolder;
  std::vector<SMade> mMade;  // in the order made
};

