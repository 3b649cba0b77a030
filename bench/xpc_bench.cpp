// Round trips and one-way throughput of 3528-byte messages between two
// processes: our messaging layer (typed dictionary with one data element,
// through a named service) against a plain SOCK_SEQPACKET socketpair that
// writes and reads the same bytes. The peer is this program run again.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sys/xpc/xpc.h"
#include "bench/bench_ratio.h"

extern char** environ;

namespace {

constexpr size_t kAudioData = 3528;
constexpr int kBatch = 256;

// ---- peers

void XpcPeerMessage(mxpc::Object* event, const mxpc::PeerCredentials&) {
  if (mxpc::GetKind(event) != mxpc::Kind::Dictionary) return;
  // Sends the data element back in the reply, so a round trip carries the payload both ways.
  // Messages for which no reply object comes back are dropped here, which is what the one-way part
  // of a batch relies on.
  if (mxpc::Object* reply = mxpc::DictionaryCreateReply(event)) {
    size_t length = 0;
    const void* data = mxpc::DictionaryGetData(event, "AUDIO_DATA", &length);
    if (data) mxpc::DictionarySetData(reply, "AUDIO_DATA", data, length);
    mxpc::ConnectionSendMessage(mxpc::DictionaryGetRemoteConnection(event), reply);
    mxpc::Release(reply);
  }
}

[[noreturn]] void RunXpcPeer(const char* name) {
  mxpc::Object* listener = mxpc::ConnectionCreateListener(name, false);
  if (!listener) _exit(3);
  mxpc::ConnectionSetEventHandler(listener, [](mxpc::Object* event, const mxpc::PeerCredentials&) {
    if (mxpc::GetKind(event) != mxpc::Kind::Connection) return;
    // The handler is in place before the connection is resumed, so no message can arrive without
    // one.
    mxpc::ConnectionSetEventHandler(event, XpcPeerMessage);
    mxpc::ConnectionResume(event);
  });
  mxpc::ConnectionResume(listener);
  // Events are handled elsewhere; this thread just keeps the process alive until the parent kills
  // it.
  for (;;) pause();
}

// Packets of 1 byte ask for an answer of the same size as the last packet.
[[noreturn]] void RunRawPeer(int fd) {
  std::vector<char> buffer(kAudioData);
  for (;;) {
    // SOCK_SEQPACKET keeps message boundaries, so one read gives one packet. A result of 0 means
    // the parent has closed its end, and this is how the peer gets to exit.
    ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n <= 0) _exit(0);
    // A full packet starting with 'R' is echoed whole. One starting with 'T' matches neither
    // branch and is just consumed, which gives one-way traffic.
    if (n == static_cast<ssize_t>(kAudioData) && buffer[0] == 'R') {
      if (write(fd, buffer.data(), n) != n) _exit(1);
    } else if (n == 1) {
      // The answer is a single byte. As packets stay in order, it also tells the sender that
      // everything sent before has been read.
      if (write(fd, "k", 1) != 1) _exit(1);
    }
  }
}

// Runs during static initialization, before main. In a spawned copy one of the two variables is
// set and the call does not return, so the copy becomes a peer and never gets to run benchmarks.
const int gPeer = [] {
  if (const char* name = getenv("MOVRA_XPC_BENCH_PEER")) RunXpcPeer(name);
  if (const char* fd = getenv("MOVRA_XPC_BENCH_RAW")) RunRawPeer(atoi(fd));
  return 0;
}();

// Starts this executable again with one extra environment variable, given as "NAME=value". The
// variable goes into a copy of the environment, so the parent and later children do not see it.
// Returns -1 on failure.
pid_t Spawn(const std::string& variable) {
  std::vector<std::string> env;
  for (char** e = environ; *e; e++) env.push_back(*e);
  env.push_back(variable);
  std::vector<char*> envp;
  // The pointers are taken after env is complete; growing the vector later would move the strings
  // and leave them dangling.
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  char self[] = "/proc/self/exe";
  char* argv[] = {self, nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) return -1;
  return pid;
}

// ---- our layer

