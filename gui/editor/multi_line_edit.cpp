/*
 * Keeps the text, caret, selection, layout and scroll offset of a multi-line editor and changes
 * them on events, keys and property messages. An edit runs as an operation on m_store; its caret
 * report copies the text to m_text, which is tokenized, laid out in lines and given a caret, and
 * the action then joins the undo history. Undo and redo hold these reports back and lay out once
 * at the end. Layout uses unscrolled content coordinates, and m_offsetY, zero or negative, shifts
 * them into view. Measuring, invalidation, clipboard, focus, capture and the blink timer come from
 * the host.
 */
#include "gui/editor/multi_line_edit.h"

#include <sys/time.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/os/key.h"
#include "gui/theme/theme_colours.h"

namespace {

constexpr uint32_t kGroupInterval = 300;  // milliseconds

// To the nearest integer, halves away from zero.
float N(float v) { return std::round(v); }

}  // namespace

// The value wraps around in 32 bits. That does no harm to Push, which uses only unsigned
// differences.
uint32_t LEditWallClockMilliseconds() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return uint32_t(now.tv_sec) * 1000u + uint32_t(now.tv_usec / 1000);
}

// The host is only stored here, not called: a control that holds the model as a member is still
// under construction at this point. An empty clock is replaced by the wall clock.
LMultiLineEditModel::LMultiLineEditModel(LMultiLineEditHost& host, Clock clock)
    : m_host(host), m_clock(clock ? std::move(clock) : Clock(&LEditWallClockMilliseconds)) {
  selectionColor = LGetEditSelectionColor();
  textColor = LGetThemeTextColor();
  backgroundColor = LGetThemeEditBackgroundColor();
  disabledBackgroundColor = LGetThemeEditDisabledBackgroundColor();
  borderColor = LGetThemeEditBorderColor();
  placeholderColor = LGetThemePlaceholderTextColor();
}

LMultiLineEditModel::~LMultiLineEditModel() {
  m_currentGroup = nullptr;
  m_host.RemoveBlinkTimer();
}

// Run once the host can answer questions about units and fonts. The font is one character unit
// high. With an empty rectangle Relayout does nothing, so the lines come later through SetRect.
void LMultiLineEditModel::OnCreated() {
  m_font.size = m_host.CharUnitsToPixelsY(1.0f);
  m_font.tag = 2;
  m_measurer.reset();
  selectionColor = LGetEditSelectionColor();
  textFormat[0] = 0;
  textFormat[1] = 0;
  textFormat[2] = 1;
  textFormat[3] = 3;
  Retokenize();
  Relayout();
  UpdateCaretRect();
}

// Created on first use from m_font. Resetting m_measurer is therefore how a font change takes
// effect.
LEditTextMeasurer& LMultiLineEditModel::Measurer() const {
  if (!m_measurer) m_measurer = m_host.CreateMeasurer(m_font);
  return *m_measurer;
}

float LMultiLineEditModel::MeasureWidth(uint64_t start, uint64_t length) const {
  if (start >= m_text.size() || length == 0) return 0;
  // A length past the end is cut to the text, so callers may pass ranges that reach too far.
  length = std::min<uint64_t>(length, m_text.size() - start);
  float w = 0, h = 0;
  Measurer().Measure(m_text.data() + start, length, w, h);
  return w;
}

float LMultiLineEditModel::MeasureHeightOfA() const {
  float w = 0, h = 0;
  Measurer().Measure("A", 1, w, h);
  return h;
}

// ---------------------------------------------------------------- text model

void LMultiLineEditModel::InsertText(uint64_t position, const char* text) {
  // Empty or null text returns before the selection is touched, so it does not delete what is
  // selected.
  if (!text || !*text) return;
  // Inserting replaces the selection, and the given position gives way to its start: with 2 to 5
  // selected, three bytes go at 2 and the new text enters at 2. The removal is pushed as an action
  // of its own.
  if (HasSelection()) {
    const uint64_t start = SelectionStart();
    DeleteRange(start, SelectionStop() - start);
    position = start;
  }
  auto* operation = new LTextInsertOperation(&m_store, position, text);
  // The listener must be set before Apply, because the caret report is what brings m_text and the
  // layout up to date.
  operation->SetCaretListener(this);
  operation->Apply();
  Push(new LTextInsertAction(operation));
}

void LMultiLineEditModel::DeleteRange(uint64_t position, uint64_t length) {
  if (length == 0) return;
  // The selection is collapsed while the old text is still laid out; afterwards its offsets could
  // point past the new text. Callers must work out position and length before this call.
  if (HasSelection()) {
    m_anchor = m_selectionEnd = m_caret;
    UpdateSelectionRects();
  }
  auto* operation = new LTextRemoveOperation(&m_store, position, length);
  operation->SetCaretListener(this);
  operation->Apply();
  Push(new LTextRemoveAction(operation));
}

void LMultiLineEditModel::SetCaretPosition(uint64_t position) {
  // The operations change the store; the editor reads its text from the copy.
  m_text.assign(m_store.GetText(), m_store.GetLength());
  OnTextChanged(position);
}

void LMultiLineEditModel::Push(LTextEditAction* action) {
  const uint32_t now = m_clock();
  // Unsigned difference: a clock that went back also starts a group.
  if (uint32_t(now - m_lastEditTime) > kGroupInterval || !m_currentGroup ||
      m_currentGroup != m_history.GetStep(m_history.GetUndoneCount())) {
    // A new step: the redo history is lost.
    m_currentGroup = m_history.PushFront();
  }
  m_currentGroup->AddAction(action);
  m_lastEditTime = now;
}

// Steps are counted from the newest, and the undone ones come first. With 5 steps and 2 undone,
// step 2 is the next to undo, and both undo and redo are possible.
bool LMultiLineEditModel::CanUndo() const { return m_history.GetUndoneCount() < m_history.GetStepCount(); }
bool LMultiLineEditModel::CanRedo() const { return m_history.GetUndoneCount() > 0; }

