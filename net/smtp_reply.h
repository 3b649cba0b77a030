// The reader of an SMTP server's reply: lines ending in a line feed, of
// which every line whose fourth character is "-" continues the reply and
// the first other line ends it with its three-digit code. Fed with the
// bytes as they arrive, in pieces of any size.
#pragma once

#include <cstddef>

struct LSmtpReplyParser {
  int code = 0;           // the code of the last line; 0 until it is known
  bool complete = false;  // the reply has ended
  bool starttls = false;  // a line of the reply offers STARTTLS
  // A line offers the AUTH extension ("AUTH m1 m2" or "AUTH=m1 m2"), and
  // which of its mechanisms this client knows.
  bool auth = false;
  bool authPlain = false;
  bool authLogin = false;
  char mechanisms[128] = {};  // the offered names, blank-separated, cut
  char last[259] = {};        // the last whole line, without CR and LF
  char text[260] = {};    // what follows the first colon, without CR and LF
  // The line being read (at most 258 characters kept).
  char line[259] = {};
  size_t lineLength = 0;
  size_t textLength = 0;
  bool colonSeen = false;
};

void LSmtpReplyParserReset(LSmtpReplyParser& p);
// Takes bytes up to the end of the reply; answers how many it used (the
// rest belongs to what follows the reply).
size_t LSmtpReplyParserFeed(LSmtpReplyParser& p, const char* data, size_t length);
