// A server that several users reach, as the system helper is: one user who
// floods it without reading, or holds many connections, must not stall or
// exhaust it for the others. Other users are forked children that take
// uids of their own, so the tests run where they may (as root) and skip
// elsewhere.
#include "core/ipc/xpc_server.h"

#include <dirent.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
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
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/testing/test_support.h"

extern char** environ;

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's count of live heap bytes (without what it holds
// back from reuse).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

const LXPCDictionaryKey kPing{"ping", LXPCDataTypeInt64};
const LXPCDictionaryKey kPong{"pong", LXPCDataTypeInt64};

// Users the children become (no account needed: the kernel reports the
// uid of a socket's peer as it is).
constexpr uid_t kFloodUser = 61001;
constexpr uid_t kHoldUser = 61002;
constexpr uid_t kThreadUser = 61003;

// Answers every ping with a pong of the same number and forgets peers
// that ended, as the helper does; counts requests by user.
class PingNotify : public LXPCServerEventNotify {
 public:
  PingNotify() { arrayForm = false; }

  void EvMessageReceived(long, long message, LList<LXPCDataListable>& elements) override {
    const uid_t uid = LXPCGetEventPeer().uid;
    {
      std::lock_guard<std::mutex> lock(mutex);
      requests[uid]++;
    }
    for (LXPCDataListable* e = elements.head; e; e = e->next) {
      if (strcmp(e->name, kPing.name) != 0) continue;
      LList<LXPCDataListable> reply;
      reply.AddHead(LXPCBase::CreateXPCData(kPong, e->value, 0));
      (void)server->SendReply(message, reply);
      reply.DeleteAll();
    }
  }
  void EvConnectionError(long connection, LXPCErrorType error) override {
    if (error != LXPCErrorConnectionInterrupted && server) server->RemovePeer(connection);
  }

  size_t Requests(uid_t uid) {
    std::lock_guard<std::mutex> lock(mutex);
    return requests[uid];
  }

  LXPCServer* server = nullptr;

 private:
  std::mutex mutex;
  std::map<uid_t, size_t> requests;
};

// What /proc says about this process.
struct ProcessUse {
  long threads = 0;
  long rssKiB = 0;
  long descriptors = 0;
  long heapKiB = 0;  // live heap
};

ProcessUse ReadUse() {
  ProcessUse use;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) use.threads = std::stol(line.substr(8));
    if (line.rfind("VmRSS:", 0) == 0) use.rssKiB = std::stol(line.substr(6));
  }
  if (DIR* folder = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(folder))
      if (entry->d_name[0] != '.') use.descriptors++;
    closedir(folder);
  }
#if defined(__SANITIZE_ADDRESS__)
  use.heapKiB = static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
  const struct mallinfo2 heap = mallinfo2();
  use.heapKiB = static_cast<long>((heap.uordblks + heap.hblkhd) / 1024);
#endif
  return use;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The bytes of one ping request with a reply handler, as our sender puts
// them on the wire, caught on a socket of our own.
std::string CaptureRequest(const std::string& folder) {
  const std::string path = folder + "/capture";
  int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listener, 1) != 0)
    return std::string();
  mxpc::Object* c = mxpc::ConnectionCreateService(path.c_str(), false);
  mxpc::ConnectionSetEventHandler(c, [](mxpc::Object*, const mxpc::PeerCredentials&) {});
  mxpc::ConnectionResume(c);
  mxpc::Object* message = mxpc::DictionaryCreate();
  mxpc::DictionarySetInt64(message, kPing.name, 7);
  std::string bytes;
  if (mxpc::ConnectionSendMessageWithReply(c, message, [](mxpc::Object*, const mxpc::PeerCredentials&) {})) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    char buffer[4096];
    ssize_t n = fd >= 0 ? recv(fd, buffer, sizeof(buffer), 0) : -1;
    if (n > 0) bytes.assign(buffer, static_cast<size_t>(n));
    if (fd >= 0) close(fd);
  }
  mxpc::Release(message);
  mxpc::ConnectionCancel(c);
  mxpc::Release(c);
  close(listener);
  unlink(path.c_str());
  return bytes;
}

