/*
 * Answers questions about the system, the machine and running processes, mostly from the text and
 * links the kernel shows under /proc and /sys. ReadSmallFile loads such a text whole, and the
 * callers then cut it into lines or compare it. The version calls return constants, while the
 * display name comes from os-release with uname behind it. Texts for display go into buffers the
 * caller provides, cut to 260 bytes with the terminator. No state is kept between calls, so they
 * need no order.
 */
#include "core/os/os_info.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/utsname.h>
#include <unistd.h>

#include "core/text/cstring.h"
#include "core/text/utf.h"
#include "core/threads/process_interface.h"

namespace {

// Reads a small text file (a /proc or /sys entry) into text; false when it
// cannot be read.
bool ReadSmallFile(const char* path, std::string& text) {
  // Emptied before the open, so a caller that ignores a false result works on an empty text and
  // not on an earlier one.
  text.clear();
  FILE* file = fopen(path, "re");
  if (!file) return false;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, file)) > 0) {
    text.append(chunk, n);
    // The limit is tested after the append: full chunks stop at 1052672 bytes, one chunk past 1
    // MiB. The rest is dropped and the result is still true.
    if (text.size() > (1u << 20)) break;
  }
  fclose(file);
  return true;
}

void TrimEnd(std::string& text) {
  while (!text.empty() && isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
}

// The value of an os-release assignment: a bare word, or a text in double
// or single quotes whose backslash escapes of $ " \ ` are undone.
std::string OSReleaseValue(const std::string& raw) {
  std::string value;
  if (raw.empty()) return value;
  const char quote = raw[0];
  if (quote != '"' && quote != '\'') {
    value = raw;
    TrimEnd(value);
    return value;
  }
  for (size_t i = 1; i < raw.size(); i++) {
    const char c = raw[i];
    if (c == quote) break;
    // Only double quotes undo escapes: "a\$b" gives a$b, while single quotes keep the backslash. A
    // backslash before another character, or at the end, is kept too.
    if (c == '\\' && quote == '"' && i + 1 < raw.size() && strchr("$\"\\`", raw[i + 1])) {
      value += raw[++i];
      continue;
    }
    value += c;
  }
  return value;
}

// Process folders in /proc are named by their decimal id, so this leaves out entries such as self
// or cpuinfo. The empty name needs its own test, since the loop would accept it.
bool IsNumberedEntry(const char* name) {
  if (!name[0]) return false;
  for (const char* p = name; *p; p++)
    if (!isdigit(static_cast<unsigned char>(*p))) return false;
  return true;
}

}  // namespace

void LGetOSVersion(unsigned char& major, unsigned char& minor, unsigned char& patch) {
  // Constants: any thread may ask at any time, with nothing to fill first.
  major = 14;
  minor = 0;
  patch = 0;
}

void LGetOSVersion(unsigned char& major, unsigned char& minor) {
  unsigned char patch;
  LGetOSVersion(major, minor, patch);
}

bool IsOSLaterThanSupported() {
  unsigned char major, minor;
  LGetOSVersion(major, minor);
  return major > 15;
}

const char* LGetOSLatestSupported() { return "15.1"; }

bool LGetOSDisplayNameFromFile(char* out, const char* path) {
  out[0] = 0;
  std::string text;
  if (!ReadSmallFile(path, text)) return false;
  std::string pretty, name, version;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const size_t equals = line.find('=');
    if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = OSReleaseValue(line.substr(equals + 1));
    if (key == "PRETTY_NAME") pretty = value;
    else if (key == "NAME") name = value;
    else if (key == "VERSION") version = value;
  }
  std::string shown = pretty;
  // Without PRETTY_NAME, NAME Fedora and VERSION 39 give "Fedora 39"; VERSION alone is not enough,
  // and the call fails with out empty.
  if (shown.empty() && !name.empty()) shown = version.empty() ? name : name + " " + version;
  if (shown.empty()) return false;
  utf8strlcpy(out, shown.c_str(), 260);
  return true;
}

void LGetOSDisplayName(char* out) {
  if (LGetOSDisplayNameFromFile(out, "/etc/os-release")) return;
  if (LGetOSDisplayNameFromFile(out, "/usr/lib/os-release")) return;
  struct utsname names;
  if (uname(&names) == 0) snprintf(out, 260, "Linux %s", names.release);
  else snprintf(out, 260, "Linux");
}

void LPrepareForDisplay(char* out, const char* label) {
  // Removed into a larger buffer first, so the final copy never splits a
  // character.
  char removed[1024];
  LStringRemoveAmpersandAllLocalization(removed, label ? label : "", sizeof removed);
  utf8strlcpy(out, removed, 260);
}

void LPrepareForMenuItem(char* out, const char* label) {
  LPrepareForDisplay(out, label);
  if (char* tab = strchr(out, '\t')) *tab = 0;
}

void LMachineGetCPUDescription(char* out) {
  out[0] = 0;
  std::string text;
  if (!ReadSmallFile("/proc/cpuinfo", text)) return;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    // The key is followed by a tab and a colon, so its 10 characters are matched and the colon is
    // searched for. The line is repeated for each processor; the first one with a colon decides.
    if (line.compare(0, 10, "model name") != 0) continue;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t first = colon + 1;
    while (first < line.size() && line[first] == ' ') first++;
    std::string value = line.substr(first);
    TrimEnd(value);
    utf8strlcpy(out, value.c_str(), 260);
    return;
  }
}

