// Readers of what an HTTP server sends that hold no socket: the header
// block, the status line and the chunked body. Callers feed them bytes, so
// a hostile server meets the limits here before anything grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

// Bytes of one header block, and of one header line read on its own.
inline constexpr size_t kLHttpMaxHeaderBlock = 65536;

// Collects one header block byte by byte: carriage returns dropped, line
// feeds before the first line skipped, done at the first empty line. The
// block is kept without its final line feed.
class LHeaderBlockReader {
 public:
  enum Result { kMore, kDone, kTooLong };
  Result Add(uint8_t byte);
  const std::string& GetBlock() const { return m_block; }
  void Clear() {
    m_block.clear();
    m_done = false;
  }

 private:
  std::string m_block;
  bool m_done = false;
};

// Takes the body of a chunked answer apart: chunk sizes in hexadecimal on
// their own lines (extensions after ';' ignored), each chunk followed by a
// line break, a last chunk of 0.
class LChunkedDecoder {
 public:
  // Appends the data carried by in to out; false when the framing is broken.
  bool Decode(const uint8_t* in, size_t size, std::string* out);
  bool IsEnded() const { return m_state == kEnded; }
  // How many bytes of in the last Decode used (the rest follow the body).
  size_t GetUsed() const { return m_used; }

 private:
  enum State { kSize, kExtension, kData, kDataEnd, kEnded, kBroken };
  State m_state = kSize;
  uint64_t m_left = 0;
  int m_digits = 0;
  size_t m_used = 0;
};

// The status code of a status line: the number after "HTTP/1." and the two
// characters that follow it, up to the next blank (0 when not a number).
int LHttpParseStatusLine(const char* line);
// The status code of a line of the form "HTTP/<d>.<d> <code> <text>"; false
// when the line has another form.
bool LHttpScanStatusLine(const char* line, int* code);
// True when line begins with name (case ignored); *value then points after
// the name and any blanks (none, or several spaces and tabs). name includes
// its colon ("Location:"). Header names are case-insensitive (RFC 9110,
// 5.1): every reader of an answer's header lines matches names here.
bool LHttpHeaderIs(const char* line, const char* name, const char** value);

// The wait a Retry-After value asks for (RFC 9110 10.2.3), in seconds:
// delta-seconds, or an HTTP-date (IMF-fixdate, and the obsolete RFC 850
// and asctime forms) less now, 0 for a date already past. Blanks around
// the value are ignored. False for anything else.
bool LHttpParseRetryAfter(const char* value, time_t now, int64_t* seconds);
// An HTTP-date in any of its three forms as a UTC time; false when the
// text is none.
bool LHttpParseDate(const char* text, time_t* out);
