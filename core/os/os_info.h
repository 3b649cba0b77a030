// Facts about the operating system, the machine and its processes, and the
// small text helpers that go with them.
#pragma once

#include <sys/types.h>

#include "core/base/string_list.h"
#include "core/base/string_long.h"

class LProcessInterface;

// The operating-system version that every version gate of the program
// compares against. This platform answers 14.0.0, so every gate takes its
// modern branch; LGetOSDisplayName gives the real system's name.
void LGetOSVersion(unsigned char& major, unsigned char& minor, unsigned char& patch);
void LGetOSVersion(unsigned char& major, unsigned char& minor);
// True when the major version is above 15.
bool IsOSLaterThanSupported();
// "15.1".
const char* LGetOSLatestSupported();

// The name and version of the distribution for display (out: 260 bytes):
// PRETTY_NAME of /etc/os-release (or /usr/lib/os-release), else NAME and
// VERSION, else NAME, else "Linux" with the kernel release.
void LGetOSDisplayName(char* out);
// The same from a given os-release file; false when the file names nothing.
bool LGetOSDisplayNameFromFile(char* out, const char* path);

// A menu label without accelerator ampersands ("&&" gives "&", a single
// '&' is dropped), cut at its first tab (out: 260 bytes).
void LPrepareForMenuItem(char* out, const char* label);
// The same without the cut at the tab.
void LPrepareForDisplay(char* out, const char* label);

// The processor's model name from /proc/cpuinfo (out: 260 bytes); empty when
// unknown.
void LMachineGetCPUDescription(char* out);
// Number of processors online.
int LMachineGetCPUCount();
// One text per display controller on the PCI bus (class 0x03):
// "Display controller VVVV:DDDD" with the vendor and device numbers, and the
// kernel driver in parentheses when one is bound. The list is emptied first.
void LMachineGetGPUDescriptions(LStringListTemplate<char>& list);

// True when a process's command name (/proc/<pid>/comm) equals name cut to
// the 15 bytes the kernel keeps.
bool LIsApplicationRunning(const char* name);
// The first process (lowest id) whose executable is the file at path; the
// job's stop request is checked once before the search. pid is 0 when none.
bool LGetProcessIdForExecutable(LProcessInterface& job, pid_t& pid, const char* path);

// Splits a command line into the executable (out: 260 bytes, cut at 259)
// and the argument text. A leading double quote makes the executable the
// text up to the next double quote (false when nothing follows the opening
// quote); otherwise it ends at the first blank. The arguments are what
// follows the character that ended the executable. False for an empty text.
bool LSplitExecutableAndArguments(char* exe, LStringLongTemplate<char>& args, const char* commandLine);

// Reads a version text such as "13.03", "V 13.03" or "12" into major and
// minor (a leading capital V skips to past the first blank); false when the
// text is missing or empty.
bool LGetVersionNumberFromText(const char* text, int& major, int& minor);
