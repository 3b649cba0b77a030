/*
 * Adds a desktop entry for a program by scanning the launcher folder first and writing only when
 * the scan finds no reason to stop. The scan reads the Exec line of each .desktop file, passes
 * over those that point into a Trash folder, and returns at once when another one contains the
 * program's file name. Otherwise the entry is built in memory, written to a temporary file and
 * renamed into place. Failures return without a message, so a caller cannot tell them from a
 * launcher that was already there.
 */
#include "codecs/image/add_to_dock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/files/file.h"

namespace {

const char kOurPrefix[] = "movra-kept-";

bool InTrash(const std::string& exec) {
  return exec.find("/.Trash/") != std::string::npos || exec.find("/.Trash-") != std::string::npos ||
         exec.find("/Trash/files/") != std::string::npos;
}

// The Exec line of a desktop entry (empty when none).
std::string ReadExec(const std::string& path) {
  FILE* f = fopen(path.c_str(), "re");
  if (!f) return std::string();
  char line[4096];
  std::string exec;
  while (fgets(line, sizeof line, f))
    if (strncmp(line, "Exec=", 5) == 0) {
      exec = line + 5;
      break;
    }
  fclose(f);
  return exec;
}

// A path as one argument of an Exec line: inside double quotes, with '"',
// '`', '$' and '\' escaped (the backslash itself doubled once more for the
// string escaping of the file format), and '%' doubled.
std::string QuoteExecArgument(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$') {
      out += "\\\\";
      out += c;
    } else if (c == '\\') {
      out += "\\\\\\\\";
    } else if (c == '%') {
      out += "%%";
    } else if (c == '\n' || c == '\r') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Sanitise(const std::string& name) {
  std::string out;
  // The cast matters because isalnum is undefined for negative char values. Each byte of a
  // multi-byte character becomes its own underscore.
  for (char c : name) out += (isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
  return out;
}

}  // namespace

void LGetLauncherFolder(char* out) {
  const char* data = getenv("XDG_DATA_HOME");
  std::string folder;
  // A relative XDG_DATA_HOME is ignored like an unset one.
  if (data && data[0] == '/') {
    folder = data;
  } else {
    const char* home = getenv("HOME");
    folder = std::string(home ? home : "") + "/.local/share";
  }
  folder += "/applications";
  // The caller's buffer must hold at least 260 bytes; a longer path is cut to 259 characters.
  snprintf(out, 260, "%s", folder.c_str());
}

void LMacAddToDock(const char* bundlePath) {
  if (!bundlePath || !bundlePath[0]) return;
  char nameBuffer[260], folder[260];
  LFile::_GetFileFromPath(nameBuffer, bundlePath);
  const std::string name = nameBuffer;
  if (name.empty()) return;
  LGetLauncherFolder(folder);

  std::vector<std::string> ourTrashed;
  LFile::FolderIterator it(folder, "*.desktop");
  // Opening the iterator already moves to the first match.
  for (bool more = it.IsOpen(); more; more = it.Next()) {
    char path[260];
    if (!it.GetPath(path)) continue;
    const std::string exec = ReadExec(path);
    if (InTrash(exec)) {
      if (strncmp(it.GetName(), kOurPrefix, sizeof kOurPrefix - 1) == 0) ourTrashed.push_back(path);
      continue;
    }
    if (exec.find(name) != std::string::npos) return;  // already kept
  }
  it.Close();

  if (!LFolderExists(folder) && !LFile::CreateFolderTree(folder)) return;
  std::string base = name;
  const size_t dot = base.rfind('.');
  // A dot at position 0 is kept, so ".app" does not become an empty name; "Movra.app" gives
  // "Movra" and the file movra-kept-Movra.desktop.
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  const std::string target = std::string(folder) + "/" + kOurPrefix + Sanitise(base) + ".desktop";
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + base + "\nExec=" +
                     QuoteExecArgument(bundlePath) + "\nTerminal=false\n";
  // The temporary file sits in the same folder so that rename can replace the target in one step.
  std::string temp = target + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return;
  bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
  // mkstemp creates the file with mode 0600. Here and on the close, ok comes last so that the call
  // still runs after an earlier failure.
  ok = fchmod(fd, 0644) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), target.c_str()) != 0) {
    unlink(temp.c_str());
    return;
  }
  for (const std::string& path : ourTrashed) unlink(path.c_str());
}
