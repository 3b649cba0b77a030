/*
 * Signs OAuth 1.0 requests and writes the Authorization header, on top of its own SHA-1 and HMAC.
 * For an HMAC-SHA1 header a new nonce and timestamp go into the caller's credentials first; the
 * base string is then built from the method, the normalised URI and the sorted parameters, and its
 * HMAC becomes the signature. The header is put together last from the same credentials, so that
 * it names the nonce and timestamp that were signed. PLAINTEXT needs no base string and joins the
 * two secrets instead. A hash context goes through reset, input and result in that order and needs
 * a reset before it is used again. The nonce counter is the only changing state shared between
 * calls.
 */
#include "net/oauth1.h"

#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "core/settings/base64.h"
#include "core/text/escape.h"

namespace {

// Atomic, so signings on several threads draw different numbers.
std::atomic<uint32_t> g_nonceCounter{0};

// bits must lie between 1 and 31, since a shift by 32 is undefined; the callers here pass 1, 5 and
// 30.
uint32_t Rotate(uint32_t v, int bits) { return (v << bits) | (v >> (32 - bits)); }

// Three random lower-case letters.
void RandomLetters(char* out) {
  uint8_t bytes[3] = {};
  if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
    // Never expected; the letters then only vary with the clock.
    const uint32_t t = uint32_t(time(nullptr));
    bytes[0] = uint8_t(t), bytes[1] = uint8_t(t >> 8), bytes[2] = uint8_t(t >> 16);
  }
  // The remainder maps a byte to a letter: 27 gives 'b'.
  for (int i = 0; i < 3; ++i) out[i] = char('a' + bytes[i] % 26);
}

// Appends to out; a text encoded twice has its percent signs encoded too, so "%20" becomes
// "%2520".
void EncodeText(LStringLongTemplate<char>* out, const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i) LOAuthPercentEncodeChar(out, text[i]);
}

std::string Encoded(const std::string& text) {
  LStringLongTemplate<char> out;
  EncodeText(&out, text.data(), text.size());
  return out.GetText();
}

// An encoded text in the one normal form: decoded, then encoded again.
std::string Normalised(const std::string& text) {
  // Decoding first makes different spellings equal: "2+q" and "2%20q" both end as "2%20q", and
  // "%2f" ends as "%2F".
  LStringLongTemplate<char> decoded;
  LUrlDecodeAppend(&decoded, text.c_str(), nullptr);
  return Encoded(decoded.GetText());
}

}  // namespace

void LSha1Reset(LSha1Context& c) {
  c.hash[0] = 0x67452301;
  c.hash[1] = 0xEFCDAB89;
  c.hash[2] = 0x98BADCFE;
  c.hash[3] = 0x10325476;
  c.hash[4] = 0xC3D2E1F0;
  c.lengthLow = c.lengthHigh = 0;
  c.index = 0;
  c.computed = c.corrupted = false;
  memset(c.block, 0, sizeof c.block);
}

// Needs a full block of 64 bytes. The block is read as sixteen big-endian words, which are
// stretched to 80, one for each round; d3 holds the third of the five working words.
void LSha1ProcessBlock(LSha1Context& c) {
  static const uint32_t k[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};
  uint32_t w[80];
  for (int t = 0; t < 16; ++t)
    w[t] = uint32_t(c.block[t * 4]) << 24 | uint32_t(c.block[t * 4 + 1]) << 16 | uint32_t(c.block[t * 4 + 2]) << 8 |
           c.block[t * 4 + 3];
  for (int t = 16; t < 80; ++t) w[t] = Rotate(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  uint32_t a = c.hash[0], b = c.hash[1], d3 = c.hash[2], d = c.hash[3], e = c.hash[4];
  for (int t = 0; t < 80; ++t) {
    uint32_t f;
    if (t < 20)
      f = (b & d3) | (~b & d);
    else if (t < 40 || t >= 60)
      f = b ^ d3 ^ d;
    else
      f = (b & d3) | (b & d) | (d3 & d);
    // Four spans of 20 rounds have a constant each, and t / 20 picks it: round 39 takes k[1],
    // round 40 takes k[2].
    const uint32_t temp = Rotate(a, 5) + f + e + w[t] + k[t / 20];
    e = d;
    d = d3;
    d3 = Rotate(b, 30);
    b = a;
    a = temp;
  }
  c.hash[0] += a;
  c.hash[1] += b;
  c.hash[2] += d3;
  c.hash[3] += d;
  c.hash[4] += e;
  // The next byte starts a new block. Both the input loop and the padding rely on this reset.
  c.index = 0;
}

void LSha1Input(LSha1Context& c, const void* data, size_t length) {
  // Once the digest is out, the padding is part of the hash state, so more input cannot be right.
  // It marks the context as corrupted, and results fail until the next reset.
  if (c.computed) c.corrupted = true;
  if (c.corrupted) return;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < length; ++i) {
    c.block[c.index++] = p[i];
    c.lengthLow += 8;
    // The length counts bits in two 32-bit halves. The low half wraps to 0 after 2^29 bytes and
    // carries one into the high half.
    if (c.lengthLow == 0 && ++c.lengthHigh == 0) {
      c.corrupted = true;  // more than 2^64 bits
      return;
    }
    if (c.index == 64) LSha1ProcessBlock(c);
  }
}

