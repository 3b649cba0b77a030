#include <cstdlib>
// Messaging between two real processes: the test binary re-executes itself
// as the peer (MOVRA_XPC_PEER in its environment).
#include "core/testing/test_support.h"
#include "platform/sys/xpc/xpc.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/xpc/xpc_internal.h"

extern char** environ;

namespace {

// Runs without the test services too: a private runtime folder stands in
// for XDG_RUNTIME_DIR when the environment has none (the peer process
// inherits it).
const bool kRuntimeFolderReady = movra_testing::EnsureRuntimeFolder();

using namespace mxpc;

// ---------------------------------------------------------------- the peer

// Copies every entry of from into to.
void CopyEntries(Object* from, Object* to) {
  DictionaryForEach(from, [&](const char* key, Type type) {
    switch (type) {
      case Type::Bool: DictionarySetBool(to, key, DictionaryGetBool(from, key)); break;
      case Type::Int64: DictionarySetInt64(to, key, DictionaryGetInt64(from, key)); break;
      case Type::Uint64: DictionarySetUint64(to, key, DictionaryGetUint64(from, key)); break;
      case Type::Double: DictionarySetDouble(to, key, DictionaryGetDouble(from, key)); break;
      case Type::Date: DictionarySetDate(to, key, DictionaryGetDate(from, key)); break;
      case Type::Data: {
        size_t length;
        const void* data = DictionaryGetData(from, key, &length);
        DictionarySetData(to, key, data, length);
        break;
      }
      case Type::Uuid: DictionarySetUuid(to, key, DictionaryGetUuid(from, key)); break;
      case Type::String: DictionarySetString(to, key, DictionaryGetString(from, key)); break;
      case Type::Fd: {
        int fd = DictionaryDupFd(from, key);
        DictionarySetFd(to, key, fd);
        close(fd);
        break;
      }
      case Type::Object: DictionarySetValue(to, key, DictionaryGetValue(from, key)); break;
      default: break;
    }
    return true;
  });
}

std::mutex gPeerMutex;
std::vector<Object*> gPeerConnections;

void PeerHandleMessage(Object* event, const PeerCredentials& peer) {
  if (GetKind(event) != Kind::Dictionary) return;
  if (DictionaryGetBool(event, "exit")) _exit(0);
  if (DictionaryGetBool(event, "terminate")) {
    AnnounceTerminationImminent();
    usleep(300 * 1000);
    _exit(0);
  }
  int fd = DictionaryDupFd(event, "fd");
  if (fd >= 0) {
    const char text[] = "written by peer";
    EXPECT_EQ(write(fd, text, sizeof(text) - 1), static_cast<ssize_t>(sizeof(text) - 1));
    close(fd);
  }
  Object* endpoint = DictionaryGetValue(event, "endpoint");
  if (endpoint && GetKind(endpoint) == Kind::Endpoint) {
    Object* c = ConnectionCreateFromEndpoint(endpoint);
    ConnectionSetEventHandler(c, PeerHandleMessage);
    ConnectionResume(c);
    Object* hello = DictionaryCreate();
    DictionarySetString(hello, "hello", "from endpoint");
    EXPECT_TRUE(ConnectionSendMessage(c, hello));
    Release(hello);
    std::lock_guard<std::mutex> lock(gPeerMutex);
    gPeerConnections.push_back(c);
  }
  // Plain messages sent ahead of the reply.
  for (int64_t i = 0; i < DictionaryGetInt64(event, "notes"); ++i) {
    Object* note = DictionaryCreate();
    DictionarySetInt64(note, "note", DictionaryGetInt64(event, "round") * 100 + i);
    EXPECT_TRUE(ConnectionSendMessage(DictionaryGetRemoteConnection(event), note));
    Release(note);
  }
  if (Object* reply = DictionaryCreateReply(event)) {
    CopyEntries(event, reply);
    DictionarySetInt64(reply, "peer_pid", peer.pid);
    DictionarySetUint64(reply, "peer_uid", peer.uid);
    EXPECT_TRUE(ConnectionSendMessage(DictionaryGetRemoteConnection(event), reply));
    Release(reply);
  }
}

int RunPeer() {
  const char* name = getenv("MOVRA_XPC_NAME");
  Object* listener = ConnectionCreateListener(name, false);
  if (!listener) _exit(3);
  ConnectionSetEventHandler(listener, [](Object* event, const PeerCredentials&) {
    if (GetKind(event) != Kind::Connection) return;
    ConnectionSetEventHandler(event, PeerHandleMessage);
    ConnectionResume(event);
  });
  ConnectionResume(listener);
  for (;;) pause();
}

const int gPeerStarted = [] {
  if (getenv("MOVRA_XPC_PEER")) RunPeer();
  return 0;
}();

// -------------------------------------------------------------- the parent

struct Event {
  Object* object = nullptr;  // retained
  PeerCredentials peer;
};

class EventLog {
 public:
  ~EventLog() {
    for (Event& e : events_) Release(e.object);
  }
  EventHandler Handler() {
    return [this](Object* event, const PeerCredentials& peer) { Add(event, peer); };
  }
  void Add(Object* event, const PeerCredentials& peer) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({Retain(event), peer});
    changed_.notify_all();
  }
  // The first event after index from that matches, or null after 20 s.
  Event* WaitFor(const std::function<bool(const Event&)>& match, size_t from = 0) {
    std::unique_lock<std::mutex> lock(mutex_);
    Event* found = nullptr;
    changed_.wait_for(lock, std::chrono::seconds(20), [&] {
      for (size_t i = from; i < events_.size(); i++)
        if (match(events_[i])) {
          found = &events_[i];
          return true;
        }
      return false;
    });
    return found;
  }
  Event* WaitError(ErrorCode code) {
    return WaitFor([code](const Event& e) { return GetKind(e.object) == Kind::Error && GetErrorCode(e.object) == code; });
  }
  Event* WaitMessage(const char* key) {
    return WaitFor([key](const Event& e) {
      return GetKind(e.object) == Kind::Dictionary && DictionaryGetType(e.object, key) != Type::None;
    });
  }
  size_t Size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_.size();
  }
  // Only inside a WaitFor predicate, which runs under the lock.
  const std::vector<Event>& CopyUnlocked() { return events_; }
  std::vector<Event> Copy() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

class XpcPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getenv("XDG_RUNTIME_DIR"), nullptr) << "the test needs XDG_RUNTIME_DIR";
    name_ = "movra-xpc-test-" + std::to_string(getpid()) + "-" + std::to_string(counter_++);
    ASSERT_TRUE(ServicePath(name_.c_str(), false, path_, sizeof(path_)));
    stderrPath_ = std::string(getenv("XDG_RUNTIME_DIR")) + "/" + name_ + ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) env.push_back(*e);
    env.push_back("MOVRA_XPC_PEER=1");
    env.push_back("MOVRA_XPC_NAME=" + name_);
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    ASSERT_EQ(posix_spawn(&child_, "/proc/self/exe", &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Wait for the peer's socket.
    struct stat st;
    for (int i = 0; i < 2000 && stat(path_, &st) != 0; i++) usleep(10 * 1000);
    ASSERT_EQ(stat(path_, &st), 0) << "the peer never listened";
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }

  void TearDown() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    unlink(path_);
    unlink(stderrPath_.c_str());
  }

  std::string ReadPeerStderr() {
    std::ifstream in(stderrPath_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  Object* Connect(EventLog& log) {
    Object* c = ConnectionCreateService(name_.c_str(), false);
    EXPECT_NE(c, nullptr);
    ConnectionSetEventHandler(c, log.Handler());
    ConnectionResume(c);
    return c;
  }

  static inline int counter_ = 0;
  std::string name_;
  char path_[108] = {};
  std::string stderrPath_;
  pid_t child_ = -1;
};

TEST_F(XpcPeerTest, EveryTypeRoundTripsAndADescriptorReachesThePeer) {
  EventLog log;
  Object* c = Connect(log);
  int pipeFds[2];
  ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);

  const uint8_t uuid[16] = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, 1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<uint8_t> data(3528);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 7 + 3);
  Object* message = DictionaryCreate();
  DictionarySetBool(message, "bool", true);
  DictionarySetInt64(message, "int64", -5000000000123LL);
  DictionarySetUint64(message, "uint64", 0xFFFFFFFFFFFFFFF0ULL);
  DictionarySetDouble(message, "double", -3.25e-7);
  DictionarySetDate(message, "date", 1700000000123456789LL);
  DictionarySetData(message, "data", data.data(), data.size());
  DictionarySetData(message, "empty", nullptr, 0);
  DictionarySetUuid(message, "uuid", uuid);
  DictionarySetString(message, "string", "h\xc3\xa9llo w\xc3\xb6rld");
  ASSERT_TRUE(DictionarySetFd(message, "fd", pipeFds[1]));
  close(pipeFds[1]);
  Object* inner = DictionaryCreate();
  Object* innermost = DictionaryCreate();
  DictionarySetString(inner, "inner", "deep");
  DictionarySetInt64(innermost, "level", 2);
  DictionarySetValue(inner, "next", innermost);
  DictionarySetValue(message, "object", inner);
  Release(innermost);
  Release(inner);

  EventLog replies;
  EXPECT_TRUE(ConnectionSendMessageWithReply(c, message, replies.Handler()));
  Release(message);
  Event* reply = replies.WaitFor([](const Event&) { return true; });
  ASSERT_NE(reply, nullptr);
  Object* r = reply->object;
  ASSERT_EQ(GetKind(r), Kind::Dictionary);

  EXPECT_EQ(DictionaryGetType(r, "bool"), Type::Bool);
  EXPECT_TRUE(DictionaryGetBool(r, "bool"));
  EXPECT_EQ(DictionaryGetInt64(r, "int64"), -5000000000123LL);
  EXPECT_EQ(DictionaryGetUint64(r, "uint64"), 0xFFFFFFFFFFFFFFF0ULL);
  EXPECT_EQ(DictionaryGetDouble(r, "double"), -3.25e-7);
  EXPECT_EQ(DictionaryGetType(r, "date"), Type::Date);
  EXPECT_EQ(DictionaryGetDate(r, "date"), 1700000000123456789LL);
  size_t length = 0;
  const void* got = DictionaryGetData(r, "data", &length);
  ASSERT_EQ(length, data.size());
  EXPECT_EQ(memcmp(got, data.data(), length), 0);
  EXPECT_EQ(DictionaryGetType(r, "empty"), Type::Data);
  ASSERT_NE(DictionaryGetUuid(r, "uuid"), nullptr);
  EXPECT_EQ(memcmp(DictionaryGetUuid(r, "uuid"), uuid, 16), 0);
  EXPECT_STREQ(DictionaryGetString(r, "string"), "h\xc3\xa9llo w\xc3\xb6rld");
  Object* nested = DictionaryGetValue(r, "object");
  ASSERT_NE(nested, nullptr);
  EXPECT_STREQ(DictionaryGetString(nested, "inner"), "deep");
  EXPECT_EQ(DictionaryGetInt64(DictionaryGetValue(nested, "next"), "level"), 2);
  // A key of another type reads as missing.
  EXPECT_EQ(DictionaryGetString(r, "int64"), nullptr);
  EXPECT_EQ(DictionaryGetInt64(r, "string"), 0);

  // The peer wrote through the descriptor; the copy it sent back still
  // reaches the same pipe.
  int back = DictionaryDupFd(r, "fd");
  ASSERT_GE(back, 0);
  EXPECT_EQ(write(back, "|back", 5), 5);
  close(back);
  std::string text;
  char buffer[64];
  while (text.size() < strlen("written by peer|back")) {
    pollfd p{pipeFds[0], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 20000), 1);
    ssize_t n = read(pipeFds[0], buffer, sizeof(buffer));
    ASSERT_GT(n, 0);
    text.append(buffer, n);
  }
  EXPECT_EQ(text, "written by peer|back");
  close(pipeFds[0]);

  // Both sides see who speaks.
  EXPECT_EQ(reply->peer.pid, child_);
  EXPECT_EQ(reply->peer.uid, getuid());
  EXPECT_EQ(DictionaryGetCredentials(r).pid, child_);
  EXPECT_EQ(DictionaryGetInt64(r, "peer_pid"), getpid());
  EXPECT_EQ(DictionaryGetUint64(r, "peer_uid"), getuid());
  EXPECT_EQ(ConnectionGetPeerCredentials(c).pid, child_);

  ConnectionCancel(c);
  EXPECT_NE(log.WaitError(ErrorCode::ConnectionInvalid), nullptr);
  Release(c);
}

