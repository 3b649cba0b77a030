// Crash reports. A handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT
// runs on its own stack and does only async-signal-safe work: it writes a
// report (signal, address, thread name, stack) into a file opened
// beforehand in a private folder, starts the program again with the single
// argument "-crashhandler" from a prepared argument vector, and lets the
// signal end the process. The "-crashhandler" process finds the newest
// report and asks whether to report it; nothing is sent without that
// consent. A report is removed only after its upload was answered 2xx.
#pragma once

#include <string>

class LWindow;

// The private folder (0700) of the reports: "CrashReports" in the Caches
// folder.
std::string LCrashReportsFolder();
// Opens the report file and installs the handler; program is the path of
// the executable to start with "-crashhandler" (empty: none is started).
bool LCrashHandlerInstall(const char* program);
// Removes the handler and the unused report file (at a normal end).
void LCrashHandlerUninstall();
// The newest report of this program not older than notBefore (seconds
// since 1970; 0: any); false when there is none.
bool LGetLatestCrashReport(std::string& path, int64_t notBefore = 0);

// The questions after an abnormal end: "It Crashed" / "Something Else",
// then "Report Bug" / "No". askFirst false asks only the second (the crash
// handler child).
void LDebugAskAboutAbnormalEnd(bool askFirst, LWindow* owner);
// The body of the "-crashhandler" process: waits (up to 60 s) for the
// report of the crash that started it, then asks.
void LDebugAbnormalTerminationPrompt();
// Opens the bug-report page and, when withCrashReport and a report exists,
// uploads it (multipart) in a progress dialog; the report is removed after
// a 2xx answer only. 0 uploaded (or nothing to upload), else the failure.
int LDebugReportBug(bool withCrashReport, LWindow* owner);
