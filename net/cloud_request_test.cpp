// One exchange of the cloud clients against servers on 127.0.0.1: the
// Python stand-in of testdata/stand_in.py (TLS with the test's authority)
// and a bare HTTP/1.1 server of the test that sends its answer byte by byte.
// A request has one deadline, from its connection to the end of its
// answer, however slowly its header lines or its body trickle in.
// test-labels: net
#include "net/cloud_request.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/testing/test_support.h"
#include "core/threads/signal_object.h"
#include "net/net_test_support.h"

namespace {

using namespace movra_net_testing;

class CloudRequestTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_folder = movra_testing::MakeTempFolder("movra-cloud-request");
    ASSERT_TRUE(MakeCertificates(s_folder));
    TrustTestAuthority(s_folder);
    s_tls = new Server;
    ASSERT_TRUE(StartStandIn(*s_tls, s_folder, "localhost"));
  }
  static void TearDownTestSuite() {
    delete s_tls;
    movra_testing::RemoveTree(s_folder);
  }
  static std::string Tls(const char* path) { return "https://localhost:" + std::to_string(s_tls->port) + path; }

  static std::string s_folder;
  static Server* s_tls;
};
std::string CloudRequestTest::s_folder;
Server* CloudRequestTest::s_tls;

// Answers one request with head, then sends body one byte every 100 ms
// until it is out or the client goes.
class TricklingServer {
 public:
  TricklingServer(std::string head, std::string body)
      : m_head(std::move(head)), m_body(std::move(body)), m_thread([this] { Run(); }) {}
  ~TricklingServer() {
    m_stop = true;
    shutdown(m_listener.Fd(), SHUT_RDWR);
    m_thread.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_listener.port) + "/answer"; }

 private:
  void Run() {
    const int fd = accept(m_listener.Fd(), nullptr, nullptr);
    if (fd < 0) return;
    // The request ends with its empty line (it has no body).
    std::string request;
    char c;
    while (request.find("\r\n\r\n") == std::string::npos && recv(fd, &c, 1, 0) == 1) request += c;
    bool sent = send(fd, m_head.data(), m_head.size(), MSG_NOSIGNAL) == ssize_t(m_head.size());
    for (size_t i = 0; sent && !m_stop && i < m_body.size(); ++i) {
      sent = send(fd, &m_body[i], 1, MSG_NOSIGNAL) == 1;
      LSleepMs(100);
    }
    close(fd);
  }
  SilentListener m_listener;
  std::string m_head, m_body;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

