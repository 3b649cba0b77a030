// Login manager and screen-saver calls over libdbus-1.
#include "platform/sys/dbus/dbus.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Talks to the login manager, the screen saver and the file manager over private libdbus
// connections, each wrapped in an LDBusConnection that also holds the signal callbacks. Requests
// build a message and pass it to LDBusCall, which blocks for the reply and consumes the message.
// Signals take another path: the watch functions install LDBusFilter and the bus match rules, and
// LDBusProcess later dispatches queued messages through that filter to the callbacks. The sleep
// watch has to succeed before the shutdown watch, which relies on its filter and owner tracking.
// Callbacks run on the thread that calls LDBusProcess.
struct LDBusConnection {
  // Holds the one reference to a private connection; LDBusClose closes it and gives the reference
  // back.
  DBusConnection* connection = nullptr;
  void (*prepareForSleep)(void* context, bool start) = nullptr;
  void* prepareForSleepContext = nullptr;
  void (*prepareForShutdown)(void* context, bool start) = nullptr;
  void* prepareForShutdownContext = nullptr;
  // Set once the bus has accepted the PrepareForShutdown match rule, so that later calls only swap
  // the callback.
  bool shutdownMatched = false;
  // True while LDBusFilter is registered with this struct as its data; LDBusClose reads it to know
  // whether there is a filter to remove.
  bool filterAdded = false;
  // The unique name that owns org.freedesktop.login1 now; empty while
  // nobody does. Only its PrepareForSleep counts: any peer may send a
  // signal addressed to us, and the bus's match rules do not filter those.
  char loginManagerOwner[256] = {};
};

namespace {

// Bounds how long one request can hold the calling thread: a service that never answers costs its
// caller five seconds, then counts as a failed call.
constexpr int kCallTimeout = 5000;  // milliseconds
const char kLogindName[] = "org.freedesktop.login1";
const char kLogindPath[] = "/org/freedesktop/login1";
const char kLogindManager[] = "org.freedesktop.login1.Manager";
const char kScreenSaverName[] = "org.freedesktop.ScreenSaver";
const char kScreenSaverPath[] = "/org/freedesktop/ScreenSaver";
const char kBusName[] = "org.freedesktop.DBus";

// Null and "" both end as the empty owner, which makes LDBusFilter drop login manager signals. A
// bus name has at most 255 characters, so it fits the 256-byte field with its terminator.
void LDBusSetOwner(LDBusConnection* connection, const char* owner) {
  snprintf(connection->loginManagerOwner, sizeof(connection->loginManagerOwner), "%s",
           owner ? owner : "");
}

// The current owner of the login manager's name, asked of the bus; empty
// when nobody owns it.
void LDBusReadLoginManagerOwner(LDBusConnection* connection) {
  // Cleared first, so that every early return below leaves no owner and a stale name cannot go on
  // passing the sender check.
  LDBusSetOwner(connection, "");
  DBusMessage* message =
      dbus_message_new_method_call(kBusName, "/org/freedesktop/DBus", kBusName, "GetNameOwner");
  const char* name = kLogindName;
  if (!message ||
      !dbus_message_append_args(message, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
    if (message) {
      dbus_message_unref(message);
    }
    return;
  }
  DBusError dbusError;
  dbus_error_init(&dbusError);
  // Signals that arrive during this wait are queued by libdbus, not dispatched. An owner change
  // among them is applied by the next LDBusProcess, in bus order, so the field still ends on the
  // latest owner.
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection->connection, message,
                                                                 kCallTimeout, &dbusError);
  dbus_message_unref(message);
  dbus_error_free(&dbusError);
  // An error reply also comes back as null, for example when nobody owns the name; the owner then
  // stays empty until a NameOwnerChanged fills it.
  if (!reply) {
    return;
  }
  const char* owner = nullptr;
  dbus_error_init(&dbusError);
  if (dbus_message_get_args(reply, &dbusError, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID)) {
    // The text belongs to the reply, so it is copied before the reply is released below.
    LDBusSetOwner(connection, owner);
  }
  dbus_error_free(&dbusError);
  dbus_message_unref(reply);
}

// Writes at most 260 bytes with the terminator, the buffer size the header asks of callers; longer
// text is cut. A null buffer means the caller wants no text. With a set D-Bus error the result has
// the form "D-Bus call failed: <message>", otherwise it is the fixed text alone.
void LDBusSetError(char* error, const char* what, const DBusError* dbusError) {
  if (!error) {
    return;
  }
  if (dbusError && dbus_error_is_set(dbusError)) {
    snprintf(error, 260, "%s: %s", what, dbusError->message ? dbusError->message : "");
  } else {
    snprintf(error, 260, "%s", what);
  }
}

// Takes over the caller's reference to the connection; from here on LDBusClose is the way to
// release both.
LDBusConnection* LDBusWrap(DBusConnection* connection) {
  // A bus that goes away must not end the program.
  dbus_connection_set_exit_on_disconnect(connection, FALSE);
  auto* result = new LDBusConnection;
  result->connection = connection;
  return result;
}

// Calls a method and answers the reply, or null with the error text set.
DBusMessage* LDBusCall(LDBusConnection* connection, DBusMessage* message, char* error) {
  // Callers turn a failed allocation or a failed append into a null message, so this one check
  // reports both for them.
  if (!message) {
    LDBusSetError(error, "Out of memory", nullptr);
    return nullptr;
  }
  DBusError dbusError;
  dbus_error_init(&dbusError);
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection->connection, message,
                                                                 kCallTimeout, &dbusError);
  // The message is consumed here whether or not the call worked, so callers must not touch or
  // release it afterwards. A non-null reply is theirs to release.
  dbus_message_unref(message);
  if (!reply) {
    LDBusSetError(error, "D-Bus call failed", &dbusError);
  }
  dbus_error_free(&dbusError);
  return reply;
}

