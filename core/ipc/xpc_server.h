// A service that accepts peers on a named socket: every peer becomes a
// connection whose events reach one event receiver.
#pragma once

#include <sys/types.h>

#include <mutex>

#include "core/ipc/xpc_base.h"

// The event receiver of a server: the client events, and one more for a
// peer that was not taken (refused by the check below, or no event thread
// could be started for it). Peers over the layer's limits
// (mxpc::kMaxPeersPerUser, mxpc::kMaxPeers) are closed before they reach
// the server.
class LXPCServerEventNotify : public LXPCEventNotify {
 public:
  virtual void PeerRefused(pid_t pid, uid_t uid) { (void)pid, (void)uid; }
};

class LXPCServer : public LXPCBase {
 public:
  // peerCheck: peers whose process id the kernel does not give (below 1)
  // and, unless AllowAnyPeer was called, peers of another user are
  // refused.
  LXPCServer(LXPCServerEventNotify* notify, bool peerCheck);
  // Stops listening, then cancels and releases every peer.
  ~LXPCServer() override;

  // Starts listening on the service (system: the system-wide folder of
  // services). Events arrive on the layer's threads from then on. False
  // when the listener cannot be made.
  bool Listen(const char* serviceName, bool system);
  // Cancels and forgets the peer whose connection (the value events carry)
  // it is; false when it is not a peer of this server.
  bool RemovePeer(long connection);
  unsigned long GetPeerCount();
  // The credentials of a peer as its last message carried them (pid 0 when
  // it is not one of ours).
  mxpc::PeerCredentials GetPeerCredentials(long connection);
  // The credentials the kernel gave for a peer when it connected, which no
  // message changes (pid 0 when it is not one of ours).
  mxpc::PeerCredentials GetAcceptedCredentials(long connection);
  // How many peers connected as uid.
  unsigned long GetPeerCountOfUser(uid_t uid);

 private:
  void AcceptPeer(mxpc::Object* peer, const mxpc::PeerCredentials& credentials);
  void PeerEvent(mxpc::Object* peer, mxpc::Object* event, const mxpc::PeerCredentials& credentials);

  LXPCServerEventNotify* serverNotify;
  bool peerCheck;
  mxpc::Object* listener = nullptr;
  // A peer and the credentials it connected with.
  class Peer : public LXPCConnectionClient {
   public:
    explicit Peer(const mxpc::PeerCredentials& credentials) : LXPCConnectionClient("peer", 0), accepted(credentials) {}
    const mxpc::PeerCredentials accepted;
  };
  Peer* FindPeer(long connection);  // peersMutex held

  std::mutex peersMutex;  // guards peers
  LList<LXPCConnectionClient> peers;  // each a Peer
};