std::vector<std::string> LMultiLineEditModel::NewestGroupActionNames() const {
  std::vector<std::string> names;
  const LUndoGroup* group = m_history.GetStep(m_history.GetUndoneCount());
  if (!group) return names;
  char name[260];
  for (const LTextEditAction* action = group->First(); action; action = action->next) {
    action->GetName(name);
    names.emplace_back(name);
  }
  return names;
}

void LMultiLineEditModel::Undo() {
  // In batch mode each change in the group only records its caret position, and the last one wins.
  // Starting from m_caret keeps the caret in place when there is nothing to undo.
  m_batchMode = true;
  m_deferredCaret = m_caret;
  m_history.Undo();
  EndBatch();
}

void LMultiLineEditModel::Redo() {
  m_batchMode = true;
  m_deferredCaret = m_caret;
  m_history.Redo();
  EndBatch();
}

void LMultiLineEditModel::OnTextChanged(uint64_t position) {
  if (m_batchMode) {
    m_deferredCaret = position;
    return;
  }
  // The order matters: lines need measured tokens, and the caret needs lines. During Relayout
  // m_caret is still the old position; if it lies past the new text no line is found and the old
  // caret rectangle stays until SetCaret.
  Retokenize();
  Relayout();
  m_host.InvalidateControl();
  SetCaret(position, false);
}

void LMultiLineEditModel::EndBatch() {
  // Cleared before the layout, since OnLayoutWidthChanged returns early in batch mode and the
  // selection and caret rectangles would stay stale.
  m_batchMode = false;
  Retokenize();
  // The same layout as every other change, so the scroll size follows.
  Relayout();
  m_host.InvalidateControl();
  SetCaret(m_deferredCaret, false);
}

void LMultiLineEditModel::Retokenize() {
  m_tokens = LTokenizeEditText(m_text);
  LEditTextMeasurer& measurer = Measurer();
  const float breakWidth = m_host.CharUnitsToPixelsX(1.0f);
  for (LDrawnEditToken& token : m_tokens) {
    measurer.Measure(m_text.data() + token.start, token.length, token.width, token.height);
    // A line break gets a width of one character unit instead of its measured one; this is also
    // how wide a selected break shows at the end of its line.
    if (token.isLineBreak) token.width = breakWidth;
  }
  // Forces the next LayoutLines to run even when the width has not changed.
  m_tokensChanged = true;
}

void LMultiLineEditModel::SetText(const char* text) {
  // The selection is dropped against the old lines first, then again after the caret has been cut
  // to the new length: a caret at 10 ends at 3 for "abc". No undo action is pushed here.
  m_anchor = m_selectionEnd = m_caret;
  UpdateSelectionRects();
  m_store = text ? text : "";
  m_text.assign(m_store.GetText(), m_store.GetLength());
  m_caret = std::min<uint64_t>(m_caret, m_text.size());
  m_anchor = m_selectionEnd = m_caret;
  Retokenize();
  Relayout();
  m_host.InvalidateControl();
}

void LMultiLineEditModel::SetPlaceholderText(const char* text) {
  std::string value(text ? text : "");
  if (value.size() > 259) value.resize(259);
  if (value == m_placeholder) return;
  m_placeholder = value;
  if (m_text.empty()) m_host.InvalidateControl();
}

void LMultiLineEditModel::SetCaret(uint64_t position, bool extend) {
  // Read before anything changes: extending without a selection anchors it at the old caret, while
  // a plain move drops an existing selection.
  const bool wasEmpty = !HasSelection();
  if (extend) {
    if (wasEmpty) m_anchor = m_caret;
    m_selectionEnd = position;
    UpdateSelectionRects();
  } else if (!wasEmpty) {
    m_anchor = m_selectionEnd = position;
    UpdateSelectionRects();
  }
  // The old place is invalidated before m_caretRect changes, or the old caret would stay on the
  // screen.
  if (m_caretVisible) InvalidateContentRect(m_caretRect);
  m_caret = std::min<uint64_t>(position, m_text.size());
  UpdateCaretRect();
  // The column that vertical moves aim for. Every caret change sets it, so MoveUp and MoveDown
  // save it and put it back.
  m_preferredX = m_caretRect.x0;
  // The caret shows (and blinks) only while the editor has the focus.
  if (m_hasFocus) {
    m_caretVisible = true;
    InvalidateContentRect(m_caretRect);
    m_host.ArmBlinkTimer();
  }
  ScrollToCaret();
}

void LMultiLineEditModel::SelectAll() {
  // Both ends are set first so that SetCaret finds a selection and keeps the anchor at 0;
  // otherwise it would anchor at the caret.
  m_anchor = 0;
  m_selectionEnd = m_text.size();
  SetCaret(m_text.size(), true);
}

// ---------------------------------------------------------------- layout

