// Google sign-in against the stand-in of testdata/cloud_stand_in.py on
// 127.0.0.1 (TLS with the test's authority); the browser is
// testdata/browser_stub.py installed as xdg-open, which opens the consent
// page and leaves the redirect for the test to hand to the program.
// test-labels: net
#include "net/google_oauth.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "net/cloud_request.h"
#include "net/cloud_retry.h"
#include "net/cloud_settings.h"
#include "net/json_light.h"
#include "net/cloud_test_support.h"
#include "net/oauth2.h"
#include "net/url_scheme.h"

namespace {

using namespace movra_cloud_testing;

const std::string kYouTubeReadOnly = "https://www.googleapis.com/auth/youtube.readonly";

class GoogleOAuthTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_services = new CloudStandIn;
    ASSERT_TRUE(s_services->Start("movra-google"));
    ASSERT_TRUE(s_services->InstallBrowser());
    // Busy answers are tried again as always, with short waits; the waits
    // themselves are timed in the retry policy's own test.
    LCloudRetryLimits limits;
    limits.firstDelayMs = 10;
    LCloudRetrySetDefaultLimits(limits);
  }
  static void TearDownTestSuite() {
    // No token of the stand-in reached the preferences, the log or any
    // other file of the user in the clear, nor a command line; the search
    // does reach the stored tokens.
    EXPECT_EQ(s_services->Leaks(), "");
    EXPECT_NE(movra_testing::ReadCommand("grep -rl AccessTokenExpires '" + s_services->home + "'"), "");
    delete s_services;
  }
  void SetUp() override {
    GoogleOAuthClearCache(kGoogleDriveAuthCache);
    GoogleOAuthClearCache(kYouTubeAuthCache);
    Control("{\"refresh\": \"ok\", \"refresh_scope\": null, \"expires_in\": 3600, \"faults\": []}");
  }
  static void Control(const std::string& json) { s_services->Control(json); }
  static std::string Seen(const char* path) { return s_services->Seen(path); }

  template <typename Change>
  static int SignIn(const char* section, const char* scopes, ErrorJob& job, Change change,
                    std::string* redirect = nullptr) {
    LStringLongTemplate<char> clientId;
    EXPECT_TRUE(LCloudGetCredential(LCloudCredential::GoogleClientId, clientId));
    return s_services->SignIn(
        job, [&] { return GoogleOAuthAuthorize(job, section, scopes, clientId.GetText()); }, change, redirect);
  }
  static CloudStandIn* s_services;
};
CloudStandIn* GoogleOAuthTest::s_services;

std::string Same(const std::string& url) { return url; }

TEST_F(GoogleOAuthTest, SignInWithProofKeyStoresTokensAndScopes) {
  ErrorJob job;
  const time_t before = time(nullptr);
  ASSERT_EQ(SignIn(kGoogleDriveAuthCache, kGoogleScopeDriveFile, job, Same), 0) << job.error;
  // The stand-in only answers a verifier that hashes to the challenge.
  EXPECT_EQ(Seen("auth[0]/code_challenge_method"), "S256");
  EXPECT_EQ(Seen("auth[0]/state").size(), 43u);
  EXPECT_EQ(Seen("auth[0]/code_challenge").size(), 43u);
  EXPECT_EQ(Seen("auth[0]/scope"), kGoogleScopeDriveFile);
  EXPECT_EQ(Password(kGoogleDriveAuthCache, "AccessToken").rfind("ya29.access-", 0), 0u);
  EXPECT_EQ(Password(kGoogleDriveAuthCache, "RefreshToken").rfind("1//refresh-", 0), 0u);
  const int64_t expiry = GoogleOAuthGetAccessTokenExpiry(kGoogleDriveAuthCache);
  EXPECT_GE(expiry, before + 3600);
  EXPECT_LE(expiry, time(nullptr) + 3600);
  EXPECT_TRUE(GoogleOAuthHasScopes(kGoogleDriveAuthCache, kGoogleScopeDriveFile));
  EXPECT_FALSE(GoogleOAuthHasScopes(kGoogleDriveAuthCache, kGoogleScopeDrive));

  // A second sign-in adds its scopes to the stored ones.
  ErrorJob again;
  ASSERT_EQ(SignIn(kGoogleDriveAuthCache, kGoogleScopeDriveReadOnly, again, Same), 0) << again.error;
  LStringLongTemplate<char> scopes;
  _LUserSettingGetString(kGoogleDriveAuthCache, "Scopes", "", scopes);
  EXPECT_EQ(std::string(scopes.GetText()), std::string(kGoogleScopeDriveFile) + "+" + kGoogleScopeDriveReadOnly);
}

