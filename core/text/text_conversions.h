// Small conversions between numbers and text shared across the program:
// millisecond times as h:mm:ss (with or without milliseconds) and their
// parser, and locale-proof doubles for the named-record files.
//
// Plain functions without state; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// "%d:%.2d:%.2d" of a time in milliseconds (hours, minutes, seconds). A
// negative time writes '-' and the form of its magnitude. Returns the
// characters the whole text needs (as snprintf does); out holds at most
// size - 1 of them and always ends in 0 when size > 0.
int LFormatTimeHMS(int64_t ms, char* out, size_t size);
// "%d:%.2d:%.2d.%.3d": the same with a point and three millisecond digits.
int LFormatTimeHMSms(int64_t ms, char* out, size_t size);
// The same with the hours printed as a 64-bit number.
int LFormatTimeHMSmsLong(int64_t ms, char* out, size_t size);

// The milliseconds of a time text. Fields are separated by ':' (each colon
// multiplies what came before by 60; a third colon starts the fraction as a
// point does), a point starts the fraction of which three digits count (100,
// 10 and 1 ms), a '-' anywhere makes the time negative, other characters are
// skipped: "1:02:03.5" is 3723500, "90" is 90000, "1:02:03:250" is 3723250.
// Never fails.
void LParseTimeHMS(int64_t& out, const char* text);

// "%.6lf" of the value with '.' as the decimal mark whatever the locale (a
// comma or a middle dot the C library wrote becomes '.'). out holds at most
// size - 1 characters; returns the length printed before that repair.
int LFormatDouble(char* out, size_t size, double value);
// The value of a text LFormatDouble wrote, read without the locale: after
// leading characters up to ' ', the digits before '.' (at most 259 count) and
// at most six after it; a '-' anywhere makes it negative; other characters
// are skipped and reading ends at the next character up to ' '. "3,5" is 35.
double LParseDouble(const char* text);
