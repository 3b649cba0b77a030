// The services' answers as the clients read them: the documented shapes,
// and values a lying or broken peer sends.
#include "net/cloud_answers.h"

#include <gtest/gtest.h>

namespace {

TEST(CloudAnswers, TokenLifetimesAreBelievedOnlyWithinTenYears) {
  // What Dropbox's and Vimeo's reader (JSON numbers) and Google's (the
  // light reader's texts) make of each value.
  const struct {
    // Pasted into the body as it stands, so the escaped quotes in one case make its value a JSON
    // string.
    const char* expiresIn;
    // The two readers differ on two cases: a quoted 3600 counts only for Google, and 36.5 is cut
    // to 36 only by the JSON number reader.
    int64_t lifetime, google;
  } cases[] = {{"3599", 3599, 3599},
               {"14400", 14400, 14400},
               {"0", 0, 0},
               {"-5", 0, 0},
               {"400000000", 0, 0},
               {"99999999999999999999", 0, 0},
               {"1e30", 0, 0},
               {"\"3600\"", 0, 3600},
               {"36.5", 36, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expiresIn);
    const std::string body = std::string("{\"access_token\":\"a\",\"refresh_token\":\"r\",\"expires_in\":") +
                             c.expiresIn + "}";
    LCloudTokenAnswer token;
    // Holds for the refused lifetimes too, as the result depends on the access token alone.
    ASSERT_TRUE(LCloudReadTokenAnswer(body.c_str(), &token));
    EXPECT_EQ(token.access, "a");
    EXPECT_EQ(token.refresh, "r");
    EXPECT_EQ(token.lifetime, c.lifetime);
    // The same struct is used again; the reader resets it first, so the lifetime checked below is
    // not left over from the call above.
    LGoogleReadTokenAnswer(body.c_str(), &token);
    EXPECT_EQ(token.access, "a");
    EXPECT_EQ(token.lifetime, c.google);
  }
  LCloudTokenAnswer token;
  // Valid JSON without an access token; the next two fail earlier, in parsing.
  EXPECT_FALSE(LCloudReadTokenAnswer("{\"token_type\":\"bearer\"}", &token));
  EXPECT_FALSE(LCloudReadTokenAnswer("not json", &token));
  EXPECT_FALSE(LCloudReadTokenAnswer("", &token));
}

TEST(CloudAnswers, DropboxOffsetsAndSummaries) {
  uint64_t offset = 0;
  EXPECT_TRUE(LDropboxCorrectOffset(
      R"({"error_summary":"incorrect_offset/..","error":{".tag":"incorrect_offset","correct_offset":1048576}})",
      &offset));
  EXPECT_EQ(offset, 1048576u);
  // The error sits one level down here, under the member its outer tag names.
  EXPECT_TRUE(LDropboxCorrectOffset(R"({"error":{".tag":"lookup_failed","lookup_failed":{".tag":"incorrect_offset",)"
                                    R"("correct_offset":7}}})",
                                    &offset));
  EXPECT_EQ(offset, 7u);
  // A negative offset, an offset written as a string and a different tag are each refused.
  EXPECT_FALSE(LDropboxCorrectOffset(R"({"error":{".tag":"incorrect_offset","correct_offset":-1}})", &offset));
  EXPECT_FALSE(LDropboxCorrectOffset(R"({"error":{".tag":"incorrect_offset","correct_offset":"7"}})", &offset));
  EXPECT_FALSE(LDropboxCorrectOffset(R"({"error":{".tag":"closed"}})", &offset));
  EXPECT_EQ(LDropboxErrorSummary(R"({"error_summary":"path/not_found/."})"), "path/not_found/.");
  // 400 bytes are cut to 259.
  EXPECT_EQ(LDropboxErrorSummary(("{\"error_summary\":\"" + std::string(400, 'x') + "\"}").c_str()).size(), 259u);
  EXPECT_EQ(LDropboxErrorSummary("<html>busy</html>"), "");
}

TEST(CloudAnswers, VimeoUploadLinksAreSecureAddressesWithAHost) {
  const struct {
    // The refused links each miss something: the https scheme, the host, the path, or everything.
    const char* link;
    bool accepted;
  } cases[] = {{"https://files.tus.vimeo.test/files/abc", true},
               {"http://files.tus.vimeo.test/files/abc", false},
               {"https:///files/abc", false},
               {"https://files.tus.vimeo.test", false},
               {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    const std::string body =
        std::string(R"({"uri":"/videos/123456","upload":{"approach":"tus","upload_link":")") + c.link + "\"}}";
    LVimeoCreatedVideo video;
    EXPECT_EQ(LVimeoReadCreateAnswer(body.c_str(), &video), c.accepted);
    // The id is checked for refused links as well, because the reader fills it before it judges
    // the link.
    EXPECT_EQ(video.videoId, "123456");
  }
}

}  // namespace
