// Drawn text controls: LDrawnTextControl (caption, colours, font, focus,
// click = focus + command) and LDrawnEdit, the single-line UTF-16 field with
// caret, selection, horizontal scrolling, placeholder, tooltip, keys and the
// clipboard, read-only and digits-only modes.
#pragma once

#include <string>

#include "gui/paint/drawn/drawn_control.h"

enum : uint32_t {
  kLMsgSelectAll = 0x06000BD2,
  kLMsgSetPlaceholder = 0x0A000404,
  kLMsgGetLength = 0x0C000BD1,
  kLMsgSetReadOnly = 0x1A000BD3,
  kLMsgSetDigitsOnly = 0x1A000BD4,
};

enum : int32_t { kLDrawnBlinkTimer = 1 };

class LDrawnTextControl : public LDrawnControl {
 public:
  LDrawnTextControl(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& rect);
  int HandleMessage(LControlPropertyMessage message) override;
  int HandleEvent(LDrawnEvent event) override;
  void OnCreate() override;

  bool pressed = false;
  bool enabled = true;
  char text[260] = {};
  LDrawTextFormat format{0, 1, 0, 3, 0, true, 0};
  LGuiColor disabledBackground, faceColour, strongTextColour, textColour, shadowColour, disabledTextColour;
  float lineHeight = 0;
  bool focused = false;
  bool focusCueCapable = false;
  LGuiFontDescription font;
};

class LDrawnEdit : public LDrawnTextControl, public LDrawnTimerClient {
 public:
  LDrawnEdit(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& rect);
  static LDrawnEdit* Create(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& rect) {
    return LDrawnCreate<LDrawnEdit>(parent, id, rect);
  }
  void Paint(LPaintContext& context) override;
  int HandleMessage(LControlPropertyMessage message) override;
  int HandleEvent(LDrawnEvent event) override;
  void OnCreate() override;
  virtual int OnKeyDown(LDrawnEvent event);
  virtual int OnChar(LDrawnEvent event);
  virtual void Copy();
  const std::u16string& GetText() const { return m_text; }

  void SetCaret(uint32_t index, bool extend, bool show);
  // Inserts text at the caret (the selection replaced) after the typing
  // filter: no control characters, only digits in a digits-only field.
  // Returns the number of characters inserted.
  size_t InsertFiltered(const std::u16string& text);
  void Paste();
  void OnDrawnTimer(int32_t timerId) override;

  char tooltipText[260] = {};
  std::string placeholder;
  float inset = 0;
  uint32_t firstVisible = 0;
  uint32_t caret = 0;
  uint32_t selectionStart = 0, selectionEnd = 0;
  bool caretShown = false;
  bool readOnly = false;
  bool digitsOnly = false;
  float caretX = 0;
  LDrawnRect selectionRect;
  LGuiColor selectionColour = LGuiColor::FromBytes(30, 144, 255);
  LGuiColor placeholderColour;

 protected:
  bool HasSelection() const { return selectionStart != selectionEnd; }
  bool DeleteSelection();
  void ReplaceRange(uint32_t from, uint32_t to, const std::u16string& with, uint32_t caretAfter);
  float Width(uint32_t from, uint32_t to);
  float XOf(uint32_t index);
  float Inset();
  uint32_t BoundaryAt(float x);
  void UpdateSelectionRect();
  void InvalidateCaret();
  void InvalidateText();
  uint32_t WordStartBefore(uint32_t index) const;
  uint32_t WordEndAfter(uint32_t index) const;
  void SetTextInternal(const std::u16string& text);

  std::u16string m_text;
};

// The typing filter of single-line fields.
bool LDrawnEditAcceptsCharacter(char16_t c, bool digitsOnly);
