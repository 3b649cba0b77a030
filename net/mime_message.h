// The pieces of a MIME message that the SMTP client and the sendmail
// transport write: header texts, the date, the body's lines, attachment
// types and Base64 lines.
#pragma once

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The boundary's start; a random tail makes it unique.
inline constexpr const char kLMailBoundaryStart[] = "gc0p4Jq0M2Yt08jU534c";
// Attachment bytes read (and Base64 lines written) per send: 840 lines of
// 76 characters, 65520 bytes with their line ends.
inline constexpr size_t kLMailBase64Block = 57 * 840;
// A body line longer than this is cut.
inline constexpr size_t kLMailBodyLineLimit = 700;

// The longest encoded word ("=?utf-8?q?...?=").
inline constexpr size_t kLMailEncodedWordLimit = 75;

// A header text for "Subject" or an attachment name. Text of printable
// ASCII (32 to 126) is copied unchanged. Any other text becomes encoded
// words "=?utf-8?q?...?=" of at most 75 characters each, split between
// UTF-8 characters and joined by separator ("\r\n " folds the header line,
// " " keeps them on one line); the first is at most firstLimit characters
// long (at least 16), so that it fits beside the header's name. In them
// control characters, blanks, bytes of 128 and more, "?", "_", "=" and '"'
// are "=XX": no CR or LF of the text can reach a header line.
std::string LEncodeMailHeaderText(const char* text, const char* separator,
                                  size_t firstLimit = kLMailEncodedWordLimit);

// A Message-ID value "<unique@domain>" for a message from sender (the
// domain of its address; "localhost" when it has none): the time and 128
// random bits.
std::string LMailMakeMessageId(const char* sender);

// The RFC 5322 date of t in the local time zone, "Tue, 01 Dec 2026
// 10:00:00 +0100", into out (64 bytes).
void LFormatMailDate(char* out, time_t t);

// Appends the body as lines for the wire. Every CR LF, lone LF and lone CR
// is a line end, written as lineEnd; a line longer than 700 characters is
// cut after the last blank among its first 700 (or after exactly 700);
// with dotStuff a line that begins with "." gets another in front. The
// last line gets no line end when the body has none.
void LMailBodyLines(std::string& out, const char* body, const char* lineEnd, bool dotStuff);

// "audio/wav" for ".wav", "audio/mpeg" for ".mp3" (in any case), else
// "application/octet-stream".
const char* LMailAttachmentType(const char* path);

// Appends the Base64 of length bytes in lines of 76 characters (the last
// shorter), each followed by lineEnd.
void LMailBase64Lines(std::string& out, const unsigned char* data, uint64_t length, const char* lineEnd);

// A boundary that neither text contains: kLMailBoundaryStart and a random
// tail of letters and digits when needed (at most 70 characters).
std::string LMailMakeBoundary(const char* text);
