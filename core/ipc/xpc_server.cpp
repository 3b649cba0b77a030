/*
 * Accepts peers on a named listener, keeps them in a list and passes their messages to HandleEvent
 * and their errors to the notify object. The handlers capture the shared state instead of the
 * server and take its mutex, so an event that finds base null is dropped. peersMutex guards only
 * the list, and connections are deleted after it is released.
 */
#include "core/ipc/xpc_server.h"

LXPCServer::LXPCServer(LXPCServerEventNotify* n, bool check) : LXPCBase(n), serverNotify(n), peerCheck(check) {}

LXPCServer::~LXPCServer() {
  // Comes before the members are torn down; the listener then ends before the list is emptied, so
  // that no new peer joins it.
  DetachEvents();
  if (listener) {
    mxpc::ConnectionSetEventHandler(listener, [](mxpc::Object*, const mxpc::PeerCredentials&) {});
    mxpc::ConnectionCancel(listener);
    mxpc::Release(listener);
  }
  LList<LXPCConnectionClient> gone;
  {
    std::lock_guard<std::mutex> lock(peersMutex);
    gone.head = peers.head;
    peers.head = nullptr;
  }
  gone.DeleteAll();
}

bool LXPCServer::Listen(const char* serviceName, bool system) {
  // One listener per server: a second call fails while one is held. A failed start leaves listener
  // null, so Listen can be tried again.
  if (listener || !serviceName) return false;
  listener = mxpc::ConnectionCreateListener(serviceName, system);
  if (!listener) return false;
  std::shared_ptr<LXPCBaseShared> state = shared;
  mxpc::ConnectionSetEventHandler(listener, [state](mxpc::Object* event, const mxpc::PeerCredentials& peer) {
    if (mxpc::GetKind(event) != mxpc::Kind::Connection) return;
    std::lock_guard<std::recursive_mutex> lock(state->mutex);
    if (state->base) static_cast<LXPCServer*>(state->base)->AcceptPeer(event, peer);
  });
  if (mxpc::ConnectionResume(listener)) return true;
  mxpc::Release(listener);
  listener = nullptr;
  return false;
}

void LXPCServer::AcceptPeer(mxpc::Object* peer, const mxpc::PeerCredentials& credentials) {
  if (!peer) return;
  // A process id below 1 is refused without asking IsPeerAllowed.
  if (peerCheck && (credentials.pid < 1 || !IsPeerAllowed(credentials))) {
    if (serverNotify && serverNotify->attached) serverNotify->PeerRefused(credentials.pid, credentials.uid);
    return;  // not kept: the layer closes it
  }
  auto* connection = new Peer(credentials);
  connection->handle = peer;
  // The list entry holds its own reference, which Destroy gives back when the entry is deleted.
  connection->Retain();
  {
    std::lock_guard<std::mutex> lock(peersMutex);
    // Listed before the resume, so that a callback for the very first message can already look the
    // peer up.
    peers.AddHead(connection);
  }
  std::shared_ptr<LXPCBaseShared> state = shared;
  mxpc::ConnectionSetEventHandler(peer, [state, peer](mxpc::Object* event, const mxpc::PeerCredentials& who) {
    std::lock_guard<std::recursive_mutex> lock(state->mutex);
    if (state->base) static_cast<LXPCServer*>(state->base)->PeerEvent(peer, event, who);
  });
  if (mxpc::ConnectionResume(peer)) return;
  // No thread for it: the layer closed it, and it is not kept.
  {
    std::lock_guard<std::mutex> lock(peersMutex);
    peers.Remove(connection);
  }
  delete connection;
  if (serverNotify && serverNotify->attached) serverNotify->PeerRefused(credentials.pid, credentials.uid);
}

void LXPCServer::PeerEvent(mxpc::Object* peer, mxpc::Object* event, const mxpc::PeerCredentials& credentials) {
  if (mxpc::GetKind(event) != mxpc::Kind::Error) {
    HandleEvent(event, credentials, false);
    return;
  }
  if (!notify || !notify->attached) return;
  LXPCErrorType type = LXPCErrorOther;
  switch (mxpc::GetErrorCode(event)) {
    case mxpc::ErrorCode::ConnectionInvalid: type = LXPCErrorConnectionInvalid; break;
    case mxpc::ErrorCode::ConnectionInterrupted: type = LXPCErrorConnectionInterrupted; break;
    case mxpc::ErrorCode::TerminationImminent: type = LXPCErrorTerminationImminent; break;
    default: break;
  }
  // Passes the peer's handle as the number, which RemovePeer and the credential look-ups accept.
  notify->EvConnectionError(reinterpret_cast<long>(peer), type);
}

bool LXPCServer::RemovePeer(long connection) {
  LXPCConnectionClient* found = nullptr;
  {
    std::lock_guard<std::mutex> lock(peersMutex);
    found = FindPeer(connection);
    if (!found) return false;
    // Unlinked under the lock, so no look-up can find it while it is being deleted.
    peers.Remove(found);
  }
  delete found;
  return true;
}

unsigned long LXPCServer::GetPeerCount() {
  std::lock_guard<std::mutex> lock(peersMutex);
  return static_cast<unsigned long>(peers.GetCount());
}

LXPCServer::Peer* LXPCServer::FindPeer(long connection) {
  // The caller must hold peersMutex. The cast relies on AcceptPeer adding only Peer objects.
  for (LXPCConnectionClient* c = peers.head; c; c = c->next)
    if (reinterpret_cast<long>(c->handle) == connection) return static_cast<Peer*>(c);
  return nullptr;
}

mxpc::PeerCredentials LXPCServer::GetPeerCredentials(long connection) {
  std::lock_guard<std::mutex> lock(peersMutex);
  const Peer* peer = FindPeer(connection);
  // Asks the library at each call, while GetAcceptedCredentials returns what the Peer object
  // stored. Both give default credentials for an unknown number.
  return peer ? mxpc::ConnectionGetPeerCredentials(peer->handle) : mxpc::PeerCredentials{};
}

mxpc::PeerCredentials LXPCServer::GetAcceptedCredentials(long connection) {
  std::lock_guard<std::mutex> lock(peersMutex);
  const Peer* peer = FindPeer(connection);
  return peer ? peer->accepted : mxpc::PeerCredentials{};
}

unsigned long LXPCServer::GetPeerCountOfUser(uid_t uid) {
  std::lock_guard<std::mutex> lock(peersMutex);
  unsigned long count = 0;
  for (LXPCConnectionClient* c = peers.head; c; c = c->next)
    if (static_cast<Peer*>(c)->accepted.uid == uid) count++;
  return count;
}
