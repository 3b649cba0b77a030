// The web request layer against the Python stand-in on 127.0.0.1.
// test-labels: net
#include "net/web_request.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <tuple>

#include "core/testing/test_support.h"
#include "core/threads/signal_object.h"
#include "net/net_test_support.h"

namespace {

using namespace movra_net_testing;

class WebRequestTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_folder = movra_testing::MakeTempFolder("movra-web");
    ASSERT_TRUE(MakeCertificates(s_folder));
    TrustTestAuthority(s_folder);
    s_plain = new Server;
    s_tls = new Server;
    ASSERT_TRUE(StartStandIn(*s_plain, s_folder));
    ASSERT_TRUE(StartStandIn(*s_tls, s_folder, "localhost", s_plain->port));
  }
  static void TearDownTestSuite() {
    delete s_plain;
    delete s_tls;
    movra_testing::RemoveTree(s_folder);
  }
  static std::string Plain(const char* path) { return "http://127.0.0.1:" + std::to_string(s_plain->port) + path; }
  static std::string Tls(const char* path, const char* scheme = "https") {
    return std::string(scheme) + "://localhost:" + std::to_string(s_tls->port) + path;
  }

  static std::string s_folder;
  static Server* s_plain;
  static Server* s_tls;
};
std::string WebRequestTest::s_folder;
Server* WebRequestTest::s_plain;
Server* WebRequestTest::s_tls;

TEST_F(WebRequestTest, GetIntoMemory) {
  StoppableJob job;
  LWebText response;
  int status = 0;
  // Mixed-case scheme: TLS; the Host header carries the name alone.
  LWebText query("a=1");
  ASSERT_EQ(LHttpGetToString(job, Tls("/echo/x", "Https").c_str(), &query, nullptr, &response, &status), 0);
  EXPECT_EQ(status, 201);
  EXPECT_NE(std::string(response.GetText()).find("\"path\": \"/echo/x?a=1\""), std::string::npos);
  EXPECT_NE(std::string(response.GetText()).find("\"host\": \"localhost\""), std::string::npos);
  LWebText none;
  ASSERT_EQ(LHttpGetToString(job, Tls("/echo/x").c_str(), &none, nullptr, &response, &status), 0);
  EXPECT_NE(std::string(response.GetText()).find("\"path\": \"/echo/x\""), std::string::npos);

  // A 404 fails but delivers its status and body.
  EXPECT_EQ(LHttpGetToString(job, Tls("/missing").c_str(), nullptr, nullptr, &response, &status), 2);
  EXPECT_EQ(status, 404);
  EXPECT_STREQ(response.GetText(), "{\"error\":\"no such file\"}");
  EXPECT_LE(job.progress, 0.95);
}

TEST_F(WebRequestTest, GetIntoFiles) {
  std::string noLength;
  for (int i = 0; i < 100; ++i) noLength += "body without length\n";
  struct Case {
    std::string url;
    bool follow;
    int result;
    const char* content;
  } cases[] = {
      {Plain("/nolength"), false, 0, noLength.c_str()},  // read to the close, complete
      {Tls("/dir/old.zip"), true, 0, "new file body"},
      {Tls("/dir/old.zip"), false, 2, nullptr},
      {Tls("/to-http"), true, 2, nullptr},  // never from https down to http
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const std::string file = s_folder + "/get";
    unlink(file.c_str());
    StoppableJob job;
    EXPECT_EQ(LHttpGetToFile(job, c.url.c_str(), nullptr, nullptr, file.c_str(), c.follow), c.result);
    struct stat info;
    if (c.result != 0) {
      EXPECT_NE(stat(file.c_str(), &info), 0);
    } else {
      EXPECT_EQ(movra_testing::ReadFile(file), c.content);
    }
  }
}

TEST_F(WebRequestTest, BodiesAndAnswers) {
  StoppableJob job;
  LWebText response;
  // Chunked answer: "5, hello, 0".
  LWebText body("payload");
  EXPECT_EQ(LHttpPost(job, Tls("/chunked").c_str(), nullptr, nullptr, &body, &response, "text/plain", 20000), 0);
  EXPECT_STREQ(response.GetText(), "hello");
  // Neither length nor chunks: the lines up to the first empty one.
  EXPECT_EQ(LHttpPost(job, Plain("/lines").c_str(), nullptr, nullptr, &body, &response, "text/plain", 20000), 0);
  EXPECT_STREQ(response.GetText(), "firstsecond");

  // The head and body the server saw.
  LWebText headers("Authorization: Bearer t\r\nX-Two: 2");
  EXPECT_EQ(LHttpPut(job, Tls("/echo/put").c_str(), nullptr, &headers, &body, &response, "application/json"), 0);
  const std::string kept = movra_testing::ReadFile(s_folder + "/last-request");
  EXPECT_EQ(kept.rfind("PUT /echo/put HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer t\r\nX-Two: 2\r\n"
                       "Content-Type: application/json\r\nContent-Length: 7\r\n\r\npayload",
                       0),
            0u)
      << kept;
  EXPECT_EQ(LHttpDelete(job, Tls("/echo/d").c_str(), nullptr, nullptr, &response), 0);
  EXPECT_NE(std::string(response.GetText()).find("\"method\": \"DELETE\""), std::string::npos);
  EXPECT_EQ(LHttpDelete(job, Tls("/missing").c_str(), nullptr, nullptr, &response), 2);

  // A file body streamed in pieces, with the upload status line.
  const std::string file = s_folder + "/upload.bin";
  std::string data(300000, 'a');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 131);
  movra_testing::WriteFile(file, data);
  ASSERT_EQ(
      LHttpPostFile(job, Tls("/sink").c_str(), nullptr, nullptr, file.c_str(), &response, "application/octet-stream"),
      0);
  const std::string digest = movra_testing::ReadCommand("sha256sum " + file + " | cut -c1-64 | tr -d '\\n'");
  EXPECT_EQ(response.GetText(), digest);
  EXPECT_EQ(job.status[1], "Uploading File... [292 of 292 KB]");
  EXPECT_EQ(LHttpPostFile(job, Tls("/sink").c_str(), nullptr, nullptr, (file + ".none").c_str(), &response, ""), 2);
}

