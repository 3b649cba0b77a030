// Fuzz target: the cloud services' JSON answers as the clients read them
// (Google's and the others' token answers, Dropbox's error summaries and
// session offsets, Vimeo's created video). Every reader ends on any text;
// a token lifetime is 0 or believable; a Vimeo upload link it accepts is an
// https address with a host; the texts found are no longer than the answer.
#include <strings.h>

#include <string>

#include "fuzz/fuzz_support.h"
#include "net/cloud_answers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body = std::string(reinterpret_cast<const char*>(data), size).c_str();
  LCloudTokenAnswer token;
  LGoogleReadTokenAnswer(body.c_str(), &token);
  MOVRA_FUZZ_CHECK(token.lifetime >= 0 && token.lifetime <= kLCloudMaxTokenLifetime);
  MOVRA_FUZZ_CHECK(token.access.size() <= body.size() && token.refresh.size() <= body.size());
  const bool found = LCloudReadTokenAnswer(body.c_str(), &token);
  MOVRA_FUZZ_CHECK(found == !token.access.empty());
  MOVRA_FUZZ_CHECK(token.lifetime >= 0 && token.lifetime <= kLCloudMaxTokenLifetime);
  MOVRA_FUZZ_CHECK(LDropboxErrorSummary(body.c_str()).size() <= 259);
  uint64_t offset = 0;
  (void)LDropboxCorrectOffset(body.c_str(), &offset);
  LVimeoCreatedVideo video;
  if (LVimeoReadCreateAnswer(body.c_str(), &video)) {
    MOVRA_FUZZ_CHECK(strncasecmp(video.uploadLink.c_str(), "https://", 8) == 0);
    MOVRA_FUZZ_CHECK(video.uploadLink.size() > 9 && video.uploadLink[8] != '/');
  }
  MOVRA_FUZZ_CHECK(video.videoId.size() <= 259);
  return 0;
}