TEST_F(XpcPeerTest, EndpointPeerConnectsBackAndEndsWhenThePeerExits) {
  EventLog serviceLog, listenerLog, peerLog;
  Object* c = Connect(serviceLog);
  Object* listener = ConnectionCreateAnonymousListener();
  ASSERT_NE(listener, nullptr);
  std::mutex peersMutex;
  std::vector<Object*> peers;
  // The connection is kept before the log tells the test it came.
  ConnectionSetEventHandler(listener, [&](Object* event, const PeerCredentials& peer) {
    if (GetKind(event) == Kind::Connection) {
      ConnectionSetEventHandler(event, peerLog.Handler());
      ConnectionResume(event);
      std::lock_guard<std::mutex> lock(peersMutex);
      peers.push_back(Retain(event));
    }
    listenerLog.Add(event, peer);
  });
  ConnectionResume(listener);
  Object* endpoint = EndpointCreate(listener);
  ASSERT_NE(endpoint, nullptr);
  EXPECT_EQ(EndpointCreate(c), nullptr);

  Object* message = DictionaryCreate();
  DictionarySetValue(message, "endpoint", endpoint);
  EXPECT_TRUE(ConnectionSendMessage(c, message));
  Release(message);
  Release(endpoint);

  Event* hello = peerLog.WaitMessage("hello");
  ASSERT_NE(hello, nullptr);
  EXPECT_STREQ(DictionaryGetString(hello->object, "hello"), "from endpoint");
  EXPECT_EQ(hello->peer.pid, child_);
  Event* arrived = listenerLog.WaitFor([](const Event& e) { return GetKind(e.object) == Kind::Connection; });
  ASSERT_NE(arrived, nullptr);
  EXPECT_EQ(arrived->peer.pid, child_);
  EXPECT_EQ(arrived->peer.uid, getuid());

  // A request over the endpoint connection gets its reply.
  Object* peerConnection;
  {
    std::lock_guard<std::mutex> lock(peersMutex);
    ASSERT_EQ(peers.size(), 1u);
    peerConnection = peers[0];
  }
  Object* request = DictionaryCreate();
  DictionarySetString(request, "question", "over the endpoint");
  EventLog replies;
  EXPECT_TRUE(ConnectionSendMessageWithReply(peerConnection, request, replies.Handler()));
  Release(request);
  Event* reply = replies.WaitFor([](const Event&) { return true; });
  ASSERT_NE(reply, nullptr);
  EXPECT_STREQ(DictionaryGetString(reply->object, "question"), "over the endpoint");
  EXPECT_EQ(DictionaryGetInt64(reply->object, "peer_pid"), getpid());

  // The peer ends: the service connection is interrupted, the endpoint
  // connection invalid, and a later send finds no service.
  Object* exitMessage = DictionaryCreate();
  DictionarySetBool(exitMessage, "exit", true);
  EventLog pendingReply;
  EXPECT_TRUE(ConnectionSendMessageWithReply(c, exitMessage, pendingReply.Handler()));
  Release(exitMessage);
  EXPECT_NE(serviceLog.WaitError(ErrorCode::ConnectionInterrupted), nullptr);
  EXPECT_NE(peerLog.WaitError(ErrorCode::ConnectionInvalid), nullptr);
  Event* failed = pendingReply.WaitFor([](const Event&) { return true; });
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(GetErrorCode(failed->object), ErrorCode::ConnectionInterrupted);
  waitpid(child_, nullptr, 0);
  child_ = -1;

  Object* late = DictionaryCreate();
  DictionarySetBool(late, "late", true);
  EXPECT_FALSE(ConnectionSendMessage(c, late));
  Release(late);
  EXPECT_NE(serviceLog.WaitError(ErrorCode::ConnectionInvalid), nullptr);

  ConnectionCancel(listener);
  EXPECT_NE(listenerLog.WaitError(ErrorCode::ConnectionInvalid), nullptr);
  for (Object* p : peers) Release(p);
  Release(listener);
  Release(c);
}

TEST_F(XpcPeerTest, TerminationImminentThenInterrupted) {
  EventLog log;
  Object* c = Connect(log);
  Object* message = DictionaryCreate();
  DictionarySetBool(message, "terminate", true);
  EXPECT_TRUE(ConnectionSendMessage(c, message));
  Release(message);
  Event* terminating = log.WaitError(ErrorCode::TerminationImminent);
  ASSERT_NE(terminating, nullptr);
  EXPECT_EQ(terminating->peer.pid, child_);
  EXPECT_NE(log.WaitError(ErrorCode::ConnectionInterrupted), nullptr);
  // Terminating comes first.
  auto events = log.Copy();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(GetErrorCode(events[0].object), ErrorCode::TerminationImminent);
  ConnectionCancel(c);
  EXPECT_NE(log.WaitError(ErrorCode::ConnectionInvalid), nullptr);
  Release(c);
}

// Packets made by hand on a raw socket: the peer drops what is too large or
// does not decode, logs it, and still answers a good request afterwards.
TEST_F(XpcPeerTest, OversizedAndGarbagePacketsAreDroppedAndLogged) {
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  strcpy(address.sun_path, path_);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

  auto header = [](uint8_t kind, uint8_t flags, uint64_t id) {
    PacketHeader h{kPacketMagic, kind, flags, 0, id, 0};
    return std::string(reinterpret_cast<const char*>(&h), sizeof(h));
  };
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };

  std::vector<std::string> bad;
  bad.push_back(header(kPacketMessage, kFlagWantsReply, 1) + std::string(150000, 'x'));   // too large
  bad.push_back(std::string("complete garbage that is long enough"));                      // no header
  bad.push_back(header(kPacketMessage, kFlagWantsReply, 2) + u32(1000000));                // count beyond the body
  bad.push_back(header(kPacketMessage, kFlagWantsReply, 3) + u32(1) + std::string(1, 9) + u16(2) + "fd" + u32(0));  // descriptor not passed
  bad.push_back(header(kPacketMessage, kFlagWantsReply, 4) + u32(1) + std::string(1, 8) + u16(1) + "s" + u32(5) + std::string("a\0b", 3));  // string runs out
  bad.push_back(header(kPacketMessage, kFlagWantsReply, 5) + u32(1) + std::string(1, 42) + u16(1) + "k");  // unknown type
  bad.push_back(header(kPacketMessage, kFlagWantsReply, 6) + u32(1) + std::string(1, 8) + u16(1) + "s" + u32(1) + std::string(1, 0));  // NUL in string
  bad.push_back(header(kPacketMessage, kFlagWantsReply, 7) + u32(0) + "trailing");  // bytes after the body
  for (const std::string& packet : bad)
    ASSERT_EQ(send(fd, packet.data(), packet.size(), MSG_NOSIGNAL), static_cast<ssize_t>(packet.size()));

  std::string good = header(kPacketMessage, kFlagWantsReply, 77) + u32(1) + std::string(1, 8) + u16(4) + "ping" + u32(4) + "pong";
  ASSERT_EQ(send(fd, good.data(), good.size(), MSG_NOSIGNAL), static_cast<ssize_t>(good.size()));

  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 20000), 1);
  std::vector<uint8_t> buffer(kMaxMessageSize);
  ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
  ASSERT_GE(n, static_cast<ssize_t>(sizeof(PacketHeader)));
  PacketHeader replyHeader;
  memcpy(&replyHeader, buffer.data(), sizeof(replyHeader));
  EXPECT_EQ(replyHeader.kind, kPacketReply);
  EXPECT_EQ(replyHeader.replyTo, 77u);  // the answer is to the good request, none to the bad ones
  std::vector<int> noFds;
  Dictionary* reply = DecodeDictionary(buffer.data() + sizeof(PacketHeader), n - sizeof(PacketHeader), noFds);
  ASSERT_NE(reply, nullptr);
  EXPECT_STREQ(DictionaryGetString(reply, "ping"), "pong");
  EXPECT_EQ(DictionaryGetInt64(reply, "peer_pid"), getpid());
  Release(reply);
  close(fd);

  std::string logged = ReadPeerStderr();
  size_t drops = 0;
  for (size_t at = logged.find("dropped"); at != std::string::npos; at = logged.find("dropped", at + 1)) drops++;
  EXPECT_EQ(drops, bad.size()) << logged;
}