TEST_F(GoogleOAuthTest, RedirectOfAnotherSignInIsRefused) {
  ErrorJob first;
  std::string old;
  ASSERT_EQ(SignIn(kGoogleDriveAuthCache, kGoogleScopeDriveFile, first, Same, &old), 0) << first.error;
  const std::string exchanges = Seen("exchange_count");
  GoogleOAuthClearCache(kGoogleDriveAuthCache);

  // The same redirect a second time, and one whose state was changed.
  ErrorJob replayed;
  EXPECT_EQ(SignIn(kGoogleDriveAuthCache, kGoogleScopeDriveFile, replayed, [&](const std::string&) { return old; }), 2);
  EXPECT_EQ(replayed.error, kLOAuth2WrongState);
  ErrorJob forged;
  EXPECT_EQ(SignIn(kGoogleDriveAuthCache, kGoogleScopeDriveFile, forged,
                   [](std::string url) {
                     const size_t at = url.find("state=") + 6;
                     url[at] = url[at] == 'A' ? 'B' : 'A';
                     return url;
                   }),
            2);
  EXPECT_EQ(forged.error, kLOAuth2WrongState);
  // A denied consent carries no code.
  ErrorJob denied;
  EXPECT_EQ(SignIn(kGoogleDriveAuthCache, kGoogleScopeDriveFile, denied,
                   [](std::string url) {
                     const size_t at = url.find("code=");
                     return url.replace(at, 4, "error");
                   }),
            2);
  EXPECT_EQ(denied.error, kLOAuth2NoCode);
  // No code went to the token endpoint and nothing was stored.
  EXPECT_EQ(Seen("exchange_count"), exchanges);
  EXPECT_EQ(Password(kGoogleDriveAuthCache, "RefreshToken"), "");
}

TEST_F(GoogleOAuthTest, TokenIsRenewedWhenLessThanTwentyMinutesAreLeft) {
  ErrorJob job;
  ASSERT_EQ(SignIn(kGoogleDriveAuthCache, kGoogleScopeDriveFile, job, Same), 0) << job.error;
  LStringLongTemplate<char> clientId;
  ASSERT_TRUE(LCloudGetCredential(LCloudCredential::GoogleClientId, clientId));
  const std::string token = Password(kGoogleDriveAuthCache, "AccessToken");
  Control(R"({"refresh_scope": "https://www.googleapis.com/auth/drive.file"})");
  // A clock that stands still while the check runs.
  static time_t s_now;
  s_now = time(nullptr);
  GoogleOAuthSetClock([] { return s_now; });
  for (const int left : {1200, 1199}) {
    SCOPED_TRACE(left);
    ASSERT_TRUE(
        LUserSettingSetString(kGoogleDriveAuthCache, "AccessTokenExpires", std::to_string(s_now + left).c_str()));
    const int refreshes = atoi(Seen("refresh_count").c_str());
    EXPECT_EQ(GoogleOAuthEnsureAccessToken(job, kGoogleDriveAuthCache, kGoogleScopeDriveFile, clientId.GetText()), 0);
    EXPECT_EQ(atoi(Seen("refresh_count").c_str()), refreshes + (left < 1200 ? 1 : 0));
    EXPECT_EQ(Password(kGoogleDriveAuthCache, "AccessToken") == token, left >= 1200);
  }
  GoogleOAuthSetClock(nullptr);
}

TEST_F(GoogleOAuthTest, RefreshAnswers) {
  struct Case {
    const char* control;
    const char* section;
    const char* scopes;
    int result;
    bool signedOut;    // the cache was cleared
    int64_t lifetime;  // of a stored new token, 0: none stored
  } cases[] = {
      {R"({"refresh": "503"})", kGoogleDriveAuthCache, kGoogleScopeDriveFile, 2, false, 0},
      // A client the endpoint does not take (RFC 6749 5.2): the user's
      // sign-in is not what failed, and it stays.
      {R"({"refresh": "401"})", kGoogleDriveAuthCache, kGoogleScopeDriveFile, 2, false, 0},
      {R"({"refresh": "invalid_grant"})", kGoogleDriveAuthCache, kGoogleScopeDriveFile, 2, true, 0},
      // The full Drive scope covers the file scope.
      {R"({"refresh_scope": "https://www.googleapis.com/auth/drive"})", kGoogleDriveAuthCache, kGoogleScopeDriveFile, 0,
       false, 3600},
      {R"({"refresh_scope": "https://www.googleapis.com/auth/drive.file", "expires_in": 0})", kGoogleDriveAuthCache,
       kGoogleScopeDriveFile, 0, false, 31557600},
      // Only the read-only YouTube scope granted: the upload scope is missing.
      {R"({"refresh_scope": "https://www.googleapis.com/auth/youtube.readonly"})", kYouTubeAuthCache,
       kGoogleScopesYouTube, 2, false, 0},
      {R"({"refresh_scope": "https://www.googleapis.com/auth/youtube.upload https://www.googleapis.com/auth/youtube.readonly"})",
       kYouTubeAuthCache, kGoogleScopesYouTube, 0, false, 3600},
      // No scope in the answer grants nothing.
      {"{}", kGoogleDriveAuthCache, kGoogleScopeDriveFile, 2, false, 0},
  };
  LStringLongTemplate<char> clientId;
  ASSERT_TRUE(LCloudGetCredential(LCloudCredential::GoogleClientId, clientId));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    SetUp();
    ErrorJob job;
    ASSERT_EQ(SignIn(c.section, c.scopes, job, Same), 0) << job.error;
    const std::string token = Password(c.section, "AccessToken");
    const std::string refresh = Password(c.section, "RefreshToken");
    Control(c.control);
    const time_t before = time(nullptr);
    EXPECT_EQ(GoogleOAuthRefresh(job, c.section, c.scopes, clientId.GetText()), c.result);
    EXPECT_EQ(Password(c.section, "RefreshToken"), c.signedOut ? "" : refresh);
    EXPECT_EQ(GoogleOAuthHasScopes(c.section, c.scopes), !c.signedOut);
    if (c.lifetime) {
      EXPECT_NE(Password(c.section, "AccessToken"), token);
      EXPECT_GE(GoogleOAuthGetAccessTokenExpiry(c.section), before + c.lifetime);
      EXPECT_LE(GoogleOAuthGetAccessTokenExpiry(c.section), time(nullptr) + c.lifetime);
    } else if (!c.signedOut) {
      EXPECT_EQ(Password(c.section, "AccessToken"), token);
    }
  }
}

