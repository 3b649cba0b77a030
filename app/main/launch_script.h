// Scheduled-launch scripts: a file of argument vectors that the program
// runs one after another, each directly (never through a shell).
//
// Format: one vector per line, its arguments separated by TAB characters,
// taken literally (no quoting, no expansion); the first argument is an
// absolute program path. Empty lines and lines beginning with '#' are
// skipped. The file must be a regular file owned by the user and not
// writable by group or others; otherwise nothing runs.
#pragma once

#include <string>
#include <vector>

using LLaunchScriptVector = std::vector<std::string>;

// Reads and checks the script; false (with the reason in *error) when it
// is refused or holds a vector whose program path is not absolute.
bool LLaunchScriptRead(const char* path, std::vector<LLaunchScriptVector>* vectors, std::string* error);
// Reads the script and runs each vector, waiting for it; false when the
// script was refused or a vector could not be started.
bool LLaunchScriptRun(const char* path, std::string* error);
