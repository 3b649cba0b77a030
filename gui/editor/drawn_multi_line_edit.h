// LDrawnMultiLineEdit: the multi-line editor as a drawn control. It is a
// drawn scroll view whose content is the editor's text: the text model,
// layout and commands are LMultiLineEditModel's; this control gives them a
// place among the other drawn controls of a dialog (character units,
// invalidation, focus, capture, the blink timer on the drawn clock) and
// keeps the scroll view's drawn bars in step with the editor's scrolling.
#pragma once

#include "gui/editor/multi_line_edit.h"
#include "gui/paint/drawn/drawn_scroll.h"

class LDrawnMultiLineEdit : public LDrawnScrollView, private LMultiLineEditHost {
 public:
  LDrawnMultiLineEdit(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& rect);
  ~LDrawnMultiLineEdit() override;
  static LDrawnMultiLineEdit* Create(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& rect) {
    return LDrawnCreate<LDrawnMultiLineEdit>(parent, id, rect);
  }

  LMultiLineEditModel& Editor() { return m_edit; }
  const LMultiLineEditModel& Editor() const { return m_edit; }

  void Paint(LPaintContext& context) override;
  int HandleMessage(LControlPropertyMessage message) override;
  int HandleEvent(LDrawnEvent event) override;
  void OnCreate() override;
  void OnCommand(int32_t command, int32_t detail) override;
  void OnTimer(int32_t timerId) override;
  void OnLayout() override;
  float ChooseBars() override;
  void ComputeContentRect() override;

 private:
  // The editor's host.
  float CharUnitsToPixelsX(float units) override { return static_cast<float>(CharsToPixelsX(units)); }
  float CharUnitsToPixelsY(float units) override { return static_cast<float>(CharsToPixelsY(units)); }
  std::unique_ptr<LEditTextMeasurer> CreateMeasurer(const LEditFontRecord& font) override;
  void InvalidateControlRect(const LEditRect& rect) override;
  void InvalidateControl() override { Invalidate(); }
  void ArmBlinkTimer() override;
  void RemoveBlinkTimer() override;
  bool GetClipboardText(std::string& text) override;
  void SetClipboardText(const std::string& text) override;
  void NotifyParent() override { NotifyCommand(); }
  void RequestFocus() override { SetFocus(handle, true); }
  void SetCapture() override { CaptureMouse(handle); }
  void ReleaseCapture() override { ReleaseMouse(); }
  bool HasCapture() override { return HasMouseCapture(handle); }
  void ShowTextCursor(bool ibeam) override;
  void ScrollStateChanged() override;

  // Lays the editor out over the control's rectangle.
  void FitEditor();
  bool IsOnBar(int x, int y) const;
  int ToEditor(const LDrawnEvent& event);

  LMultiLineEditModel m_edit;
  int m_themeHook = 0;
};
