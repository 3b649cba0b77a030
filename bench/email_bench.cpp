// A 100 MB attachment (MOVRA_EMAIL_BENCH_MB changes the size) sent over
// STARTTLS with AUTH LOGIN to the stand-in mail server of net/testdata on
// 127.0.0.1: LSmtpSendMessage beside msmtp sending the same MIME message
// (written once by our sendmail transport) to the same server. The ratio
// ours / msmtp of the real time is printed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "bench/bench_tls.h"
#include "core/threads/flock_timed.h"
#include "core/threads/process_interface.h"
#include "net/email_message.h"
#include "net/mail_transports.h"
#include "net/smtp_client.h"

namespace {

// Sends one message with a large attachment to a local server process, through LSmtpSendMessage
// and through msmtp started by the shell. SetUp fills a temporary folder with the certificates,
// the attachment, msmtp's settings and the ready message, and starts the server. These globals
// hand the folder, the address and the server's process id to the benchmarks and to TearDown,
// which main also calls when SetUp fails part of the way.
std::string g_folder;
std::string g_host;
pid_t g_server = -1;

void WriteText(const std::string& path, const std::string& text, mode_t mode) {
  FILE* f = fopen(path.c_str(), "w");
  if (!f) return;
  fputs(text.c_str(), f);
  fclose(f);
  chmod(path.c_str(), mode);
}

bool SetUp() {
  const char* mb = getenv("MOVRA_EMAIL_BENCH_MB");
  const int size = mb ? atoi(mb) : 100;
  char pattern[] = "/tmp/movra-email-bench-XXXXXX";
  if (!mkdtemp(pattern)) return false;
  g_folder = pattern;
  if (!movra_bench::MakeCertificatesAndData(g_folder, size) || mkdir((g_folder + "/mail").c_str(), 0700) != 0)
    return false;
  // OpenSSL takes its default trusted certificates from this file; msmtp is given the same one in
  // its settings.
  setenv("SSL_CERT_FILE", (g_folder + "/ca.pem").c_str(), 1);
  const std::string script = std::string(MOVRA_SOURCE_DIR) + "/net/testdata/smtp_server.py";
  // The subshell puts the server in the background and prints its process id, which is read back
  // below. The server's own output goes to a file, where its port is looked for.
  const std::string line =
      movra_bench::RunCommand("cd " + g_folder + " && (/usr/bin/python3 " + script +
                              " mail --cert localhost.pem localhost.key --user u p > server.out 2>&1 & echo $! )");
  g_server = pid_t(atoi(line.c_str()));
  int port = 0;
  // Polls at least 10 ms apart, for 5 seconds or more in total. A first line "port 40123" yields
  // 40123; until it is there, port stays 0.
  for (int i = 0; i < 500 && port == 0; ++i) {
    LSleepMs(10);
    const std::string out = movra_bench::RunCommand("head -1 " + g_folder + "/server.out");
    if (out.rfind("port ", 0) == 0) port = atoi(out.c_str() + 5);
  }
  if (!port) return false;
  g_host = "localhost:" + std::to_string(port);
  WriteText(g_folder + "/msmtprc",
            "account default\nhost localhost\nport " + std::to_string(port) +
                "\ntls on\ntls_starttls on\ntls_trust_file " + g_folder +
                "/ca.pem\nauth login\nuser u\npassword p\nfrom me@example.org\n",
            0600);
  // The same message for msmtp, written by our sendmail transport.
  WriteText(g_folder + "/keep", "#!/bin/sh\ncat > " + g_folder + "/message.eml\n", 0755);
  LEmailMessage m;
  m.to = "you@example.org";
  m.from = "me@example.org";
  m.subject = "Bench";
  m.body = "The attachment.";
  m.attachments = {g_folder + "/big.bin"};
  LProcessInterfaceVoid job;
  // The "keep" script stands in for sendmail and stores its input as message.eml.
  return LSendMailViaSendmail(job, m, (g_folder + "/keep").c_str()) == 0;
}

void TearDown() {
  if (g_server > 0) {
    kill(g_server, SIGTERM);
    waitpid(g_server, nullptr, 0);
  }
  movra_bench::RunCommand("rm -rf " + g_folder);
}

// Removes delivered messages, so copies of the attachment do not pile up on the disk; the callers
// pause the timer around it.
void Forget() { movra_bench::RunCommand("rm -f " + g_folder + "/mail/msg-*"); }

void BM_SmtpOurs(benchmark::State& state) {
  LProcessInterfaceVoid job;
  const std::string path = g_folder + "/big.bin";
  // The request holds bare pointers, so the path and this array must outlive the send.
  const char* files[] = {path.c_str()};
  for (auto _ : state) {
    LSmtpSendRequest r;
    r.to = "you@example.org";
    r.from = "me@example.org";
    r.subject = "Bench";
    r.body = "The attachment.";
    r.attachments = files;
    r.attachmentCount = 1;
    r.host = g_host.c_str();
    r.user = "u";
    r.password = "p";
    r.tls = true;
    if (LSmtpSendMessage(job, r) != 0) {
      state.SkipWithError("send failed");
      break;
    }
    state.PauseTiming();
    Forget();
    state.ResumeTiming();
  }
}

void BM_SmtpMsmtp(benchmark::State& state) {
  for (auto _ : state) {
    // The time includes starting the shell and msmtp; -t takes the recipients from the message's
    // headers.
    if (system(("/usr/bin/msmtp -C " + g_folder + "/msmtprc -t < " + g_folder + "/message.eml").c_str()) != 0) {
      state.SkipWithError("msmtp failed");
      break;
    }
    state.PauseTiming();
    Forget();
    state.ResumeTiming();
  }
}

// Real time is used because this process's CPU time leaves out msmtp's work. The iteration count
// and the real-time setting become part of the benchmark's name, so the strings in main must
// change with them.
BENCHMARK(BM_SmtpOurs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SmtpMsmtp)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!SetUp()) {
    fprintf(stderr, "email_bench: the server or the message could not be made\n");
    TearDown();
    return 1;
  }
  movra_bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("%s ours / msmtp: %.2f\n", "SMTP send", "BM_SmtpOurs/iterations:3/real_time",
                      "BM_SmtpMsmtp/iterations:3/real_time");
  TearDown();
  return 0;
}
