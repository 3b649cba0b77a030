// 200 MB over TLS on 127.0.0.1 (MOVRA_NET_BENCH_MB changes the size): the
// download with LHttpsDownloadToFile from openssl s_server -WWW, and the
// upload with LHttpPostFile to the Python stand-in of net/testdata, each
// beside the curl program doing the same against the same server. Real time
// and processor time (ours: this process; curl: the child) per transfer;
// the ratios ours / curl are printed at the end. Also a 16 MB answer into
// memory without a length beside the same with one (the first grows its
// block as it arrives).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_process.h"
#include "bench/bench_ratio.h"
#include "bench/bench_tls.h"
#include "core/threads/flock_timed.h"
#include "core/threads/process_interface.h"
#include "net/http_client.h"
#include "net/web_request.h"

namespace {

// SetUp fills these four before the benchmarks run, the benchmarks only read them, and TearDown
// uses the folder and the pids to clean up. Both ports stay 0 until SetUp has chosen or read them.
std::string g_folder;
int g_wwwPort = 0;
int g_sinkPort = 0;
std::vector<pid_t> g_servers;

// RUSAGE_SELF covers all threads of this process. RUSAGE_CHILDREN covers only children that have
// ended and been waited for, so the servers still running add nothing to curl's figure.
double CpuSeconds(int who) {
  rusage usage;
  getrusage(who, &usage);
  // User and system time are added: 1 s and 600000 us of user time with 0 s and 700000 us of
  // system time give 2.3.
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

pid_t Start(const std::vector<std::string>& args, const std::string& folder) {
  return movra_bench::Spawn(args, folder.c_str(), true);
}

// Stops at the first step that fails. Servers already started stay in g_servers, which is why main
// calls TearDown after a failure too.
bool SetUp() {
  const char* mb = getenv("MOVRA_NET_BENCH_MB");
  const int size = mb ? atoi(mb) : 200;
  char pattern[] = "/tmp/movra-net-bench-XXXXXX";
  if (!mkdtemp(pattern)) return false;
  g_folder = pattern;
  if (!movra_bench::MakeCertificatesAndData(g_folder, size)) return false;
  // OpenSSL reads its default CA file from this variable, so it concerns requests made inside this
  // process; the curl commands name the same file with --cacert.
  setenv("SSL_CERT_FILE", (g_folder + "/ca.pem").c_str(), 1);
  // Gives a port from 20000 to 39999 that differs between most concurrent runs: process 45678 gets
  // 25678.
  g_wwwPort = 20000 + getpid() % 20000;
  // With -WWW, s_server serves files relative to its working folder, so starting it in g_folder
  // makes /big.bin and the two certificate names resolve.
  g_servers.push_back(Start({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(g_wwwPort), "-cert",
                             "localhost.pem", "-key", "localhost.key", "-WWW", "-quiet"},
                            g_folder));
  // The stand-in prints its port; read it from a file.
  const std::string script = std::string(MOVRA_SOURCE_DIR) + "/net/testdata/stand_in.py";
  // The server's own output goes to stand_in.out, which leaves the pid from echo $! as the text
  // that comes back.
  const std::string line =
      movra_bench::RunCommand("cd " + g_folder + " && (python3 " + script + " " + g_folder +
                              " --tls localhost.pem localhost.key > stand_in.out 2>&1 & echo $! ) ");
  g_servers.push_back(pid_t(atoi(line.c_str())));
  // Polls for at least 5 s (500 x 10 ms) before giving up, and ends as soon as a port has been
  // read.
  for (int i = 0; i < 500 && g_sinkPort == 0; ++i) {
    LSleepMs(10);
    const std::string out = movra_bench::RunCommand("head -1 " + g_folder + "/stand_in.out");
    // rfind from position 0 matches only at the start of the line; "port 43121" then yields 43121
    // from offset 5.
    if (out.rfind("port ", 0) == 0) g_sinkPort = atoi(out.c_str() + 5);
  }
  LSleepMs(500);  // s_server's listen
  return g_sinkPort > 0;
}

// The servers are stopped before the folder they work in is removed.
void TearDown() {
  for (pid_t pid : g_servers) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  movra_bench::RunCommand("rm -rf " + g_folder);
}

std::string Url(int port, const char* path) { return "https://localhost:" + std::to_string(port) + path; }

// Takes the sum over all passes, since kAvgIterations divides by their number: 1.5 s over 3 passes
// is shown as 0.5.
void Report(benchmark::State& state, double cpu) {
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

void BM_DownloadOurs(benchmark::State& state) {
  LProcessInterfaceVoid job;
  double cpu = 0;
  for (auto _ : state) {
    const double before = CpuSeconds(RUSAGE_SELF);
    if (LHttpsDownloadToFile(job, Url(g_wwwPort, "/big.bin").c_str(), (g_folder + "/ours.bin").c_str(), false) != 0)
      state.SkipWithError("download failed");
    cpu += CpuSeconds(RUSAGE_SELF) - before;
  }
  Report(state, cpu);
}

void BM_DownloadCurl(benchmark::State& state) {
  double cpu = 0;
  for (auto _ : state) {
    const double before = CpuSeconds(RUSAGE_CHILDREN);
    // system returns after the shell and curl have ended, so their time is already in
    // RUSAGE_CHILDREN at the second reading. The shell's small share counts as curl's.
    if (system(("curl -s --http1.0 --cacert " + g_folder + "/ca.pem -o " + g_folder + "/curl.bin " +
                Url(g_wwwPort, "/big.bin"))
                   .c_str()) != 0)
      state.SkipWithError("curl failed");
    cpu += CpuSeconds(RUSAGE_CHILDREN) - before;
  }
  Report(state, cpu);
}

void BM_UploadOurs(benchmark::State& state) {
  LProcessInterfaceVoid job;
  double cpu = 0;
  for (auto _ : state) {
    LWebText response;
    const double before = CpuSeconds(RUSAGE_SELF);
    if (LHttpPostFile(job, Url(g_sinkPort, "/sink").c_str(), nullptr, nullptr, (g_folder + "/big.bin").c_str(),
                      &response, "application/octet-stream") != 0)
      state.SkipWithError("upload failed");
    cpu += CpuSeconds(RUSAGE_SELF) - before;
  }
  Report(state, cpu);
}

void BM_UploadCurl(benchmark::State& state) {
  double cpu = 0;
  for (auto _ : state) {
    const double before = CpuSeconds(RUSAGE_CHILDREN);
    // --data-binary posts the file's bytes unchanged, and the header replaces the form type curl
    // would send by default, so both uploads carry the same content type.
    if (system(("curl -s --cacert " + g_folder +
                "/ca.pem -o /dev/null -H 'Content-Type: application/octet-stream' --data-binary @" + g_folder +
                "/big.bin " + Url(g_sinkPort, "/sink"))
                   .c_str()) != 0)
      state.SkipWithError("curl failed");
    cpu += CpuSeconds(RUSAGE_CHILDREN) - before;
  }
  Report(state, cpu);
}

// A 16 MB answer into memory from the stand-in, without a length (read to
// the close, the block growing as it arrives) and with one.
void MemoryAnswer(benchmark::State& state, const char* path) {
  LProcessInterfaceVoid job;
  for (auto _ : state) {
    int status = 0;
    // A new buffer for each pass, so that no pass starts with a block an earlier one has grown.
    LByteBuffer body;
    // Without a length, an early close can look like the end of the body, so the size is checked
    // as well. 16 << 20 is 16777216, the number in both paths; they must change together.
    if (LHttpsRequest(job, "GET", Url(g_sinkPort, path).c_str(), nullptr, nullptr, 0, &status, body, 20000, 20000,
                      uint64_t(32) << 20) != 0 ||
        body.size != uint64_t(16) << 20)
      state.SkipWithError("answer failed");
  }
}
void BM_AnswerWithoutLength(benchmark::State& state) { MemoryAnswer(state, "/nolength/16777216"); }
void BM_AnswerWithLength(benchmark::State& state) { MemoryAnswer(state, "/big/16777216"); }

// Iterations(3) and UseRealTime become part of the reported name, "/iterations:3/real_time", which
// main looks up. Real time is needed because curl works in a child, outside this thread's
// processor time.
BENCHMARK(BM_AnswerWithoutLength)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_AnswerWithLength)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DownloadOurs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DownloadCurl)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_UploadOurs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_UploadCurl)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!SetUp()) {
    fprintf(stderr, "net_bench: the servers did not start\n");
    TearDown();
    return 1;
  }
  movra_bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The names must match the registrations above in full, suffix included; a changed iteration
  // count has to be changed here too.
  reporter.PrintRatio("%s ours / curl: %.2f\n", "download", "BM_DownloadOurs/iterations:3/real_time",
                      "BM_DownloadCurl/iterations:3/real_time");
  reporter.PrintRatio("%s ours / curl: %.2f\n", "upload", "BM_UploadOurs/iterations:3/real_time",
                      "BM_UploadCurl/iterations:3/real_time");
  reporter.PrintRatio("%s without / with a length: %.2f\n", "16 MB answer",
                      "BM_AnswerWithoutLength/iterations:3/real_time", "BM_AnswerWithLength/iterations:3/real_time");
  TearDown();
  return 0;
}
