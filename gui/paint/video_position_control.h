// The timeline of the video preview: a ruler of time labels over a coloured
// band with a red playhead and its grip. A click or drag moves the position,
// the vertical wheel zooms around the pointer's time and the horizontal one
// pans. The view logic (conversions, zoom, pan, following the position, the
// ruler's steps and ticks) is usable without a window.
#pragma once

#include <QColor>
#include <cstdint>
#include <vector>

#include "gui/paint/paint_control.h"

// What the owner hears; every operation does nothing by default.
class LVideoPositionControlNotify {
 public:
  virtual ~LVideoPositionControlNotify() = default;
  // The visible range changed by zoom or pan.
  virtual void OnPositionControlChanged(int id) { (void)id; }
  // The visible range moved to follow the position.
  virtual void OnViewScrolled(int id) { (void)id; }
  // The user moved the position by click or drag.
  virtual void OnPositionChanged(int id) { (void)id; }
  virtual void OnUnitsChanged(int units) { (void)units; }
  virtual void OnTrackingStarted() {}
  virtual void OnTrackingEnded() {}
  virtual void OnDoubleClick(int x, int y) { (void)x, (void)y; }
};

// The ruler's labelled (major) and small (minor) steps for a visible span.
struct LTimelineSteps {
  int64_t major, minor;
};
LTimelineSteps LTimelineStepsForSpan(int64_t span);

class LVideoPositionControl : public LPaintControl {
 public:
  static constexpr int64_t kMinimumSpan = 9;

  explicit LVideoPositionControl(bool noHandle = false);
  ~LVideoPositionControl() override;

  bool Create(LWindow* parent, int id) override;
  void SetNotify(LVideoPositionControlNotify* notify, int id);
  void SetMouseSeeking(bool on) { m_mouseSeeking = on; }
  void SetFollowPosition(bool on) { m_followPosition = on; }
  void SetLabelMilliseconds(bool on) { m_labelMilliseconds = on; }
  void SetUnits(int units);
  void SetLength(int64_t ms);
  void SetView(int64_t a, int64_t b);
  void SetPosition(int64_t ms, bool follow, bool notify);
  int64_t GetPosition() const { return m_position; }
  int64_t GetLength() const { return m_length; }
  int64_t GetViewStart() const { return m_viewStart; }
  int64_t GetViewEnd() const { return m_viewEnd; }
  int64_t GetViewSpan() const { return m_viewSpan; }
  void SetBackgroundColour(const QColor& c) { m_background = c; }
  void SetBorderColour(const QColor& c) { m_border = c; }
  void SetLabelColour(const QColor& c) { m_label = c; }
  void SetTrackColours(const QColor& first, const QColor& second) { m_band[0] = first, m_band[1] = second; }

  int TimeToX(int64_t t) const;
  int64_t XToTime(int x) const;
  // The usable width (control width - 1); settable for use without a view.
  void SetUsableWidth(int width) { m_usableWidth = width; }
  int GetUsableWidth() const { return m_usableWidth; }
  // The tick times of the view and whether each is drawn: majors always,
  // minors only when their step is at least 6 pixels wide.
  struct Tick {
    int64_t time;
    bool major;
  };
  std::vector<Tick> ListTicks() const;

  void Zoom(int x, double factor);
  void Pan(int delta);

  void OnSize() override;
  void OnPaint(LPaintContext& context) override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnMouseMove(int x, int y) override;
  void OnMouseLeave() override;
  void OnLButtonDblClk(int x, int y) override;
  void OnMouseWheel(int x, int y, int delta) override;
  void OnMouseHWheel(int x, int y, int delta) override;

 private:
  bool IsOnPlayhead(int x, int y) const;
  void EndTracking();

  LVideoPositionControlNotify m_defaultNotify;
  LVideoPositionControlNotify* m_notify;
  int m_id = 0;
  bool m_mouseSeeking = true;
  int64_t m_length = 0;
  int64_t m_viewStart = 0, m_viewEnd = 0, m_viewSpan = 0;
  int64_t m_position = 0;
  LRectangle m_handle;
  bool m_followPosition = true;
  int m_usableWidth = 0;
  bool m_tracking = false;
  bool m_handleShown;
  int m_majorTick, m_minorTick;
  bool m_labelMilliseconds = true;
  int m_units = 0;
  QColor m_playhead{237, 59, 31};
  QColor m_band[2] = {QColor(187, 201, 225), QColor(167, 186, 217)};
  QColor m_background{255, 255, 255};
  QColor m_border{173, 173, 173};
  QColor m_label{0, 0, 0};
};
