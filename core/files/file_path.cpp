// Taking paths apart and building them.
#include "core/files/file.h"
#include "core/text/utf.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

namespace {

inline bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Index of the last separator within the first limit bytes, or -1.
long LastSeparator(const char* path, size_t limit = size_t(-1)) {
  long last = -1;
  for (size_t i = 0; i < limit && path[i]; i++)
    if (IsSeparator(path[i])) last = long(i);
  return last;
}

// Where the file name starts: after the last separator, else the path.
template <typename C>
C* FileNameStart(C* path) {
  return path + (LastSeparator(path) + 1);
}

// strlcpy into a 260-byte buffer; source and destination may overlap.
void CopyPath(char* out, const char* text) {
  size_t n = strlen(text);
  if (n > 259) n = 259;
  memmove(out, text, n);
  out[n] = 0;
}

}  // namespace

bool LFileExists(const char* path) {
  if (path == nullptr || path[0] == 0) return false;
  return access(path, F_OK) == 0;
}

bool LFolderExists(const char* path) {
  if (path == nullptr || path[0] == 0) return false;
  return access(path, F_OK) == 0;
}

bool LWildcardMatch(const char* pattern, const char* name) {
  // Iterative matcher with one back-tracking point for the last '*'.
  const char* star = nullptr;
  // On a mismatch the last '*' takes one more character and matching starts again behind it. With
  // "a*b" on "abcb" the '*' first takes nothing and 'b' fits too early; then it takes "b" and at
  // last "bc", and the final 'b' fits.
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern && *pattern == *name)) {
      pattern++;
      name++;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') pattern++;
  return *pattern == 0;
}

void LRemoveQuarantineAttribute(const char*) {}

// A path without a separator gives an empty text, "/x" gives "/", "\x" gives an empty text and
// "a/b/" gives "a/b". memmove lets out be the path itself.
void LFile::_GetFolderFromPath(char* out, const char* path) {
  long last = LastSeparator(path, 260);
  if (last < 0) {
    out[0] = 0;
  } else if (last == 0) {
    if (path[0] == '/') {
      out[0] = '/';
      out[1] = 0;
    } else {
      out[0] = 0;
    }
  } else {
    size_t n = size_t(last) > 259 ? 259 : size_t(last);
    memmove(out, path, n);
    out[n] = 0;
  }
}

// The search starts at index 2, past a double separator or a drive letter with its colon:
// "/home/user" gives "/home" and "C:\dir" gives "C:". With no separator from there on, the whole
// path is copied.
void LFile::_GetBaseFolderFromPath(char* out, const char* path) {
  size_t i = 2;
  size_t length = strlen(path);
  for (; i < length; i++)
    if (IsSeparator(path[i])) break;
  if (i < length) {
    size_t n = i > 259 ? 259 : i;
    memmove(out, path, n);
    out[n] = 0;
  } else {
    CopyPath(out, path);
  }
}

void LFile::_GetFileFromPath(char* out, const char* path) {
  // The search for the last separator stops once 259 characters follow the
  // last one found.
  long last = -1;
  for (long i = 0; path[i] && i - last <= 259; i++)
    if (IsSeparator(path[i])) last = i;
  // A part of 259 bytes or more therefore counts as the name, cut, even when separators follow it.
  CopyPath(out, path + last + 1);
}

void LFile::_GetFileExtensionFromPath(char* out, const char* path) {
  const char* file = FileNameStart(path);
  const char* dot = strrchr(file, '.');
  if (dot == nullptr) {
    out[0] = 0;
    return;
  }
  CopyPath(out, dot);
}

void LFile::_GetFileNameFromPath(char* out, const char* path) {
  const char* file = FileNameStart(path);
  const char* dot = strrchr(file, '.');
  // A name whose only dot is its first character, such as ".profile", is kept whole; "a.tar.gz"
  // loses just ".gz".
  if (dot == nullptr || dot == file) {
    CopyPath(out, file);
    return;
  }
  size_t n = size_t(dot - file);
  if (n > 259) n = 259;
  memmove(out, file, n);
  out[n] = 0;
}

void LFile::_MakeFilePath(char* out, const char* folder, const char* name, const char* ext) {
  char result[260];
  size_t n = strlen(folder);
  // 258 bytes of folder, a separator and the NUL fill the 260 bytes exactly.
  if (n > 258) n = 258;
  memcpy(result, folder, n);
  if (n > 0 && !IsSeparator(folder[n - 1])) result[n++] = '/';
  for (const char* part : {name, ext}) {
    if (part == nullptr) continue;
    size_t m = strlen(part);
    if (m > 259 - n) m = 259 - n;
    memcpy(result + n, part, m);
    n += m;
  }
  result[n] = 0;
  memcpy(out, result, n + 1);
}

void LFile::MakeFilePathF(char* out, const char* folder, const char* format, ...) {
  char name[260];
  va_list args;
  va_start(args, format);
  vsnprintf(name, sizeof name, format, args);
  va_end(args);
  _MakeFilePath(out, folder, name, "");
}

// Only the last dot of the file name counts: with ".mp3", "/a/b.wav" gives "/a/b.mp3" and "/a.b/c"
// gives "/a.b/c.mp3".
void LFile::_ApplyNewFileExtension(char* out, const char* path, const char* ext) {
  char result[260];
  CopyPath(result, path);
  char* file = FileNameStart(result);
  char* dot = strrchr(file, '.');
  if (dot != nullptr && dot != result) *dot = 0;
  size_t n = strlen(result);
  size_t m = strlen(ext);
  if (m > 259 - n) m = 259 - n;
  memcpy(result + n, ext, m);
  result[n + m] = 0;
  memcpy(out, result, n + m + 1);
}

