// What the file writer has made and not yet given over (temporaries, folders made for a set),
// and the scratch trees of a run, kept where a handler of SIGINT, SIGTERM, SIGHUP and SIGQUIT can
// read it (HandleOutputSignals in tools/FileOutput.h): plain entries that grow with what a run
// holds at once (a name and its folder's descriptor each, so that the memory grows only with the
// names), changed only by the main thread with those signals held back, so that the handler,
// which allocates nothing and only reads them, always finds them whole and in step with the disk.
// Also the moments at which the writer's tests act.
#pragma once

#include <signal.h>

#include <string>

// Holds SIGINT, SIGTERM, SIGHUP and SIGQUIT back on this thread while it lives.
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
// forgets the entry), or the folder `name` made in `parent`; the entry, or -1 when no memory is
// left for it. With the signals held, together with the change on the disk.
int RecordTemporary(int folder, const std::string& name);
int RecordFolder(int parent, const std::string& name);
// Forgets an entry (-1 afterwards; -1 is none). With the signals held.
void ForgetTemporary(int& entry);
void ForgetFolder(int& entry);

// Records the scratch folder `name` in `parent` (a descriptor its owner holds open until it
// forgets the entry), which the handler removes with all it holds, links not followed; the entry,
// or -1 when no memory is left for it. With the signals held, together with the change on the disk.
int RecordTree(int parent, const std::string& name);
void ForgetTree(int& entry);

// Every file of a write, or of a set, has its name (with the signals held, together with the last
// name given): a signal that comes before anything else is recorded finds the run's output whole,
// and says so on stderr ("ydemo: Terminated once every file it wrote had its name: they are all
// kept") before it ends the run as the signal does.
void RecordKept();

// The moments of a write that the writer's tests act at: "walked" (a file's path walked, nothing
// written), "written" (its temporary whole, before it takes its name or joins its set), "folder"
// (a folder made), "kept" (in a set's keep, the file has its name; signals held); and "checked" (a
// file a tool reads opened and looked at, before it is read: tools/ToolMain.h); "locked" and
// "scratch" with the name "ydemo-data" (the demo's scratch folder made under its hidden name and
// its lock held; then the folder under its own name, its lock still in it); each other with the
// last name of the file or folder. Nothing happens at them in a tool as users run it: the call
// goes to extern "C" void YelvarTestPauseAt(const char* moment, const char* name) only where a
// library the tests load into the tool (LD_PRELOAD, tests/support/FileSystemFaults.cpp) defines
// it.
void PauseAt(const char* moment, const std::string& name);
