// Small routines of the main window module that other parts call: decimal
// text to a 64-bit number, the escapes behind the formatter's %H and %J on a
// fixed writer, a byte-array replacement, the launch-at-login forwarders of
// the Options page and moving a file to the Trash.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/text/format_writer.h"

// Decimal text to a signed 64-bit number: leading bytes 0x01-0x20 are
// skipped, one '+' or '-' may follow, digits are read to the first other
// byte. Overflow saturates at 9223372036854775807 (and its negative, -2^63 + 1).
// No digits give 0.
int64_t atoi64(const char* text);

// Append the HTML or JSON escape of text to the writer, each escape whole or
// not at all (a cut closes the writer); a null text appends nothing.
void LHtmlEscapeAppendFixed(LFixedLengthStringWriterTemplate<char>& writer, const char* text);
void LJsonEscapeAppendFixed(LFixedLengthStringWriterTemplate<char>& writer, const char* text);

// Deletes *array (when there is one) and stores a new, uninitialised array
// of size bytes in it; the old contents are not kept.
void LReallocByteArray(uint8_t** array, size_t size);

// Launch at login as the Options page asks for it (XDG autostart entries).
bool AllUsersLaunchAtLoginIsEnabled();
bool AllUsersLaunchAtLoginDisable();
bool AllUsersLaunchAtLoginEnable();
bool UserLaunchAtLoginIsEnabled();
bool UserLaunchAtLoginDisable();
bool UserLaunchAtLoginEnable();

// Moves the file or folder to the user's Trash (the freedesktop.org Trash,
// with its ".trashinfo"); false when it could not be moved.
bool LMoveFileToTrash(const char* path);
