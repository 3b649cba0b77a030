// What the network tests share: a certificate authority made by the test
// (openssl), servers on 127.0.0.1 (the Python stand-in of
// testdata/stand_in.py, openssl s_server, a bare listening socket) and a
// job that can be cancelled from another thread.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/testing/test_support.h"
#include "core/threads/flock_timed.h"
#include "core/threads/process_interface.h"

namespace movra_net_testing {

// A job whose stop request the test sets.
class StoppableJob : public LProcessInterfaceVoid {
 public:
  bool IsToStop() override { return stop.load(); }
  // Waits that end at the stop request, checked every 20 ms.
  int ProcessWaitSignal(LSignalObjectRef signal, unsigned ms) override {
    LSignalObjectGroup group;
    group.Add(signal);
    return ProcessWaitSignalObjectGroup(group, ms);
  }
  int ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, unsigned ms) override {
    const int64_t end = ms == LWaitForever ? INT64_MAX : LMonotonicMs() + ms;
    for (;;) {
      if (stop) return 1;
      const int64_t left = end - LMonotonicMs();
      if (left <= 0) return 2;
      if (group.Select(unsigned(std::min<int64_t>(left, 20)))) return 0;
    }
  }
  void SetProgress(double fraction) override { progress = fraction; }
  void SetStatus(const char* text, int line) override {
    if (line >= 0 && line < 3) status[line] = text ? text : "";
  }
  void SetError(const char* text) override { error = text ? text : ""; }
  std::atomic<bool> stop{false};
  double progress = 0;
  std::string status[3];
  std::string error;  // the last error text
};

// Stops a job ms after it is made unless it is destroyed first: a guard
// that makes a test whose call would hold on for long fail instead (the
// call then answers 1).
class StopAfter {
 public:
  StopAfter(StoppableJob& job, int ms)
      : m_thread([this, &job, ms] {
          const int64_t end = LMonotonicMs() + ms;
          while (!m_done && LMonotonicMs() < end) LSleepMs(20);
          if (!m_done) job.stop = true;
        }) {}
  ~StopAfter() {
    m_done = true;
    m_thread.join();
  }
  StopAfter(const StopAfter&) = delete;
  StopAfter& operator=(const StopAfter&) = delete;

 private:
  std::atomic<bool> m_done{false};
  std::thread m_thread;
};

// Makes in folder: ca.pem (the test's authority) and, signed by it,
// localhost.pem/.key (names localhost and 127.0.0.1) and other.pem/.key
// (name otherhost); self.pem/.key is self-signed for localhost.
inline bool MakeCertificates(const std::string& folder) {
  const std::string script =
      "cd '" + folder +
      "' && set -e; k='-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes';"
      "openssl req -x509 $k -keyout ca.key -out ca.pem -subj /CN=MovraTestCA -days 2 "
      "  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null;"
      "for n in localhost:DNS:localhost,IP:127.0.0.1 other:DNS:otherhost; do "
      "  name=${n%%:*}; san=${n#*:};"
      "  openssl req $k -keyout $name.key -out $name.csr -subj /CN=$name 2>/dev/null;"
      "  printf 'subjectAltName=%s\\n' \"$san\" > $name.ext;"
      "  openssl x509 -req -in $name.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile $name.ext "
      "    -out $name.pem 2>/dev/null; done;"
      "openssl req -x509 $k -keyout self.key -out self.pem -subj /CN=localhost -days 2 "
      "  -addext subjectAltName=DNS:localhost,IP:127.0.0.1 2>/dev/null; echo made";
  return movra_testing::ReadCommand(script) == "made\n";
}

// A child process whose output is read until a line holds its port.
class Server {
 public:
  Server() = default;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server() { Stop(); }

