#include "net/smtp_reply.h"

#include <strings.h>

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

// Notes the mechanisms of an "AUTH ..." line of an EHLO reply.
void NoteAuth(LSmtpReplyParser& p, const char* line, size_t length) {
  if (length < 8 || strncasecmp(line + 4, "AUTH", 4) != 0 || (length > 8 && line[8] != ' ' && line[8] != '=')) return;
  p.auth = true;
  size_t at = 9;
  while (at < length) {
    while (at < length && line[at] == ' ') ++at;
    size_t end = at;
    while (end < length && line[end] != ' ') ++end;
    const size_t n = end - at;
    if (n == 0) break;
    if (n == 5 && strncasecmp(line + at, "PLAIN", 5) == 0) p.authPlain = true;
    if (n == 5 && strncasecmp(line + at, "LOGIN", 5) == 0) p.authLogin = true;
    const size_t used = strlen(p.mechanisms);
    if (used + n + 2 < sizeof p.mechanisms) {
      if (used) p.mechanisms[used] = ' ';
      memcpy(p.mechanisms + used + (used ? 1 : 0), line + at, n);
      p.mechanisms[used + (used ? 1 : 0) + n] = 0;
    }
    at = end;
  }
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
      const size_t bare = n > 0 && p.line[n - 1] == '\r' ? n - 1 : n;
      NoteAuth(p, p.line, bare);
      memcpy(p.last, p.line, bare);
      p.last[bare] = 0;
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
