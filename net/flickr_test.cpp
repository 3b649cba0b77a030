// The Flickr client against the stand-in of testdata/cloud_stand_in.py,
// which checks every OAuth 1.0 signature the way the standard computes it.
// test-labels: net
#include "net/flickr.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "net/cloud_test_support.h"

namespace {

using namespace movra_cloud_testing;

class FlickrTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_services = new CloudStandIn;
    ASSERT_TRUE(s_services->Start("movra-flickr"));
    ASSERT_TRUE(s_services->InstallBrowser());
    ASSERT_TRUE(LCloudSetCredential(LCloudCredential::FlickrApiKey, "flickr-key"));
    ASSERT_TRUE(LCloudSetCredential(LCloudCredential::FlickrApiSecret, "flickr-secret"));
  }
  static void TearDownTestSuite() {
    // The leak check needs the running object, so it comes before the delete.
    EXPECT_EQ(s_services->Leaks(), "");
    delete s_services;
  }
  // An upload of file by the user the stand-in signed in (the caller
  // closes request.fd).
  static FlickrUploadRequest SignedRequest(FlickrPhotoInfo* photo, const std::string& file) {
    FlickrUploadRequest request;
    request.authToken = "72157-flickr-access";
    request.authTokenSecret = "flickr-ts";
    // The id is given in its plain form here, so the link shows whether FlickrUploadFile encodes
    // the "@".
    request.userId = "12@N00";
    request.photo = photo;
    request.fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    return request;
  }
  static CloudStandIn* s_services;
};
CloudStandIn* FlickrTest::s_services;

TEST_F(FlickrTest, SignInThroughTheBrowser) {
  FlickrClient client;
  FlickrClientInit(&client, nullptr, nullptr);
  ErrorJob job;
  // The second function passes the redirect on unchanged, which makes this the ordinary sign-in.
  ASSERT_EQ(s_services->SignIn(
                job, [&] { return FlickrAuthorize(&client, job); }, [](const std::string& u) { return u; }),
            0)
      << job.error;
  EXPECT_STREQ(client.token, "72157-flickr-access");
  EXPECT_STREQ(client.tokenSecret, "flickr-ts");
  EXPECT_STREQ(client.userId, "12%4000N");  // as it stands
  // The client was left at its default permission, 1, which has to reach the authorize page as
  // "write".
  EXPECT_EQ(s_services->Seen("auth[0]/perms"), "write");
  // A redirect for another request token is refused.
  ErrorJob forged;
  // The 12 skips "oauth_token=", so the first three characters of the token become "xx9". The rest
  // of the redirect, verifier included, stays valid, so the refusal can only come from the token
  // comparison.
  EXPECT_EQ(s_services->SignIn(
                forged, [&] { return FlickrAuthorize(&client, forged); },
                [](std::string u) { return u.replace(u.find("oauth_token=") + 12, 3, "xx9"); }),
            2);
  EXPECT_EQ(forged.error, "Couldn't parse access token from response.");
}

