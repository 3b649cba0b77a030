// How a failure to open something in the desktop's program (LOpenURL,
// core/os/os_utils.h) reaches the user: the opener's words are kept, and a
// reporter the window layer installs tells what could not be opened and
// what to install.
#pragma once

#include <functional>
#include <string>

// Tells the user that something could not be opened in the desktop's
// program: title and text (what could not be opened, what to install).
using LOpenFailureReporter = std::function<void(const std::string& title, const std::string& text)>;
// The reporter runs on the main queue (core/threads/main_queue.h); without
// one, or without a queue, a failure is one line on standard error.
// Replaces the previous reporter; an empty function removes it.
void LSetOpenFailureReporter(LOpenFailureReporter reporter);
// The text for url that xdg-open could not open: a web page names a
// browser to install, a folder a file manager, a file a program for its
// kind, and a missing xdg-open (status -1) the package that brings it;
// output is what xdg-open wrote, whose last line is quoted.
std::string LOpenFailureText(const char* url, int status, const std::string& output);
