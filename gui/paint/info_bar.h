// The info bar: a one-line band at the bottom of a main window showing a
// message with up to three buttons and a close box, until the user clicks one
// of them or another message replaces it. A click on a button or on the
// close box hides the bar and sends the item's command (when positive) to the
// owner window. Main thread only; sizes in pixels. In a program run by a
// test (MOVRA_MESSAGE_BOXES set) each message is also written to standard
// error, "movra: info bar: " and the text.
#pragma once

#include <cstdint>
#include <string>

#include "core/base/rectangle.h"
#include "gui/paint/gui_font.h"
#include "gui/paint/paint_control.h"

class LWindow;

struct LInfoBarButton {
  std::string text;  // empty: no button
  int32_t command = -1;
  bool style = true;
  LRectangle area;
};

class LInfoBar : public LPaintControl {
 public:
  enum Style { kNotice = 0, kSuccess = 1, kProblem = 2 };

  LInfoBar() = default;
  ~LInfoBar() override = default;

  // Creates the host view of id in owner (hidden) and binds the bar to it.
  bool CreateIn(LWindow* owner, int id);
  // Replaces what the bar shows (a null text leaves that button out); a
  // close command of -1 becomes 0. Shows the bar when it was hidden and
  // then calls the relayout hook.
  void ShowMessage(const char* message, const char* text1, int32_t command1, const char* text2, int32_t command2,
                   const char* text3, int32_t command3, int32_t closeCommand, int style);
  // The short form: a message and its style with the close box alone.
  void ShowMessage(const char* message, int style) {
    ShowMessage(message, nullptr, -1, nullptr, -1, nullptr, -1, -1, style);
  }
  void Hide();
  bool IsShown() const { return m_shown; }
  // The bar's height for a window's character cell.
  int GetBarHeight() const;
  const std::string& GetMessage() const { return m_message; }
  const LInfoBarButton& GetButton(int index) const { return m_buttons[index]; }
  const LRectangle& GetCloseArea() const { return m_closeArea; }
  int GetStyle() const { return m_style; }
  // Called after the bar was shown or hidden (the owner lays out again).
  void SetRelayoutHook(void (*hook)(void* context), void* context) {
    m_relayout = hook;
    m_relayoutContext = context;
  }

  // LPaintControl.
  void OnPaint(LPaintContext& context) override;
  void OnMouseMove(int x, int y) override;
  void OnMouseLeave() override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;

 private:
  // The item under a point: a button 0-2, the close box 3, or -1.
  int ItemAt(int x, int y) const;
  int32_t CommandOfItem(int item) const;
  void Relayout();

  LWindow* m_owner = nullptr;
  int m_id = 0;
  bool m_shown = false;
  std::string m_message;
  LInfoBarButton m_buttons[3];
  int32_t m_closeCommand = 0;
  LRectangle m_closeArea;
  int m_hovered = -1;  // item index
  int m_pressed = -1;
  // Colours: background, text, accent (with alpha) and the button painter's.
  uint8_t m_background[3] = {255, 245, 131};
  uint8_t m_text[3] = {0, 0, 0};
  uint8_t m_accent[4] = {155, 138, 50, 255};
  int m_style = 0;
  LGuiFont m_font;
  bool m_fontMade = false;
  void (*m_relayout)(void*) = nullptr;
  void* m_relayoutContext = nullptr;
};
