/*
 * Keeps each client's connections, found by name and number together, and a process-wide registry
 * in which clients are known by an id. The manager's operations take a client with Use, work on it
 * without the registry lock, and give it back with Done, while Destroy unlinks the client and
 * waits for its use count to reach zero. A handler locks the shared block first and listMutex
 * after it, and new code should keep to that order.
 */
#include "core/ipc/xpc_client.h"

#include <condition_variable>
#include <cstring>
#include <string>

#include "core/diagnostics/log.h"

namespace {

// Listeners are recorded under this name with number 0, apart from the peers they accept, so a
// search for an endpoint's name finds a peer and not the listener.
constexpr const char* kAnonymousConnectionName = "AnonymousConnection";

// Signalled when a client's last registry use ends.
std::condition_variable gClientUnused;

}  // namespace

LList<LXPCClient> LXPCClientManager::lClients;
int LXPCClientManager::nClientCount = 0;
std::mutex LXPCClientManager::mtxClients;

LXPCClient::LXPCClient(int i, LXPCClientEventNotify* n) : LXPCBase(n), id(i) {}

LXPCClient::~LXPCClient() {
  // No event reaches the interface once this returns; then the
  // connections go.
  DetachEvents();
  LList<LXPCConnectionClient> gone;
  {
    std::lock_guard<std::mutex> lock(listMutex);
    // The list is moved out under the lock and deleted after it, so that no connection is torn
    // down with listMutex held.
    gone.head = connections.head;
    connections.head = nullptr;
  }
  gone.DeleteAll();
}

// The caller holds listMutex, and the result is only sure to stay valid while it does. AddPeer
// does not look for duplicates, so several peers may share a name and number; the newest is found.
LXPCConnectionClient* LXPCClient::FindLocked(const char* name, unsigned long connectionId) {
  for (LXPCConnectionClient* c = connections.head; c; c = c->next)
    if (c->Is(name, connectionId)) return c;
  return nullptr;
}

bool LXPCClient::Connect(const char* name, unsigned long connectionId, bool machService) {
  if (!name) return false;
  // Held from the search to the insertion, so two threads connecting under the same name and
  // number cannot both succeed.
  std::lock_guard<std::mutex> lock(listMutex);
  if (FindLocked(name, connectionId)) return false;
  mxpc::Object* handle = mxpc::ConnectionCreateService(name, machService);
  if (!handle) return false;
  auto* connection = new LXPCConnectionClient(name, connectionId);
  connection->handle = handle;
  connection->suspended = true;
  // Set directly, because creating the handle already gave us the one reference that the record
  // owns.
  connection->retainCount = 1;
  connections.AddHead(connection);
  SetupConnectionHandlerAndResume(*connection);
  return true;
}

// Runs inside the listener's handler with the shared mutex held.
void LXPCClient::AddPeer(mxpc::Object* peer, const char* name, unsigned long connectionId) {
  auto* connection = new LXPCConnectionClient(name, connectionId);
  connection->handle = peer;
  connection->suspended = true;
  // The peer came with an event and was not created here, so the record takes a reference of its
  // own to keep it open.
  connection->Retain();
  {
    std::lock_guard<std::mutex> lock(listMutex);
    connections.AddHead(connection);
  }
  SetupConnectionHandlerAndResume(*connection);
}

// The name and number given here are those the accepted peers will carry. The endpoint is returned
// for passing on to another process, while the listener stays with this client until it is
// disconnected or destroyed.
mxpc::Object* LXPCClient::CreateEndPoint(const char* name, unsigned long connectionId) {
  if (!name) return nullptr;
  std::lock_guard<std::mutex> lock(listMutex);
  if (FindLocked(name, connectionId)) return nullptr;
  mxpc::Object* listener = mxpc::ConnectionCreateAnonymousListener();
  if (!listener) return nullptr;
  mxpc::Object* endpoint = mxpc::EndpointCreate(listener);
  if (!endpoint) {
    // No record owns the listener yet, so it must be released by hand on this path.
    mxpc::Release(listener);
    return nullptr;
  }
  std::shared_ptr<LXPCBaseShared> state = shared;
  std::string peerName = name;  // the listener's own copy
  mxpc::ConnectionSetEventHandler(listener, [state, peerName, connectionId](mxpc::Object* event,
                                                                            const mxpc::PeerCredentials& peer) {
    // Other events of the listener, errors among them, are ignored here and do not reach the
    // interface.
    if (mxpc::GetKind(event) != mxpc::Kind::Connection) return;
    std::lock_guard<std::recursive_mutex> lock(state->mutex);
    // The cast holds because this shared block was made by an LXPCClient, so base is that client
    // or null.
    auto* client = static_cast<LXPCClient*>(state->base);
    if (!client || !client->IsPeerAllowed(peer)) return;  // the peer is closed when nobody keeps it
    client->AddPeer(event, peerName.c_str(), connectionId);
  });
  mxpc::ConnectionResume(listener);
  // The record owns the listener's creation reference.
  auto* record = new LXPCConnectionClient(kAnonymousConnectionName, 0);
  record->handle = listener;
  record->suspended = false;
  record->retainCount = 1;
  connections.AddHead(record);
  return endpoint;
}