bool LMultiLineEditModel::LayoutLines(float W) {
  // W is compared with the width of the laid-out content, not with the last W passed in. The same
  // W may therefore lay out again, with the same result.
  if (!m_tokensChanged && std::fabs(W - m_contentBounds.Width()) <= FLT_EPSILON) return false;
  m_tokensChanged = false;
  // L and T are the left and top margins. W is the x where lines end, not their length, so a line
  // has W - L for its text.
  const float L = m_host.CharUnitsToPixelsX(2.0f), T = m_host.CharUnitsToPixelsY(1.0f);
  float s = 0, unused = 0;
  Measurer().Measure(" ", 1, s, unused);
  const float tw = 5 * s;

  m_lines.clear();
  LDrawnEditLine line;
  line.rect = LEditRect{L, T, L, T};
  auto addRun = [&](uint64_t start, uint64_t length, const LEditRect& rect) {
    line.runs.push_back(LDrawnEditRun{start, length, rect});
    line.rect.Unite(rect);
    line.length += length;
  };
  // The next line starts at the bottom of this one, which Unite has set by its tallest run. It
  // begins with no height, and stays so if no run follows.
  auto closeLine = [&](uint64_t nextStart) {
    const float top = line.rect.y1;
    m_lines.push_back(std::move(line));
    line = LDrawnEditLine();
    line.rect = LEditRect{L, top, L, top};
    line.start = nextStart;
  };

  for (const LDrawnEditToken& token : m_tokens) {
    const float w = token.width, h = token.height;
    const LEditRect r = line.rect;
    if (token.isLineBreak) {
      // A break belongs to the line it ends and is not wrapped, so its run may reach past W.
      addRun(token.start, token.length, LEditRect{r.x1, r.y0, r.x1 + w, r.y0 + h});
      closeLine(token.start + token.length);
      continue;
    }
    if (token.isTab) {
      const float t = r.x1;
      // Stops lie every tw from the left margin. With L = 10, s = 4 and tw = 20, a tab at 17 goes
      // to 30. At 28 the stop at 30 is nearer than one blank, so it goes on to 50.
      float stop = t + tw - std::fmod(t - L + tw, tw);
      if (stop - t < s) stop += tw;
      addRun(token.start, token.length, LEditRect{t, r.y0, std::min(stop, W), r.y0 + h});
      continue;
    }
    if (r.x1 + w <= W) {
      addRun(token.start, token.length, LEditRect{r.x1, r.y0, r.x1 + w, r.y0 + h});
      continue;
    }
    // A token that would fit on an empty line moves down whole. With W = 100 and L = 10, a token
    // 80 wide at x = 50 moves to the next line, while one 95 wide is broken between characters.
    if (!line.runs.empty() && w < W - L) {
      closeLine(token.start);
      // Uses line.rect and not r, which is a copy taken before the line was closed.
      addRun(token.start, token.length, LEditRect{L, line.rect.y0, L + w, line.rect.y0 + h});
      continue;
    }
    // Broken between characters.
    uint64_t pos = token.start;
    const uint64_t end = token.start + token.length;
    // Each turn either takes at least one character or closes a line that has runs, and the next
    // turn then starts on an empty one, so the loop ends.
    while (pos < end) {
      const float x0 = line.rect.x1;
      const float y0 = line.rect.y0;
      uint64_t taken = pos;
      float takenWidth = 0;
      while (taken < end) {
        const uint64_t next = LUtf8NextEnd(m_text, taken);
        // The whole piece from pos is measured each time instead of adding up characters, so
        // spacing between glyphs is counted as the measurer sees it.
        const float width = MeasureWidth(pos, next - pos);
        if (x0 + width > W) break;
        taken = next;
        takenWidth = width;
      }
      if (taken == end) {
        addRun(pos, end - pos, LEditRect{x0, y0, x0 + takenWidth, y0 + h});
        break;
      }
      if (taken == pos) {
        if (!line.runs.empty()) {
          closeLine(pos);
          continue;
        }
        // A character wider than the line gets a line of its own.
        taken = LUtf8NextEnd(m_text, pos);
      }
      // The run fills its line up to W although its text is narrower; a click in that remainder
      // falls inside the run.
      addRun(pos, taken - pos, LEditRect{x0, y0, std::max(W, x0), y0 + h});
      closeLine(taken);
      pos = taken;
    }
  }
  // The last line is added even without runs, so empty text or text ending in a break still has a
  // line for the caret.
  m_lines.push_back(std::move(line));

  m_contentBounds = LEditRect();
  bool first = true;
  for (const LDrawnEditLine& l : m_lines) {
    // Empty rectangles are not united into the bounds once these have a size: "a\n" gives two
    // lines but the content height of one.
    if (first || m_contentBounds.IsEmpty()) {
      m_contentBounds = l.rect;
      first = false;
    } else if (!l.rect.IsEmpty()) {
      m_contentBounds.Unite(l.rect);
    }
  }
  // Tells OnLayoutWidthChanged that lines were rebuilt during measuring, when its own LayoutLines
  // call finds nothing to do.
  m_layoutChanged = true;
  return true;
}

void LMultiLineEditModel::MeasureContent(float& width, float& height) {
  width = height = 0;
  if (!(m_rect.Width() > 0) || !(m_rect.Height() > 0)) return;
  LayoutLines(m_rect.Width());
  width = m_contentBounds.Width();
  // Adds a character unit above and one below the lines; the scroll limits rest on this height.
  height = m_contentBounds.Height() + 2 * m_host.CharUnitsToPixelsY(1.0f);
}

float LMultiLineEditModel::MeasureContentHeight(float width) {
  // Wraps again only for a width narrower than the content; for a wider one the present lines are
  // kept.
  if (width < m_contentBounds.Width()) LayoutLines(width);
  return m_contentBounds.Height() + 2 * m_host.CharUnitsToPixelsY(1.0f);
}

void LMultiLineEditModel::UpdateContentSize() {
  const float mw = 0, mh = 0;
  float cw = 0, ch = 0;
  MeasureContent(cw, ch);
  // First measured at full width. If that is too tall the bar appears and takes three character
  // units from the width: 200 wide with units of 8 leaves at most 176. The height is then measured
  // again, since narrower lines may wrap more.
  if (std::max(ch, mh) <= m_rect.Height()) {
    m_contentWidth = std::max(mw, cw);
    m_vertBarVisible = false;
  } else {
    m_contentWidth = std::max(mw, std::min(cw, m_rect.Width() - m_host.CharUnitsToPixelsX(3.0f)));
    m_vertBarVisible = true;
  }
  m_contentHeight = std::max(MeasureContentHeight(m_contentWidth), mh);
  m_horzBarVisible = false;
}

void LMultiLineEditModel::Relayout() {
  if (!(m_rect.Width() > 0) || !(m_rect.Height() > 0)) return;
  // Sizes come first, then the selection and caret rectangles, then the scroll offset, which is
  // set to itself so that it is clamped to the new height. The host is told even if the offset
  // stays, as the content size or the bar may have changed.
  m_layoutChanged = false;
  UpdateContentSize();
  OnLayoutWidthChanged(m_contentWidth);
  SetVerticalOffset(m_offsetY);
  m_host.ScrollStateChanged();
}

void LMultiLineEditModel::OnLayoutWidthChanged(float width) {
  if (m_batchMode) return;
  // A layout earlier in the same pass counts as a change too.
  if (LayoutLines(width) || m_layoutChanged) {
    m_layoutChanged = false;
    UpdateSelectionRects();
    UpdateCaretRect();
  }
}

