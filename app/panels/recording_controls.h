// The floating recording controls: the small bar the main window shrinks
// into while the screen is recorded, with painted Record, Pause, Stop,
// Snapshot and Mute buttons, the recording time, the frame-rate text and a
// level meter. Its buttons become the main window's own commands. Main
// thread only.
#pragma once

#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/base/rectangle.h"
#include "gui/paint/db_display.h"
#include "gui/paint/paint_control.h"
#include "gui/window/command.h"
#include "gui/window/panels.h"
#include "gui/window/window_background.h"

enum : int {
  kSmallCtlButtons = 8100,
  kSmallCtlMeter = 8105,
  kSmallCtlTime = 8106,
  kSmallCtlFps = 8107,
};

// Messages of the buttons control to its panel.
enum : uint32_t {
  kSmallMsgState = 42,
  kSmallMsgMute = 43,
  kSmallMsgSnapshot = 60,
};

// Recording states of the buttons.
enum : int { kSmallStopped = 0, kSmallPaused = 1, kSmallRecording = 2 };
// Buttons (0 none).
enum : int { kSmallNone = 0, kSmallRecord = 1, kSmallPause = 2, kSmallStop = 3, kSmallMute = 4, kSmallSnapshot = 5 };
// The picture of the full-screen bar's Exit button.
constexpr int kSmallExit = 6;

class QPainter;
class QRectF;
// Draws the picture of a button (kSmallRecord .. kSmallExit) into the
// square r: on is the sound-on look of Mute; Record shows the recording
// indicator in state kSmallRecording, dimmed in the blink phase.
void LDrawRecordingGlyph(QPainter& p, int button, bool on, int state, bool blinkPhase, const QRectF& r);

class LMovraRecordingControlsPaintControl : public LPaintControl {
 public:
  LMovraRecordingControlsPaintControl();
  ~LMovraRecordingControlsPaintControl() override;
  bool Create(LWindow* parent, int id) override;

  void SetState(int state);
  int GetState() const { return m_state; }
  void SetSoundFlags(int flags);
  void SetMuteEnabled(bool on);
  bool IsMuted() const { return m_muted; }
  bool IsMuteEnabled() const { return m_muteEnabled; }
  // True when the button cannot be pressed in the current state.
  bool IsDisabled(int button) const;
  // The button under a point (enabled or not), 0 for none.
  int HitTest(int x, int y) const;
  LRectangle GetHitBox(int button) const { return m_boxes[button - 1]; }
  // The tool tip over a button ("" for none).
  std::string GetTip(int button) const;
  const std::string& GetShownTip() const { return m_shownTip; }
  bool GetBlinkPhase() const { return m_blinkPhase; }

  void OnMouseMove(int x, int y) override;
  void OnMouseLeave() override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnPaint(LPaintContext& context) override;

 private:
  void ComputeBoxes();
  void OnBlink();

  bool m_round = false;
  bool m_snapshot = false;
  bool m_blink = false;
  LRectangle m_boxes[5];
  int m_state = kSmallStopped;
  int m_hover = kSmallNone;
  int m_pressed = kSmallNone;
  bool m_muted = false;
  int m_soundFlags = 1;
  bool m_muteEnabled = true;
  bool m_blinkPhase = false;
  std::string m_shownTip;
  std::unique_ptr<QTimer> m_timer;
};

// What the bar asks of the main window; an unset entry does nothing.
struct RecordingControlsActions {
  std::function<void(int command)> sendCommand;
  std::function<void(uint32_t code)> sendMessage;
};

class MovraRecordingControlsSmallWindow : public LEmbeddedWindow, public LInterWinMessageHandler {
 public:
  MovraRecordingControlsSmallWindow() : LEmbeddedWindow(false, false) {}
  ~MovraRecordingControlsSmallWindow() override;

  void CreateInParent(LWindow* parentWindow, const RecordingControlsActions& actions);
  void OnCreate() override;
  void OnDestroy() override {}
  void OnMessage(uint32_t message, intptr_t data1, intptr_t data2) override;
  void Layout(int32_t x, int32_t y, int32_t width, int32_t height) override;
  // The panel's own size for its contents.
  void GetPreferredSize(int* width, int* height) const;

  void SetState(int state) { m_buttons.SetState(state); }
  int GetState() const { return m_buttons.GetState(); }
  void SetTime(int64_t ms);
  void SetFps(unsigned fps);
  void SetDroppedFrames(unsigned dropped);
  void SetLevels(const LDBLevels& levels) { m_meter.SetLevels(levels); }
  void ResetMeter() { m_meter.ResetLevels(); }
  void SetSoundFlags(int flags) { m_buttons.SetSoundFlags(flags); }
  void SetMuteEnabled(bool on) { m_buttons.SetMuteEnabled(on); }
  // A warning that stays on the bar until it is cleared (empty texts): its
  // short form in orange in place of the frame rate, the whole text as the
  // line's tip.
  void SetNotice(const std::string& shortText, const std::string& text);
  const std::string& GetNotice() const { return m_notice; }

  LMovraRecordingControlsPaintControl& GetButtons() { return m_buttons; }
  LDBDisplayHorizontal& GetMeter() { return m_meter; }

 private:
  void UpdateFpsText();

  LWindowBackground m_background;
  RecordingControlsActions m_actions;
  LDBDisplayHorizontal m_meter;
  LMovraRecordingControlsPaintControl m_buttons;
  unsigned m_fps = 0;
  unsigned m_dropped = 0;
  std::string m_noticeShort, m_notice;
  bool m_created = false;
};

// The floating controls with what the main window keeps about them.
struct MovraSmallWindowContainer {
  MovraRecordingControlsSmallWindow panel;
  bool inUse = false;
  // The main window's place and size before it shrank.
  int savedX = 0, savedY = 0, savedWidth = 0, savedHeight = 0;
};

// Where the bar of a size goes on a screen: one of nine places (0 top-left,
// 1 top-centre, ... 8 bottom-right); with avoid set, the first of the
// places from the chosen one on whose bar misses avoid.
LRectangle LPlaceFloatingControls(const LRectangle& screen, int width, int height, int position, bool avoidRect,
                                  const LRectangle& avoid);