// The other end of CreateEndPoint. It follows the same steps as Connect and does not release the
// endpoint, which stays with the caller.
bool LXPCClient::ConnectEndPoint(const char* name, unsigned long connectionId, mxpc::Object* endpoint) {
  if (!name || !endpoint) return false;
  std::lock_guard<std::mutex> lock(listMutex);
  if (FindLocked(name, connectionId)) return false;
  mxpc::Object* handle = mxpc::ConnectionCreateFromEndpoint(endpoint);
  if (!handle) return false;
  auto* connection = new LXPCConnectionClient(name, connectionId);
  connection->handle = handle;
  connection->suspended = true;
  connection->retainCount = 1;
  connections.AddHead(connection);
  SetupConnectionHandlerAndResume(*connection);
  return true;
}

bool LXPCClient::Disconnect(const char* name, unsigned long connectionId) {
  LXPCConnectionClient* connection;
  {
    std::lock_guard<std::mutex> lock(listMutex);
    connection = FindLocked(name, connectionId);
    if (!connection) return false;
    // Once unlinked under the lock, the record can no longer be found by another thread, and the
    // delete can run after the lock is dropped.
    connections.Remove(connection);
  }
  delete connection;  // cancels and releases
  return true;
}

// Tells only that a record exists. ErrorHandler removes nothing, so a connection that reported an
// error still counts until it is disconnected.
bool LXPCClient::IsConnectionValid(const char* name, unsigned long connectionId) {
  std::lock_guard<std::mutex> lock(listMutex);
  return FindLocked(name, connectionId) != nullptr;
}

bool LXPCClient::SendMessage(const char* name, unsigned long connectionId, const LList<LXPCDataListable>& elements,
                             bool withReply) {
  mxpc::Object* handle = nullptr;
  {
    std::lock_guard<std::mutex> lock(listMutex);
    LXPCConnectionClient* connection = FindLocked(name, connectionId);
    // Our own reference keeps the handle alive after the lock is dropped, even if another thread
    // disconnects it during the send.
    if (connection && connection->handle) handle = mxpc::Retain(connection->handle);
  }
  if (!handle) return false;
  bool sent = LXPCBase::SendMessage(reinterpret_cast<long>(handle), elements, withReply);
  mxpc::Release(handle);
  return sent;
}

bool LXPCClient::SendMessage(const char* name, unsigned long connectionId, const LXPCData* elements,
                             unsigned long count, bool withReply) {
  LList<LXPCDataListable> list;
  // Goes from the back because AddHead reverses the order: elements 0, 1, 2 are added as 2, 1, 0
  // and read as 0, 1, 2. With a count of 0 the test fails before the unsigned index is used.
  for (unsigned long i = count; i-- > 0;) {
    auto* e = new LXPCDataListable();
    // Assigns only the data part, leaving the list link to AddHead.
    static_cast<LXPCData&>(*e) = elements[i];
    list.AddHead(e);
  }
  bool sent = SendMessage(name, connectionId, list, withReply);
  list.DeleteAll();
  return sent;
}

int LXPCClientManager::Create(LXPCClientEventNotify* notify) {
  // What the messaging library drops (oversized or undecodable messages)
  // goes to the program log.
  static std::once_flag logOnce;
  std::call_once(logOnce, [] { mxpc::SetLogHandler([](const char* line) { LLogWriteError(line); }); });
  std::lock_guard<std::mutex> lock(mtxClients);
  // Ids start at 1. DestroyAll sets the counter back, so an id kept from before it may later name
  // a different client.
  int id = ++nClientCount;
  lClients.AddHead(new LXPCClient(id, notify));
  return id;
}

// Each non-null result must be matched by one Done, or Destroy waits for ever. The count goes up
// under the registry lock, so a client cannot be deleted between being found and being marked as
// used.
LXPCClient* LXPCClientManager::Use(int id) {
  std::lock_guard<std::mutex> lock(mtxClients);
  for (LXPCClient* c = lClients.head; c; c = c->next)
    if (c->id == id) {
      c->users++;
      return c;
    }
  return nullptr;
}