void LMultiLineEditModel::SetRect(const LEditRect& rect) {
  if (rect == m_rect) return;
  m_rect = rect;
  Relayout();
}

void LMultiLineEditModel::SetFontRecord(const LEditFontRecord& font) {
  // A record with another tag changes nothing. For a valid one the measurer must go before
  // Retokenize, which would otherwise measure in the old font.
  if (font.tag != 2) return;
  m_font = font;
  m_measurer.reset();
  Retokenize();
  Relayout();
  m_host.InvalidateControl();
}

void LMultiLineEditModel::SetVerticalOffset(int offset) {
  const float visible = GetClientRect().Height();
  // Offsets run from lowest up to 0. A view of 98 and content of 250.5 give -153, rounded down so
  // that the last fraction can be reached. Content shorter than the view gives 0, which also keeps
  // the bounds for clamp in order.
  const int lowest = std::min(0, int(std::floor(visible - m_contentHeight)));
  offset = std::clamp(offset, lowest, 0);
  if (offset == m_offsetY) return;
  m_offsetY = offset;
  m_host.InvalidateControl();
  m_host.ScrollStateChanged();
}

LEditRect LMultiLineEditModel::GetClientRect() const {
  // One pixel on each side is left for the border. A visible bar takes its three character units
  // from the outer edge, in place of that pixel.
  LEditRect r{m_rect.x0 + 1, m_rect.y0 + 1, m_rect.x1 - 1, m_rect.y1 - 1};
  if (m_vertBarVisible) r.x1 = m_rect.x1 - m_host.CharUnitsToPixelsX(3.0f);
  if (m_horzBarVisible) r.y1 = m_rect.y1 - m_host.CharUnitsToPixelsX(3.0f);
  return r;
}

uint64_t LMultiLineEditModel::PositionFromPoint(float x, float y) const {
  if (m_lines.empty()) return 0;
  const LDrawnEditLine* line = nullptr;
  for (const LDrawnEditLine& l : m_lines) {
    // Both edges count, so a y on the border of two lines picks the upper one. Points above or
    // below the text use the first or last line.
    if (y >= l.rect.y0 && y <= l.rect.y1) {
      line = &l;
      break;
    }
  }
  if (!line) line = y < m_lines.front().rect.y0 ? &m_lines.front() : &m_lines.back();
  return PositionInLine(*line, x);
}

uint64_t LMultiLineEditModel::PositionInLine(const LDrawnEditLine& line, float x) const {
  if (line.runs.empty()) return line.start;
  const LDrawnEditRun* run = nullptr;
  for (const LDrawnEditRun& r : line.runs) {
    if (r.rect.x0 <= x && x <= r.rect.x1) {
      run = &r;
      break;
    }
  }
  if (!run) {
    if (x < line.runs.front().rect.x0) {
      run = &line.runs.front();
    } else {
      // Right of the last run, or in a gap: the last run starting left of x.
      run = &line.runs.back();
      for (const LDrawnEditRun& r : line.runs)
        if (r.rect.x0 <= x) run = &r;
    }
  }
  // On a break the result is its start, since the position behind it belongs to the next line. A
  // tab is split at its middle.
  const bool isBreak = run->start < m_text.size() && (m_text[run->start] == '\n' || m_text[run->start] == '\r');
  const bool isTab = run->start < m_text.size() && m_text[run->start] == '\t';
  if (x <= run->rect.x0) return run->start;
  if (x >= run->rect.x1) return isBreak ? run->start : run->start + run->length;
  if (isBreak) return run->start;
  if (isTab) return x <= (run->rect.x0 + run->rect.x1) / 2 ? run->start : run->start + run->length;
  uint64_t best = run->start;
  // Distances to the character boundaries shrink and then grow, so the search stops at the first
  // larger one. With glyphs 8 wide and x at 11 they are 11, 3 and 5, which picks the second
  // boundary.
  float bestDistance = std::fabs(x - run->rect.x0);
  const uint64_t end = run->start + run->length;
  for (uint64_t b = LUtf8NextEnd(m_text, run->start); b <= end;) {
    const float d = std::fabs(x - (run->rect.x0 + MeasureWidth(run->start, b - run->start)));
    if (d > bestDistance) break;
    best = b;  // of two equally near boundaries the later one
    bestDistance = d;
    if (b >= end) break;
    b = LUtf8NextEnd(m_text, b);
  }
  return best;
}

const LDrawnEditLine* LMultiLineEditModel::FindLineAt(uint64_t position) const {
  for (const LDrawnEditLine& line : m_lines) {
    // Ranges leave out their end, so a position where a line wraps belongs to the lower line. The
    // end of the text belongs to no range and is given to the last line below.
    if (line.start <= position && position < line.start + line.length) return &line;
  }
  if (!m_lines.empty() && m_lines.back().start + m_lines.back().length == position) return &m_lines.back();
  return nullptr;
}

const LDrawnEditRun* LMultiLineEditModel::FindRunAt(uint64_t position) const {
  const LDrawnEditLine* line = FindLineAt(position);
  if (!line) return nullptr;
  for (const LDrawnEditRun& run : line->runs) {
    // Returns null at the end of the text, unlike FindLineAt and FindTokenAt; UpdateCaretRect
    // relies on this to use the character before.
    if (run.start <= position && position < run.start + run.length) return &run;
  }
  return nullptr;
}

const LDrawnEditToken* LMultiLineEditModel::FindTokenAt(uint64_t position) const {
  for (const LDrawnEditToken& token : m_tokens) {
    if (token.start <= position && position < token.start + token.length) return &token;
  }
  if (!m_tokens.empty() && position == m_text.size()) return &m_tokens.back();
  return nullptr;
}