TEST_F(XpcPeerTest, TooLargeMessageIsNotSentAndTheConnectionGoesOn) {
  EventLog log;
  Object* c = Connect(log);
  Object* big = DictionaryCreate();
  std::vector<char> bytes(kMaxMessageSize, 'b');
  DictionarySetData(big, "data", bytes.data(), bytes.size());
  EventLog replies;
  EXPECT_FALSE(ConnectionSendMessageWithReply(c, big, replies.Handler()));
  Release(big);

  Object* small = DictionaryCreate();
  DictionarySetString(small, "after", "still here");
  EXPECT_TRUE(ConnectionSendMessageWithReply(c, small, replies.Handler()));
  Release(small);
  Event* reply = replies.WaitFor([](const Event&) { return true; });
  ASSERT_NE(reply, nullptr);
  EXPECT_STREQ(DictionaryGetString(reply->object, "after"), "still here");
  EXPECT_EQ(replies.Size(), 1u);
  ConnectionCancel(c);
  EXPECT_NE(log.WaitError(ErrorCode::ConnectionInvalid), nullptr);
  Release(c);
}

// Messages of every size up to the largest arrive whole and in order, also
// many of the largest sent at once, both ways: what a socket has no room
// for waits in its connection's queue and follows in order, and a
// receiver sizes its buffer for each packet.
TEST_F(XpcPeerTest, MessagesOfEverySizeArriveWholeAndInOrder) {
  EventLog log;
  Object* c = Connect(log);
  const size_t largest = kMaxMessageSize - 2048;  // room for the header and the peer's additions
  std::vector<size_t> sizes = {0, 1, 4096, 16 * 1024, 16 * 1024 + 1, 64 * 1024, largest, 100, largest - 1};
  for (int i = 0; i < 12; i++) sizes.push_back(largest);
  sizes.push_back(3);
  EventLog replies;
  for (size_t i = 0; i < sizes.size(); i++) {
    Object* message = DictionaryCreate();
    const std::string bytes(sizes[i], static_cast<char>('a' + i % 26));
    DictionarySetData(message, "data", bytes.data(), bytes.size());
    DictionarySetInt64(message, "index", static_cast<int64_t>(i));
    EXPECT_TRUE(ConnectionSendMessageWithReply(c, message, replies.Handler())) << i;
    Release(message);
  }
  ASSERT_NE(replies.WaitFor([&](const Event&) { return replies.CopyUnlocked().size() >= sizes.size(); }), nullptr);
  const std::vector<Event> got = replies.Copy();
  ASSERT_EQ(got.size(), sizes.size());
  for (size_t i = 0; i < sizes.size(); i++) {
    ASSERT_EQ(GetKind(got[i].object), Kind::Dictionary) << i;
    EXPECT_EQ(DictionaryGetInt64(got[i].object, "index"), static_cast<int64_t>(i));
    size_t length = 0;
    const auto* data = static_cast<const char*>(DictionaryGetData(got[i].object, "data", &length));
    EXPECT_EQ(length, sizes[i]) << i;
    if (length == sizes[i] && length > 0) {
      EXPECT_EQ(data[0], static_cast<char>('a' + i % 26)) << i;
      EXPECT_EQ(data[length - 1], static_cast<char>('a' + i % 26)) << i;
    }
  }
  ConnectionCancel(c);
  EXPECT_NE(log.WaitError(ErrorCode::ConnectionInvalid), nullptr);
  Release(c);
}

// A client whose reading lags: the handler of its first reply holds its
// event thread until let go, as a busy machine may for a while, and the
// client meanwhile sends, from another thread, more of the largest
// messages than its own queue and the service's queue for it hold (their
// replies are as large): the sending thread sends what its queue holds
// itself while it waits for room.
class LaggingClient {
 public:
  static constexpr size_t kLargest = kMaxMessageSize - 2048;
  static constexpr size_t kCount = 2 * (kMaxQueuedBytes / kLargest) + 8;

  ~LaggingClient() {
    if (sender_.joinable()) sender_.join();
  }
  // Sends the messages on a thread of its own.
  void StartSending(Object* c) {
    sender_ = std::thread([this, c] { allSent = Send(c); });
  }
  bool JoinSender() {
    sender_.join();
    return allSent;
  }
  // Sends the messages; true when every send was taken.
  bool Send(Object* c) {
    bool all = true;
    for (size_t i = 0; i < kCount; i++) {
      Object* message = DictionaryCreate();
      const std::string bytes(kLargest, static_cast<char>('a' + i % 26));
      DictionarySetData(message, "data", bytes.data(), bytes.size());
      DictionarySetInt64(message, "index", static_cast<int64_t>(i));
      all = ConnectionSendMessageWithReply(c, message, [this](Object* event, const PeerCredentials& peer) {
              Hold();
              replies.Add(event, peer);
            }) &&
            all;
      Release(message);
    }
    return all;
  }
  // Lets the event thread go on once until() is true (checked every 10 ms,
  // for at most 30 s).
  void HoldUntil(std::function<bool()> until) {
    std::lock_guard<std::mutex> lock(mutex_);
    until_ = std::move(until);
  }
  void LetGo() {
    std::lock_guard<std::mutex> lock(mutex_);
    until_ = [] { return true; };
  }

  EventLog replies;
  std::atomic<bool> allSent{false};

