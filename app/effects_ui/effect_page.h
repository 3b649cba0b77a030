// The base of the effect panel's pages: an embedded panel that scrolls
// vertically when its rows are taller than the room the effect panel has.
#pragma once

#include <algorithm>

#include "gui/window/panels.h"

class MovraEffectPage : public LEmbeddedWindow {
 public:
  MovraEffectPage() : LEmbeddedWindow(false, true) {}
  int GetContentHeight() const { return m_contentHeight; }

 protected:
  // Called at the end of Layout: the rows used content pixels of height.
  void SetContentHeight(int width, int height, int content) {
    m_contentHeight = content;
    if (m_fitting) return;
    m_fitting = true;
    int shownWidth = 0, shownHeight = 0;
    GetContentSize(&shownWidth, &shownHeight);
    const int wanted = std::max(height, content);
    if (shownWidth != width || shownHeight != wanted) SetContentSize(width, wanted);
    m_fitting = false;
  }

 private:
  int m_contentHeight = 0;
  bool m_fitting = false;
};