// Ends the message with a 0x80 byte, zeros and the 64-bit length. index is below 64 here because a
// full block is processed at once.
void LSha1PadMessage(LSha1Context& c) {
  c.block[c.index++] = 0x80;
  // The length needs the last eight bytes of a block. A message of 55 bytes leaves index at 56 and
  // fits in one block; with 56 bytes index is 57, so this block is filled with zeros and the
  // length goes into a second one.
  if (c.index > 56) {
    while (c.index < 64) c.block[c.index++] = 0;
    LSha1ProcessBlock(c);
  }
  while (c.index < 56) c.block[c.index++] = 0;
  for (int i = 0; i < 4; ++i) {
    c.block[56 + i] = uint8_t(c.lengthHigh >> (24 - 8 * i));
    c.block[60 + i] = uint8_t(c.lengthLow >> (24 - 8 * i));
  }
  LSha1ProcessBlock(c);
}

bool LSha1Result(LSha1Context& c, uint8_t digest[20]) {
  if (c.corrupted) return false;
  // The padding may run only once, as it changes the hash. Later calls skip it and read the same
  // hash words again.
  if (!c.computed) {
    LSha1PadMessage(c);
    memset(c.block, 0, sizeof c.block);
    c.lengthLow = c.lengthHigh = 0;
    c.computed = true;
  }
  for (int i = 0; i < 20; ++i) digest[i] = uint8_t(c.hash[i / 4] >> (24 - 8 * (i % 4)));
  return true;
}

void LHmacSha1(const void* message, size_t length, const void* key, size_t keyLength, uint8_t digest[20]) {
  uint8_t shortKey[20];
  // A key of up to 64 bytes is used as it is, a longer one is replaced by its SHA-1. shortKey is
  // declared outside this block because key points to it afterwards.
  if (keyLength > 64) {
    LSha1Context c;
    LSha1Reset(c);
    LSha1Input(c, key, keyLength);
    LSha1Result(c, shortKey);
    key = shortKey;
    keyLength = 20;
  }
  uint8_t inner[64], outer[64];
  memset(inner, 0x36, sizeof inner);
  memset(outer, 0x5C, sizeof outer);
  // Bytes past the key keep the plain 0x36 and 0x5C, which equals a key filled up with zeros to 64
  // bytes.
  for (size_t i = 0; i < keyLength; ++i) {
    inner[i] ^= static_cast<const uint8_t*>(key)[i];
    outer[i] ^= static_cast<const uint8_t*>(key)[i];
  }
  uint8_t innerDigest[20];
  LSha1Context c;
  LSha1Reset(c);
  LSha1Input(c, inner, sizeof inner);
  LSha1Input(c, message, length);
  LSha1Result(c, innerDigest);
  // Without this reset the context would still be marked as computed, and the input for the outer
  // hash would corrupt it.
  LSha1Reset(c);
  LSha1Input(c, outer, sizeof outer);
  LSha1Input(c, innerDigest, sizeof innerDigest);
  LSha1Result(c, digest);
}

void LOAuthPercentEncodeChar(LStringLongTemplate<char>* out, char c) {
  // isalnum is defined for unsigned char values only, and the digits below need the byte's value
  // without a sign.
  const unsigned char u = static_cast<unsigned char>(c);
  // Room for the three bytes of an escape and one more is asked for. When it is missing in a
  // buffer already larger than the limit, the character is dropped and out stays as it is.
  if (out->length + 4 > out->capacity && out->capacity > kLStringFormattedLimit) return;
  if (isalnum(u) || u == '-' || u == '.' || u == '_' || u == '~') {
    out->AppendChar(c);
    return;
  }
  static const char digits[] = "0123456789ABCDEF";
  const char escape[3] = {'%', digits[u >> 4], digits[u & 15]};
  out->Append(escape, 3);
}

bool LOAuth1SortParameters(LOAuth1ParameterList& list) {
  if (list.texts.empty()) return false;
  std::sort(list.texts.begin(), list.texts.end(),
            [](const std::string& a, const std::string& b) { return strcmp(a.c_str(), b.c_str()) < 0; });
  return true;
}