 private:
  void Hold() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!until_ || until_()) {
          until_ = nullptr;
          return;
        }
      }
      if (std::chrono::steady_clock::now() > end) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::mutex mutex_;
  std::function<bool()> until_;
  std::thread sender_;
};

// The service stops reading a client's requests while its replies to it
// pile up past the queue's bound, rather than ending it: once the client
// reads again, every reply arrives, in order.
TEST_F(XpcPeerTest, AClientWhoseReadingLagsGetsEveryReplyOnceItReads) {
  EventLog log;
  Object* c = Connect(log);
  auto* connection = static_cast<Connection*>(c);
  const int fd = [&] {
    std::lock_guard<std::mutex> lock(connection->mutex);
    return connection->fd;
  }();
  ASSERT_GE(fd, 0);
  LaggingClient client;
  // Held until the service has read every request or reads no more (what
  // this client sent and the service has not read stays the same for
  // 200 ms), or has ended the connection.
  int lastUnread = -1;
  auto lastChange = std::chrono::steady_clock::now();
  client.HoldUntil([&] {
    pollfd p{fd, POLLRDHUP, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP)) != 0) return true;
    int unread = 0;
    if (ioctl(fd, SIOCOUTQ, &unread) != 0) return true;
    if (unread == 0 && !connection->hasOutgoing) return true;
    const auto now = std::chrono::steady_clock::now();
    if (unread != lastUnread) {
      lastUnread = unread;
      lastChange = now;
    }
    return now - lastChange > std::chrono::milliseconds(200);
  });
  client.StartSending(c);
  ASSERT_NE(client.replies.WaitFor([&](const Event&) { return client.replies.CopyUnlocked().size() >= LaggingClient::kCount; }),
            nullptr);
  EXPECT_TRUE(client.JoinSender());
  const std::vector<Event> got = client.replies.Copy();
  for (size_t i = 0; i < got.size(); i++) {
    ASSERT_EQ(GetKind(got[i].object), Kind::Dictionary) << i;
    EXPECT_EQ(DictionaryGetInt64(got[i].object, "index"), static_cast<int64_t>(i));
    size_t length = 0;
    EXPECT_NE(DictionaryGetData(got[i].object, "data", &length), nullptr) << i;
    EXPECT_EQ(length, LaggingClient::kLargest) << i;
  }
  EXPECT_EQ(ReadPeerStderr().find("does not read"), std::string::npos) << ReadPeerStderr();
  ConnectionCancel(c);
  EXPECT_NE(log.WaitError(ErrorCode::ConnectionInvalid), nullptr);
  Release(c);
}

// A client that reads nothing while its replies pile up is ended by the
// service, not before it had the send time-out to read, and the service
// answers its other clients meanwhile.
TEST_F(XpcPeerTest, AClientThatReadsNothingIsEndedAndOthersAreStillAnswered) {
  EventLog log;
  Object* c = Connect(log);
  const int fd = [&] {
    auto* connection = static_cast<Connection*>(c);
    std::lock_guard<std::mutex> lock(connection->mutex);
    return connection->fd;
  }();
  ASSERT_GE(fd, 0);
  LaggingClient client;
  // Held until the service shuts the socket down.
  client.HoldUntil([fd] {
    pollfd p{fd, POLLRDHUP, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP)) != 0;
  });
  const auto start = std::chrono::steady_clock::now();
  client.StartSending(c);  // its last sends may time out

  // Another client is answered while this one is not read.
  EventLog otherLog;
  Object* other = Connect(otherLog);
  Object* question = DictionaryCreate();
  DictionarySetInt64(question, "round", 7);
  Object* answer = ConnectionSendMessageWithReplySync(other, question);
  Release(question);
  ASSERT_NE(answer, nullptr);
  ASSERT_EQ(GetKind(answer), Kind::Dictionary);
  EXPECT_EQ(DictionaryGetInt64(answer, "round"), 7);
  Release(answer);
  ConnectionCancel(other);
  EXPECT_NE(otherLog.WaitError(ErrorCode::ConnectionInvalid), nullptr);
  Release(other);

  // The end reaches the client once it reads again, after the replies
  // that were in its socket.
  ASSERT_NE(log.WaitFor(
                [](const Event& e) {
                  return GetKind(e.object) == Kind::Error && GetErrorCode(e.object) == ErrorCode::ConnectionInterrupted;
                },
                0),
            nullptr)
      << ReadPeerStderr();
  const auto ended = std::chrono::steady_clock::now();
  EXPECT_GE(ended - start, std::chrono::milliseconds(10 * 1000));
  size_t answered = 0;
  for (const Event& e : client.replies.Copy()) answered += GetKind(e.object) == Kind::Dictionary;
  EXPECT_LT(answered, LaggingClient::kCount);
  EXPECT_NE(ReadPeerStderr().find("does not read"), std::string::npos) << ReadPeerStderr();
  client.LetGo();
  (void)client.JoinSender();
  ConnectionCancel(c);
  // the replies still awaited fail before this, the last event
  EXPECT_NE(log.WaitError(ErrorCode::ConnectionInvalid), nullptr);
  Release(c);
}

// ------------------------------------------------------- in one process

