// The tutorial panel: a small banner inviting the user to watch the
// getting-started video tutorials. A click on the banner opens the tutorial
// web page and closes the panel; its close box, or a minute without a click,
// closes it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QObject>

#include "core/base/rectangle.h"
#include "gui/paint/paint_control.h"
#include "gui/window/window.h"
#include "gui/window/window_timers.h"

// The banner's paint control. It tells its dialog: 1 the banner's hover
// changed (value 1 hovered, 0 not), 2 the banner was clicked, 3 the close
// box was clicked.
class MovraTutorialNowInvitePaintControl : public LPaintControl {
 public:
  std::function<void(int message, int value)> notify;

  // The text area and the close box with its hit area, from the size.
  void LayoutParts();
  void OnSize() override { LayoutParts(); }
  void OnPaint(LPaintContext& context) override;
  void OnMouseMove(int x, int y) override;
  void OnMouseLeave() override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;

  LRectangle textArea;
  LRectangle closeBox;
  LRectangle closeHitArea;
  bool bannerHovered = false;
  bool closeHovered = false;
  bool closePressed = false;

 private:
  int X(double u) const;
  int Y(double u) const;
  void Send(int message, int value) {
    if (notify) notify(message, value);
  }
  bool m_captured = false;
};

class MovraTutorialNowInviteDialog : public LWindow, public LWindowTimers {
 public:
  MovraTutorialNowInviteDialog();
  ~MovraTutorialNowInviteDialog() override;

  // Opens the panel at (x, y) pixels of the owner's screen position.
  bool Open(LWindow* owner, int x, int y);
  // Closes the panel (nothing when it is not open).
  void ClosePanel();
  bool IsOpen() const { return IsWindow(); }
  MovraTutorialNowInvitePaintControl& GetControl() { return m_control; }
  // The tutorial page's address: "/capture/tutorial.html" on the main web
  // host ("Services"/"MainWebHost"); empty while no host is set.
  static std::string GetTutorialAddress();

  void OnTimer(int32_t id) override;
  void OnMessage(int message, int value);

 private:
  void PostClose();
  MovraTutorialNowInvitePaintControl m_control;
  std::unique_ptr<QObject> m_context;
};
