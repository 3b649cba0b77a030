/*
 * Edits and paints a single line of UTF-16 text, on top of a simpler control that handles clicks,
 * colours and shared properties. Keys and mouse events enter through HandleEvent; keyboard edits
 * and pastes end in ReplaceRange, which changes the text and hands over to SetCaret. SetCaret
 * keeps the shared state in step: caret, selection, scroll position firstVisible, pixel position
 * caretX and selection rectangle. Paint draws from these stored values, so code that changes text
 * or bounds has to bring them up to date. Indexes count UTF-16 units, while messages carry UTF-8.
 * Keyboard edits send a command; text set by message does not.
 */
#include "gui/paint/drawn/drawn_edit.h"

#include <algorithm>
#include <cmath>

#include "core/os/key.h"
#include "core/text/utf.h"
#include "gui/paint/drawn/drawn_label.h"
#include "gui/window/clipboard.h"

namespace {

std::u16string FromUTF8(const char* text) {
  LStringLongTemplate<char16_t> wide;
  LCopyUnicodeFromUTF8(wide, LStringLongTemplate<char>(text));
  return std::u16string(wide.GetText(), wide.GetLength());
}

// The text is passed as a zero-terminated pointer without a length, so it must not contain a zero
// character; the typing filter refuses those.
std::string ToUTF8(const std::u16string& text) {
  LStringLongTemplate<char> utf8;
  LCopyFromUnicode(utf8, text.c_str());
  return std::string(utf8.GetText(), utf8.GetLength());
}

}  // namespace

// Refuses control characters and 0x7F in every mode; digits-only mode then admits just ASCII 0 to
// 9, so a minus sign or decimal point is refused too. Text set by message does not pass through
// here.
bool LDrawnEditAcceptsCharacter(char16_t c, bool digitsOnly) {
  if (c < 32 || c == 0x7F) return false;
  return !digitsOnly || (c >= u'0' && c <= u'9');
}

// ---------------------------------------------------------------------------
// LDrawnTextControl

LDrawnTextControl::LDrawnTextControl(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& r)
    : LDrawnControl(parent, id, r),
      disabledBackground(LGetThemeEditDisabledColor()),
      faceColour(LGetThemeControlFaceColor()),
      strongTextColour(LGetThemeStrongTextColor()),
      textColour(LGetThemeTextColor()),
      shadowColour(LGetThemeControlShadowColor()),
      disabledTextColour(LGetThemeDisabledTextColor()),
      lineHeight(r.Height()) {
  // These two belong to the base class, so they cannot stand in the initialiser list above.
  background = LGetThemeEditBackgroundColor();
  secondColour = LGetThemeScrollBorderColor();
}

void LDrawnTextControl::OnCreate() {
  font.size = static_cast<float>(CharsToPixelsY(1.0f));
  font.sizeUnit = kLGuiFontUnitToolkit;
}

int LDrawnTextControl::HandleMessage(LControlPropertyMessage m) {
  // The focus is visible only as a cue, so a repaint is needed only if this control can show one
  // and the parent has cues switched on.
  auto focusChange = [&](bool f) {
    focused = f;
    if (focusCueCapable && parent->focusCue) Invalidate();
    return kLMsgHandled;
  };
  switch (m.id) {
    case kLMsgFocusLost:
      return focusChange(false);
    case kLMsgFocusGained:
      return focusChange(true);
    case kLMsgGetText:
      m.PutText(text);
      return kLMsgHandled;
    case kLMsgSetText:
      // Repaints only when storing reports a change, so setting the same text again costs no
      // paint.
      if (LDrawnStoreText(text, m.GetText())) Invalidate();
      return kLMsgHandled;
    // The alignment, wrap, trimming and text colour setters store the value without a repaint; it
    // shows with the next paint.
    case kLMsgSetHAlign:
      format.horizontal = m.GetInt();
      return kLMsgHandled;
    case kLMsgSetVAlign:
      format.vertical = m.GetInt();
      return kLMsgHandled;
    case kLMsgSetWrap:
      format.wrap = m.GetInt();
      return kLMsgHandled;
    case kLMsgSetTrimming:
      format.trimming = m.GetInt();
      return kLMsgHandled;
    case kLMsgGetFont:
    case kLMsgSetFont:
      return LDrawnHandleFontMessage(m, font);
    case kLMsgSetStrongTextColour:
      strongTextColour = m.GetColor();
      return kLMsgHandled;
    case kLMsgSetTextColour:
      textColour = m.GetColor();
      return kLMsgHandled;
    case kLMsgCanTakeFocus:
      m.PutBool(enabled && visible);
      return kLMsgHandled;
    // Claims none of these keys, which leaves them to the dialog for navigation and closing.
    // LDrawnEdit overrides the answer for the arrows only.
    case kLMsgWantsReturn:
    case kLMsgWantsTab:
    case kLMsgWantsArrows:
      m.PutBool(false);
      return kLMsgHandled;
    case kLMsgGetEnabled:
    case kLMsgSetEnabled:
      return LDrawnHandleEnabledMessage(m, enabled, *this);
    case kLMsgIsTabStop:
      m.PutBool(true);
      return kLMsgHandled;
    case kLMsgShowsFocusCue:
      m.PutBool(focusCueCapable);
      return kLMsgHandled;
    case kLMsgSetLineHeight:
      lineHeight = m.GetFloatFromPointer();
      return kLMsgHandled;
    default:
      return LDrawnControl::HandleMessage(m);
  }
}

