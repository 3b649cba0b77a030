// What every process of the program does first, and the small process-wide
// facts that other parts ask for: the kept argument list, the locale, and
// whether the user is root or an administrator.
#pragma once

// Names the calling thread "MAIN", sets the file-creation mask to 022, keeps
// the argument list, sets the locale and raises the soft limit of open files
// to 4096 (never above the hard limit). Always true.
bool LUnixAppInitCommon(int argc, char** argv);

// Keeps argv as the process's argument list (the strings themselves, not
// copies). An argument 1 that begins with "-psn" is left out; the others
// keep their order.
void LUnixAppCopyCommandLineArguments(int argc, char** argv);
// Removes the kept entry at index; the following entries move down by one.
// Nothing for an index outside the list.
void LUnixAppRemoveCommandLineArgument(int index);
// The kept list: its count, and its entries ended by a null pointer (an
// empty list before LUnixAppCopyCommandLineArguments).
int LUnixAppGetArgumentCount();
char** LUnixAppGetArguments();

// A start that records at once runs at the real-time round-robin policy
// (priority 1) until its capture is under way, where the process may have
// it (root, or within RLIMIT_RTPRIO, as the capture threads themselves): a
// busy machine then does not hold up the loading of the program, and with
// it the recording's first picture. Children do not inherit it. True when
// it was given.
bool LUnixAppRaiseStartupPriority();
// The calling thread back to the normal policy when it has the start's;
// nothing otherwise.
void LUnixAppEndStartupPriority();

// The first call chooses the locale (see startup.cpp) and sets it for every
// category but LC_NUMERIC, which stays "C" so that numbers are written and
// read with a '.' everywhere; it keeps setlocale(category, NULL) of that
// first call, which every later call returns.
const char* LUnixAppGetLocale(int category);
// The user's language and territory, at most 5 characters ("en_US"), from
// LC_ALL, LC_MESSAGES or LANG, the first that is set and not empty; empty
// when none is, or for "C" and "POSIX". out: 6 bytes or more.
void LUnixAppGetLocaleIdentifier(char* out);

// True when the real user id is 0 or USER is "root".
bool LIsUserRoot();
// True for root, or when one of the process's groups is an administrators'
// group ("sudo", or "admin" where that exists); false when the group list
// cannot be read.
bool LIsUserAdministrator();
// True for the names of the administrators' groups.
bool LIsAdministratorGroupName(const char* name);
