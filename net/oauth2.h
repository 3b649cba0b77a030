// Pieces of the OAuth 2.0 code flow shared by the cloud clients: SHA-256,
// the proof key of the code exchange (a 64-character code_verifier and its
// S256 code_challenge), the 256-bit state that ties a browser redirect to
// the sign-in that asked for it, scope lists, and the path look-up in the
// light JSON reader's tree.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/sha256.h"
#include "core/base/string_long.h"

struct LJsonLightObject;

// Base64 with the URL alphabet ('-' and '_') and without padding.
void LBase64UrlEncode(const uint8_t* data, size_t length, LStringLongTemplate<char>& out);

// One sign-in's secrets, made fresh from the system's random source.
struct LOAuth2Request {
  char verifier[65] = {};   // 64 characters of the URL alphabet
  char challenge[44] = {};  // base64url(SHA-256(verifier))
  char state[44] = {};      // 32 random bytes, base64url
};
// False when the random source fails (nothing is then sent).
bool LOAuth2RequestMake(LOAuth2Request* request);

// The query parameters of a delivered redirect ("name?a=1&b=2", already
// decoded by the URL-scheme dispatch) after the waiter's name and a "?"
// (an optional "/" before it is allowed). Checks that its "state" equals
// the request's byte for byte, and takes the "code". False with a reason
// (one of the texts below) when the redirect does not belong to this
// sign-in or carries no code. The request's state is cleared after the
// first check, so a second delivery of the same redirect is refused.
bool LOAuth2TakeRedirectCode(LOAuth2Request* request, const char* delivered, const char* name,
                             LStringLongTemplate<char>& code, const char** reason);
inline constexpr char kLOAuth2NoCode[] = "Couldn't parse access token from response.";
inline constexpr char kLOAuth2WrongState[] = "The answer of the web browser does not belong to this sign-in.";

// Scope lists are split at blanks and plus signs. A scope is covered by a
// list when it equals one of its items, or when it lies under an item (the
// item followed by '.', as the full Drive scope covers "drive.file").
bool LOAuth2ScopeCovered(const char* scope, const char* list);
// True when every item of requested is covered by list (an empty request is
// covered).
bool LOAuth2ScopesCovered(const char* requested, const char* list);
// The items of stored followed by those of added not yet among them,
// joined by plus signs.
void LOAuth2MergeScopes(const char* stored, const char* added, LStringLongTemplate<char>& out);

// Path look-up in a light JSON tree: member names separated by slashes, a
// name may carry a decimal index in square brackets ("items[2]/id"). The
// value text of the member reached (empty for a nested object or array) is
// appended to out; false when the path leads nowhere.
bool LJsonLightGetString(const LJsonLightObject* object, const char* path, LStringLongTemplate<char>& out);
// The same into a caller's buffer of size bytes, cut to fit and terminated.
bool LJsonLightGetStringBuffer(const LJsonLightObject* object, const char* path, char* out, size_t size);
