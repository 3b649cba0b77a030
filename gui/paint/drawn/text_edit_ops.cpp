/*
 * Changes a text by byte ranges, keeps what is needed to undo a change, and cuts a text into runs
 * for layout. Both operations go through Splice, which rebuilds the target string. An action owns
 * its operation and forwards Undo and Redo to it; a group owns a linked list of actions, and the
 * history owns the groups. Undoing relies on the target being as the change left it, so steps must
 * run in strict order.
 */
#include "gui/paint/drawn/text_edit_ops.h"

#include <algorithm>
#include <cstring>

#include "core/text/utf.h"

namespace {

// target := bytes [0, cut) + middle + bytes [resume, end).
void Splice(LStringLongTemplate<char>& target, uint64_t cut, const char* middle, uint64_t middleLength,
            uint64_t resume) {
  // Both cut and resume must be at most the length, or length - resume would wrap around; the
  // callers clamp first. An insertion passes the same value for both, a removal an empty middle.
  const uint64_t length = target.GetLength();
  LStringLongTemplate<char> result(std::max<uint64_t>(260, cut + middleLength + (length - resume) + 1));
  result.Append(target.GetText(), cut);
  result.Append(middle, middleLength);
  result.Append(target.GetText() + resume, length - resume);
  // Assigned last, because the appends above still read the target's old bytes.
  target = static_cast<LStringLongTemplate<char>&&>(result);
}

void CopyName(char out[260], const char* name) {
  strncpy(out, name, 259);
  // strncpy writes no NUL when the name has 259 bytes or more.
  out[259] = 0;
}

}  // namespace

// Keeps a pointer to the target, which must outlive the operation. The text changes first in
// Apply.
LTextInsertOperation::LTextInsertOperation(LStringLongTemplate<char>* target, uint64_t position, const char* text)
    : m_target(target), m_position(position), m_text(text) {}

void LTextInsertOperation::Apply() {
  const uint64_t p = std::min(m_position, m_target->GetLength());
  m_applied = p;
  Splice(*m_target, p, m_text.GetText(), m_text.GetLength(), p);
  // Counts from the requested position, not the clamped one: "xy" at 10 in "abcd" goes in at 4,
  // yet the listener hears 12.
  if (m_listener) m_listener->SetCaretPosition(m_position + m_text.GetLength());
}

void LTextInsertOperation::Revert() {
  // The temporary removal has no listener, so the caret is reported once, below.
  LTextRemoveOperation undo(m_target, m_applied, m_text.GetLength());
  undo.Apply();
  if (m_listener) m_listener->SetCaretPosition(m_position);
}

LTextRemoveOperation::LTextRemoveOperation(LStringLongTemplate<char>* target, uint64_t position, uint64_t length)
    : m_target(target), m_position(position), m_length(length) {}

const char* LTextRemoveOperation::Apply() {
  const uint64_t length = m_target->GetLength();
  const uint64_t p = std::min(m_position, length);
  // Removing 3 bytes at 2 from "abcd" gives e = min(5, 4) = 4 and takes "cd". A start past the end
  // makes p and e equal, so nothing is removed.
  const uint64_t e = std::min(p + m_length, length);
  // Cleared first, so that a redo does not add to bytes kept from an earlier run; the copy must be
  // made before Splice drops them.
  m_removed.Free();
  m_removed.Append(m_target->GetText() + p, e - p);
  Splice(*m_target, p, "", 0, e);
  if (m_listener) m_listener->SetCaretPosition(m_position);
  return m_target->GetText();
}

void LTextRemoveOperation::Revert() {
  if (m_removed.IsEmpty()) return;
  // Bytes were removed only if the position lay inside the text, so they return to exactly that
  // place.
  LTextInsertOperation redo(m_target, m_position, m_removed.GetText());
  redo.Apply();
  // A second Revert now finds nothing to put back.
  m_removed.Empty();
  if (m_listener) m_listener->SetCaretPosition(m_position + m_length);
}

LTextInsertAction::LTextInsertAction(LTextInsertOperation*& operation) : m_operation(operation) { operation = nullptr; }
LTextInsertAction::~LTextInsertAction() { delete m_operation; }
void LTextInsertAction::GetName(char out[260]) const { CopyName(out, "Insert text"); }

LTextRemoveAction::LTextRemoveAction(LTextRemoveOperation*& operation) : m_operation(operation) { operation = nullptr; }
LTextRemoveAction::~LTextRemoveAction() { delete m_operation; }
void LTextRemoveAction::GetName(char out[260]) const { CopyName(out, "Remove text"); }

LUndoGroup::~LUndoGroup() {
  while (LTextEditAction* action = m_first) {
    m_first = action->next;
    delete action;
  }
}