// A caller waiting on its own thread reads its reply itself; messages that
// came first still reach the handler in order, on the event thread; the
// event thread cannot wait for itself; a peer that ends gives an error.
TEST_F(XpcPeerTest, SyncReplyIsReadByTheCallerAndOtherEventsKeepTheirOrder) {
  std::mutex threadsMutex;
  std::vector<std::thread::id> handlerThreads;
  EventLog log;
  Object* c = ConnectionCreateService(name_.c_str(), false);
  ASSERT_NE(c, nullptr);
  EventHandler logging = log.Handler();
  ConnectionSetEventHandler(c, [&, logging](Object* event, const PeerCredentials& peer) {
    {
      std::lock_guard<std::mutex> lock(threadsMutex);
      handlerThreads.push_back(std::this_thread::get_id());
    }
    logging(event, peer);
  });
  ConnectionResume(c);
  for (int round = 0; round < 3; ++round) {
    Object* m = DictionaryCreate();
    DictionarySetInt64(m, "round", round);
    DictionarySetInt64(m, "notes", 4);
    Object* reply = ConnectionSendMessageWithReplySync(c, m);
    Release(m);
    ASSERT_NE(reply, nullptr);
    ASSERT_EQ(GetKind(reply), Kind::Dictionary);
    EXPECT_EQ(DictionaryGetInt64(reply, "round"), round);
    EXPECT_EQ(DictionaryGetInt64(reply, "peer_pid"), getpid());
    Release(reply);
  }
  ASSERT_NE(log.WaitFor([&](const Event&) {
    size_t notes = 0;
    for (const Event& e : log.CopyUnlocked()) notes += DictionaryGetType(e.object, "note") != Type::None;
    return notes == 12;
  }), nullptr);
  std::vector<int64_t> notes;
  for (const Event& e : log.Copy()) notes.push_back(DictionaryGetInt64(e.object, "note"));
  EXPECT_EQ(notes, (std::vector<int64_t>{0, 1, 2, 3, 100, 101, 102, 103, 200, 201, 202, 203}));
  {
    std::lock_guard<std::mutex> lock(threadsMutex);
    for (auto id : handlerThreads) EXPECT_NE(id, std::this_thread::get_id());
  }
  // From the event thread itself: refused at once.
  std::mutex barrierMutex;
  std::condition_variable barrierDone;
  bool ran = false;
  Object* fromEventThread = reinterpret_cast<Object*>(1);
  ConnectionSendBarrier(c, [&] {
    Object* m = DictionaryCreate();
    Object* r = ConnectionSendMessageWithReplySync(c, m);
    Release(m);
    std::lock_guard<std::mutex> lock(barrierMutex);
    fromEventThread = r;
    ran = true;
    barrierDone.notify_all();
  });
  {
    std::unique_lock<std::mutex> lock(barrierMutex);
    ASSERT_TRUE(barrierDone.wait_for(lock, std::chrono::seconds(20), [&] { return ran; }));
    EXPECT_EQ(fromEventThread, nullptr);
  }
  // The peer ends instead of answering.
  Object* last = DictionaryCreate();
  DictionarySetBool(last, "exit", true);
  Object* error = ConnectionSendMessageWithReplySync(c, last);
  Release(last);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(GetKind(error), Kind::Error);
  Release(error);
  ConnectionCancel(c);
  // The handler's last event comes before the locals it uses go.
  ASSERT_NE(log.WaitError(ErrorCode::ConnectionInvalid), nullptr);
  Release(c);
}

TEST(XpcLocal, BarriersRunInOrderOnTheEventThreadAndCancelEndsWithInvalid) {
  ASSERT_NE(getenv("XDG_RUNTIME_DIR"), nullptr);
  std::string name = "movra-xpc-local-" + std::to_string(getpid());
  Object* listener = ConnectionCreateListener(name.c_str(), false);
  ASSERT_NE(listener, nullptr);
  // A second listener on a live name is refused.
  EXPECT_EQ(ConnectionCreateListener(name.c_str(), false), nullptr);
  EventLog served;
  std::vector<Object*> peers;
  std::mutex peersMutex;
  ConnectionSetEventHandler(listener, [&](Object* event, const PeerCredentials&) {
    if (GetKind(event) != Kind::Connection) return;
    ConnectionSetEventHandler(event, served.Handler());
    ConnectionResume(event);
    std::lock_guard<std::mutex> lock(peersMutex);
    peers.push_back(Retain(event));
  });
  ConnectionResume(listener);

  EventLog log;
  Object* c = ConnectionCreateService(name.c_str(), false);
  ConnectionSetEventHandler(c, log.Handler());
  ConnectionResume(c);

  std::mutex orderMutex;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  for (int i = 0; i < 50; i++) {
    Object* m = DictionaryCreate();
    DictionarySetInt64(m, "n", i);
    EXPECT_TRUE(ConnectionSendMessage(c, m));
    Release(m);
    if (i % 10 == 9) {
      ConnectionSendBarrier(c, [&, i] {
        std::lock_guard<std::mutex> lock(orderMutex);
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
      });
    }
  }
  // Messages arrive in order.
  ASSERT_NE(served.WaitFor([](const Event& e) { return DictionaryGetInt64(e.object, "n") == 49; }), nullptr);
  // (The refused second listener's probe shows up as a peer that came and went.)
  std::vector<Event> events;
  for (const Event& e : served.Copy())
    if (GetKind(e.object) == Kind::Dictionary) events.push_back(e);
  ASSERT_EQ(events.size(), 50u);
  for (int i = 0; i < 50; i++) EXPECT_EQ(DictionaryGetInt64(events[i].object, "n"), i);
  for (int i = 0; i < 2000; i++) {
    {
      std::lock_guard<std::mutex> lock(orderMutex);
      if (order.size() == 5) break;
    }
    usleep(10 * 1000);
  }
  {
    std::lock_guard<std::mutex> lock(orderMutex);
    EXPECT_EQ(order, (std::vector<int>{9, 19, 29, 39, 49}));
    for (auto id : threads) EXPECT_NE(id, std::this_thread::get_id());
  }

  // A pending reply and the handler both end with ConnectionInvalid.
  EventLog replies;
  Object* m = DictionaryCreate();
  DictionarySetBool(m, "unanswered", true);
  EXPECT_TRUE(ConnectionSendMessageWithReply(c, m, replies.Handler()));
  Release(m);
  ASSERT_NE(served.WaitMessage("unanswered"), nullptr);
  ConnectionCancel(c);
  Event* last = log.WaitError(ErrorCode::ConnectionInvalid);
  ASSERT_NE(last, nullptr);
  Event* pending = replies.WaitFor([](const Event&) { return true; });
  ASSERT_NE(pending, nullptr);
  EXPECT_EQ(GetKind(pending->object), Kind::Error);
  EXPECT_FALSE(ConnectionSendMessage(c, m = DictionaryCreate()));
  Release(m);
  // The accepted side sees the peer go (after the probe's peer).
  EXPECT_NE(served.WaitFor([&](const Event&) {
    size_t invalid = 0;
    for (const Event& e : served.CopyUnlocked())
      if (GetErrorCode(e.object) == ErrorCode::ConnectionInvalid && GetKind(e.object) == Kind::Error) invalid++;
    return invalid == 2;
  }), nullptr);

  char path[108];
  ASSERT_TRUE(ServicePath(name.c_str(), false, path, sizeof(path)));
  ConnectionCancel(listener);
  for (int i = 0; i < 2000 && access(path, F_OK) == 0; i++) usleep(10 * 1000);
  EXPECT_NE(access(path, F_OK), 0) << "the listener removes its socket";
  for (Object* p : peers) Release(p);
  Release(listener);
  Release(c);
}

