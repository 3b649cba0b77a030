/*
 * Starts a second process as the peer and drives the client registry against it over real
 * connections. Events arrive on the layer's threads, where Notify copies them into a locked list
 * that the test thread waits on and then checks. What the peer does depends on the keys of a
 * message: it can echo the entries in a reply, write to a descriptor, connect back through an
 * endpoint or exit. Each fixture test has its own service name and child process, and its clients
 * are destroyed while the notify object they call still exists.
 */
#include <cstdlib>
// The XPC client layer against a peer process (the test binary run again
// with MOVRA_XPC_CORE_PEER set) that serves a named service with the
// messaging library directly.
#include "core/ipc/xpc_client.h"
#include "core/testing/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Runs without the test services too: a private runtime folder stands in
// for XDG_RUNTIME_DIR when the environment has none (the peer process
// inherits it).
const bool kRuntimeFolderReady = movra_testing::EnsureRuntimeFolder();

// ---------------------------------------------------------------- the peer

void CopyEntries(mxpc::Object* from, mxpc::Object* to) {
  using mxpc::Type;
  // Each getter matches the type reported for the key, so an entry goes back with the type it came
  // with. A type without a case is left out of the copy.
  mxpc::DictionaryForEach(from, [&](const char* key, Type type) {
    switch (type) {
      case Type::Bool: mxpc::DictionarySetBool(to, key, mxpc::DictionaryGetBool(from, key)); break;
      case Type::Int64: mxpc::DictionarySetInt64(to, key, mxpc::DictionaryGetInt64(from, key)); break;
      case Type::Uint64: mxpc::DictionarySetUint64(to, key, mxpc::DictionaryGetUint64(from, key)); break;
      case Type::Double: mxpc::DictionarySetDouble(to, key, mxpc::DictionaryGetDouble(from, key)); break;
      case Type::Date: mxpc::DictionarySetDate(to, key, mxpc::DictionaryGetDate(from, key)); break;
      case Type::Data: {
        size_t length;
        const void* data = mxpc::DictionaryGetData(from, key, &length);
        mxpc::DictionarySetData(to, key, data, length);
        break;
      }
      case Type::Uuid: mxpc::DictionarySetUuid(to, key, mxpc::DictionaryGetUuid(from, key)); break;
      case Type::String: mxpc::DictionarySetString(to, key, mxpc::DictionaryGetString(from, key)); break;
      case Type::Fd: {
        // The duplicate belongs to this function, so it is closed once the target dictionary has
        // been given the descriptor; otherwise each echo would leave one open in the peer.
        int fd = mxpc::DictionaryDupFd(from, key);
        mxpc::DictionarySetFd(to, key, fd);
        close(fd);
        break;
      }
      case Type::Object: mxpc::DictionarySetValue(to, key, mxpc::DictionaryGetValue(from, key)); break;
      default: break;
    }
    return true;
  });
}

