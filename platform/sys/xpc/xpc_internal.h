// Object layouts shared by the files of the messaging layer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "platform/sys/xpc/xpc.h"

namespace mxpc {

struct Object {
  constexpr explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  const Kind kind;
  std::atomic<long> refs{1};
  bool shared = false;  // the error objects: never freed
};

struct Entry {
  std::string key;
  Type type = Type::None;
  int64_t i = 0;       // bool, int64, uint64 (as bits), date
  double d = 0;        // double
  std::string bytes;   // data, string (without NUL), uuid (16 bytes)
  int fd = -1;         // owned descriptor
  Object* object = nullptr;  // retained dictionary or endpoint
};

struct Connection;

struct Dictionary : Object {
  Dictionary() : Object(Kind::Dictionary) {}
  ~Dictionary() override;

  Entry* Find(const char* key);
  const Entry* Find(const char* key) const;
  // An entry to fill for key: the existing one emptied, or a new one.
  Entry* Slot(const char* key);

  std::vector<Entry> entries;
  // Received messages and replies made for them.
  Connection* remote = nullptr;  // retained
  PeerCredentials credentials;
  uint64_t id = 0;         // the request's number
  bool wantsReply = false;
  std::atomic<bool> replied{false};
  bool isReply = false;
  uint64_t replyTo = 0;
};

void ClearEntry(Entry& entry);

struct Endpoint : Object {
  Endpoint() : Object(Kind::Endpoint) {}
  ~Endpoint() override;
  int fd = -1;  // our end of the listener's channel
};

struct ErrorObj : Object {
  constexpr explicit ErrorObj(ErrorCode c) : Object(Kind::Error), code(c) { shared = true; }
  const ErrorCode code;
};

enum class Role {
  Service,         // client of a named service; reconnects after interruption
  Listener,        // named listener: accepts peers
  AnonListener,    // anonymous listener: receives peers through endpoints
  Peer,            // a peer accepted by a listener
  EndpointClient,  // connected through an endpoint
};

// Packet kinds on the wire.
enum PacketKind : uint8_t {
  kPacketMessage = 1,
  kPacketReply = 2,
  kPacketConnect = 3,      // carries one descriptor: a new channel for an anonymous listener
  kPacketTerminating = 4,  // the sender is about to end
  kPacketHello = 5,        // first packet of an anonymous listener to a new peer
};
constexpr uint8_t kFlagWantsReply = 1;
constexpr uint32_t kPacketMagic = 0x3158504Du;  // "MPX1"

struct PacketHeader {
  uint32_t magic;
  uint8_t kind;
  uint8_t flags;
  uint16_t reserved;
  uint64_t id;
  uint64_t replyTo;
};
static_assert(sizeof(PacketHeader) == 24);

// The peers a listener has open, by account (AccountOf) and in all (shared
// by the listener and the peers it made, which may outlive it).
struct PeerLimits {
  PeerLimits() = default;
  PeerLimits(const PeerLimits&) = delete;
  PeerLimits& operator=(const PeerLimits&) = delete;
  ~PeerLimits();

  std::mutex mutex;
  std::map<uid_t, size_t> perUser;
  size_t total = 0;
  // Descriptors sent to peers and not read yet, or queued for them
  // (kMaxUnreadDescriptorsPerAccount): by account and in all.
  std::map<uid_t, size_t> unreadPerAccount;
  size_t unreadTotal = 0;
  // Sockets of ended peers whose peer has not read what they were sent:
  // kept open (so that SIOCOUTQ still says) and counted until it has, or
  // has closed its end.
  struct Lingering {
    int fd;
    uid_t account;
    size_t descriptors;
  };
  std::vector<Lingering> lingering;
  std::atomic<size_t> lingeringCount{0};
  int wake = -1;  // wakes the listener's event thread (a copy of its own)
};

// A packet that found no room in the socket yet, or a barrier that runs
// once the packets before it are out.
struct OutgoingPacket {
  std::string bytes;
  std::vector<int> fds;  // owned duplicates
  BarrierHandler barrier;
};

struct Connection : Object {
  explicit Connection(Role r) : Object(Kind::Connection), role(r) {}
  ~Connection() override;

  const Role role;
  std::string path;        // Service and Listener
  int channelEnd = -1;     // AnonListener: the end endpoints are made from

  std::mutex sendMutex;    // taken before mutex, never after
  std::mutex mutex;
  int fd = -1;             // data socket or listening socket
  int wake = -1;           // eventfd that wakes the event thread
  EventHandler handler;
  bool resumed = false;
  bool cancelled = false;
  bool failed = false;     // could not connect: end with ConnectionInvalid
  bool registered = false;
  PeerCredentials peer;
  std::deque<BarrierHandler> tasks;
  std::map<uint64_t, EventHandler> pending;
  uint64_t nextId = 1;
  // Whoever reads the data socket holds readMutex: the event thread, or a
  // caller waiting for its reply on its own thread (syncReading set, the
  // event thread then polls its wake descriptor alone).
  std::mutex readMutex;
  bool syncReading = false;
  std::vector<uint8_t> syncBuffer;  // the waiting caller's receive buffer
  std::thread::id eventThread;
  // Output the socket had no room for, in order (guarded by sendMutex);
  // hasOutgoing tells the event thread to wait for room as well.
  std::deque<OutgoingPacket> outgoing;
  size_t outgoingBytes = 0;
  size_t outgoingFds = 0;
  std::atomic<bool> hasOutgoing{false};
  // A listener's peer whose queue went past the bound (its handlers' sends
  // never wait): the steady-clock time in ms when it did, 0 while within.
  // The event thread reads no more requests from it meanwhile.
  std::atomic<int64_t> overBoundSince{0};
  // Listeners: the count of their peers. Peers: the count they are in,
  // until their socket closes (counted).
  std::shared_ptr<PeerLimits> limits;
  std::atomic<bool> counted{false};
  uid_t countedAccount = 0;
  // Peers: the descriptors of theirs counted in limits (queued, or sent and
  // perhaps not read yet; guarded by sendMutex), and since when (steady
  // ms, 0: not) the peer is held for what it left unread: no requests of
  // it are read meanwhile.
  size_t unreadDescriptors = 0;
  std::atomic<int64_t> heldSince{0};
};

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A line about what a peer of the account did (LogForAccount's limits).
void LogAbout(uid_t account, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Encodes dict after a header; fds receives the descriptors to pass (still
// owned by the dictionary). False when it cannot be encoded.
bool EncodeMessage(const PacketHeader& header, const Dictionary* dict, std::string& out, std::vector<int>& fds);
// Decodes the body of a packet; takes the descriptors it uses (marking them
// -1 in fds). Null when the body is malformed.
Dictionary* DecodeDictionary(const uint8_t* data, size_t size, std::vector<int>& fds);

}  // namespace mxpc
