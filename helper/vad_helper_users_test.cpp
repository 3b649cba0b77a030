// The helper serves every local user at once: one user who presents many
// user ids (the subordinate ids of a user namespace, or credentials a
// namespace's root may claim in each message) must neither fill the
// helper with what it keeps nor take it from the others, and what it kept
// goes when it goes. The users are forked children that take ids of their
// own and speak to the helper through raw sockets, with the packets our
// own sender makes; so the tests run as root and skip elsewhere.
#include <dirent.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/diagnostics/log.h"
#include "core/ipc/vad_link.h"
#include "core/testing/test_support.h"
#include "helper/vad_helper.h"
#include "platform/sys/xpc/xpc.h"
#include "platform/sys/xpc/xpc_internal.h"

namespace {

// The account that owns the subordinate ids below (no password entry
// needed: the file names it by number), its ids, and another user.
constexpr uid_t kOwner = 61010;
constexpr uid_t kFirstSubordinate = 200000;
constexpr uid_t kOtherUser = 61030;

// What the open descriptors are, for a failure's message.
std::string DescribeDescriptors() {
  std::string text;
  if (DIR* folder = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(folder)) {
      if (entry->d_name[0] == '.') continue;
      char target[512] = {};
      const ssize_t n = readlink(("/proc/self/fd/" + std::string(entry->d_name)).c_str(), target, sizeof(target) - 1);
      text += std::string(entry->d_name) + " " + (n > 0 ? target : "?") + "\n";
    }
    closedir(folder);
  }
  return text;
}

long OpenDescriptors() {
  long count = 0;
  if (DIR* folder = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(folder))
      if (entry->d_name[0] != '.') count++;
    closedir(folder);
  }
  return count;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Waits (at most 20 s) until done() holds.
bool WaitFor(const std::function<bool()>& done) {
  for (const int64_t start = NowMs(); NowMs() - start < 20000; usleep(20 * 1000))
    if (done()) return true;
  return done();
}

// The bytes of a request with a reply handler, as our sender puts them on
// the wire, caught on a socket of our own (descriptors it carries are
// dropped: a child sends its own).
std::string CaptureRequest(const std::string& folder, mxpc::Object* message) {
  const std::string path = folder + "/capture";
  const int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  std::string bytes;
  if (listener >= 0 && bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      listen(listener, 1) == 0) {
    mxpc::Object* c = mxpc::ConnectionCreateService(path.c_str(), false);
    mxpc::ConnectionSetEventHandler(c, [](mxpc::Object*, const mxpc::PeerCredentials&) {});
    mxpc::ConnectionResume(c);
    if (mxpc::ConnectionSendMessageWithReply(c, message, [](mxpc::Object*, const mxpc::PeerCredentials&) {})) {
      const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      std::vector<char> buffer(mxpc::kMaxMessageSize);
      const ssize_t n = fd >= 0 ? recv(fd, buffer.data(), buffer.size(), 0) : -1;
      if (n > 0) bytes.assign(buffer.data(), static_cast<size_t>(n));
      if (fd >= 0) close(fd);
    }
    mxpc::ConnectionCancel(c);
    mxpc::Release(c);
  }
  if (listener >= 0) close(listener);
  unlink(path.c_str());
  mxpc::Release(message);
  return bytes;
}

// In a child: become uid (and its group).
bool BecomeUser(uid_t uid) {
  return setgroups(0, nullptr) == 0 && setresgid(uid, uid, uid) == 0 && setresuid(uid, uid, uid) == 0;
}

