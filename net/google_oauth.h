// Google sign-in for the Drive and YouTube clients: the code flow of an
// installed application through the browser and the program's URL scheme
// ("kov.movra:googleauth"), with a proof key (S256) and a random state,
// and the renewal of the access token. Tokens are cached per service in a
// settings section, the tokens in the store's password form:
//   "AccessToken" (password), "AccessTokenExpires" (seconds since 1970,
//   "%lld"), "RefreshToken" (password), "Scopes" (items joined by '+').
// Operations answer 0 done, 1 cancelled, 2 failed, with the reason through
// the job's SetError. No token ever reaches a log or a status line.
#pragma once

#include <cstdint>
#include <ctime>

#include "core/base/string_long.h"

class LProcessInterface;

inline constexpr const char* kGoogleDriveAuthCache = "GoogleDriveAuthCache";
inline constexpr const char* kYouTubeAuthCache = "YouTubeAuthCache";

inline constexpr const char* kGoogleScopeDriveFile = "https://www.googleapis.com/auth/drive.file";
inline constexpr const char* kGoogleScopeDriveReadOnly = "https://www.googleapis.com/auth/drive.readonly";
inline constexpr const char* kGoogleScopeDrive = "https://www.googleapis.com/auth/drive";
inline constexpr const char* kGoogleScopesYouTube =
    "https://www.googleapis.com/auth/youtube.readonly https://www.googleapis.com/auth/youtube.upload";

// An access token with fewer seconds left than this is renewed first.
inline constexpr int64_t kGoogleTokenMinimumLife = 1200;

// The whole sign-in: opens the consent page in the browser, waits for the
// redirect of this sign-in (another state, or a second delivery, is
// refused), exchanges the code and merges the scopes into "Scopes".
int GoogleOAuthAuthorize(LProcessInterface& job, const char* cacheSection, const char* scopes, const char* clientId);
// Exchanges a code with its verifier for tokens and stores them.
int GoogleOAuthExchangeCode(LProcessInterface& job, const char* code, const char* verifier, const char* cacheSection,
                            const char* clientId);
// Renews the access token when the stored scopes cover the requested ones
// and the answer grants them. A token endpoint that is busy (429, 5xx) or
// out of reach is tried again as the uploads are (LCloudRetry). Only an
// answer refusing the refresh token itself ("invalid_grant") signs the
// service out (the cache is cleared). *signInNeeded (may be null) tells a
// failure that only a new sign-in mends (no sign-in, scopes not granted,
// the refresh token refused), which sets no error text, from one the job
// has been told the reason of (the endpoint's failure or answer).
int GoogleOAuthRefresh(LProcessInterface& job, const char* cacheSection, const char* scopes, const char* clientId,
                       bool* signInNeeded = nullptr);
// 0 when the stored access token has at least kGoogleTokenMinimumLife
// seconds left, else the refresh's result (*signInNeeded as there).
int GoogleOAuthEnsureAccessToken(LProcessInterface& job, const char* cacheSection, const char* scopes,
                                 const char* clientId, bool* signInNeeded = nullptr);
[[nodiscard]] bool GoogleOAuthStoreScopes(const char* cacheSection, const char* scopes);
bool GoogleOAuthHasScopes(const char* cacheSection, const char* scopes);
void GoogleOAuthGetAccessToken(const char* cacheSection, LStringLongTemplate<char>& token);
int64_t GoogleOAuthGetAccessTokenExpiry(const char* cacheSection);
// Where the time of the expiry checks comes from (for tests); null
// restores time().
void GoogleOAuthSetClock(time_t (*clock)());
// Sign-out: every key of the section goes.
void GoogleOAuthClearCache(const char* cacheSection);
