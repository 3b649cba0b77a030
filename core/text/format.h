// The class library's printf-style formatter.
//
// Standard conversions (d i u o x X c p e f g E G a A F) are handed to the C
// library's snprintf one at a time, with each argument fetched by the type
// its length modifiers name (none: int/unsigned/double; l, ll, L, z, j, t,
// h, hh). Three conversions of our own escape a text argument while it is
// copied: %H (HTML), %J (inside of a JSON string), %U (percent-encoding);
// see core/text/escape.h.
//
// Choices of this implementation:
//  - %% gives '%'. %s, %H, %J, %U ignore the width; a precision limits how
//    many bytes of the argument are read. A null text argument outputs
//    nothing and consumes its argument.
//  - The flags '-', '+', ' ', '#' and '0' right after the percent sign are
//    passed on to snprintf; '*' takes the width or precision from an int
//    argument (a negative width means left-justified, a negative precision
//    none). Widths and precisions are capped at 65535.
//  - A standard conversion whose text exceeds the 272-byte conversion buffer
//    is given room on the heap; nothing is cut.
//  - %n writes nothing anywhere: it consumes its pointer argument and
//    outputs nothing.
//  - An unknown conversion character is output literally with what was
//    collected before it and consumes no argument; a percent sign at the
//    end of the format (after any specification characters) outputs
//    nothing.
//  - A null format produces nothing.
//  - Arguments must not point into the long string or buffer being written
//    (format into a second string and append that instead).
#pragma once

#include <cstdarg>
#include <cstdint>

#include "core/text/escape.h"
#include "core/text/format_writer.h"
#include "core/base/string_long.h"

// Formats into buffer (size at least 1) with at most size - 1 characters and
// a NUL; returns the number of characters written.
uint64_t tplsnprintf(char* buffer, uint64_t size, const char* format, ...);
uint64_t tvplsnprintf(char* buffer, uint64_t size, const char* format, va_list args);

// Formats into a 260-byte buffer (at most 259 characters and a NUL).
void tsprintf(char* buffer, const char* format, ...);
void tvsprintf(char* buffer, const char* format, va_list args);

// Continues at the writer's position; writes no terminator. Returns the
// final position.
uint64_t sprintf(LFixedLengthStringWriterTemplate<char>& writer, const char* format, ...);
uint64_t vsprintf(LFixedLengthStringWriterTemplate<char>& writer, const char* format, va_list args);

// Replaces the text of a long string; returns the final length.
uint64_t sprintf(LStringLongTemplate<char>& text, const char* format, ...);
uint64_t vsprintf(LStringLongTemplate<char>& text, const char* format, va_list args);

// Appends to a long string; returns the final length.
uint64_t tsprintfappend(LStringLongTemplate<char>& text, const char* format, ...);
uint64_t tvsprintfappend(LStringLongTemplate<char>& text, const char* format, va_list args);
