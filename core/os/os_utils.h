// Handing things to the desktop (web pages, files and folders through
// xdg-open and the file manager's D-Bus service), the program's own paths,
// and running a command with administrator rights (pkexec).
//
// Every program here runs with an argument vector found by our own PATH
// search (core/threads/child_process.h); no shell sees a path or a URL.
#pragma once

#include <sys/types.h>

#include "core/base/string_long.h"

// --- Web pages, files and folders -------------------------------------------

// The URL for a text: the text as it stands when it is a URL (a scheme and
// only characters that a URL may hold); otherwise the text with every byte
// that needs it percent-escaped (letters, digits, - . _ ~ and the reserved
// ! * ' ( ) ; : @ & = + $ , / ? % # [ ] stay). False, with url empty, when
// even that has no scheme.
bool LCreateURL(LStringLongTemplate<char>& url, const char* text);
// The file URL of a path: "file://" and the path with every byte but
// letters, digits, - . _ ~ and '/' percent-escaped. A relative path is taken
// from the working folder.
void LCreateFileURL(LStringLongTemplate<char>& url, const char* path);
// The URL that LOpenWebPage opens for text: a text beginning with "file://"
// (any case) gives the file URL of the path after it, one beginning with '/'
// the file URL of the text, one without "://" "http://" and the text made a
// URL; false when the result is no URL.
bool LGetWebPageURL(LStringLongTemplate<char>& url, const char* text);
// Opens LGetWebPageURL(text) in the user's default browser; returns at once.
void LOpenWebPage(const char* text);
// Hands a URL to xdg-open (unchanged, as one argument) and returns at once;
// false when xdg-open cannot be found or started.
bool LOpenURL(const char* url);
// Shows a file selected in the file manager (org.freedesktop.FileManager1
// on the session bus); a folder shows its first plain file selected, or
// the folder itself when it holds none. Without a file manager the folder
// (a file's folder) opens through xdg-open. Returns at once.
void LRevealInFinder(const char* path);
void LOpenFolder(const char* path);
void LOpenFolderSelected(const char* path);

// The desktop's sound settings: the first found on PATH of the sound
// server's volume control ("pavucontrol"), GNOME's sound panel
// ("gnome-control-center sound") and KDE's ("kcmshell6 kcm_pulseaudio",
// then "systemsettings kcm_pulseaudio"), started detached with an argument
// vector. False when none is installed (or it could not be started).
bool LOpenSoundPreferences();
// What to tell the user when LOpenSoundPreferences found nothing: which
// program to install.
const char* LSoundPreferencesMissingText();
// The system's privacy panes and the keyboard-settings script do not exist
// here: these answer false (or -1) and do nothing.
bool LOpenMicrophonePrivacySettings();
bool LOpenCameraPrivacySettings();
bool LOpenScreenRecordingPrivacySettings();
bool LOpenAccessibilityPrivacySettings();
bool LKeyboardSettingsSetCheckbox();
int LKeyboardSettingsGetCheckbox();
// No permission is needed to read input or the screen on X11: true.
bool LIsProcessTrustedWithPrompt();
bool LIsAccessibilityEnabled();

// Starts argv with standard input /dev/null and leaves it running; a
// detached thread collects its exit. The child's id, or -1 when it cannot be
// found or started.
pid_t LSpawnDetachedProcess(const char* const* argv);

// --- The user ------------------------------------------------------------------

// The user's login name: LOGNAME, else USER, else the name the password
// database gives the real user id (a session started without a login shell
// sets neither variable); empty only when all three are missing.
void LGetLoginName(char* out, unsigned long size);

// --- The program's own paths -------------------------------------------------

// The running program's executable (/proc/self/exe) into size bytes; empty
// when unknown.
void LGetAppBundlePath(char* out, unsigned long size);
// The folder that holds the executable.
void LGetMainBundlePath(char* out, unsigned long size);
// The program's resources: "resources" beside the executable.
void LGetInstalledApplicationResourcesFolder(char* out, unsigned long size);
// "resources" inside that folder (out: 260 bytes).
void LGetInstalledApplicationZAZResourcesFolder(char* out);
// True when the extension of the path is exactly ".app".
bool LIsDotAppFile(const char* path);
// "%s/Contents/MacOS" of the bundle joined with its first entry (out: 260
// bytes); empty when the folder cannot be read.
void LExpandDotAppToPointToExecutable(char* out, const char* appPath);

// --- Administrator rights ----------------------------------------------------

// True when commands can run as administrator: the process is root, or
// pkexec is on PATH.
bool LAuthorizationIsAvailable();
// Runs argv (argv[0] found on PATH) as administrator: directly when the
// effective user is root, otherwise through pkexec with the program's full path.
// 0 done (*exitStatus the command's exit status when waiting, -1
// otherwise), 1 the user dismissed the prompt (pkexec's 126) or was not
// authorised, 2 failed: no way to run as administrator ("not available"),
// the program was not found, it could not be started, the authentication
// failed (pkexec's 127) or it did not exit normally. The reason of a 2 is in
// LAuthorizationGetLastError. prompt is accepted and not shown (pkexec has
// its own text).
int LAuthorizationExecute(const char* const* argv, bool waitForExit, const char* prompt, int* exitStatus);
// LAuthorizationExecute without prompt text.
int LAuthorizationRunCommand(const char* const* argv, bool waitForExit, int* exitStatus = nullptr);
// True when LAuthorizationRunCommand gave 0 and, when waiting, the command
// exited with status 0 (a failed command is a failure).
bool LRunCommandAsAdministrator(const char* const* argv, bool waitForExit);
// The calling thread's reason for the last failure of LAuthorizationExecute.
const char* LAuthorizationGetLastError();
// For tests: go through pkexec even when the process is root.
void LAuthorizationSetUsePkexecAlways(bool always);
