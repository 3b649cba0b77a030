// The YouTube client against the stand-in of testdata/cloud_stand_in.py,
// whose processing answers the test scripts poll by poll.
// test-labels: net
#include "net/youtube.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings/settings.h"
#include "net/cloud_retry.h"
#include "net/cloud_test_support.h"
#include "net/google_oauth.h"

namespace {

using namespace movra_cloud_testing;

// Keeps the reported fractions in order, so a test can look for a step in the middle as well as
// the last one.
class ProgressJob : public ErrorJob {
 public:
  void SetProgress(double fraction) override { steps.push_back(fraction); }
  std::vector<double> steps;
};

class YouTubeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_services = new CloudStandIn;
    ASSERT_TRUE(s_services->Start("movra-youtube"));
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(s_services->Leaks(), "");
    delete s_services;
  }
  void SetUp() override {
    s_services->Control(
        R"({"yt_polls": [], "yt_no_id": false, "yt_start_error": false, "yt_location": null, "faults": []})");
  }
  // Writes the video file anew and returns a record ready to upload. The title holds characters
  // that HTML escaping would change, and the 20 ms interval keeps tests with several polls short.
  static YouTubeUploadRecord Record() {
    YouTubeUploadRecord record;
    record.accessToken = "ya29.youtube-token";
    record.filePath = s_services->folder + "/video.mp4";
    std::string data(300000, 'v');
    // Multiplying by 7 alone would repeat every 256 bytes; i / 1000 shifts the pattern as the file
    // goes on. Byte 0 is 0 and byte 1024 is 1, so pieces joined at the wrong offset are likely to
    // show in the checksum.
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7 + i / 1000);
    movra_testing::WriteFile(record.filePath, data);
    record.title = "A & B <\"clip\">";
    record.description = "line one\nline two";
    record.tags = " one, two ,three";
    record.categoryId = "22";
    record.privacy = 2;
    record.pollIntervalMs = 20;
    return record;
  }
  static CloudStandIn* s_services;
};
CloudStandIn* YouTubeTest::s_services;

TEST(YouTubeMetadataTest, TextsGoAsJson) {
  YouTubeUploadRecord record;
  record.title = "A & B";
  record.description = "say \"hi\"";
  record.tags = " one, two ,three";
  record.categoryId = "22";
  // Compares the whole text, so the order of the members and the absence of spaces between them
  // are fixed here too. The blanks around " two " must be gone.
  EXPECT_EQ(YouTubeMakeMetadata(record),
            R"({"snippet":{"title":"A & B","description":"say \"hi\"","tags":["one","two","three"],)"
            R"("categoryId":"22"},"status":{"privacyStatus":"public"}})");
  // No tags must give an empty array, not an array holding one empty string.
  record.tags = "";
  record.privacy = 1;
  EXPECT_NE(YouTubeMakeMetadata(record).find(R"("tags":[],"categoryId":"22"},"status":{"privacyStatus":"private"})"),
            std::string::npos);
}

// Two polls are scripted: the first reports 3 of 4 parts, the second ends the processing. This
// covers the whole path from the start request to the watch link.
TEST_F(YouTubeTest, UploadIsFollowedToTheEndOfProcessing) {
  s_services->Control(R"({"yt_polls": [
      {"processingDetails": {"processingStatus": "processing",
                             "processingProgress": {"partsProcessed": "3", "partsTotal": "4"}}},
      {"processingDetails": {"processingStatus": "succeeded"}, "status": {"uploadStatus": "processed"}}]})");
  YouTubeUploadRecord record = Record();
  ProgressJob job;
  ASSERT_EQ(ProcessDataUploadYouTube(job, record, true), 0) << job.error;
  EXPECT_EQ(std::string(record.link), s_services->Url("/watch?v=vid-1"));
  // 3 / 4 has an exact binary value, so the step can be searched for with plain equality.
  EXPECT_NE(std::find(job.steps.begin(), job.steps.end(), 0.75), job.steps.end());
  EXPECT_EQ(job.steps.back(), 1.0);
  EXPECT_EQ(s_services->Seen("yt_polls"), "2");
  EXPECT_EQ(s_services->Seen("yt_video/size"), "300000");
  EXPECT_EQ(s_services->Seen("yt_video/sha256"),
            movra_testing::ReadCommand("sha256sum '" + record.filePath + "' | cut -c1-64 | tr -d '\\n'"));
  EXPECT_EQ(s_services->Seen("yt_start/length"), "300000");
  const std::string metadata = s_services->Seen("yt_start/metadata");
  EXPECT_NE(metadata.find("A & B <"), std::string::npos) << metadata;
  // The title has to travel as JSON text with its "&" as it is, not in the HTML form.
  EXPECT_EQ(metadata.find("&amp;"), std::string::npos) << metadata;
}

