#include "net/smtp_reply.h"

#include <cstring>

namespace {

// The code of a reply line: exactly three digits at its start, else 0.
int LineCode(const char* line, size_t length) {
  if (length < 3) return 0;
  int code = 0;
  for (int i = 0; i < 3; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    code = code * 10 + (line[i] - '0');
  }
  return code;
}

// Whether the line names the extension (a word of its own after the code).
bool OffersStartTls(const char* line, size_t length) {
  if (length < 12) return false;
  const char* word = line + 4;
  const size_t n = length - 4;
  if (n < 8 || strncasecmp(word, "STARTTLS", 8) != 0) return false;
  return n == 8 || word[8] == ' ' || word[8] == '\r';
}

}  // namespace

void LSmtpReplyParserReset(LSmtpReplyParser& p) { p = LSmtpReplyParser(); }

size_t LSmtpReplyParserFeed(LSmtpReplyParser& p, const char* data, size_t length) {
  size_t used = 0;
  while (used < length && !p.complete) {
    const char c = data[used++];
    if (c != '\r' && c != '\n') {
      if (p.colonSeen && p.textLength < 259) p.text[p.textLength++] = c;
      if (c == ':') p.colonSeen = true;
    }
    if (c == '\n') {
      // A line of at least four characters with "-" fourth continues.
      const size_t n = p.lineLength;
      p.line[n] = 0;
      if (OffersStartTls(p.line, n)) p.starttls = true;
      p.code = LineCode(p.line, n);
      if (n < 4 || p.line[3] != '-') p.complete = true;
      p.lineLength = 0;
      continue;
    }
    if (p.lineLength < 258) p.line[p.lineLength++] = c;
  }
  p.text[p.textLength] = 0;
  return used;
}