TEST_F(FlickrTest, UploadsAreSignedAndJudgedByTheirAnswer) {
  const std::string file = s_services->folder + "/clip.mp4";
  std::string data(200000, 0);
  // The factor 13 is odd, so the pattern runs through all 256 byte values, zeros and line breaks
  // among them. Handling the file as text would change its checksum.
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 13);
  movra_testing::WriteFile(file, data);
  // "fail98" carries an error code and gets its text from the table; "nolength_garbage" has no XML
  // at all, so the server's answer is quoted instead. The two "nolength" cases show that the
  // content of the answer decides, not how its length was given.
  struct Case {
    const char* answer;
    int result;
    const char* error;
    bool link;
  } cases[] = {
      {"ok", 0, "", true},
      {"fail98", 2, "Login failed / Invalid auth token", false},
      {"nolength_ok", 0, "", true},
      {"nolength_garbage", 2, "Upload has failed.\n\nThe server answered 200: <html>busy</html>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    s_services->Control(std::string("{\"flickr_answer\": \"") + c.answer + "\"}");
    FlickrPhotoInfo photo;
    // The blank and the "&" differ between the raw body and the signed parameters, so a mix-up of
    // the two would fail the signature or the title check.
    photo.title = "a b&c";
    photo.tags = "one two";
    // Content type 3 selects the video wording, which the first status line is compared with
    // below.
    photo.contentType = 3;
    photo.isFriend = 1;
    snprintf(photo.fileName, sizeof photo.fileName, "%s", "clip.mp4");
    FlickrUploadRequest request = SignedRequest(&photo, file);
    ErrorJob job;
    EXPECT_EQ(FlickrUploadFile(job, request), c.result);
    close(request.fd);
    EXPECT_EQ(job.error, c.error);
    EXPECT_EQ(request.link, c.link ? s_services->Url("/photos/12%40N00/5551") : "");
    EXPECT_EQ(s_services->Seen("flickr/signature_ok"), "true");
    EXPECT_EQ(s_services->Seen("flickr/fields/title"), "a b&c");
    EXPECT_EQ(s_services->Seen("flickr/fields/is_friend"), "1");
    EXPECT_EQ(s_services->Seen("flickr/sha256"),
              movra_testing::ReadCommand("sha256sum '" + file + "' | cut -c1-64 | tr -d '\\n'"));
    EXPECT_EQ(job.status[0], "Uploading video to Flickr server");
  }
}

// A busy service (503 with Retry-After) gets the upload again, signed
// afresh; one that stays busy, or breaks the connection, is named.
TEST_F(FlickrTest, BusyAnswersAreTriedAgainAndFailuresNamed) {
  const std::string file = s_services->folder + "/busy.jpg";
  std::string data(150000, 0);
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 17 + 3);
  movra_testing::WriteFile(file, data);
  // The first two faults pass after another try: one busy answer, and a connection cut after 20000
  // of more than 150000 bytes. The third stays busy for nine requests, more than the upload is
  // willing to make, and the 401 has to end in an error that quotes the server.
  struct Case {
    const char* faults;
    int result;
    const char* error;
  } cases[] = {
      {R"([{"method": "POST", "path": "/services/upload/", "status": 503, "retry_after": "1"}])", 0, ""},
      {R"([{"method": "POST", "path": "/services/upload/", "cut": 20000}])", 0, ""},
      {R"([{"method": "POST", "path": "/services/upload/", "status": 503, "retry_after": "0", "times": 9,)"
       R"( "body": "Service Unavailable"}])",
       2, "Upload has failed.\n\nThe server answered 503: \"Service Unavailable\""},
      {R"([{"method": "POST", "path": "/services/upload/", "status": 401, "body": "oauth_problem=token_rejected"}])", 2,
       "Upload has failed.\n\nThe server answered 401: \"oauth_problem=token_rejected\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    s_services->Control(std::string(R"({"flickr_answer": "ok", "faults": )") + c.faults + "}");
    FlickrPhotoInfo photo;
    photo.title = "busy";
    snprintf(photo.fileName, sizeof photo.fileName, "%s", "busy.jpg");
    FlickrUploadRequest request = SignedRequest(&photo, file);
    RetryJob job;
    EXPECT_EQ(FlickrUploadFile(job, request), c.result);
    close(request.fd);
    EXPECT_EQ(job.error, c.error);
    // Only the successful cases look at the stored upload: the second try must have read the file
    // from its start again and carried a valid signature.
    if (c.result == 0) {
      EXPECT_TRUE(job.SawStatus("Waiting to retry"));
      EXPECT_EQ(s_services->Seen("flickr/signature_ok"), "true");
      EXPECT_EQ(s_services->Seen("flickr/sha256"),
                movra_testing::ReadCommand("sha256sum '" + file + "' | cut -c1-64 | tr -d '\\n'"));
    }
  }
}