// A raw connection to the service (blocking), or -1.
int Connect(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// Sends one packet, with descriptor (when not -1) as the endpoint it
// carries and, when claimed is given, those credentials instead of the
// kernel's own.
bool SendPacket(int socket, const std::string& bytes, int descriptor, const ucred* claimed) {
  iovec iov{const_cast<char*>(bytes.data()), bytes.size()};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int)) + CMSG_SPACE(sizeof(ucred))] = {};
  size_t used = 0;
  if (descriptor >= 0) {
    auto* cm = reinterpret_cast<cmsghdr*>(control + used);
    cm->cmsg_level = SOL_SOCKET;
    cm->cmsg_type = SCM_RIGHTS;
    cm->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(cm), &descriptor, sizeof(int));
    used += CMSG_SPACE(sizeof(int));
  }
  if (claimed) {
    auto* cm = reinterpret_cast<cmsghdr*>(control + used);
    cm->cmsg_level = SOL_SOCKET;
    cm->cmsg_type = SCM_CREDENTIALS;
    cm->cmsg_len = CMSG_LEN(sizeof(ucred));
    memcpy(CMSG_DATA(cm), claimed, sizeof(ucred));
    used += CMSG_SPACE(sizeof(ucred));
  }
  msg.msg_control = used ? control : nullptr;
  msg.msg_controllen = used;
  return sendmsg(socket, &msg, MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Sends the NEW_ENDPOINT request with a fresh socket end as the endpoint
// (never the connection's own socket: the helper would keep the connection
// alive through it).
bool SendEndpoint(int socket, const std::string& bytes, const ucred* claimed) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
  const bool sent = SendPacket(socket, bytes, ends[0], claimed);
  close(ends[0]);
  close(ends[1]);
  return sent;
}

// Whether a packet (a reply) comes on the socket within ms; false when the
// helper closes it first.
bool Answered(int socket, int ms) {
  pollfd p{socket, POLLIN, 0};
  char byte;
  return poll(&p, 1, ms) == 1 && recv(socket, &byte, 1, MSG_DONTWAIT) > 0;
}

// Whether a reply comes within ms carrying a descriptor (which is closed).
bool AnsweredWithDescriptor(int socket, int ms) {
  pollfd p{socket, POLLIN, 0};
  if (poll(&p, 1, ms) != 1) return false;
  std::vector<char> buffer(mxpc::kMaxMessageSize);
  iovec iov{buffer.data(), buffer.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * mxpc::kMaxDescriptors)];
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof(control);
  if (recvmsg(socket, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC) <= 0) return false;
  bool carried = false;
  for (cmsghdr* cm = CMSG_FIRSTHDR(&msg); cm; cm = CMSG_NXTHDR(&msg, cm)) {
    if (cm->cmsg_level != SOL_SOCKET || cm->cmsg_type != SCM_RIGHTS) continue;
    for (size_t i = 0; i < (cm->cmsg_len - CMSG_LEN(0)) / sizeof(int); i++) {
      int fd;
      memcpy(&fd, CMSG_DATA(cm) + i * sizeof(int), sizeof(int));
      close(fd);
      carried = true;
    }
  }
  return carried;
}

// The boolean key of the next reply on the socket (within 20 s): 1 true,
// 0 false, -1 when no reply came or it holds no such key.
int ReplyBool(int socket, const char* key) {
  pollfd p{socket, POLLIN, 0};
  std::vector<uint8_t> buffer(mxpc::kMaxMessageSize);
  if (poll(&p, 1, 20000) != 1) return -1;
  const ssize_t n = recv(socket, buffer.data(), buffer.size(), 0);
  if (n < static_cast<ssize_t>(sizeof(mxpc::PacketHeader))) return -1;
  std::vector<int> fds;
  mxpc::Object* reply =
      mxpc::DecodeDictionary(buffer.data() + sizeof(mxpc::PacketHeader), n - sizeof(mxpc::PacketHeader), fds);
  if (!reply) return -1;
  const int value = mxpc::DictionaryGetType(reply, key) == mxpc::Type::Bool ? mxpc::DictionaryGetBool(reply, key) : -1;
  mxpc::Release(reply);
  return value;
}

