// The panel that covers the preview area with what the preview cannot show:
// a message (white), an error in red with a Retry button (and, for cameras
// and capture devices, where to find help), or a picture with a title while
// a device connects. Main thread only.
//
// Display states: 0 a message that stays until an error replaces it or the
// panel is armed; 1 hidden; 2 error; 3 message; 4 and above picture.
#pragma once

#include <QImage>
#include <cstdint>
#include <functional>
#include <string>

#include "gui/paint/paint_control.h"
#include "gui/window/panels.h"
#include "gui/window/window_background.h"

enum : int {
  kPreviewMsgCtlText = 111,
  kPreviewMsgCmdRetry = 112,
  kPreviewMsgCtlPicture = 214,
  kPreviewMsgCtlHelpText = 8030,
  kPreviewMsgCmdHelpLink = 8031,
};

// The picture control: a picture scaled to the control with a white title
// and subtitle over its lower half.
class MovraBitmapControl : public LPaintControl {
 public:
  void SetPicture(const QImage& picture) { m_picture = picture; }
  bool HasPicture() const { return !m_picture.isNull(); }
  void SetTexts(const char* title, const char* subtitle);
  const std::string& GetTitle() const { return m_title; }
  void OnPaint(LPaintContext& context) override;

 private:
  QImage m_picture;
  std::string m_title, m_subtitle;
};

// What the panel asks of the main window; an unset entry does nothing.
struct PreviewMessagesPanelActions {
  // Message 1: retry.
  std::function<void(uint32_t message)> sendMessage;
  // State 1: the panel went away, the preview's own controls come back.
  std::function<void()> showPreviewControls;
  // 0 screen, 1 network camera, 2 webcam, 4 capture device.
  std::function<int()> captureMode;
  // A failure reason for the usage statistics.
  std::function<void(const char* reason)> recordFailure;
};

class PreviewMessagesPanel : public LEmbeddedWindow {
 public:
  PreviewMessagesPanel() : LEmbeddedWindow(false, false) {}
  ~PreviewMessagesPanel() override;

  void CreateInParent(LWindow* mainWindow, const PreviewMessagesPanelActions& actions);
  void OnCreate() override;
  void OnDestroy() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void Layout(int32_t x, int32_t y, int32_t width, int32_t height) override;

  // The text (at most 259 bytes) in the given state.
  void ShowMessage(const char* text, int state);
  // An error with Retry; an empty text gives the capture mode's own.
  void ShowConnectionError(const char* text);
  // The connecting picture of the capture mode (on), or hidden (off).
  void ShowConnecting(bool on);
  // The notice picture with a title and a text (on), or hidden (off).
  void ShowNotice(const char* title, const char* text, bool on);
  // The next message of any state is taken, even over a state-0 one.
  void Arm() { m_state = 3; }
  void SetState(int state);

  int GetState() const { return m_state; }
  // Something is on display (arming leaves the display as it is).
  bool IsShowing() const { return m_shown != 1; }
  const char* GetMessage() const { return m_text; }
  MovraBitmapControl& GetPictureControl() { return m_picture; }

 private:
  int CaptureMode() const { return m_actions.captureMode ? m_actions.captureMode() : 0; }

  PreviewMessagesPanelActions m_actions;
  LWindow* m_main = nullptr;
  LWindowBackground m_background;
  // Its picture is read when a picture state shows and let go when the
  // state ends: the panel holds no picture while it is hidden (as all
  // through a recording).
  MovraBitmapControl m_picture;
  char m_text[260] = {};
  int m_state = 1;
  int m_shown = 1;  // the state on display
  bool m_created = false;
};
