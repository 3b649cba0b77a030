/*
 * Turns text from the servers into records with plain string scanning. Notice records are read
 * line by line with LPushNotificationReadLine, and LPushNotificationParse then splits and decodes
 * each as a query string. The two version documents are searched for their keys directly and their
 * values are not decoded. Both version readers may have filled part of their output when they
 * return 2, so a caller must test the result first.
 */
#include "app/services/server_documents.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "net/net_utilities.h"

namespace {

// Counted in bytes. ReadValue has its own literal of the same value, which does not follow a
// change made here.
constexpr size_t kTextLimit = 259;

std::string Cut(std::string text) {
  if (text.size() > kTextLimit) text.resize(kTextLimit);
  return text;
}

std::string Decode(const std::string& text) {
  LStringLongTemplate<char> out;
  LUrlDecode(&out, text.c_str());
  return out.GetText();
}

// Splits before decoding, so that an escaped '&' or '=' stays inside its value. "a&b=1=2" gives
// ("a", "") and ("b", "1=2"), and pairs without a name are dropped.
std::vector<std::pair<std::string, std::string>> SplitQuery(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('&', start);
    if (end == std::string::npos) end = text.size();
    const std::string pair = text.substr(start, end - start);
    const size_t eq = pair.find('=');
    std::string name = Decode(pair.substr(0, eq));
    std::string value = eq == std::string::npos ? std::string() : Decode(pair.substr(eq + 1));
    if (!name.empty()) pairs.emplace_back(std::move(name), std::move(value));
    start = end + 1;
  }
  return pairs;
}

int Number(const std::string& text) { return int(strtol(text.c_str(), nullptr, 10)); }

int ButtonAction(const std::string& text) {
  if (text.empty()) return 0;
  if (text == "webpage") return 1;
  if (text == "install") return 2;
  if (text == "later") return 3;
  return -1;
}

// The action must be set before this call, since it decides how the data is read. Install data was
// decoded once with the line and is split and decoded again here: "comp%3Dx%26key%3Dy" arrives as
// "comp=x&key=y".
void ParseButtonData(LPushNotificationButton& b, const std::string& data) {
  if (b.action == 1) {
    b.page = data;
  } else if (b.action == 2) {
    for (const auto& [name, value] : SplitQuery(data)) {
      if (name == "comp") b.comp = Cut(value);
      if (name == "key") b.key = Cut(value);
      if (name == "swift") b.swift = !value.empty() && value[0] == '1';
    }
  }
}

// The value after key found from *cursor; false when the key is missing or
// its value is empty at the end of the text.
bool ReadValue(const char** cursor, const char* key, std::string& value) {
  const char* p = strstr(*cursor, key);
  if (!p) return false;
  p += strlen(key);
  // Text that ends right after the key fails, but "info=&" succeeds with an empty value.
  if (!*p) return false;
  const char* end = strchr(p, '&');
  const size_t n = end ? size_t(end - p) : strlen(p);
  value.assign(p, std::min<size_t>(n, 259));
  *cursor = p + n;
  return true;
}

}  // namespace

bool LPushNotificationReadLine(FILE* file, std::string& line) {
  line.clear();
  int c = fgetc(file);
  if (c == EOF) return false;
  while (c != EOF && c != '\r' && c != '\n') {
    line += char(c);
    c = fgetc(file);
  }
  if (c == '\r' || c == '\n') {
    // Swallows the other half of a CR LF or LF CR pair. Any other byte is put back, so "a\n\nb"
    // yields "a", an empty line and "b".
    const int next = fgetc(file);
    if (next != EOF && !((c == '\r' && next == '\n') || (c == '\n' && next == '\r'))) ungetc(next, file);
  }
  return true;
}

bool LPushNotificationParse(const std::string& line, LPushNotificationData& r, bool* usable) {
  r = LPushNotificationData();
  *usable = true;
  if (line.empty()) return false;
  auto pairs = SplitQuery(line);
  // Stable, so repeated names keep their order in the line and the last one wins.
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> unknown;
  std::string vital, data1, data2;
  for (const auto& [name, value] : pairs) {
    if (name == "id")
      r.id = Cut(value);
    else if (name == "os")
      r.os = value.empty() ? 0 : value == "mac" ? 1 : value == "win" ? 2 : -1;
    else if (name == "osmin")
      r.osmin = Number(value);
    else if (name == "osmax")
      r.osmax = Number(value);
    else if (name == "appmin")
      r.appmin = Number(value);
    else if (name == "appmax")
      r.appmax = Number(value);
    else if (name == "svnmin")
      r.svnmin = Number(value);
    else if (name == "svnmax")
      r.svnmax = Number(value);
    else if (name == "datemin")
      r.datemin = Cut(value);
    else if (name == "datemax")
      r.datemax = Cut(value);
    else if (name == "vital")
      vital = value;
    else if (name == "body")
      r.body = Cut(value);
    else if (name == "btn1act")
      r.button1.action = ButtonAction(value);
    else if (name == "btn2act")
      r.button2.action = ButtonAction(value);
    else if (name == "btn1label")
      r.button1.label = Cut(value);
    else if (name == "btn2label")
      r.button2.label = Cut(value);
    else if (name == "btn1data")
      data1 = value;
    else if (name == "btn2data")
      data2 = value;
    else
      unknown.push_back(name);
  }
  // Done after the loop because a button's data may be met before its action is known.
  ParseButtonData(r.button1, data1);
  ParseButtonData(r.button2, data2);
  if (!unknown.empty()) {
    size_t start = 0;
    while (start < vital.size()) {
      size_t end = vital.find(',', start);
      if (end == std::string::npos) end = vital.size();
      const std::string name = Cut(vital.substr(start, end - start));
      if (name.empty()) break;
      // With "vital=region,osmin&region=eu", region is unknown and clears usable, while osmin is
      // handled above. The record is filled and true returned either way.
      if (std::find(unknown.begin(), unknown.end(), name) != unknown.end()) *usable = false;
      start = end + 1;
    }
  }
  return true;
}

int LComponentParseVersionDocument(const char* text, double* version, std::string& sha256) {
  *version = 0;
  sha256.clear();
  if (!text) return 2;
  const char* v = strstr(text, "version=");
  const char* d = strstr(text, "sha256=");
  if (!v || !d) return 2;
  v += 8;
  d += 7;
  if (!*v || *v == '&') return 2;
  *version = atof(v);
  std::string digest;
  // Lets a 65th digit in, so that a digest that is too long fails the length test below instead of
  // passing as its first 64 digits.
  for (; *d && *d != '&' && *d != '\r' && *d != '\n' && digest.size() <= 64; ++d) {
    const char c = char(tolower(static_cast<unsigned char>(*d)));
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 2;
    digest += c;
  }
  if (digest.size() != 64) return 2;
  sha256 = digest;
  return 0;
}

int VersionCheckParse(const char* text, VersionCheckInfo* out) {
  out->version = 0;
  out->info.clear();
  const char* cursor = text ? text : "";
  std::string value;
  if (!ReadValue(&cursor, "version=", value)) return 2;
  out->version = atof(value.c_str());
  if (!ReadValue(&cursor, "info=", value)) return 2;
  out->info = value;
  // The value is discarded; the key just has to be there.
  if (!ReadValue(&cursor, "download=", value)) return 2;
  return 0;
}
