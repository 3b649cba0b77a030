// Connections, listeners and endpoints, and their event threads.
#include <errno.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

#include "core/base/runtime_folder.h"
#include "platform/sys/xpc/xpc_internal.h"

namespace mxpc {

namespace {

// Connections with a running event thread, for AnnounceTerminationImminent.
std::mutex gRegistryMutex;
std::vector<Connection*>* gRegistry = nullptr;  // never freed: threads may outlive static destruction

// How long a send that finds the queue full waits for room (connections
// that are not a listener's peers).
constexpr int kSendTimeoutMs = 10 * 1000;
// A receive buffer above this size is given back after its packet.
constexpr size_t kKeptBufferSize = 16 * 1024;

// Sends made inside handlers on this thread wait here until the handler
// has returned (each retained).
thread_local int tHandlerDepth = 0;
thread_local std::vector<Connection*> tDeferred;

// True at most once a second for a kind of line, so that a flood of
// refused peers does not flood the log too.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool LogNow(std::atomic<int64_t>& last) {
  const int64_t now = NowMs();
  int64_t before = last.load();
  return now - before >= 1000 && last.compare_exchange_strong(before, now);
}
std::atomic<int64_t> gRefusedLogged{-1000000};
std::atomic<int64_t> gOverflowLogged{-1000000};
std::atomic<int64_t> gAcceptFailedLogged{-1000000};
std::atomic<int64_t> gUnreadLogged{-1000000};

Connection* AsConnection(Object* object) {
  return object && object->kind == Kind::Connection ? static_cast<Connection*>(object) : nullptr;
}

void SetupDataSocket(int fd) {
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &one, sizeof(one));
}

PeerCredentials SocketPeer(int fd) {
  PeerCredentials result;
  ucred cred{};
  socklen_t length = sizeof(cred);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0) {
    result.pid = cred.pid;
    result.uid = cred.uid;
    result.gid = cred.gid;
  }
  return result;
}

