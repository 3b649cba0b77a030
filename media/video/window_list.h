// LWindowListManager: a private copy of the system's list of on-screen
// windows, front to back, desktop windows left out, optionally only those
// above (or below) a reference window.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/rectangle.h"
#include "core/base/window_level.h"
#include "media/video/screen_geometry.h"

struct LWindowListEntry {
  int32_t number = 0;
  LRectangle bounds;  // global pixels
  int layer = kLWindowLevelNormal;
  uint32_t pid = 0;
  char ownerName[260] = {};
  char windowName[260] = {};
};

class LWindowListManager {
 public:
  // Reference window id (0 none); lists the windows above it.
  explicit LWindowListManager(int32_t windowId = 0);

  // Fetches the list again. Without a reference window, a stored owner name
  // picks the first window of that application as the reference.
  void Refresh();
  // Entries; with ordinaryOnly only normal, floating and modal windows.
  int Count(bool ordinaryOnly) const;
  // The entry with the identity's number matches when its owner name is a
  // prefix of the identity's (and, with compareTitle, the titles are equal).
  bool Matches(const LWindowIdentity& identity, bool compareTitle) const;
  // Copies the entry's title (and owner name) into the identity.
  void FillNames(LWindowIdentity& identity, bool ownerToo) const;

  const std::vector<LWindowListEntry>& GetList() const { return m_list; }
  const LWindowListEntry* Find(int32_t number) const;

  char m_ownerName[260] = {};
  char m_windowName[260] = {};
  bool m_above = true;
  int32_t m_windowId = 0;

 private:
  std::vector<LWindowListEntry> m_list;
};

// The whole list, front to back (no reference window).
std::vector<LWindowListEntry> LGetOnScreenWindows();
// True for the levels of ordinary application windows that may lie over
// the preview: normal, floating, modal, utility, torn-off, pop-up menu, help.
bool LWindowLevelIsApplication(int layer);
