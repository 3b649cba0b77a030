// Thin layer over libdbus-1 for the login manager's sleep inhibitors and its
// PrepareForSleep signal, the desktop's screen-saver inhibition and the file
// manager's ShowItems.
//
// The login manager lives on the system bus; MOVRA_LOGIND_BUS_ADDRESS, when
// set, names another bus to use in its place (tests run a mock there).
#pragma once

#include <cstdint>

struct LDBusConnection;

// A private connection of our own; null with the reason in error (260 bytes)
// when the bus cannot be reached. A lost bus never ends the process. The
// bus address variables (DBUS_SESSION_BUS_ADDRESS, MOVRA_LOGIND_BUS_ADDRESS)
// are read on every call. Without DBUS_SESSION_BUS_ADDRESS the session bus
// is the socket $XDG_RUNTIME_DIR/bus; no bus is ever started for us.
LDBusConnection* LDBusOpenLogind(char* error);
LDBusConnection* LDBusOpenSession(char* error);
void LDBusClose(LDBusConnection* connection);

// The socket to watch for reading; -1 when none.
int LDBusGetDescriptor(LDBusConnection* connection);
// Reads what arrived without blocking and delivers the signals waiting in
// the connection (calls the PrepareForSleep callback). False once the bus
// connection is gone.
bool LDBusProcess(LDBusConnection* connection);
// True when messages already read wait for LDBusProcess.
bool LDBusHasPending(LDBusConnection* connection);

// org.freedesktop.login1.Manager.Inhibit: answers the inhibitor's descriptor
// (close-on-exec; closing it drops the inhibitor) or -1 with error set.
int LLogindInhibit(LDBusConnection* connection, const char* what, const char* who,
                   const char* why, const char* mode, char* error);

// Subscribes to PrepareForSleep of the login manager; the callback gets true
// before sleep and false after waking. Only signals sent by the current
// owner of the login manager's name count (any peer may address a signal to
// us); the owner is asked of the bus here and followed through its
// NameOwnerChanged.
bool LLogindWatchPrepareForSleep(LDBusConnection* connection,
                                 void (*callback)(void* context, bool start), void* context);

// Subscribes to PrepareForShutdown of the login manager in the same way,
// on a connection that watches PrepareForSleep already: true before the
// system powers off or reboots.
bool LLogindWatchPrepareForShutdown(LDBusConnection* connection,
                                    void (*callback)(void* context, bool start), void* context);

// org.freedesktop.ScreenSaver on the session bus.
bool LScreenSaverInhibit(LDBusConnection* connection, const char* application, const char* reason,
                         uint32_t* cookie);
bool LScreenSaverUnInhibit(LDBusConnection* connection, uint32_t cookie);
bool LScreenSaverSimulateUserActivity(LDBusConnection* connection);

// org.freedesktop.FileManager1.ShowItems on the session bus: the file
// manager opens the folder of each item (a file URL) with the item
// selected. False, with the reason in error (260 bytes), when no file
// manager answers.
bool LFileManagerShowItems(LDBusConnection* connection, const char* const* uris, int count,
                           char* error);