TEST_F(YouTubeTest, FailuresEndTheUpload) {
  // Each case gives the scripted answers, the beginning of the expected error and the number of
  // polls made before the end. "0" means that the upload ended before polling. The null entry
  // plays a video that is gone after it was seen processing, hence the second poll.
  struct Case {
    const char* control;
    const char* error;
    const char* polls;
  } cases[] = {
      {R"({"yt_polls": [{"processingDetails": {"processingStatus": "failed"}}]})",
       "YouTube processing failed. Please check the video page for more details: ", "1"},
      {R"({"yt_polls": [{"processingDetails": {"processingStatus": "terminated"}}]})",
       "YouTube processing failed. Please check the video page for more details: ", "1"},
      {R"({"yt_polls": [{"processingDetails": {"processingStatus": "succeeded"}, "status": {"uploadStatus": "deleted"}}]})",
       "The video was deleted on YouTube.", "1"},
      // Deleted while still processing: ended at once, not polled on.
      {R"({"yt_polls": [{"processingDetails": {"processingStatus": "processing"}, "status": {"uploadStatus": "deleted"}}]})",
       "The video was deleted on YouTube.", "1"},
      {R"({"yt_polls": [{"processingDetails": {"processingStatus": "processing"},
                         "status": {"uploadStatus": "rejected", "rejectionReason": "duplicate"}}]})",
       "Video is rejected by YouTube. Rejection reason: duplicate", "1"},
      {R"({"yt_polls": [{"processingDetails": {"processingStatus": "succeeded"},
                         "status": {"uploadStatus": "failed", "failureReason": "codec"}}]})",
       "Video uploading failed. Failure reason: codec", "1"},
      {R"({"yt_polls": [{"processingDetails": {"processingStatus": "succeeded"},
                         "status": {"uploadStatus": "rejected", "rejectionReason": "duplicate"}}]})",
       "Video is rejected by YouTube. Rejection reason: duplicate", "1"},
      {R"({"yt_polls": [{"processingDetails": {"processingStatus": "processing"}}, null]})",
       "YouTube processing failed. Please check the video page for more details: ", "2"},
      {R"({"yt_no_id": true, "yt_polls": [{"processingDetails": {"processingStatus": "processing"}}]})",
       "YouTube did not name the uploaded video.", "0"},
      {R"({"yt_start_error": true, "yt_polls": []})", "Could not start upload to YouTube.\n\nError code: quotaExceeded",
       "0"},
      // The upload address of another host never gets the token.
      {R"({"yt_location": "https://127.0.0.2:9/upload", "yt_polls": []})", "Could not start upload to YouTube.", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    // The framework runs SetUp once for the test, not once for each case. Without this call a
    // setting such as yt_no_id would still hold in the next case and end it too early.
    SetUp();
    s_services->Control(c.control);
    YouTubeUploadRecord record = Record();
    ErrorJob job;
    EXPECT_EQ(ProcessDataUploadYouTube(job, record, true), 2);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // Some messages go on with the watch link, which the table leaves out.
    EXPECT_EQ(job.error.rfind(c.error, 0), 0u) << job.error;
    EXPECT_EQ(s_services->Seen("yt_polls"), c.polls);
  }
}