// Handles messages from the service connections and from connections made through an endpoint. One
// message can set off several steps, in this order: exit, write to the descriptor, the two marker
// messages, connect back, reply. The parent learns of the results only through what reaches it.
void PeerMessage(mxpc::Object* event, const mxpc::PeerCredentials&) {
  if (mxpc::GetKind(event) != mxpc::Kind::Dictionary) return;
  // Ends at once, with no reply and no static destructors, so the parent sees its connections
  // break.
  if (mxpc::DictionaryGetBool(event, "exit")) _exit(0);
  mxpc::Object* remote = mxpc::DictionaryGetRemoteConnection(event);
  int fd = mxpc::DictionaryDupFd(event, "fd");
  // A negative descriptor means that the message carried none. The write comes before the reply
  // further down, so these 15 bytes are in the pipe by the time the parent sees the reply.
  if (fd >= 0) {
    EXPECT_EQ(write(fd, "written by peer", 15), 15);
    close(fd);
  }
  // The order matters: events of one connection are delivered one after another, so once the
  // parent has the marker, the message before it has already been dealt with.
  if (mxpc::DictionaryGetBool(event, "unknown_then_marker")) {
    mxpc::Object* unknown = mxpc::DictionaryCreate();
    mxpc::DictionarySetInt64(unknown, "nobody_knows_this", 1);
    EXPECT_TRUE(mxpc::ConnectionSendMessage(remote, unknown));
    mxpc::Release(unknown);
    mxpc::Object* marker = mxpc::DictionaryCreate();
    mxpc::DictionarySetString(marker, "string", "marker");
    EXPECT_TRUE(mxpc::ConnectionSendMessage(remote, marker));
    mxpc::Release(marker);
  }
  mxpc::Object* endpoint = mxpc::DictionaryGetValue(event, "object");
  if (endpoint && mxpc::GetKind(endpoint) == mxpc::Kind::Endpoint) {
    mxpc::Object* c = mxpc::ConnectionCreateFromEndpoint(endpoint);
    // The same handler serves this connection, so a request that the parent sends over it is
    // echoed like one to the service. It is set before the resume so that it is in place for the
    // first event.
    mxpc::ConnectionSetEventHandler(c, PeerMessage);
    mxpc::ConnectionResume(c);
    mxpc::Object* hello = mxpc::DictionaryCreate();
    mxpc::DictionarySetString(hello, "string", "hello from endpoint");
    EXPECT_TRUE(mxpc::ConnectionSendMessage(c, hello));
    mxpc::Release(hello);
  }
  // Null when the sender asked for no reply. received_keys counts the entries of the request as it
  // arrived, which tells a key that was never sent from one dropped on the way back.
  if (mxpc::Object* reply = mxpc::DictionaryCreateReply(event)) {
    CopyEntries(event, reply);
    mxpc::DictionarySetInt64(reply, "received_keys", static_cast<int64_t>(mxpc::DictionaryGetCount(event)));
    mxpc::DictionarySetInt64(reply, "extra_unknown", 1);
    EXPECT_TRUE(mxpc::ConnectionSendMessage(remote, reply));
    mxpc::Release(reply);
  }
}

// Runs during static initialization, before main. With the variable set, the process serves here
// until it exits or is killed and never gets to the tests; without it, the value is 0 and the
// tests run. It has to stay below kRuntimeFolderReady, because initializers in one source file run
// from top to bottom and the listener needs the runtime folder.
const int gPeer = [] {
  if (const char* name = getenv("MOVRA_XPC_CORE_PEER")) {
    mxpc::Object* listener = mxpc::ConnectionCreateListener(name, false);
    if (!listener) _exit(3);
    mxpc::ConnectionSetEventHandler(listener, [](mxpc::Object* event, const mxpc::PeerCredentials&) {
      // A listener reports each new peer as an event of kind Connection. The peer gets its handler
      // before it is resumed.
      if (mxpc::GetKind(event) != mxpc::Kind::Connection) return;
      mxpc::ConnectionSetEventHandler(event, PeerMessage);
      mxpc::ConnectionResume(event);
    });
    mxpc::ConnectionResume(listener);
    // pause returns after a handled signal, hence the loop. The messages are handled on the
    // layer's threads.
    for (;;) pause();
  }
  return 0;
}();

// -------------------------------------------------------------- the parent

const LXPCDictionaryKey kKeys[] = {
    {"bool", LXPCDataTypeBool},     {"int64", LXPCDataTypeInt64},   {"uint64", LXPCDataTypeUInt64},
    {"double", LXPCDataTypeDouble}, {"date", LXPCDataTypeDate},     {"data", LXPCDataTypeData},
    {"uuid", LXPCDataTypeUUID},     {"string", LXPCDataTypeString}, {"fd", LXPCDataTypeFileDescriptor},
    {"object", LXPCDataTypeObject}, {"exit", LXPCDataTypeBool},     {"unknown_then_marker", LXPCDataTypeBool},
    {"received_keys", LXPCDataTypeInt64}, {"", 0},
};

// Looks a key up by name, up to the entry with the empty name. A name that is not in the table
// ends the run, so a misspelt key can't pass for one that the layer dropped.
const LXPCDictionaryKey& Key(const char* name) {
  for (const LXPCDictionaryKey* k = kKeys; k->name[0]; k++)
    if (strcmp(k->name, name) == 0) return *k;
  abort();
}

