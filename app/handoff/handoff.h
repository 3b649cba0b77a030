// A later start of the program: whether its command line goes to the
// instance that runs, and the hand-over itself. The launcher ("movra") asks
// this before the program and its libraries are loaded; the program asks it
// again for a start that reaches it directly.
#pragma once

// Whether the arguments (argv[0] the program) name an option that runs in
// its own process and ends there, never handed to a running instance
// ("-exe", "-call_launchctl_script", "-elevated", "-installrelated…",
// "-crashhandler").
bool MovraIsOneShotOption(int argc, const char* const* argv);

// Hands the command line to the instance that runs: true when one holds the
// run lock and took it; false when none runs or it did not listen (the
// program then starts and decides for itself).
bool MovraHandOverToRunningInstance(int argc, const char* const* argv);
