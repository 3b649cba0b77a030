// XPC clients: numbered in a process-wide registry, each holding named
// connections to services or to peers that came through its endpoints.
#pragma once

#include <mutex>

#include "core/ipc/xpc_base.h"

class LXPCClient : public LXPCBase {
 public:
  LXPCClient(int id, LXPCClientEventNotify* notify);
  // Detaches the interface, then cancels and releases every connection.
  ~LXPCClient() override;

  // False when a connection with that name and id exists or none could be
  // made. machService: a system-wide service (the helper's), else a
  // per-user one.
  bool Connect(const char* name, unsigned long connectionId, bool machService);
  // An anonymous listener whose endpoint (returned, owned by the caller:
  // mxpc::Release it) can be sent to another process; every peer that
  // connects through it becomes a connection of this client with the given
  // name and id. Null when that name and id are taken.
  mxpc::Object* CreateEndPoint(const char* name, unsigned long connectionId);
  // Adds a connection made from an anonymous endpoint that another process
  // handed over. False when a connection with that name and id exists
  // (which is left alone) or none could be made.
  bool ConnectEndPoint(const char* name, unsigned long connectionId, mxpc::Object* endpoint);
  // Cancels and removes the connection with that name and id; false when
  // there is none.
  bool Disconnect(const char* name, unsigned long connectionId);
  bool IsConnectionValid(const char* name, unsigned long connectionId);
  [[nodiscard]] bool SendMessage(const char* name, unsigned long connectionId, const LList<LXPCDataListable>& elements,
                   bool withReply);
  [[nodiscard]] bool SendMessage(const char* name, unsigned long connectionId, const LXPCData* elements, unsigned long count,
                   bool withReply);
  using LXPCBase::SendMessage;

  LList<LXPCConnectionClient> connections;
  int id;
  LXPCClient* next = nullptr;
  unsigned long users = 0;  // registry look-ups in progress (guarded by mtxClients)

 private:
  LXPCConnectionClient* FindLocked(const char* name, unsigned long connectionId);
  void AddPeer(mxpc::Object* peer, const char* name, unsigned long connectionId);

  std::mutex listMutex;  // guards connections
};

class LXPCClientManager {
 public:
  static int Create(LXPCClientEventNotify* notify);
  static void Destroy(int id);
  static void DestroyAll();
  static bool Connect(int id, const char* name, unsigned long connectionId, bool machService);
  static mxpc::Object* CreateEndPoint(int id, const char* name, unsigned long connectionId);
  static bool ConnectEndPoint(int id, const char* name, unsigned long connectionId, mxpc::Object* endpoint);
  static bool Disconnect(int id, const char* name, unsigned long connectionId);
  static bool IsConnectionValid(int id, const char* name, unsigned long connectionId);
  [[nodiscard]] static bool SendMessage(int id, const char* name, unsigned long connectionId,
                          const LList<LXPCDataListable>& elements, bool withReply);
  static void AddKeys(int id, const LXPCDictionaryKey* table, bool receive);

  static LList<LXPCClient> lClients;
  static int nClientCount;
  static std::mutex mtxClients;

 private:
  // The client with id, marked in use (null when unknown); Done ends the use.
  static LXPCClient* Use(int id);
  static void Done(LXPCClient* client);
};