// Runs for each message dispatched on the connection. It answers "not yet handled" on every path,
// so it only observes and other handlers still get the message.
DBusHandlerResult LDBusFilter(DBusConnection*, DBusMessage* message, void* data) {
  auto* connection = static_cast<LDBusConnection*>(data);
  // The bus itself tells who owns the login manager's name; no peer can
  // send as "org.freedesktop.DBus".
  if (dbus_message_is_signal(message, kBusName, "NameOwnerChanged") &&
      dbus_message_has_sender(message, kBusName)) {
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    DBusError dbusError;
    dbus_error_init(&dbusError);
    // The name is compared although the match rule already asks for it, because the filter sees
    // whatever reaches the connection, not just what the rules select.
    if (dbus_message_get_args(message, &dbusError, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING,
                              &oldOwner, DBUS_TYPE_STRING, &newOwner, DBUS_TYPE_INVALID) &&
        strcmp(name, kLogindName) == 0) {
      // The new owner is empty when the name is given up. In a restart from ":1.5" to ":1.9" the
      // field may go ":1.5", "", ":1.9", and signals from ":1.5" are ignored after the first step.
      LDBusSetOwner(connection, newOwner);
    }
    dbus_error_free(&dbusError);
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  }
  // Built anew for each message from the current fields, so a replaced callback takes effect with
  // the next message, while one that registers another during its own run does not disturb this
  // loop.
  const struct {
    const char* member;
    void (*callback)(void* context, bool start);
    void* context;
  } watched[] = {
      {"PrepareForSleep", connection->prepareForSleep, connection->prepareForSleepContext},
      {"PrepareForShutdown", connection->prepareForShutdown, connection->prepareForShutdownContext},
  };
  for (const auto& w : watched) {
    // Without a known owner no signal is accepted. The sender is compared with the unique name,
    // since that is what the bus stamps on a message, never the well-known name.
    if (w.callback && connection->loginManagerOwner[0] &&
        dbus_message_is_signal(message, kLogindManager, w.member) &&
        dbus_message_has_path(message, kLogindPath) &&
        dbus_message_has_sender(message, connection->loginManagerOwner)) {
      // libdbus writes a 32-bit dbus_bool_t, so a C++ bool must not be passed in its place.
      dbus_bool_t start = FALSE;
      DBusError dbusError;
      dbus_error_init(&dbusError);
      // A signal whose arguments do not start with a boolean is dropped rather than reported with
      // a made-up value.
      if (dbus_message_get_args(message, &dbusError, DBUS_TYPE_BOOLEAN, &start,
                                DBUS_TYPE_INVALID)) {
        w.callback(w.context, start != FALSE);
      }
      dbus_error_free(&dbusError);
    }
  }
  return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

// A private connection to the bus at the address in the environment
// variable, else to the standard bus of that type. The variable is read on
// every call (libdbus keeps the first address it saw for the whole process).
// Without an address the session bus is the socket "bus" in
// XDG_RUNTIME_DIR; none is started for us (libdbus would otherwise launch a
// bus daemon of its own for the X display).
DBusConnection* LDBusConnectPrivate(const char* variable, DBusBusType type, DBusError* dbusError) {
  const char* address = getenv(variable);
  // Declared outside the block because address points into its buffer until the connection has
  // been opened.
  std::string sessionAddress;
  if ((!address || !address[0]) && type == DBUS_BUS_SESSION) {
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    struct stat info;
    const std::string socket = std::string(runtime ? runtime : "") + "/bus";
    // Checking for the socket up front gives a plain "No session bus" error instead of falling
    // through to libdbus's own search. A relative XDG_RUNTIME_DIR is refused; "/run/user/1000"
    // leads to "/run/user/1000/bus".
    if (!runtime || runtime[0] != '/' || stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) {
      dbus_set_error_const(dbusError, DBUS_ERROR_NOT_SUPPORTED, "No session bus");
      return nullptr;
    }
    // Characters such as commas separate parts of a D-Bus address, so a path holding one must be
    // escaped: "/tmp/a,b/bus" becomes "/tmp/a%2cb/bus".
    char* escaped = dbus_address_escape_value(socket.c_str());
    if (!escaped) {
      dbus_set_error_const(dbusError, DBUS_ERROR_NO_MEMORY, "Out of memory");
      return nullptr;
    }
    sessionAddress = std::string("unix:path=") + escaped;
    dbus_free(escaped);
    address = sessionAddress.c_str();
  }
  // Only the system bus gets here without an address, as the session case has filled one in or
  // returned. dbus_bus_get_private also registers the connection, which the path below has to do
  // itself.
  if (!address || !address[0]) {
    return dbus_bus_get_private(type, dbusError);
  }
  DBusConnection* connection = dbus_connection_open_private(address, dbusError);
  // Registration says hello to the bus and obtains our unique name; the bus accepts no other call
  // before it.
  if (connection && !dbus_bus_register(connection, dbusError)) {
    // libdbus requires a private connection to be closed before its last reference is dropped.
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    connection = nullptr;
  }
  return connection;
}

}  // namespace

