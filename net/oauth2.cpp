/*
 * Builds and checks the pieces of a browser sign-in and reads values out of parsed JSON. A sign-in
 * begins with LOAuth2RequestMake, which fills the caller's request from random bytes, and ends
 * with LOAuth2TakeRedirectCode, which spends the request's state and hands out the code. The scope
 * functions split their lists with SplitScopes, so they agree on what an item is. The JSON look-up
 * walks the tree one path part at a time, and its buffer form is a bounded copy of the string
 * form.
 */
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

// The terminator is handled like a separator, so the last item is stored before the loop ends.
// Runs of separators give no empty items: "a  b+" yields "a" and "b", and null yields an empty
// list.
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
    // getrandom may deliver fewer bytes than asked for, so the loop asks for the rest. On false
    // the buffer may be partly filled and must not be used.
    const ssize_t r = getrandom(out + got, n - got, 0);
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

}  // namespace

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
  // The hash runs over the 64 characters of text, not the 48 raw bytes, because the server later
  // receives that text and hashes it to compare with the challenge.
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
  // Copied before the clearing below, since the comparison further down still needs it.
  const std::string expected = request->state;
  // Whatever the outcome, this sign-in accepts no further redirect.
  memset(request->state, 0, sizeof request->state);
  const size_t n = strlen(name);
  const char* text = delivered ? delivered : "";
  if (strncmp(text, name, n) != 0) return false;
  text += n;
  // For the name "app", both "app?code=1" and "app/?code=1" pass, while "app2?code=1" stops at the
  // next test.
  if (*text == '/') ++text;
  if (*text != '?') return false;
  LHashTableTemplate<char> query;
  LParseUrlQuery(query, text + 1);
  const char* state = query.Lookup("state", nullptr);
  // A spent request has an empty state. Without the test for empty, a redirect carrying "state="
  // with no value would match it.
  if (expected.empty() || !state || expected != state) {
    *reason = kLOAuth2WrongState;
    return false;
  }
  const char* value = query.Lookup("code", "");
  // A missing code and an empty one end alike, with the reason still kLOAuth2NoCode.
  if (!*value) return false;
  code = value;
  *reason = nullptr;
  return true;
}

bool LOAuth2ScopeCovered(const char* scope, const char* list) {
  const std::string wanted = scope ? scope : "";
  for (const std::string& item : SplitScopes(list)) {
    if (wanted == item) return true;
    // At least one character must follow the dot. The item "drive" covers "drive.file" (10 > 6),
    // but neither "drive." (6 > 6 fails) nor "drives", which has no dot at that place.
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
  // New items join the list being searched, so repeats within added are dropped too: "a b" and "b
  // c c" give "a+b+c". Repeats already in stored stay.
  for (const std::string& item : SplitScopes(added)) {
    bool present = false;
    for (const std::string& have : items) present = present || have == item;
    if (!present) items.push_back(item);
  }
  std::string joined;
  for (const std::string& item : items) joined += (joined.empty() ? "" : "+") + item;
  out = joined.c_str();
}

// Each round consumes one path part. For "items[2]/id" the first round finds the array "items" and
// steps to its third element, and the second appends the value of "id". Text is appended, so the
// caller empties out beforehand if it must hold only this value.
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
      // A member of the right name that is no object is passed over, and the search goes on.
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
      // An index beyond the last element leaves next null, which ends the outer loop with false.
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
  // One byte is kept for the terminator: a size of 8 stores at most 7 bytes of text. When the
  // look-up fails, out is already an empty string.
  const size_t n = std::min<size_t>(text.GetLength(), size - 1);
  memcpy(out, text.GetText(), n);
  out[n] = 0;
  return true;
}
