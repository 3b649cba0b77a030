// Starting another application.
#pragma once

class LProcessInterface;

// Starts the program at appPath with the arguments split from the argument
// text (blanks separate, double quotes group: core/base/arguments.h), with
// standard input /dev/null, and leaves it running; a detached thread
// collects its exit. The job's status line 0 reads "Launching %s" with the
// program's file name without extension. newInstance is accepted for
// callers of every platform: each launch here starts a new process.
//
// The launch is complete once the program has replaced the child (the
// program runs). 0 launched (whatever the job says when appPath is the
// running program's own executable); 1 launched, but the job was stopped
// meanwhile; 2 the program could not be started.
int LLaunchApplicationAndWait(LProcessInterface& job, const char* appPath, const char* arguments, bool newInstance);