// In a child: become uid (and its group), keeping room for many
// descriptors.
bool BecomeUser(uid_t uid, rlim_t descriptors) {
  rlimit files{descriptors, descriptors};
  return setrlimit(RLIMIT_NOFILE, &files) == 0 && setgroups(0, nullptr) == 0 &&
         setresgid(uid, uid, uid) == 0 && setresuid(uid, uid, uid) == 0;
}

// A raw client socket connected to path (blocking), or -1.
int ConnectRaw(const char* path) {
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  strncpy(address.sun_path, path, sizeof(address.sun_path) - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

class XpcServerUsers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
    pid_t probe = fork();
    if (probe == 0) _exit(BecomeUser(kFloodUser, 4096) ? 0 : 1);
    int status = -1;
    ASSERT_EQ(waitpid(probe, &status, 0), probe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) GTEST_SKIP() << "cannot take another uid here";
    folder_ = movra_testing::MakeTempFolder("movra-xpc-server");
    ASSERT_FALSE(folder_.empty());
    ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);  // other users reach the socket
    setenv("MOVRA_SYSTEM_SERVICE_DIR", folder_.c_str(), 1);
    request_ = CaptureRequest(folder_);
    ASSERT_GT(request_.size(), 24u);
  }
  void TearDown() override {
    for (pid_t pid : children_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (server_) delete server_;
    unsetenv("MOVRA_SYSTEM_SERVICE_DIR");
    movra_testing::RemoveTree(folder_);
  }

  void StartServer() {
    server_ = new LXPCServer(&notify_, true);
    notify_.server = server_;
    server_->AllowAnyPeer();  // as the helper does when it runs as root
    server_->AddKey(kPing, true);
    server_->AddKey(kPong, false);
    ASSERT_TRUE(server_->Listen("ping-service", true));
    path_ = folder_ + "/ping-service";
  }

  // Sends one ping as this process (root) and waits for its pong at most
  // limitMs: the time it took, or -1.
  int64_t Ping(mxpc::Object* connection, int64_t number, int64_t limitMs) {
    struct Waiting {
      std::mutex mutex;
      std::condition_variable done;
      int64_t pong = -1;
    };
    auto waiting = std::make_shared<Waiting>();
    mxpc::Object* message = mxpc::DictionaryCreate();
    mxpc::DictionarySetInt64(message, kPing.name, number);
    const int64_t start = NowMs();
    const bool sent = mxpc::ConnectionSendMessageWithReply(
        connection, message, [waiting](mxpc::Object* reply, const mxpc::PeerCredentials&) {
          std::lock_guard<std::mutex> lock(waiting->mutex);
          waiting->pong = mxpc::GetKind(reply) == mxpc::Kind::Dictionary ? mxpc::DictionaryGetInt64(reply, kPong.name)
                                                                        : -2;
          waiting->done.notify_all();
        });
    mxpc::Release(message);
    if (!sent) return -1;
    std::unique_lock<std::mutex> lock(waiting->mutex);
    if (!waiting->done.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return waiting->pong != -1; }))
      return -1;
    if (waiting->pong != number) return -1;
    return NowMs() - start;
  }

  pid_t Fork() {
    pid_t pid = fork();
    if (pid > 0) children_.push_back(pid);
    return pid;
  }

  std::string folder_;
  std::string path_;
  std::string request_;
  PingNotify notify_;
  LXPCServer* server_ = nullptr;
  std::vector<pid_t> children_;
};