// A copy of what one event carried, made during the call.
struct Element {
  std::string name;
  LXPCDataType type;
  // For data, uuid, string and object elements this is an address that is valid only during the
  // event; tests read bytes or nested instead.
  int64_t value;
  double doubleValue;
  std::string bytes;   // data, uuid, string
  std::string nested;  // an object's "inner" string
};

struct Call {
  std::string what;  // "message", "reply", "error", "sent", "message-list", "reply-list"
  long connection = 0;
  // Has a meaning only when what is "error", since 0 is also the value of LXPCErrorOther.
  LXPCErrorType error = 0;
  std::vector<Element> elements;
  // Filled in by Make, so it stays 0 for "error" and "sent".
  pid_t peer = 0;
};

// Turns each callback into a Call record. The callbacks run on the layer's threads and the test
// thread reads the records, so calls_ is touched only under mutex_.
class Notify : public LXPCClientEventNotify {
 public:
  void EvConnectionError(long connection, LXPCErrorType error) override {
    Call c;
    c.what = "error";
    c.connection = connection;
    c.error = error;
    Add(std::move(c));
  }
  void EvMessageSent(long connection) override {
    Call c;
    c.what = "sent";
    c.connection = connection;
    Add(std::move(c));
  }
  void EvMessageReceived(long connection, long message, const LXPCData* elements, unsigned long count) override {
    lastMessage = message;
    if (replyWith) replyWith(message);
    Add(Make("message", connection, elements, count));
  }
  void EvReplyReceived(long connection, const LXPCData* elements, unsigned long count) override {
    Add(Make("reply", connection, elements, count));
  }
  void EvMessageReceived(long connection, long, LList<LXPCDataListable>& elements) override {
    // Copying into an array of the base struct drops the next pointers, and Make can then serve
    // both forms. The addresses in the elements are still good, as this all happens inside the
    // callback.
    std::vector<LXPCData> array;
    for (LXPCDataListable* e = elements.head; e; e = e->next) array.push_back(*e);
    Add(Make("message-list", connection, array.data(), array.size()));
  }
  void EvReplyReceived(long connection, LList<LXPCDataListable>& elements) override {
    std::vector<LXPCData> array;
    for (LXPCDataListable* e = elements.head; e; e = e->next) array.push_back(*e);
    Add(Make("reply-list", connection, array.data(), array.size()));
  }

  // The first call of kind what (from index from on), or null after 20 s.
  const Call* Wait(const std::string& what, size_t from = 0) {
    std::unique_lock<std::mutex> lock(mutex_);
    const Call* found = nullptr;
    // The condition is checked before the first sleep, so a call recorded before Wait began is
    // found at once. On a timeout found stays null.
    changed_.wait_for(lock, std::chrono::seconds(20), [&] {
      for (size_t i = from; i < calls_.size(); i++)
        if (calls_[i].what == what) {
          found = &calls_[i];
          return true;
        }
      return false;
    });
    return found;
  }
  std::vector<Call> Calls() {
    // Returns a copy, so a test can go through it while further events are being added.
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

  std::function<void(long message)> replyWith;
  long lastMessage = 0;

 private:
  // Must run inside the callback: the peer's identity and the addresses in the elements are valid
  // only there.
  Call Make(const char* what, long connection, const LXPCData* elements, unsigned long count) {
    Call c;
    c.what = what;
    c.connection = connection;
    c.peer = LXPCGetEventPeer().pid;
    for (unsigned long i = 0; i < count; i++) {
      const LXPCData& d = elements[i];
      Element e{d.name, d.type, d.value, d.doubleValue, {}, {}};
      // Plain numbers are cast as well, which does no harm because p is read only for the types
      // whose value is an address.
      const void* p = reinterpret_cast<const void*>(static_cast<intptr_t>(d.value));
      // Data may contain zero bytes and is copied by its length, a uuid is 16 bytes, and a string
      // runs to its terminator.
      if (d.type == LXPCDataTypeData) e.bytes.assign(static_cast<const char*>(p), d.length);
      if (d.type == LXPCDataTypeUUID) e.bytes.assign(static_cast<const char*>(p), 16);
      if (d.type == LXPCDataTypeString) e.bytes = static_cast<const char*>(p);
      if (d.type == LXPCDataTypeObject) {
        const char* inner = mxpc::DictionaryGetString(static_cast<const mxpc::Object*>(p), "inner");
        e.nested = inner ? inner : "";
      }
      c.elements.push_back(e);
    }
    return c;
  }
  void Add(Call c) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(c));
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
};