void LOAuth1FreeParameters(LOAuth1ParameterList& list) { list.texts.clear(); }

void LOAuth1MakeNonce(LOAuth1Credentials& cr) {
  const time_t now = time(nullptr);
  char letters[3];
  RandomLetters(letters);
  const uint32_t counter = g_nonceCounter.fetch_add(1);
  // Always eight characters: two digits of the counter, three of the seconds and three letters.
  // Counter 107 in a second ending in 042 gives "07042" and the letters.
  snprintf(cr.nonce, sizeof cr.nonce, "%02u%03u%c%c%c", counter % 100, unsigned(now % 1000), letters[0], letters[1],
           letters[2]);
  snprintf(cr.timestamp, sizeof cr.timestamp, "%d", int(now));
}

void LOAuth1ParameterSection(const LOAuth1Credentials& cr, LStringLongTemplate<char>* out, const char* parameters) {
  // Every name and value is normalised (percent-encoded once) and then
  // encoded again as part of the base string. The oauth_ values are raw
  // texts; the caller's parameters are already encoded, so they are
  // decoded first.
  std::vector<std::pair<std::string, std::string>> pairs = {{"oauth_consumer_key", Encoded(cr.consumerKey)},
                                                            {"oauth_nonce", Encoded(cr.nonce)},
                                                            {"oauth_signature_method", "HMAC-SHA1"},
                                                            {"oauth_timestamp", Encoded(cr.timestamp)},
                                                            {"oauth_token", Encoded(cr.token)},
                                                            {"oauth_version", "1.0"}};
  const std::string given = parameters ? parameters : "";
  for (size_t start = 0; !given.empty() && start <= given.size();) {
    size_t end = given.find('&', start);
    if (end == std::string::npos) end = given.size();
    const std::string piece = given.substr(start, end - start);
    const size_t equals = piece.find('=');
    // A piece without "=" is a name with an empty value: "c2" ends as "c2%3D".
    pairs.emplace_back(Normalised(piece.substr(0, equals)),
                       equals == std::string::npos ? "" : Normalised(piece.substr(equals + 1)));
    start = end + 1;
  }
  // The sort must come before the second encoding and the joining. The names "a" and "a%20" sort
  // in this order as pairs, but as joined texts "a%2520%3D" would come before "a%3D". Equal names
  // are ordered by value.
  std::sort(pairs.begin(), pairs.end());
  LOAuth1ParameterList list;
  for (const auto& pair : pairs) {
    LStringLongTemplate<char> node;
    EncodeText(&node, pair.first.data(), pair.first.size());
    node.Append("%3D");
    EncodeText(&node, pair.second.data(), pair.second.size());
    list.texts.emplace_back(node.GetText(), std::min<size_t>(node.GetLength(), 519));
  }
  for (size_t i = 0; i < list.texts.size(); ++i) {
    if (i) out->Append("%26");
    out->Append(list.texts[i].c_str());
  }
}

void LOAuth1SignatureBase(LOAuth1Credentials& cr, LStringLongTemplate<char>* out, const char* parameters) {
  // Must come first, as the section reads the nonce and timestamp from the credentials.
  LOAuth1MakeNonce(cr);
  LOAuth1ParameterSection(cr, out, parameters);
}

std::string LOAuth1BaseStringUri(const char* url) {
  const std::string text = url ? url : "";
  // The fragment never belongs to the request.
  const std::string request = text.substr(0, text.find('#'));
  const size_t schemeEnd = request.find("://");
  std::string scheme;
  size_t at = 0;
  if (schemeEnd != std::string::npos) {
    scheme = request.substr(0, schemeEnd);
    at = schemeEnd + 3;
  }
  for (char& c : scheme) c = char(tolower(static_cast<unsigned char>(c)));
  const size_t authorityEnd = std::min(request.find_first_of("/?", at), request.size());
  std::string authority = request.substr(at, authorityEnd - at);
  // User information is no part of the host.
  const size_t atSign = authority.rfind('@');
  if (atSign != std::string::npos) authority.erase(0, atSign + 1);
  // The port follows the last colon after any "[v6]" literal.
  const size_t bracket = authority.rfind(']');
  const size_t colon = authority.rfind(':');
  std::string host = authority, port;
  // A colon inside the brackets belongs to the address. In "[::1]:80" the last colon follows the
  // bracket and starts the port; in "[::1]" it stands before the bracket, so there is no port.
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  for (char& c : host) c = char(tolower(static_cast<unsigned char>(c)));
  // The scheme's default port is left out.
  if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) port.clear();
  std::string normal = scheme.empty() ? host : scheme + "://" + host;
  // An empty port, whether written as "host:" or cleared above, loses its colon too.
  if (!port.empty()) normal += ":" + port;
  const size_t query = request.find('?', authorityEnd);
  const std::string path = request.substr(authorityEnd, (query == std::string::npos ? request.size() : query) -
                                                            authorityEnd);
  // At most 259 bytes of the path go into the URI. A null or empty URL gives just "/".
  normal += path.empty() ? "/" : path.substr(0, 259);
  return normal;
}

