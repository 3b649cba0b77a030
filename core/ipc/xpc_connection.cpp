/*
 * Ties a connection handle to the number of references taken on it. Destroy, which the destructor
 * also runs, cancels first and gives a reference back after that.
 */
#include "core/ipc/xpc_connection.h"

#include <strings.h>

#include "core/text/utf.h"

LXPCConnection::~LXPCConnection() { Destroy(); }

void LXPCConnection::Retain() {
  if (!handle) return;
  mxpc::Retain(handle);
  retainCount++;
}

void LXPCConnection::Release() {
  // A handle that was assigned without Retain is not counted and so is not released here.
  if (retainCount <= 0 || !handle) return;
  mxpc::Release(handle);
  if (--retainCount == 0) handle = nullptr;
}

void LXPCConnection::Cancel() {
  if (!handle) return;
  // Keeps later events from reaching the old handler's target.
  mxpc::ConnectionSetEventHandler(handle, [](mxpc::Object*, const mxpc::PeerCredentials&) {});
  mxpc::ConnectionCancel(handle);
}

void LXPCConnection::Destroy() {
  if (!handle) return;
  // Our layer cancels a connection that never ran without resuming it.
  suspended = false;
  Cancel();
  if (retainCount > 0) {
    Release();
  } else {
    handle = nullptr;
  }
}

LXPCConnectionClient::LXPCConnectionClient(const char* n, unsigned long i) : id(i) {
  utf8strlcpy(name, n ? n : "", sizeof(name));
}

bool LXPCConnectionClient::Is(const char* n, unsigned long i) const {
  return id == i && n && strcasecmp(name, n) == 0;
}