// Sends the request again and again without reading a reply, as long as
// the socket takes them (until it has had no room for a second, or count
// are sent); the number sent.
int SendUnread(int socket, const std::string& bytes, int count) {
  int sent = 0;
  while (sent < count) {
    if (send(socket, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
      sent++;
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) break;
    pollfd p{socket, POLLOUT, 0};
    if (poll(&p, 1, 1000) != 1 || !(p.revents & POLLOUT)) break;
  }
  return sent;
}

class VADHelperUsers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
    const pid_t probe = fork();
    if (probe == 0) _exit(BecomeUser(kOtherUser) ? 0 : 1);
    int status = -1;
    ASSERT_EQ(waitpid(probe, &status, 0), probe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) GTEST_SKIP() << "cannot take another uid here";
    ASSERT_FALSE(movra_testing::MakeFreshHome("vad-users-home").empty());
    root = movra_testing::MakeTempFolder("vad-users");
    ASSERT_FALSE(root.empty());
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);  // other users reach the socket
    setenv("MOVRA_SYSTEM_SERVICE_DIR", root.c_str(), 1);
    setenv("MOVRA_AUDIO_PLUGIN_DIR", (root + "/plug-ins").c_str(), 1);
    // The owner's range, after a line that does not read as one.
    movra_testing::WriteFile(root + "/subuid", "broken line\n" + std::to_string(kOwner) + ":" +
                                                   std::to_string(kFirstSubordinate) + ":65536\n");
    setenv("MOVRA_SUBUID_FILE", (root + "/subuid").c_str(), 1);

    mxpc::Object* anonymous = mxpc::ConnectionCreateAnonymousListener();
    mxpc::Object* endpoint = mxpc::EndpointCreate(anonymous);
    mxpc::Object* message = mxpc::DictionaryCreate();
    mxpc::DictionarySetValue(message, kLVADNewEndpoint, endpoint);
    newEndpoint = CaptureRequest(root, message);
    mxpc::Release(endpoint);
    mxpc::Release(anonymous);
    message = mxpc::DictionaryCreate();
    mxpc::DictionarySetString(message, kLVADLoadDriver, "/nowhere/MovraVirtualAudioDevice.driver");
    loadDriver = CaptureRequest(root, message);
    message = mxpc::DictionaryCreate();
    mxpc::DictionarySetBool(message, kLVADRequestEndpoint, true);
    requestEndpoint = CaptureRequest(root, message);
    // A path of 100000 bytes that is not absolute: the reason it is
    // refused quotes it.
    message = mxpc::DictionaryCreate();
    mxpc::DictionarySetString(message, kLVADLoadDriver, std::string(100000, 'x').c_str());
    longLoadDriver = CaptureRequest(root, message);
    ASSERT_GT(requestEndpoint.size(), 24u);
    ASSERT_GT(longLoadDriver.size(), 100000u);
    ASSERT_GT(newEndpoint.size(), 24u);
    ASSERT_GT(loadDriver.size(), 24u);

    notify = new LVADHelperEventNotify();
    server = new LXPCServer(notify, true);
    notify->server = server;
    server->AllowAnyPeer();  // as the system service does
    for (const LXPCDictionaryKey* k = arVADHelperTxKeys; k->name[0]; k++) server->AddKey(*k, true);
    for (const LXPCDictionaryKey* k = arVADHelperRxKeys; k->name[0]; k++) server->AddKey(*k, false);
    ASSERT_TRUE(server->Listen(kLVADHelperServiceName, true));
    path = root + "/" + kLVADHelperServiceName;
    // The day's log stays open once written to: open before counting.
    LLogWrite("helper users test");
    startDescriptors = OpenDescriptors();
  }
  void TearDown() override {
    EndChildren();
    delete server;
    delete notify;
    unsetenv("MOVRA_SUBUID_FILE");
    unsetenv("MOVRA_AUDIO_PLUGIN_DIR");
    unsetenv("MOVRA_SYSTEM_SERVICE_DIR");
    if (!root.empty()) movra_testing::RemoveTree(root);
  }

  // Forks a child that runs body and then stays until it is killed; the
  // int body returns is read by Report.
  void StartChild(const std::function<int()>& body) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives a test that ended early
      const int result = body();
      (void)!write(report[1], &result, sizeof(result));
      for (;;) pause();
    }
    close(report[1]);
    children.push_back(pid);
    reports.push_back(report[0]);
  }
  // What child i reported (-1 when nothing within 60 s).
  int Report(size_t i) {
    pollfd p{reports[i], POLLIN, 0};
    int result = -1;
    if (poll(&p, 1, 60000) != 1 || read(reports[i], &result, sizeof(result)) != static_cast<ssize_t>(sizeof(result)))
      return -1;
    return result;
  }
  void EndChildren() {
    for (pid_t pid : children) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    for (int fd : reports) close(fd);
    children.clear();
    reports.clear();
  }

  // Another user asks for an install meanwhile: 1 when it was answered.
  int InstallAsOtherUser() {
    const std::string service = path, request = loadDriver;
    StartChild([service, request] {
      if (!BecomeUser(kOtherUser)) return 2;
      const int fd = Connect(service);
      return fd >= 0 && SendPacket(fd, request, -1, nullptr) && Answered(fd, 20000) ? 1 : 0;
    });
    return Report(reports.size() - 1);
  }

  // Another user registers an endpoint and asks for it: 1 when the answer
  // carries it.
  int RequestEndpointAsOtherUser() {
    const std::string service = path, registering = newEndpoint, request = requestEndpoint;
    StartChild([service, registering, request] {
      if (!BecomeUser(kOtherUser)) return 2;
      const int fd = Connect(service);
      if (fd < 0 || !SendEndpoint(fd, registering, nullptr) || !Answered(fd, 20000)) return 3;
      return SendPacket(fd, request, -1, nullptr) && AnsweredWithDescriptor(fd, 20000) ? 1 : 0;
    });
    return Report(reports.size() - 1);
  }

  // Once the users have gone, nothing of theirs is kept: no pair, no peer
  // and no descriptor beyond those the helper had before them.
  void ExpectAllGivenBack() {
    EndChildren();
    EXPECT_TRUE(WaitFor([this] { return notify->GetPairCount() == 0; })) << notify->GetPairCount() << " pairs kept";
    EXPECT_TRUE(WaitFor([this] { return server->GetPeerCount() == 0; })) << server->GetPeerCount() << " peers";
    EXPECT_TRUE(WaitFor([this] { return OpenDescriptors() <= startDescriptors; }))
        << "descriptors " << startDescriptors << " -> " << OpenDescriptors() << ":\n"
        << DescribeDescriptors();
  }

  std::string root, path, newEndpoint, loadDriver, requestEndpoint, longLoadDriver;
  LVADHelperEventNotify* notify = nullptr;
  LXPCServer* server = nullptr;
  long startDescriptors = 0;
  std::vector<pid_t> children;
  std::vector<int> reports;
};

