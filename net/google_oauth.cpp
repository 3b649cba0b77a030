/*
 * Runs a browser sign-in and later renewals against one token endpoint, keeping the results in a
 * settings section named by the caller. A sign-in passes from the consent page to the code
 * exchange, which stores the tokens, and the scopes are recorded last. A renewal starts from the
 * stored scopes and refresh token, and replaces only the access token and its expiry. Callers that
 * just need a usable token enter through the ensure function, which contacts the endpoint only if
 * the cached token is missing or near its end. The sections and the replaceable clock are the
 * state shared between calls.
 */
#include "net/google_oauth.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core/settings/settings.h"
#include "core/threads/process_interface.h"
#include "net/cloud_request.h"
#include "net/cloud_retry.h"
#include "net/cloud_settings.h"
#include "net/cloud_answers.h"
#include "net/json_light.h"
#include "net/oauth2.h"
#include "net/url_scheme.h"

namespace {

constexpr const char* kRedirectName = "googleauth";
// Sent with the code exchange and also spelled out in the consent URL. OAuth requires both to be
// identical, so change them together.
constexpr const char* kRedirectUri = "kov.movra:googleauth";
constexpr const char* kGoogleRenewalFailed = "The sign-in could not be renewed.";
// Stands in when a renewal's answer gives a lifetime of 0; the code exchange refuses such an
// answer instead.
constexpr int64_t kDefaultLifetime = 31557600;  // 365.25 days

time_t (*g_clock)() = nullptr;

int64_t Now() { return g_clock ? int64_t(g_clock()) : int64_t(time(nullptr)); }

// A parsed answer, freed with the object.
struct JsonAnswer {
  LJsonLightObject root;
  // The parser advances the pointer it is given, so it works on a local copy. The parse result is
  // not looked at: callers notice a bad text only by the values they fail to find.
  explicit JsonAnswer(const char* text) {
    LJsonLightObjectInit(&root);
    const char* cursor = text;
    LJsonLightParseObject(&cursor, &root);
  }
  ~JsonAnswer() { LJsonLightObjectFree(&root); }
  // A copy would share the parsed tree, and both destructors would free it.
  JsonAnswer(const JsonAnswer&) = delete;
  JsonAnswer& operator=(const JsonAnswer&) = delete;
  std::string Get(const char* path) const {
    LStringLongTemplate<char> value;
    LJsonLightGetString(&root, path, value);
    return value.GetText();
  }
};

// Only the value is percent-encoded, so the name must already be fit for a form. The separator
// depends on the body being empty: fields a and b with values 1 and 2 give "a=1&b=2".
void AddField(LStringLongTemplate<char>& body, const char* name, const char* value) {
  if (!body.IsEmpty()) body.AppendChar('&');
  body.Append(name);
  body.AppendChar('=');
  LCloudPercentEncode(value, body);
}

// The form to the token endpoint, tried again under the uploads' retry
// policy while the endpoint is busy or out of reach, all tries within a
// token answer's deadline.
int PostToTokenEndpoint(LProcessInterface& job, const LStringLongTemplate<char>& body, LCloudAnswer* answer) {
  // A result of 0 means only that an answer arrived; its HTTP status can still be an error, so
  // callers check both.
  LStringLongTemplate<char> url;
  LCloudMakeUrl(LCloudEndpoint::GoogleAccounts, "/o/oauth2/token", url);
  return LCloudRequestTextRetriedWithin(job, kLCloudTokenDeadlineMs, "POST", url.GetText(),
                                        "Content-Type: application/x-www-form-urlencoded", &body, answer);
}

// Turns the relative lifetime into an absolute time: 3600 stored at second 1000 becomes "4600".
// The expiry is not written if storing the token fails.
bool StoreAccessToken(const char* section, const std::string& token, int64_t lifetime) {
  char expires[32];
  snprintf(expires, sizeof expires, "%lld", (long long)(Now() + lifetime));
  return LUserSettingSetPassword(section, "AccessToken", token.c_str()) &&
         LUserSettingSetString(section, "AccessTokenExpires", expires);
}

}  // namespace

void GoogleOAuthGetAccessToken(const char* cacheSection, LStringLongTemplate<char>& token) {
  token.Empty();
  LUserSettingGetPassword(cacheSection, "AccessToken", "", token);
}