TEST_F(XpcServerUsers, AFloodingUserAndOneHoldingAThousandConnectionsDoNotStallAnother) {
  StartServer();
  mxpc::Object* mine = mxpc::ConnectionCreateService("ping-service", true);
  mxpc::ConnectionSetEventHandler(mine, [](mxpc::Object*, const mxpc::PeerCredentials&) {});
  mxpc::ConnectionResume(mine);
  ASSERT_GE(Ping(mine, 1, 5000), 0);
  const ProcessUse before = ReadUse();

  // One user sends requests as fast as the socket takes them and never
  // reads a reply; when the server ends its connection, it comes again.
  const char* path = path_.c_str();
  const char* bytes = request_.data();
  const size_t size = request_.size();
  if (Fork() == 0) {
    if (!BecomeUser(kFloodUser, 1024)) _exit(2);
    for (;;) {
      int fd = ConnectRaw(path);
      if (fd < 0) {
        usleep(1000);
        continue;
      }
      while (send(fd, bytes, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size)) {
      }
      close(fd);
    }
  }
  // Another opens a thousand connections and leaves them idle.
  int held[2];
  ASSERT_EQ(pipe(held), 0);
  if (Fork() == 0) {
    if (!BecomeUser(kHoldUser, 4096)) _exit(2);
    int opened = 0;
    for (int i = 0; i < 1000; i++) opened += ConnectRaw(path) >= 0 ? 1 : 0;
    (void)!write(held[1], &opened, sizeof(opened));
    for (;;) pause();
  }
  close(held[1]);
  // A server that keeps up has taken or refused them all within moments.
  pollfd done{held[0], POLLIN, 0};
  (void)poll(&done, 1, 10000);
  // The flood is on: the server has read more of its requests than a
  // peer's queue holds replies (then it reads no more of them until they
  // are read, and ends the connection when they never are).
  const int64_t floodStart = NowMs();
  while (notify_.Requests(kFloodUser) <= mxpc::kMaxQueuedPackets && NowMs() - floodStart < 10000) usleep(10 * 1000);

  // Our requests are answered at once, again and again, while the flood
  // goes on; the server's threads, descriptors and memory stay bounded.
  int64_t slowest = 0;
  ProcessUse most = before;
  for (int i = 0; i < 40; i++) {
    const int64_t took = Ping(mine, 100 + i, 5000);
    ASSERT_GE(took, 0) << "request " << i << " not answered within 5 s";
    slowest = std::max(slowest, took);
    const ProcessUse now = ReadUse();
    most.threads = std::max(most.threads, now.threads);
    most.descriptors = std::max(most.descriptors, now.descriptors);
    most.rssKiB = std::max(most.rssKiB, now.rssKiB);
    most.heapKiB = std::max(most.heapKiB, now.heapKiB);
    usleep(20 * 1000);
  }
  // Within 0.2 s at load 20 on two cores; one held up behind the flood
  // waits out the 5 s above, or the 10 s a blocked send is given.
  EXPECT_LT(slowest, 2000) << "ms for the slowest answer";
  // Per peer: one event thread and two descriptors (socket, wake-up); at
  // most kMaxPeersPerUser of each user.
  const long peers = 2 * static_cast<long>(mxpc::kMaxPeersPerUser);
  EXPECT_LE(most.threads - before.threads, peers + 8) << "threads " << before.threads << " -> " << most.threads;
  EXPECT_LE(most.descriptors - before.descriptors, 2 * peers + 16)
      << "descriptors " << before.descriptors << " -> " << most.descriptors;
  // Memory: the live heap (resident memory also holds what a sanitizer
  // keeps back from freed blocks); a receive buffer of the largest message
  // per peer alone would be 8 MiB.
  EXPECT_LE(most.heapKiB - before.heapKiB, 4 * 1024)
      << "KiB of heap " << before.heapKiB << " -> " << most.heapKiB << ", resident " << before.rssKiB << " -> "
      << most.rssKiB;
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LE(most.rssKiB - before.rssKiB, 32 * 1024) << "KiB resident " << before.rssKiB << " -> " << most.rssKiB;
#endif
  EXPECT_LE(server_->GetPeerCount(), 2 * mxpc::kMaxPeersPerUser + 1);
  // It was a flood: more requests than a peer's queue holds, so its
  // replies piled up past the bound; and the thousand connections were all
  // made.
  EXPECT_GT(notify_.Requests(kFloodUser), mxpc::kMaxQueuedPackets);
  int opened = 0;
  ASSERT_EQ(poll(&done, 1, 10000), 1);
  ASSERT_EQ(read(held[0], &opened, sizeof(opened)), static_cast<ssize_t>(sizeof(opened)));
  close(held[0]);
  EXPECT_EQ(opened, 1000);

  // Once the users go, their places are given back: new peers come in.
  for (pid_t pid : children_) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  children_.clear();
  const int64_t drainStart = NowMs();
  while (server_->GetPeerCount() > 1 && NowMs() - drainStart < 10000) usleep(10 * 1000);
  EXPECT_EQ(server_->GetPeerCount(), 1u);
  std::vector<mxpc::Object*> more;
  for (size_t i = 0; i < mxpc::kMaxPeersPerUser - 1; i++) {
    mxpc::Object* c = mxpc::ConnectionCreateService("ping-service", true);
    mxpc::ConnectionSetEventHandler(c, [](mxpc::Object*, const mxpc::PeerCredentials&) {});
    mxpc::ConnectionResume(c);
    EXPECT_GE(Ping(c, 1000 + static_cast<int64_t>(i), 5000), 0) << i;
    more.push_back(c);
  }
  // One more of the same user is one too many: closed unanswered.
  mxpc::Object* extra = mxpc::ConnectionCreateService("ping-service", true);
  mxpc::ConnectionSetEventHandler(extra, [](mxpc::Object*, const mxpc::PeerCredentials&) {});
  mxpc::ConnectionResume(extra);
  EXPECT_EQ(Ping(extra, 2000, 1000), -1);
  for (mxpc::Object* c : more) {
    mxpc::ConnectionCancel(c);
    mxpc::Release(c);
  }
  mxpc::ConnectionCancel(extra);
  mxpc::Release(extra);
  mxpc::ConnectionCancel(mine);
  mxpc::Release(mine);
}