  // Starts args; portPrefix is the text before the port on the line that
  // announces it ("port " or "ACCEPT 127.0.0.1:").
  bool Start(const std::vector<std::string>& args, const std::string& portPrefix) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(fds[1], 1);
      dup2(fds[1], 2);
      close(fds[0]);
      close(fds[1]);
      setenv("LC_ALL", "C.UTF-8", 1);
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    m_out = fds[0];
    if (portPrefix.empty()) return true;
    std::string text;
    pollfd p{m_out, POLLIN, 0};
    // A guard against a hang, not a measured time.
    while (poll(&p, 1, 30000) == 1) {
      char buffer[512];
      const ssize_t n = read(m_out, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, size_t(n));
      const size_t at = text.find(portPrefix);
      if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
        port = atoi(text.c_str() + at + portPrefix.size());
        return port > 0;
      }
    }
    ADD_FAILURE() << "server did not start: " << text;
    return false;
  }

  // Starts args, which make the server listen on 127.0.0.1:port, and waits
  // until a connect there succeeds.
  bool StartOnPort(const std::vector<std::string>& args, int listenPort) {
    if (!Start(args, "")) return false;
    port = listenPort;
    for (int i = 0; i < 3000; ++i) {  // a guard against a hang
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a = {};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(uint16_t(port));
      const bool up = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      close(fd);
      if (up) return true;
      LSleepMs(10);
    }
    ADD_FAILURE() << "server did not listen on " << port;
    return false;
  }

  void Stop() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      int status = 0;
      waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
    if (m_out >= 0) close(m_out);
    m_out = -1;
  }

  int port = 0;

 private:
  pid_t m_pid = -1;
  int m_out = -1;
};

// dnsmasq on 127.0.0.1:port answering only from its options (the MX
// records of "--mx-host=..." entries), in the foreground, as root when we
// are root.
inline bool StartDnsmasq(Server& server, int port, const std::vector<std::string>& records) {
  // The server lives in sbin, which a plain user's PATH may not list.
  const char* program = access("/usr/sbin/dnsmasq", X_OK) == 0 ? "/usr/sbin/dnsmasq" : "dnsmasq";
  std::vector<std::string> args = {program,
                                   "--no-daemon",
                                   "--port=" + std::to_string(port),
                                   "--listen-address=127.0.0.1",
                                   "--bind-interfaces",
                                   "--no-resolv",
                                   "--no-hosts",
                                   "--conf-file=/dev/null",
                                   "--pid-file=",
                                   "--log-facility=-"};
  args.insert(args.end(), records.begin(), records.end());
  if (getuid() == 0) args.push_back("--user=root");
  return server.StartOnPort(args, port);
}

// A port that was free a moment ago (for servers that cannot report theirs).
inline int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                     getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0;
  close(fd);
  return bound ? ntohs(a.sin_port) : 0;
}

// The tests run in their source folder (net/).
inline std::string StandInScript() { return "testdata/stand_in.py"; }

// The Python stand-in: plain, or TLS with a certificate of folder.
inline bool StartStandIn(Server& server, const std::string& folder, const char* certificate = nullptr,
                         int plainPort = 0) {
  std::vector<std::string> args = {"/usr/bin/python3", StandInScript(), folder};
  if (certificate) {
    args.insert(args.end(), {"--tls", folder + "/" + certificate + ".pem", folder + "/" + certificate + ".key"});
  }
  if (plainPort) args.insert(args.end(), {"--plain-port", std::to_string(plainPort)});
  return server.Start(args, "port ");
}

// Sends tests' trust to the test authority only.
inline void TrustTestAuthority(const std::string& folder) {
  setenv("SSL_CERT_FILE", (folder + "/ca.pem").c_str(), 1);
  setenv("SSL_CERT_DIR", (folder + "/no-such-folder").c_str(), 1);
}

// A socket listening on 127.0.0.1 that accepts (by the kernel's backlog)
// and never answers.
class SilentListener {
 public:
  SilentListener() {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_fd, 8) != 0 ||
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
      ADD_FAILURE() << "cannot listen";
    port = ntohs(a.sin_port);
  }
  ~SilentListener() { close(m_fd); }
  int Fd() const { return m_fd; }
  int port = 0;

 private:
  int m_fd = -1;
};

}  // namespace movra_net_testing