TEST_F(CloudRequestTest, AnswersArriveWhole) {
  struct Case {
    const char* path;
    const char* body;
  } cases[] = {
      {"/hello", "hello world"},
      {"/chunked", "hello"},
      {"/empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    StoppableJob job;
    LCloudAnswer answer;
    ASSERT_EQ(LCloudRequestText(job, "GET", Tls(c.path).c_str(), nullptr, nullptr, &answer, 20000), 0)
        << answer.failure.GetText();
    EXPECT_EQ(answer.status, 200);
    EXPECT_STREQ(answer.body.GetText(), c.body);
  }
  // A body without a length runs to the close.
  StoppableJob job;
  LCloudAnswer answer;
  ASSERT_EQ(LCloudRequestText(job, "GET", Tls("/nolength").c_str(), nullptr, nullptr, &answer, 20000), 0);
  std::string expected;
  for (int i = 0; i < 100; ++i) expected += "body without length\n";
  EXPECT_EQ(answer.body.GetText(), expected);
}

TEST_F(CloudRequestTest, AHeaderThatNeverEndsFailsAtTheTimeOut) {
  // The stand-in sends a header line every 0.2 s for 30 s: no single wait
  // runs out, only the whole header's deadline does.
  StoppableJob job;
  LCloudAnswer answer;
  const int64_t start = LMonotonicMs();
  EXPECT_EQ(LCloudRequestText(job, "GET", Tls("/trickle-headers").c_str(), nullptr, nullptr, &answer, 2000), 2);
  const int64_t took = LMonotonicMs() - start;
  EXPECT_GE(took, 2000);
  EXPECT_LT(took, 15000);
  EXPECT_EQ(std::string(answer.failure.GetText()),
            "No whole answer came from localhost:" + std::to_string(s_tls->port) + " within 2 s.");
  // The request's reason stays in the answer; the job's error is the caller's.
  EXPECT_EQ(job.error, "");
}

TEST_F(CloudRequestTest, ABodyThatTricklesFailsAtTheTimeOut) {
  // 600 bytes, one every 100 ms: a minute, where the time-out is 2 s.
  const std::string body(600, 'x');
  for (const char* head :
       {"HTTP/1.1 200 OK\r\nContent-Length: 600\r\n\r\n", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
        "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"}) {
    SCOPED_TRACE(head);
    const bool chunked = strstr(head, "chunked") != nullptr;
    TricklingServer server(head, chunked ? "258\r\n" + body + "\r\n0\r\n\r\n" : body);
    StoppableJob job;
    LCloudAnswer answer;
    const int64_t start = LMonotonicMs();
    EXPECT_EQ(LCloudRequestText(job, "GET", server.Url().c_str(), nullptr, nullptr, &answer, 2000), 2);
    const int64_t took = LMonotonicMs() - start;
    EXPECT_GE(took, 2000);
    EXPECT_LT(took, 15000);
    EXPECT_NE(std::string(answer.failure.GetText()).find("within 2 s."), std::string::npos) << answer.failure.GetText();
    EXPECT_STREQ(answer.body.GetText(), "");
  }
  // Quick enough, the same server's answer arrives whole.
  TricklingServer server("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", "hello");
  StoppableJob job;
  LCloudAnswer answer;
  ASSERT_EQ(LCloudRequestText(job, "GET", server.Url().c_str(), nullptr, nullptr, &answer, 20000), 0)
      << answer.failure.GetText();
  EXPECT_STREQ(answer.body.GetText(), "hello");
}

// A token answer has tens of seconds; a transfer's part a call's time plus
// its bytes at the slowest rate a transfer is given.
TEST(CloudDeadlines, FitTheKindOfRequest) {
  EXPECT_GE(kLCloudTokenDeadlineMs, 10000);
  EXPECT_LE(kLCloudTokenDeadlineMs, 60000);
  struct Case {
    uint64_t bytes;
    int64_t ms;
  } cases[] = {
      {0, kLCloudCallDeadlineMs},
      {1, kLCloudCallDeadlineMs},  // a part of a millisecond
      {32768, kLCloudCallDeadlineMs + 1000},
      {49152, kLCloudCallDeadlineMs + 1500},
      {uint64_t(5) << 20, kLCloudCallDeadlineMs + 160000},
      {uint64_t(150) << 20, kLCloudCallDeadlineMs + 4800000},
      {uint64_t(1) << 50, INT32_MAX},  // no overflow
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(LCloudTransferDeadlineMs(c.bytes), c.ms);
  }
  // A body's pieces count together.
  const char text[] = "metadata";
  std::vector<LCloudBodyPiece> body(2);
  body[0].data = text;
  body[0].length = 16384;
  body[1].fd = 0;
  body[1].length = 16384;
  EXPECT_EQ(LCloudTransferDeadlineMs(body), kLCloudCallDeadlineMs + 1000);
}

// The deadline holds the whole exchange, not only the answer: a server
// that takes the connection but never finishes the handshake, and one that
// never reads the request's body, fail the request at its deadline.
TEST_F(CloudRequestTest, TheDeadlineHoldsTheWholeExchange) {
  SilentListener silent;
  const std::string port = std::to_string(silent.port);
  const std::string body(32 << 20, 'b');  // more than the sockets' buffers hold
  struct Case {
    std::string url;
    const std::string* body;
    std::string failure;
  } cases[] = {
      {"https://127.0.0.1:" + port + "/token", nullptr, "No connection to 127.0.0.1:" + port + " was made within 2 s."},
      {"http://127.0.0.1:" + port + "/upload", &body, "could be sent to 127.0.0.1:" + port + " within 2 s."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    StoppableJob job;
    LCloudAnswer answer;
    LStringLongTemplate<char> text;
    if (c.body) text.Append(c.body->data(), c.body->size());
    const int64_t start = LMonotonicMs();
    EXPECT_EQ(LCloudRequestText(job, "POST", c.url.c_str(), nullptr, c.body ? &text : nullptr, &answer, 2000), 2);
    const int64_t took = LMonotonicMs() - start;
    EXPECT_GE(took, 1900);
    // Generous: the handshake waited 40 s, and each 64 KiB of the body 120 s.
    EXPECT_LT(took, 15000);
    EXPECT_NE(std::string(answer.failure.GetText()).find(c.failure), std::string::npos) << answer.failure.GetText();
    EXPECT_FALSE(answer.certificateRefused);
  }
}

// Bodies follow the stall rule at its real values, within deadlines of
// many minutes: a request body the server never reads, and an answer
// without a length that trickles 10 bytes a second, each end about a
// minute after their last real progress, and the failure says so.
TEST_F(CloudRequestTest, ABodyThatStallsEndsAfterAMinute) {
  SilentListener silent;
  const std::string silentHost = "127.0.0.1:" + std::to_string(silent.port);
  const std::string big(32 << 20, 'b');  // more than the sockets' buffers hold
  LStringLongTemplate<char> upload;
  upload.Append(big.data(), big.size());
  // 1500 bytes, one every 100 ms: two and a half minutes.
  TricklingServer trickling("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", std::string(1500, 'x'));
  const std::string tricklingHost = trickling.Url().substr(7, trickling.Url().find('/', 7) - 7);
  StoppableJob uploadJob, answerJob;
  LCloudAnswer uploadAnswer, tricklingAnswer;
  int uploaded = 0, answered = 0;
  int64_t uploadMs = 0, answerMs = 0;
  {
    StopAfter uploadGuard(uploadJob, 150000), answerGuard(answerJob, 150000);
    std::thread sender([&] {
      const int64_t start = LMonotonicMs();
      uploaded = LCloudRequestText(uploadJob, "POST", ("http://" + silentHost + "/upload").c_str(), nullptr, &upload,
                                   &uploadAnswer, LCloudTransferDeadlineMs(big.size()));
      uploadMs = LMonotonicMs() - start;
    });
    const int64_t start = LMonotonicMs();
    answered = LCloudRequestText(answerJob, "GET", trickling.Url().c_str(), nullptr, nullptr, &tricklingAnswer,
                                 LCloudTransferDeadlineMs(uint64_t(1) << 30));
    answerMs = LMonotonicMs() - start;
    sender.join();
  }
  EXPECT_EQ(uploaded, 2);
  const std::string sentFailure = uploadAnswer.failure.GetText();
  EXPECT_EQ(sentFailure.rfind("Only ", 0), 0u) << sentFailure;
  EXPECT_NE(sentFailure.find(" of 33554432 bytes could be sent to " + silentHost +
                             ", then the transfer stalled: fewer than 61440 bytes in 60 s."),
            std::string::npos)
      << sentFailure;
  EXPECT_EQ(answered, 2);
  EXPECT_EQ(std::string(tricklingAnswer.failure.GetText()),
            "No whole answer came from " + tricklingHost + ": the transfer stalled: fewer than 61440 bytes in 60 s.");
  EXPECT_STREQ(tricklingAnswer.body.GetText(), "");
  for (const int64_t spent : {uploadMs, answerMs}) {
    EXPECT_GE(spent, 60000);
    EXPECT_LT(spent, 120000);
  }
}

TEST_F(CloudRequestTest, AStopEndsTheWaitForTheAnswer) {
  StoppableJob job;
  LCloudAnswer answer;
  std::thread stopper([&] {
    LSleepMs(500);
    job.stop = true;
  });
  const int64_t start = LMonotonicMs();
  EXPECT_EQ(LCloudRequestText(job, "GET", Tls("/trickle-headers").c_str(), nullptr, nullptr, &answer, 60000), 1);
  stopper.join();
  EXPECT_LT(LMonotonicMs() - start, 10000);
}

}  // namespace