// A click counts only when press and release both happen here: leaving with the button down clears
// pressed, and the later release then does nothing. The focus moves before the command is sent, so
// its receiver already finds this control focused.
int LDrawnTextControl::HandleEvent(LDrawnEvent e) {
  switch (e.id) {
    case kLEvMouseDown:
      pressed = true;
      return kLMsgHandled;
    case kLEvMouseUp:
      if (pressed) {
        SetFocus(handle, true);
        NotifyCommand();
        pressed = false;
      }
      return kLMsgHandled;
    case kLEvMouseLeave:
      pressed = false;
      return kLMsgHandled;
    case kLEvDoubleClick:
      // Sends the command without setting pressed, so a release that follows does not send a
      // second one.
      NotifyCommand();
      return kLMsgHandled;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------
// LDrawnEdit

LDrawnEdit::LDrawnEdit(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& r)
    : LDrawnTextControl(parent, id, r), placeholderColour(LGetThemePlaceholderColor()) {}

void LDrawnEdit::OnCreate() {
  // The base sets the font size, without which no text width can be measured.
  LDrawnTextControl::OnCreate();
  inset = static_cast<float>(CharsToPixelsX(2.0f));
}

// Pixel width of the units from `from` up to but not including `to`. An empty or reversed range
// gives 0, which also keeps the unsigned subtraction from wrapping; `to` must not exceed the text
// length.
float LDrawnEdit::Width(uint32_t from, uint32_t to) {
  if (to <= from) return 0;
  LTextMeasureContext measure(LDrawnPaintFont(font), true);
  return measure.GetTextWidth(m_text.data() + from, static_cast<int>(to - from));
}

// Offset from the left edge of the control, not of the dialog; callers add rect.left. Units
// scrolled out on the left get smaller offsets: with an inset of 10, units 8 pixels wide and
// firstVisible 5, index 7 gives 26 and index 3 gives -6.
float LDrawnEdit::XOf(uint32_t index) {
  return Inset() + (index >= firstVisible ? Width(firstVisible, index) : -Width(index, firstVisible));
}

// For centred text the margin depends on the visible text, so it changes with each edit or scroll.
// With a width of 200 and an inset of 10, text 120 wide gets (200 - 120) / 2 = 40, while text 190
// wide would get 5 and is held at 10.
float LDrawnEdit::Inset() {
  if (format.horizontal != 1) return inset;
  return std::max(inset, (rect.Width() - Width(firstVisible, static_cast<uint32_t>(m_text.size()))) / 2);
}

// Finds the caret position nearest to x, which is relative to the control like the result of XOf.
// The average unit width gives a first guess and the two loops walk from there to the closest
// boundary. With 10 units of 8 pixels and an inset of 10, x = 35 guesses 4 (at 42) and steps back
// to 3 (at 34).
uint32_t LDrawnEdit::BoundaryAt(float x) {
  const uint32_t length = static_cast<uint32_t>(m_text.size());
  if (x <= 0 && firstVisible == 0) return 0;
  const float average = length ? Width(0, length) / static_cast<float>(length) : static_cast<float>(CharsToPixelsX(1));
  // The floor of 1 avoids a division by zero, and the signed type allows a negative x: dragging
  // left of the field yields indexes before firstVisible, which scrolls the text back.
  int64_t i = static_cast<int64_t>(x / std::max(1.0f, average)) + firstVisible;
  uint32_t index = static_cast<uint32_t>(std::clamp<int64_t>(i, 0, length));
  auto distance = [&](uint32_t k) { return std::fabs(XOf(k) - x); };
  while (index < length && distance(index + 1) < distance(index)) ++index;
  while (index > 0 && distance(index - 1) < distance(index)) --index;
  return index;
}

// Covers the caret at the current caretX, so it has to be called before caretX changes to erase
// the old caret and again afterwards to draw the new one.
void LDrawnEdit::InvalidateCaret() { InvalidateArea(LDrawnRect(caretX, rect.top, caretX + 1, rect.bottom)); }

void LDrawnEdit::InvalidateText() { Invalidate(); }

void LDrawnEdit::UpdateSelectionRect() {
  const LDrawnRect old = selectionRect;
  if (!HasSelection()) {
    selectionRect = LDrawnRect();
  } else {
    const uint32_t lo = std::min(selectionStart, selectionEnd), hi = std::max(selectionStart, selectionEnd);
    // Both ends are held inside the margins, because a selection can reach into text that is
    // scrolled out of view.
    selectionRect.left = std::max(rect.left + Inset(), rect.left + XOf(lo));
    selectionRect.right = std::min(rect.left + XOf(hi), rect.right - Inset());
    selectionRect.top = rect.top + rect.Height() * 0.15f;
    selectionRect.bottom = rect.top + rect.Height() * 0.85f;
  }
  // Repaints old and new area together, so that a shrinking selection leaves no traces; an
  // unchanged rectangle costs nothing.
  if (!(old == selectionRect)) InvalidateArea(old.Union(selectionRect));
}

// Moves the caret, clamped to the text, and scrolls to keep it in view. With extend,
// selectionStart stays as the anchor and selectionEnd follows the caret; without it the selection
// is dropped. With show, the caret turns visible and its blink interval starts anew.
void LDrawnEdit::SetCaret(uint32_t index, bool extend, bool show) {
  const uint32_t length = static_cast<uint32_t>(m_text.size());
  if (extend) {
    // Has to read the old caret, so it comes before the assignment below.
    if (!HasSelection()) selectionStart = caret;
    selectionEnd = std::min(index, length);
  } else {
    // Equal values mean no selection; the 0 is not a position.
    selectionStart = selectionEnd = 0;
  }
  if (caretShown) InvalidateCaret();
  caret = std::min(index, length);
  // Scrolls back before the caret touches the left edge, by up to 4 units so that some text before
  // it shows. From firstVisible 10, caret 11 gives 6 and caret 3 gives 3; from firstVisible 2,
  // caret 3 gives 0.
  if (caret < firstVisible + 2 && firstVisible > 0) {
    firstVisible = std::min(caret, firstVisible - std::min(firstVisible, 4u));
    InvalidateText();
  }
  caretX = rect.left + XOf(caret);
  // Scrolls on by the overshoot plus one unit. With a field from 0 to 100, an inset of 10 and
  // units of 8, caret 12 sits at 106, which is 16 past the limit of 90; BoundaryAt(26) is 2, so
  // firstVisible becomes 3 and the caret lands at 82. Before layout the rectangle is empty and any
  // caret would seem to overshoot, hence the check.
  if (!rect.IsEmpty() && caretX > rect.right - Inset()) {
    firstVisible = std::min(length, 1 + BoundaryAt(caretX - (rect.right - Inset()) + rect.left + Inset() - rect.left));
    caretX = rect.left + XOf(caret);
    InvalidateText();
  }
  if (show) {
    caretShown = true;
    InvalidateCaret();
    // Arming again on each move keeps the caret visible for a full 530 milliseconds while the user
    // types.
    if (focused) LDrawnGetClock().Arm(this, kLDrawnBlinkTimer, 530);
  }
  // Comes last, because the rectangle depends on the final firstVisible.
  UpdateSelectionRect();
}

void LDrawnEdit::OnDrawnTimer(int32_t timerId) {
  if (timerId != kLDrawnBlinkTimer) return;
  caretShown = !caretShown;
  // Each tick arms the next one, so blinking goes on until the loss of focus kills the timer.
  LDrawnGetClock().Arm(this, kLDrawnBlinkTimer, 530);
  InvalidateCaret();
}

// Expects from <= to <= text length; caretAfter counts in the new text. The selection is cleared
// first because its indexes refer to the old text.
void LDrawnEdit::ReplaceRange(uint32_t from, uint32_t to, const std::u16string& with, uint32_t caretAfter) {
  m_text.replace(from, to - from, with);
  selectionStart = selectionEnd = 0;
  InvalidateText();
  SetCaret(caretAfter, false, true);
}

// Leaves the caret at the lower end of the removed range, where InsertFiltered then inserts. The
// result tells a delete key whether it still has to remove a character itself.
bool LDrawnEdit::DeleteSelection() {
  if (!HasSelection()) return false;
  const uint32_t lo = std::min(selectionStart, selectionEnd), hi = std::max(selectionStart, selectionEnd);
  ReplaceRange(lo, hi, u"", lo);
  return true;
}

size_t LDrawnEdit::InsertFiltered(const std::u16string& in) {
  std::u16string accepted;
  for (char16_t c : in)
    if (LDrawnEditAcceptsCharacter(c, digitsOnly)) accepted += c;
  // Returns before the selection is deleted, so input that is refused entirely does not cost the
  // user the selected text.
  if (accepted.empty()) return 0;
  DeleteSelection();
  // Reads the caret after the deletion: in "abcd" with 1 to 3 selected, inserting X first gives
  // "ad" with the caret at 1, then "aXd" with the caret at 2.
  ReplaceRange(caret, caret, accepted, caret + static_cast<uint32_t>(accepted.size()));
  return accepted.size();
}

void LDrawnEdit::Paste() {
  LStringLongTemplate<char16_t> clip;
  if (!LClipboardGetText(clip)) return;
  // One command for the whole paste, and none if the filter let nothing through. Read-only is
  // checked by OnKeyDown, not here.
  if (InsertFiltered(std::u16string(clip.GetText(), clip.GetLength()))) NotifyCommand();
}

void LDrawnEdit::Copy() {
  // Without a selection the clipboard keeps its content.
  if (!HasSelection()) return;
  const uint32_t lo = std::min(selectionStart, selectionEnd), hi = std::max(selectionStart, selectionEnd);
  LClipboardSetText(m_text.substr(lo, hi - lo).c_str());
}

// Skips spaces first and then the word before them, with only the space as separator: in "one two
// ", index 9 goes back to 7 and then to 4.
uint32_t LDrawnEdit::WordStartBefore(uint32_t i) const {
  while (i > 0 && m_text[i - 1] == u' ') --i;
  while (i > 0 && m_text[i - 1] != u' ') --i;
  return i;
}

// Mirror of WordStartBefore: from index 3 in "one two" it skips to 4 and stops at 7, behind the
// word.
uint32_t LDrawnEdit::WordEndAfter(uint32_t i) const {
  const uint32_t n = static_cast<uint32_t>(m_text.size());
  while (i < n && m_text[i] == u' ') ++i;
  while (i < n && m_text[i] != u' ') ++i;
  return i;
}

int LDrawnEdit::OnKeyDown(LDrawnEvent e) {
  const uint32_t code = static_cast<uint32_t>(e.data);
  // The event packs the key code into the top 8 bits and the character into the low 16; the
  // modifier flags are tested in the same word.
  const uint32_t key = code >> 24, letter = code & 0xFFFF;
  const bool command = code & kLKeyCommand, shift = code & kLKeyShift;
  const uint32_t length = static_cast<uint32_t>(m_text.size());
  auto edited = [&] {
    NotifyCommand();
    return kLMsgHandled;
  };
  // The first call puts the anchor at 0 and the second stretches the selection to the end, so the
  // caret finishes behind the text.
  if (command && key == 0 && letter == 'A') return SetCaret(0, false, true), SetCaret(length, true, true), 1;
  if (command && (letter == 'C' || key == 0x08)) return Copy(), 1;
  if (command && (letter == 'V' || key == 0x09)) {
    // A read-only field still swallows the key; copying and selecting remain possible there.
    if (!readOnly) Paste();
    return kLMsgHandled;
  }
  switch (key) {
    case 0x33:  // Delete
    case 0x75:  // Forward Delete
      if (readOnly) return kLMsgHandled;
      // A selection takes precedence for both delete keys, and then nothing beyond it is removed.
      if (DeleteSelection()) return edited();
      if (key == 0x33 && caret > 0) {
        const uint32_t from = command ? WordStartBefore(caret) : caret - 1;
        ReplaceRange(from, caret, u"", from);
        return edited();
      }
      if (key == 0x75 && caret < length) {
        ReplaceRange(caret, command ? WordEndAfter(caret) : caret + 1, u"", caret);
        return edited();
      }
      // At either end of the text there is nothing to delete; the key counts as handled but sends
      // no command.
      return kLMsgHandled;
    case 0x73:  // Home
      SetCaret(0, shift, true);
      return kLMsgHandled;
    case 0x77:  // End
      SetCaret(length, shift, true);
      return kLMsgHandled;
    case 0x7B:  // Left
      if (command) {
        SetCaret(WordStartBefore(caret), shift, true);
      } else if (!shift && HasSelection()) {
        // Plain Left with a selection only drops it and goes to its lower end, without moving one
        // further.
        SetCaret(std::min(selectionStart, selectionEnd), false, true);
      } else if (caret > 0) {
        SetCaret(caret - 1, shift, true);
      }
      return kLMsgHandled;
    case 0x7C:  // Right
      // Plain Right runs even at the end of the text, because the call also drops a selection;
      // with shift there is nothing left to extend there.
      if (command)
        SetCaret(WordEndAfter(caret), shift, true);
      else if (!shift || caret < length)
        SetCaret(std::min(caret + 1, length), shift, true);
      return kLMsgHandled;
    default:
      // The base leaves keys unhandled, so Tab, Return and Escape travel on to the dialog.
      return LDrawnTextControl::HandleEvent(e);
  }
}

int LDrawnEdit::OnChar(LDrawnEvent e) {
  const uint32_t code = static_cast<uint32_t>(e.data);
  // Return and Tab are passed on unhandled, whether recognised by key code or by character, and so
  // never enter the text.
  if ((code >> 24) == 0x24 || (code >> 24) == 0x30 || (code & 0xFFFF) == '\r' || (code & 0xFFFF) == '\t') return 0;
  // A backspace that arrives as a character takes the same path as the Delete key, without
  // modifiers, including its read-only check.
  if ((code >> 24) == 0x33 || (code & 0xFFFF) == 8) return OnKeyDown(LDrawnEvent(kLEvKeyDown, 0x33000000u, 0));
  const char16_t c = static_cast<char16_t>(code & 0xFFFF);
  if (readOnly || !LDrawnEditAcceptsCharacter(c, digitsOnly)) return 0;
  if (m_text.empty()) Invalidate();  // the placeholder goes
  InsertFiltered(std::u16string(1, c));
  NotifyCommand();
  return kLMsgHandled;
}

// Replaces the text without filter or command. The caret stays where it was if the new text is
// long enough: with caret 8 and firstVisible 5, a text of 3 units moves the caret to 3 and the
// scroll position to 0.
void LDrawnEdit::SetTextInternal(const std::u16string& t) {
  Invalidate();
  m_text = t;
  if (caret > m_text.size()) caret = static_cast<uint32_t>(m_text.size());
  if (firstVisible > caret) firstVisible = 0;
  Invalidate();
}

int LDrawnEdit::HandleMessage(LControlPropertyMessage m) {
  switch (m.id) {
    case kLMsgGetTooltipText:
    case kLMsgHasTooltip:
    case kLMsgSetTooltipText:
      return LDrawnHandleTooltipMessage(m, tooltipText);
    case kLMsgSetCursor:
      SetHostCursor(Qt::IBeamCursor);
      return kLMsgHandled;
    case kLMsgFocusLost:
      // OnDrawnTimer arms itself again, so without this the ticks would continue in a field that
      // has lost the focus.
      LDrawnGetClock().Kill(this, kLDrawnBlinkTimer);
      if (caretShown) caretShown = false, InvalidateCaret();
      if (!pressed) selectionStart = selectionEnd = 0, UpdateSelectionRect();
      focused = false;
      return kLMsgHandled;
    case kLMsgFocusGained:
      focused = true;
      LDrawnGetClock().Arm(this, kLDrawnBlinkTimer, 530);
      caretShown = true;
      InvalidateCaret();
      // Focus by keyboard selects the whole text. During a mouse press it must not, or it would
      // wipe out the caret or selection just set with the mouse; HandleEvent therefore keeps
      // pressed set while it calls SetFocus.
      if (!pressed) SetCaret(0, false, true), SetCaret(static_cast<uint32_t>(m_text.size()), true, true);
      return kLMsgHandled;
    case kLMsgSelectAll:
      SetCaret(0, false, true);
      SetCaret(static_cast<uint32_t>(m_text.size()), true, true);
      return kLMsgHandled;
    case kLMsgGetText:
      m.PutText(ToUTF8(m_text).c_str());
      return kLMsgHandled;
    case kLMsgSetText: {
      const char* in = m.GetText();
      // Setting the text it already has leaves caret and scroll position alone.
      if (ToUTF8(m_text) != in) SetTextInternal(FromUTF8(in));
      return kLMsgHandled;
    }
    case kLMsgSetPlaceholder:
      if (placeholder != m.GetText()) {
        placeholder = m.GetText();
        if (m_text.empty()) Invalidate();
      }
      return kLMsgHandled;
    case kLMsgGetLength:
      // Counts UTF-16 units, not UTF-8 bytes: é is 1 here but 2 bytes in the text that
      // kLMsgGetText returns.
      m.PutInt(static_cast<int32_t>(m_text.size()));
      return kLMsgHandled;
    case kLMsgToFocused: {
      LDrawnRect* out = m.GetBlock<LDrawnRect>(kLMsgBlockOut);
      if (!out) return kLMsgMalformed;
      *out = LDrawnRect(caretX, rect.top, caretX + 1, rect.bottom);
      return kLMsgHandled;
    }
    case kLMsgSetBounds: {
      // The base goes first, since caretX is computed from the new rectangle.
      const int result = LDrawnTextControl::HandleMessage(m);
      caretX = rect.left + XOf(caret);
      return result;
    }
    case kLMsgWantsArrows:
      m.PutBool(true);
      return kLMsgHandled;
    case kLMsgSetEnabled:
      // Disabling takes the focus-loss path first, which stops the blinking and hides the caret.
      if (!m.GetBool()) HandleMessage(LControlPropertyMessage(kLMsgFocusLost));
      return LDrawnTextControl::HandleMessage(m);
    case kLMsgSetReadOnly:
      readOnly = m.GetBool();
      return kLMsgHandled;
    case kLMsgSetDigitsOnly:
      // Applies to later input only; text already in the field is not filtered.
      digitsOnly = m.GetBool();
      return kLMsgHandled;
    case kLMsgGetLongText:
      m.PutLongText(LStringLongTemplate<char>(ToUTF8(m_text).c_str()));
      return kLMsgHandled;
    case kLMsgSetLongText: {
      LStringLongTemplate<char> in;
      m.GetLongText(in);
      SetTextInternal(FromUTF8(in.GetText()));
      // Unlike kLMsgSetText, this puts the caret at the end. Scrolling restarts at 0 so that
      // SetCaret works out the position afresh, and show is false so the caret does not appear in
      // a field without focus.
      firstVisible = 0;
      selectionStart = selectionEnd = 0;
      SetCaret(static_cast<uint32_t>(m_text.size()), false, false);
      return kLMsgHandled;
    }
    default:
      return LDrawnTextControl::HandleMessage(m);
  }
}

int LDrawnEdit::HandleEvent(LDrawnEvent e) {
  int x = 0, y = 0;
  LDrawnGetEventPoint(e, x, y);
  switch (e.id) {
    case kLEvMouseDown:
      if (!enabled) return 0;
      pressed = true;
      SetCaret(BoundaryAt(static_cast<float>(x)), false, true);
      // With the mouse captured, a drag goes on selecting outside the field; the release below
      // ends it.
      CaptureMouse(handle);
      return kLMsgHandled;
    case kLEvMouseUp:
      if (!enabled) {
        NotifyCommand();
        return kLMsgHandled;
      }
      if (!pressed) return 0;
      // Has to come before pressed is cleared, because gaining the focus would otherwise select
      // everything.
      SetFocus(handle, true);
      pressed = false;
      ReleaseMouse();
      return kLMsgHandled;
    case kLEvDoubleClick: {
      if (!enabled) return 0;
      // Selects the word around the caret that the press has set: in "one two", caret 5 gives 4 to
      // 7. Between two spaces both ends coincide and nothing is selected.
      uint32_t from = caret, to = caret;
      while (from > 0 && m_text[from - 1] != u' ') --from;
      while (to < m_text.size() && m_text[to] != u' ') ++to;
      SetCaret(from, false, true);
      SetCaret(to, true, true);
      return kLMsgHandled;
    }
    case kLEvMouseMove:
      if (!pressed || !enabled) return 0;
      SetFocus(handle, true);
      // Extends from the anchor, which is the place where the button went down.
      SetCaret(BoundaryAt(static_cast<float>(x)), true, true);
      return kLMsgHandled;
    case kLEvKeyDown:
    case kLEvKeyRepeat:
      return OnKeyDown(e);
    case kLEvChar:
      return OnChar(e);
    default:
      return LDrawnTextControl::HandleEvent(e);
  }
}

void LDrawnEdit::Paint(LPaintContext& ctx) {
  const float l = rect.left, t = rect.top, w = rect.Width(), h = rect.Height();
  ctx.FillRect(LGuiSolidBrush(LGuiColorAlpha(enabled ? background : disabledBackground, 255)), l, t, w, h);
  // The half-pixel shift centres the one-pixel line on a pixel row, so it is drawn sharp and
  // inside the field.
  ctx.StrokeRect(l + 0.5f, t + 0.5f, w - 1, h - 1, LGuiSolidBrush(LGuiColorAlpha(secondColour, 255)), nullptr, 1);
  const float in = Inset();
  const QRectF area(QPointF(l + in, t), QPointF(rect.right - in, rect.bottom));
  ctx.SetFont(LDrawnPaintFont(font));
  if (m_text.empty() && !placeholder.empty()) {
    ctx.textColour = LGuiColorAlpha(placeholderColour, 255);
    LDrawTextWithFormat(ctx, placeholder.c_str(), area, format, true);
  }
  if (HasSelection())
    ctx.FillRect(LGuiSolidBrush(LGuiColorAlpha(selectionColour, 255)), selectionRect.left, selectionRect.top,
                 selectionRect.Width(), selectionRect.Height());
  // Drawing starts at the first visible unit, at the margin where XOf places it. The min keeps
  // substr from throwing if firstVisible lies beyond the text.
  const std::string visible = ToUTF8(m_text.substr(std::min<size_t>(firstVisible, m_text.size())));
  LDrawTextFormat plain = format;
  plain.trimming = 0;
  ctx.textColour = LGuiColorAlpha(enabled ? textColour : disabledTextColour, 255);
  // A disabled field draws its text in one colour even if a selection is left.
  if (!HasSelection() || !enabled) {
    LDrawTextWithFormat(ctx, visible.c_str(), area, plain, true);
  } else {
    // The text is drawn twice at the same position, once clipped to the area outside the selection
    // and once, in white, inside it. This way a letter cut by the selection edge changes colour
    // exactly there and no glyph shifts.
    QPainterPath outside, inside;
    outside.addRect(QRectF(l, t, w, h));
    inside.addRect(QRectF(selectionRect.left, selectionRect.top, selectionRect.Width(), selectionRect.Height()));
    ctx.SaveState();
    ctx.ClipToPath(outside.subtracted(inside));
    LDrawTextWithFormat(ctx, visible.c_str(), area, plain, true);
    ctx.RestoreState();
    ctx.SaveState();
    ctx.ClipToPath(inside);
    ctx.textColour = LGuiColorAlpha::FromBytes(255, 255, 255);
    LDrawTextWithFormat(ctx, visible.c_str(), area, plain, true);
    ctx.RestoreState();
  }
  // caretShown alone is not enough, since a mouse press sets it before the field has the focus.
  // The bar spans 15 to 85 percent of the height, like the selection.
  if (caretShown && focused)
    ctx.FillRect(LGuiSolidBrush(LGuiColorAlpha(textColour, 255)), caretX, t + h * 0.15f, 1, h * 0.7f);
}