LEditRect LMultiLineEditModel::GetCharRect(uint64_t position) const {
  const LDrawnEditRun* run = FindRunAt(position);
  // The empty rectangle is the sign for "no character here"; callers test its height.
  if (!run || run->start >= m_text.size()) return LEditRect();
  if (m_text[run->start] == '\t') return run->rect;
  const float w1 = MeasureWidth(run->start, position - run->start);
  const float w2 = MeasureWidth(run->start, LUtf8NextEnd(m_text, position) - run->start);
  return LEditRect{run->rect.x0 + w1, run->rect.y0, run->rect.x0 + w2, run->rect.y1};
}

void LMultiLineEditModel::UpdateCaretRect() {
  const LDrawnEditLine* line = FindLineAt(m_caret);
  // Without a matching line the previous caret rectangle is kept.
  if (!line) return;
  if (line->runs.empty()) {
    // A line without runs has no height of its own, so the caret takes the height of an "A".
    const float h = MeasureHeightOfA();
    m_caretRect = LEditRect{N(line->rect.x0), N(line->rect.y0), N(line->rect.x0) + 1, N(line->rect.y0) + N(h)};
    return;
  }
  LEditRect r = GetCharRect(m_caret);
  float x = r.x0;
  // At the end of the text there is no character to stand before, so the caret goes to the right
  // edge of the last one: in "ab" with the caret at 2, the right edge of "b".
  if (r.Height() == 0) {
    if (m_caret == 0) return;
    r = GetCharRect(LUtf8PreviousStart(m_text, m_caret));
    if (r.Height() == 0) return;
    x = r.x1;
  }
  m_caretRect = LEditRect{N(x), N(r.y0), N(x + 1), N(r.y1)};
}

void LMultiLineEditModel::UpdateSelectionRects() {
  const uint64_t s = SelectionStart(), e = SelectionStop();
  std::vector<LDrawnEditSelectionRect> rects;
  for (size_t i = 0; i < m_lines.size(); ++i) {
    const LDrawnEditLine& line = m_lines[i];
    const uint64_t lineEnd = line.start + line.length;
    if (!(e >= line.start && s < lineEnd)) continue;
    LEditRect r = line.rect;
    if (s > line.start) r.x0 = GetCharRect(s).x0;
    if (e < lineEnd) r.x1 = GetCharRect(e).x0;
    rects.push_back(LDrawnEditSelectionRect{r, i});
  }
  // Must come before the move, as it compares the old rectangles with the new.
  InvalidateSelectionChanges(m_selectionRects, rects);
  m_selectionRects = std::move(rects);
}

void LMultiLineEditModel::InvalidateSelectionChanges(const std::vector<LDrawnEditSelectionRect>& old,
                                                     const std::vector<LDrawnEditSelectionRect>& now) {
  auto find = [](const std::vector<LDrawnEditSelectionRect>& list, uint64_t line) -> const LEditRect* {
    for (const auto& r : list)
      if (r.line == line) return &r.rect;
    return nullptr;
  };
  for (const auto& o : old) {
    const LEditRect* n = find(now, o.line);
    if (!n) {
      InvalidateContentRect(o.rect);
      continue;
    }
    if (*n == o.rect) continue;
    const LEditRect& a = o.rect;
    const bool apart = n->x1 < a.x0 || n->x0 > a.x1 || n->y1 < a.y0 || n->y0 > a.y1;
    if (apart) {
      InvalidateContentRect(a);
      InvalidateContentRect(*n);
      continue;
    }
    // Where both overlap only the strips between the old and new edges are redrawn. Growing from
    // 10..50 to 10..80 leaves an empty strip on the left and 50..80 on the right.
    InvalidateContentRect(LEditRect{std::min(a.x0, n->x0), a.y0, std::max(a.x0, n->x0), a.y1});
    InvalidateContentRect(LEditRect{std::min(a.x1, n->x1), a.y0, std::max(a.x1, n->x1), a.y1});
  }
  for (const auto& n : now)
    if (!find(old, n.line)) InvalidateContentRect(n.rect);
}

void LMultiLineEditModel::InvalidateContentRect(const LEditRect& rect) {
  // From content to control coordinates: with an offset of -100, content y 120 is at 20.
  m_host.InvalidateControlRect(LEditRect{rect.x0, rect.y0 + float(m_offsetY), rect.x1, rect.y1 + float(m_offsetY)});
}

// ---------------------------------------------------------------- commands

int LMultiLineEditModel::HandleEvent(const LEditEvent& event) {
  float x = 0, y = 0;
  const uint32_t form = event.code & 0x3C00;
  // Pointer events carry their position in one of two forms, in value and size or in a point
  // array. For other events x and y stay 0.
  if (form == 0x400) {
    x = float(event.value);
    y = float(event.size);
  } else if (form == 0x1C00 && event.point) {
    x = float(event.point[0]);
    y = float(event.point[1]);
  }
  // Done before the offset is taken off y, because the text area is compared in unscrolled control
  // coordinates.
  if (event.code == kLEditMouseMoved || event.code == kLEditMouseEntered) UpdatePointerOverText(x, y);
  // Content coordinates.
  y -= float(m_offsetY);
  // Editing comes first; keys and characters return their own result. The other events go on to
  // the second switch, which handles the pressed state, focus and notifications.
  switch (event.code) {
    case kLEditMouseDown:
      OnMouseDown(x, y, event.modifiers);
      break;
    case kLEditMouseUp:
      if (m_host.HasCapture()) m_host.ReleaseCapture();
      break;
    case kLEditDoubleClick:
      OnDoubleClick(x, y);
      break;
    case kLEditMouseMoved:
      OnMouseDrag(x, y);
      break;
    case kLEditKeyDown:
    case kLEditKeyRepeat:
      return HandleKey(uint32_t(event.value));
    case kLEditCharacter:
      return TypeCharacter(uint32_t(event.value), event.modifiers);
    default:
      break;
  }
  // The edit base.
  switch (event.code) {
    case kLEditMouseDown:
      m_pressed = true;
      return 1;
    case kLEditMouseUp:
      // The focus is asked for on release, not on press. If the pointer left in between, m_pressed
      // is already cleared and the release only drops the capture.
      if (m_pressed) {
        m_host.RequestFocus();
        m_host.NotifyParent();
        m_pressed = false;
      }
      return 1;
    case kLEditDoubleClick:
      m_host.NotifyParent();
      return 1;
    case kLEditMouseLeft:
      m_pressed = false;
      return 1;
    case kLEditWheelVertical:
      // Steps past either end are cut off by SetVerticalOffset.
      SetVerticalOffset(m_offsetY + int(event.value));
      return 1;
    default:
      return 0;
  }
}