// Repairs one request step by step, so each call gets past the check that stopped the one before.
// This pins the order of the checks: in the first call the descriptor is invalid too, yet the
// token is what gets named.
TEST_F(FlickrTest, RequestsRefusedBeforeSending) {
  FlickrPhotoInfo photo;
  FlickrUploadRequest request;
  request.photo = &photo;
  ErrorJob job;
  EXPECT_EQ(FlickrUploadFile(job, request), 2);
  EXPECT_EQ(job.error, "Invalid authenticated token");
  request.authToken = "t";
  request.authTokenSecret = "s";
  request.userId = "u";
  const std::string empty = s_services->folder + "/empty.jpg";
  // The file opens without trouble, so its size of zero is the only reason for the refusal.
  movra_testing::WriteFile(empty, "");
  request.fd = open(empty.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(FlickrUploadFile(job, request), 2);
  EXPECT_EQ(job.error, "File is invalid");
  close(request.fd);
  // The missing secret is noticed before the file is looked at, so the descriptor closed above
  // plays no part in this call.
  ASSERT_TRUE(LCloudSetCredential(LCloudCredential::FlickrApiSecret, ""));
  EXPECT_EQ(FlickrUploadFile(job, request), 2);
  EXPECT_EQ(job.error, kLCloudNotAvailable);
  // The settings are shared by the suite, so without this the tests that run later would find the
  // service not available.
  ASSERT_TRUE(LCloudSetCredential(LCloudCredential::FlickrApiSecret, "flickr-secret"));
}

// Covers the functions that only work on text; they need no server, so this is a plain test
// outside the fixture.
TEST(FlickrTextTest, AnswersAndFields) {
  char out[260];
  // Starts at a value the parser would not leave, so the 98 below must have been written by the
  // call.
  int code = -1;
  EXPECT_FALSE(FlickrParseResponse("<rsp stat=\"fail\"><err code=\"98\" msg=\"m\"/></rsp>", "photoid", out, &code));
  EXPECT_EQ(code, 98);
  FlickrErrorText(code, out);
  EXPECT_STREQ(out, "Login failed / Invalid auth token");
  FlickrErrorText(7, out);
  EXPECT_STREQ(out, "Unknown error");
  EXPECT_TRUE(FlickrParseResponse("<?xml version=\"1.0\"?><rsp stat=\"ok\"><photoid>42</photoid></rsp>", "photoid", out,
                                  &code));
  EXPECT_STREQ(out, "42");
  // A page without "rsp" fails with code 0, the case in which the upload quotes the server's
  // answer.
  EXPECT_FALSE(FlickrParseResponse("<html/>", "photoid", out, &code));
  EXPECT_EQ(code, 0);
  // The shorter name "oauth_token" comes first and must not be taken for the longer one.
  EXPECT_TRUE(FlickrTokenAnswerValue("oauth_callback_confirmed=true&oauth_token=a&oauth_token_secret=b",
                                     "oauth_token_secret", out));
  EXPECT_STREQ(out, "b");
  // The nameless pair in the middle stops the search before it gets to the token.
  EXPECT_FALSE(FlickrTokenAnswerValue("a=1&=2&oauth_token=x", "oauth_token", out));
  // A token that does not fit whole is refused, not shortened.
  const std::string fits(259, 't'), tooLong(260, 't');
  // With its closing zero, a value of 259 bytes exactly fills the 260 of out; one more byte leaves
  // it empty.
  EXPECT_TRUE(FlickrTokenAnswerValue(("oauth_token=" + fits + "&x=1").c_str(), "oauth_token", out));
  EXPECT_EQ(out, fits);
  EXPECT_FALSE(FlickrTokenAnswerValue(("oauth_token=" + tooLong + "&x=1").c_str(), "oauth_token", out));
  EXPECT_STREQ(out, "");
  // The parameters start non-empty so that the joining "&" is tested as well.
  LStringLongTemplate<char> body, parameters("x=1");
  FlickrAddFormField(body, "B", parameters, "title", "a b&c");
  EXPECT_STREQ(body.GetText(), "--B\nContent-Disposition: form-data; name=\"title\"\n\na b&c\n");
  EXPECT_STREQ(parameters.GetText(), "x=1&title=a%20b%26c");
}

}  // namespace