// The deadline of a request with a body holds its whole answer: a header
// block that never ends (a line every 0.2 s, so no single wait runs out)
// fails at the deadline.
TEST_F(WebRequestTest, AnAnswerThatTricklesFailsAtTheDeadline) {
  StoppableJob job;
  LWebText body("payload"), response;
  const int64_t start = LMonotonicMs();
  EXPECT_EQ(LHttpPost(job, Tls("/trickle-headers").c_str(), nullptr, nullptr, &body, &response, "text/plain", 2000), 2);
  const int64_t took = LMonotonicMs() - start;
  EXPECT_GE(took, 1900);
  // Generous: the stand-in trickles for 30 s.
  EXPECT_LT(took, 15000);
}

// Bodies follow the stall rule at its real values: a download without a
// length that trickles a byte a second, and a file upload whose server
// never reads (its deadline, by its size, many minutes), each end about a
// minute after their last real progress, and the job hears why.
TEST_F(WebRequestTest, ABodyThatStallsEndsAfterAMinute) {
  const std::string big = s_folder + "/never-read.bin";
  movra_testing::WriteFile(big, std::string(32 << 20, 'u'));  // more than the sockets' buffers hold
  SilentListener silent;
  const std::string uploadUrl = "http://127.0.0.1:" + std::to_string(silent.port) + "/upload";
  const std::string file = s_folder + "/never-whole";
  StoppableJob downloadJob, uploadJob;
  int downloaded = 0, uploaded = 0;
  int64_t downloadMs = 0, uploadMs = 0;
  {
    StopAfter downloadGuard(downloadJob, 150000), uploadGuard(uploadJob, 150000);
    std::thread sender([&] {
      const int64_t start = LMonotonicMs();
      LWebText response;
      uploaded = LHttpPostFile(uploadJob, uploadUrl.c_str(), nullptr, nullptr, big.c_str(), &response,
                               "application/octet-stream");
      uploadMs = LMonotonicMs() - start;
    });
    const int64_t start = LMonotonicMs();
    downloaded = LHttpGetToFile(downloadJob, Tls("/trickle-nolength").c_str(), nullptr, nullptr, file.c_str(), false);
    downloadMs = LMonotonicMs() - start;
    sender.join();
  }
  struct stat info;
  EXPECT_NE(stat(file.c_str(), &info), 0);
  for (const auto& [result, job, spent] :
       {std::tie(downloaded, downloadJob, downloadMs), std::tie(uploaded, uploadJob, uploadMs)}) {
    EXPECT_EQ(result, 2);
    EXPECT_EQ(job.error, "The transfer stalled: fewer than 61440 bytes in 60 s.");
    EXPECT_GE(spent, 60000);
    EXPECT_LT(spent, 120000);
  }
}

// Header names are read without regard to case and with any blanks after
// the colon: ten bytes under a stated length of 20 are no whole answer,
// and under a length of 4 the body ends there.
TEST_F(WebRequestTest, TheLengthIsReadWhateverTheCaseOfItsName) {
  const struct {
    const char* line;     // percent-encoded as the stand-in takes it
    const char* content;  // null: the answer is incomplete
  } cases[] = {
      {"content-length:20", nullptr},
      {"CONTENT-LENGTH:%09%2020", nullptr},
      {"content-length:4", "0123"},
      {"Content-Length:%20%204", "0123"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string path = std::string("/length-named/") + c.line;
    StoppableJob job;
    LWebText response;
    int status = 0;
    const int r = LHttpGetToString(job, Plain(path.c_str()).c_str(), nullptr, nullptr, &response, &status);
    EXPECT_EQ(r, c.content ? 0 : 2);
    if (c.content) {
      EXPECT_STREQ(response.GetText(), c.content);
    }
    const std::string file = s_folder + "/named";
    unlink(file.c_str());
    EXPECT_EQ(LHttpGetToFile(job, Plain(path.c_str()).c_str(), nullptr, nullptr, file.c_str(), false),
              c.content ? 0 : 2);
    struct stat info;
    if (c.content) {
      EXPECT_EQ(movra_testing::ReadFile(file), c.content);
    } else {
      EXPECT_NE(stat(file.c_str(), &info), 0);
    }
  }
}

}  // namespace