// Clients wait for the service's path to appear, then connect at once:
// the path must not appear before the socket listens.
TEST(XpcLocal, AServicePathThatExistsAcceptsConnections) {
  ASSERT_NE(getenv("XDG_RUNTIME_DIR"), nullptr);
  std::string name = "movra-xpc-appear-" + std::to_string(getpid());
  char path[108];
  ASSERT_TRUE(ServicePath(name.c_str(), false, path, sizeof(path)));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  strncpy(address.sun_path, path, sizeof(address.sun_path) - 1);
  for (int round = 0; round < 2000; round++) {
    Object* listener = nullptr;
    std::thread make([&] { listener = ConnectionCreateListener(name.c_str(), false); });
    while (access(path, F_OK) != 0) std::this_thread::yield();
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0)
        << "round " << round << ": " << strerror(errno);
    close(fd);
    make.join();
    ASSERT_NE(listener, nullptr);
    Release(listener);  // never resumed: releasing removes the path
    ASSERT_NE(access(path, F_OK), 0);
  }
}

TEST(XpcLocal, ConnectingToNoServiceIsInvalid) {
  EventLog log;
  Object* c = ConnectionCreateService("movra-xpc-nobody-listens", false);
  ASSERT_NE(c, nullptr);
  ConnectionSetEventHandler(c, log.Handler());
  ConnectionResume(c);
  EXPECT_NE(log.WaitError(ErrorCode::ConnectionInvalid), nullptr);
  Release(c);
}

TEST(XpcLocal, ServicePaths) {
  setenv("MOVRA_SYSTEM_SERVICE_DIR", "/run/test-system", 1);
  struct Case {
    const char* name;
    bool system;
    bool ok;
    std::string path;
  } cases[] = {
      {"com.movra.audio", false, true, std::string(getenv("XDG_RUNTIME_DIR")) + "/com.movra.audio"},
      {"helper_1-2", true, true, "/run/test-system/helper_1-2"},
      {"/tmp/explicit.sock", false, true, "/tmp/explicit.sock"},
      {"../escape", false, false, ""},
      {"a/b", false, false, ""},
      {".hidden", false, false, ""},
      {"", false, false, ""},
      {"space name", false, false, ""},
      {std::string(120, 'n').c_str(), false, false, ""},
  };
  std::string longName(120, 'n');
  cases[8].name = longName.c_str();
  for (const Case& t : cases) {
    char path[256];
    EXPECT_EQ(ServicePath(t.name, t.system, path, sizeof(path)), t.ok) << t.name;
    if (t.ok) {
      EXPECT_EQ(path, t.path);
    }
  }
  unsetenv("MOVRA_SYSTEM_SERVICE_DIR");
}

// Ids the password database does not know count with the account that owns
// the subordinate range holding them (named or by number); every other id
// counts as itself, and lines that do not read as a range are skipped.
TEST(XpcLocal, SubordinateIdsCountWithTheAccountThatOwnsTheirRange) {
  const std::string root = movra_testing::MakeTempFolder("movra-xpc-subuid");
  ASSERT_FALSE(root.empty());
  const std::string file = root + "/subuid";
  movra_testing::WriteFile(file,
                           "nobody:300000:65536\n"
                           "# a comment\n"
                           "61010:400000:10\n"
                           "no-such-account-here:500000:10\n"
                           "broken:600000\n"
                           "daemon:700000:x\n"
                           ":800000:10\n");
  setenv("MOVRA_SUBUID_FILE", file.c_str(), 1);
  const struct {
    uid_t uid, account;
  } cases[] = {
      {0, 0},            // root: in the password database
      {1, 1},            // daemon too
      {300000, 65534},   // the first id of nobody's range
      {365535, 65534},   // its last
      {365536, 365536},  // past it
      {400009, 61010},   // an owner written as a number
      {400010, 400010},
      {500001, 500001},  // an owner that is neither an account nor a number
      {600000, 600000},  // lines that are not ranges
      {700000, 700000},
      {800000, 800000},
      {299999, 299999},
  };
  for (const auto& c : cases) EXPECT_EQ(AccountOf(c.uid), c.account) << c.uid;
  // Without the file every id counts as itself.
  setenv("MOVRA_SUBUID_FILE", (root + "/none").c_str(), 1);
  EXPECT_EQ(AccountOf(300000), 300000u);
  unsetenv("MOVRA_SUBUID_FILE");
  movra_testing::RemoveTree(root);
}

// A runtime folder that others can write to (or enter) is not used: another
// user could replace the socket between bind and connect. Per-user services
// then live in this user's private fallback folder in its cache folder,
// listener and client alike, as the command socket does.
TEST(XpcLocal, ARuntimeFolderOthersCanWriteToIsNotUsed) {
  const std::string saved = getenv("XDG_RUNTIME_DIR");
  const std::string root = movra_testing::MakeTempFolder("movra-xpc-runtime");
  ASSERT_FALSE(root.empty());
  const std::string cache = root + "/cache";
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  const std::string fallback = cache + "/movra-runtime";
  const std::string open = root + "/open";
  ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
  setenv("XDG_RUNTIME_DIR", open.c_str(), 1);
  const std::string name = "movra-xpc-folder-" + std::to_string(getpid());
  for (mode_t mode : {0777, 0770, 0703, 0750}) {
    ASSERT_EQ(chmod(open.c_str(), mode), 0);
    char path[108];
    ASSERT_TRUE(ServicePath(name.c_str(), false, path, sizeof(path))) << std::oct << mode;
    EXPECT_EQ(std::string(path), fallback + "/" + name) << std::oct << mode;
  }
  struct stat st;
  ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());

  // The listener's socket goes there, none into the open folder, and it
  // listens.
  Object* listener = ConnectionCreateListener(name.c_str(), false);
  ASSERT_NE(listener, nullptr);
  EXPECT_NE(access((open + "/" + name).c_str(), F_OK), 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  strncpy(address.sun_path, (fallback + "/" + name).c_str(), sizeof(address.sun_path) - 1);
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << strerror(errno);
  close(fd);
  Release(listener);

  // A private folder of our own is used as it is.
  ASSERT_EQ(chmod(open.c_str(), 0700), 0);
  char path[108];
  ASSERT_TRUE(ServicePath(name.c_str(), false, path, sizeof(path)));
  EXPECT_EQ(std::string(path), open + "/" + name);
  // No usable folder at all: no path.
  ASSERT_EQ(chmod(fallback.c_str(), 0755), 0);
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  EXPECT_FALSE(ServicePath(name.c_str(), false, path, sizeof(path)));
  EXPECT_EQ(ConnectionCreateListener(name.c_str(), false), nullptr);

  unsetenv("XDG_CACHE_HOME");
  setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  movra_testing::RemoveTree(root);
}

