// Typed-dictionary messaging between processes over AF_UNIX SOCK_SEQPACKET.
//
// Objects are reference counted (Retain/Release). A message is a dictionary
// of typed values; one message is one socket packet. Descriptors (and
// endpoints, which are socket ends themselves) travel with SCM_RIGHTS.
//
// Connections:
//   - to a named service: ConnectionCreateService(name, system) connects to
//     the service's socket path on Resume (and again on the next send after
//     the service went away, which is reported as "interrupted");
//   - a listener for a named service: ConnectionCreateListener(name, system)
//     binds the path (mode 0600; a per-user service only in a folder that is
//     the user's own and private, as LIsPrivateFolder says) and hands every
//     peer that connects to its handler as a new connection object;
//   - anonymous: ConnectionCreateAnonymousListener() makes a listener with no
//     name; EndpointCreate() gives a sendable endpoint for it, and
//     ConnectionCreateFromEndpoint() connects to such an endpoint.
//
// Every connection has its own event thread; the events of one connection
// are delivered one after another on it, never on the caller's thread.
// Every event carries the credentials of the peer (uid, gid, pid) as the
// kernel reports them, so that a receiver can check who speaks.
//
// Sending never waits for a peer to read: a packet goes to the socket when
// it has room and waits in the connection's queue otherwise (see
// kMaxQueuedPackets). A send made inside a handler only queues; the packet
// leaves from the connection's own event thread, or from the handler's
// thread once the handler has returned, so that no lock the handler holds
// is held across socket calls.
//
// Packets larger than kMaxMessageSize, and packets that do not decode, are
// dropped with a log line; the connection stays usable.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace mxpc {

// The largest packet (header and encoded dictionary) that is sent or
// accepted: 128 KiB. It stays below the default socket send buffer
// (net.core.wmem_default), so a packet of this size is always sendable.
constexpr size_t kMaxMessageSize = 128 * 1024;
// The most descriptors (including endpoints) one message may carry.
constexpr size_t kMaxDescriptors = 64;
// Output a peer has not read yet, beyond what its socket holds: at most
// this many packets, bytes and descriptors wait in a connection's queue. A
// connection accepted by a listener whose peer lets more pile up is ended
// (its peer does not read); any other send waits for room, at most 10 s,
// and is dropped after that.
constexpr size_t kMaxQueuedPackets = 256;
constexpr size_t kMaxQueuedBytes = 8 * kMaxMessageSize;
constexpr size_t kMaxQueuedDescriptors = 2 * kMaxDescriptors;
// Descriptors a listener's peers were sent and have not read yet (in their
// sockets, or waiting in their queues): at most this many for the peers of
// one account (AccountOf) together, and for all peers; the last
// kReservedDescriptors of those go only to accounts that hold fewer than
// kReservedDescriptorsPerAccount, so that a few accounts that read nothing
// leave descriptors for the replies of the others. A send to a peer that
// would pass these is refused. A peer holding kMaxUnreadDescriptorsPerPeer
// or more, or refused one, reads nothing: no more of its requests are read
// until it has read all it was sent, and it is ended after 10 s. What is
// left unread in a peer's socket counts until that peer reads it or closes
// its end, also after its connection was ended here.
constexpr size_t kMaxUnreadDescriptorsPerPeer = 16;
constexpr size_t kMaxUnreadDescriptorsPerAccount = 64;
constexpr size_t kMaxUnreadDescriptors = 1024;
constexpr size_t kReservedDescriptors = 256;
constexpr size_t kReservedDescriptorsPerAccount = 4;
// Peers one listener keeps open at once: of one account (AccountOf), and
// in all. A peer over either is closed as it comes, before any handler
// sees it.
constexpr size_t kMaxPeersPerUser = 32;
constexpr size_t kMaxPeers = 256;
// The deepest nesting of dictionaries inside a message.
constexpr int kMaxDepth = 8;
// Key lengths in bytes (without NUL).
constexpr size_t kMaxKeyLength = 259;
// The most entries one message may carry, those of nested dictionaries
// included.
constexpr size_t kMaxEntries = 4096;

enum class Kind { Dictionary = 1, Connection, Endpoint, Error };

