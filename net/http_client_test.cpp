// The one-shot HTTP client against the Python stand-in on 127.0.0.1 (plain
// and TLS with the test's own authority), and its URL helpers.
// test-labels: net
#include "net/http_client.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/testing/test_support.h"
#include "core/threads/signal_object.h"
#include "net/net_test_support.h"

namespace {

using namespace movra_net_testing;

class HttpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_folder = movra_testing::MakeTempFolder("movra-http");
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
  static std::string Tls(const char* path) { return "https://localhost:" + std::to_string(s_tls->port) + path; }
  static bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
  }

  static std::string s_folder;
  static Server* s_plain;
  static Server* s_tls;
};
std::string HttpClientTest::s_folder;
Server* HttpClientTest::s_plain;
Server* HttpClientTest::s_tls;

TEST(HttpUrlTest, SplitResolveAndParent) {
  char host[260], path[1024];
  LSplitHostAndPath("https://cam.example:8443/a/b?c=1", host, path, sizeof path);
  EXPECT_STREQ(host, "cam.example:8443");
  EXPECT_STREQ(path, "/a/b?c=1");
  LSplitHostAndPath("http://cam.example", host, path, sizeof path);
  EXPECT_STREQ(host, "cam.example");
  EXPECT_STREQ(path, "");

  struct Case {
    const char* base;
    const char* location;
    const char* result;
  } cases[] = {
      {"http://h/dir/file", "x", "http://h/dir/x"},
      {"http://h/dir/sub/file", "../x", "http://h/dir/x"},
      {"http://h/dir/sub/file", "./x?q=1", "http://h/dir/sub/x?q=1"},
      {"https://h:8443/dir/old.zip", "/new/file.zip", "https://h:8443/new/file.zip"},
      {"https://h/a/b", "/c/../d", "https://h/d"},
      {"http://h/a?x=1", "?y=2", "http://h/a?y=2"},
      {"http://h", "x", "http://h/x"},
      {"http://h/a", "//other/b", "http://other/b"},
      {"http://h/a", "ftp://elsewhere/f", "ftp://elsewhere/f"},
      // A relative reference whose query carries an address.
      {"https://h/login", "/next?to=http://other/x", "https://h/next?to=http://other/x"},
      {"https://h/a/b", "c?u=https://o/", "https://h/a/c?u=https://o/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.location);
    LStringLongTemplate<char> out;
    ASSERT_TRUE(LUrlResolveRelative(&out, c.base, c.location));
    EXPECT_STREQ(out.GetText(), c.result);
  }
  LStringLongTemplate<char> out;
  EXPECT_FALSE(LUrlResolveRelative(&out, "no-scheme/path", "x"));

  // Redirects that may be followed: web addresses with a host, never from
  // TLS down to plain http.
  struct Redirect {
    const char* base;
    bool tls;
    const char* location;
    const char* target;  // "" refused
    bool toTls;
  } redirects[] = {
      {"https://h/a", true, "/b", "https://h/b", true},
      {"https://h/a", true, "http://h/b", "", false},
      {"http://h/a", false, "https://s/b", "https://s/b", true},
      {"http://h/a", false, "HTTP://s/b", "HTTP://s/b", false},
      {"https://h/a", true, "javascript:alert(1)", "", false},
      {"http://h/a", false, "file:///etc/passwd", "", false},
      {"https://h/a", true, "https:///x", "", false},
      {"https://h/a", true, "", "", false},
      {"https://h/login", true, "/next?to=http://other/x", "https://h/next?to=http://other/x", true},
  };
  for (const Redirect& r : redirects) {
    SCOPED_TRACE(std::string(r.base) + " -> " + r.location);
    LStringLongTemplate<char> target;
    bool toTls = !r.toTls;
    EXPECT_EQ(LHttpRedirectTarget(r.base, r.tls, r.location, &target, &toTls), r.target[0] ? 0 : 2);
    EXPECT_STREQ(target.GetText(), r.target);
    if (r.target[0]) {
      EXPECT_EQ(toTls, r.toTls);
    }
  }

  char parent[260];
  EXPECT_TRUE(LUrlParent(parent, "http://h/a/b/"));
  EXPECT_STREQ(parent, "http://h/a");
  EXPECT_TRUE(LUrlParent(parent, "http://h"));
  EXPECT_STREQ(parent, "");
  EXPECT_FALSE(LUrlParent(parent, "http://"));

  LStringLongTemplate<char> boundary("abc");
  LMakeUniqueBoundary("no such text", &boundary);
  EXPECT_STREQ(boundary.GetText(), "abc");
  LMakeUniqueBoundary("xxabcxx", &boundary);
  EXPECT_EQ(std::string("xxabcxx").find(boundary.GetText()), std::string::npos);
  EXPECT_EQ(std::string(boundary.GetText()).rfind("abc", 0), 0u);
}

TEST_F(HttpClientTest, GetToMemory) {
  StoppableJob job;
  char small[16];
  // The buffer is the answer's maximum: a longer answer is no success.
  EXPECT_EQ(LHttpGetToMemory(job, Plain("/hello").c_str(), small, sizeof small, 20000), 2);
  EXPECT_STREQ(small, "");
  EXPECT_NE(job.error.find("larger than the 15 bytes allowed"), std::string::npos) << job.error;
  char fits[64];
  ASSERT_EQ(LHttpGetToMemory(job, Plain("/hello").c_str(), fits, sizeof fits, 20000), 0);
  EXPECT_STREQ(fits, "HTTP/1.0 200 OK\r\nContent-Length: 11\r\n\r\nhello world");
  char buffer[4096];
  ASSERT_EQ(LHttpsGetToMemory(job, Tls("/nolength").c_str(), buffer, sizeof buffer, 20000), 0);
  EXPECT_EQ(strlen(buffer), strlen("HTTP/1.0 200 OK\r\n\r\n") + 2000);
  // A server that takes the request and never answers: a failure, not an
  // empty success.
  SilentListener silent;
  const std::string url = "http://127.0.0.1:" + std::to_string(silent.port) + "/x";
  EXPECT_EQ(LHttpGetToMemory(job, url.c_str(), buffer, sizeof buffer, 400), 2);
  EXPECT_STREQ(buffer, "");
}

TEST_F(HttpClientTest, DownloadsAndRedirects) {
  struct Case {
    std::string url;
    bool follow;
    int result;
    const char* content;  // null: no file may be left
  } cases[] = {
      {Plain("/dir/old.zip"), true, 0, "new file body"},
      {Tls("/dir/old.zip"), true, 0, "new file body"},
      {Tls("/dir/sub/up"), true, 0, "x body"},
      {Plain("/dir/old.zip"), false, 2, nullptr},
      {Plain("/twice"), true, 2, nullptr},  // a second 3xx
      {Tls("/to-http"), true, 2, nullptr},  // https -> http is refused
      {Plain("/lower"), false, 0, "0123"},  // a lower-case length bounds the body
      {Tls("/empty"), false, 0, ""},
      {Plain("/missing"), false, 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const std::string file = s_folder + "/download";
    unlink(file.c_str());
    StoppableJob job;
    const bool tls = c.url.rfind("https", 0) == 0;
    const int r = tls ? LHttpsDownloadToFile(job, c.url.c_str(), file.c_str(), c.follow)
                      : LHttpDownloadToFile(job, c.url.c_str(), file.c_str(), c.follow);
    EXPECT_EQ(r, c.result);
    if (c.content) {
      EXPECT_EQ(movra_testing::ReadFile(file), c.content);
    } else {
      EXPECT_FALSE(Exists(file));
    }
  }
}

TEST_F(HttpClientTest, MultipartUploadIsReadByPythonsEmailParser) {
  const std::string big = s_folder + "/big.bin";
  std::string data(5 * 1024 * 1024, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char((i * 7919) >> 3);
  movra_testing::WriteFile(big, data);
  const std::string empty = s_folder + "/empty.txt";
  movra_testing::WriteFile(empty, "");
  for (const std::string& path : {big, empty}) {
    SCOPED_TRACE(path);
    StoppableJob job;
    int status = 0;
    const bool isEmpty = path == empty;
    ASSERT_EQ(LHttpPostMultipartFile(job, Plain("/upload").c_str(), path.c_str(), isEmpty ? "e.txt" : "big.bin",
                                     isEmpty ? "text/plain" : "application/octet-stream", &status, 20000),
              0);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(movra_testing::ReadFile(s_folder + "/upload"), isEmpty ? "" : data);
    const std::string answer = movra_testing::ReadFile(s_folder + "/last-request");
    if (isEmpty) {
      const std::string partHead = std::string("--") + kLHttpMultipartBoundary +
                                   "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"e.txt\"\r\n"
                                   "Content-Type: text/plain\r\n\r\n";
      EXPECT_NE(answer.find("Content-Length: " + std::to_string(partHead.size() + 35) + "\r\n"), std::string::npos);
    } else {
      EXPECT_DOUBLE_EQ(job.progress, 1.0);
    }
  }
  // A name that would break the part head is refused before anything goes out.
  StoppableJob job;
  int status = 0;
  EXPECT_EQ(
      LHttpPostMultipartFile(job, Plain("/upload").c_str(), empty.c_str(), "a\"\r\nX: y", "text/plain", &status, 20000),
      2);
}

TEST_F(HttpClientTest, RequestsWithBodies) {
  StoppableJob job;
  ASSERT_EQ(LHttpPostForm(job, Plain("/echo").c_str(), "a=1&b=two", 20000), 0);
  // The answer is not read: wait for the stand-in to have kept the request.
  std::string kept;
  for (int i = 0; i < 1000 && kept.find("a=1&b=two") == std::string::npos; ++i) {
    LSleepMs(10);
    kept = movra_testing::ReadFile(s_folder + "/last-request");
  }
  EXPECT_NE(kept.find("Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 9\r\n\r\na=1&b=two"),
            std::string::npos);

  int status = 0;
  LByteBuffer response;
  const char body[] = "{\"x\":1}";
  ASSERT_EQ(LHttpsRequest(job, "PUT", Tls("/echo/put").c_str(), "X-Test: yes", body, sizeof body - 1, &status, response,
                          20000, 20000, 1 << 20),
            0);
  EXPECT_EQ(status, 201);
  const std::string answer(reinterpret_cast<const char*>(response.data), response.size);
  EXPECT_NE(answer.find("\"method\": \"PUT\""), std::string::npos);
  EXPECT_NE(answer.find("\"x-test\": \"yes\""), std::string::npos);
  EXPECT_NE(answer.find("\"body\": \"{\\\"x\\\":1}\""), std::string::npos);

  // A body without a length is read to the close.
  ASSERT_EQ(
      LHttpsRequest(job, "GET", Tls("/nolength").c_str(), nullptr, nullptr, 0, &status, response, 20000, 20000, 2000),
      0);
  EXPECT_EQ(response.size, 2000u);
}

// A header block that never ends (a line every 0.2 s) fails at the header
// deadline, in memory answers and in downloads.
TEST_F(HttpClientTest, TrickledHeadersEndAtTheDeadline) {
  for (const bool download : {false, true}) {
    SCOPED_TRACE(download);
    StoppableJob job;
    LHttpLimits limits;
    limits.headerMs = 1500;
    const std::string file = s_folder + "/trickled";
    const int64_t start = LMonotonicMs();
    int r = 2;
    if (download) {
      r = LHttpsDownloadToFile(job, Tls("/trickle-headers").c_str(), file.c_str(), false, limits);
    } else {
      LSecureSocket s;
      ASSERT_EQ(LHttpsConnect(job, s, ("localhost:" + std::to_string(s_tls->port)).c_str(), 20000), 0);
      const char request[] = "GET /trickle-headers HTTP/1.0\r\nHost: localhost\r\n\r\n";
      ASSERT_EQ(LSecureSocketSendAll(job, s, request, sizeof request - 1, 20000), 0);
      int status = 0;
      LByteBuffer response;
      r = LHttpReadResponse(job, s, &status, response, limits);
    }
    const int64_t spent = LMonotonicMs() - start;
    EXPECT_EQ(r, 2);
    EXPECT_GE(spent, 1500);
    // The server goes on for 30 s; the idle time-out alone would wait for it.
    EXPECT_LT(spent, 15000);
    EXPECT_NE(job.error.find("header"), std::string::npos) << job.error;
    EXPECT_FALSE(Exists(file));
  }
}

// With a failure to fill, a download says which host failed and why, and
// the job hears nothing; a body of 1000 bytes that trickles (5 bytes a
// second) ends by the stall rule (its window set short here), long before
// the body's own limit.
TEST_F(HttpClientTest, ADownloadSaysWhichHostFailedAndWhy) {
  const std::string refusing = "127.0.0.1:" + std::to_string(FreePort());
  const std::string host = "localhost:" + std::to_string(s_tls->port);
  LHttpLimits limits;
  limits.transferFloorMs = 1500;
  limits.bodyMs = 30000;
  limits.stallWindowMs = 1500;
  const int deadlineMs = limits.stallWindowMs;
  const struct {
    std::string url;
    std::string failure;  // empty: the download succeeds
  } cases[] = {
      {"https://" + refusing + "/hello", refusing + ": could not connect (Connection refused)"},
      {Tls("/missing"), host + ": answered 404 Not Found"},
      {Tls("/trickle-body"), host + ": stalled: fewer than 1536 bytes in 1.5 s"},
      {Tls("/hello"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const std::string file = s_folder + "/told";
    unlink(file.c_str());
    StoppableJob job;
    std::string failure = "from before";
    const int64_t start = LMonotonicMs();
    const int r = LHttpsDownloadToFile(job, c.url.c_str(), file.c_str(), false, limits, &failure);
    const int64_t spent = LMonotonicMs() - start;
    EXPECT_EQ(r, c.failure.empty() ? 0 : 2);
    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(job.error, "");
    EXPECT_EQ(Exists(file), c.failure.empty());
    if (c.url.find("trickle") != std::string::npos) {
      EXPECT_GE(spent, deadlineMs);
      EXPECT_LT(spent, limits.bodyMs / 2);
    }
  }
}

// Header names are read without regard to case, and the blanks after the
// colon may be none or several spaces and tabs: the stated length is
// known, so ten bytes under a length of 20 are an incomplete download
// (not a whole one read to the close), and under a length of 4 the body
// ends there; in memory answers too.
TEST_F(HttpClientTest, TheLengthIsReadWhateverTheCaseOfItsName) {
  const std::string host = "127.0.0.1:" + std::to_string(s_plain->port);
  const struct {
    const char* line;     // percent-encoded as the stand-in takes it
    const char* content;  // null: the download is incomplete
  } cases[] = {
      {"content-length:%2020", nullptr},       {"CONTENT-LENGTH:%2020", nullptr}, {"Content-Length:20", nullptr},
      {"cOnTeNt-LeNgTh:%09%20%0920", nullptr}, {"content-length:4", "0123"},      {"CONTENT-LENGTH:%20%204", "0123"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string path = std::string("/length-named/") + c.line;
    const std::string file = s_folder + "/named";
    unlink(file.c_str());
    StoppableJob job;
    std::string failure;
    const int r = LHttpDownloadToFile(job, Plain(path.c_str()).c_str(), file.c_str(), false,
                                      LHttpLimits{kLHttpDefaultMaxDownload}, &failure);
    if (c.content) {
      EXPECT_EQ(r, 0) << failure;
      EXPECT_EQ(movra_testing::ReadFile(file), c.content);
    } else {
      EXPECT_EQ(r, 2);
      EXPECT_EQ(failure, host + ": the connection ended after 10 of 20 bytes");
      EXPECT_FALSE(Exists(file));
    }
    int status = 0;
    LByteBuffer response;
    const int m = LHttpsRequest(job, "GET", Tls(path.c_str()).c_str(), nullptr, nullptr, 0, &status, response, 20000,
                                20000, 1 << 20);
    if (c.content) {
      EXPECT_EQ(m, 0);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(response.data), response.size), c.content);
    } else {
      EXPECT_EQ(m, 2);
    }
  }
}

// A body that stays below the least rate ends by the stall rule whatever
// its length, in downloads (which say which host and why) and in memory
// answers: one byte a second without a length and under a stated 1 GiB,
// against a window set to 2 s (whose least bytes shrink with it to 2048).
// Without the rule the first held for an hour, the second for nine.
TEST_F(HttpClientTest, ATricklingBodyEndsByTheStallRuleWhateverItsLength) {
  const std::string host = "localhost:" + std::to_string(s_tls->port);
  LHttpLimits limits;
  limits.maxBody = uint64_t(2) << 30;
  limits.stallWindowMs = 2000;
  for (const char* path : {"/trickle-nolength", "/trickle-huge"}) {
    for (const bool download : {true, false}) {
      SCOPED_TRACE(std::string(path) + (download ? " download" : " in memory"));
      StoppableJob job;
      const std::string file = s_folder + "/stalled";
      std::string failure;
      const int64_t start = LMonotonicMs();
      int r = 2;
      {
        StopAfter guard(job, 40000);
        if (download) {
          r = LHttpsDownloadToFile(job, Tls(path).c_str(), file.c_str(), false, limits, &failure);
        } else {
          LSecureSocket s;
          ASSERT_EQ(LHttpsConnect(job, s, host.c_str(), 20000), 0);
          const std::string request = std::string("GET ") + path + " HTTP/1.0\r\nHost: localhost\r\n\r\n";
          ASSERT_EQ(LSecureSocketSendAll(job, s, request.data(), request.size(), 20000), 0);
          int status = 0;
          LByteBuffer response;
          r = LHttpReadResponse(job, s, &status, response, limits);
        }
      }
      const int64_t spent = LMonotonicMs() - start;
      EXPECT_EQ(r, 2);
      EXPECT_GE(spent, limits.stallWindowMs);
      EXPECT_LT(spent, 30000);
      if (download) {
        EXPECT_EQ(failure, host + ": stalled: fewer than 2048 bytes in 2 s");
        EXPECT_EQ(job.error, "");
        EXPECT_FALSE(Exists(file));
      } else {
        EXPECT_EQ(job.error, "The transfer stalled: fewer than 2048 bytes in 2 s.");
      }
    }
  }
}

// The rule at its real values: a download without a length that trickles
// a byte a second, and an upload whose server never reads, each end about
// a minute after their last real progress, with the reason.
TEST_F(HttpClientTest, ATransferBelowTheLeastRateEndsAfterAMinute) {
  const std::string big = s_folder + "/never-read.bin";
  movra_testing::WriteFile(big, std::string(32 << 20, 'u'));  // more than the sockets' buffers hold
  SilentListener silent;
  const std::string uploadUrl = "http://127.0.0.1:" + std::to_string(silent.port) + "/upload";
  const std::string file = s_folder + "/never-whole";
  StoppableJob downloadJob, uploadJob;
  std::string failure;
  int downloaded = 0, uploaded = 0;
  int64_t downloadMs = 0, uploadMs = 0;
  {
    StopAfter downloadGuard(downloadJob, 150000), uploadGuard(uploadJob, 150000);
    std::thread upload([&] {
      const int64_t start = LMonotonicMs();
      int status = 0;
      uploaded = LHttpPostMultipartFile(uploadJob, uploadUrl.c_str(), big.c_str(), "big.bin",
                                        "application/octet-stream", &status, 300000);
      uploadMs = LMonotonicMs() - start;
    });
    const int64_t start = LMonotonicMs();
    downloaded = LHttpDownloadToFile(downloadJob, Plain("/trickle-nolength").c_str(), file.c_str(), false,
                                     LHttpLimits{kLHttpDefaultMaxDownload}, &failure);
    downloadMs = LMonotonicMs() - start;
    upload.join();
  }
  EXPECT_EQ(downloaded, 2);
  EXPECT_EQ(failure, "127.0.0.1:" + std::to_string(s_plain->port) + ": stalled: fewer than 61440 bytes in 60 s");
  EXPECT_FALSE(Exists(file));
  EXPECT_EQ(uploaded, 2);
  EXPECT_EQ(uploadJob.error, "The transfer stalled: fewer than 61440 bytes in 60 s.");
  for (const int64_t spent : {downloadMs, uploadMs}) {
    EXPECT_GE(spent, kLHttpStallWindowMs);
    EXPECT_LT(spent, 2 * kLHttpStallWindowMs);
  }
}

// The stall rule on a clock the test gives, at its real values: the least
// bytes (61440) in any 60 s from the body's start on.
TEST(HttpStallWatch, EndsTheFirstWindowWithFewerThanTheLeastBytes) {
  constexpr int64_t kStart = 1000000;
  const struct {
    const char* what;
    std::vector<std::pair<int64_t, uint64_t>> bytes;  // (ms after the start, count)
    int64_t deadline;                                 // ms after the start
  } cases[] = {
      {"nothing", {}, 60000},
      {"one byte short in the first minute", {{59000, 61439}}, 60000},
      {"the least bytes just in time, then nothing", {{59999, 61440}}, 59999 + 60000},
      {"a burst, then nothing", {{5000, 10 << 20}}, 65000},
      // Any window, not one after the other: a byte after a burst does not
      // keep it going.
      {"a burst, then a byte", {{5000, 100000}, {30000, 1}}, 65000},
      {"the least bytes in pieces", {{10000, 20480}, {30000, 20480}, {50000, 20480}}, 10000 + 60000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LHttpStallWatch watch(kStart);
    for (const auto& [ms, count] : c.bytes) {
      ASSERT_FALSE(watch.IsStalled(kStart + ms));
      watch.Add(kStart + ms, count);
    }
    EXPECT_EQ(watch.GetDeadlineMs(), kStart + c.deadline);
    EXPECT_FALSE(watch.IsStalled(kStart + c.deadline - 1));
    EXPECT_TRUE(watch.IsStalled(kStart + c.deadline));
  }
  // A link a little above the least rate goes on for an hour; one a little
  // below stalls at the end of the first minute.
  for (const uint64_t perSecond : {1100u, 900u}) {
    SCOPED_TRACE(perSecond);
    LHttpStallWatch watch(kStart);
    int64_t stalledAt = -1;
    for (int64_t ms = 1000; ms <= 3600000 && stalledAt < 0; ms += 1000) {
      if (watch.IsStalled(kStart + ms)) stalledAt = ms;
      watch.Add(kStart + ms, perSecond);
    }
    EXPECT_EQ(stalledAt, perSecond > 1024 ? -1 : 60000);
  }
  LHttpStallWatch watch(kStart);
  EXPECT_EQ(watch.GetLeastBytes(), 61440u);
  EXPECT_EQ(watch.Describe(), "stalled: fewer than 61440 bytes in 60 s");
  // A window of 0 never stalls.
  EXPECT_FALSE(LHttpStallWatch(kStart, 0).IsStalled(INT64_MAX - 1));
}

// A 16 MB body without a length: the block doubles, so it is made a few
// times and its bytes are copied less than twice in all.
TEST_F(HttpClientTest, BodyWithoutLengthGrowsGeometrically) {
  const uint64_t size = 16 << 20;
  StoppableJob job;
  int status = 0;
  LByteBuffer response;
  const LByteBufferStatistics before = LByteBufferGetStatistics();
  ASSERT_EQ(LHttpsRequest(job, "GET", Tls(("/nolength/" + std::to_string(size)).c_str()).c_str(), nullptr, nullptr, 0,
                          &status, response, 20000, 20000, 32 << 20),
            0);
  const LByteBufferStatistics after = LByteBufferGetStatistics();
  ASSERT_EQ(response.size, size);
  size_t wrong = 0;
  for (uint64_t i = 0; i < size; ++i) wrong += response.data[i] != uint8_t(i);
  EXPECT_EQ(wrong, 0u);
  EXPECT_LE(after.reallocations - before.reallocations, 12u);
  EXPECT_LT(after.bytesCopied - before.bytesCopied, 2 * size);
  // Room for one more piece at most doubled.
  EXPECT_LE(response.capacity, 2 * (size + 65536 + 1));
}

// A body larger than the maximum its caller chose fails with a text that
// says so, with a length and without, in memory and as a download (whose
// file is then removed); a body of exactly the maximum is taken.
TEST_F(HttpClientTest, BodyOverTheMaximumFails) {
  struct Case {
    const char* path;
    uint64_t maximum;
    int result;
  } cases[] = {
      {"/big/100000", 50000, 2},     {"/nolength/100000", 50000, 2},  {"/big/100000", 100000, 0},
      {"/nolength/100000", 100000, 0}, {"/nolength/100000", 99999, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.maximum));
    for (const bool download : {false, true}) {
      StoppableJob job;
      const std::string file = s_folder + "/limited";
      unlink(file.c_str());
      int r = 2;
      if (download) {
        LHttpLimits limits;
        limits.maxBody = c.maximum;
        r = LHttpsDownloadToFile(job, Tls(c.path).c_str(), file.c_str(), false, limits);
      } else {
        int status = 0;
        LByteBuffer response;
        r = LHttpsRequest(job, "GET", Tls(c.path).c_str(), nullptr, nullptr, 0, &status, response, 20000, 20000,
                          c.maximum);
        if (r == 0) {
          EXPECT_EQ(response.size, 100000u);
        }
      }
      EXPECT_EQ(r, c.result) << download;
      if (c.result != 0) {
        EXPECT_NE(job.error.find("larger than the " + std::to_string(c.maximum) + " bytes allowed"),
                  std::string::npos)
            << job.error;
        EXPECT_FALSE(Exists(file));
      } else if (download) {
        EXPECT_EQ(movra_testing::ReadFile(file).size(), 100000u);
      }
    }
  }
}

}  // namespace