// Null when the event had no element of that name, which is how the tests check that a key was
// dropped.
const Element* Find(const Call& call, const char* name) {
  for (const Element& e : call.elements)
    if (e.name == name) return &e;
  return nullptr;
}

class XpcClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getenv("XDG_RUNTIME_DIR"), nullptr);
    // The process id separates test runs going on at the same time, the counter separates tests of
    // one run: in process 4321 the names end in 4321-0, 4321-1 and so on.
    service_ = "movra-core-xpc-" + std::to_string(getpid()) + "-" + std::to_string(counter_++);
    char path[108];
    ASSERT_TRUE(mxpc::ServicePath(service_.c_str(), false, path, sizeof(path)));
    path_ = path;
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) env.push_back(*e);
    env.push_back("MOVRA_XPC_CORE_PEER=" + service_);
    std::vector<char*> envp;
    // env has to be complete by now: adding to it later could move the strings and leave envp with
    // stale pointers.
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    ASSERT_EQ(posix_spawn(&child_, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);
    struct stat st;
    // Waits up to 20 s (2000 times 10 ms) for the service's path to appear, since the child needs
    // time to start and listen before a test can connect.
    for (int i = 0; i < 2000 && stat(path, &st) != 0; i++) usleep(10 * 1000);
    ASSERT_EQ(stat(path, &st), 0);
    id_ = LXPCClientManager::Create(&notify_);
    // Send and receive keys are separate tables in the client, so the same list is added once for
    // each direction.
    LXPCClientManager::AddKeys(id_, kKeys, false);
    LXPCClientManager::AddKeys(id_, kKeys, true);
  }
  void TearDown() override {
    // Comes first, so that the clients stop using notify_ before it is destroyed and killing the
    // child is not reported to it as a connection error.
    LXPCClientManager::DestroyAll();
    EXPECT_FALSE(notify_.attached);
    // TearDown runs even when SetUp failed before the spawn. child_ is then still -1, and kill
    // with -1 would signal every process that this user may signal.
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    // A killed peer can't remove its own path, so the parent does.
    unlink(path_.c_str());
  }

  // Static because the test framework makes a new fixture object for each test.
  static inline int counter_ = 0;
  std::string service_, path_;
  pid_t child_ = -1;
  Notify notify_;
  int id_ = 0;
};

