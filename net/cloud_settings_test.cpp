// The credentials and service addresses of the cloud clients in the
// settings.
#include "net/cloud_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "core/settings/settings.h"
#include "core/testing/test_support.h"

namespace {

// Gives each test a fresh home, so that values stored by one test or by the user cannot decide the
// outcome of another.
class CloudSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = movra_testing::MakeFreshHome("movra-cloud-settings");
    // Keeps passwords in the preferences files of this home, in scrambled form, where the search
    // of the files can look at them.
    setenv("MOVRA_SECRET_SERVICE", "0", 1);
  }
  std::string home;
};

TEST_F(CloudSettingsTest, CredentialsHaveDefaultsOrAreNotAvailable) {
  struct Case {
    LCloudCredential which;
    const char* fallback;  // null: not available
  } cases[] = {
      {LCloudCredential::GoogleClientId, "508213946072-qz7tn2wbx5kpe9rhc3vad8yfu6sj4gol.apps.googleusercontent.com"},
      {LCloudCredential::GoogleApiKey, "XkP0sUr9Gw2Fz9Aq8Od4Rz6Bh7Dz9Mr5Ut_Kt2A"},
      {LCloudCredential::DropboxAppKey, nullptr},
      {LCloudCredential::VimeoClientId, nullptr},
      {LCloudCredential::VimeoClientSecret, nullptr},
      {LCloudCredential::FlickrApiKey, nullptr},
      {LCloudCredential::FlickrApiSecret, nullptr},
      {LCloudCredential::FacebookAppId, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(LCloudCredentialKey(c.which));
    // The old text shows that a credential without a value empties the output instead of leaving
    // it as it was.
    LStringLongTemplate<char> value("old");
    EXPECT_EQ(LCloudGetCredential(c.which, value), c.fallback != nullptr);
    EXPECT_STREQ(value.GetText(), c.fallback ? c.fallback : "");
    // A stored value wins; deleting it brings the default back.
    const std::string mine = std::string("value-of-") + LCloudCredentialKey(c.which);
    ASSERT_TRUE(LCloudSetCredential(c.which, mine.c_str()));
    EXPECT_TRUE(LCloudGetCredential(c.which, value));
    EXPECT_EQ(value.GetText(), mine);
    ASSERT_TRUE(LCloudSetCredential(c.which, ""));
    EXPECT_EQ(LCloudGetCredential(c.which, value), c.fallback != nullptr);
  }
  // Secrets are kept scrambled; the plain keys are plain.
  ASSERT_TRUE(LCloudSetCredential(LCloudCredential::VimeoClientSecret, "vimeo-secret-text"));
  ASSERT_TRUE(LCloudSetCredential(LCloudCredential::FlickrApiSecret, "flickr-secret-text"));
  ASSERT_TRUE(LCloudSetCredential(LCloudCredential::FlickrApiKey, "flickr-key-text"));
  // cat -v turns control and high bytes into printable text, so the files can be searched as one
  // string.
  const std::string files = movra_testing::ReadCommand("cat -v $(find '" + home + "' -type f)");
  // Both secrets end in "secret-text", so one search covers them. The plain key expected next
  // proves that the files were really read; an empty result would pass this check alone.
  EXPECT_EQ(files.find("secret-text"), std::string::npos);
  EXPECT_NE(files.find("flickr-key-text"), std::string::npos);
}

TEST_F(CloudSettingsTest, EndpointsAreSettings) {
  LStringLongTemplate<char> url;
  LCloudMakeUrl(LCloudEndpoint::GoogleAccounts, "/o/oauth2/token", url);
  EXPECT_STREQ(url.GetText(), "https://accounts.google.com:443/o/oauth2/token");
  // The stored address ends in a slash and the path below starts with one; the expected URL has
  // just one between them.
  ASSERT_TRUE(LUserSettingSetString(kLCloudSettingsSection, LCloudEndpointKey(LCloudEndpoint::DropboxApi),
                                    "https://localhost:4443/"));
  LCloudMakeUrl(LCloudEndpoint::DropboxApi, "/2/files", url);
  EXPECT_STREQ(url.GetText(), "https://localhost:4443/2/files");
}

}  // namespace