bool FillAddress(sockaddr_un& address, const std::string& path) {
  memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return false;
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

int ConnectPath(const std::string& path) {
  sockaddr_un address;
  if (!FillAddress(address, path)) return -1;
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  SetupDataSocket(fd);
  int r;
  do {
    r = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void Wake(Connection* c) {
  if (c->wake < 0) return;
  uint64_t one = 1;
  ssize_t r = write(c->wake, &one, sizeof(one));
  (void)r;
}

// Sends one packet without waiting; fds are passed with SCM_RIGHTS. 1 sent,
// 0 no room now, -1 failed.
int SendRaw(int fd, const std::string& bytes, const std::vector<int>& fds) {
  iovec iov{const_cast<char*>(bytes.data()), bytes.size()};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxDescriptors)];
  if (!fds.empty()) {
    msg.msg_control = control;
    msg.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
    cmsghdr* cm = CMSG_FIRSTHDR(&msg);
    cm->cmsg_level = SOL_SOCKET;
    cm->cmsg_type = SCM_RIGHTS;
    cm->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
    memcpy(CMSG_DATA(cm), fds.data(), sizeof(int) * fds.size());
  }
  ssize_t n;
  do {
    n = sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  return n == static_cast<ssize_t>(bytes.size()) ? 1 : -1;
}

// ---- Peer counts of listeners.

// Counts a new peer of the account; false (with a log line now and then)
// when the listener has as many as it takes.
bool CountPeer(PeerLimits& limits, uid_t uid, uid_t account) {
  std::lock_guard<std::mutex> lock(limits.mutex);
  size_t& mine = limits.perUser[account];
  if (mine < kMaxPeersPerUser && limits.total < kMaxPeers) {
    mine++;
    limits.total++;
    return true;
  }
  if (mine == 0) limits.perUser.erase(account);
  if (LogNow(gRefusedLogged))
    Log("refused a connection of user %u (account %u): %zu of the account's own and %zu in all are open (at most "
        "%zu and %zu)",
        static_cast<unsigned>(uid), static_cast<unsigned>(account), mine, limits.total, kMaxPeersPerUser, kMaxPeers);
  return false;
}

// Gives back the place of a peer whose socket closed (once).
void UncountPeer(Connection* c) {
  if (!c->limits || !c->counted.exchange(false)) return;
  PeerLimits& limits = *c->limits;
  std::lock_guard<std::mutex> lock(limits.mutex);
  auto it = limits.perUser.find(c->countedAccount);
  if (it != limits.perUser.end() && --it->second == 0) limits.perUser.erase(it);
  if (limits.total > 0) limits.total--;
}

// ---- Descriptors peers have not read.

// Bytes of what was sent on fd that its peer has not read yet; -1 when
// the socket does not say.
long UnreadBytes(int fd) {
  int bytes = 0;
  return ioctl(fd, SIOCOUTQ, &bytes) == 0 ? bytes : -1;
}

// limits.mutex held.
void GiveBackLocked(PeerLimits& limits, uid_t account, size_t n) {
  auto it = limits.unreadPerAccount.find(account);
  if (it != limits.unreadPerAccount.end()) {
    it->second -= std::min(it->second, n);
    if (it->second == 0) limits.unreadPerAccount.erase(it);
  }
  limits.unreadTotal -= std::min(limits.unreadTotal, n);
}

// Closes the sockets of ended peers whose peer has read all or closed its
// end, and gives back what they counted (limits.mutex held).
void SweepLingeringLocked(PeerLimits& limits) {
  for (size_t i = 0; i < limits.lingering.size();) {
    const PeerLimits::Lingering gone = limits.lingering[i];
    if (UnreadBytes(gone.fd) > 0) {
      i++;
      continue;
    }
    close(gone.fd);
    GiveBackLocked(limits, gone.account, gone.descriptors);
    limits.lingering[i] = limits.lingering.back();
    limits.lingering.pop_back();
  }
  limits.lingeringCount = limits.lingering.size();
}

// Counts n more descriptors for the peer c when its account's share, the
// whole and the reserve allow (sendMutex held); false otherwise.
bool TakeDescriptors(Connection* c, size_t n) {
  PeerCredentials peer;
  {
    std::lock_guard<std::mutex> lock(c->mutex);
    peer = c->peer;
  }
  PeerLimits& limits = *c->limits;
  std::lock_guard<std::mutex> lock(limits.mutex);
  SweepLingeringLocked(limits);
  const auto it = limits.unreadPerAccount.find(c->countedAccount);
  const size_t mine = it == limits.unreadPerAccount.end() ? 0 : it->second;
  const bool fits = mine + n <= kMaxUnreadDescriptorsPerAccount && limits.unreadTotal + n <= kMaxUnreadDescriptors &&
                    (limits.unreadTotal + n <= kMaxUnreadDescriptors - kReservedDescriptors ||
                     mine + n <= kReservedDescriptorsPerAccount);
  if (!fits) {
    if (LogNow(gUnreadLogged))
      Log("refused to send %zu descriptors to pid %d, user %u: its account %u has %zu unread and all peers %zu (at "
          "most %zu and %zu)",
          n, static_cast<int>(peer.pid), static_cast<unsigned>(peer.uid), static_cast<unsigned>(c->countedAccount), mine, limits.unreadTotal, kMaxUnreadDescriptorsPerAccount,
          kMaxUnreadDescriptors);
    return false;
  }
  limits.unreadPerAccount[c->countedAccount] = mine + n;
  limits.unreadTotal += n;
  c->unreadDescriptors += n;
  return true;
}

// Gives back n of the descriptors counted for the peer c (sendMutex held).
void GiveBackDescriptors(Connection* c, size_t n) {
  n = std::min(n, c->unreadDescriptors);
  if (n == 0 || !c->limits) return;
  c->unreadDescriptors -= n;
  std::lock_guard<std::mutex> lock(c->limits->mutex);
  GiveBackLocked(*c->limits, c->countedAccount, n);
}

// Once the peer has read all it was sent, what it was sent is given back
// and, holding nothing more, it is read again (sendMutex held).
void RefreshUnreadLocked(Connection* c) {
  if (c->role != Role::Peer || !c->limits) return;
  if (c->unreadDescriptors > c->outgoingFds && c->fd >= 0 && UnreadBytes(c->fd) == 0)
    GiveBackDescriptors(c, c->unreadDescriptors - c->outgoingFds);
  if (c->heldSince.load() != 0 && c->unreadDescriptors == 0) {
    c->heldSince = 0;
    Wake(c);
  }
}

// Closes the socket of a connection (sendMutex and mutex held, its queue
// dropped). A peer that has not read the descriptors it was sent keeps
// them counted for its account: the socket lingers with its listener until
// it has read them or closed its end.
void CloseSocketLocked(Connection* c) {
  if (c->fd < 0) return;
  if (c->role == Role::Peer && c->limits && c->unreadDescriptors > 0) {
    if (UnreadBytes(c->fd) > 0) {
      PeerLimits& limits = *c->limits;
      std::lock_guard<std::mutex> lock(limits.mutex);
      limits.lingering.push_back({c->fd, c->countedAccount, c->unreadDescriptors});
      limits.lingeringCount = limits.lingering.size();
      c->unreadDescriptors = 0;
      c->fd = -1;
      if (limits.wake >= 0) {
        uint64_t one = 1;
        ssize_t r = write(limits.wake, &one, sizeof(one));  // its listener looks after it
        (void)r;
      }
      return;
    }
    GiveBackDescriptors(c, c->unreadDescriptors);
  }
  close(c->fd);
  c->fd = -1;
}

// ---- The output queue (sendMutex held by the caller).

bool QueueHasRoom(const Connection* c, size_t bytes, size_t fds) {
  return c->outgoing.size() < kMaxQueuedPackets && c->outgoingBytes + bytes <= kMaxQueuedBytes &&
         c->outgoingFds + fds <= kMaxQueuedDescriptors;
}

bool QueueOverBound(const Connection* c) {
  return c->outgoing.size() > kMaxQueuedPackets || c->outgoingBytes > kMaxQueuedBytes ||
         c->outgoingFds > kMaxQueuedDescriptors;
}

// Sends what waits, in order, as far as the socket has room; a barrier
// that is reached goes to the event thread's tasks.
void FlushLocked(Connection* c) {
  while (!c->outgoing.empty()) {
    OutgoingPacket& packet = c->outgoing.front();
    if (!packet.barrier) {
      if (c->fd < 0) break;
      if (SendRaw(c->fd, packet.bytes, packet.fds) == 0) break;
      // Sent, or failed: a failed socket is the connection's end, which
      // its reader sees.
      for (int fd : packet.fds) close(fd);
      c->outgoingBytes -= packet.bytes.size();
      c->outgoingFds -= packet.fds.size();
    } else {
      std::lock_guard<std::mutex> lock(c->mutex);
      c->tasks.push_back(std::move(packet.barrier));
      Wake(c);
    }
    c->outgoing.pop_front();
  }
  c->hasOutgoing = !c->outgoing.empty();
  if (c->overBoundSince.load() != 0 && !QueueOverBound(c)) {
    c->overBoundSince = 0;
    Wake(c);  // reading goes on
  }
}

// Drops what waits (closing its descriptors); its barriers still run.
void DropQueueLocked(Connection* c) {
  for (OutgoingPacket& packet : c->outgoing) {
    if (packet.barrier) {
      std::lock_guard<std::mutex> lock(c->mutex);
      c->tasks.push_back(std::move(packet.barrier));
      Wake(c);
    }
    for (int fd : packet.fds) close(fd);
  }
  GiveBackDescriptors(c, c->outgoingFds);
  c->outgoing.clear();
  c->outgoingBytes = 0;
  c->outgoingFds = 0;
  c->hasOutgoing = false;
  c->overBoundSince = 0;
}

// Sends what waits unless another thread holds the send lock: that is a
// sender, which sends what waits itself while it waits for room. False
// then, and the caller does not wait for the socket's room meanwhile.
bool TryFlush(Connection* c) {
  std::unique_lock<std::mutex> sendLock(c->sendMutex, std::try_to_lock);
  if (!sendLock.owns_lock()) return false;
  FlushLocked(c);
  return true;
}

// Waits (flushing) until the queue has room for a packet, at most
// kSendTimeoutMs; false on a time-out or the connection's end.
bool WaitForRoomLocked(Connection* c, size_t bytes, size_t fds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSendTimeoutMs);
  for (;;) {
    FlushLocked(c);
    if (QueueHasRoom(c, bytes, fds)) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || c->fd < 0) return false;
    {
      std::lock_guard<std::mutex> lock(c->mutex);
      if (c->cancelled) return false;
    }
    pollfd p{c->fd, POLLOUT, 0};
    const int r = poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 100)));
    if (r < 0 && errno != EINTR) return false;
  }
}