// The session of the upload survives a connection cut in the middle, a
// busy answer with Retry-After and an access token that ran out: it is
// asked what it holds and the rest follows, byte for byte; a busy answer
// to a poll is polled again.
TEST_F(YouTubeTest, UploadGoesOnAfterACutABusyAnswerAndAnExpiredToken) {
  // The renewal after the 401 reads the refresh token and its scopes from the stored settings, so
  // both must be there before the upload starts.
  ASSERT_TRUE(LUserSettingSetPassword(kYouTubeAuthCache, "RefreshToken", "1//refresh-youtube-test"));
  ASSERT_TRUE(GoogleOAuthStoreScopes(kYouTubeAuthCache, kGoogleScopesYouTube));
  // Four faults are lined up: the first PUT is cut after 100000 bytes, later ones are answered 503
  // and 401, and a poll is answered 503. The check on faults_hit makes sure that all four were
  // met.
  s_services->Control(std::string(R"({"refresh": "ok", "refresh_tokens": ["1//refresh-youtube-test"],)") +
                      R"( "refresh_scope": ")" + kGoogleScopesYouTube + R"(", "yt_polls": [)" +
                      R"({"processingDetails": {"processingStatus": "succeeded"}, "status": {"uploadStatus": "processed"}}],)" +
                      R"( "faults": [{"method": "PUT", "path": "/upload/youtube/v3/videos", "cut": 100000},)" +
                      R"( {"method": "PUT", "path": "/upload/youtube/v3/videos", "status": 503, "retry_after": "2"},)" +
                      R"( {"method": "PUT", "path": "/upload/youtube/v3/videos", "status": 401},)" +
                      R"( {"method": "GET", "path": "/youtube/v3/videos", "status": 503, "retry_after": "0"}]})");
  // Both counters run on across tests, so only their growth during this upload is compared.
  const int refreshes = atoi(s_services->Seen("refresh_count").c_str());
  const int faults = atoi(s_services->Seen("faults_hit").c_str());
  YouTubeUploadRecord record = Record();
  RetryJob job;
  const int64_t start = LMonotonicMs();
  ASSERT_EQ(ProcessDataUploadYouTube(job, record, true), 0) << job.error;
  EXPECT_GE(LMonotonicMs() - start, 2000);  // the Retry-After was kept
  // The busy answer to the first poll was polled again.
  EXPECT_EQ(atoi(s_services->Seen("faults_hit").c_str()) - faults, 4);
  // The poll that met the fault is not counted, so the one scripted answer is the only poll seen.
  EXPECT_EQ(s_services->Seen("yt_polls"), "1");
  EXPECT_EQ(s_services->Seen("yt_video/sha256"),
            movra_testing::ReadCommand("sha256sum '" + record.filePath + "' | cut -c1-64 | tr -d '\\n'"));
  // One refresh exactly: the upload may renew its token a single time, and the polls after it use
  // the renewed one.
  EXPECT_EQ(atoi(s_services->Seen("refresh_count").c_str()), refreshes + 1);
  EXPECT_TRUE(job.SawStatus("Waiting to retry"));
  // The asks and the rest of the file, the last with the renewed token.
  const std::string seen = s_services->SeenText();
  // This range asks the session how much it holds, without sending data. The cut left 100000 bytes
  // there, so the rest is 100000-299999: both ends are included, which makes 200000 bytes.
  EXPECT_NE(seen.find("\"range\": \"bytes */300000\""), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"range\": \"bytes 100000-299999/300000\", \"token\": \"ya29.renewed"), std::string::npos)
      << seen;
  EXPECT_EQ(std::string(record.link), s_services->Url("/watch?v=vid-1"));
}

TEST_F(YouTubeTest, AnUploadThatStaysBusyEndsWithTheServersAnswer) {
  // The fault has to last for at least kLCloudRetryMaxTries answers, or the upload would get
  // through in the end. If that constant grows beyond 9, "times" must grow with it. A Retry-After
  // of 0 keeps the test short.
  s_services->Control(
      R"({"faults": [{"method": "PUT", "path": "/upload/youtube/v3/videos", "status": 503, "retry_after": "0", "times": 9,)"
      R"( "body": {"error": {"code": 503, "message": "Backend Error"}}}]})");
  const int faults = atoi(s_services->Seen("faults_hit").c_str());
  YouTubeUploadRecord record = Record();
  RetryJob job;
  EXPECT_EQ(ProcessDataUploadYouTube(job, record, true), 2);
  // The server's own body must reach the user after the general message, and the last check shows
  // that the client gave up after the policy's number of tries.
  EXPECT_EQ(job.error,
            "The video could not be uploaded to YouTube.\n\n"
            "The server answered 503: {\"error\": {\"code\": 503, \"message\": \"Backend Error\"}}");
  EXPECT_EQ(atoi(s_services->Seen("faults_hit").c_str()) - faults, kLCloudRetryMaxTries);
}

TEST_F(YouTubeTest, PollingHasABound) {
  s_services->Control(R"({"yt_polls": [{"processingDetails": {"processingStatus": "processing"}}]})");
  YouTubeUploadRecord record = Record();
  record.pollLimitSeconds = 1;
  ErrorJob job;
  EXPECT_EQ(ProcessDataUploadYouTube(job, record, true), 2);
  EXPECT_EQ(job.error.rfind("YouTube did not finish processing the video in time.", 0), 0u) << job.error;
  // One second at 20 ms leaves room for up to about 50 polls. Asking for more than 2 shows that
  // polling went on, without failing on a slow machine.
  EXPECT_GT(atoi(s_services->Seen("yt_polls").c_str()), 2);
}

}  // namespace
