// Keeping an application in the desktop's launcher list: a desktop-entry
// file in $XDG_DATA_HOME/applications (default ~/.local/share/applications).
#pragma once

// Adds a launcher for the program at bundlePath unless a launcher already
// names it (its file name anywhere in the launcher's Exec line; launchers of
// programs in a Trash folder do not count). Launchers this function made
// earlier for programs now in a Trash folder are removed when it adds one.
// Nothing happens for a null or empty path.
void LMacAddToDock(const char* bundlePath);

// The launcher folder it writes to.
void LGetLauncherFolder(char* out);