void LMultiLineEditModel::OnMouseDown(float x, float y, uint32_t modifiers) {
  SetCaret(PositionFromPoint(x, y), (modifiers & kLKeyShift) != 0);
  m_host.SetCapture();
}

void LMultiLineEditModel::OnMouseDrag(float x, float y) {
  // Needs m_pressed, which is set after OnMouseDown has placed the caret, so a drag extends from
  // the point of the press.
  if (m_pressed) SetCaret(PositionFromPoint(x, y), true);
}

void LMultiLineEditModel::OnDoubleClick(float x, float y) {
  const LDrawnEditToken* token = FindTokenAt(PositionFromPoint(x, y));
  if (!token) return;
  const uint64_t start = token->start, end = token->start + token->length;
  // The first call drops any selection and puts the caret at the token's start; the second then
  // takes that as its anchor. Runs of blanks are tokens too and can be selected this way.
  SetCaret(start, false);
  SetCaret(end, true);
}

void LMultiLineEditModel::UpdatePointerOverText(float x, float y) {
  const LEditRect c = GetClientRect();
  const LEditRect local{c.x0 - m_rect.x0, c.y0 - m_rect.y0, c.x1 - m_rect.x0, c.y1 - m_rect.y0};
  const bool over = x >= local.x0 && x <= local.x1 && y >= local.y0 && y <= local.y1;
  // The host is called only when the pointer crosses the edge of the text area, not for each move.
  if (over == m_pointerOverText) return;
  m_pointerOverText = over;
  m_host.ShowTextCursor(over);
}

int LMultiLineEditModel::HandleKey(uint32_t key) {
  struct Binding {
    uint32_t key;
    void (LMultiLineEditModel::*action)();
    bool notify;
  };
  static const Binding plain[] = {
      {0x10041, &LMultiLineEditModel::SelectAll, false},
      {0x10043, &LMultiLineEditModel::Copy, true},
      {0x10056, &LMultiLineEditModel::Paste, true},
      {0x10058, &LMultiLineEditModel::Cut, true},
      {0x1005A, &LMultiLineEditModel::Undo, true},
      {0x33080000, &LMultiLineEditModel::Undo, true},
      {0x3005A, &LMultiLineEditModel::Redo, true},
      {0x33000000, &LMultiLineEditModel::DeleteBackward, true},
      {0x33010000, &LMultiLineEditModel::DeleteToTokenStart, true},
      {0x75000000, &LMultiLineEditModel::DeleteForward, true},
      {0x75010000, &LMultiLineEditModel::DeleteToTokenEnd, true},
  };
  // The whole code has to match, modifiers included. Bindings marked to notify do so even when the
  // action changed nothing, such as a copy without a selection.
  for (const Binding& b : plain) {
    if (b.key != key) continue;
    (this->*b.action)();
    if (b.notify) m_host.NotifyParent();
    return 1;
  }
  if (key == 0x24000000 || key == 0x30000000) {
    InsertText(m_caret, key == 0x24000000 ? "\n" : "\t");
    m_host.NotifyParent();
    return 1;
  }
  struct Move {
    uint32_t key;
    void (LMultiLineEditModel::*action)(bool);
    bool shiftVariant;
  };
  static const Move moves[] = {
      {0x73000000, &LMultiLineEditModel::MoveToLineStart, true},
      {0x77000000, &LMultiLineEditModel::MoveToLineEnd, true},
      {0x74000000, &LMultiLineEditModel::PageUp, false},
      {0x79000000, &LMultiLineEditModel::PageDown, false},
      {0x7B000000, &LMultiLineEditModel::MoveLeft, true},
      {0x7B010000, &LMultiLineEditModel::MoveTokenLeft, true},
      {0x7C000000, &LMultiLineEditModel::MoveRight, true},
      {0x7C010000, &LMultiLineEditModel::MoveTokenRight, true},
      {0x7D000000, &LMultiLineEditModel::MoveDown, true},
      {0x7E000000, &LMultiLineEditModel::MoveUp, true},
  };
  for (const Move& m : moves) {
    if (key == m.key) {
      (this->*m.action)(false);
      return 1;
    }
    // Keys without a shift variant, page up and page down, are left unhandled with Shift and
    // return 0.
    if (m.shiftVariant && key == (m.key | kLKeyShift)) {
      (this->*m.action)(true);
      return 1;
    }
  }
  return 0;
}

int LMultiLineEditModel::TypeCharacter(uint32_t key, uint32_t modifiers) {
  // Only the low byte counts, so typed characters reach up to 0xFF and are stored as UTF-8.
  // Control codes and command combinations return 0 and insert nothing.
  const uint32_t c = key & 0xFF;
  if (c < 32 || ((key | modifiers) & kLKeyCommand)) return 0;
  InsertText(m_caret, LUtf8Encode(c).c_str());
  m_host.NotifyParent();
  return 1;
}

void LMultiLineEditModel::Copy() {
  if (!HasSelection()) return;
  m_host.SetClipboardText(m_text.substr(SelectionStart(), SelectionStop() - SelectionStart()));
}

void LMultiLineEditModel::Cut() {
  if (!HasSelection()) return;
  // Copy has to come first, since DeleteRange clears the selection it reads.
  Copy();
  DeleteRange(SelectionStart(), SelectionStop() - SelectionStart());
}

void LMultiLineEditModel::Paste() {
  std::string text;
  // A failed or empty clipboard read leaves the selection in place.
  if (!m_host.GetClipboardText(text) || text.empty()) return;
  InsertText(m_caret, text.c_str());
}

void LMultiLineEditModel::MoveLeft(bool extend) { SetCaret(LUtf8PreviousStart(m_text, m_caret), extend); }