struct XpcSide {
  pid_t child = -1;
  mxpc::Object* connection = nullptr;
  std::mutex mutex;
  std::condition_variable done;
  int replies = 0;

  bool Start() {
    // The process id keeps runs at the same time from sharing a service name.
    std::string name = "movra-xpc-bench-" + std::to_string(getpid());
    child = Spawn("MOVRA_XPC_BENCH_PEER=" + name);
    char path[108];
    if (child < 0 || !mxpc::ServicePath(name.c_str(), false, path, sizeof(path))) return false;
    struct stat st;
    // The peer needs time to create its service, so this polls for the path every 10 ms, at most
    // 500 times or about 5 seconds.
    for (int i = 0; i < 500 && stat(path, &st) != 0; i++) usleep(10 * 1000);
    connection = mxpc::ConnectionCreateService(name.c_str(), false);
    mxpc::ConnectionSetEventHandler(connection, [](mxpc::Object*, const mxpc::PeerCredentials&) {});
    mxpc::ConnectionResume(connection);
    return connection != nullptr;
  }
  void Stop() {
    if (connection) {
      mxpc::ConnectionCancel(connection);
      mxpc::Release(connection);
    }
    if (child > 0) {
      // The peer sits in an endless pause() and does not end by itself, so it is killed and then
      // reaped.
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }
  // Sends count messages; the last asks for a reply, which is awaited.
  bool Send(mxpc::Object* message, int count) {
    for (int i = 0; i < count - 1; i++)
      if (!mxpc::ConnectionSendMessage(connection, message)) return false;
    {
      // The counter is cleared before the request goes out, since the reply may come before the
      // wait below begins. The predicate then finds replies == 1 and returns without sleeping.
      std::lock_guard<std::mutex> lock(mutex);
      replies = 0;
    }
    if (!mxpc::ConnectionSendMessageWithReply(connection, message, [this](mxpc::Object*, const mxpc::PeerCredentials&) {
          std::lock_guard<std::mutex> lock(mutex);
          replies++;
          done.notify_all();
        }))
      return false;
    std::unique_lock<std::mutex> lock(mutex);
    // With count 1 the loop above sends nothing and this is a plain round trip; with 256 it is 255
    // one-way messages and one answered. No answer within 20 seconds counts as failure.
    return done.wait_for(lock, std::chrono::seconds(20), [this] { return replies == 1; });
  }
};

XpcSide* gXpc = nullptr;

// The caller owns the returned message and must release it. One message is reused for all
// iterations, so building it is not timed.
mxpc::Object* AudioMessage() {
  std::vector<char> data(kAudioData, 'R');
  mxpc::Object* message = mxpc::DictionaryCreate();
  mxpc::DictionarySetData(message, "AUDIO_DATA", data.data(), data.size());
  mxpc::DictionarySetInt64(message, "MESSAGE", 3);
  return message;
}

void BM_XpcRoundTrip(benchmark::State& state) {
  mxpc::Object* message = AudioMessage();
  for (auto _ : state)
    if (!gXpc->Send(message, 1)) state.SkipWithError("no reply");
  mxpc::Release(message);
  // Payload counts in both directions: 2 x 3528 = 7056 bytes per iteration.
  state.SetBytesProcessed(state.iterations() * kAudioData * 2);
}

// The reply read by the waiting caller itself.
void BM_XpcRoundTripSync(benchmark::State& state) {
  mxpc::Object* message = AudioMessage();
  for (auto _ : state) {
    mxpc::Object* reply = mxpc::ConnectionSendMessageWithReplySync(gXpc->connection, message);
    if (!reply || mxpc::GetKind(reply) != mxpc::Kind::Dictionary) state.SkipWithError("no reply");
    mxpc::Release(reply);
  }
  mxpc::Release(message);
  state.SetBytesProcessed(state.iterations() * kAudioData * 2);
}

void BM_XpcThroughput(benchmark::State& state) {
  mxpc::Object* message = AudioMessage();
  for (auto _ : state)
    if (!gXpc->Send(message, kBatch)) state.SkipWithError("no reply");
  mxpc::Release(message);
  // One direction only: 256 x 3528 = 903,168 bytes per batch. The payload echoed in the last reply
  // is not counted.
  state.SetBytesProcessed(state.iterations() * kAudioData * kBatch);
}

// ---- plain socketpair

struct RawSide {
  pid_t child = -1;
  int fd = -1;
  bool Start() {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0) return false;
    // The parent's end must not survive into the child: with a copy of it open there, the child
    // would never see end of file after Stop closes this one. The other end stays inheritable and
    // keeps its number, which is passed on in the variable.
    fcntl(sv[0], F_SETFD, FD_CLOEXEC);
    child = Spawn("MOVRA_XPC_BENCH_RAW=" + std::to_string(sv[1]));
    close(sv[1]);
    fd = sv[0];
    return child > 0;
  }
  void Stop() {
    // Closing comes first, because it makes the child's read return 0 and exit. Waiting first
    // would block forever.
    if (fd >= 0) close(fd);
    if (child > 0) waitpid(child, nullptr, 0);
  }
};