// When no thread can be started for a new peer (here: the user's process
// limit), that peer is closed and the server goes on serving the others.
// The server runs in a fresh process (this program started again, as a
// user of its own, with room for its main thread, the listener's and one
// peer's): a child forked from this many-threaded one could inherit a lock
// some thread held.
TEST_F(XpcServerUsers, APeerWithoutAThreadIsClosedAndTheServerGoesOn) {
  const std::string home = folder_ + "/thread-user";
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  ASSERT_EQ(chown(home.c_str(), kThreadUser, kThreadUser), 0);
  std::string hex;
  for (unsigned char byte : request_) {
    char two[3];
    snprintf(two, sizeof(two), "%02x", byte);
    hex += two;
  }
  std::vector<std::string> environment;
  for (char** e = environ; *e; e++) environment.emplace_back(*e);
  environment.push_back("MOVRA_XPC_THREAD_SERVER=" + home + "/service");
  environment.push_back("MOVRA_XPC_REQUEST=" + hex);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  char self[] = "/proc/self/exe";
  char* argv[] = {self, nullptr};
  pid_t child = Fork();
  if (child == 0) {
    rlimit tasks{3, 3};
    if (!BecomeUser(kThreadUser, 1024) || setrlimit(RLIMIT_NPROC, &tasks) != 0) _exit(2);
    execve(self, argv, envp.data());
    _exit(3);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  children_.clear();
  ASSERT_TRUE(WIFEXITED(status)) << "the server ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The server of that test, in the started process: 0 when the second peer
// was closed unanswered and the first one served.
int RunThreadLimitedServer(const char* service, const char* hex) {
  std::string request;
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) request += static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16));
  PingNotify notify;
  auto* server = new LXPCServer(&notify, true);
  notify.server = server;
  server->AddKey(kPing, true);
  server->AddKey(kPong, false);
  if (!server->Listen(service, false)) return 4;
  int first = ConnectRaw(service);
  int second = ConnectRaw(service);
  if (first < 0 || second < 0) return 5;
  timeval wait{5, 0};
  setsockopt(first, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
  setsockopt(second, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
  char reply[4096];
  // The second peer got no thread: closed at once, nothing answered.
  if (send(second, request.data(), request.size(), MSG_NOSIGNAL) < 0 && errno != EPIPE && errno != ECONNRESET)
    return 6;
  const ssize_t ended = recv(second, reply, sizeof(reply), 0);
  if (ended != 0 && !(ended < 0 && errno == ECONNRESET)) return 7;
  // The first is served as before.
  if (send(first, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return 8;
  if (recv(first, reply, sizeof(reply), 0) <= 24) return 9;
  if (server->GetPeerCount() != 1) return 10;
  return 0;
}

const int gThreadServer = [] {
  const char* service = getenv("MOVRA_XPC_THREAD_SERVER");
  const char* hex = getenv("MOVRA_XPC_REQUEST");
  if (service && hex) _exit(RunThreadLimitedServer(service, hex));
  return 0;
}();

}  // namespace
