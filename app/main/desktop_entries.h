// Desktop entries (the freedesktop.org ".desktop" files) of the installed
// programs: reading their [Desktop Entry] keys, and finding the program of a
// category in the folders the desktop looks in.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Key and value pairs in file order (keys and values trimmed of blanks
// around the '='; comments and other groups left out).
using LDesktopEntryKeys = std::vector<std::pair<std::string, std::string>>;
LDesktopEntryKeys LReadDesktopEntryKeys(const std::string& text);
// The same for a file (at most its first megabyte); empty when unreadable.
LDesktopEntryKeys LReadDesktopEntryFile(const char* path);

// The desktop entry of the first installed program of a category (for
// example "DiscBurning"): the "applications" folders of XDG_DATA_HOME
// (default ~/.local/share) and then of XDG_DATA_DIRS (default
// /usr/local/share:/usr/share), entries by name within a folder. An entry
// of type Application with an Exec line whose Categories list holds the
// category counts; one hidden (Hidden=true) masks the entry of the same name
// in later folders. Empty when there is none.
std::string LFindDesktopEntryByCategory(const char* category);
