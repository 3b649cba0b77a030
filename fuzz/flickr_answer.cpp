// Flickr's answers: the XML "rsp" answer and the name=value token answers.
// A success never carries an error code, out texts stay terminated within
// 260 bytes, and a token value found is a piece of the answer.
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/flickr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = std::string(reinterpret_cast<const char*>(data), size).c_str();
  char out[260];
  int code = -1;
  if (FlickrParseResponse(text.c_str(), "photoid", out, &code)) MOVRA_FUZZ_CHECK(code == 0);
  MOVRA_FUZZ_CHECK(strlen(out) < sizeof out);
  char message[260];
  FlickrErrorText(code, message);
  MOVRA_FUZZ_CHECK(message[0] != 0);
  for (const char* name : {"oauth_token", "oauth_token_secret", "user_nsid"}) {
    if (FlickrTokenAnswerValue(text.c_str(), name, out)) {
      MOVRA_FUZZ_CHECK(strlen(out) < sizeof out);
      MOVRA_FUZZ_CHECK(text.find(std::string(name) + "=" + out) != std::string::npos ||
                       (!out[0] && text.find(name) != std::string::npos));
    } else {
      MOVRA_FUZZ_CHECK(out[0] == 0);
    }
  }
  return 0;
}
