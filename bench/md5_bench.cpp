// MD5 of 1 MB and of 64-byte messages: ours against OpenSSL's EVP md5 in the
// same run; prints ours / OpenSSL.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/text/md5.h"
#include "bench/bench_ratio.h"

namespace {

// A linear congruential generator with a fixed seed, so both sides hash identical bytes. The
// unsigned arithmetic wraps at 32 bits, and the byte comes from bits 16 to 23 because the low bits
// repeat soon; the first byte is 198.
std::vector<unsigned char> Data(size_t size) {
  std::vector<unsigned char> data(size);
  unsigned seed = 1;
  for (auto& b : data) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<unsigned char>(seed >> 16);
  }
  return data;
}

void BM_MD5_Ours(benchmark::State& state) {
  auto data = Data(size_t(state.range(0)));
  // 32 hex digits and the terminating zero.
  char text[33];
  for (auto _ : state) {
    // Every message starts from a fresh context, so its setup counts in the time, which matters
    // most for 64 bytes.
    LMD5Context context;
    LMD5Update(context, data.data(), uint32_t(data.size()));
    LMD5FinalHex(context, text);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_MD5_OpenSSL(benchmark::State& state) {
  auto data = Data(size_t(state.range(0)));
  const EVP_MD* md5 = EVP_md5();
  // Allocated once and reused; EVP_DigestInit_ex resets it for each message.
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  for (auto _ : state) {
    EVP_DigestInit_ex(context, md5, nullptr);
    EVP_DigestUpdate(context, data.data(), data.size());
    EVP_DigestFinal_ex(context, digest, &length);
    benchmark::DoNotOptimize(digest);
  }
  EVP_MD_CTX_free(context);
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// 1 << 20 appears in the name as 1048576, which is the key main looks up.
BENCHMARK(BM_MD5_Ours)->Arg(64)->Arg(1 << 20);
BENCHMARK(BM_MD5_OpenSSL)->Arg(64)->Arg(1 << 20);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  movra_bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.PrintRatio("MD5 %-8s ours / OpenSSL = %.2f\n", "64 B", "BM_MD5_Ours/64", "BM_MD5_OpenSSL/64");
  reporter.PrintRatio("MD5 %-8s ours / OpenSSL = %.2f\n", "1 MB", "BM_MD5_Ours/1048576", "BM_MD5_OpenSSL/1048576");
  return 0;
}
