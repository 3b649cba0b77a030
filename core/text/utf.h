// UTF-8 / UTF-16 / UTF-32 conversions into caller-sized buffers, character
// counting over UTF-8, and a truncating copy that never splits a character.
//
// Sizes count units of the destination (bytes for UTF-8, units for UTF-16
// and UTF-32), the terminating NUL included.
#pragma once

#include <cstdint>

#include "core/base/string_long.h"

// Sequence length read from the first byte alone: below 0xC0 one byte
// (continuation bytes count as single characters), below 0xE0 two, below
// 0xF0 three, below 0xF8 four, below 0xFC five, otherwise six.
int LGetUTF8CharacterByteCount(unsigned char first);
// Number of characters of a UTF-8 text.
uint64_t utf8strlen(const char* text);
// Byte offset of character charIndex (stops early at the end of the text).
uint64_t LCharsetsUTF8CharIndexToByteIndex(const char* text, uint64_t charIndex);
// How many characters start before byteIndex.
uint64_t LCharsetsUTF8ByteIndexToCharIndex(const char* text, uint64_t byteIndex);
// How many bytes position lies after the start of its character (steps back
// over continuation bytes; 0 at a character start). The caller guarantees
// that the text before position holds a non-continuation byte.
uint64_t LGetUTF8CharacterByteIndex(const char* position);
// Number of 16-bit units.
uint64_t tplstrlen(const char16_t* text);

// strlcpy that never splits a UTF-8 character. Returns the source length
// when everything fits, otherwise the number of bytes kept plus one.
// Nothing is written for size 0.
uint64_t utf8strlcpy(char* dst, const char* src, uint64_t size);

// UTF-32 to UTF-8; returns 2 when a code point of 0x110000 or above was
// written as U+FFFD, else 0. Whole sequences are written while they fit
// with the NUL.
int LCopyUTF8FromUTF32Native(char* dst, const char32_t* src, uint64_t size);
int LCopyUTF8FromUTF32(char* dst, const wchar_t* src, uint64_t size);
// UTF-8 to UTF-32; returns 0 converted, 1 truncated, 2 invalid input (dst
// terminated before the first ill-formed sequence).
int LCopyUTF32FromUTF8Native(char32_t* dst, const char* src, uint64_t count);
// UTF-32 to UTF-16 (surrogate pairs only when both units fit).
void LCopyUnicodeFromUTF32(char16_t* dst, const char32_t* src, uint64_t count);
// UTF-16 to UTF-32: a high surrogate followed by a low one gives one code
// point; any other surrogate unit gives U+FFFD; a surrogate followed by the
// NUL ends the conversion.
void LCopyUTF32FromUnicode(char32_t* dst, const char16_t* src, uint64_t count);
// UTF-8 to UTF-16 through UTF-32; returns the result of the UTF-8 decoding.
int LCopyUnicodeFromUTF8(char16_t* dst, const char* src, uint64_t count);
// UTF-16 to UTF-8 through UTF-32; returns the result of the UTF-8 encoding.
int LCopyUTF8FromUnicode(char* dst, const char16_t* src, uint64_t size);
// Same into a 260-byte destination.
int LCopyUTF8FromUnicode(char* dst, const char16_t* src);

// Long-string forms.
void LCopyFromUnicode(LStringLongTemplate<char>& out, const char16_t* text);
void LCopyFromUTF8(LStringLongTemplate<char>& out, const char* text);
void LCopyToUTF8(LStringLongTemplate<char>& out, const char* text);
void LCopyToUTF8(LStringLongTemplate<char>& out, const LStringLongTemplate<char>& text);
// Reserves two units per character plus one, so that characters above
// U+FFFF (two units each) fit too.
void LCopyUnicodeFromUTF8(LStringLongTemplate<char16_t>& out, const LStringLongTemplate<char>& text);