void LMultiLineEditModel::MoveRight(bool extend) { SetCaret(LUtf8NextEnd(m_text, m_caret), extend); }

void LMultiLineEditModel::MoveTokenLeft(bool extend) {
  const LDrawnEditToken* token = FindTokenAt(m_caret);
  if (!token) return;
  // At the start of a token the move goes to the one before. In "one two", from 4 the caret goes
  // to 3, the start of the blank, and from 3 to 0.
  if (m_caret == token->start && m_caret > 0) {
    if (const LDrawnEditToken* before = FindTokenAt(LUtf8PreviousStart(m_text, m_caret))) token = before;
  }
  SetCaret(token->start, extend);
}

void LMultiLineEditModel::MoveTokenRight(bool extend) {
  const LDrawnEditToken* token = FindTokenAt(m_caret);
  // At the end of the text the last token is found, so the caret stays where it is.
  if (token) SetCaret(token->start + token->length, extend);
}

void LMultiLineEditModel::MoveToLineStart(bool extend) {
  const LDrawnEditLine* line = FindLineAt(m_caret);
  if (line) SetCaret(line->start, extend);
}

void LMultiLineEditModel::MoveToLineEnd(bool extend) {
  const LDrawnEditLine* line = FindLineAt(m_caret);
  if (!line) return;
  const uint64_t e = line->start + line->length;
  // Looks at the last character of the line, but not before its start. For "ab\r\n" c is 3, the
  // line feed, and then 2, so the caret stands before both.
  uint64_t c = std::max(line->start, LUtf8PreviousStart(m_text, e));
  if (e > line->start && c < m_text.size() && (m_text[c] == '\r' || m_text[c] == '\n')) {
    // Before the whole break: a carriage return and line feed are one.
    if (m_text[c] == '\n' && c > line->start && m_text[c - 1] == '\r') --c;
    SetCaret(c, extend);
    return;
  }
  SetCaret(e, extend);
}

size_t LMultiLineEditModel::LineIndexOfCaret() const {
  for (size_t i = 0; i < m_lines.size(); ++i) {
    const LDrawnEditLine& line = m_lines[i];
    // The second test stops at the first line that starts at or after the caret, and a caret at
    // the end of the text falls through to the last line.
    if ((line.start <= m_caret && m_caret < line.start + line.length) || line.start >= m_caret) return i;
  }
  return m_lines.empty() ? 0 : m_lines.size() - 1;
}

void LMultiLineEditModel::MoveUp(bool extend) {
  // Saved because SetCaret replaces it. Passing through a short line thus does not lose the
  // column. From the first line the caret goes to the start of the text.
  const float keep = m_preferredX;
  const size_t index = LineIndexOfCaret();
  if (index == 0 || m_lines.empty()) {
    SetCaret(0, extend);
  } else {
    SetCaret(PositionInLine(m_lines[index - 1], keep), extend);
  }
  m_preferredX = keep;
}

void LMultiLineEditModel::MoveDown(bool extend) {
  const float keep = m_preferredX;
  const LDrawnEditLine* below = nullptr;
  for (const LDrawnEditLine& line : m_lines) {
    // The first line that starts after the caret is the one below; without one the caret goes to
    // the end of the text.
    if (line.start > m_caret) {
      below = &line;
      break;
    }
  }
  SetCaret(below ? PositionInLine(*below, keep) : m_text.size(), extend);
  m_preferredX = keep;
}

void LMultiLineEditModel::PageUp(bool extend) {
  // The page height comes by property message. A target outside the text lands in the first or
  // last line, and the preferred column becomes that of the new position.
  SetCaret(PositionFromPoint(m_preferredX, m_caretRect.y0 - float(m_pageHeight)), extend);
}

void LMultiLineEditModel::PageDown(bool extend) {
  SetCaret(PositionFromPoint(m_preferredX, m_caretRect.y0 + float(m_pageHeight)), extend);
}

void LMultiLineEditModel::DeleteBackward() {
  if (HasSelection()) {
    DeleteRange(SelectionStart(), SelectionStop() - SelectionStart());
    return;
  }
  if (m_caret == 0) return;
  // Removes a whole UTF-8 character, so the caret does not end up inside a sequence.
  const uint64_t p = LUtf8PreviousStart(m_text, m_caret);
  DeleteRange(p, m_caret - p);
}

void LMultiLineEditModel::DeleteForward() {
  if (HasSelection()) {
    DeleteRange(SelectionStart(), SelectionStop() - SelectionStart());
    return;
  }
  // At the text end the (empty) change is still recorded.
  const uint64_t length = m_caret < m_text.size() ? LUtf8NextEnd(m_text, m_caret) - m_caret : 1;
  DeleteRange(m_caret, length);
}

void LMultiLineEditModel::DeleteToTokenStart() {
  if (HasSelection()) return DeleteBackward();
  const LDrawnEditToken* token = FindTokenAt(m_caret);
  if (!token) return;
  // At a token's start the previous token goes instead: in "one two" with the caret at 4, the
  // blank is removed.
  if (m_caret == token->start && m_caret > 0) {
    if (const LDrawnEditToken* before = FindTokenAt(LUtf8PreviousStart(m_text, m_caret))) token = before;
  }
  if (token->start < m_caret) DeleteRange(token->start, m_caret - token->start);
}

void LMultiLineEditModel::DeleteToTokenEnd() {
  if (HasSelection()) return DeleteForward();
  const LDrawnEditToken* token = FindTokenAt(m_caret);
  if (!token) return;
  const uint64_t end = token->start + token->length;
  // At the end of the text the last token ends at the caret, so nothing is removed or recorded.
  if (end > m_caret) DeleteRange(m_caret, end - m_caret);
}

// ---------------------------------------------------------------- focus, blink, scrolling

void LMultiLineEditModel::OnSetFocus() {
  m_hasFocus = true;
  m_caretVisible = true;
  InvalidateContentRect(m_caretRect);
  m_host.ArmBlinkTimer();
  // Read anew from the theme, as OnKillFocus has overwritten it with a grey.
  selectionColor = LGetEditSelectionColor();
  for (const auto& r : m_selectionRects) InvalidateContentRect(r.rect);
}

