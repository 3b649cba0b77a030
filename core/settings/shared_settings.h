// The shared settings file: "SharedSettings.xml" in the "Shared" sub-folder
// of the program data folder, a second small store of values by section and
// key, loaded whole on every access and rewritten whole on every change.
//
// The file is a sequence of top-level elements without a declaration or an
// enclosing root: one element per section, holding one element per key whose
// attribute "value" holds the value (a value holding a character below 0x20
// is stored percent-encoded in "pvalue" instead, as the preferences files
// store theirs). Section and key names must be XML
// element names (a letter, '_', ':' or a non-ASCII character first, then
// also digits, '-' and '.'); a change with any other name is refused.
//
// Safety: a missing file is an empty store, but a file that exists and
// cannot be read, or is not a well-formed sequence of elements (whatever the
// forgiving reader made of it), is never overwritten (changes are refused with an
// error). A change holds one exclusive lock on "SharedSettings.lock" in the
// same folder for the whole read-modify-write (waiting up to 5 s), and the
// new file is written to a temporary file, fsync'd and renamed into place
// (mode 0600). Every failure answers false with the reason in
// LSharedSettingsGetLastError.
#pragma once

#include "core/text/xml.h"

// The file's path (out: 260 bytes); creates the folder when missing.
void LSharedSettingsGetPath(char* out);

// Loads the file into doc: true for a file read without error and for a
// missing file (doc empty); false when the file cannot be read or parsed (doc
// keeps what was parsed).
bool LSharedSettingsLoad(LXMLDocument& doc);
// Rewrites the file from doc under the exclusive lock; false when nothing
// was written.
[[nodiscard]] bool LSharedSettingsSave(LXMLDocument const& doc);
// Loads, sets the value of section/key (appending the section or the key
// element when missing, keeping the place of an existing one) and saves,
// all under one exclusive lock.
[[nodiscard]] bool LSharedSettingSetString(const char* section, const char* key, const char* value);
// The value, or def when the section, the key or its "value" attribute is
// missing (or the file cannot be read), into 260 bytes; true when found.
bool _LSharedSettingGetString(const char* section, const char* key, const char* def, char* out);

// The reason of the calling thread's last failure.
const char* LSharedSettingsGetLastError();