// Handlers run inside one of these: the sends they make wait until the
// outermost scope ends, then go out without waiting, after the handler
// let go of whatever it locked.
class HandlerScope {
 public:
  HandlerScope() { tHandlerDepth++; }
  ~HandlerScope() {
    if (--tHandlerDepth > 0 || tDeferred.empty()) return;
    std::vector<Connection*> deferred;
    deferred.swap(tDeferred);
    for (Connection* c : deferred) {
      // A sender that holds the send lock sends what waits itself; this
      // thread may be the connection's reader, which must not wait for it.
      TryFlush(c);
      if (c->hasOutgoing) Wake(c);  // the event thread waits for room
      Release(c);
    }
  }
  HandlerScope(const HandlerScope&) = delete;
  HandlerScope& operator=(const HandlerScope&) = delete;
};

// A send queued inside a handler: the connection's own event thread sends
// it as soon as it looks (unless it is this thread, busy with the
// handler), and this thread sends what is left when the handler is done.
void DeferFlush(Connection* c) {
  Wake(c);
  if (std::find(tDeferred.begin(), tDeferred.end(), c) == tDeferred.end())
    tDeferred.push_back(static_cast<Connection*>(Retain(c)));
}

void Register(Connection* c) {
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  if (!gRegistry) gRegistry = new std::vector<Connection*>();
  gRegistry->push_back(static_cast<Connection*>(Retain(c)));
  c->registered = true;
}

void Unregister(Connection* c) {
  {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    if (!c->registered || !gRegistry) return;
    gRegistry->erase(std::remove(gRegistry->begin(), gRegistry->end(), c), gRegistry->end());
    c->registered = false;
  }
  Release(c);
}

// Removes the socket file of a named listener while it is still ours.
void RemoveListenerPath(Connection* c) {
  if (c->role != Role::Listener || c->path.empty()) return;
  struct stat mine, there;
  if (c->fd >= 0 && fstat(c->fd, &mine) == 0 && stat(c->path.c_str(), &there) == 0 && S_ISSOCK(there.st_mode)) {
    unlink(c->path.c_str());
  }
  c->path.clear();
}

bool IsData(Role role) { return role == Role::Service || role == Role::Peer || role == Role::EndpointClient; }

// A caller reading the socket for its own reply: that reply is kept here,
// everything else it reads goes to the event thread as a task.
struct SyncReader {
  Connection* connection;
  uint64_t id;
  Object* reply = nullptr;  // retained
};
thread_local SyncReader* tSyncReader = nullptr;

// Runs call(event, peer) on the event thread later, in order with the
// events it reads after.
void DeferToEventThread(Connection* c, Object* event, const PeerCredentials& peer,
                        std::function<void(Object*, const PeerCredentials&)> call) {
  Retain(event);
  std::lock_guard<std::mutex> lock(c->mutex);
  c->tasks.push_back([event, peer, call = std::move(call)] {
    call(event, peer);
    Release(event);
  });
  Wake(c);
}

void Deliver(Connection* c, Object* event, const PeerCredentials& peer) {
  if (tSyncReader && tSyncReader->connection == c) {
    DeferToEventThread(c, event, peer, [c](Object* e, const PeerCredentials& p) { Deliver(c, e, p); });
    return;
  }
  EventHandler handler;
  {
    std::lock_guard<std::mutex> lock(c->mutex);
    if (c->cancelled) return;
    handler = c->handler;
  }
  if (handler) handler(event, peer);
}

// Takes the pending reply handlers and gives each the error.
void FailPending(Connection* c, ErrorCode code) {
  std::map<uint64_t, EventHandler> pending;
  PeerCredentials peer;
  {
    std::lock_guard<std::mutex> lock(c->mutex);
    pending.swap(c->pending);
    peer = c->peer;
  }
  for (auto& [id, handler] : pending)
    if (handler) handler(ErrorObject(code), peer);
}

// A peer of the listener c on fd, or null (fd closed) when c has as many
// peers as it takes.
Connection* NewPeer(Connection* listener, int fd, const PeerCredentials& peer) {
  const uid_t account = AccountOf(peer.uid);
  if (!CountPeer(*listener->limits, peer.uid, account)) {
    close(fd);
    return nullptr;
  }
  auto* c = new Connection(Role::Peer);
  SetupDataSocket(fd);
  c->fd = fd;
  c->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  c->peer = peer;
  c->limits = listener->limits;
  c->countedAccount = account;
  c->counted = true;
  return c;
}

void AcceptPeer(Connection* c, int fd) {
  int peerFd = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (peerFd < 0) {
    if (errno == EMFILE || errno == ENFILE || errno == ENOMEM || errno == ENOBUFS) {
      if (LogNow(gAcceptFailedLogged)) Log("accept failed: %s", strerror(errno));
      usleep(100 * 1000);
    }
    return;
  }
  Connection* peer = NewPeer(c, peerFd, SocketPeer(peerFd));
  if (!peer) return;
  Deliver(c, peer, peer->peer);
  Release(peer);
}