// Value types of dictionary entries.
enum class Type : int {
  None = 0,
  Bool = 1,
  Int64 = 2,
  Uint64 = 3,
  Double = 4,
  Date = 5,  // nanoseconds since 1970
  Data = 6,
  Uuid = 7,
  String = 8,
  Fd = 9,
  Object = 10,  // nested dictionary or endpoint
};

enum class ErrorCode { Other = 0, ConnectionInvalid = 1, ConnectionInterrupted = 2, TerminationImminent = 3 };

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1);
};

struct Object;

Object* Retain(Object* object);
void Release(Object* object);
Kind GetKind(const Object* object);

// ---- Errors: three shared objects that need no retain or release.
Object* ErrorObject(ErrorCode code);
// The code of an error object; Other for any other object.
ErrorCode GetErrorCode(const Object* object);

// ---- Dictionaries. Setting a key that exists replaces its value; keys are
// non-empty texts of at most kMaxKeyLength bytes (others are ignored).
Object* DictionaryCreate();
void DictionarySetBool(Object* dict, const char* key, bool value);
void DictionarySetInt64(Object* dict, const char* key, int64_t value);
void DictionarySetUint64(Object* dict, const char* key, uint64_t value);
void DictionarySetDouble(Object* dict, const char* key, double value);
void DictionarySetDate(Object* dict, const char* key, int64_t nanoseconds);
void DictionarySetData(Object* dict, const char* key, const void* bytes, size_t length);
void DictionarySetUuid(Object* dict, const char* key, const uint8_t uuid[16]);
void DictionarySetString(Object* dict, const char* key, const char* value);
// Stores a duplicate of fd (the caller keeps its own); false when dup fails.
bool DictionarySetFd(Object* dict, const char* key, int fd);
// Stores a nested dictionary or an endpoint (retained).
void DictionarySetValue(Object* dict, const char* key, Object* value);

Type DictionaryGetType(const Object* dict, const char* key);
size_t DictionaryGetCount(const Object* dict);
// Getters return 0, false, null or -1 when the key is missing or of another
// type. Pointers point into the dictionary and live as long as it does.
bool DictionaryGetBool(const Object* dict, const char* key);
int64_t DictionaryGetInt64(const Object* dict, const char* key);
uint64_t DictionaryGetUint64(const Object* dict, const char* key);
double DictionaryGetDouble(const Object* dict, const char* key);
int64_t DictionaryGetDate(const Object* dict, const char* key);
const void* DictionaryGetData(const Object* dict, const char* key, size_t* length);
const uint8_t* DictionaryGetUuid(const Object* dict, const char* key);
const char* DictionaryGetString(const Object* dict, const char* key);
// A new close-on-exec descriptor that the caller owns, or -1.
int DictionaryDupFd(const Object* dict, const char* key);
// Borrowed (not retained).
Object* DictionaryGetValue(const Object* dict, const char* key);
// Calls fn for every entry in insertion order (received dictionaries keep
// the sender's order); fn returns false to stop.
void DictionaryForEach(const Object* dict, const std::function<bool(const char* key, Type type)>& fn);

// For a received message: the connection it came on (borrowed) and the
// sender's credentials.
Object* DictionaryGetRemoteConnection(const Object* dict);
PeerCredentials DictionaryGetCredentials(const Object* dict);
// A reply dictionary for a received message that was sent with a reply
// handler; null otherwise (and for a second reply to the same message).
// Send the reply with ConnectionSendMessage on the remote connection.
Object* DictionaryCreateReply(Object* request);

// ---- Connections.
// Events: a dictionary (a message), an error object, or, for listeners, a
// new peer connection (kind Connection) that is suspended until the handler
// sets its own handler and resumes it. The event object is borrowed: retain
// it to keep it past the call.
using EventHandler = std::function<void(Object* event, const PeerCredentials& peer)>;
using BarrierHandler = std::function<void()>;

// The socket path of a service name: names without '/' of letters, digits,
// '.', '-' and '_' (not starting with '.') live in the per-user runtime
// folder (LGetRuntimeFolder: $XDG_RUNTIME_DIR when it is ours and private,
// else a private fallback; false without either) or, with system, in
// $MOVRA_SYSTEM_SERVICE_DIR or /run/movra. A name
// that starts with '/' is taken as the path itself. False for invalid names
// or paths that do not fit a socket address.
bool ServicePath(const char* name, bool system, char* path, size_t size);

