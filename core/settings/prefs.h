// Preferences domains: the store under the settings functions of
// core/settings.
//
// Every domain ("com.kovsoftware.movra", ...) is one file
// "<domain>.xml" in $XDG_CONFIG_HOME/movra/ (default ~/.config/movra/),
// holding text values under text keys:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <preferences domain="com.kovsoftware.movra">
//   	<entry key="Player/Volume" value="7"/>
//   	<entry key="Mail/__Password" pvalue="q2Nh...%0D%0A..."/>
//   </preferences>
//
// Keys and values are attribute texts written by our XML writer (with its
// entity escaping). A key or value holding a control character (below
// 0x20, such as the CR LF inside long scrambled passwords), which XML
// attributes cannot carry unchanged, is written percent-encoded instead,
// as "pkey" or "pvalue" (every byte outside A-Z a-z 0-9 ! - . _ ~ as %XX).
//
// Files are private: the folder is created 0700 and files are written 0600.
// Every change is written at once: under an exclusive flock of
// "<domain>.lock" (waiting up to 10 s) the domain is re-read when needed,
// changed, written to a temporary file in the same folder, fsync'd and
// renamed over the domain file (see LPrefsHoldSync for a start-up's many
// changes). Reads need no lock (the rename is atomic);
// before each read and each change the file's device, inode, size, mtime
// and ctime are compared with those of the copy held in memory, and the
// file is read again when another process changed it.
//
// A damaged domain file (unreadable, not well-formed XML, not a
// <preferences> document or an entry without a key) is never overwritten:
// reads answer what could be read from it, every change to that domain is
// refused with an error naming the file (also written once to stderr), and
// the file stays as it is until someone repairs or removes it; then the
// next access reads it again and writes resume.
//
// Functions may be called from any thread; one process-wide lock guards the
// copies in memory, and the changes of one process's threads queue behind
// each other before the file lock, so only other processes can make a change
// wait (and fail after 10 s).
#pragma once

#include "core/base/hash_table.h"
#include "core/base/string_list.h"
#include "core/base/string_long.h"

// The folder of the domain files (out: 260 bytes): "movra" in
// $XDG_CONFIG_HOME when that is absolute, else in .config of the home
// folder (LGetHomeFolder). False, out empty, when there is no home folder
// or the path would not fit (it is never cut).
bool LPrefsGetFolder(char* out);
// The file of a domain (out: 260 bytes); false, out empty, for a domain
// name that is not made of letters, digits, '.', '-' and '_' (or starts
// with '.'), and when the path would not fit.
bool LPrefsGetDomainPath(char* out, const char* domain);

// The value of key into out and true; false (out emptied) when the key has
// no value or the domain cannot be read.
bool LPrefsCopyValue(const char* domain, const char* key, LStringLongTemplate<char>& out);
// Every key of the domain, in byte order; false when the domain file exists
// and cannot be read.
bool LPrefsCopyKeyList(const char* domain, LStringListTemplate<char>& keys);

// Sets key to value (null removes the key) and writes the domain at once.
// False, with the reason in LPrefsGetLastError, when nothing was written.
[[nodiscard]] bool LPrefsSetValue(const char* domain, const char* key, const char* value);

// Calls edit with the domain's current values under the domain's exclusive
// lock; when edit answers true (something changed) the domain is written
// before the lock is released. False, with the reason in LPrefsGetLastError,
// when the lock, the read or the write fails (nothing is written then).
using LPrefsEditFunction = bool (*)(LHashTableTemplate<char>& values, void* context);
bool LPrefsEdit(const char* domain, LPrefsEditFunction edit, void* context);

// The reason of the calling thread's last failure ("" after a success).
const char* LPrefsGetLastError();

// Forgets every copy held in memory (the next access reads the files).
void LPrefsFlushCache();

// While a hold is on, changes are written as always (a temporary file
// renamed over the domain file: other readers see them at once, and a crash
// leaves the old or the new file whole) but not fsync'd; when the last hold
// ends, every domain file written meanwhile and its folder are fsync'd once.
// A program start makes a hundred changes before its first recorded frame,
// and two fsyncs for each cost a loaded disk most of a second. Holds nest;
// every hold must be ended.
void LPrefsHoldSync();
void LPrefsEndHoldSync();
