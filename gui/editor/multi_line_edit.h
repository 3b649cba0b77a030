// The multi-line plain-text editor of painted dialogs.
//
// The editor keeps its whole text as one UTF-8 string, cuts it into tokens,
// lays them out in word-wrapped lines of runs and maps between positions and
// points; the caret and the selection are byte offsets. Every change is an
// undoable action; changes that follow each other within 300 ms form one undo
// step. What a control gets from its container (invalidation, character
// units, the clipboard, focus, capture, the blink timer, the parent's
// notification) comes through LMultiLineEditHost, so the editor is plain code
// that any host can show.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/string_long.h"
#include "gui/editor/edit_text.h"
#include "gui/paint/drawn/text_edit_ops.h"
#include "gui/paint/colour.h"

class LMultiLineEditHost {
 public:
  virtual ~LMultiLineEditHost() = default;
  // Character units in pixels.
  virtual float CharUnitsToPixelsX(float units) = 0;
  virtual float CharUnitsToPixelsY(float units) = 0;
  virtual std::unique_ptr<LEditTextMeasurer> CreateMeasurer(const LEditFontRecord& font) = 0;
  // A rectangle of the control's own coordinates (content offset applied).
  virtual void InvalidateControlRect(const LEditRect& rect) = 0;
  virtual void InvalidateControl() = 0;
  // The blink timer: (re)armed to fire once after 0.53 s, or removed.
  virtual void ArmBlinkTimer() = 0;
  virtual void RemoveBlinkTimer() = 0;
  virtual bool GetClipboardText(std::string& text) = 0;
  virtual void SetClipboardText(const std::string& text) = 0;
  virtual void NotifyParent() = 0;
  virtual void RequestFocus() = 0;
  virtual void SetCapture() = 0;
  virtual void ReleaseCapture() = 0;
  virtual bool HasCapture() = 0;
  virtual void ShowTextCursor(bool ibeam) = 0;
  // The scroll position or the scroll bars changed.
  virtual void ScrollStateChanged() = 0;
};

// Event codes the editor handles.
enum : uint32_t {
  kLEditMouseDown = 0x4401,
  kLEditMouseUp = 0x4402,
  kLEditDoubleClick = 0x4403,
  kLEditMouseMoved = 0x4406,
  kLEditMouseEntered = 0x4407,
  kLEditMouseLeft = 0x11408,
  kLEditWheelVertical = 0x5C09,
  kLEditWheelHorizontal = 0x5C20,
  kLEditKeyDown = 0x980C,
  kLEditKeyRepeat = 0x980E,
  kLEditCharacter = 0x980F,
};

// An event: code, value and size. Points come inline (code bits 0x3C00 equal
// to 0x400: x in the value, y in the size) or through a pointer to two
// 32-bit integers (bits 0x3C00 equal to 0x1C00). modifiers: the LKey
// modifier byte held during the event.
struct LEditEvent {
  uint32_t code = 0;
  int64_t value = 0;
  int64_t size = 0;
  const int32_t* point = nullptr;
  uint32_t modifiers = 0;
};

// A property message: the code, a pointer to the value or buffer with its
// size in bytes, or an integer (integers, flags). HandleMessage answers 1 when
// handled, -1 for a value of the wrong size, 0 for a code it does not know.
struct LEditMessage {
  uint32_t code = 0;
  void* value = nullptr;
  uint64_t size = 0;
  int64_t integer = 0;
};

class LMultiLineEditModel : private LTextCaretListener {
 public:
  using Clock = std::function<uint32_t()>;

  // clock: wall-clock milliseconds (seconds x 1000 + microseconds / 1000 in
  // 32 bits); null takes the time of day.
  LMultiLineEditModel(LMultiLineEditHost& host, Clock clock = nullptr);
  ~LMultiLineEditModel() override;
  LMultiLineEditModel(const LMultiLineEditModel&) = delete;
  LMultiLineEditModel& operator=(const LMultiLineEditModel&) = delete;

