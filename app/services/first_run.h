// The first start of a new installation: the install bookkeeping (on a
// thread of its own), the install identifier, the referral request, and
// the desktop integration: our desktop entry in $XDG_DATA_HOME/applications
// made the handler of the "kov.movra" URL scheme for the browser's
// redirects.
#pragma once

#include <string>

// "-installer" was the first argument.
void MarkInstallerStart();
// True lets the start go on. Started as the installer ("-installer")
// outside the Applications folder, the program folder is installed there
// first, the installed copy is started and the answer is false.
bool FirstRunInstall();
// The user's Applications folder (~/Applications or its XDG setting): no
// administrator rights are needed to install there.
std::string LServicesApplicationsFolder();
// The program's executable lies below the Applications folder (compared by
// device and inode at each level).
bool IsInstalledInApplications();
// Copies the folder of the executable into the Applications folder: into a
// private folder there first, no file group- or world-writable, then
// renamed into place (an earlier installation is swapped out and removed).
// installedExecutable: the installed copy's executable.
bool InstallIntoApplications(std::string* installedExecutable);
bool RelaunchInstalledCopy(const std::string& executable);
// "InstallDate" missing, another "CurrentVersion", or an executable made
// after "InstallDate".
bool IsNewInstallation();
void RecordInstallation();
// Writes the desktop entry (Exec names the running program) and makes it
// the scheme handler with xdg-mime; false when either failed.
bool InstallDesktopIntegration();
// The end of the run after an installation's first start
// ("ContinueInstallAtExit" set): the program is kept in the desktop's
// launcher list (a desktop entry unless one already runs it) and the flag
// is cleared.
void ContinueInstallAtExit();
// The desktop entry's file name and path.
inline constexpr const char* kLDesktopEntryName = "movra.desktop";
std::string LDesktopEntryPath();
// The sizes of the launcher icon (square, pixels) in the icon theme.
inline constexpr int kLDesktopIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
// Writes the icon the desktop entry names into the user's icon theme.
bool InstallDesktopIcon();

// The running program's executable (tests set their own).
std::string LServicesExecutablePath();
void LServicesSetExecutablePath(const char* path);