// Reads one packet into buffer, grown to its size. False when the
// connection has ended.
bool ReceivePacket(Connection* c, int fd, short revents, std::vector<uint8_t>& buffer) {
  // The packet's size first (without taking it): a buffer as large as the
  // largest packet is made only for a packet that needs it. A larger one
  // is read into a small buffer, which marks it cut, and dropped.
  const ssize_t size = recv(fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
  if (size < 0) return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
  const size_t room = static_cast<size_t>(size) <= kMaxMessageSize ? std::max<size_t>(size, 1) : 1;
  if (buffer.size() < room) buffer.resize(room);
  iovec iov{buffer.data(), room};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxDescriptors) + CMSG_SPACE(sizeof(ucred))];
  msg.msg_control = control;
  msg.msg_controllen = sizeof(control);
  ssize_t n = recvmsg(fd, &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
  if (n < 0) return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;

  std::vector<int> fds;
  PeerCredentials sender;
  bool haveSender = false;
  for (cmsghdr* cm = CMSG_FIRSTHDR(&msg); cm; cm = CMSG_NXTHDR(&msg, cm)) {
    if (cm->cmsg_level != SOL_SOCKET) continue;
    if (cm->cmsg_type == SCM_RIGHTS) {
      size_t count = (cm->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      const unsigned char* data = CMSG_DATA(cm);
      for (size_t i = 0; i < count; i++) {
        int received;
        memcpy(&received, data + i * sizeof(int), sizeof(int));
        fds.push_back(received);
      }
    } else if (cm->cmsg_type == SCM_CREDENTIALS && cm->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
      ucred cred;
      memcpy(&cred, CMSG_DATA(cm), sizeof(cred));
      // A packet the peer sent before this end asked for credentials carries
      // none: the kernel reports pid 0 and the overflow ids. The connection's
      // own credentials (taken when it was made) stand for it then.
      if (cred.pid != 0) {
        sender.pid = cred.pid;
        sender.uid = cred.uid;
        sender.gid = cred.gid;
        haveSender = true;
      }
    }
  }
  auto closeAll = [&fds] {
    for (int f : fds)
      if (f >= 0) close(f);
  };

  if (n == 0 && fds.empty() && (revents & (POLLHUP | POLLRDHUP | POLLERR))) return false;  // the peer closed
  if (haveSender) {
    std::lock_guard<std::mutex> lock(c->mutex);
    c->peer = sender;
  } else {
    std::lock_guard<std::mutex> lock(c->mutex);
    sender = c->peer;
  }
  // Lines about what the peer sent count with its account.
  const uid_t account = c->role == Role::Peer ? c->countedAccount : sender.uid;
  if (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) {
    LogAbout(account, "dropped a message larger than %zu bytes or with too many descriptors from pid %d", kMaxMessageSize,
        static_cast<int>(sender.pid));
    closeAll();
    return true;
  }
  PacketHeader header;
  if (static_cast<size_t>(n) < sizeof(header)) {
    LogAbout(account, "dropped a short packet (%zd bytes) from pid %d", n, static_cast<int>(sender.pid));
    closeAll();
    return true;
  }
  memcpy(&header, buffer.data(), sizeof(header));
  if (header.magic != kPacketMagic || header.reserved != 0) {
    LogAbout(account, "dropped a packet with a bad header from pid %d", static_cast<int>(sender.pid));
    closeAll();
    return true;
  }
  const uint8_t* body = buffer.data() + sizeof(header);
  size_t bodySize = static_cast<size_t>(n) - sizeof(header);

  switch (header.kind) {
    case kPacketMessage:
    case kPacketReply: {
      if (c->role == Role::Listener || c->role == Role::AnonListener) break;
      Dictionary* dict = DecodeDictionary(body, bodySize, fds);
      if (!dict) {
        LogAbout(account, "dropped an undecodable message of %zd bytes from pid %d", n, static_cast<int>(sender.pid));
        break;
      }
      dict->credentials = sender;
      if (header.kind == kPacketMessage) {
        dict->remote = static_cast<Connection*>(Retain(c));
        dict->id = header.id;
        dict->wantsReply = (header.flags & kFlagWantsReply) != 0;
        Deliver(c, dict, sender);
      } else {
        EventHandler handler;
        SyncReader* reader = tSyncReader && tSyncReader->connection == c ? tSyncReader : nullptr;
        {
          std::lock_guard<std::mutex> lock(c->mutex);
          auto it = c->pending.find(header.replyTo);
          if (it != c->pending.end()) {
            handler = std::move(it->second);
            c->pending.erase(it);
          }
        }
        if (handler && reader && header.replyTo == reader->id) {
          reader->reply = Retain(dict);  // the waiting caller's own reply
        } else if (handler && reader) {
          DeferToEventThread(c, dict, sender, std::move(handler));
        } else if (handler) {
          handler(dict, sender);
        } else {
          LogAbout(account, "dropped a reply to no request (%llu) from pid %d", static_cast<unsigned long long>(header.replyTo),
              static_cast<int>(sender.pid));
        }
      }
      Release(dict);
      break;
    }
    case kPacketConnect: {
      if (c->role != Role::AnonListener || fds.size() != 1 || bodySize != 0) {
        LogAbout(account, "dropped a stray connect packet from pid %d", static_cast<int>(sender.pid));
        break;
      }
      int peerFd = fds[0];
      fds[0] = -1;
      int type = 0;
      socklen_t length = sizeof(type);
      if (getsockopt(peerFd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET) {
        LogAbout(account, "dropped a connect packet without a channel from pid %d", static_cast<int>(sender.pid));
        close(peerFd);
        break;
      }
      Connection* peer = NewPeer(c, peerFd, sender);
      if (!peer) break;
      PacketHeader hello{kPacketMagic, kPacketHello, 0, 0, 0, 0};
      std::string bytes(reinterpret_cast<const char*>(&hello), sizeof(hello));
      (void)SendRaw(peerFd, bytes, {});
      Deliver(c, peer, sender);
      Release(peer);
      break;
    }
    case kPacketTerminating:
      if (IsData(c->role)) Deliver(c, ErrorObject(ErrorCode::TerminationImminent), sender);
      break;
    case kPacketHello: break;
    default: LogAbout(account, "dropped a packet of unknown kind %d from pid %d", header.kind, static_cast<int>(sender.pid));
  }
  closeAll();
  return true;
}

// After the peer closed a data connection: true when the connection ends.
bool HandleDisconnect(Connection* c) {
  if (c->role != Role::Service) return true;
  {
    std::lock_guard<std::mutex> sendLock(c->sendMutex);
    DropQueueLocked(c);  // it was for the socket that ended
    std::lock_guard<std::mutex> lock(c->mutex);
    if (c->fd >= 0) close(c->fd);
    c->fd = -1;
  }
  FailPending(c, ErrorCode::ConnectionInterrupted);
  PeerCredentials peer;
  {
    std::lock_guard<std::mutex> lock(c->mutex);
    peer = c->peer;
  }
  Deliver(c, ErrorObject(ErrorCode::ConnectionInterrupted), peer);
  return false;
}

void DisconnectSlowPeer(Connection* c);

void EventLoop(Connection* c) {
  {
    std::lock_guard<std::mutex> lock(c->mutex);
    c->eventThread = std::this_thread::get_id();
  }
  std::vector<uint8_t> buffer;  // grown for the packet at hand
  // Another thread held the send lock at the last look: it is a sender
  // waiting for room, which sends what waits itself, so this thread reads
  // on (the replies that make room at the peer) and looks again shortly.
  bool senderFlushes = false;
  for (;;) {
    BarrierHandler task;
    bool end = false;
    bool syncReading = false;
    int fd;
    {
      std::lock_guard<std::mutex> lock(c->mutex);
      if (!c->tasks.empty()) {
        task = std::move(c->tasks.front());
        c->tasks.pop_front();
      } else if (c->cancelled || c->failed) {
        end = true;
      }
      fd = c->fd;
      syncReading = c->syncReading;
    }
    if (task) {
      HandlerScope scope;
      task();
      continue;
    }
    if (end) break;
    // A peer whose output is past the bound is sent no more replies until
    // it has read some: no more of its requests are read meanwhile, and
    // one that reads none for kSendTimeoutMs is ended.
    int timeout = syncReading || senderFlushes ? 10 : -1;
    // A peer held for the descriptors it has not read is read again once
    // it has read them all; the socket tells no event for that, so it is
    // asked every 100 ms (unless a sender holds the send lock now).
    if (c->heldSince.load() != 0) {
      std::unique_lock<std::mutex> sendLock(c->sendMutex, std::try_to_lock);
      if (sendLock.owns_lock()) RefreshUnreadLocked(c);
    }
    const int64_t heldSince = c->heldSince.load();
    const int64_t overSince = c->overBoundSince.load();
    const int64_t since = overSince == 0 ? heldSince : heldSince == 0 ? overSince : std::min(overSince, heldSince);
    if (since != 0) {
      const int64_t left = since + kSendTimeoutMs - NowMs();
      if (left <= 0) {
        std::lock_guard<std::mutex> sendLock(c->sendMutex);
        if (c->overBoundSince.load() != 0 || c->heldSince.load() != 0) DisconnectSlowPeer(c);
        continue;
      }
      timeout = static_cast<int>(timeout < 0 ? left : std::min<int64_t>(timeout, left));
      if (heldSince != 0) timeout = std::min(timeout, 100);
    }
    // The sockets of ended peers that left descriptors unread are looked
    // after by their listener.
    if (c->limits && (c->role == Role::Listener || c->role == Role::AnonListener) &&
        c->limits->lingeringCount.load() > 0) {
      {
        std::lock_guard<std::mutex> lock(c->limits->mutex);
        SweepLingeringLocked(*c->limits);
      }
      if (c->limits->lingeringCount.load() > 0 && (timeout < 0 || timeout > 500)) timeout = 500;
    }
    // Room in the socket is waited for only while output waits.
    const short events = static_cast<short>((since != 0 ? 0 : POLLIN | POLLRDHUP) |
                                            (c->hasOutgoing && !senderFlushes ? POLLOUT : 0));
    pollfd fds[2] = {{c->wake, POLLIN, 0}, {fd, events, 0}};
    // While a caller reads its reply from the socket, only the wake
    // descriptor is watched (tasks still run; the caller sends what
    // waits), and the socket again after 10 ms at most: a caller that is
    // done does not wake this thread, so that back-to-back calls cost it
    // nothing.
    int r = poll(fds, fd >= 0 && !syncReading ? 2 : 1, timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      Log("poll failed: %s", strerror(errno));
      break;
    }
    if (fds[0].revents & POLLIN) {
      uint64_t value;
      ssize_t got = read(c->wake, &value, sizeof(value));
      (void)got;
    }
    if (fd < 0 || syncReading) continue;
    if (c->role == Role::Listener) {
      if (fds[1].revents == 0) continue;
      HandlerScope scope;
      AcceptPeer(c, fd);
      continue;
    }
    const bool lookAgain = senderFlushes;
    senderFlushes = false;
    if (c->hasOutgoing && (lookAgain || (fds[1].revents & POLLOUT))) senderFlushes = !TryFlush(c);
    if (!(fds[1].revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))) continue;
    std::unique_lock<std::mutex> reading(c->readMutex, std::try_to_lock);
    if (!reading.owns_lock()) continue;  // a caller reads now: it set syncReading
    bool alive;
    {
      HandlerScope scope;
      alive = ReceivePacket(c, fd, fds[1].revents, buffer);
    }
    if (buffer.size() > kKeptBufferSize) std::vector<uint8_t>().swap(buffer);
    if (!alive) {
      reading.unlock();
      HandlerScope scope;
      if (HandleDisconnect(c)) break;
    }
  }

  // The end: send what waits as far as the socket takes it, close the
  // socket, run the barriers, fail what waits for a reply, and give the
  // handler its last event.
  EventHandler handler;
  PeerCredentials peer;
  std::deque<BarrierHandler> tasks;
  {
    std::lock_guard<std::mutex> sendLock(c->sendMutex);
    FlushLocked(c);
    DropQueueLocked(c);
    std::lock_guard<std::mutex> lock(c->mutex);
    RemoveListenerPath(c);
    CloseSocketLocked(c);
    if (c->channelEnd >= 0) close(c->channelEnd);
    c->channelEnd = -1;
    handler = std::move(c->handler);
    c->handler = nullptr;
    peer = c->peer;
    c->cancelled = true;
    tasks.swap(c->tasks);
  }
  UncountPeer(c);
  {
    HandlerScope scope;
    for (BarrierHandler& task : tasks) task();
    FailPending(c, ErrorCode::ConnectionInvalid);
    if (handler) handler(ErrorObject(ErrorCode::ConnectionInvalid), peer);
  }
  Unregister(c);
  Release(c);
}

// Ends a peer connection whose peer lets its output pile up (sendMutex
// held): it does not read, and what it is sent is not kept for it.
void DisconnectSlowPeer(Connection* c) {
  DropQueueLocked(c);
  PeerCredentials peer;
  {
    std::lock_guard<std::mutex> lock(c->mutex);
    peer = c->peer;
    if (!c->cancelled) {
      c->cancelled = true;
      if (c->fd >= 0) shutdown(c->fd, SHUT_RDWR);
      Wake(c);
    }
  }
  if (LogNow(gOverflowLogged))
    Log("ended the connection of pid %d, user %u: it does not read what it is sent", static_cast<int>(peer.pid),
        static_cast<unsigned>(peer.uid));
}

// How a send goes: at once where it can, or (inside a handler) after the
// handler.
enum class SendMode { Normal, Now };

bool SendPacket(Connection* c, uint8_t kind, uint8_t flags, uint64_t id, uint64_t replyTo, const Dictionary* dict,
                SendMode mode = SendMode::Normal) {
  PacketHeader header{kPacketMagic, kind, flags, 0, id, replyTo};
  std::string bytes;
  std::vector<int> fds;
  if (!EncodeMessage(header, dict, bytes, fds)) {
    Log("message not sent: larger than %zu bytes, over %zu descriptors or nested too deeply", kMaxMessageSize,
        kMaxDescriptors);
    return false;
  }
  std::lock_guard<std::mutex> sendLock(c->sendMutex);
  int fd;
  bool connect = false;
  {
    std::lock_guard<std::mutex> lock(c->mutex);
    if (c->cancelled || c->failed) return false;
    fd = c->fd;
    connect = fd < 0 && c->role == Role::Service;
  }
  if (connect) {
    fd = ConnectPath(c->path);
    std::lock_guard<std::mutex> lock(c->mutex);
    if (fd < 0) {
      c->failed = true;
    } else {
      c->fd = fd;
      c->peer = SocketPeer(fd);
    }
    Wake(c);
  }
  if (fd < 0) return false;
  // Descriptors for a listener's peer count with its account until it has
  // read them; past its share (or the reserve) the send is refused and the
  // peer held: it is read no more until it reads.
  const bool counts = c->role == Role::Peer && c->limits && !fds.empty();
  if (counts) {
    RefreshUnreadLocked(c);
    if (!TakeDescriptors(c, fds.size())) {
      if (c->heldSince.load() == 0) c->heldSince = NowMs();
      return false;
    }
    if (c->unreadDescriptors >= kMaxUnreadDescriptorsPerPeer && c->heldSince.load() == 0) c->heldSince = NowMs();
  }
  const bool defer = mode == SendMode::Normal && tHandlerDepth > 0;
  if (!defer && c->outgoing.empty()) {
    const int sent = SendRaw(fd, bytes, fds);
    if (sent < 0 && counts) GiveBackDescriptors(c, fds.size());
    if (sent != 0) return sent > 0;
  }
  // No room in the socket now (or inside a handler): the packet waits.
  // A full queue first gives the socket what it takes now.
  if (!QueueHasRoom(c, bytes.size(), fds.size())) FlushLocked(c);
  if (!QueueHasRoom(c, bytes.size(), fds.size())) {
    if (c->role == Role::Peer) {
      // A listener's sends never wait for a peer: the packet queues past
      // the bound, and the peer is sent nothing more until it reads (see
      // EventLoop). One that lets twice the bound pile up is ended now.
      if (c->outgoing.size() >= 2 * kMaxQueuedPackets || c->outgoingBytes + bytes.size() > 2 * kMaxQueuedBytes ||
          c->outgoingFds + fds.size() > 2 * kMaxQueuedDescriptors) {
        if (counts) GiveBackDescriptors(c, fds.size());
        DisconnectSlowPeer(c);
        return false;
      }
    } else if (!WaitForRoomLocked(c, bytes.size(), fds.size())) {
      Log("send timed out; message dropped");
      return false;
    }
    if (c->outgoing.empty() && !defer && c->role != Role::Peer) {
      const int sent = SendRaw(fd, bytes, fds);
      if (sent != 0) return sent > 0;
    }
  }
  OutgoingPacket packet;
  for (int descriptor : fds) {
    const int copy = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
      for (int made : packet.fds) close(made);
      if (counts) GiveBackDescriptors(c, fds.size());
      Log("message not sent: no descriptor left to keep it (%s)", strerror(errno));
      return false;
    }
    packet.fds.push_back(copy);
  }
  packet.bytes = std::move(bytes);
  c->outgoingBytes += packet.bytes.size();
  c->outgoingFds += packet.fds.size();
  c->outgoing.push_back(std::move(packet));
  c->hasOutgoing = true;
  if (c->role == Role::Peer && c->overBoundSince.load() == 0 && QueueOverBound(c)) c->overBoundSince = NowMs();
  if (defer) {
    DeferFlush(c);
  } else {
    Wake(c);  // the event thread sends it when there is room
  }
  return true;
}

}  // namespace