void LMultiLineEditModel::OnKillFocus() {
  m_host.RemoveBlinkTimer();
  if (m_caretVisible) {
    m_caretVisible = false;
    InvalidateContentRect(m_caretRect);
  }
  // The rectangles stay and only their colour changes, so each has to be invalidated to show it.
  selectionColor = LGreyOfColor(selectionColor);
  for (const auto& r : m_selectionRects) InvalidateContentRect(r.rect);
  m_hasFocus = false;
}

void LMultiLineEditModel::OnBlinkTimer() {
  m_caretVisible = !m_caretVisible;
  const LEditRect& c = m_caretRect;
  // One pixel more on each side than the caret itself. The timer is then armed for the next
  // change.
  InvalidateContentRect(LEditRect{c.x0 - 1, c.y0 - 1, c.x1 + 1, c.y1 + 1});
  m_host.ArmBlinkTimer();
}

void LMultiLineEditModel::ScrollToCaret() {
  if (m_rect.IsEmpty()) return;  // not laid out yet
  const LEditRect client = GetClientRect();
  // The visible band in content coordinates. With the rectangle at 0..150, a client of 1..149 and
  // an offset of -40 it is 41..189; a caret ending at 200 gives a delta of -11 and the offset -51.
  const float top = client.y0 - m_rect.y0 - float(m_offsetY);
  const float bottom = client.y1 - m_rect.y0 - float(m_offsetY);
  float delta = 0;
  if (m_caretRect.y1 > bottom) {
    delta = bottom - m_caretRect.y1;
  } else if (m_caretRect.y0 < top) {
    delta = top - m_caretRect.y0;
  } else {
    return;
  }
  SetVerticalOffset(m_offsetY + int(N(delta)));
}

void LMultiLineEditModel::SetEnabled(bool enabled) {
  if (enabled == m_enabled) return;
  m_enabled = enabled;
  m_host.InvalidateControl();
}

// ---------------------------------------------------------------- property messages

int LMultiLineEditModel::HandleMessage(LEditMessage& m) {
  // Writes a rectangle only into a buffer of exactly its size. In this method 1 means handled, 0
  // not handled, and -1 mostly an unfit value or size.
  auto rectOut = [&m](const LEditRect& r) {
    if (m.size != sizeof(LEditRect) || !m.value) return -1;
    std::memcpy(m.value, &r, sizeof r);
    return 1;
  };
  auto text = [&m] { return m.value ? static_cast<const char*>(m.value) : ""; };
  switch (m.code) {
    case 0x24000401:  // text out
      if (!m.value) return -1;
      *static_cast<LStringLongTemplate<char>*>(m.value) = m_text.c_str();
      return 1;
    case 0x26000401:
      SetText(static_cast<const char*>(m.value));
      return 1;
    case 0x0A000404:
      SetPlaceholderText(text());
      return 1;
    case 0x10000A46:
      return rectOut(m_contentBounds);
    case 0x10000109:
      return rectOut(GetClientRect());
    case 0x12000101:
      if (m.size != sizeof(LEditRect) || !m.value) return -1;
      SetRect(*static_cast<const LEditRect*>(m.value));
      return 1;
    case 0x10000402:
      if (m.size != sizeof(LEditFontRecord) || !m.value) return 0;
      std::memcpy(m.value, &m_font, sizeof m_font);
      return 1;
    case 0x12000401: {
      if (m.size != sizeof(LEditFontRecord) || !m.value) return -1;
      LEditFontRecord record;
      std::memcpy(&record, m.value, sizeof record);
      // The name comes from the caller and may fill the array, so its end is forced before use.
      record.name[sizeof record.name - 1] = 0;
      SetFontRecord(record);  // a record of another tag is accepted and ignored
      return 1;
    }
    case 0x06000A41:
      Cut();
      return 1;
    case 0x06000A42:
      Copy();
      return 1;
    case 0x06000A43:
      Paste();
      return 1;
    case 0x06000A44:
      Undo();
      return 1;
    case 0x06000A45:
      Redo();
      return 1;
    case 0x0E000A47:
      m_pageHeight = int(m.integer);
      return 1;
    case 0x18000105:
    case 0x18000106:
    case 0x18000107:
    case 0x18000404:
      m.integer = 1;
      return 1;
    case 0x18000102:
      m.integer = m_enabled && m_visible;
      return 1;
    case 0x18000403:
      m.integer = m_enabled;
      return 1;
    case 0x18000405:
      m.integer = 0;  // no focus indicator
      return 1;
    case 0x06000103:
      m_host.ShowTextCursor(m_pointerOverText);
      return 1;
    case 0x16000402:
      if (m.size != sizeof(LGuiColor) || !m.value) return -1;
      textColor = *static_cast<const LGuiColor*>(m.value);
      return 1;
    case 0x0E000403:
      textFormat[0] = int32_t(m.integer);
      return 1;
    case 0x0E000404:
      textFormat[1] = int32_t(m.integer);
      return 1;
    case 0x0E00040A:
      textFormat[2] = int32_t(m.integer);
      return 1;
    case 0x0E00040B:
      textFormat[3] = int32_t(m.integer);
      return 1;
    case 0x08000402: {
      // The caption holds at most 259 bytes, which the setter below ensures, so with its
      // terminator it fits the 260 required here.
      if (m.size < 260 || !m.value) return -1;
      std::memcpy(m.value, m_caption.c_str(), m_caption.size() + 1);
      return 1;
    }
    case 0x0A000401: {
      std::string caption(text());
      if (caption.size() > 259) caption.resize(259);
      if (caption != m_caption) {
        m_caption = caption;
        m_host.InvalidateControl();
      }
      return 1;
    }
    case 0x1A000405:
      SetEnabled(m.integer != 0);
      return 1;
    case 0x06000402:
      OnSetFocus();
      return 1;
    case 0x06000401:
      OnKillFocus();
      return 1;
    default:
      return 0;
  }
}
