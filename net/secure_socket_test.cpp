// TLS connections against servers on 127.0.0.1 with certificates of an
// authority the test makes: a good server is reached, and every server that
// must not be trusted is refused.
// test-labels: net
#include "net/secure_socket.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/threads/flock_timed.h"
#include "core/threads/signal_object.h"
#include "net/http_client.h"
#include "net/net_test_support.h"

namespace {

using namespace movra_net_testing;

// The certificates are made once and shared by all tests through the static folder, while each
// test starts its own server or listener.
class SecureSocketTlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_folder = movra_testing::MakeTempFolder("movra-tls");
    // A failed assertion leaves this function at once, so no authority is registered without its
    // files.
    ASSERT_TRUE(MakeCertificates(s_folder));
    TrustTestAuthority(s_folder);
  }
  static void TearDownTestSuite() { movra_testing::RemoveTree(s_folder); }

  // openssl s_server with a certificate of the folder and extra options.
  bool StartOpensslServer(Server& server, const char* certificate, std::vector<std::string> extra = {}) {
    // The port is chosen beforehand because both the openssl command line and the Server object
    // need it.
    const int port = FreePort();
    std::vector<std::string> args = {"openssl", "s_server",
                                     "-accept", "127.0.0.1:" + std::to_string(port),
                                     "-cert",   s_folder + "/" + certificate + ".pem",
                                     "-key",    s_folder + "/" + certificate + ".key",
                                     "-quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    return server.StartOnPort(args, port);
  }

  static std::string s_folder;
};
std::string SecureSocketTlsTest::s_folder;

TEST_F(SecureSocketTlsTest, HttpsGetFromATrustedServer) {
  Server server;
  ASSERT_TRUE(StartStandIn(server, s_folder, "localhost"));
  // The same server is addressed by name and by IP address, so its certificate has to be valid for
  // both.
  for (const char* host : {"localhost", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    StoppableJob job;
    char buffer[256];
    const std::string url = std::string("https://") + host + ":" + std::to_string(server.port) + "/hello";
    ASSERT_EQ(LHttpsGetToMemory(job, url.c_str(), buffer, sizeof buffer, 20000), 0);
    // The buffer receives the status line and headers along with the body.
    EXPECT_EQ(std::string(buffer), "HTTP/1.0 200 OK\r\nContent-Length: 11\r\n\r\nhello world");
  }
}

TEST_F(SecureSocketTlsTest, UntrustedServersAreRefused) {
  // The control runs on the same openssl server as the others, so a refusal there points to the
  // certificate or protocol and not to a server that failed to start. SECLEVEL=0 lowers OpenSSL's
  // own limits on the server side, so that it can offer TLS 1.1 and the refusal is the client's.
  struct Case {
    const char* what;
    const char* certificate;
    std::vector<std::string> options;
    int result;
  } cases[] = {
      {"trusted (the control)", "localhost", {}, 0},
      {"certificate of another host", "other", {}, 2},
      {"self-signed", "self", {}, 2},
      {"TLS 1.1 only", "localhost", {"-tls1_1", "-cipher", "DEFAULT:@SECLEVEL=0"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Server server;
    ASSERT_TRUE(StartOpensslServer(server, c.certificate, c.options));
    StoppableJob job;
    LSecureSocket s;
    const std::string host = "localhost:" + std::to_string(server.port);
    // The port is needed to connect, but the certificate is compared with the bare "localhost".
    EXPECT_EQ(LHttpsConnect(job, s, host.c_str(), 20000), c.result) << LSecureSocketGetTLSError(s);
    // The refusal comes from the handshake, with its reason.
    if (c.result != 0) {
      // The text is empty once the session is gone, so this also requires that a failed
      // LHttpsConnect leaves the session in s.
      EXPECT_STRNE(LSecureSocketGetTLSError(s), "");
    }
    if (c.result == 0) {
      // A second start on the same connection is refused.
      EXPECT_EQ(LSecureSocketStartTLS(job, s, 1000), 2);
    }
  }
}

TEST_F(SecureSocketTlsTest, LineReadsStopAtTheLineEnd) {
  Server server;
  ASSERT_TRUE(StartStandIn(server, s_folder, "localhost"));
  StoppableJob job;
  LSecureSocket s;
  const std::string host = "localhost:" + std::to_string(server.port);
  ASSERT_EQ(LHttpsConnect(job, s, host.c_str(), 20000), 0);
  const char request[] = "GET /hello HTTP/1.0\r\nHost: localhost\r\n\r\n";
  // One byte less than the array, so that the string's terminator is not sent.
  ASSERT_EQ(LSecureSocketSendAll(job, s, request, sizeof request - 1, 5000), 0);
  char line[256];
  size_t count = 0;
  ASSERT_EQ(LSecureSocketRecvLine(job, s, line, sizeof line, &count, "\n", 5000), 0);
  EXPECT_EQ(std::string(line, count), "HTTP/1.0 200 OK\r\n");
  char rest[256];
  uint64_t total = 0;
  // The remaining 33 bytes arrive whole only if the line read took nothing beyond its "\n". The
  // result is 0 although the buffer has room for 256, because the server's close ends the read.
  EXPECT_EQ(LSecureSocketRecvToEnd(job, s, rest, sizeof rest, &total, 5000), 0);
  EXPECT_EQ(std::string(rest, total), "Content-Length: 11\r\n\r\nhello world");
  // After the server's close a receive fails at once.
  EXPECT_EQ(LSecureSocketRecv(job, s, rest, sizeof rest, &count, 5000), 2);
}

TEST_F(SecureSocketTlsTest, SilentServerEndsAtTheTimeOutOrAtTheCancel) {
  // This peer never answers the handshake, so only the time-out or the cancel can end the connect.
  SilentListener listener;
  const std::string host = "127.0.0.1:" + std::to_string(listener.port);
  {
    StoppableJob job;
    LSecureSocket s;
    const int64_t begin = LMonotonicMs();
    EXPECT_EQ(LHttpsConnect(job, s, host.c_str(), 1000), 2);
    // The lower bound shows that the failure came from the time-out and not from a connection
    // refused at once.
    EXPECT_GE(LMonotonicMs() - begin, 900);
  }
  {
    StoppableJob job;
    LSecureSocket s;
    // Written by the stopper thread and read only after its join, so it needs no lock.
    int64_t stoppedAt = 0;
    std::thread stopper([&] {
      // The delay lets the connect get into its waiting before the cancel comes.
      LSleepMs(400);
      stoppedAt = LMonotonicMs();
      job.stop = true;
    });
    // With a whole minute allowed, an early return can only come from the cancel, and the result
    // has to be 1 and not 2.
    EXPECT_EQ(LHttpsConnect(job, s, host.c_str(), 60000), 1);
    // Taken before the join, so that waiting for the thread does not count.
    const int64_t ended = LMonotonicMs();
    stopper.join();
    // At the end of the 0.2 s wait under way, long before the minute.
    EXPECT_LT(ended - stoppedAt, 5000);
  }
}

}  // namespace