TEST_F(XpcClientTest, EveryTypeGoesThereAndBackInKeyTableOrder) {
  ASSERT_TRUE(LXPCClientManager::Connect(id_, service_.c_str(), 1, false));
  int pipeFds[2];
  ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
  const uint8_t uuid[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  std::string data(3528, '\0');
  // The cast keeps the low byte: index 20 gives 260, stored as 4. Index 0 gives a zero byte, so a
  // copy that stopped at a terminator would come back empty.
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 13);
  mxpc::Object* nested = mxpc::DictionaryCreate();
  mxpc::DictionarySetString(nested, "inner", "nested text");

  LList<LXPCDataListable> elements;
  // Added in reverse, so that the list runs in another order than the table.
  elements.AddHead(LXPCBase::CreateXPCData(Key("object"), reinterpret_cast<long>(nested), 0));
  // The write end goes to the peer, while the read end stays here to show what arrives through the
  // passed descriptors.
  elements.AddHead(LXPCBase::CreateXPCData(Key("fd"), pipeFds[1], 0));
  elements.AddHead(LXPCBase::CreateXPCData(Key("string"), reinterpret_cast<long>("text \xe2\x82\xac"), 0));
  elements.AddHead(LXPCBase::CreateXPCData(Key("uuid"), reinterpret_cast<long>(uuid), 0));
  elements.AddHead(LXPCBase::CreateXPCData(Key("data"), reinterpret_cast<long>(data.data()), data.size()));
  // The final 1 is a single nanosecond; it would be lost if the date went through coarser units or
  // a double.
  elements.AddHead(LXPCBase::CreateXPCData(Key("date"), 1700000000000000001L, 0));
  elements.AddHead(LXPCBase::CreateXPCDataDouble(Key("double"), 2.5e-3));
  // The top bit is set, so the value is negative as a long. The check below casts it back to
  // unsigned to compare all 64 bits.
  elements.AddHead(LXPCBase::CreateXPCData(Key("uint64"), static_cast<long>(0x8000000000000001ULL), 0));
  elements.AddHead(LXPCBase::CreateXPCData(Key("int64"), -77, 0));
  elements.AddHead(LXPCBase::CreateXPCData(Key("bool"), 5, 0));
  LXPCDictionaryKey unknown = {"not_a_send_key", LXPCDataTypeInt64};
  elements.AddHead(LXPCBase::CreateXPCData(unknown, 1, 0));
  ASSERT_TRUE(LXPCClientManager::SendMessage(id_, service_.c_str(), 1, elements, true));
  elements.DeleteAll();
  // With this end closed, the pipe can be written only through descriptors that came out of the
  // message.
  close(pipeFds[1]);
  mxpc::Release(nested);

  const Call* reply = notify_.Wait("reply");
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->peer, child_);
  // The unknown element was not sent: ten keys arrived.
  ASSERT_NE(Find(*reply, "received_keys"), nullptr);
  EXPECT_EQ(Find(*reply, "received_keys")->value, 10);
  // The peer's extra key is not in the receive keys: dropped.
  EXPECT_EQ(Find(*reply, "extra_unknown"), nullptr);
  std::vector<std::string> order;
  for (const Element& e : reply->elements) order.push_back(e.name);
  EXPECT_EQ(order, (std::vector<std::string>{"bool", "int64", "uint64", "double", "date", "data", "uuid", "string",
                                             "fd", "object", "received_keys"}));

  // Sent as 5: a non-zero value counts as true and comes back as 1.
  EXPECT_EQ(Find(*reply, "bool")->value, 1);
  EXPECT_EQ(Find(*reply, "int64")->value, -77);
  EXPECT_EQ(static_cast<uint64_t>(Find(*reply, "uint64")->value), 0x8000000000000001ULL);
  EXPECT_EQ(Find(*reply, "double")->doubleValue, 2.5e-3);
  // A double travels in doubleValue, and value keeps its default of -1.
  EXPECT_EQ(Find(*reply, "double")->value, -1);
  EXPECT_EQ(Find(*reply, "date")->value, 1700000000000000001L);
  EXPECT_EQ(Find(*reply, "data")->bytes, data);
  EXPECT_EQ(Find(*reply, "uuid")->bytes, std::string(reinterpret_cast<const char*>(uuid), 16));
  EXPECT_EQ(Find(*reply, "string")->bytes, "text \xe2\x82\xac");
  EXPECT_EQ(Find(*reply, "object")->nested, "nested text");
  EXPECT_EQ(Find(*reply, "fd")->type, LXPCDataTypeFileDescriptor);

  // The descriptor came back as a new one we own; it still reaches the pipe.
  int back = static_cast<int>(Find(*reply, "fd")->value);
  ASSERT_GE(back, 0);
  EXPECT_EQ(write(back, "|back", 5), 5);
  close(back);
  std::string text;
  char buffer[64];
  // A read may return only part of the text, so it loops until the 15 bytes from the peer and the
  // 5 from this test are there. The poll limits each wait to 20 s.
  while (text.size() < 20) {
    pollfd p{pipeFds[0], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 20000), 1);
    ssize_t n = read(pipeFds[0], buffer, sizeof(buffer));
    ASSERT_GT(n, 0);
    text.append(buffer, n);
  }
  // The order is fixed, because the peer wrote before it replied and this test wrote after the
  // reply.
  EXPECT_EQ(text, "written by peer|back");
  close(pipeFds[0]);
}

