/*
 * Turns launch at login on and off by writing, checking and deleting a desktop-entry file.
 * Enabling clears the disable note, finds the running program's path, quotes it for the Exec line
 * and writes the file; the all-users variant stages the same file in a private folder and has an
 * administrator command install it. Checking parses the file and undoes the quoting to compare the
 * program path, so LLaunchAtLoginQuoteExec and LLaunchAtLoginParseExecProgram must stay exact
 * inverses. Disabling removes the file first and stores the note only when that worked.
 */
#include "core/os/login_item.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/text/text_load.h"
#include "core/files/file.h"
#include "core/os/os_utils.h"
#include "core/settings/settings.h"

namespace {

// Decodes each sequence and checks its value as well as its shape. The text must end in a zero
// byte; a sequence cut short stops there, because zero is not a continuation byte.
bool IsValidUTF8(const unsigned char* p) {
  while (*p) {
    int extra;
    unsigned int value;
    if (*p < 0x80) {
      p++;
      continue;
    } else if ((*p & 0xE0) == 0xC0) {
      extra = 1, value = *p & 0x1F;
    } else if ((*p & 0xF0) == 0xE0) {
      extra = 2, value = *p & 0x0F;
    } else if ((*p & 0xF8) == 0xF0) {
      extra = 3, value = *p & 0x07;
    } else {
      return false;
    }
    p++;
    for (int i = 0; i < extra; i++, p++) {
      if ((*p & 0xC0) != 0x80) return false;
      value = (value << 6) | (*p & 0x3F);
    }
    // The smallest value that needs 1, 2 or 3 continuation bytes, which rejects overlong forms.
    // The bytes C0 AF decode to 0x2F, below 0x80, and fail. Surrogates and values above 0x10FFFF
    // fail too.
    static const unsigned int smallest[] = {0, 0x80, 0x800, 0x10000};
    if (value < smallest[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  }
  return true;
}

// The output holds 260 bytes, so 259 characters and the terminator fit. A longer path gives an
// empty string instead of a truncated one, which could name a different file.
bool CopyPath(char* out, const std::string& path) {
  if (path.size() > 259) {
    out[0] = 0;
    return false;
  }
  memcpy(out, path.c_str(), path.size() + 1);
  return true;
}

// The text of a desktop-entry string value: \s \n \t \r \\ undone.
std::string UnescapeString(const std::string& raw) {
  std::string value;
  for (size_t i = 0; i < raw.size(); i++) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (raw[i] != '\\' || i + 1 == raw.size()) {
      value += raw[i];
      continue;
    }
    const char c = raw[++i];
    switch (c) {
      case 's': value += ' '; break;
      case 'n': value += '\n'; break;
      case 't': value += '\t'; break;
      case 'r': value += '\r'; break;
      case '\\': value += '\\'; break;
      // An unknown escape keeps its backslash, so the argument parser can still judge the pair.
      default: value += '\\', value += c; break;
    }
  }
  return value;
}

std::string BuildEntry(const char* execValue) {
  std::string text;
  text += "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=Movra\n";
  text += "Comment=Starts Movra when you log in\n";
  text += "Exec=";
  text += execValue;
  text += "\n";
  text += "Terminal=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

// write may take only part of the data, so this goes on from where it stopped. An interrupted call
// is repeated; any other error, or a write of nothing, fails.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The output must hold 4096 bytes.
void GetRunningProgram(char* out) { LGetAppBundlePath(out, 4096); }

// "DisableLaunchAtLogin" of the section "Settings": "1" once this program
// turned launch at login off, deleted when it turns it on.
void ForgetDisabled() { LUserSettingDeleteItem(kLLaunchAtLoginSettingSection, kLLaunchAtLoginSettingKey); }
bool RememberDisabled() { return LUserSettingSetString(kLLaunchAtLoginSettingSection, kLLaunchAtLoginSettingKey, "1"); }

}  // namespace

bool LLaunchAtLoginGetUserFolder(char* out) {
  out[0] = 0;
  const char* config = getenv("XDG_CONFIG_HOME");
  std::string folder;
  // Only an absolute value counts. An unset, empty or relative one falls through to the password
  // database.
  if (config && config[0] == '/') {
    folder = config;
  } else {
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    // getpwuid_r answers 0 with a null result when the user has no entry, so both are tested. The
    // strings of the entry point into the buffer, so the folder is copied before the buffer goes
    // away.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir ||
        found->pw_dir[0] != '/')
      return false;
    folder = found->pw_dir;
    if (folder.back() != '/') folder += '/';
    folder += ".config";
  }
  if (folder.back() != '/') folder += '/';
  folder += "autostart";
  return CopyPath(out, folder);
}

bool LLaunchAtLoginGetUserPath(char* out) {
  char folder[260];
  if (!LLaunchAtLoginGetUserFolder(folder)) {
    out[0] = 0;
    return false;
  }
  return CopyPath(out, std::string(folder) + "/" + kLLaunchAtLoginFileName);
}

void LLaunchAtLoginGetAllUsersPath(char* out) {
  CopyPath(out, std::string(kLLaunchAtLoginAllUsersFolder) + "/" + kLLaunchAtLoginFileName);
}

// For example, the path /a$b becomes "/a\\$b" in the file: undoing the string escapes gives
// "/a\$b", and undoing the quoting gives /a$b again. On failure the value is left empty.
bool LLaunchAtLoginQuoteExec(LStringLongTemplate<char>& value, const char* programPath) {
  value.Empty();
  if (!programPath || programPath[0] != '/') return false;
  // A newline would end the Exec line and let the rest of the path be read as further keys.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(programPath); *p; p++)
    if (*p < 0x20 || *p == 0x7F) return false;
  if (!IsValidUTF8(reinterpret_cast<const unsigned char*>(programPath))) return false;
  // First the argument quoting of the Exec key, then the string escapes of
  // the file: a backslash of the quoted argument is written twice.
  value.AppendChar('"');
  for (const char* p = programPath; *p; p++) {
    switch (*p) {
      case '"':
      case '`':
      case '$':
        value.Append("\\\\");  // the quoting backslash, escaped for the file
        value.AppendChar(*p);
        break;
      case '\\':
        value.Append("\\\\\\\\");  // "\\" quoted, each escaped for the file
        break;
      case '%':
        value.Append("%%");
        break;
      default:
        value.AppendChar(*p);
        break;
    }
  }
  value.AppendChar('"');
  return true;
}

// Undoes the layers in the reverse order of writing: string escapes, then argument quoting, then
// doubled percent signs. Only the first argument is examined; what follows the blank after it is
// ignored, so "/usr/bin/movra %u" gives /usr/bin/movra. The program stays empty on failure.
bool LLaunchAtLoginParseExecProgram(LStringLongTemplate<char>& program, const char* value) {
  program.Empty();
  if (!value) return false;
  const std::string text = UnescapeString(value);
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') i++;
  if (i == text.size()) return false;
  std::string argument;
  if (text[i] == '"') {
    bool closed = false;
    for (i++; i < text.size(); i++) {
      const char c = text[i];
      if (c == '"') {
        closed = true;
        i++;
        break;
      }
      if (c == '\\') {
        // Inside quotes a backslash may only precede a double quote, backtick, dollar sign or
        // backslash; anything else makes the value unreadable.
        if (i + 1 == text.size() || !strchr("\"`$\\", text[i + 1])) return false;
        argument += text[++i];
        continue;
      }
      argument += c;
    }
    // The closing quote must end the argument: "/a"b is rejected instead of being joined to /ab.
    if (!closed || (i < text.size() && text[i] != ' ')) return false;
  } else {
    for (; i < text.size() && text[i] != ' '; i++) {
      if (strchr("\"'\\><~|&;$*?#()`\t\n", text[i])) return false;  // reserved outside quotes
      argument += text[i];
    }
  }
  // Field codes: "%%" is a literal '%'; the entry has no other.
  std::string unpercent;
  // A single percent sign starts a field code, whose expansion is not known here, so /usr/bin/m%u
  // fails while /usr/bin/100%% gives /usr/bin/100%.
  for (size_t k = 0; k < argument.size(); k++) {
    if (argument[k] == '%') {
      if (k + 1 < argument.size() && argument[k + 1] == '%') {
        unpercent += '%';
        k++;
        continue;
      }
      return false;
    }
    unpercent += argument[k];
  }
  program = unpercent.c_str();
  return !unpercent.empty();
}

bool LLaunchAtLoginWriteDesktopFile(const char* folder, const char* programPath) {
  LStringLongTemplate<char> execValue;
  if (!folder || !folder[0] || !LLaunchAtLoginQuoteExec(execValue, programPath)) return false;
  // The mode is set only on a folder created here; an existing folder keeps its own.
  if (!LFolderExists(folder)) {
    if (!LFile::CreateFolderTree(folder)) return false;
    chmod(folder, 0700);
  }
  const std::string path = std::string(folder) + "/" + kLLaunchAtLoginFileName;
  // The temporary file lies in the target folder so that rename stays within one file system and
  // replaces an older entry in a single step. Readers see the old entry or the new one, never half
  // of one.
  std::string temporary = std::string(folder) + "/.movra-autostart-XXXXXX";
  if (path.size() > 259) return false;
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  const std::string text = BuildEntry(execValue.GetText());
  // mkostemp creates the file readable by its owner alone, so the mode is widened explicitly. The
  // data is synced before the rename, so that the final name does not come to refer to contents
  // that were not yet on disk.
  bool written = WriteAll(fd, text) && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
  // close can still report a write error, which must keep the old entry in place.
  if (close(fd) != 0) written = false;
  if (written && rename(temporary.c_str(), path.c_str()) == 0) return true;
  unlink(temporary.c_str());
  return false;
}

// Scans line by line and looks only at keys inside [Desktop Entry]. If Type or Exec is repeated
// the last one decides, but a single Hidden=true or X-GNOME-Autostart-enabled=false turns the
// entry off for good.
bool LLaunchAtLoginDesktopFileIsValid(const char* path, const char* programPath) {
  char running[4096];
  if (!programPath) {
    GetRunningProgram(running);
    programPath = running;
  }
  if (!path || !programPath[0]) return false;
  LStringLongTemplate<char> content;
  if (!LLoadText(path, content)) return false;
  const std::string text(content.GetText(), content.GetLength());
  bool inEntry = false, sawEntry = false, application = false, exec = false, off = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // When the last line has no newline, end is the text size, so start moves past it and the loop
    // ends.
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Any other group header switches reading off, so the Exec of a [Desktop Action x] group
      // does not count.
      inEntry = line == "[Desktop Entry]";
      if (inEntry) {
        if (sawEntry) return false;  // a group may appear once
        sawEntry = true;
      }
      continue;
    }
    if (!inEntry) continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = line.substr(0, equals);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    size_t valueStart = equals + 1;
    while (valueStart < line.size() && line[valueStart] == ' ') valueStart++;
    const std::string value = line.substr(valueStart);
    if (key == "Type") {
      application = value == "Application";
    } else if (key == "Exec") {
      LStringLongTemplate<char> program;
      exec = LLaunchAtLoginParseExecProgram(program, value.c_str()) && strcmp(program.GetText(), programPath) == 0;
    } else if (key == "Hidden") {
      if (value == "true") off = true;
    } else if (key == "X-GNOME-Autostart-enabled") {
      if (value == "false") off = true;
    }
  }
  return sawEntry && application && exec && !off;
}