// A missing or non-numeric entry reads as 0, which the ensure function treats as expired.
int64_t GoogleOAuthGetAccessTokenExpiry(const char* cacheSection) {
  LStringLongTemplate<char> text;
  _LUserSettingGetString(cacheSection, "AccessTokenExpires", "", text);
  return strtoll(text.GetText(), nullptr, 10);
}

void GoogleOAuthSetClock(time_t (*clock)()) { g_clock = clock; }

void GoogleOAuthClearCache(const char* cacheSection) { LUserSettingDeleteSection(cacheSection); }

// With nothing stored the answer is false even for an empty request, which the comparison alone
// would count as covered.
bool GoogleOAuthHasScopes(const char* cacheSection, const char* scopes) {
  LStringLongTemplate<char> stored;
  _LUserSettingGetString(cacheSection, "Scopes", "", stored);
  return !stored.IsEmpty() && LOAuth2ScopesCovered(scopes, stored.GetText());
}

bool GoogleOAuthStoreScopes(const char* cacheSection, const char* scopes) {
  LStringLongTemplate<char> stored, merged;
  _LUserSettingGetString(cacheSection, "Scopes", "", stored);
  LOAuth2MergeScopes(stored.GetText(), scopes, merged);
  return LUserSettingSetString(cacheSection, "Scopes", merged.GetText());
}

int GoogleOAuthExchangeCode(LProcessInterface& job, const char* code, const char* verifier, const char* cacheSection,
                            const char* clientId) {
  if (job.IsToStop()) return 1;
  job.SetStatus("Requesting access token", 0);
  LStringLongTemplate<char> body;
  AddField(body, "code", code);
  AddField(body, "client_id", clientId);
  AddField(body, "redirect_uri", kRedirectUri);
  AddField(body, "grant_type", "authorization_code");
  AddField(body, "code_verifier", verifier);
  LCloudAnswer answer;
  const int r = PostToTokenEndpoint(job, body, &answer);
  if (r == 1) return 1;
  if (r != 0) {
    job.SetError("Unable to post authorization request.");
    return 2;
  }
  LCloudTokenAnswer tokens;
  LGoogleReadTokenAnswer(answer.body.GetText(), &tokens);
  const std::string &access = tokens.access, &refresh = tokens.refresh;
  const int64_t lifetime = tokens.lifetime;
  // The refresh token is required here because renewals send the stored one and never write a new
  // one.
  if (answer.status < 200 || answer.status > 299 || access.empty() || refresh.empty() || lifetime == 0) {
    job.SetError("Tokens were not valid");
    return 2;
  }
  // Checked before the first write, so a cancelled job leaves the cache as it was.
  if (job.IsToStop()) return 1;
  if (!StoreAccessToken(cacheSection, access, lifetime) ||
      !LUserSettingSetPassword(cacheSection, "RefreshToken", refresh.c_str())) {
    job.SetErrorF("The sign-in could not be stored: %s", LSettingGetLastError());
    return 2;
  }
  return 0;
}

int GoogleOAuthAuthorize(LProcessInterface& job, const char* cacheSection, const char* scopes, const char* clientId) {
  if (!clientId || !*clientId) {
    job.SetError(kLCloudNotAvailable);
    return 2;
  }
  LOAuth2Request request;
  if (!LOAuth2RequestMake(&request)) {
    job.SetError("Couldn't authorize application.");
    return 2;
  }
  LRedirectWaiter waiter(kRedirectName);
  LStringLongTemplate<char> url;
  LCloudMakeUrl(LCloudEndpoint::GoogleAccounts, "/o/oauth2/auth?client_id=", url);
  LCloudPercentEncode(clientId, url);
  url.Append("&redirect_uri=kov.movra:googleauth&response_type=code&include_granted_scopes=true&scope=");
  LCloudPercentEncode(scopes, url);
  url.Append("&code_challenge=");
  // The browser sees only the challenge; the verifier stays in the request until the exchange
  // sends it, which ties the code to this sign-in.
  url.Append(request.challenge);
  url.Append("&code_challenge_method=S256&state=");
  url.Append(request.state);
  const int r = LAuthorizeInBrowser(waiter, job, url.GetText());
  if (r == 1) return 1;
  if (r != 0) {
    job.SetError("Couldn't authorize application.");
    return 2;
  }
  LStringLongTemplate<char> code;
  const char* reason = nullptr;
  if (!LOAuth2TakeRedirectCode(&request, waiter.GetReceivedUrl().GetText(), kRedirectName, code, &reason)) {
    job.SetError(reason);
    return 2;
  }
  const int exchanged = GoogleOAuthExchangeCode(job, code.GetText(), request.verifier, cacheSection, clientId);
  if (exchanged != 0) return exchanged;
  // Recorded only after the exchange has stored its tokens, so a failed sign-in never adds scopes
  // that a later renewal would rely on.
  if (!GoogleOAuthStoreScopes(cacheSection, scopes)) {
    job.SetErrorF("The sign-in could not be stored: %s", LSettingGetLastError());
    return 2;
  }
  return 0;
}