// One connection whose messages claim 1500 other users, one after
// another, as a namespace's root can: each claim is refused (the
// connection speaks for the user it connected as), so nothing is kept for
// them, the helper's descriptors stay where they were and another user's
// install is answered meanwhile.
TEST_F(VADHelperUsers, MessagesThatClaimOtherUsersKeepNothing) {
  constexpr int kClaims = 1500;
  const std::string service = path, request = newEndpoint;
  StartChild([service, request] {
    const int fd = Connect(service);
    if (fd < 0) return -1;
    int sent = 0;
    char drained[4096];
    for (int i = 0; i < kClaims; i++) {
      const ucred claimed{getpid(), kFirstSubordinate + 70000 + static_cast<uid_t>(i),
                          kFirstSubordinate + 70000 + static_cast<gid_t>(i)};
      if (SendEndpoint(fd, request, &claimed)) sent++;
      while (recv(fd, drained, sizeof(drained), MSG_DONTWAIT) > 0) {
      }
    }
    // A request of its own user last: once it is answered, every claim
    // before it has been read.
    return SendEndpoint(fd, request, nullptr) && Answered(fd, 20000) ? sent : -sent;
  });
  ASSERT_EQ(Report(0), kClaims);
  // Its own user is kept (one pair, one endpoint); the claimed users not.
  EXPECT_EQ(notify->GetPairCount(), 1u);
  EXPECT_LE(OpenDescriptors(), startDescriptors + 8);
  EXPECT_EQ(InstallAsOtherUser(), 1);
  ExpectAllGivenBack();
}