Connection::~Connection() {
  UncountPeer(this);
  for (OutgoingPacket& packet : outgoing)
    for (int descriptor : packet.fds) close(descriptor);
  GiveBackDescriptors(this, unreadDescriptors);
  RemoveListenerPath(this);
  if (fd >= 0) close(fd);
  if (wake >= 0) close(wake);
  if (channelEnd >= 0) close(channelEnd);
}

PeerLimits::~PeerLimits() {
  for (const Lingering& gone : lingering) close(gone.fd);
  if (wake >= 0) close(wake);
}

Object* ConnectionCreateService(const char* name, bool system) {
  char path[sizeof(sockaddr_un::sun_path)];
  if (!ServicePath(name, system, path, sizeof(path))) return nullptr;
  auto* c = new Connection(Role::Service);
  c->path = path;
  c->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return c;
}

Object* ConnectionCreateListener(const char* name, bool system) {
  char path[sizeof(sockaddr_un::sun_path)];
  if (!ServicePath(name, system, path, sizeof(path))) return nullptr;
  // A per-user service listens only in a folder that is ours and private,
  // the command socket's rule: in any other, another user could replace
  // the socket between bind and a client's connect.
  if (!system) {
    std::string folder(path);
    folder.erase(folder.rfind('/') == 0 ? 1 : folder.rfind('/'));
    if (!LIsPrivateFolder(folder.c_str())) {
      Log("service %s is not listened to: its folder is not private to this user", path);
      return nullptr;
    }
  }
  // A live listener keeps its path; a file left by an ended one is removed.
  struct stat st;
  if (lstat(path, &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return nullptr;
    int probe = ConnectPath(path);
    if (probe >= 0) {
      close(probe);
      Log("service %s is already listened to", path);
      return nullptr;
    }
    unlink(path);
  }
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return nullptr;
  // Bind under a temporary name, set the mode and listen, then move it into
  // place: the path never exists with a wider mode, and a client that sees
  // it can connect at once.
  std::string temporary = std::string(path) + ".new";
  sockaddr_un address;
  unlink(temporary.c_str());
  if (!FillAddress(address, temporary) || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return nullptr;
  }
  if (chmod(temporary.c_str(), system ? 0666 : 0600) != 0 || listen(fd, 64) != 0 ||
      rename(temporary.c_str(), path) != 0) {
    unlink(temporary.c_str());
    close(fd);
    return nullptr;
  }
  auto* c = new Connection(Role::Listener);
  c->path = path;
  c->fd = fd;
  c->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  c->limits = std::make_shared<PeerLimits>();
  if (c->wake >= 0) c->limits->wake = fcntl(c->wake, F_DUPFD_CLOEXEC, 0);
  return c;
}

Object* ConnectionCreateAnonymousListener() {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return nullptr;
  int one = 1;
  setsockopt(sv[0], SOL_SOCKET, SO_PASSCRED, &one, sizeof(one));
  auto* c = new Connection(Role::AnonListener);
  c->fd = sv[0];
  c->channelEnd = sv[1];
  c->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  c->limits = std::make_shared<PeerLimits>();
  if (c->wake >= 0) c->limits->wake = fcntl(c->wake, F_DUPFD_CLOEXEC, 0);
  return c;
}

Object* EndpointCreate(Object* listener) {
  Connection* c = AsConnection(listener);
  if (!c || c->role != Role::AnonListener) return nullptr;
  std::lock_guard<std::mutex> lock(c->mutex);
  if (c->channelEnd < 0) return nullptr;
  int fd = fcntl(c->channelEnd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  auto* endpoint = new Endpoint();
  endpoint->fd = fd;
  return endpoint;
}

Object* ConnectionCreateFromEndpoint(Object* endpointObject) {
  if (!endpointObject || endpointObject->kind != Kind::Endpoint) return nullptr;
  auto* endpoint = static_cast<Endpoint*>(endpointObject);
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return nullptr;
  SetupDataSocket(sv[0]);
  auto* c = new Connection(Role::EndpointClient);
  c->fd = sv[0];
  c->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  PacketHeader header{kPacketMagic, kPacketConnect, 0, 0, 0, 0};
  std::string bytes(reinterpret_cast<const char*>(&header), sizeof(header));
  bool sent = false;
  for (int attempt = 0; attempt < 100 && !sent; attempt++) {
    const int result = SendRaw(endpoint->fd, bytes, {sv[1]});
    if (result < 0) break;
    sent = result > 0;
    if (!sent) usleep(10 * 1000);
  }
  close(sv[1]);
  if (!sent) c->failed = true;
  return c;
}

bool EndpointIsConnectionToListenerOf(const Object* endpointObject, const Object* connection) {
  if (!endpointObject || endpointObject->kind != Kind::Endpoint || !connection ||
      connection->kind != Kind::Connection)
    return false;
  const int endpointFd = static_cast<const Endpoint*>(endpointObject)->fd;
  auto* c = const_cast<Connection*>(static_cast<const Connection*>(connection));
  // An accepted socket bears its listener's name; a socket connected to
  // that listener names it as its peer. A true endpoint (one end of a
  // socket pair) has no peer name.
  sockaddr_un far{}, listener{};
  socklen_t farLength = sizeof(far), listenerLength = sizeof(listener);
  if (endpointFd < 0 || getpeername(endpointFd, reinterpret_cast<sockaddr*>(&far), &farLength) != 0) return false;
  {
    std::lock_guard<std::mutex> lock(c->mutex);
    if (c->role != Role::Peer || c->fd < 0 ||
        getsockname(c->fd, reinterpret_cast<sockaddr*>(&listener), &listenerLength) != 0)
      return false;
  }
  const socklen_t named = offsetof(sockaddr_un, sun_path) + 1;
  return farLength >= named && farLength == listenerLength && memcmp(&far, &listener, farLength) == 0;
}

void ConnectionSetEventHandler(Object* connection, EventHandler handler) {
  Connection* c = AsConnection(connection);
  if (!c) return;
  std::lock_guard<std::mutex> lock(c->mutex);
  if (!c->cancelled) c->handler = std::move(handler);
}

bool ConnectionResume(Object* connection) {
  Connection* c = AsConnection(connection);
  if (!c) return false;
  if (c->role == Role::Service) {
    std::lock_guard<std::mutex> sendLock(c->sendMutex);
    std::lock_guard<std::mutex> lock(c->mutex);
    if (!c->resumed && !c->cancelled && !c->failed && c->fd < 0) {
      c->fd = ConnectPath(c->path);
      if (c->fd < 0) {
        c->failed = true;
      } else {
        c->peer = SocketPeer(c->fd);
      }
    }
  }
  {
    std::lock_guard<std::mutex> lock(c->mutex);
    if (c->resumed) return true;
    if (c->cancelled) return false;
    c->resumed = true;
  }
  if (IsData(c->role)) Register(c);
  Retain(c);
  try {
    std::thread(EventLoop, c).detach();
    return true;
  } catch (const std::system_error& error) {
    // No thread to be had (a limit of the process or the system): the
    // connection ends here, and a peer is closed rather than kept unread.
    Log("a connection is closed: no event thread for it (%s)", error.what());
  }
  {
    std::lock_guard<std::mutex> sendLock(c->sendMutex);
    DropQueueLocked(c);
    std::lock_guard<std::mutex> lock(c->mutex);
    RemoveListenerPath(c);
    CloseSocketLocked(c);
    c->handler = nullptr;
    c->cancelled = true;
    c->tasks.clear();
  }
  UncountPeer(c);
  FailPending(c, ErrorCode::ConnectionInvalid);
  Unregister(c);
  Release(c);
  return false;
}

void ConnectionCancel(Object* connection) {
  Connection* c = AsConnection(connection);
  if (!c) return;
  std::lock_guard<std::mutex> lock(c->mutex);
  if (c->cancelled) return;
  c->cancelled = true;
  if (c->resumed) {
    // Stop reading now; the event thread sends what still waits, as far as
    // the socket takes it, and closes the socket.
    if (c->fd >= 0 && c->role != Role::Listener) shutdown(c->fd, SHUT_RD);
    Wake(c);
  }
}

bool ConnectionSendMessage(Object* connection, Object* message) {
  Connection* c = AsConnection(connection);
  if (!c || !message || message->kind != Kind::Dictionary || !IsData(c->role)) return false;
  auto* dict = static_cast<Dictionary*>(message);
  if (dict->isReply) return SendPacket(c, kPacketReply, 0, 0, dict->replyTo, dict);
  return SendPacket(c, kPacketMessage, 0, 0, 0, dict);
}

bool ConnectionSendMessageWithReply(Object* connection, Object* message, EventHandler reply) {
  Connection* c = AsConnection(connection);
  if (!c || !message || message->kind != Kind::Dictionary || !IsData(c->role)) return false;
  auto* dict = static_cast<Dictionary*>(message);
  if (dict->isReply) return false;
  uint64_t id;
  {
    std::lock_guard<std::mutex> lock(c->mutex);
    if (c->cancelled) return false;
    id = c->nextId++;
    c->pending[id] = std::move(reply);
  }
  if (SendPacket(c, kPacketMessage, kFlagWantsReply, id, 0, dict)) return true;
  std::lock_guard<std::mutex> lock(c->mutex);
  c->pending.erase(id);
  return false;
}

Object* ConnectionSendMessageWithReplySync(Object* connection, Object* message) {
  Connection* c = AsConnection(connection);
  if (!c || !message || message->kind != Kind::Dictionary || !IsData(c->role)) return nullptr;
  if (static_cast<Dictionary*>(message)->isReply) return nullptr;
  {
    std::lock_guard<std::mutex> lock(c->mutex);
    if (c->eventThread == std::this_thread::get_id()) return nullptr;  // it would wait for itself
  }
  // Should the event thread read the reply after all (it was reading when
  // this caller came, or the connection broke), it arrives here.
  struct Waiting {
    std::mutex mutex;
    std::condition_variable done;
    Object* reply = nullptr;
  };
  auto waiting = std::make_shared<Waiting>();
  EventHandler fallback = [waiting](Object* reply, const PeerCredentials&) {
    std::lock_guard<std::mutex> lock(waiting->mutex);
    waiting->reply = Retain(reply);
    waiting->done.notify_all();
  };
  uint64_t id;
  {
    std::lock_guard<std::mutex> lock(c->mutex);
    if (c->cancelled) return nullptr;
    id = c->nextId++;
    c->pending[id] = std::move(fallback);
    // The event thread stops watching the socket when it next looks (a
    // reply it reads meanwhile comes through the fallback).
    c->syncReading = true;
  }
  if (!SendPacket(c, kPacketMessage, kFlagWantsReply, id, 0, static_cast<Dictionary*>(message), SendMode::Now)) {
    std::lock_guard<std::mutex> lock(c->mutex);
    c->pending.erase(id);
    c->syncReading = false;
    return nullptr;
  }
  SyncReader reader{c, id};
  {
    std::lock_guard<std::mutex> reading(c->readMutex);
    tSyncReader = &reader;
    bool senderFlushes = false;
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(waiting->mutex);
        if (waiting->reply) break;  // the event thread read it before this caller began
      }
      int fd;
      {
        std::lock_guard<std::mutex> lock(c->mutex);
        fd = c->cancelled ? -1 : c->fd;
      }
      if (fd < 0) break;
      // Output that waits for room (this request among it) is sent from
      // here meanwhile: the event thread does not watch the socket. A
      // sender that holds the send lock sends it itself (see EventLoop).
      pollfd p{fd, static_cast<short>(POLLIN | POLLRDHUP | (c->hasOutgoing && !senderFlushes ? POLLOUT : 0)), 0};
      // A bounded wait: a cancel from another thread is seen within it.
      const int r = poll(&p, 1, senderFlushes ? 10 : 100);
      const bool lookAgain = senderFlushes;
      senderFlushes = false;
      if (c->hasOutgoing && (lookAgain || (r > 0 && (p.revents & POLLOUT)))) senderFlushes = !TryFlush(c);
      if (r == 0 || (r < 0 && errno == EINTR)) continue;
      if (r > 0 && !(p.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))) continue;
      if (r < 0 || !ReceivePacket(c, fd, p.revents, c->syncBuffer)) break;  // the event thread sees the end
      if (reader.reply) break;
    }
    tSyncReader = nullptr;
    if (c->syncBuffer.size() > kKeptBufferSize) std::vector<uint8_t>().swap(c->syncBuffer);
  }
  {
    std::lock_guard<std::mutex> lock(c->mutex);
    c->syncReading = false;
  }
  if (reader.reply) return reader.reply;
  Wake(c);  // the socket may hold the connection's end: the event thread reads it now
  // The event thread delivers the reply or the connection's end.
  std::unique_lock<std::mutex> lock(waiting->mutex);
  waiting->done.wait(lock, [&] { return waiting->reply != nullptr; });
  return waiting->reply;
}

