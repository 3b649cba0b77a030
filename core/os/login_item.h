// Launch at login as an XDG autostart entry: a desktop-entry file
// "com.kovsoftware.movra.desktop" in the user's $XDG_CONFIG_HOME/autostart
// (default: the home folder from the password database, joined with
// ".config/autostart"), or, for all users, in /etc/xdg/autostart, installed
// and removed with administrator rights (core/os/os_utils.h).
//
// The entry starts the running program's executable (/proc/self/exe). Its
// Exec value quotes the path as the desktop-entry format requires, so any
// path (blanks, quotes, backslashes, '$', '`', '%') starts the right
// program.
#pragma once

#include "core/base/string_long.h"

inline constexpr const char* kLLaunchAtLoginFileName = "com.kovsoftware.movra.desktop";
inline constexpr const char* kLLaunchAtLoginAllUsersFolder = "/etc/xdg/autostart";
// The setting that records that this program turned launch at login off:
// "1" after a disable, deleted by an enable.
inline constexpr const char* kLLaunchAtLoginSettingSection = "Settings";
inline constexpr const char* kLLaunchAtLoginSettingKey = "DisableLaunchAtLogin";

// The user's autostart folder and entry path (out: 260 bytes); false (out
// empty) when no home folder is known or the path does not fit.
bool LLaunchAtLoginGetUserFolder(char* out);
bool LLaunchAtLoginGetUserPath(char* out);
// The all-users entry path (out: 260 bytes).
void LLaunchAtLoginGetAllUsersPath(char* out);

// The Exec value that starts programPath: the path in double quotes with
// '"', '`', '$' and '\' escaped by a backslash and '%' doubled, then written
// with the string escapes of the format ('\' as "\\"). False for a path
// that is not absolute, not UTF-8 or holds a control character.
bool LLaunchAtLoginQuoteExec(LStringLongTemplate<char>& value, const char* programPath);
// The program (first argument) of an Exec value as written in the file;
// false when it cannot be read.
bool LLaunchAtLoginParseExecProgram(LStringLongTemplate<char>& program, const char* value);

// Writes the entry for programPath into folder (created with its parents,
// mode 0700, when missing) through a temporary file renamed into place,
// mode 0644. False when any step fails; then no entry is left behind by
// this call.
[[nodiscard]] bool LLaunchAtLoginWriteDesktopFile(const char* folder, const char* programPath);
// True when the file is an application entry of the [Desktop Entry] group
// that is not hidden or turned off and whose Exec starts programPath
// (null: the running program).
bool LLaunchAtLoginDesktopFileIsValid(const char* path, const char* programPath = nullptr);

// Deletes the setting and writes the user's entry; true when it was
// written.
bool LEnableLaunchAtLogin();
// Deletes the setting and installs the entry for all users as
// administrator (install -D -m 644 -o root -g root from a private temporary
// copy); true when that succeeded.
bool LEnableLaunchAtLoginAllUsers();
// True when the entry exists and is valid for the running program.
bool LLaunchAtLoginIsEnabled();
bool LLaunchAtLoginAllUsersIsEnabled();
// Deletes the user's entry; when it is gone stores the setting "1" and
// answers true.
bool LLaunchAtLoginDisable();
// Removes the all-users entry as administrator (rm -f); when that
// succeeded stores the setting "1" and answers true.
bool LLaunchAtLoginAllUsersDisable();
