// The Vimeo client against the stand-in of testdata/cloud_stand_in.py,
// whose tus endpoint appends to one file, refuses a PATCH at another
// offset, and can break a connection in the middle of a body or repeat the
// old offset.
// test-labels: net
#include "net/vimeo.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "net/cloud_test_support.h"

namespace {

using namespace movra_cloud_testing;

class VimeoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_services = new CloudStandIn;
    ASSERT_TRUE(s_services->Start("movra-vimeo"));
    ASSERT_TRUE(s_services->InstallBrowser());
    ASSERT_TRUE(LCloudSetCredential(LCloudCredential::VimeoClientId, "vimeo-client-id"));
    ASSERT_TRUE(LCloudSetCredential(LCloudCredential::VimeoClientSecret, "vimeo-client-secret"));
  }
  static void TearDownTestSuite() {
    // Neither the client secret nor a token is in a file of the user in
    // the clear, nor on a command line.
    EXPECT_EQ(s_services->Leaks(), "");
    delete s_services;
  }
  void SetUp() override { s_services->Control(R"({"tus_stall": 0, "tus_drop_after": null, "faults": []})"); }
  static int Counter(const char* name) { return atoi(s_services->Seen(name).c_str()); }
  // The request only points into the string, so file must outlive it.
  static VimeoUploadRequest Request(const std::string& file) {
    VimeoUploadRequest request;
    request.accessToken = "vimeo-token";
    request.filePath = file.c_str();
    request.name = "clip";
    return request;
  }
  static std::string File(const char* name, size_t size) {
    const std::string path = s_services->folder + "/" + name;
    std::string data(size, 0);
    // The pattern repeats every 256 bytes but shifts by one at each 4096: byte 0 is 0, byte 256 is
    // 0 again, byte 4096 is 1. A block written 4096 bytes off therefore shows up in the
    // comparison.
    for (size_t i = 0; i < size; ++i) data[i] = char(i * 31 + i / 4096);
    movra_testing::WriteFile(path, data);
    return path;
  }
  static int Count(const std::string& what) {
    const std::string text = s_services->SeenText();
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  static CloudStandIn* s_services;
};
CloudStandIn* VimeoTest::s_services;

// Follows one code through its whole life: obtained, exchanged, checked, stored, refused on a
// second exchange and cleared.
TEST_F(VimeoTest, SignInExchangeAndCheck) {
  ErrorJob job;
  std::string code, verifier;
  ASSERT_EQ(s_services->SignIn(
                job, [&] { return VimeoAuthorize(job, code, verifier); }, [](const std::string& u) { return u; }),
            0)
      << job.error;
  EXPECT_EQ(s_services->Seen("auth[0]/redirect_uri"), "kov.movra://vimeoauth");
  EXPECT_EQ(s_services->Seen("auth[0]/state").size(), 43u);
  std::string token;
  ASSERT_EQ(VimeoExchangeCode(job, token, code.c_str(), verifier.c_str()), 0);
  EXPECT_EQ(token.rfind("vimeo-", 0), 0u);
  EXPECT_EQ(VimeoVerifyToken(job, token.c_str()), 0);
  EXPECT_EQ(VimeoVerifyToken(job, "other"), 2);
  ASSERT_TRUE(VimeoSaveAuth(code.c_str(), token.c_str()));
  std::string storedCode, storedToken;
  VimeoLoadAuth(storedCode, storedToken);
  EXPECT_EQ(storedToken, token);
  // The code is used once.
  EXPECT_EQ(VimeoExchangeCode(job, token, code.c_str(), verifier.c_str()), 2);
  ASSERT_TRUE(VimeoClearAuth());
  VimeoLoadAuth(storedCode, storedToken);
  EXPECT_EQ(storedToken, "");
  // A redirect of another sign-in.
  ErrorJob forged;
  EXPECT_EQ(s_services->SignIn(
                forged, [&] { return VimeoAuthorize(forged, code, verifier); },
                [](std::string u) { return u.replace(u.find("state=") + 6, 2, "zz"); }),
            2);
  EXPECT_EQ(forged.error, kLOAuth2WrongState);
}

