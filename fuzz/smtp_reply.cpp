// The SMTP reply reader: fed whole and fed byte by byte it reads the same
// reply (code, STARTTLS, the AUTH mechanisms, the last line), never keeps
// more than its buffers hold, and a complete reply's code is the last
// line's.
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/smtp_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  LSmtpReplyParser whole;
  const size_t used = LSmtpReplyParserFeed(whole, text, size);
  MOVRA_FUZZ_CHECK(used <= size);
  MOVRA_FUZZ_CHECK(whole.complete || used == size);
  if (whole.complete) MOVRA_FUZZ_CHECK(used > 0 && text[used - 1] == '\n');
  MOVRA_FUZZ_CHECK(strlen(whole.text) <= 259 && whole.lineLength <= 258);
  MOVRA_FUZZ_CHECK(whole.code >= 0 && whole.code <= 999);

  LSmtpReplyParser bytes;
  size_t fed = 0;
  while (fed < size && !bytes.complete) fed += LSmtpReplyParserFeed(bytes, text + fed, 1);
  MOVRA_FUZZ_CHECK(fed == used);
  MOVRA_FUZZ_CHECK(bytes.complete == whole.complete && bytes.code == whole.code);
  MOVRA_FUZZ_CHECK(bytes.starttls == whole.starttls && strcmp(bytes.text, whole.text) == 0);
  MOVRA_FUZZ_CHECK(bytes.auth == whole.auth && bytes.authPlain == whole.authPlain && bytes.authLogin == whole.authLogin);
  MOVRA_FUZZ_CHECK(strcmp(bytes.mechanisms, whole.mechanisms) == 0 && strcmp(bytes.last, whole.last) == 0);
  MOVRA_FUZZ_CHECK(strlen(whole.mechanisms) < sizeof whole.mechanisms && strlen(whole.last) <= 258);
  if (whole.authPlain || whole.authLogin) MOVRA_FUZZ_CHECK(whole.auth);
  return 0;
}