void LUndoGroup::AddAction(LTextEditAction* action) {
  if (!action) return;
  // Overwrites the action's link, so it must not be in another list.
  action->next = m_first;
  m_first = action;
}

void LUndoGroup::Undo() {
  for (LTextEditAction* action = m_first; action; action = action->next) action->Undo();
}

void LUndoGroup::Redo() {
  // The list links run from newest to oldest only, so the pointers are collected and walked
  // backwards.
  std::vector<LTextEditAction*> oldestFirst;
  for (LTextEditAction* action = m_first; action; action = action->next) oldestFirst.push_back(action);
  for (auto it = oldestFirst.rbegin(); it != oldestFirst.rend(); ++it) (*it)->Redo();
}

void LUndoHistory::Undo() {
  // Steps before index m_undone are undone; the one at it is the newest still done.
  if (m_undone >= m_steps.size()) return;
  m_steps[m_undone]->Undo();
  ++m_undone;
}

void LUndoHistory::Redo() {
  if (m_undone == 0) return;
  --m_undone;
  m_steps[m_undone]->Redo();
}

void LUndoHistory::DropUndone() {
  // Deletes the groups without touching the text, which no longer holds their changes.
  m_steps.erase(m_steps.begin(), m_steps.begin() + static_cast<std::ptrdiff_t>(m_undone));
  m_undone = 0;
}

void LUndoGroup::SetName(const char* name) { utf8strlcpy(m_name, name ? name : "", sizeof m_name); }

void LUndoGroup::GetName(char out[260]) const { utf8strlcpy(out, m_name, 260); }

LUndoGroup* LUndoHistory::PushFront() {
  // Must come before the insertion: the count is taken from the front, so a new step put ahead of
  // undone ones would itself count as undone.
  DropUndone();
  m_steps.insert(m_steps.begin(), std::make_unique<LUndoGroup>());
  return m_steps.front().get();
}

void LTextRunList::Clear() {
  while (LTextRun* run = head.next) {
    head.next = run->next;
    delete run;
  }
}

void LTextSplitRuns(const char* text, LTextRunList& runs) {
  runs.Clear();
  if (!text || !*text) return;
  // Points at the link to fill next, beginning with the sentinel's, so the first run needs no
  // special case.
  LTextRun** tail = &runs.head.next;
  auto add = [&tail](uint64_t offset, uint64_t length, bool lineBreak, bool tab) {
    *tail = new LTextRun(offset, length, lineBreak, tab);
    tail = &(*tail)->next;
  };
  // Space and the control bytes below it are blank; taken as unsigned, the bytes of multi-byte
  // characters are not.
  auto blank = [](unsigned char c) { return c < 0x21; };
  auto characterLength = [](unsigned char lead) -> uint64_t {
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  };
  const uint64_t length = strlen(text);
  uint64_t start = 0, i = 0;
  bool startBlank = blank(static_cast<unsigned char>(text[0]));
  while (i < length) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\t' || c == '\n' || c == '\r') {
      if (i > start) add(start, i - start, false, false);
      // CR LF makes one run of 2 bytes; in CR CR LF the first CR stands alone.
      const uint64_t n = (c == '\r' && i + 1 < length && text[i + 1] == '\n') ? 2 : 1;
      add(i, n, c != '\t', c == '\t');
      i += n;
      start = i;
      if (i < length) startBlank = blank(static_cast<unsigned char>(text[i]));
      continue;
    }
    if (blank(c) != startBlank) {
      if (i > start) add(start, i - start, false, false);
      start = i;
      startBlank = blank(c);
    }
    // A character's bytes: its lead byte and the continuation bytes that
    // follow (a damaged sequence never swallows the next TAB or line break).
    const uint64_t end = std::min(length, i + characterLength(c));
    // Moves on by at least one byte, so the loop ends even on damaged text.
    ++i;
    while (i < end && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  if (length > start) add(start, length - start, false, false);
}

LTextLine::LTextLine(float x, float y, uint64_t startOffset) : m_start(startOffset) {
  // Begins as a point, so the bounds include the line's origin whatever runs follow.
  m_bounds = LTextRect{x, y, x, y};
}

LTextLine::~LTextLine() {
  while (LTextPlacedRun* run = m_runs) {
    m_runs = run->next;
    delete run;
  }
}

void LTextLine::AddRun(LTextPlacedRun* run) {
  if (!run) return;
  m_bounds.left = std::min(m_bounds.left, run->rect.left);
  m_bounds.top = std::min(m_bounds.top, run->rect.top);
  m_bounds.right = std::max(m_bounds.right, run->rect.right);
  m_bounds.bottom = std::max(m_bounds.bottom, run->rect.bottom);
  m_length += run->length;
  run->next = nullptr;
  *m_tail = run;
  // m_tail points into the last run, or at the line's own m_runs while it is empty, so appending
  // needs no walk.
  m_tail = &run->next;
}