Object* ConnectionCreateService(const char* name, bool system);
Object* ConnectionCreateListener(const char* name, bool system);
Object* ConnectionCreateAnonymousListener();
// A new endpoint for an anonymous listener (null for other connections).
Object* EndpointCreate(Object* listener);
Object* ConnectionCreateFromEndpoint(Object* endpoint);
// True when the endpoint is no endpoint but the far end of a connection to
// the same listener as connection (a peer that listener accepted): a
// client that sends one of its own connections to a service as an
// endpoint; kept, it would keep that connection open after the client
// ended.
bool EndpointIsConnectionToListenerOf(const Object* endpoint, const Object* connection);

void ConnectionSetEventHandler(Object* connection, EventHandler handler);
// Starts delivery of events (and connects a service connection). A failure
// to connect or to listen is reported as ConnectionInvalid. False when the
// connection was cancelled or no event thread could be started for it: it
// is then ended at once (its socket closed, replies it waits for failed on
// the calling thread) and its handler gets no event.
bool ConnectionResume(Object* connection);
// Ends the connection; the handler gets ConnectionInvalid as its last
// event. Returns at once; an event that is being delivered may still finish.
// Output still queued is sent as far as the socket takes it without waiting.
void ConnectionCancel(Object* connection);
// Queue a message. False when the connection is not usable, the message is
// too large, the dictionary cannot be encoded or the queue is full (above).
[[nodiscard]] bool ConnectionSendMessage(Object* connection, Object* message);
// Same, and the peer's reply (or an error object when the connection ends
// before it) goes to reply on the connection's event thread.
[[nodiscard]] bool ConnectionSendMessageWithReply(Object* connection, Object* message, EventHandler reply);
// Same, and waits for the reply on the calling thread, which reads it from
// the socket itself (no hand-over from the event thread). Returns the reply
// (the caller releases it), or an error object when the connection ends
// first; null when the message cannot be sent or the caller is the
// connection's event thread. Messages and other replies that arrive
// meanwhile go to their handlers on the event thread, in order, once the
// reply is in.
Object* ConnectionSendMessageWithReplySync(Object* connection, Object* message);
// Runs fn on the connection's event thread once every message sent before
// it has been handed to the peer's socket.
void ConnectionSendBarrier(Object* connection, BarrierHandler fn);
// The peer's credentials as last seen (0 pid when none yet).
PeerCredentials ConnectionGetPeerCredentials(const Object* connection);
// The supplementary groups the peer had when its socket connected (empty
// when there are none or the connection has no socket).
std::vector<gid_t> ConnectionGetPeerGroups(const Object* connection);

// Tells the peers of every open connection of this process that it is about
// to end: they get TerminationImminent.
void AnnounceTerminationImminent();

// The account a user id counts with for every limit that is kept per user:
// the id itself when the password database knows it; an id it does not
// know (a subordinate id, which the owner of a range in /etc/subuid can
// take in a user namespace of its own) counts with the account that owns
// the range that holds it, so that such ids never give one account more
// than its share; any other id counts as itself. $MOVRA_SUBUID_FILE, when
// an absolute path, names another file of ranges.
uid_t AccountOf(uid_t uid);
const char* SubordinateIdFile();

// Where the layer's own log lines go (dropped messages and the like); the
// default writes them to stderr. fn may be null to restore the default.
void SetLogHandler(void (*fn)(const char* line));

// Lines logged because of what a client did (its malformed packets, the
// names it sent): at most kMaxClientLogLinesPerSecond a second for each
// account (AccountOf), each cut to kMaxClientLogLineLength bytes. The lines
// left out of an account's second are counted and said once, in one line,
// with the next line logged this way after that second.
constexpr size_t kMaxClientLogLinesPerSecond = 10;
constexpr size_t kMaxClientLogLineLength = 300;
// Writes line (cut) through write when the account has lines left in its
// second; otherwise counts it.
void LogForAccount(uid_t account, const char* line, void (*write)(const char* line));

}  // namespace mxpc
