// C-string helpers over NUL-terminated bytes. Case changes use the C locale:
// only the ASCII letters change.
#pragma once

#include <cstdint>

#include "core/text/random.h"

uint64_t tstrlen(const char* text);
// First position where needle matches ignoring ASCII case; null when absent
// or longer than the haystack. An empty needle matches at the start of the
// haystack (as strstr does); null haystack or needle gives null.
char* tstristr(const char* haystack, const char* needle);
// Hexadecimal value of the leading digits 0-9, a-f, A-F (no sign, no 0x
// prefix: "0x1F" gives 0), with 32-bit wrap-around.
int atoh(const char* text);
char* strlwr(char* text);
char* strupr(char* text);
// Radix 16 formats "%x", 8 "%o", any other radix "%d" of the value taken as
// a 32-bit int. The buffer must hold 12 bytes.
char* ltoa(long value, char* buffer, int radix);
char* itoa(int value, char* buffer, int radix);
// "%llx" for radix 16, "%llo" for 8, "%llu" otherwise. The buffer must hold
// 23 bytes.
char* _ui64toa(uint64_t value, char* buffer, int radix);
char* strreplacechr(char* text, char from, char to);
// Copies src without menu-accelerator marks: a single '&' is dropped, "&&"
// becomes '&'. At most dstSize - 1 characters are written (none when
// dstSize is below 2); dst is always terminated when dstSize is at least 1.
void LStringRemoveAmpersandAllLocalization(char* dst, const char* src, uint64_t dstSize);