LDBusConnection* LDBusOpenLogind(char* error) {
  DBusError dbusError;
  dbus_error_init(&dbusError);
  DBusConnection* connection =
      LDBusConnectPrivate("MOVRA_LOGIND_BUS_ADDRESS", DBUS_BUS_SYSTEM, &dbusError);
  if (!connection) {
    // The text is copied into the caller's buffer before the D-Bus error that owns it is freed.
    LDBusSetError(error, "Cannot connect to the login manager's bus", &dbusError);
    dbus_error_free(&dbusError);
    return nullptr;
  }
  dbus_error_free(&dbusError);
  return LDBusWrap(connection);
}

LDBusConnection* LDBusOpenSession(char* error) {
  DBusError dbusError;
  dbus_error_init(&dbusError);
  // The session type is what enables the XDG_RUNTIME_DIR fallback when the variable is unset or
  // empty.
  DBusConnection* connection =
      LDBusConnectPrivate("DBUS_SESSION_BUS_ADDRESS", DBUS_BUS_SESSION, &dbusError);
  if (!connection) {
    LDBusSetError(error, "Cannot connect to the session bus", &dbusError);
    dbus_error_free(&dbusError);
    return nullptr;
  }
  dbus_error_free(&dbusError);
  return LDBusWrap(connection);
}

