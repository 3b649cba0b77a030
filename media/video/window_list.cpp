// The list of on-screen windows and its queries.
#include "media/video/window_list.h"

#include <cstring>

#include "platform/sys/x11capture/x11capture.h"

namespace {

// A kind without a case of its own becomes kLWindowLevelOther, which LWindowLevelIsApplication
// does not list.
int LLevelOfKind(int kind) {
  switch (kind) {
    case kLX11WindowNormal: return kLWindowLevelNormal;
    case kLX11WindowFloating: return kLWindowLevelFloating;
    case kLX11WindowModal: return kLWindowLevelModalPanel;
    case kLX11WindowUtility: return kLWindowLevelUtility;
    case kLX11WindowTornOff: return kLWindowLevelTornOffMenu;
    case kLX11WindowPopUp: return kLWindowLevelPopUpMenu;
    case kLX11WindowHelp: return kLWindowLevelHelp;
    case kLX11WindowDock: return kLWindowLevelDock;
    default: return kLWindowLevelOther;
  }
}

// The owner name of an entry is a prefix of the stored one; an entry
// without an owner name matches nothing.
bool LOwnerMatches(const char* entryOwner, const char* stored) {
  // The entry's length sets how much is compared, so an entry "fire" matches a stored "firefox",
  // but an entry "firefox" does not match a stored "fire".
  const size_t length = strlen(entryOwner);
  return length > 0 && strncmp(entryOwner, stored, length) == 0;
}

}  // namespace

std::vector<LWindowListEntry> LGetOnScreenWindows() {
  std::vector<LWindowListEntry> list;
  std::vector<LX11WindowInfo> windows;
  int originX = 0, originY = 0;
  // A failed listing gives an empty list, which callers cannot tell from a screen without windows.
  if (!LX11CaptureListWindows(LX11CaptureShared(), windows)) return list;
  LGetCaptureGlobalOrigin(originX, originY);
  for (const LX11WindowInfo& window : windows) {
    LWindowListEntry entry;
    entry.number = int32_t(window.id);
    // The corners are taken relative to the capture origin: x 1930 with origin 1920 and width 300
    // gives 10 to 310.
    entry.bounds = LRectangle(window.x - originX, window.y - originY, window.x - originX + window.width,
                              window.y - originY + window.height);
    entry.layer = LLevelOfKind(window.kind);
    entry.pid = window.pid;
    // The whole destination array is copied, not just the string, so the source fields must be at
    // least that large and bring their own terminator.
    memcpy(entry.ownerName, window.owner, sizeof(entry.ownerName));
    memcpy(entry.windowName, window.title, sizeof(entry.windowName));
    list.push_back(entry);
  }
  return list;
}

bool LWindowLevelIsApplication(int layer) {
  return layer == kLWindowLevelNormal || layer == kLWindowLevelFloating || layer == kLWindowLevelModalPanel ||
         layer == kLWindowLevelUtility || layer == kLWindowLevelTornOffMenu || layer == kLWindowLevelPopUpMenu ||
         layer == kLWindowLevelHelp;
}

// The names are still empty and m_above still true here, so a caller that changes these fields
// must call Refresh again.
LWindowListManager::LWindowListManager(int32_t windowId) : m_windowId(windowId) { Refresh(); }

void LWindowListManager::Refresh() {
  std::vector<LWindowListEntry> all = LGetOnScreenWindows();
  // Works on a copy, so that m_windowId stays 0 and the owner name is looked up anew at each
  // refresh.
  int32_t reference = m_windowId;
  if (reference == 0) {
    if (m_ownerName[0] == 0 && m_windowName[0] == 0) {
      m_list.swap(all);
      return;
    }
    for (const LWindowListEntry& entry : all) {
      if (LOwnerMatches(entry.ownerName, m_ownerName)) {
        reference = entry.number;
        break;
      }
    }
    if (reference < 0) {
      m_list.swap(all);
      return;
    }
  }
  // all.size() stands for "not found" until the loop meets the reference.
  size_t index = all.size();
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].number == reference) {
      index = i;
      break;
    }
  }
  m_list.clear();
  if (index == all.size()) {
    // No reference on screen: every window counts as above it.
    if (m_above) m_list.swap(all);
    return;
  }
  // The reference itself is in neither part: of five windows with index 2, above keeps 0 and 1,
  // below keeps 3 and 4.
  if (m_above) {
    m_list.assign(all.begin(), all.begin() + long(index));
  } else {
    m_list.assign(all.begin() + long(index) + 1, all.end());
  }
}

// Narrower than LWindowLevelIsApplication: utility, torn-off, pop-up and help windows are not
// counted as ordinary.
int LWindowListManager::Count(bool ordinaryOnly) const {
  if (!ordinaryOnly) return int(m_list.size());
  int count = 0;
  for (const LWindowListEntry& entry : m_list) {
    if (entry.layer == kLWindowLevelNormal || entry.layer == kLWindowLevelFloating ||
        entry.layer == kLWindowLevelModalPanel) {
      ++count;
    }
  }
  return count;
}

// The pointer leads into m_list, so it must not be kept across a Refresh.
const LWindowListEntry* LWindowListManager::Find(int32_t number) const {
  for (const LWindowListEntry& entry : m_list) {
    if (entry.number == number) return &entry;
  }
  return nullptr;
}

bool LWindowListManager::Matches(const LWindowIdentity& identity, bool compareTitle) const {
  const LWindowListEntry* entry = Find(identity.number);
  // A window that has left the list since the last refresh never matches, whatever its names.
  if (!entry || !LOwnerMatches(entry->ownerName, identity.ownerName)) return false;
  return !compareTitle || strcmp(entry->windowName, identity.windowName) == 0;
}

void LWindowListManager::FillNames(LWindowIdentity& identity, bool ownerToo) const {
  const LWindowListEntry* entry = Find(identity.number);
  // With no such entry the identity keeps the names it had.
  if (!entry) return;
  memcpy(identity.windowName, entry->windowName, sizeof(identity.windowName));
  if (ownerToo) memcpy(identity.ownerName, entry->ownerName, sizeof(identity.ownerName));
}