// Only the refresh token's refusal ("invalid_grant") asks for a new
// sign-in; a busy or broken token endpoint is tried again as uploads are,
// and when it stays so the user hears why, still signed in.
TEST_F(GoogleOAuthTest, RefreshIsTriedAgainAndOnlyInvalidGrantAsksForASignIn) {
  struct Case {
    const char* control;
    int result;
    bool signInNeeded;
    const char* error;  // how the job's error starts
  } cases[] = {
      // Two busy answers, then the renewal.
      {R"({"faults": [{"method": "POST", "path": "/o/oauth2/token", "status": 503, "retry_after": "0", "times": 2}]})",
       0, false, ""},
      // Too many requests, with a date of the past as Retry-After.
      {R"({"faults": [{"method": "POST", "path": "/o/oauth2/token", "status": 429,)"
       R"( "retry_after": "Sun, 06 Nov 1994 08:49:37 GMT"}]})",
       0, false, ""},
      // The connection cut before the answer.
      {R"({"faults": [{"method": "POST", "path": "/o/oauth2/token", "cut": 0}]})", 0, false, ""},
      // Busy at every try: the sign-in stands, and the job says why.
      {R"({"refresh": "503"})", 2, false, "The sign-in could not be renewed.\n\nThe server answered 503: busy"},
      {R"({"refresh": "401"})", 2, false,
       "The sign-in could not be renewed.\n\nThe server answered 401: {\"error\": \"unauthorized_client\"}"},
      {R"({"refresh": "invalid_grant"})", 2, true, ""},
  };
  LStringLongTemplate<char> clientId;
  ASSERT_TRUE(LCloudGetCredential(LCloudCredential::GoogleClientId, clientId));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    SetUp();
    ErrorJob signIn;
    ASSERT_EQ(SignIn(kGoogleDriveAuthCache, kGoogleScopeDriveFile, signIn, Same), 0) << signIn.error;
    Control(R"({"refresh_scope": "https://www.googleapis.com/auth/drive.file"})");
    const std::string token = Password(kGoogleDriveAuthCache, "AccessToken");
    const std::string refresh = Password(kGoogleDriveAuthCache, "RefreshToken");
    const int hits = atoi(Seen("faults_hit").c_str());
    Control(c.control);
    ErrorJob job;
    bool signInNeeded = !c.signInNeeded;
    EXPECT_EQ(GoogleOAuthRefresh(job, kGoogleDriveAuthCache, kGoogleScopeDriveFile, clientId.GetText(), &signInNeeded),
              c.result);
    EXPECT_EQ(signInNeeded, c.signInNeeded);
    EXPECT_EQ(job.error.rfind(c.error, 0), 0u) << job.error;
    if (!*c.error) {
      EXPECT_EQ(job.error, "");
    }
    // Signed out only by the refusal of the refresh token.
    EXPECT_EQ(Password(kGoogleDriveAuthCache, "RefreshToken"), c.signInNeeded ? "" : refresh);
    if (!c.signInNeeded) {
      EXPECT_EQ(Password(kGoogleDriveAuthCache, "AccessToken") != token, c.result == 0);
    }
    if (strstr(c.control, "faults")) {
      EXPECT_GT(atoi(Seen("faults_hit").c_str()), hits);
    }
  }
  Control(R"({"faults": []})");
}

