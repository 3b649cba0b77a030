// What the cloud services' JSON answers say, read without trusting them:
// token answers, Dropbox's error summaries and session offsets, and the
// answer that creates a Vimeo video. Every reader takes any text; what it
// cannot find it leaves empty (or answers false).
#pragma once

#include <cstdint>
#include <string>

struct LCloudTokenAnswer {
  std::string access;
  std::string refresh;
  std::string scope;
  // "expires_in": whole seconds from 1 up to ten years, else 0 (none given
  // or not believable).
  int64_t lifetime = 0;
};

// The longest token lifetime an answer is believed for.
inline constexpr int64_t kLCloudMaxTokenLifetime = int64_t(10) * 366 * 24 * 3600;

// Google's token answers (read with the light reader of its sign-in).
void LGoogleReadTokenAnswer(const char* body, LCloudTokenAnswer* out);
// Dropbox's and Vimeo's token answers: false when the text is no JSON
// document or holds no access token.
bool LCloudReadTokenAnswer(const char* body, LCloudTokenAnswer* out);

// Dropbox: the answer's "error_summary" (at most 259 bytes), "" when none.
std::string LDropboxErrorSummary(const char* body);
// Dropbox: the offset an upload session says it holds, from its
// "incorrect_offset" error (of an append, or inside "lookup_failed" of a
// finish); false when the answer is no such error.
bool LDropboxCorrectOffset(const char* body, uint64_t* offset);

// Vimeo: the created video's id (the last element of its "uri", at most 259
// bytes) and its tus "upload_link"; false unless that link is an https
// address with a host and a path.
struct LVimeoCreatedVideo {
  std::string videoId;
  std::string uploadLink;
};
bool LVimeoReadCreateAnswer(const char* body, LVimeoCreatedVideo* out);
