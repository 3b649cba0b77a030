/*
 * Parses desktop entries and looks up an installed program by category. The search builds the
 * folder list from the environment, reads each folder's entries in name order and returns the path
 * of the first one that fits. Names already met are remembered across folders, so an entry in an
 * earlier folder overrides its namesakes in later ones.
 */
#include "app/main/desktop_entries.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

bool EndsWith(const std::string& text, const char* tail) {
  const size_t n = strlen(tail);
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// The folders desktop entries are installed in, most important first.
std::vector<std::string> DesktopEntryFolders() {
  // A relative XDG_DATA_HOME is ignored as if unset, and HOME takes its place. With neither
  // usable, the list starts with the system folders.
  std::vector<std::string> folders;
  const char* home = getenv("XDG_DATA_HOME");
  if (home && home[0] == '/') {
    folders.push_back(home);
  } else if (const char* user = getenv("HOME"); user && user[0]) {
    folders.push_back(std::string(user) + "/.local/share");
  }
  const char* dirs = getenv("XDG_DATA_DIRS");
  std::stringstream list(dirs && dirs[0] ? dirs : "/usr/local/share:/usr/share");
  for (std::string folder; std::getline(list, folder, ':');)
    if (!folder.empty() && folder[0] == '/') folders.push_back(folder);
  for (std::string& folder : folders) folder += "/applications";
  return folders;
}

// Compares whole items between semicolons: "AudioVideo;DiscBurning;" holds "DiscBurning" but not
// "Disc".
bool ListHolds(const std::string& list, const char* item) {
  std::stringstream items(list);
  for (std::string one; std::getline(items, one, ';');)
    if (one == item) return true;
  return false;
}

}  // namespace

LDesktopEntryKeys LReadDesktopEntryKeys(const std::string& text) {
  LDesktopEntryKeys keys;
  std::stringstream in(text);
  std::string line;
  bool inEntry = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      // Any other group header turns reading off again, so an Exec line of a later action group
      // cannot replace the program's own.
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    const size_t equals = line.find('=');
    if (!inEntry || line.empty() || line[0] == '#' || equals == std::string::npos) continue;
    // The split is at the first '=', so "Exec = app --mode=x" gives the key "Exec" and the value
    // "app --mode=x". Blanks at the end of the value stay.
    std::string key = line.substr(0, equals);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    size_t start = equals + 1;
    while (start < line.size() && line[start] == ' ') start++;
    keys.emplace_back(key, line.substr(start));
  }
  return keys;
}

LDesktopEntryKeys LReadDesktopEntryFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  // A desktop entry is a few kilobytes; what lies beyond a megabyte is
  // no entry's.
  std::string text(size_t(1) << 20, '\0');
  in.read(text.data(), std::streamsize(text.size()));
  // A shorter file ends the read early; without this cut the rest of the buffer would reach the
  // parser as NUL characters.
  text.resize(size_t(in.gcount()));
  return LReadDesktopEntryKeys(text);
}

std::string LFindDesktopEntryByCategory(const char* category) {
  if (!category || !category[0]) return {};
  std::vector<std::string> seen;  // entry names met in an earlier folder
  for (const std::string& folder : DesktopEntryFolders()) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
      while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (EndsWith(name, ".desktop") && name[0] != '.') names.push_back(name);
      }
      closedir(dir);
    }
    // readdir gives names in no fixed order; sorting makes the same program win on every run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
      // Noted before the entry is read, so a hidden or unsuitable one masks its namesakes as well.
      seen.push_back(name);
      std::string type, categories, hidden, exec;
      for (const auto& [key, value] : LReadDesktopEntryFile((folder + "/" + name).c_str())) {
        // When a key is repeated, its last value counts.
        if (key == "Type") type = value;
        else if (key == "Categories") categories = value;
        else if (key == "Hidden") hidden = value;
        else if (key == "Exec") exec = value;
      }
      if (type == "Application" && hidden != "true" && !exec.empty() && ListHolds(categories, category))
        return folder + "/" + name;
    }
  }
  return {};
}

