#include "net/oauth2.h"

#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/settings/base64.h"
#include "core/text/query_string.h"
#include "net/json_light.h"

namespace {

constexpr uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

uint32_t Rotate(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void Block(uint32_t h[8], const uint8_t* p) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i)
    w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 | p[4 * i + 3];
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t t1 = k + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & f) ^ (~e & g)) + kK[i] + w[i];
    const uint32_t t2 = (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    k = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
  }
  h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
}

std::vector<std::string> SplitScopes(const char* list) {
  std::vector<std::string> items;
  std::string item;
  for (const char* p = list ? list : "";; ++p) {
    if (*p == 0 || *p == ' ' || *p == '+') {
      if (!item.empty()) items.push_back(item);
      item.clear();
      if (*p == 0) break;
    } else {
      item += *p;
    }
  }
  return items;
}

bool RandomBytes(uint8_t* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = getrandom(out + got, n - got, 0);
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

}  // namespace

void LSha256Reset(LSha256Context& c) {
  static const uint32_t kStart[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  memcpy(c.hash, kStart, sizeof kStart);
  c.used = 0;
  c.length = 0;
}

void LSha256Input(LSha256Context& c, const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  c.length += length;
  if (c.used) {
    const size_t take = std::min(length, 64 - c.used);
    memcpy(c.block + c.used, p, take);
    c.used += take;
    p += take;
    length -= take;
    if (c.used < 64) return;
    Block(c.hash, c.block);
    c.used = 0;
  }
  for (; length >= 64; length -= 64, p += 64) Block(c.hash, p);
  memcpy(c.block, p, length);
  c.used = length;
}

void LSha256Result(LSha256Context& c, uint8_t digest[32]) {
  uint8_t tail[128] = {};
  memcpy(tail, c.block, c.used);
  tail[c.used] = 0x80;
  const size_t blocks = c.used + 9 > 64 ? 2 : 1;
  const uint64_t bits = c.length * 8;
  for (int i = 0; i < 8; ++i) tail[blocks * 64 - 1 - i] = uint8_t(bits >> (8 * i));
  for (size_t b = 0; b < blocks; ++b) Block(c.hash, tail + 64 * b);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = uint8_t(c.hash[i] >> (24 - 8 * j));
}

void LSha256(const void* data, size_t length, uint8_t digest[32]) {
  LSha256Context c;
  LSha256Reset(c);
  LSha256Input(c, data, length);
  LSha256Result(c, digest);
}

void LBase64UrlEncode(const uint8_t* data, size_t length, LStringLongTemplate<char>& out) {
  LStringLongTemplate<char> plain;
  Base64EncodeString(data, length, plain, LBase64NoPadding | LBase64NoLineBreaks);
  out.Empty();
  for (const char* p = plain.GetText(); *p; ++p) out.AppendChar(*p == '+' ? '-' : *p == '/' ? '_' : *p);
}

bool LOAuth2RequestMake(LOAuth2Request* request) {
  *request = LOAuth2Request();
  uint8_t verifier[48], state[32];
  if (!RandomBytes(verifier, sizeof verifier) || !RandomBytes(state, sizeof state)) return false;
  // 48 bytes give 64 characters, 32 bytes 43.
  LStringLongTemplate<char> text;
  LBase64UrlEncode(verifier, sizeof verifier, text);
  snprintf(request->verifier, sizeof request->verifier, "%s", text.GetText());
  uint8_t digest[32];
  LSha256(request->verifier, strlen(request->verifier), digest);
  LBase64UrlEncode(digest, sizeof digest, text);
  snprintf(request->challenge, sizeof request->challenge, "%s", text.GetText());
  LBase64UrlEncode(state, sizeof state, text);
  snprintf(request->state, sizeof request->state, "%s", text.GetText());
  return strlen(request->verifier) == 64 && strlen(request->state) == 43;
}

bool LOAuth2TakeRedirectCode(LOAuth2Request* request, const char* delivered, const char* name,
                             LStringLongTemplate<char>& code, const char** reason) {
  code.Empty();
  *reason = kLOAuth2NoCode;
  const std::string expected = request->state;
  // Whatever the outcome, this sign-in accepts no further redirect.
  memset(request->state, 0, sizeof request->state);
  const size_t n = strlen(name);
  const char* text = delivered ? delivered : "";
  if (strncmp(text, name, n) != 0) return false;
  text += n;
  if (*text == '/') ++text;
  if (*text != '?') return false;
  LHashTableTemplate<char> query;
  LParseUrlQuery(query, text + 1);
  const char* state = query.Lookup("state", nullptr);
  if (expected.empty() || !state || expected != state) {
    *reason = kLOAuth2WrongState;
    return false;
  }
  const char* value = query.Lookup("code", "");
  if (!*value) return false;
  code = value;
  *reason = nullptr;
  return true;
}

bool LOAuth2ScopeCovered(const char* scope, const char* list) {
  const std::string wanted = scope ? scope : "";
  for (const std::string& item : SplitScopes(list)) {
    if (wanted == item) return true;
    if (wanted.size() > item.size() + 1 && wanted.compare(0, item.size(), item) == 0 && wanted[item.size()] == '.')
      return true;
  }
  return false;
}

bool LOAuth2ScopesCovered(const char* requested, const char* list) {
  for (const std::string& item : SplitScopes(requested))
    if (!LOAuth2ScopeCovered(item.c_str(), list)) return false;
  return true;
}

void LOAuth2MergeScopes(const char* stored, const char* added, LStringLongTemplate<char>& out) {
  std::vector<std::string> items = SplitScopes(stored);
  for (const std::string& item : SplitScopes(added)) {
    bool present = false;
    for (const std::string& have : items) present = present || have == item;
    if (!present) items.push_back(item);
  }
  std::string joined;
  for (const std::string& item : items) joined += (joined.empty() ? "" : "+") + item;
  out = joined.c_str();
}

bool LJsonLightGetString(const LJsonLightObject* object, const char* path, LStringLongTemplate<char>& out) {
  const char* p = path ? path : "";
  while (object) {
    const size_t n = strcspn(p, "[/");
    const std::string name(p, n);
    p += n;
    if (*p == 0) {
      for (const LJsonLightMember* m = object->members; m; m = m->next) {
        if (name == m->name) {
          if (!m->object && !m->array) out.AppendBytes(m->value);
          return true;
        }
      }
      return false;
    }
    const LJsonLightObject* next = nullptr;
    if (*p == '/') {
      ++p;
      for (const LJsonLightMember* m = object->members; m && !next; m = m->next)
        if (m->object && name == m->name) next = m->object;
    } else {
      char* end = nullptr;
      const unsigned long index = strtoul(p + 1, &end, 10);
      if (end == p + 1 || *end != ']') return false;
      p = end + 1;
      if (*p == '/') ++p;
      const LJsonLightArray* array = nullptr;
      for (const LJsonLightMember* m = object->members; m && !array; m = m->next)
        if (m->array && name == m->name) array = m->array;
      if (!array) return false;
      next = array->objects;
      for (unsigned long i = 0; next && i < index; ++i) next = next->next;
      // An index alone ends at the element, which holds no text.
      if (next && *p == 0) return true;
    }
    object = next;
  }
  return false;
}

bool LJsonLightGetStringBuffer(const LJsonLightObject* object, const char* path, char* out, size_t size) {
  if (size == 0) return false;
  out[0] = 0;
  LStringLongTemplate<char> text;
  if (!LJsonLightGetString(object, path, text)) return false;
  const size_t n = std::min<size_t>(text.GetLength(), size - 1);
  memcpy(out, text.GetText(), n);
  out[n] = 0;
  return true;
}