// Nine subordinate ids of one account, each with as many connections as
// one user may hold, each registering an application: together they count
// as the account, so they hold no more connections and pairs than it may,
// another user's install is answered meanwhile, and all they held is given
// back when they go.
TEST_F(VADHelperUsers, SubordinateIdsCountWithTheAccountThatOwnsThem) {
  constexpr int kIds = 9;
  const std::string service = path, request = newEndpoint;
  for (int id = 0; id < kIds; id++) {
    StartChild([service, request, id] {
      if (!BecomeUser(kFirstSubordinate + static_cast<uid_t>(id))) return -1;
      std::vector<int> held;
      for (size_t i = 0; i < mxpc::kMaxPeersPerUser; i++) {
        const int fd = Connect(service);
        if (fd >= 0 && SendEndpoint(fd, request, nullptr)) held.push_back(fd);
      }
      int answered = 0;
      for (int fd : held) answered += Answered(fd, 20000) ? 1 : 0;
      return answered;
    });
  }
  int answered = 0;
  for (int id = 0; id < kIds; id++) {
    const int count = Report(static_cast<size_t>(id));
    ASSERT_GE(count, 0) << "subordinate id " << id;
    answered += count;
  }
  EXPECT_EQ(mxpc::AccountOf(kFirstSubordinate + 3), kOwner);
  EXPECT_LE(answered, static_cast<int>(mxpc::kMaxPeersPerUser));
  EXPECT_LE(server->GetPeerCount(), mxpc::kMaxPeersPerUser);
  EXPECT_GE(notify->GetPairCount(), 1u);
  EXPECT_LE(notify->GetPairCount(), LVADHelperEventNotify::kMaxPairsPerAccount);
  EXPECT_EQ(InstallAsOtherUser(), 1);
  ExpectAllGivenBack();
}

// One account asks for its endpoint again and again on as many
// connections as it may hold and reads none of the replies, each of which
// carries a descriptor. The descriptors kept for it stay within its
// share, not a queue's worth for every connection: the helper's open
// descriptors stay bounded, and another user's install and endpoint are
// answered meanwhile (her reply carrying its descriptor).
TEST_F(VADHelperUsers, RepliesOneAccountLeavesUnreadHoldFewDescriptors) {
  constexpr uid_t kReader = 61020;
  // The helper's descriptors are counted all along, from before the first
  // request until the other user has been answered.
  std::atomic<bool> counting{true};
  std::atomic<long> most{0};
  std::thread counter([&] {
    while (counting) {
      const long now = OpenDescriptors();
      if (now > most) most = now;
      usleep(5 * 1000);
    }
  });
  const std::string service = path, registering = newEndpoint, request = requestEndpoint;
  StartChild([service, registering, request] {
    if (!BecomeUser(kReader)) return -1;
    const int first = Connect(service);
    if (first < 0 || !SendEndpoint(first, registering, nullptr) || !Answered(first, 20000)) return -2;
    std::vector<int> held{first};
    while (held.size() < mxpc::kMaxPeersPerUser) {
      const int fd = Connect(service);
      if (fd < 0) break;
      held.push_back(fd);
    }
    int sent = 0;
    // More than a socket holds (278 replies) and a queue beside it.
    for (int fd : held) sent += SendUnread(fd, request, 500);
    return sent;
  });
  const int sent = Report(0);
  EXPECT_EQ(InstallAsOtherUser(), 1);
  EXPECT_EQ(RequestEndpointAsOtherUser(), 1);
  counting = false;
  counter.join();
  EXPECT_GT(sent, static_cast<int>(mxpc::kMaxPeersPerUser * 20)) << "the requests were not sent";
  // Its connections (a socket and a wake-up each), what its share allows,
  // its pair's two, and the other user's connection, pair and reply.
  const long bound = startDescriptors + 2 * static_cast<long>(mxpc::kMaxPeersPerUser) +
                     static_cast<long>(mxpc::kMaxUnreadDescriptorsPerAccount) + 2 + 8;
  EXPECT_LE(most.load(), bound) << "descriptors " << startDescriptors << " -> " << most.load();
  ExpectAllGivenBack();
}

// A client sends its own connection to the helper, and then another of
// its connections, as its endpoint, and ends: neither is kept, so nothing
// of the client stays (no pair, no peer, no descriptor).
TEST_F(VADHelperUsers, AConnectionOfTheClientSentAsItsEndpointIsNotKept) {
  const std::string service = path, request = newEndpoint;
  StartChild([service, request] {
    if (!BecomeUser(kOtherUser)) return -1;
    const int fd = Connect(service), other = Connect(service);
    if (fd < 0 || other < 0) return -2;
    int answered = 0;
    for (int endpoint : {fd, other})
      if (SendPacket(fd, request, endpoint, nullptr) && Answered(fd, 20000)) answered++;
    close(other);
    return answered;
  });
  ASSERT_EQ(Report(0), 2);
  ExpectAllGivenBack();
}

