/*
 * Turns the JSON text of token, Dropbox error and Vimeo creation answers into plain values.
 * Google's token answer passes through the light reader, which yields texts; the others are parsed
 * into an LJsonValue tree whose members are checked for their type. Both token paths end in
 * Believable, so one lifetime limit holds for both. Result structs are reset before parsing, so
 * nothing of an earlier answer survives a failed read.
 */
#include "net/cloud_answers.h"

#include <strings.h>

#include <cstdlib>

#include "core/text/json.h"
#include "core/threads/process_interface.h"
#include "net/json_light.h"
#include "net/oauth2.h"

namespace {

// An absent member (null) or one of another type reads as "", so callers can pass a lookup
// straight in.
const char* Text(const LJsonValue* value) { return value && value->type == LJsonTypeString ? value->GetString() : ""; }

// The limit is inclusive and comes to 316224000 seconds, so 400000000 becomes 0.
int64_t Believable(int64_t seconds) { return seconds > 0 && seconds <= kLCloudMaxTokenLifetime ? seconds : 0; }

// A decimal count of seconds as the light reader gives it; 0 for anything
// else.
int64_t Seconds(const std::string& text) {
  char* end = nullptr;
  const long long v = strtoll(text.c_str(), &end, 10);
  // The number must fill the whole text: "36.5" stops at the point and gives 0. An overflowing
  // count is clamped by strtoll and then fails the limit.
  return end != text.c_str() && *end == 0 ? Believable(v) : 0;
}

// A parsed document, false when the text is none.
bool Parse(const char* body, LJsonValue& json) {
  if (!body || !*body) return false;
  LProcessInterfaceVoid quiet;
  LJsonParseContext context;
  return LJsonParseDocument(context, quiet, json, body) == 0;
}

}  // namespace

void LGoogleReadTokenAnswer(const char* body, LCloudTokenAnswer* out) {
  *out = LCloudTokenAnswer();
  LJsonLightObject root;
  LJsonLightObjectInit(&root);
  const char* cursor = body ? body : "";
  LJsonLightParseObject(&cursor, &root);
  auto get = [&](const char* path) {
    LStringLongTemplate<char> value;
    LJsonLightGetString(&root, path, value);
    return std::string(value.GetText());
  };
  out->access = get("access_token");
  out->refresh = get("refresh_token");
  out->scope = get("scope");
  out->lifetime = Seconds(get("expires_in"));
  // Has to come after the last get, which reads from root.
  LJsonLightObjectFree(&root);
}

bool LCloudReadTokenAnswer(const char* body, LCloudTokenAnswer* out) {
  *out = LCloudTokenAnswer();
  LJsonValue json;
  if (!Parse(body, json)) return false;
  out->access = Text(json.GetMemberValue("access_token"));
  out->refresh = Text(json.GetMemberValue("refresh_token"));
  out->scope = Text(json.GetMemberValue("scope"));
  const LJsonValue* lifetime = json.GetMemberValue("expires_in");
  if (lifetime && lifetime->type == LJsonTypeNumber) out->lifetime = Believable(lifetime->GetInteger(0));
  // Only the access token decides; a lifetime of 0 is no failure.
  return !out->access.empty();
}

std::string LDropboxErrorSummary(const char* body) {
  LJsonValue json;
  if (!Parse(body, json)) return "";
  return std::string(Text(json.GetMemberValue("error_summary"))).substr(0, 259);
}

bool LDropboxCorrectOffset(const char* body, uint64_t* offset) {
  LJsonValue json;
  if (!Parse(body, json)) return false;
  const LJsonValue* error = json.GetMemberValue("error");
  // Looks at the error itself, then at the member its tag names: "lookup_failed" leads to
  // error["lookup_failed"], whose own tag may be "incorrect_offset".
  for (int depth = 0; error && error->type == LJsonTypeObject && depth < 2; ++depth) {
    const std::string tag = Text(error->GetMemberValue(".tag"));
    if (tag == "incorrect_offset") {
      const LJsonValue* correct = error->GetMemberValue("correct_offset");
      // The default of -1 makes a number that cannot be read as an integer fail like a negative
      // one; *offset is then left alone.
      if (!correct || correct->type != LJsonTypeNumber || correct->GetInteger(-1) < 0) return false;
      *offset = uint64_t(correct->GetInteger(0));
      return true;
    }
    if (tag.empty()) return false;
    error = error->GetMemberValue(tag.c_str());
  }
  return false;
}

bool LVimeoReadCreateAnswer(const char* body, LVimeoCreatedVideo* out) {
  *out = LVimeoCreatedVideo();
  LJsonValue json;
  if (!Parse(body, json)) return false;
  const std::string uri = Text(json.GetMemberValue("uri"));
  // Without a slash rfind gives npos, and npos + 1 is 0, so the whole uri is taken.
  out->videoId = uri.substr(uri.rfind('/') + 1).substr(0, 259);
  const LJsonValue* upload = json.GetMemberValue("upload");
  out->uploadLink = Text(upload && upload->type == LJsonTypeObject ? upload->GetMemberValue("upload_link") : nullptr);
  // Only an HTTPS address with a host and a path.
  const std::string& link = out->uploadLink;
  const size_t slash = link.size() > 8 ? link.find('/', 8) : std::string::npos;
  return strncasecmp(link.c_str(), "https://", 8) == 0 && slash != std::string::npos && slash > 8;
}
