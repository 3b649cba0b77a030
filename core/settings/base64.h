// Base64 (RFC 4648 alphabet) encoding with optional padding and line breaks,
// and a forgiving decoder.
#pragma once

#include <cstdint>

#include "core/base/vector.h"
#include "core/base/string_long.h"

enum : unsigned {
  LBase64NoPadding = 1,     // no '=' after the last group
  LBase64NoLineBreaks = 2,  // no "\r\n" after every 76 characters
};

// An upper bound of the output size of Base64Encode for length bytes.
int Base64EncodeGetRequiredLength(int length, unsigned flags);
// Appends the encoding of length bytes to out. Without LBase64NoLineBreaks,
// "\r\n" follows every complete line of 76 characters (the last complete
// line too); an incomplete last line gets none.
void Base64Encode(const unsigned char* data, uint64_t length, LStringLongTemplate<char>& out, int flags);
// Empties out and, for data with a non-zero required length, reserves room
// and appends the encoding.
void Base64EncodeString(const unsigned char* data, uint64_t length, LStringLongTemplate<char>& out,
                        int flags);
// 0 to 63 for a character of the alphabet, -1 for any other.
int DecodeBase64Char(unsigned c);
// Empties out and decodes text, skipping every character outside the
// alphabet (line breaks, '=', blanks); a final group of two or three
// characters gives one or two bytes.
void LBase64Decode(const char* text, uint64_t length, LVector<unsigned char>& out);
