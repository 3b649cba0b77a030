// The first start of a new installation: the install bookkeeping (on a
// thread of its own), the install identifier, the referral request, and
// the desktop integration: our desktop entry in $XDG_DATA_HOME/applications
// made the handler of the "kov.movra" URL scheme for the browser's
// redirects.
#pragma once

#include <string>

// "-installer" was the first argument.
void MarkInstallerStart();
// True lets the start go on.
bool FirstRunInstall();
// "InstallDate" missing, another "CurrentVersion", or an executable made
// after "InstallDate".
bool IsNewInstallation();
void RecordInstallation();
// Writes the desktop entry (Exec names the running program) and makes it
// the scheme handler with xdg-mime; false when either failed.
bool InstallDesktopIntegration();
// The desktop entry's file name and path.
inline constexpr const char* kLDesktopEntryName = "movra.desktop";
std::string LDesktopEntryPath();

// The running program's executable (tests set their own).
std::string LServicesExecutablePath();
void LServicesSetExecutablePath(const char* path);
