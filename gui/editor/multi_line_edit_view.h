// A widget that shows the multi-line editor: it lays the editor out over its
// own rectangle, paints it, turns Qt's key, mouse, wheel and focus events into
// the editor's events, blinks the caret with a timer and keeps a scroll bar of
// X(3) pixels in step with the editor's scroll state. The clipboard is the
// system clipboard.
#pragma once

#include <QFont>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "gui/editor/multi_line_edit.h"

class QScrollBar;

class LMultiLineEditView : public QWidget, public LMultiLineEditHost {
 public:
  // Character units in pixels; 0 takes the font's average character width and
  // its height.
  explicit LMultiLineEditView(QWidget* parent = nullptr, float charWidth = 0, float charHeight = 0);
  ~LMultiLineEditView() override;

  LMultiLineEditModel& Editor() { return m_edit; }
  const LMultiLineEditModel& Editor() const { return m_edit; }
  // Called for every change the editor tells its parent about.
  std::function<void()> onChanged;
  bool IsBlinkTimerActive() const { return m_blink.isActive(); }
  QScrollBar* VerticalScrollBar() const { return m_bar; }
  // The Qt font of the editor's font record.
  QFont EditorFont() const;

  // The host's side.
  float CharUnitsToPixelsX(float units) override { return units * m_charWidth; }
  float CharUnitsToPixelsY(float units) override { return units * m_charHeight; }
  std::unique_ptr<LEditTextMeasurer> CreateMeasurer(const LEditFontRecord& font) override;
  void InvalidateControlRect(const LEditRect& rect) override;
  void InvalidateControl() override { update(); }
  void ArmBlinkTimer() override { m_blink.start(); }
  void RemoveBlinkTimer() override { m_blink.stop(); }
  bool GetClipboardText(std::string& text) override;
  void SetClipboardText(const std::string& text) override;
  void NotifyParent() override;
  void RequestFocus() override { setFocus(Qt::MouseFocusReason); }
  void SetCapture() override { m_capture = true; }
  void ReleaseCapture() override { m_capture = false; }
  bool HasCapture() override { return m_capture; }
  void ShowTextCursor(bool ibeam) override { setCursor(ibeam ? Qt::IBeamCursor : Qt::ArrowCursor); }
  void ScrollStateChanged() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  int Mouse(uint32_t code, QMouseEvent* event);

  float m_charWidth;
  float m_charHeight;
  // Before the editor, which removes the timer when it goes.
  QTimer m_blink;
  LMultiLineEditModel m_edit;
  QScrollBar* m_bar = nullptr;
  bool m_capture = false;
  bool m_syncingBar = false;
  int m_themeHook = 0;
};