// Accepts null, so the result of a failed open can be passed as it is. It does not close
// descriptors handed out by LLogindInhibit; those belong to their callers.
void LDBusClose(LDBusConnection* connection) {
  if (!connection) {
    return;
  }
  // The filter holds a bare pointer to this struct, so it has to go before the struct is deleted.
  if (connection->filterAdded) {
    dbus_connection_remove_filter(connection->connection, LDBusFilter, connection);
  }
  dbus_connection_close(connection->connection);
  dbus_connection_unref(connection->connection);
  delete connection;
}

// The descriptor stays the property of the connection: callers may poll it but must not close it,
// and it is of no use after LDBusClose.
int LDBusGetDescriptor(LDBusConnection* connection) {
  int fd = -1;
  if (!connection || !dbus_connection_get_unix_fd(connection->connection, &fd)) {
    return -1;
  }
  return fd;
}

bool LDBusProcess(LDBusConnection* connection) {
  if (!connection) {
    return false;
  }
  // A timeout of 0 makes this one pass of reading and writing that does not wait. It fills
  // libdbus's queue; callbacks run only in the dispatch loops.
  if (!dbus_connection_read_write(connection->connection, 0)) {
    // Disconnected: still deliver what was read before.
    while (dbus_connection_dispatch(connection->connection) == DBUS_DISPATCH_DATA_REMAINS) {
    }
    return false;
  }
  // Each dispatch call handles one message, so the loop goes on until the queue is empty.
  while (dbus_connection_dispatch(connection->connection) == DBUS_DISPATCH_DATA_REMAINS) {
  }
  // Asked anew because a callback run by the loop may itself have used the connection and found it
  // lost.
  return dbus_connection_get_is_connected(connection->connection);
}

// Polling the descriptor alone is not enough: a blocking call may read signals off the socket
// while it waits for its reply. They then sit in memory with nothing left to wake a poll, so check
// this before sleeping.
bool LDBusHasPending(LDBusConnection* connection) {
  return connection && dbus_connection_get_dispatch_status(connection->connection) ==
                           DBUS_DISPATCH_DATA_REMAINS;
}

int LLogindInhibit(LDBusConnection* connection, const char* what, const char* who,
                   const char* why, const char* mode, char* error) {
  if (!connection) {
    LDBusSetError(error, "No connection to the login manager", nullptr);
    return -1;
  }
  // The answer to Inhibit is a file descriptor, which only some transports can carry, so this is
  // checked before an inhibitor is requested that could not be delivered.
  if (!dbus_connection_can_send_type(connection->connection, DBUS_TYPE_UNIX_FD)) {
    LDBusSetError(error, "The bus cannot pass descriptors", nullptr);
    return -1;
  }
  DBusMessage* message =
      dbus_message_new_method_call(kLogindName, kLogindPath, kLogindManager, "Inhibit");
  // libdbus wants the address of each value, hence the pointers to the string pointers. On failure
  // the message becomes null and LDBusCall reports it.
  if (message && !dbus_message_append_args(message, DBUS_TYPE_STRING, &what, DBUS_TYPE_STRING,
                                           &who, DBUS_TYPE_STRING, &why, DBUS_TYPE_STRING, &mode,
                                           DBUS_TYPE_INVALID)) {
    dbus_message_unref(message);
    message = nullptr;
  }
  DBusMessage* reply = LDBusCall(connection, message, error);
  if (!reply) {
    return -1;
  }
  int fd = -1;
  DBusError dbusError;
  dbus_error_init(&dbusError);
  // libdbus hands out a duplicate of the descriptor, so releasing the reply below does not close
  // it; the caller must.
  if (!dbus_message_get_args(reply, &dbusError, DBUS_TYPE_UNIX_FD, &fd, DBUS_TYPE_INVALID)) {
    LDBusSetError(error, "Unexpected answer to Inhibit", &dbusError);
    fd = -1;
  } else {
    // A child process that inherited the descriptor would keep the inhibitor alive after we close
    // ours. The flags are read first so that only the close-on-exec bit is added.
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  }
  dbus_error_free(&dbusError);
  dbus_message_unref(reply);
  return fd;
}