int LMachineGetCPUCount() {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

void LMachineGetGPUDescriptions(LStringListTemplate<char>& list) {
  list.RemoveAll();
  DIR* dir = opendir("/sys/bus/pci/devices");
  if (!dir) return;
  while (struct dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string folder = std::string("/sys/bus/pci/devices/") + entry->d_name;
    std::string pciClass, vendor, device;
    // The text is a number such as 0x030000: base 16 accepts the prefix, and the shift by 16 bits
    // leaves the 0x03 compared below.
    if (!ReadSmallFile((folder + "/class").c_str(), pciClass)) continue;
    // Class 0x03: display controllers (VGA, XGA, 3D and others).
    if (strtoul(pciClass.c_str(), nullptr, 16) >> 16 != 0x03) continue;
    // Unreadable numbers leave their text empty, which strtoul turns into 0, so the controller is
    // still listed, with 0000 in that place.
    ReadSmallFile((folder + "/vendor").c_str(), vendor);
    ReadSmallFile((folder + "/device").c_str(), device);
    char text[260];
    int written = snprintf(text, sizeof text, "Display controller %04lx:%04lx",
                           strtoul(vendor.c_str(), nullptr, 16), strtoul(device.c_str(), nullptr, 16));
    char driver[4096];
    // readlink writes no terminator, hence the byte kept free for it. A target ending in
    // /drivers/i915 adds " (i915)"; without a link the text stays as it is.
    const ssize_t n = readlink((folder + "/driver").c_str(), driver, sizeof driver - 1);
    if (n > 0 && written > 0 && written < static_cast<int>(sizeof text)) {
      driver[n] = 0;
      const char* slash = strrchr(driver, '/');
      std::string shown = std::string(" (") + (slash ? slash + 1 : driver) + ")";
      utf8strlcpy(text + written, shown.c_str(), sizeof text - written);
    }
    list.Add(text);
  }
  closedir(dir);
}

bool LIsApplicationRunning(const char* name) {
  if (!name || !name[0]) return false;
  // Sixteen bytes hold 15 characters and the terminator, the same cut the kernel makes, so a
  // longer name still matches its process.
  char wanted[16];
  snprintf(wanted, sizeof wanted, "%s", name);
  DIR* dir = opendir("/proc");
  if (!dir) return false;
  bool found = false;
  while (!found) {
    struct dirent* entry = readdir(dir);
    if (!entry) break;
    if (!IsNumberedEntry(entry->d_name)) continue;
    char path[300];
    snprintf(path, sizeof path, "/proc/%s/comm", entry->d_name);
    std::string command;
    if (!ReadSmallFile(path, command)) continue;
    if (!command.empty() && command.back() == '\n') command.pop_back();
    found = command == wanted;
  }
  closedir(dir);
  return found;
}

bool LGetProcessIdForExecutable(LProcessInterface& job, pid_t& pid, const char* path) {
  pid = 0;
  if (!path || !path[0] || job.IsToStop()) return false;
  DIR* dir = opendir("/proc");
  if (!dir) return false;
  pid_t best = 0;
  while (struct dirent* entry = readdir(dir)) {
    if (!IsNumberedEntry(entry->d_name)) continue;
    char link[300], target[4096];
    snprintf(link, sizeof link, "/proc/%s/exe", entry->d_name);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    // Kernel threads have no executable, and the links of other users' processes may be
    // unreadable; both are skipped, so such a process is not found.
    if (n <= 0) continue;
    target[n] = 0;
    if (strcmp(target, path) != 0) continue;
    const pid_t candidate = static_cast<pid_t>(atol(entry->d_name));
    // readdir promises no order, so the lowest id is tracked: 4120 followed by 998 leaves 998.
    if (best == 0 || candidate < best) best = candidate;
  }
  closedir(dir);
  pid = best;
  return best != 0;
}

bool LSplitExecutableAndArguments(char* exe, LStringLongTemplate<char>& args, const char* commandLine) {
  exe[0] = 0;
  args.Empty();
  if (!commandLine || !commandLine[0]) return false;
  const char* start = commandLine;
  const char* end;
  if (*start == '"') {
    start++;
    if (!*start) return false;
    end = strchr(start, '"');
    if (!end) end = start + strlen(start);
  } else {
    end = strchr(start, ' ');
    if (!end) end = start + strlen(start);
  }
  size_t n = static_cast<size_t>(end - start);
  char whole[4096];
  if (n >= sizeof whole) n = sizeof whole - 1;
  memcpy(whole, start, n);
  whole[n] = 0;
  utf8strlcpy(exe, whole, 260);
  // end stands on the blank or the closing quote, or on the terminator when there is neither.
  // After a quote the blank before the arguments stays: "/opt/My App/run" -x gives " -x".
  if (*end && end[1]) args = end + 1;
  return true;
}

bool LGetVersionNumberFromText(const char* text, int& major, int& minor) {
  major = 0;
  minor = 0;
  if (!text || !text[0]) return false;
  if (text[0] == 'V') {
    const char* blank = strchr(text, ' ');
    text = blank ? blank + 1 : text + strlen(text);
  }
  char majorText[260];
  const char* dot = strchr(text, '.');
  size_t n = dot ? static_cast<size_t>(dot - text) : strlen(text);
  if (n > sizeof majorText - 1) n = sizeof majorText - 1;
  memcpy(majorText, text, n);
  majorText[n] = 0;
  major = static_cast<int>(strtol(majorText, nullptr, 10));
  // strtol stops at the first character that is no digit, so 2.5.7 gives 2 and 5, and 13.03 gives
  // minor 3.
  minor = dot ? static_cast<int>(strtol(dot + 1, nullptr, 10)) : 0;
  return true;
}