namespace {

// "METHOD&uri&" and the parameter section for the credentials' nonce.
void BaseStringFor(const LOAuth1Credentials& cr, LStringLongTemplate<char>* out, const char* method, const char* url,
                   const char* parameters) {
  out->Append(method);
  out->Append("&");
  const std::string normal = LOAuth1BaseStringUri(url);
  EncodeText(out, normal.data(), normal.size());
  out->Append("&");
  const std::string text = url ? url : "";
  const std::string request = text.substr(0, text.find('#'));
  const size_t schemeEnd = request.find("://");
  const size_t query = request.find('?', schemeEnd == std::string::npos ? 0 : schemeEnd + 3);
  const std::string fromUrl = query == std::string::npos ? "" : request.substr(query + 1);
  // A non-empty parameter text takes the place of the URL's query; the two are not merged.
  LOAuth1ParameterSection(cr, out, parameters && *parameters ? parameters : fromUrl.c_str());
}

}  // namespace

void LOAuth1BaseString(LOAuth1Credentials& cr, LStringLongTemplate<char>* out, const char* method, const char* url,
                       const char* parameters) {
  LOAuth1MakeNonce(cr);
  BaseStringFor(cr, out, method, url, parameters);
}

void LOAuth1BaseStringWithNonce(const LOAuth1Credentials& cr, LStringLongTemplate<char>* out, const char* method,
                                const char* url, const char* parameters) {
  BaseStringFor(cr, out, method, url, parameters);
}

void LOAuth1SignBaseString(const LOAuth1Credentials& cr, LStringLongTemplate<char>* out, const char* base) {
  // The "&" stays even when a secret is empty, so a client without a token signs with "secret&".
  const std::string key = Encoded(cr.consumerSecret) + "&" + Encoded(cr.tokenSecret);
  const char* text = base ? base : "";
  uint8_t digest[20];
  LHmacSha1(text, strlen(text), key.data(), key.size(), digest);
  LStringLongTemplate<char> encoded;
  Base64Encode(digest, sizeof digest, encoded, LBase64NoLineBreaks);
  // The 20 digest bytes make 28 Base64 characters that end in "=", which becomes "%3D" here; "+"
  // and "/" are escaped as well.
  EncodeText(out, encoded.GetText(), encoded.GetLength());
}

void LOAuth1SignHmacSha1(LOAuth1Credentials& cr, LStringLongTemplate<char>* out, const char* method, const char* url,
                         const char* parameters) {
  LStringLongTemplate<char> base;
  LOAuth1BaseString(cr, &base, method, url, parameters);
  LOAuth1SignBaseString(cr, out, base.GetText());
}

void LOAuth1AuthorizationHeader(LOAuth1Credentials& cr, LStringLongTemplate<char>* out, const char* method,
                                const char* url, const char* realm, const char* signatureMethod,
                                const char* parameters) {
  out->Empty();
  LStringLongTemplate<char> signature;
  const char* methodName = "HMAC-SHA1";
  if (signatureMethod && strcmp(signatureMethod, "PLAINTEXT") == 0) {
    methodName = "PLAINTEXT";
    // The inner encoding keeps an "&" in a secret apart from the one that joins them; the outer
    // one makes the whole text a header value, with the joint as "%26".
    signature.Append(Encoded(Encoded(cr.consumerSecret) + "&" + Encoded(cr.tokenSecret)).c_str());
  } else {
    // Has to run before the header is put together, because it renews the nonce and timestamp that
    // the header text reads.
    LOAuth1SignHmacSha1(cr, &signature, method, url, parameters);
  }
  // Values are percent-encoded, so none can end its quotes.
  const std::string header = std::string("Authorization: OAuth realm=\"") + Encoded(realm ? realm : "") +
                             "\",oauth_version=\"1.0\",oauth_consumer_key=\"" + Encoded(cr.consumerKey) +
                             "\",oauth_token=\"" + Encoded(cr.token) + "\",oauth_timestamp=\"" + cr.timestamp +
                             "\",oauth_nonce=\"" + cr.nonce + "\",oauth_signature_method=\"" + methodName +
                             "\",oauth_signature=\"" + signature.GetText() + "\"";
  out->Append(header.c_str());
}