bool LLogindWatchPrepareForSleep(LDBusConnection* connection,
                                 void (*callback)(void* context, bool start), void* context) {
  if (!connection) {
    return false;
  }
  // Replaces any earlier callback. A null one stops delivery while the filter and the match rules
  // stay in place.
  connection->prepareForSleep = callback;
  connection->prepareForSleepContext = context;
  // The filter and the rules are set up once per connection; a second registration would run
  // LDBusFilter twice for a message and call the callback twice.
  if (!connection->filterAdded) {
    if (!dbus_connection_add_filter(connection->connection, LDBusFilter, connection, nullptr)) {
      return false;
    }
    connection->filterAdded = true;
    // Broadcasts of the name's owner; the filter checks the sender of
    // whatever arrives against the owner, which the bus's own
    // NameOwnerChanged keeps up to date (watched before it is first asked,
    // so that no change is missed).
    DBusError dbusError;
    dbus_error_init(&dbusError);
    // Passing an error makes this call wait for the bus's answer, so the rule is active when it
    // returns and a refusal is seen here.
    dbus_bus_add_match(connection->connection,
                       "type='signal',sender='org.freedesktop.DBus',"
                       "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                       "arg0='org.freedesktop.login1'",
                       &dbusError);
    if (!dbus_error_is_set(&dbusError)) {
      dbus_bus_add_match(connection->connection,
                         "type='signal',sender='org.freedesktop.login1',"
                         "interface='org.freedesktop.login1.Manager',member='PrepareForSleep',"
                         "path='/org/freedesktop/login1'",
                         &dbusError);
    }
    // Noted before dbus_error_free, which resets the error and would make every outcome look like
    // success.
    const bool done = !dbus_error_is_set(&dbusError);
    dbus_error_free(&dbusError);
    if (!done) {
      return false;
    }
    LDBusReadLoginManagerOwner(connection);
  }
  return true;
}

bool LLogindWatchPrepareForShutdown(LDBusConnection* connection,
                                    void (*callback)(void* context, bool start), void* context) {
  // This function adds no filter and asks for no owner; it depends on LLogindWatchPrepareForSleep
  // having done both.
  if (!connection || !connection->filterAdded) {
    return false;
  }
  connection->prepareForShutdown = callback;
  connection->prepareForShutdownContext = context;
  if (!connection->shutdownMatched) {
    DBusError dbusError;
    dbus_error_init(&dbusError);
    dbus_bus_add_match(connection->connection,
                       "type='signal',sender='org.freedesktop.login1',"
                       "interface='org.freedesktop.login1.Manager',member='PrepareForShutdown',"
                       "path='/org/freedesktop/login1'",
                       &dbusError);
    // A refused rule leaves the flag false, so the next call tries again.
    connection->shutdownMatched = !dbus_error_is_set(&dbusError);
    dbus_error_free(&dbusError);
  }
  return connection->shutdownMatched;
}