void LXPCClientManager::Done(LXPCClient* client) {
  std::lock_guard<std::mutex> lock(mtxClients);
  // Wakes all waiters, since one condition variable serves every client and each waiter checks its
  // own. The lock is still held, so the client cannot be deleted before this line is done with it.
  if (--client->users == 0) gClientUnused.notify_all();
}

void LXPCClientManager::Destroy(int id) {
  LXPCClient* client = nullptr;
  {
    std::unique_lock<std::mutex> lock(mtxClients);
    for (LXPCClient* c = lClients.head; c; c = c->next)
      if (c->id == id) {
        client = c;
        break;
      }
    if (!client) return;
    // After this Use no longer finds the client, so its count can only fall. A thread that is
    // itself between Use and Done on this client must not call Destroy, as it would wait for
    // itself.
    lClients.Remove(client);
    // Operations that found it before it was unlinked finish first.
    gClientUnused.wait(lock, [client] { return client->users == 0; });
  }
  // Deleted outside the registry lock: its destructor waits for an event
  // in delivery, which may itself use the registry.
  delete client;
}

void LXPCClientManager::DestroyAll() {
  LList<LXPCClient> gone;
  {
    std::unique_lock<std::mutex> lock(mtxClients);
    gone.head = lClients.head;
    lClients.head = nullptr;
    nClientCount = 0;
    // The whole list is checked at each wake-up, because one client falling idle says nothing
    // about the others. The wait releases the lock, which Done needs.
    gClientUnused.wait(lock, [&gone] {
      for (LXPCClient* c = gone.head; c; c = c->next)
        if (c->users) return false;
      return true;
    });
  }
  gone.DeleteAll();
}

bool LXPCClientManager::Connect(int id, const char* name, unsigned long connectionId, bool machService) {
  LXPCClient* client = Use(id);
  if (!client) return false;
  bool done = client->Connect(name, connectionId, machService);
  Done(client);
  return done;
}

mxpc::Object* LXPCClientManager::CreateEndPoint(int id, const char* name, unsigned long connectionId) {
  LXPCClient* client = Use(id);
  if (!client) return nullptr;
  mxpc::Object* endpoint = client->CreateEndPoint(name, connectionId);
  Done(client);
  return endpoint;
}

bool LXPCClientManager::ConnectEndPoint(int id, const char* name, unsigned long connectionId,
                                        mxpc::Object* endpoint) {
  LXPCClient* client = Use(id);
  if (!client) return false;
  bool done = client->ConnectEndPoint(name, connectionId, endpoint);
  Done(client);
  return done;
}

bool LXPCClientManager::Disconnect(int id, const char* name, unsigned long connectionId) {
  LXPCClient* client = Use(id);
  if (!client) return false;
  bool done = client->Disconnect(name, connectionId);
  Done(client);
  return done;
}

bool LXPCClientManager::IsConnectionValid(int id, const char* name, unsigned long connectionId) {
  LXPCClient* client = Use(id);
  if (!client) return false;
  bool valid = client->IsConnectionValid(name, connectionId);
  Done(client);
  return valid;
}

bool LXPCClientManager::SendMessage(int id, const char* name, unsigned long connectionId,
                                    const LList<LXPCDataListable>& elements, bool withReply) {
  LXPCClient* client = Use(id);
  if (!client) return false;
  // A copy of the elements, so that the caller's list is not shared with
  // the send.
  LList<LXPCDataListable> copy;
  // Points at the link to fill next, so elements are appended in the caller's order without a
  // second pass. An empty list leaves head null.
  LXPCDataListable** tail = &copy.head;
  for (const LXPCDataListable* e = elements.head; e; e = e->next) {
    auto* c = new LXPCDataListable();
    static_cast<LXPCData&>(*c) = *e;
    *tail = c;
    tail = &c->next;
  }
  bool sent = client->SendMessage(name, connectionId, copy, withReply);
  copy.DeleteAll();
  Done(client);
  return sent;
}

void LXPCClientManager::AddKeys(int id, const LXPCDictionaryKey* table, bool receive) {
  LXPCClient* client = Use(id);
  if (!client) return;
  // A null table adds nothing. Add a table once per direction: GetXPCDictionary makes an element
  // for each matching key, so a name listed twice delivers its value twice.
  for (const LXPCDictionaryKey* k = table; k && k->name[0]; k++) client->AddKey(*k, receive);
  Done(client);
}
