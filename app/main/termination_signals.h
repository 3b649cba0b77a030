// The signals that ask the program to end (SIGTERM at log-out, SIGINT from
// a terminal, SIGHUP when the terminal goes): the handler only writes the
// signal's number into a pipe; the main loop reads it and runs the owner's
// request there, where a recording can be stopped properly.
#pragma once

#include <functional>

// Installs the handlers and a reader of the pipe on the main loop (the Qt
// application must exist). The request runs on the main thread, once per
// signal received. False when the pipe or a handler cannot be set up.
bool LInstallTerminationSignals(std::function<void(int signal)> request);
// Restores the default actions and closes the pipe.
void LRemoveTerminationSignals();