  // Once after creation: font size Y(1.0), selection colour, text format.
  void OnCreated();

  // ---- Text model, selection and undo.
  void InsertText(uint64_t position, const char* text);
  void DeleteRange(uint64_t position, uint64_t length);
  void SetCaret(uint64_t position, bool extend);
  void SelectAll();
  void Undo();
  void Redo();
  virtual void OnTextChanged(uint64_t position);
  void Retokenize();
  void EndBatch();
  // The set-text message: no undo action, history kept, parent not told.
  void SetText(const char* text);
  const std::string& GetText() const { return m_text; }
  void SetPlaceholderText(const char* text);
  const std::string& GetPlaceholderText() const { return m_placeholder; }
  bool CanUndo() const;
  bool CanRedo() const;
  // Names of the actions of the newest done group, newest first.
  std::vector<std::string> NewestGroupActionNames() const;

  uint64_t GetCaret() const { return m_caret; }
  uint64_t GetAnchor() const { return m_anchor; }
  uint64_t GetSelectionEnd() const { return m_selectionEnd; }
  uint64_t SelectionStart() const { return std::min(m_anchor, m_selectionEnd); }
  uint64_t SelectionStop() const { return std::max(m_anchor, m_selectionEnd); }
  bool HasSelection() const { return m_anchor != m_selectionEnd; }
  float GetPreferredX() const { return m_preferredX; }
  const std::vector<LDrawnEditToken>& GetTokens() const { return m_tokens; }

  // ---- Layout and hit testing.
  // The control's rectangle in its parent (pixels); a change lays out again.
  void SetRect(const LEditRect& rect);
  const LEditRect& GetRect() const { return m_rect; }
  bool LayoutLines(float width);
  void Relayout();
  void MeasureContent(float& width, float& height);
  float MeasureContentHeight(float width);
  void UpdateContentSize();
  void OnLayoutWidthChanged(float width);
  uint64_t PositionFromPoint(float x, float y) const;
  uint64_t PositionInLine(const LDrawnEditLine& line, float x) const;
  const LDrawnEditLine* FindLineAt(uint64_t position) const;
  const LDrawnEditRun* FindRunAt(uint64_t position) const;
  const LDrawnEditToken* FindTokenAt(uint64_t position) const;
  LEditRect GetCharRect(uint64_t position) const;
  void UpdateCaretRect();
  void UpdateSelectionRects();
  // Control coordinates.
  LEditRect GetClientRect() const;
  const std::vector<LDrawnEditLine>& GetLines() const { return m_lines; }
  const std::vector<LDrawnEditSelectionRect>& GetSelectionRects() const { return m_selectionRects; }
  const LEditRect& GetContentBounds() const { return m_contentBounds; }
  const LEditRect& GetCaretRect() const { return m_caretRect; }
  void SetFontRecord(const LEditFontRecord& font);
  const LEditFontRecord& GetFontRecord() const { return m_font; }
  // The scrolling state this editor keeps for its container.
  float GetContentWidth() const { return m_contentWidth; }
  float GetContentHeight() const { return m_contentHeight; }
  int GetVerticalOffset() const { return m_offsetY; }
  void SetVerticalOffset(int offset);
  bool IsVerticalScrollBarVisible() const { return m_vertBarVisible; }
  bool IsHorizontalScrollBarVisible() const { return m_horzBarVisible; }

  int HandleMessage(LEditMessage& message);
  const std::string& GetCaption() const { return m_caption; }
  void SetVisible(bool visible) { m_visible = visible; }