// The value stored in cookie identifies this request and is what LScreenSaverUnInhibit needs to
// end it.
bool LScreenSaverInhibit(LDBusConnection* connection, const char* application, const char* reason,
                         uint32_t* cookie) {
  if (!connection) {
    return false;
  }
  DBusMessage* message =
      dbus_message_new_method_call(kScreenSaverName, kScreenSaverPath, kScreenSaverName, "Inhibit");
  if (message && !dbus_message_append_args(message, DBUS_TYPE_STRING, &application,
                                           DBUS_TYPE_STRING, &reason, DBUS_TYPE_INVALID)) {
    dbus_message_unref(message);
    message = nullptr;
  }
  // No error text is collected here, since the caller only learns whether the call worked.
  DBusMessage* reply = LDBusCall(connection, message, nullptr);
  if (!reply) {
    return false;
  }
  dbus_uint32_t value = 0;
  DBusError dbusError;
  dbus_error_init(&dbusError);
  const bool done =
      dbus_message_get_args(reply, &dbusError, DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID);
  dbus_error_free(&dbusError);
  dbus_message_unref(reply);
  // The cookie is written only on success, so a failed call leaves the caller's value as it was.
  // It may be null.
  if (done && cookie) {
    *cookie = value;
  }
  return done;
}

// The reply carries nothing that is read here; it is awaited to learn whether the service accepted
// the call.
bool LScreenSaverUnInhibit(LDBusConnection* connection, uint32_t cookie) {
  if (!connection) {
    return false;
  }
  DBusMessage* message = dbus_message_new_method_call(kScreenSaverName, kScreenSaverPath,
                                                      kScreenSaverName, "UnInhibit");
  dbus_uint32_t value = cookie;
  if (message && !dbus_message_append_args(message, DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID)) {
    dbus_message_unref(message);
    message = nullptr;
  }
  DBusMessage* reply = LDBusCall(connection, message, nullptr);
  if (!reply) {
    return false;
  }
  dbus_message_unref(reply);
  return true;
}

bool LScreenSaverSimulateUserActivity(LDBusConnection* connection) {
  if (!connection) {
    return false;
  }
  // There are no arguments to append, so a failed allocation goes straight to the null check in
  // LDBusCall.
  DBusMessage* message = dbus_message_new_method_call(kScreenSaverName, kScreenSaverPath,
                                                      kScreenSaverName, "SimulateUserActivity");
  DBusMessage* reply = LDBusCall(connection, message, nullptr);
  if (!reply) {
    return false;
  }
  dbus_message_unref(reply);
  return true;
}

// The array of strings is built by hand with iterators because its elements are checked one at a
// time. A count of 0 sends an empty array.
bool LFileManagerShowItems(LDBusConnection* connection, const char* const* uris, int count,
                           char* error) {
  if (!connection) {
    LDBusSetError(error, "No connection to the session bus", nullptr);
    return false;
  }
  DBusMessage* message =
      dbus_message_new_method_call("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                   "org.freedesktop.FileManager1", "ShowItems");
  if (message) {
    DBusMessageIter iter, array;
    dbus_message_iter_init_append(message, &iter);
    bool built = dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY,
                                                  DBUS_TYPE_STRING_AS_STRING, &array);
    for (int i = 0; built && i < count; ++i) {
      // D-Bus strings must be UTF-8: file URLs are escaped ASCII.
      const char* uri = uris[i];
      // Checked first because libdbus treats invalid UTF-8 in an append as a programming error,
      // not as a failure to report. If the second of three items is bad, the loop ends at i = 1
      // and nothing is sent.
      built = dbus_validate_utf8(uri, nullptr) &&
              dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &uri);
    }
    if (built) {
      // The array must be closed before the message can take its next argument, the string below.
      built = dbus_message_iter_close_container(&iter, &array);
    } else {
      dbus_message_iter_abandon_container(&iter, &array);
    }
    const char* startupId = "";
    if (!built || !dbus_message_append_args(message, DBUS_TYPE_STRING, &startupId,
                                            DBUS_TYPE_INVALID)) {
      dbus_message_unref(message);
      LDBusSetError(error, "Cannot build the ShowItems call", nullptr);
      return false;
    }
  }
  DBusMessage* reply = LDBusCall(connection, message, error);
  if (!reply) {
    return false;
  }
  dbus_message_unref(reply);
  return true;
}