// A token endpoint whose certificate is refused: the user hears that the
// certificate was refused and why, and stays signed in.
TEST_F(GoogleOAuthTest, ARefusedCertificateIsNamedAsSuch) {
  ErrorJob signIn;
  ASSERT_EQ(SignIn(kGoogleDriveAuthCache, kGoogleScopeDriveFile, signIn, Same), 0) << signIn.error;
  const std::string refresh = Password(kGoogleDriveAuthCache, "RefreshToken");
  Server selfSigned;
  ASSERT_TRUE(StartStandIn(selfSigned, s_services->folder, "self"));
  const std::string key = LCloudEndpointKey(LCloudEndpoint::GoogleAccounts);
  const std::string host = "localhost:" + std::to_string(selfSigned.port);
  ASSERT_TRUE(LUserSettingSetString(kLCloudSettingsSection, key.c_str(), ("https://" + host).c_str()));
  LStringLongTemplate<char> clientId;
  ASSERT_TRUE(LCloudGetCredential(LCloudCredential::GoogleClientId, clientId));
  ErrorJob job;
  bool signInNeeded = true;
  const int result =
      GoogleOAuthRefresh(job, kGoogleDriveAuthCache, kGoogleScopeDriveFile, clientId.GetText(), &signInNeeded);
  ASSERT_TRUE(LUserSettingSetString(kLCloudSettingsSection, key.c_str(), s_services->Url("").c_str()));
  EXPECT_EQ(result, 2);
  EXPECT_FALSE(signInNeeded);
  EXPECT_EQ(job.error,
            "The sign-in could not be renewed.\n\nThe certificate of " + host + " was refused (self-signed certificate).");
  EXPECT_EQ(Password(kGoogleDriveAuthCache, "RefreshToken"), refresh);
}

TEST_F(GoogleOAuthTest, RefreshNeedsCoveredScopesAndAClientId) {
  ErrorJob job;
  ASSERT_EQ(SignIn(kGoogleDriveAuthCache, kGoogleScopeDriveFile, job, Same), 0) << job.error;
  const std::string refreshes = Seen("refresh_count");
  // The file scope does not cover the full scope: no request.
  EXPECT_EQ(GoogleOAuthRefresh(job, kGoogleDriveAuthCache, kGoogleScopeDrive, "client"), 2);
  EXPECT_EQ(Seen("refresh_count"), refreshes);
  EXPECT_EQ(GoogleOAuthRefresh(job, kGoogleDriveAuthCache, kGoogleScopeDriveFile, ""), 2);
  EXPECT_EQ(job.error, kLCloudNotAvailable);
  EXPECT_EQ(Seen("refresh_count"), refreshes);
}

