// A status item of the desktop's tray through the session bus: an
// org.kde.StatusNotifierItem object that registers with the desktop's
// org.kde.StatusNotifierWatcher. The watcher is followed on the bus: an item
// made before any tray ran registers as soon as one starts, and again with a
// tray that was restarted. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

class QImage;
class LStatusNotifierItemPrivate;

class LStatusNotifierItem {
 public:
  struct Callbacks {
    // A click on the item (activate) and the request for its menu, each
    // with the screen point the tray names.
    std::function<void(int x, int y)> activate;
    std::function<void(int x, int y)> contextMenu;
  };

  // id names the program to the tray (a fixed word), title is its
  // readable name.
  LStatusNotifierItem(const std::string& id, const std::string& title, Callbacks callbacks);
  ~LStatusNotifierItem();
  LStatusNotifierItem(const LStatusNotifierItem&) = delete;
  LStatusNotifierItem& operator=(const LStatusNotifierItem&) = delete;

  // False when the session bus cannot be reached or the item's object
  // cannot be put on it.
  bool IsValid() const;
  // True once a watcher has taken the item (and while it runs).
  bool IsRegistered() const;
  void SetIcon(const QImage& image);
  void SetToolTip(const std::string& text);

 private:
  std::unique_ptr<LStatusNotifierItemPrivate> m_private;
};