  // ---- Commands.
  int HandleEvent(const LEditEvent& event);
  int HandleKey(uint32_t key);
  int TypeCharacter(uint32_t key, uint32_t modifiers);
  void Cut();
  void Copy();
  void Paste();
  void MoveLeft(bool extend);
  void MoveRight(bool extend);
  void MoveUp(bool extend);
  void MoveDown(bool extend);
  void MoveTokenLeft(bool extend);
  void MoveTokenRight(bool extend);
  void MoveToLineStart(bool extend);
  void MoveToLineEnd(bool extend);
  void PageUp(bool extend);
  void PageDown(bool extend);
  void DeleteBackward();
  void DeleteForward();
  void DeleteToTokenStart();
  void DeleteToTokenEnd();
  void SetPageHeight(int height) { m_pageHeight = height; }
  bool IsPointerOverText() const { return m_pointerOverText; }
  // Keys the dialog leaves to the editor.
  bool WantsReturn() const { return true; }
  bool WantsTab() const { return true; }
  bool WantsArrows() const { return true; }

  // ---- Focus, caret blink, scrolling and colours.
  void OnSetFocus();
  void OnKillFocus();
  void OnBlinkTimer();
  void ScrollToCaret();
  bool HasFocus() const { return m_hasFocus; }
  bool IsCaretVisible() const { return m_caretVisible; }
  void SetEnabled(bool enabled);
  bool IsEnabled() const { return m_enabled; }
  LGuiColor selectionColor;
  LGuiColor textColor;
  LGuiColor backgroundColor;
  LGuiColor disabledBackgroundColor;
  LGuiColor borderColor;
  LGuiColor placeholderColor;
  // Horizontal, vertical, wrap, truncation: of the placeholder.
  int32_t textFormat[4] = {0, 1, 0, 3};

  // Width in pixels of a part of the text in the editor's font.
  float MeasureWidth(uint64_t start, uint64_t length) const;
  float MeasureHeightOfA() const;

 private:
  // Joins the action to the current undo step when it follows the last
  // push within 300 ms, else starts a new step (takes the action over).
  void Push(LTextEditAction* action);
  // The operations' caret listener: the text changed, the caret goes here.
  void SetCaretPosition(uint64_t position) override;
  void InvalidateContentRect(const LEditRect& rect);
  void InvalidateSelectionChanges(const std::vector<LDrawnEditSelectionRect>& old,
                                  const std::vector<LDrawnEditSelectionRect>& now);
  void OnMouseDown(float x, float y, uint32_t modifiers);
  void OnMouseDrag(float x, float y);
  void OnDoubleClick(float x, float y);
  void UpdatePointerOverText(float x, float y);
  size_t LineIndexOfCaret() const;
  LEditTextMeasurer& Measurer() const;

  LMultiLineEditHost& m_host;
  Clock m_clock;
  std::string m_text;
  std::string m_placeholder;
  std::vector<LDrawnEditToken> m_tokens;
  uint64_t m_caret = 0;
  uint64_t m_anchor = 0;
  uint64_t m_selectionEnd = 0;
  float m_preferredX = 0;
  bool m_batchMode = false;
  uint64_t m_deferredCaret = 0;
  // What the undoable operations change; m_text is its copy.
  LStringLongTemplate<char> m_store;
  LUndoHistory m_history;
  LUndoGroup* m_currentGroup = nullptr;
  uint32_t m_lastEditTime = 0;

  bool m_pressed = false;
  bool m_visible = true;
  std::string m_caption;
  bool m_enabled = true;
  bool m_hasFocus = false;
  LEditFontRecord m_font;
  mutable std::unique_ptr<LEditTextMeasurer> m_measurer;
  bool m_pointerOverText = false;
  std::vector<LDrawnEditLine> m_lines;
  LEditRect m_contentBounds;
  bool m_tokensChanged = true;
  bool m_layoutChanged = false;
  int m_pageHeight = 0;
  std::vector<LDrawnEditSelectionRect> m_selectionRects;
  bool m_caretVisible = false;
  LEditRect m_caretRect;

  LEditRect m_rect;
  float m_contentWidth = 0;
  float m_contentHeight = 0;
  int m_offsetY = 0;
  bool m_vertBarVisible = false;
  bool m_horzBarVisible = false;
};

// Wall-clock milliseconds as the undo grouping reads them.
uint32_t LEditWallClockMilliseconds();