// The peer sends a message with only a key that the client doesn't know, then a marker. The marker
// must be the only message reported.
TEST_F(XpcClientTest, MessagesWithOnlyUnknownKeysMakeNoEventAndSendsAreConfirmed) {
  ASSERT_TRUE(LXPCClientManager::Connect(id_, service_.c_str(), 1, false));
  LList<LXPCDataListable> elements;
  elements.AddHead(LXPCBase::CreateXPCData(Key("unknown_then_marker"), 1, 0));
  ASSERT_TRUE(LXPCClientManager::SendMessage(id_, service_.c_str(), 1, elements, false));
  elements.DeleteAll();
  EXPECT_NE(notify_.Wait("sent"), nullptr);
  const Call* marker = notify_.Wait("message");
  ASSERT_NE(marker, nullptr);
  ASSERT_EQ(marker->elements.size(), 1u);
  EXPECT_EQ(marker->elements[0].bytes, "marker");
  EXPECT_NE(marker->connection, 0);
  // By now the unknown message has been dealt with, as it came first on the same connection, so
  // the count is final. Each comparison adds 0 or 1.
  size_t messages = 0;
  for (const Call& c : notify_.Calls()) messages += c.what == "message";
  EXPECT_EQ(messages, 1u) << "the message with only an unknown key made an event";

  // An empty message is still sent.
  ASSERT_TRUE(LXPCClientManager::SendMessage(id_, service_.c_str(), 1, elements, true));
  const Call* reply = notify_.Wait("reply");
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(Find(*reply, "received_keys")->value, 0);
}

TEST_F(XpcClientTest, ListFormsWhenAsked) {
  // Set before connecting, so that no event can come in the array form.
  notify_.arrayForm = false;
  ASSERT_TRUE(LXPCClientManager::Connect(id_, service_.c_str(), 1, false));
  LList<LXPCDataListable> elements;
  elements.AddHead(LXPCBase::CreateXPCData(Key("int64"), 12, 0));
  ASSERT_TRUE(LXPCClientManager::SendMessage(id_, service_.c_str(), 1, elements, true));
  elements.DeleteAll();
  const Call* reply = notify_.Wait("reply-list");
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(Find(*reply, "int64")->value, 12);
}

TEST_F(XpcClientTest, ConnectionNamesAreCaseBlindAndIdsCount) {
  EXPECT_TRUE(LXPCClientManager::Connect(id_, service_.c_str(), 1, false));
  std::string upper = service_;
  for (char& c : upper) c = static_cast<char>(toupper(c));
  // Only the case differs and the id is the same, so this is a duplicate and is refused. The same
  // name with id 2 below is a separate connection.
  EXPECT_FALSE(LXPCClientManager::Connect(id_, upper.c_str(), 1, false));
  EXPECT_TRUE(LXPCClientManager::IsConnectionValid(id_, upper.c_str(), 1));
  EXPECT_FALSE(LXPCClientManager::IsConnectionValid(id_, upper.c_str(), 2));
  EXPECT_TRUE(LXPCClientManager::Connect(id_, service_.c_str(), 2, false));
  EXPECT_TRUE(LXPCClientManager::IsConnectionValid(id_, service_.c_str(), 2));
  // Sending by either spelling reaches the same connection.
  LList<LXPCDataListable> elements;
  elements.AddHead(LXPCBase::CreateXPCData(Key("int64"), 3, 0));
  EXPECT_TRUE(LXPCClientManager::SendMessage(id_, upper.c_str(), 2, elements, true));
  EXPECT_NE(notify_.Wait("reply"), nullptr);
  // Unknown clients and connections.
  EXPECT_FALSE(LXPCClientManager::SendMessage(id_, "no such connection", 1, elements, false));
  EXPECT_FALSE(LXPCClientManager::SendMessage(id_ + 100, service_.c_str(), 1, elements, false));
  EXPECT_FALSE(LXPCClientManager::Connect(id_ + 100, service_.c_str(), 1, false));
  EXPECT_EQ(LXPCClientManager::CreateEndPoint(id_ + 100, "x", 1), nullptr);
  elements.DeleteAll();
}

