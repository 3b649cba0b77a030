/*
 * Checks what was typed on the upload pages and works out the values that go with an upload. A
 * check tests its rules one after another and reports only the first one broken; descriptions and
 * keywords are cleaned before they are measured, and the cleaned form is what the caller gets.
 * YouTube limits count bytes after XML escaping, the Vimeo limit counts plain bytes. Nothing is
 * kept between calls, and the text checks take null as empty.
 */
#include "app/share/share_checks.h"

#include <cstdio>
#include <cstring>

#include "core/files/file.h"
#include "core/text/string_short.h"
#include "net/upload_service.h"

namespace {

bool HasAngles(const std::string& text) { return text.find_first_of("<>") != std::string::npos; }

// The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there and be
// trimmed as blanks.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) < '!'; }

std::string TrimControls(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlankOrControl(text[begin])) ++begin;
  while (end > begin && IsBlankOrControl(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

// Counts bytes, not letters: "A&B" gives 1 + 5 + 1 = 7, and a letter of two UTF-8 bytes counts 2.
size_t YouTubeLengthMeasure(const char* text) {
  size_t n = 0;
  for (const char* p = text ? text : ""; *p; ++p) {
    switch (*p) {
      case '"':
        n += 6;
        break;
      case '&':
        n += 5;
        break;
      case '<':
      case '>':
        n += 4;
        break;
      default:
        n += 1;
    }
  }
  return n;
}

std::string CollapseBlanks(const char* text, bool allLeading) {
  std::string s = text ? text : "";
  if (allLeading) {
    // Text of blanks alone has no first other character, so its whole length is erased.
    s.erase(0, s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
  } else if (!s.empty() && s[0] == ' ') {
    s.erase(0, 1);
  }
  // Each pair found scanning forward becomes one blank; the scan goes on
  // after it, so three blanks become two.
  for (size_t at = s.find("  "); at != std::string::npos; at = s.find("  ", at + 1)) s.erase(at, 1);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The title is tested as it stands; unlike the description, no blanks are removed first.
bool YouTubeCheckTitle(const char* title, std::string& error) {
  const std::string text = title ? title : "";
  if (text.empty())
    error = "Title required.";
  else if (HasAngles(text))
    error = "Title cannot contain < or > characters";
  else if (YouTubeLengthMeasure(text.c_str()) > 100)
    error = "Title is too long";
  else
    return true;
  return false;
}

bool YouTubeCheckDescription(const char* text, std::string& out, std::string& error) {
  out = CollapseBlanks(text, false);
  if (out.empty())
    error = "Description required.";
  else if (HasAngles(out))
    error = "Description cannot contain < or > characters";
  else if (YouTubeLengthMeasure(out.c_str()) > 5000)
    error = "Description too long";
  else
    return true;
  return false;
}

// Stops at the first bad keyword, with the ones before it still in out, so out may be used only
// when the answer is true.
bool YouTubeCheckKeywords(const char* text, std::string& out, std::string& error) {
  out.clear();
  const std::string all = text ? text : "";
  if (all.find_first_of("\"<>") != std::string::npos) {
    error = "Keywords cannot contain \", <, or > characters";
    return false;
  }
  const std::string trimmed = TrimControls(all);
  size_t start = 0;
  // The last piece sets start to size + 1, which ends the loop. Empty text still makes one pass,
  // whose empty piece is dropped, so having no keywords is accepted.
  while (start <= trimmed.size()) {
    size_t comma = trimmed.find(',', start);
    if (comma == std::string::npos) comma = trimmed.size();
    std::string piece = TrimControls(trimmed.substr(start, std::min<size_t>(comma - start, 259)));
    start = comma + 1;
    std::string clean;
    for (char c : piece) {
      if (IsBlankOrControl(c)) {
        if (clean.empty() || clean.back() != ' ') clean += ' ';
      } else {
        clean += c;
      }
    }
    if (clean.empty()) continue;
    // Quotes and angles were refused above, so only '&' measures more than its one byte: "&" alone
    // counts 5 and passes the minimum of 2.
    const size_t length = YouTubeLengthMeasure(clean.c_str());
    if (length > 30) {
      error = "Keyword is too long: '" + clean + "'\nAll keywords should be ',' separated";
      return false;
    }
    if (length < 2) {
      error = "Keyword is too short: " + clean;
      return false;
    }
    out += (out.empty() ? "" : ",") + clean;
  }
  // The joining commas count towards the total as well.
  if (YouTubeLengthMeasure(out.c_str()) > 500) {
    error = "Total length of keywords is too long";
    out.clear();
    return false;
  }
  if (out.size() > 499) out.resize(499);
  return true;
}

VimeoResolution VimeoAutomaticResolution(int32_t sourceWidth, int32_t sourceHeight) {
  VimeoResolution result = kVimeoResolutions[0];
  result.text = "";
  result.width = sourceWidth;
  result.height = sourceHeight;
  const int32_t larger = sourceWidth > sourceHeight ? sourceWidth : sourceHeight;
  for (const VimeoResolution& preset : kVimeoResolutions) {
    // Relies on the table rising in width: the first preset out of reach ends the search. A larger
    // side of 3000 passes 2560 and stops at 3840, leaving 2048 kbps; one of 320 stops at once and
    // keeps the first row's 512.
    if (larger < preset.width || preset.height > preset.width) break;
    result.videoKbps = preset.videoKbps;
  }
  return result;
}

bool VimeoCheckDescription(const char* text, std::string& out, std::string& error) {
  out = CollapseBlanks(text, true);
  if (out.size() <= 5000) return true;
  error = "Description too long";
  return false;
}

bool VimeoCheckPassword(int32_t privacy, const char* password, std::string& error) {
  if (privacy != 3 || (password && password[0])) return true;
  error = "Password required.";
  return false;
}

void CloudSaveNames(const char* fileName, const char* filePath, bool googleDrive, char* name, char* remotePath) {
  char extension[260];
  LFile::_GetFileExtensionFromPath(extension, filePath);
  LFile::_ApplyNewFileExtension(name, fileName, extension);
  if (googleDrive)
    LFile::_MakeFilePath(remotePath, "Movra", name, "");
  else
    utf8strlcpy(remotePath, name, 260);
  // Only the remote path gets forward slashes; name keeps its backslashes.
  for (char* p = remotePath; *p; ++p)
    if (*p == '\\') *p = '/';
}

CloudNameState CloudSaveCheckName(LProcessInterface& job, LUploadService& service, const char* remotePath) {
  const int found = service.FindFile(job, remotePath);
  if (found == 0) return CloudNameState::Taken;
  return found == kLUploadServiceNotFound ? CloudNameState::Free : CloudNameState::Unknown;
}
