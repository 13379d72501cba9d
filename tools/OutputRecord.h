// What the file writer has made and not yet given over (temporaries, folders made for a set),
// kept where a handler of SIGINT, SIGTERM and SIGHUP can read it (HandleOutputSignals in
// tools/FileOutput.h): plain data in fixed storage, changed only by the main thread with those
// signals held back, so that the handler always finds it whole and in step with the disk. Also
// the pause that the writer's tests act at.
#pragma once

#include <signal.h>

#include <string>

// Holds SIGINT, SIGTERM and SIGHUP back on this thread while it lives.
class CSignalsHeld
{
public:
  CSignalsHeld();
  ~CSignalsHeld();
  CSignalsHeld(const CSignalsHeld&) = delete;
  CSignalsHeld& operator=(const CSignalsHeld&) = delete;

private:
  sigset_t mOld;
};

// Records the temporary `name` in the folder `folder` (a descriptor its owner holds open until it
// forgets the entry), or the folder `name` made in `parent`; the entry, or -1 when the record is
// full. With the signals held, together with the change on the disk.
int RecordTemporary(int folder, const std::string& name);
int RecordFolder(int parent, const std::string& name);
// Forgets an entry (-1 afterwards; -1 is none). With the signals held.
void ForgetTemporary(int& entry);
void ForgetFolder(int& entry);

// A pause for tests, which act at a chosen moment of a write: YELVAR_PAUSE_AT=MOMENT:NAME stops
// the process (SIGSTOP) the first time the writer reaches MOMENT for a file or folder whose last
// name is NAME, and it goes on when continued. The moments: "walked" (a file's path walked,
// nothing written), "written" (its temporary whole, before it takes its name or joins its set),
// "folder" (a folder made), "kept" (in a set's keep, the file has its name; signals held).
void PauseAt(const char* moment, const std::string& name);