RawSide* gRaw = nullptr;

void BM_SocketpairRoundTrip(benchmark::State& state) {
  std::vector<char> data(kAudioData, 'R'), back(kAudioData);
  for (auto _ : state) {
    if (write(gRaw->fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()) ||
        read(gRaw->fd, back.data(), back.size()) != static_cast<ssize_t>(back.size()))
      state.SkipWithError("socketpair failed");
  }
  state.SetBytesProcessed(state.iterations() * kAudioData * 2);
}

void BM_SocketpairThroughput(benchmark::State& state) {
  // 'T' keeps the peer from echoing; echoes that nobody reads here would pile up in the socket and
  // be taken for the acknowledgement.
  std::vector<char> data(kAudioData, 'T');
  char ack;
  for (auto _ : state) {
    for (int i = 0; i < kBatch - 1; i++)
      if (write(gRaw->fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
        state.SkipWithError("socketpair failed");
    // The last one is the reply-asking one: the peer answers a short packet.
    if (write(gRaw->fd, "s", 1) != 1 || read(gRaw->fd, &ack, 1) != 1) state.SkipWithError("socketpair failed");
  }
  state.SetBytesProcessed(state.iterations() * kAudioData * kBatch);
}

BENCHMARK(BM_XpcRoundTrip)->UseRealTime();
BENCHMARK(BM_XpcRoundTripSync)->UseRealTime();
BENCHMARK(BM_SocketpairRoundTrip)->UseRealTime();
BENCHMARK(BM_XpcThroughput)->UseRealTime();
BENCHMARK(BM_SocketpairThroughput)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!getenv("XDG_RUNTIME_DIR")) {
    static char folder[] = "/tmp/movra-xpc-bench.XXXXXX";
    if (!mkdtemp(folder)) return 1;
    // Must be set before the peers are spawned, so that parent and child work with the same
    // folder.
    setenv("XDG_RUNTIME_DIR", folder, 1);
  }
  benchmark::Initialize(&argc, argv);
  XpcSide xpc;
  RawSide raw;
  if (!xpc.Start() || !raw.Start()) {
    fprintf(stderr, "could not start the peers\n");
    return 1;
  }
  // The benchmark functions take no arguments of their own, so they reach the running peers
  // through these globals, which must be set before the run.
  gXpc = &xpc;
  gRaw = &raw;
  movra_bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  xpc.Stop();
  raw.Stop();
  const char* format = "%-44s %.2fx the time of the socketpair\n";
  reporter.PrintRatio(format, "round trip of 3528 bytes:", "BM_XpcRoundTrip/real_time",
                      "BM_SocketpairRoundTrip/real_time");
  reporter.PrintRatio(format, "round trip, reply read by the caller:", "BM_XpcRoundTripSync/real_time",
                      "BM_SocketpairRoundTrip/real_time");
  reporter.PrintRatio(format, "one-way batches of 256 x 3528 bytes:", "BM_XpcThroughput/real_time",
                      "BM_SocketpairThroughput/real_time");
  benchmark::Shutdown();
  return 0;
}
