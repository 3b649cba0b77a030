// One connection of the XPC layer, as a client holds it.
#pragma once

#include "platform/sys/xpc/xpc.h"

class LXPCConnection {
 public:
  LXPCConnection() = default;
  virtual ~LXPCConnection();
  LXPCConnection(const LXPCConnection&) = delete;
  LXPCConnection& operator=(const LXPCConnection&) = delete;

  // Takes one more reference on the handle.
  void Retain();
  // Gives one back; at 0 the handle is forgotten.
  void Release();
  // Replaces the event handler by an empty one and cancels the connection.
  void Cancel();
  // Resumes a suspended handle, cancels and releases it.
  void Destroy();

  mxpc::Object* handle = nullptr;  // null when none
  bool suspended = false;          // created suspended and not yet resumed
  long retainCount = 0;            // references this object holds on the handle
};

// A named connection of a client: the name is compared without regard to
// case, together with the id.
class LXPCConnectionClient : public LXPCConnection {
 public:
  LXPCConnectionClient(const char* name, unsigned long id);
  bool Is(const char* name, unsigned long id) const;

  LXPCConnectionClient* next = nullptr;
  char name[260];
  unsigned long id;
};