// The empty file needs no PATCH, since the loop is never entered, yet the closing HEAD still has
// to confirm 0 bytes. The whole file is far below the chunk limit and goes in one.
TEST_F(VimeoTest, UploadsResumeFromTheConfirmedOffset) {
  struct Case {
    const char* name;
    size_t size;
    const char* control;
    int result;
    int patches;
  } cases[] = {
      {"empty.mp4", 0, "{}", 0, 0},
      {"whole.mp4", 3000000, "{}", 0, 1},
      // Broken after 1 MB: the rest goes on a new connection from there.
      {"broken.mp4", 3000000, R"({"tus_drop_after": 1000000})", 0, 2},
      // Three answers that do not advance end the upload.
      {"stalled.mp4", 3000000, R"({"tus_stall": 1})", 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework calls this once per test, not per case; without it the broken connection of
    // one case would still be set for the next.
    SetUp();
    s_services->Control(c.control);
    const int before = Count("\"offset\"");
    const std::string file = File(c.name, c.size);
    VimeoUploadRequest request;
    request.accessToken = "vimeo-token";
    request.filePath = file.c_str();
    request.name = "A & B";
    ErrorJob job;
    std::string link;
    EXPECT_EQ(VimeoUploadFile(job, request, &link), c.result) << job.error;
    EXPECT_EQ(Count("\"offset\"") - before, c.patches);
    if (c.result == 0) {
      EXPECT_EQ(link, s_services->Url("/12345"));
      // Comparing the bytes shows that resuming neither skipped nor repeated any part of the file.
      EXPECT_EQ(movra_testing::ReadFile(s_services->folder + "/tus.bin"), movra_testing::ReadFile(file));
    }
  }
  EXPECT_NE(s_services->SeenText().find("\"name\": \"A & B\""), std::string::npos);
}

// A busy answer with Retry-After, then a cut: the server's offset (HEAD)
// says where to go on, and the video arrives whole.
TEST_F(VimeoTest, BusyAnswersAndCutsAreTriedAgain) {
  s_services->Control(R"({"faults": [{"method": "PATCH", "path": "/tus/", "status": 503, "retry_after": "1"},)"
                      R"( {"method": "PATCH", "path": "/tus/", "cut": 700000}]})");
  const std::string file = File("busy.mp4", 2000000);
  // Both counters run on through the suite, so their values before the upload are needed for the
  // differences below.
  const int heads = Counter("tus_heads"), faults = Counter("faults_hit");
  RetryJob job;
  const int64_t start = LMonotonicMs();
  std::string link;
  ASSERT_EQ(VimeoUploadFile(job, Request(file), &link), 0) << job.error;
  // The first fault asks for a wait of one second, which the retry has to respect.
  EXPECT_GE(LMonotonicMs() - start, 1000);
  EXPECT_EQ(Counter("faults_hit") - faults, 2);
  EXPECT_EQ(Counter("tus_heads") - heads, 3);  // after each failure, and the closing one
  EXPECT_TRUE(job.SawStatus("Waiting to retry"));
  EXPECT_EQ(movra_testing::ReadFile(s_services->folder + "/tus.bin"), movra_testing::ReadFile(file));
  // After the cut the server holds 700000 of 2000000 bytes, so the last PATCH must start there and
  // carry the remaining 1300000.
  EXPECT_NE(s_services->SeenText().find("{\"offset\": 700000, \"length\": 1300000}"), std::string::npos);
}

// Covers both places where a 401 can come, creating the video and sending a chunk. The 500 is
// repeated often enough to outlast the retries, while the single 413 must end the upload at once:
// a second try would have met no fault.
TEST_F(VimeoTest, FailuresSayWhatHappened) {
  const std::string file = File("refused.mp4", 1000);
  struct Case {
    const char* faults;
    const char* error;
  } cases[] = {
      // Vimeo's tokens cannot be renewed.
      {R"([{"method": "PATCH", "path": "/tus/", "status": 401}])", kVimeoSignInAgain},
      {R"([{"method": "POST", "path": "/me/videos", "status": 401}])", kVimeoSignInAgain},
      {R"([{"method": "POST", "path": "/me/videos", "status": 500, "retry_after": "0", "times": 9}])",
       "The video could not be created on Vimeo.\n\nThe server answered 500: {\"error\": \"stand-in fault 500\"}"},
      {R"([{"method": "PATCH", "path": "/tus/", "status": 413, "body": {"error": "too large"}}])",
       "The video could not be uploaded to Vimeo.\n\nThe server answered 413: {\"error\": \"too large\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    s_services->Control(std::string(R"({"faults": )") + c.faults + "}");
    RetryJob job;
    EXPECT_EQ(VimeoUploadFile(job, Request(file), nullptr), 2);
    // The whole text is compared, so the user sees both what failed and what the server answered.
    EXPECT_EQ(job.error, c.error);
  }
}

// Cancel during the wait before a retry ends the upload at once, and the
// video made for it is deleted.
TEST_F(VimeoTest, CancelDeletesTheVideo) {
  s_services->Control(R"({"faults": [{"method": "PATCH", "path": "/tus/", "status": 503, "retry_after": "60"}]})");
  const std::string file = File("cancelled.mp4", 100000);
  const std::string token = "vimeo-" + std::string(32, 'c');
  VimeoUploadRequest request = Request(file);
  request.accessToken = token.c_str();
  // No video has been deleted so far, which ties the id found at the end to this upload.
  ASSERT_EQ(s_services->Seen("vimeo_deleted[0]/id"), "");
  RetryJob job;
  std::thread stopper([&] {
    // Stops only once the retry wait has been announced, so the cancel lands in that wait and not
    // in a transfer.
    ASSERT_TRUE(job.WaitForStatus("Waiting to retry"));
    job.Stop();
  });
  EXPECT_EQ(VimeoUploadFile(job, request, nullptr), 1);
  // Taken before the join, so the time the other thread needs to finish is not counted.
  const int64_t ended = LMonotonicMs();
  stopper.join();
  // The stop, then the one short DELETE on the loopback: long before the
  // minute the retry was to wait.
  EXPECT_LT(ended - job.stopMs, 10000);
  EXPECT_EQ(s_services->Seen("vimeo_deleted[0]/id"), "12345");
  // A stop is not a failure and must leave no error text behind.
  EXPECT_EQ(job.error, "");
}

TEST_F(VimeoTest, PasswordPrivacyWithoutPasswordSendsNothing) {
  const std::string file = File("private.mp4", 100);
  const int created = Count("\"upload\"");
  VimeoUploadRequest request;
  request.accessToken = "vimeo-token";
  request.filePath = file.c_str();
  request.privacy = 3;
  ErrorJob job;
  EXPECT_EQ(VimeoUploadFile(job, request, nullptr), 2);
  EXPECT_EQ(job.error, "A password is needed to protect the video with a password.");
  // An unchanged count shows that the refusal came before the request that creates the video.
  EXPECT_EQ(Count("\"upload\""), created);
  // The same request with only the password added goes through, so nothing else in it was the
  // obstacle.
  request.password = "pw";
  EXPECT_EQ(VimeoUploadFile(job, request, nullptr), 0);
  EXPECT_NE(s_services->SeenText().find("\"view\": \"password\""), std::string::npos);
}

// An empty password is treated like a missing one, and both must give a reason. Privacy 0 and 7
// stand for all values without a view of their own.
TEST(VimeoTextTest, PrivacyViewsAndTusHeaderLines) {
  struct Case {
    int privacy;
    const char* password;
    const char* view;
  } cases[] = {{1, nullptr, "nobody"}, {2, nullptr, "contacts"}, {3, "secret", "password"}, {3, "", nullptr},
               {3, nullptr, nullptr},  {0, nullptr, "anybody"},  {7, nullptr, "anybody"}};
  for (const auto& c : cases) {
    VimeoUploadRequest r;
    r.privacy = c.privacy;
    r.password = c.password;
    std::string error;
    const char* view = VimeoUploadPrivacyView(r, &error);
    if (c.view) {
      EXPECT_STREQ(view, c.view);
    } else {
      EXPECT_EQ(view, nullptr);
      EXPECT_FALSE(error.empty());
    }
  }
  // The name matches in any case and needs no blank after the colon. The largest 64-bit number is
  // accepted and the next one refused, as are a sign, trailing text, a missing number and the
  // other header's name.
  const struct {
    const char* line;
    bool ok;
    uint64_t value;
  } lines[] = {{"Upload-Offset: 5368709120", true, 5368709120ull},
               {"upload-offset:7", true, 7},
               {"Upload-Offset: 18446744073709551615", true, UINT64_MAX},
               {"Upload-Offset: 18446744073709551616", false, 0},
               {"Upload-Offset: -1", false, 0},
               {"Upload-Offset: 12x", false, 0},
               {"Upload-Offset:", false, 0},
               {"Upload-Length: 9", false, 0}};
  for (const auto& l : lines) {
    uint64_t value = 0;
    EXPECT_EQ(TusParseUploadOffset(&value, l.line), l.ok) << l.line;
    // Refused lines expect 0, the value set before the call, because the parser must not write on
    // failure.
    EXPECT_EQ(value, l.value) << l.line;
  }
  uint64_t length = 0;
  EXPECT_TRUE(TusParseUploadLength(&length, "Upload-Length: 9"));
  EXPECT_EQ(length, 9u);
}

}  // namespace