bool LEnableLaunchAtLogin() {
  char folder[260], program[4096];
  // The folder is looked up before the note is deleted, so failing here leaves the setting as it
  // was. A failure to write the file comes after the deletion and does not bring the note back.
  if (!LLaunchAtLoginGetUserFolder(folder)) return false;
  ForgetDisabled();
  GetRunningProgram(program);
  return LLaunchAtLoginWriteDesktopFile(folder, program);
}

bool LEnableLaunchAtLoginAllUsers() {
  // The entry is written into a private folder of ours, installed from
  // there and the copy removed.
  char cache[260], program[4096];
  ForgetDisabled();
  LFile::GetTempFolder(cache);
  if (!cache[0]) return false;
  std::string staging = std::string(cache) + "/autostart-XXXXXX";
  // mkdtemp replaces the X characters in place and creates a folder open to this user only, so no
  // other ordinary user can swap the file before it is installed.
  if (!mkdtemp(staging.data())) return false;
  GetRunningProgram(program);
  bool done = false;
  const std::string source = staging + "/" + kLLaunchAtLoginFileName;
  if (LLaunchAtLoginWriteDesktopFile(staging.c_str(), program)) {
    char target[260];
    LLaunchAtLoginGetAllUsersPath(target);
    // install -D also creates missing parent folders of the target, and "--" ends the options
    // before the two paths.
    const char* argv[] = {"install", "-D", "-m", "644", "-o", "root", "-g", "root", "--",
                          source.c_str(), target, nullptr};
    done = LRunCommandAsAdministrator(argv, true);
  }
  // Runs after success and failure alike. The file must go first, since rmdir removes only an
  // empty folder; if no file was written, unlink merely fails.
  unlink(source.c_str());
  rmdir(staging.c_str());
  return done;
}

bool LLaunchAtLoginIsEnabled() {
  char path[260];
  return LLaunchAtLoginGetUserPath(path) && LFileExists(path) && LLaunchAtLoginDesktopFileIsValid(path);
}

bool LLaunchAtLoginAllUsersIsEnabled() {
  char path[260];
  LLaunchAtLoginGetAllUsersPath(path);
  return LFileExists(path) && LLaunchAtLoginDesktopFileIsValid(path);
}

bool LLaunchAtLoginDisable() {
  char path[260];
  if (!LLaunchAtLoginGetUserPath(path)) return false;
  // An entry that is already missing counts as removed, so disabling twice succeeds and still
  // stores the note.
  if (unlink(path) != 0 && errno != ENOENT) return false;
  // Without the note a later start would turn it on again.
  return RememberDisabled();
}

bool LLaunchAtLoginAllUsersDisable() {
  char path[260];
  LLaunchAtLoginGetAllUsersPath(path);
  // rm -f also succeeds when the file does not exist. A refused prompt returns before the note is
  // stored.
  const char* argv[] = {"rm", "-f", "--", path, nullptr};
  if (!LRunCommandAsAdministrator(argv, true)) return false;
  // Without the note a later start would turn it on again.
  return RememberDisabled();
}