int GoogleOAuthRefresh(LProcessInterface& job, const char* cacheSection, const char* scopes, const char* clientId,
                       bool* signInNeeded) {
  // Gives the rest of the function a flag to set without testing for null each time.
  bool ignored = false;
  bool& signIn = signInNeeded ? *signInNeeded : ignored;
  signIn = false;
  if (!clientId || !*clientId) {
    job.SetError(kLCloudNotAvailable);
    return 2;
  }
  // Without a sign-in that covers the scopes there is nothing to renew.
  signIn = true;
  // This return and the next leave the flag true and set no error text; it drops back to false
  // once a refresh token is found.
  if (!GoogleOAuthHasScopes(cacheSection, scopes)) return 2;
  LStringLongTemplate<char> refresh;
  LUserSettingGetPassword(cacheSection, "RefreshToken", "", refresh);
  if (refresh.IsEmpty()) return 2;
  signIn = false;
  LStringLongTemplate<char> body;
  AddField(body, "refresh_token", refresh.GetText());
  AddField(body, "client_id", clientId);
  AddField(body, "grant_type", "refresh_token");
  job.SetStatus("Retrieving Access Token...", 0);
  LCloudAnswer answer;
  const int r = PostToTokenEndpoint(job, body, &answer);
  if (r == 1) return 1;
  // Without an answer an empty text is parsed, so the lookup below has nothing to find.
  const JsonAnswer json(r == 0 ? answer.body.GetText() : "");
  // Tested before the status, because this refusal normally comes with status 400 and would
  // otherwise be reported as a plain failure with the cache kept.
  if (r == 0 && json.Get("error") == "invalid_grant") {
    // The refresh token itself was refused (revoked, expired): the user
    // has to sign in again.
    GoogleOAuthClearCache(cacheSection);
    signIn = true;
    return 2;
  }
  if (r != 0 || answer.status < 200 || answer.status > 299) {
    // The endpoint out of reach, still busy after the retries, or refusing
    // the request for another reason: the sign-in stands.
    LCloudReportFailure(job, kGoogleRenewalFailed, r, answer);
    return 2;
  }
  if (job.IsToStop()) return 1;
  LCloudTokenAnswer tokens;
  LGoogleReadTokenAnswer(answer.body.GetText(), &tokens);
  if (tokens.access.empty()) {
    job.SetErrorF("%s\n\nThe answer of the sign-in service holds no access token.", kGoogleRenewalFailed);
    return 2;
  }
  // Compares with what this answer grants, not with the stored scopes. An answer naming no scope
  // fails any non-empty request, and the cached token stays in place.
  if (scopes && *scopes && !LOAuth2ScopesCovered(scopes, tokens.scope.c_str())) {
    // Access was not granted for all of the scopes: a new sign-in asks.
    signIn = true;
    return 2;
  }
  const std::string& access = tokens.access;
  const int64_t lifetime = tokens.lifetime ? tokens.lifetime : kDefaultLifetime;
  if (!StoreAccessToken(cacheSection, access, lifetime)) {
    job.SetErrorF("The sign-in could not be stored: %s", LSettingGetLastError());
    return 2;
  }
  return 0;
}

int GoogleOAuthEnsureAccessToken(LProcessInterface& job, const char* cacheSection, const char* scopes,
                                 const char* clientId, bool* signInNeeded) {
  if (signInNeeded) *signInNeeded = false;
  LStringLongTemplate<char> token;
  GoogleOAuthGetAccessToken(cacheSection, token);
  const int64_t expiry = GoogleOAuthGetAccessTokenExpiry(cacheSection);
  // With the minimum of 1200, a token with 1200 seconds left is used as it is and one with 1199 is
  // renewed. Scopes and client id matter only once the refresh runs.
  if (!token.IsEmpty() && expiry > 0 && expiry - Now() >= kGoogleTokenMinimumLife) return 0;
  return GoogleOAuthRefresh(job, cacheSection, scopes, clientId, signInNeeded);
}