// A per-user listener named by its path listens only in a folder of this
// user's that no one else can use: in a shared folder (sticky and open to
// all, like /tmp), another user could put his own socket in its place.
TEST(XpcLocal, APerUserListenerRefusesAFolderOthersCanUse) {
  const std::string root = movra_testing::MakeTempFolder("movra-xpc-listen");
  ASSERT_FALSE(root.empty());
  const struct {
    mode_t mode;
    bool listens;
  } cases[] = {{01777, false}, {0777, false}, {0770, false}, {0755, false}, {0711, false}, {0700, true}};
  for (const auto& t : cases) {
    const std::string folder = root + "/f" + std::to_string(t.mode);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder.c_str(), t.mode), 0);
    const std::string path = folder + "/service";
    Object* listener = ConnectionCreateListener(path.c_str(), false);
    EXPECT_EQ(listener != nullptr, t.listens) << std::oct << t.mode;
    EXPECT_EQ(access(path.c_str(), F_OK) == 0, t.listens) << std::oct << t.mode;
    if (listener) Release(listener);
  }
  // A link to a private folder is not the folder itself.
  const std::string link = root + "/link";
  ASSERT_EQ(symlink((root + "/f" + std::to_string(0700)).c_str(), link.c_str()), 0);
  EXPECT_EQ(ConnectionCreateListener((link + "/service").c_str(), false), nullptr);
  // The system's services are reached by every user: their folder is the
  // service's to set.
  const std::string shared = root + "/f" + std::to_string(0755) + "/system";
  Object* system = ConnectionCreateListener(shared.c_str(), true);
  EXPECT_NE(system, nullptr);
  if (system) Release(system);
  movra_testing::RemoveTree(root);
}

// Every prefix of a valid encoding is rejected, and the whole decodes.
TEST(XpcLocal, DecodingTruncatedBodiesNeverSucceeds) {
  Object* dict = DictionaryCreate();
  DictionarySetBool(dict, "b", false);
  DictionarySetInt64(dict, "i", 1);
  DictionarySetString(dict, "s", "text");
  DictionarySetData(dict, "d", "\0\1\2", 3);
  Object* inner = DictionaryCreate();
  DictionarySetDouble(inner, "x", 0.5);
  DictionarySetValue(dict, "o", inner);
  Release(inner);
  PacketHeader header{kPacketMagic, kPacketMessage, 0, 0, 0, 0};
  std::string bytes;
  std::vector<int> fds;
  ASSERT_TRUE(EncodeMessage(header, static_cast<Dictionary*>(dict), bytes, fds));
  const auto* body = reinterpret_cast<const uint8_t*>(bytes.data()) + sizeof(header);
  size_t size = bytes.size() - sizeof(header);
  for (size_t n = 0; n < size; n++) {
    std::vector<int> none;
    Dictionary* d = DecodeDictionary(body, n, none);
    EXPECT_EQ(d, nullptr) << n;
    Release(d);
  }
  std::vector<int> none;
  Dictionary* whole = DecodeDictionary(body, size, none);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(DictionaryGetCount(whole), 5u);
  EXPECT_EQ(DictionaryGetDouble(DictionaryGetValue(whole, "o"), "x"), 0.5);
  Release(whole);
  Release(dict);
}

}  // namespace

namespace {

// A body of bool entries under the given keys; a key "{" opens a nested
// dictionary holding the keys up to the matching "}".
void AppendBody(std::string& out, const std::vector<std::string>& keys, size_t& at) {
  const size_t countAt = out.size();
  out.append(4, '\0');
  uint32_t count = 0;
  while (at < keys.size() && keys[at] != "}") {
    const std::string& key = keys[at++];
    const bool nested = key == "{";
    const std::string name = nested ? "nested" + std::to_string(count) : key;
    out += char(nested ? uint8_t(Type::Object) : uint8_t(Type::Bool));
    const uint16_t length = uint16_t(name.size());
    out.append(reinterpret_cast<const char*>(&length), 2);
    out += name;
    if (nested) {
      out += char(1);  // dictionary
      AppendBody(out, keys, at);
      ++at;  // the "}"
    } else {
      out += char(1);
    }
    ++count;
  }
  memcpy(&out[countAt], &count, 4);
}

Dictionary* Decode(const std::vector<std::string>& keys) {
  std::string body;
  size_t at = 0;
  AppendBody(body, keys, at);
  std::vector<int> none;
  return DecodeDictionary(reinterpret_cast<const uint8_t*>(body.data()), body.size(), none);
}

std::vector<std::string> DistinctKeys(size_t n) {
  std::vector<std::string> keys;
  for (size_t i = 0; i < n; i++) keys.push_back("k" + std::to_string(i));
  return keys;
}

}  // namespace

// A key twice in one dictionary refuses the message wherever it is; the same
// key in a nested dictionary is another key.
TEST(XpcLocal, DuplicateKeysAreRefused) {
  std::vector<std::string> many = DistinctKeys(3000);
  struct Case {
    std::vector<std::string> keys;
    bool ok;
  } cases[] = {
      {{"a", "b", "a"}, false},
      {{"a", "{", "a", "b", "}", "b"}, true},
      {{"a", "{", "x", "x", "}"}, false},
      {many, true},
  };
  many.push_back("k1234");
  cases[3].keys = many;
  cases[3].ok = false;
  for (const Case& c : cases) {
    Dictionary* d = Decode(c.keys);
    EXPECT_EQ(d != nullptr, c.ok) << c.keys.size() << " keys";
    Release(d);
  }
  Dictionary* d = Decode({"a", "{", "a", "b", "}", "b"});
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(DictionaryGetCount(d), 3u);
  EXPECT_EQ(DictionaryGetCount(DictionaryGetValue(d, "nested1")), 2u);
  Release(d);
}

// A message carries at most kMaxEntries entries, those of nested
// dictionaries included; the sender refuses to encode more.
TEST(XpcLocal, EntryCountIsCapped) {
  Dictionary* full = Decode(DistinctKeys(kMaxEntries));
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(DictionaryGetCount(full), kMaxEntries);
  PacketHeader header{kPacketMagic, kPacketMessage, 0, 0, 0, 0};
  std::string bytes;
  std::vector<int> fds;
  EXPECT_TRUE(EncodeMessage(header, full, bytes, fds));
  DictionarySetBool(full, "one more", true);
  EXPECT_FALSE(EncodeMessage(header, full, bytes, fds));
  Release(full);

  EXPECT_EQ(Decode(DistinctKeys(kMaxEntries + 1)), nullptr);
  std::vector<std::string> nested = {"{"};
  for (const std::string& k : DistinctKeys(kMaxEntries)) nested.push_back(k);
  nested.push_back("}");
  EXPECT_EQ(Decode(nested), nullptr);  // kMaxEntries inside and the nested entry itself
}