// Tries the plain name, then name_0, name_1 and so on until a path is free: with "a.wav" and
// "a_0.wav" present, the result is "a_1.wav".
void LFile::MakeUniqueOrderedFilePath(char* out, const char* folder, const char* name, const char* ext) {
  char candidate[260];
  _MakeFilePath(candidate, folder, name, ext);
  for (uint32_t counter = 0; LFileExists(candidate); counter++) {
    char numbered[260];
    // 240 bytes, the '_' and up to 10 digits make 251, so the number is never cut here.
    snprintf(numbered, sizeof numbered, "%.240s_%u", name, counter);
    _MakeFilePath(candidate, folder, numbered, ext);
    if (counter == UINT32_MAX) break;
  }
  memcpy(out, candidate, strlen(candidate) + 1);
}

void LFile::MakeAbsoluteFilePath(char* out, const char* base, const char* path, const char* ext) {
  if (IsSeparator(path[0])) {
    _MakeFilePath(out, "", path, ext);
    return;
  }
  // A colon before the first separator, as in "C:\x", marks a path that stands on its own, and
  // base is left out.
  for (const char* p = path; *p && !IsSeparator(*p); p++) {
    if (*p == ':') {
      _MakeFilePath(out, "", path, ext);
      return;
    }
  }
  char folder[260];
  CopyPath(folder, base);
  // A leading "./" is dropped and a leading "../" takes a folder off the base: "/music/live" with
  // "../set/a" gives "/music/set/a". A name such as ".cache" ends the loop with its dot kept.
  while (path[0] == '.') {
    if (IsSeparator(path[1])) {
      path += 2;
    } else if (path[1] == '.' && IsSeparator(path[2])) {
      size_t length = strlen(folder);
      if (length < 2) break;
      // The last separator at least three characters before the end.
      for (long i = long(length) - 3; i >= 0; i--) {
        if (IsSeparator(folder[i])) {
          folder[i] = 0;
          break;
        }
      }
      path += 3;
    } else {
      break;
    }
  }
  _MakeFilePath(out, folder, path, ext);
}

bool LFile::PreprocessName(const char* name, char* out) {
  size_t n = 0;
  // Read as unsigned char, since UTF-8 bytes from 0x80 on would be negative as signed ones and be
  // dropped as control characters.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p && n < 259; p++) {
    unsigned char c = *p;
    if (c < 32 || c == ':' || c == '\\' || c == '/') continue;
    // n counts the characters kept, so dots behind dropped characters are leading too: "/..a:b"
    // gives "ab".
    if (c == '.' && n == 0) continue;
    out[n++] = char(c);
  }
  out[n] = 0;
  return n > 0;
}

void LFile::EscapeFilePath(const char* path, char* out) {
  size_t n = 0;
  for (const char* p = path; *p; p++) {
    bool escape = *p == '`' || *p == '"' || *p == '$' || *p == '\\';
    size_t need = escape ? 2 : 1;
    if (n + need > 259) break;  // never split an escape
    if (escape) out[n++] = '\\';
    out[n++] = *p;
  }
  out[n] = 0;
}

void LFile::CompactFilePath(char* out, const char* path, unsigned long maxChars) {
  // Character counts and cuts on UTF-8 character boundaries. The result
  // never passes the 260-byte buffer, whatever the byte length of the
  // characters (a file name may hold any bytes, also endless runs of
  // continuation bytes that count as no character).
  auto isLead = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
  unsigned long chars = 0;
  for (const char* p = path; *p; p++) chars += isLead(*p);
  if (chars < maxChars) {
    utf8strlcpy(out, path, 260);
    return;
  }
  // Too short for a character on both sides of the dots: 4 gives "...", 2 gives "." and 0 or 1
  // gives an empty text.
  if (maxChars <= 4) {
    size_t n = maxChars == 0 ? 0 : maxChars - 1;
    memcpy(out, "...", n);
    out[n] = 0;
    return;
  }
  // Head, three dots and tail add up to maxChars: 50 gives 23 + 3 + 24, and 9 gives 3 + 3 + 3. As
  // the path has at least maxChars characters here, head and tail do not overlap.
  unsigned long head = (maxChars - 4) / 2 + (maxChars & 1);
  unsigned long tail = maxChars - 3 - head;
  // Byte index of character number k.
  auto byteIndex = [&](unsigned long k) {
    size_t i = 0;
    unsigned long seen = 0;
    for (; path[i]; i++) {
      if (isLead(path[i])) {
        if (seen == k) return i;
        seen++;
      }
    }
    return i;
  };
  size_t headBytes = byteIndex(head);
  size_t tailStart = byteIndex(chars - tail);
  // The head keeps room for the dots; a cut head ends before a character.
  if (headBytes > 256) {
    // 256 bytes, the dots and the NUL make 260.
    headBytes = 256;
    while (headBytes > 0 && !isLead(path[headBytes])) headBytes--;
  }
  memcpy(out, path, headBytes);
  memcpy(out + headBytes, "...", 3);
  size_t n = headBytes + 3;
  utf8strlcpy(out + n, path + tailStart, 260 - n);
}

// Call it right after the failed call, since a later one may change errno.
bool LFile::IsErrorAlreadyExists() { return errno == EEXIST; }