TEST(OAuth2Test, Sha256AndProofKey) {
  uint8_t digest[32];
  LSha256("abc", 3, digest);
  std::string hex;
  for (uint8_t b : digest) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
  EXPECT_EQ(hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Lengths around the padding block boundary agree with sha256sum.
  for (const size_t n : {55u, 56u, 63u, 64u, 119u, 1000u}) {
    const std::string text(n, 'q');
    LSha256(text.data(), n, digest);
    hex.clear();
    for (uint8_t b : digest) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
    EXPECT_EQ(hex + "\n", movra_testing::ReadCommand("printf '%s' '" + text + "' | sha256sum | cut -c1-64"));
  }
  // The verifier and challenge of the proof-key standard's example.
  const char* verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  LSha256(verifier, strlen(verifier), digest);
  LStringLongTemplate<char> challenge;
  LBase64UrlEncode(digest, 32, challenge);
  EXPECT_STREQ(challenge.GetText(), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

  LOAuth2Request a, b;
  ASSERT_TRUE(LOAuth2RequestMake(&a));
  ASSERT_TRUE(LOAuth2RequestMake(&b));
  EXPECT_EQ(strlen(a.verifier), 64u);
  EXPECT_EQ(strspn(a.verifier, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), 64u);
  EXPECT_EQ(strlen(a.state), 43u);
  EXPECT_STRNE(a.state, b.state);
  LSha256(a.verifier, 64, digest);
  LBase64UrlEncode(digest, 32, challenge);
  EXPECT_STREQ(challenge.GetText(), a.challenge);
}

TEST(OAuth2Test, ScopeListsAreComparedItemByItem) {
  const std::string file = kGoogleScopeDriveFile, drive = kGoogleScopeDrive, readOnly = kYouTubeReadOnly,
                    upload = "https://www.googleapis.com/auth/youtube.upload";
  struct Case {
    std::string requested, list;
    bool covered;
  } cases[] = {
      {drive, file, false},
      {file, drive, true},
      {readOnly + " " + upload, readOnly, false},  // a prefix is not the list
      {readOnly + " " + upload, upload + " " + readOnly, true},
      {readOnly + " " + upload, readOnly + "+" + upload, true},
      {readOnly, readOnly + "x", false},
      {"", file, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested + " | " + c.list);
    EXPECT_EQ(LOAuth2ScopesCovered(c.requested.c_str(), c.list.c_str()), c.covered);
  }
  LStringLongTemplate<char> merged;
  LOAuth2MergeScopes("a+b", "b c+d", merged);
  EXPECT_STREQ(merged.GetText(), "a+b+c+d");
  LOAuth2MergeScopes("", "x y", merged);
  EXPECT_STREQ(merged.GetText(), "x+y");
}

TEST(OAuth2Test, RedirectCode) {
  LOAuth2Request request;
  ASSERT_TRUE(LOAuth2RequestMake(&request));
  const std::string state = request.state;
  struct Case {
    std::string delivered;
    bool taken;
    const char* reason;
  } cases[] = {
      {"googleauth?code=4/abc&state=" + state, true, nullptr},
      {"googleauth/?state=" + state + "&code=4/abc", true, nullptr},
      {"googleauth?code=4/abc&state=" + state + "x", false, kLOAuth2WrongState},
      {"googleauth?code=4/abc", false, kLOAuth2WrongState},
      {"googleauth?error=access_denied&state=" + state, false, kLOAuth2NoCode},
      {"googleauth", false, kLOAuth2NoCode},
      {"dropboxauth?code=4/abc&state=" + state, false, kLOAuth2NoCode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delivered);
    LOAuth2Request copy = request;
    LStringLongTemplate<char> code;
    const char* reason = "";
    EXPECT_EQ(LOAuth2TakeRedirectCode(&copy, c.delivered.c_str(), "googleauth", code, &reason), c.taken);
    EXPECT_STREQ(code.GetText(), c.taken ? "4/abc" : "");
    if (c.reason) {
      EXPECT_STREQ(reason, c.reason);
    }
    // Taken once only.
    EXPECT_FALSE(LOAuth2TakeRedirectCode(&copy, c.delivered.c_str(), "googleauth", code, &reason));
  }
}

TEST(OAuth2Test, JsonPathLookUp) {
  const char* text =
      R"({"a": "1", "o": {"b": "2", "n": {"c": "3"}}, "items": [{"id": "x"}, {"id": "y", "p": [{"q": "z"}]}],)"
      R"( "one": [{"id": "only"}], "s": ["t"]})";
  LJsonLightObject root;
  LJsonLightObjectInit(&root);
  const char* cursor = text;
  LJsonLightParseObject(&cursor, &root);
  struct Case {
    const char* path;
    bool found;
    const char* value;
  } cases[] = {
      {"a", true, "1"},
      {"o/b", true, "2"},
      {"o/n/c", true, "3"},
      {"o", true, ""},
      {"items[0]/id", true, "x"},
      {"items[1]/id", true, "y"},
      {"items[1]/p[0]/q", true, "z"},
      {"one[1]/id", false, ""},
      {"items[2]/id", false, ""},
      {"missing", false, ""},
      {"a/b", false, ""},
      {"items[x]/id", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    LStringLongTemplate<char> value;
    EXPECT_EQ(LJsonLightGetString(&root, c.path, value), c.found);
    EXPECT_STREQ(value.GetText(), c.value);
  }
  char small[3];
  EXPECT_TRUE(LJsonLightGetStringBuffer(&root, "items[0]/id", small, sizeof small));
  EXPECT_STREQ(small, "x");
  LJsonLightObjectFree(&root);
}

}  // namespace
