// One 300 MiB upload session (two 150 MiB chunks: start and finish) to the
// Dropbox stand-in on 127.0.0.1 over TLS: ours beside curl sending the same
// chunks with the same headers. The stand-in is the same for both, so the
// ratio (ours / curl, below 1 means faster) compares the clients' sending.
// Beside the time, the processor time of each client: ours is this
// process's (the stand-in runs in a process of its own), curl's that of the
// commands it took (curl and the shell around it).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench/bench_ratio.h"
#include "net/cloud_test_support.h"
#include "net/dropbox.h"

namespace {

movra_cloud_testing::CloudStandIn* g_services = nullptr;
std::string g_file, g_chunk;
double g_oursCpu = 0, g_curlCpu = 0;  // seconds per upload

double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool Prepare() {
  if (chdir(MOVRA_NET_SOURCE_DIR) != 0) return false;
  g_services = new movra_cloud_testing::CloudStandIn;
  if (!g_services->Start("movra-cloud-bench", false)) return false;
  if (!LUserSettingSetPassword("DropboxV2", "Token", "sl.dropbox-bench")) return false;
  g_file = g_services->folder + "/upload.bin";
  g_chunk = g_services->folder + "/chunk.bin";
  for (const auto& [path, size] : {std::pair{g_file, 2 * kDropboxChunkSize}, std::pair{g_chunk, kDropboxChunkSize}}) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ftruncate(fd, off_t(size)) != 0) return false;
    close(fd);
  }
  return true;
}

void Ours(benchmark::State& state) {
  const double before = CpuSeconds(RUSAGE_SELF);
  for (auto _ : state) {
    DropboxUploadService dropbox;
    dropbox.LoadToken();
    movra_net_testing::StoppableJob job;
    if (dropbox.UploadFile(job, "/bench-ours.bin", g_file.c_str(), nullptr, true, nullptr) != 0) {
      state.SkipWithError("upload failed");
      break;
    }
  }
  g_oursCpu = (CpuSeconds(RUSAGE_SELF) - before) / double(state.iterations());
}

void Curl(benchmark::State& state) {
  const std::string base = g_services->Url("/2/files/upload_session/");
  const std::string common = "curl -sf --cacert '" + g_services->folder +
                             "/ca.pem' -H 'Authorization: Bearer sl.dropbox-bench' "
                             "-H 'Content-Type: application/octet-stream' -H 'Expect:' -X POST -T '" +
                             g_chunk + "' ";
  const std::string script =
      "set -e; id=$(" + common + "-H 'Dropbox-API-Arg: {\"close\":false}' " + base +
      "start | python3 -c 'import json,sys;print(json.load(sys.stdin)[\"session_id\"])'); " + common +
      "-H \"Dropbox-API-Arg: {\\\"cursor\\\":{\\\"session_id\\\":\\\"$id\\\",\\\"offset\\\":" +
      std::to_string(kDropboxChunkSize) +
      "},\\\"commit\\\":{\\\"path\\\":\\\"/bench-curl.bin\\\",\\\"mode\\\":\\\"overwrite\\\"}}\" " + base +
      "finish > /dev/null && echo done";
  const double before = CpuSeconds(RUSAGE_CHILDREN);
  for (auto _ : state) {
    if (movra_testing::ReadCommand(script) != "done\n") {
      state.SkipWithError("curl failed");
      break;
    }
  }
  g_curlCpu = (CpuSeconds(RUSAGE_CHILDREN) - before) / double(state.iterations());
}

BENCHMARK(Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!Prepare()) {
    fprintf(stderr, "the stand-in did not start\n");
    return 1;
  }
  movra_bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("%s: %.2f\n", "300 MiB Dropbox upload session, ours / curl", "Ours/iterations:3/real_time",
                      "Curl/iterations:3/real_time");
  if (g_curlCpu > 0)
    printf("300 MiB Dropbox upload session, processor time ours / curl: %.2f (%.2f s / %.2f s)\n",
           g_oursCpu / g_curlCpu, g_oursCpu, g_curlCpu);
  delete g_services;
  return 0;
}