// One user floods the helper with requests whose refusal quotes the
// 100000-byte path it sent. The log takes at most ten of its lines a
// second, each cut short, and says once how many it left out: the lines
// written and those left out make up every request, and the log grew by
// little.
TEST_F(VADHelperUsers, AClientsLogLinesAreLimitedAndTheLeftOutCounted) {
  constexpr int kRequests = 200;
  char logPath[260];
  LLogGetFile().GetFilePath(logPath, time(nullptr));
  struct stat before;
  ASSERT_EQ(stat(logPath, &before), 0);
  const std::string service = path, request = longLoadDriver;
  StartChild([service, request] {
    if (!BecomeUser(kOtherUser)) return -1;
    const int fd = Connect(service);
    int answered = 0;
    for (int i = 0; i < kRequests; i++)
      if (SendPacket(fd, request, -1, nullptr) && Answered(fd, 20000)) answered++;
    // A request after the second is over: the lines left out are said.
    usleep(1100 * 1000);
    if (SendPacket(fd, request, -1, nullptr) && Answered(fd, 20000)) answered++;
    return answered;
  });
  ASSERT_EQ(Report(0), kRequests + 1);
  struct stat after;
  ASSERT_EQ(stat(logPath, &after), 0);
  EXPECT_LT(after.st_size - before.st_size, 100 * 1000) << "the log grew by " << after.st_size - before.st_size;
  const std::string log = movra_testing::ReadFile(logPath).substr(static_cast<size_t>(before.st_size));
  int written = 0, leftOut = 0, summaries = 0;
  const std::string about = "left out ", account = " log lines about account " + std::to_string(kOtherUser);
  for (size_t at = 0, end; at < log.size(); at = end + 1) {
    end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    if (line.find("not an absolute path: xxx") != std::string::npos) {
      written++;
      EXPECT_LE(line.size(), mxpc::kMaxClientLogLineLength + 64) << line.substr(0, 200);
    }
    const size_t said = line.find(about);
    if (said != std::string::npos && line.find(account) != std::string::npos) {
      leftOut += atoi(line.c_str() + said + about.size());
      summaries++;
    }
  }
  EXPECT_GE(written, 1);
  EXPECT_GE(summaries, 1);
  EXPECT_EQ(written + leftOut, kRequests + 1) << written << " written, " << leftOut << " left out";
  ExpectAllGivenBack();
}

// Another user asks for the install of a path inside a folder only root
// may search, once where a bundle is and once where none is: both are
// answered false, as a missing path is, so the answer tells her nothing of
// what the folder holds. (Root, who may look, is answered true for the
// bundle that is there.)
TEST_F(VADHelperUsers, ALoadDriverOfAPathClosedToTheUserIsAnsweredAsAMissingOne) {
  const std::string closed = root + "/closed";
  ASSERT_EQ(mkdir(closed.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((closed + "/there.driver").c_str(), 0755), 0);  // a bundle without a version
  std::vector<std::string> requests;
  for (const char* name : {"/there.driver", "/missing.driver"}) {
    mxpc::Object* message = mxpc::DictionaryCreate();
    mxpc::DictionarySetString(message, kLVADLoadDriver, (closed + name).c_str());
    requests.push_back(CaptureRequest(root, message));
    ASSERT_GT(requests.back().size(), 24u);
  }
  const std::string service = path;
  StartChild([service, requests] {
    if (!BecomeUser(kOtherUser)) return -1;
    const int fd = Connect(service);
    int answers = 0;
    for (const std::string& request : requests) {
      if (!SendPacket(fd, request, -1, nullptr)) return -2;
      const int answer = ReplyBool(fd, kLVADLoadDriverReply);
      if (answer < 0) return -3;
      answers = answers * 10 + answer;
    }
    return answers;
  });
  EXPECT_EQ(Report(0), 0) << "the answers for the bundle and for no bundle (1 true, 0 false)";
  EXPECT_TRUE(notify->InstallDriver((closed + "/there.driver").c_str(), LPathUser{}));
  ExpectAllGivenBack();
}

}  // namespace