TEST_F(XpcClientTest, EndpointPeersBecomeConnectionsAndThePeersEndIsReported) {
  ASSERT_TRUE(LXPCClientManager::Connect(id_, service_.c_str(), 1, false));
  mxpc::Object* endpoint = LXPCClientManager::CreateEndPoint(id_, "AudioPeer", 7);
  ASSERT_NE(endpoint, nullptr);
  // The listener behind the endpoint is itself kept as a connection, under this fixed name and id
  // 0. "AudioPeer" with id 7 comes into being only when a peer connects.
  EXPECT_TRUE(LXPCClientManager::IsConnectionValid(id_, "AnonymousConnection", 0));

  LList<LXPCDataListable> elements;
  elements.AddHead(LXPCBase::CreateXPCData(Key("object"), reinterpret_cast<long>(endpoint), 0));
  ASSERT_TRUE(LXPCClientManager::SendMessage(id_, service_.c_str(), 1, elements, false));
  elements.DeleteAll();
  // The caller owns the endpoint and gives it back after the send; the peer can still connect
  // through it.
  mxpc::Release(endpoint);

  // The service connection sends nothing unasked, so the first message must be the greeting over
  // the endpoint's connection. Its arrival also shows that the peer has been registered by name.
  const Call* hello = notify_.Wait("message");
  ASSERT_NE(hello, nullptr);
  EXPECT_EQ(Find(*hello, "string")->bytes, "hello from endpoint");
  EXPECT_EQ(hello->peer, child_);
  EXPECT_TRUE(LXPCClientManager::IsConnectionValid(id_, "AUDIOPEER", 7));
  // Once a peer holds the name and id, no second endpoint gets them.
  EXPECT_EQ(LXPCClientManager::CreateEndPoint(id_, "audiopeer", 7), nullptr);

  // A request over the endpoint's connection, by its name and id.
  elements.AddHead(LXPCBase::CreateXPCData(Key("int64"), 4242, 0));
  ASSERT_TRUE(LXPCClientManager::SendMessage(id_, "audiopeer", 7, elements, true));
  elements.DeleteAll();
  const Call* reply = notify_.Wait("reply");
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(Find(*reply, "int64")->value, 4242);

  // The peer ends: the service connection is interrupted, the endpoint's
  // connection is invalid; errors carry connection 0.
  elements.AddHead(LXPCBase::CreateXPCData(Key("exit"), 1, 0));
  ASSERT_TRUE(LXPCClientManager::SendMessage(id_, service_.c_str(), 1, elements, false));
  elements.DeleteAll();
  std::vector<LXPCErrorType> errors;
  // The two errors come from different connections in no fixed order, so this polls for both for
  // up to 20 s. Each round rereads the whole record, hence the clear.
  for (int i = 0; i < 2000; i++) {
    errors.clear();
    for (const Call& c : notify_.Calls())
      if (c.what == "error") {
        errors.push_back(c.error);
        EXPECT_EQ(c.connection, 0);
      }
    if (errors.size() >= 2) break;
    usleep(10 * 1000);
  }
  EXPECT_NE(std::find(errors.begin(), errors.end(), LXPCErrorConnectionInterrupted), errors.end());
  EXPECT_NE(std::find(errors.begin(), errors.end(), LXPCErrorConnectionInvalid), errors.end());
}

// Needs no peer process, but an empty registry, which the fixture tests leave behind through
// DestroyAll.
TEST(XpcClientManager, IdsStartAtOneAndStartAgainAfterDestroyAll) {
  Notify a, b, c;
  EXPECT_EQ(LXPCClientManager::Create(&a), 1);
  EXPECT_EQ(LXPCClientManager::Create(&b), 2);
  LXPCClientManager::Destroy(1);
  EXPECT_FALSE(a.attached);
  EXPECT_TRUE(b.attached);
  // Id 1 is free again but is not reused: numbering goes on while another client exists.
  EXPECT_EQ(LXPCClientManager::Create(&c), 3);
  LXPCClientManager::DestroyAll();
  EXPECT_FALSE(b.attached);
  EXPECT_FALSE(c.attached);
  Notify d;
  EXPECT_EQ(LXPCClientManager::Create(&d), 1);
  LXPCClientManager::Destroy(1);
  LXPCClientManager::Destroy(1);  // unknown now: nothing
}

}  // namespace