void ConnectionSendBarrier(Object* connection, BarrierHandler fn) {
  Connection* c = AsConnection(connection);
  if (!c || !fn) return;
  // With output waiting, the barrier waits behind it in the queue;
  // otherwise every send is out and it only has to follow the events
  // queued before it.
  std::lock_guard<std::mutex> sendLock(c->sendMutex);
  if (!c->outgoing.empty()) {
    {
      std::lock_guard<std::mutex> lock(c->mutex);
      if (c->cancelled && !c->resumed) return;
    }
    OutgoingPacket marker;
    marker.barrier = std::move(fn);
    c->outgoing.push_back(std::move(marker));
    return;
  }
  std::lock_guard<std::mutex> lock(c->mutex);
  if (c->cancelled && !c->resumed) return;
  c->tasks.push_back(std::move(fn));
  Wake(c);
}

PeerCredentials ConnectionGetPeerCredentials(const Object* connection) {
  if (!connection || connection->kind != Kind::Connection) return {};
  auto* c = const_cast<Connection*>(static_cast<const Connection*>(connection));
  std::lock_guard<std::mutex> lock(c->mutex);
  return c->peer;
}

std::vector<gid_t> ConnectionGetPeerGroups(const Object* connection) {
  std::vector<gid_t> groups;
  if (!connection || connection->kind != Kind::Connection) return groups;
  auto* c = const_cast<Connection*>(static_cast<const Connection*>(connection));
  std::lock_guard<std::mutex> lock(c->mutex);
  if (c->fd < 0) return groups;
  groups.resize(64);
  for (int attempt = 0; attempt < 4; attempt++) {
    socklen_t length = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (getsockopt(c->fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) == 0) {
      groups.resize(length / sizeof(gid_t));
      return groups;
    }
    if (errno != ERANGE) break;
    groups.resize(length / sizeof(gid_t) + 1);  // the length it needs
  }
  groups.clear();
  return groups;
}

void AnnounceTerminationImminent() {
  std::vector<Connection*> connections;
  {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    if (gRegistry)
      for (Connection* c : *gRegistry) connections.push_back(static_cast<Connection*>(Retain(c)));
  }
  // Sent at once even inside a handler: the process may end right after.
  for (Connection* c : connections) {
    (void)SendPacket(c, kPacketTerminating, 0, 0, 0, nullptr, SendMode::Now);
    Release(c);
  }
}

}  // namespace mxpc
