// The program's way from its entry point to the running main window and
// back: the one-shot options, the installation bookkeeping, the hand-over
// to a running instance, then the application with its main window.
#pragma once

// The version text of this release.
inline constexpr const char* kMovraVersionText = "13.03";

// The whole program; returns the exit status.
int MovraMain(int argc, char** argv);

// The one-shot options of the first argument. Returns true with *exitCode
// when the process ends here; *installer tells an installer start.
bool MovraRunOneShotOption(int argc, char** argv, int* exitCode, bool* installer);

struct LDebugRunLock;

// The single-instance lock (the run lock): 0 taken by this process, 1 held
// by another process, 2 it cannot be made.
int MovraTakeInstanceLock(LDebugRunLock& lock);
// True when this process is the instance (it holds the lock); false when it
// handed its command line to the instance that runs (or could not, then
// *exitCode is 1).
bool MovraBecomeInstance(int argc, char** argv, int* exitCode);

// Ends the start-up's hold on settings syncs (taken once this process is
// the instance): the settings written since are synced now. Called once the
// start-up's recording (if one was asked for) has started, and at the end
// of the program; later calls do nothing.
void MovraEndStartupSyncHold();

// Keeps "InstalledBy" and "InstalledByVersion" of section "Software"
// together with the running version.
void MovraUpdateInstalledByVersion(const char* version);
