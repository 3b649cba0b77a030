// OAuth 1.0 request signing (HMAC-SHA1, RFC 5849 style) with its own SHA-1
// (FIPS 180-1) and HMAC (RFC 2104).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/string_long.h"

// The client's credentials; every signing writes a new nonce and timestamp.
struct LOAuth1Credentials {
  char consumerKey[260] = {};
  char consumerSecret[260] = {};
  char token[260] = {};
  char tokenSecret[260] = {};
  char nonce[260] = {};
  char timestamp[260] = {};
};

// "name%3Dvalue" texts of the parameter section (each at most 519 bytes).
struct LOAuth1ParameterList {
  std::vector<std::string> texts;
};
// Sorts in ascending byte order; false for an empty list.
bool LOAuth1SortParameters(LOAuth1ParameterList& list);
void LOAuth1FreeParameters(LOAuth1ParameterList& list);

// "Authorization: OAuth realm=...,oauth_version=...,..." without a line
// end; out is emptied first. An empty signature method selects HMAC-SHA1;
// an empty parameter text takes the parameters from the URL's query.
void LOAuth1AuthorizationHeader(LOAuth1Credentials& credentials, LStringLongTemplate<char>* out, const char* method,
                                const char* url, const char* realm, const char* signatureMethod,
                                const char* parameters);
// The signature, percent-encoded; makes the nonce and timestamp.
void LOAuth1SignHmacSha1(LOAuth1Credentials& credentials, LStringLongTemplate<char>* out, const char* method,
                         const char* url, const char* parameters);
// "METHOD&uri&parameters" with a new nonce and timestamp. The parameters
// come from the text given, or from the URL's query when it is empty.
void LOAuth1BaseString(LOAuth1Credentials& credentials, LStringLongTemplate<char>* out, const char* method,
                       const char* url, const char* parameters);
// The same for the nonce and timestamp the credentials hold.
void LOAuth1BaseStringWithNonce(const LOAuth1Credentials& credentials, LStringLongTemplate<char>* out,
                                const char* method, const char* url, const char* parameters);
// The base string URI: scheme and host in lower case, the scheme's default
// port (80, 443) left out, the path as written ("/" when none), without
// query and fragment.
std::string LOAuth1BaseStringUri(const char* url);
// The HMAC-SHA1 signature of a base string, Base64 and percent-encoded;
// the key is encode(consumer secret)&encode(token secret).
void LOAuth1SignBaseString(const LOAuth1Credentials& credentials, LStringLongTemplate<char>* out, const char* base);
// A new nonce and timestamp in the credentials.
void LOAuth1MakeNonce(LOAuth1Credentials& credentials);
// The parameter section of the base string; makes the nonce and timestamp.
void LOAuth1SignatureBase(LOAuth1Credentials& credentials, LStringLongTemplate<char>* out, const char* parameters);
// The same for the nonce and timestamp the credentials hold.
void LOAuth1ParameterSection(const LOAuth1Credentials& credentials, LStringLongTemplate<char>* out,
                             const char* parameters);
// Appends the byte (A-Z a-z 0-9 - . _ ~) or "%" and two upper-case digits.
void LOAuthPercentEncodeChar(LStringLongTemplate<char>* out, char c);

struct LSha1Context {
  uint32_t hash[5];
  uint32_t lengthLow;
  uint32_t lengthHigh;
  uint8_t block[64];
  uint16_t index;
  bool computed;
  bool corrupted;
};
void LSha1Reset(LSha1Context& context);
void LSha1Input(LSha1Context& context, const void* data, size_t length);
// The digest once (later calls give the same); false after a corruption.
bool LSha1Result(LSha1Context& context, uint8_t digest[20]);
void LSha1PadMessage(LSha1Context& context);
void LSha1ProcessBlock(LSha1Context& context);
// HMAC-SHA1 over the whole message.
void LHmacSha1(const void* message, size_t length, const void* key, size_t keyLength, uint8_t digest[20]);
