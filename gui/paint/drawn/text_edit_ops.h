// The text changes of the multi-line drawn editor: an insertion and a
// removal at a byte position of its UTF-8 text, each undoable through an
// action, and the records its layout is made of (runs of the text, placed
// runs, lines, selection rectangles). Positions and lengths are bytes.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/string_long.h"

// Told the caret position after each change.
class LTextCaretListener {
 public:
  virtual ~LTextCaretListener() = default;
  virtual void SetCaretPosition(uint64_t position) = 0;
};

class LTextInsertOperation {
 public:
  LTextInsertOperation(LStringLongTemplate<char>* target, uint64_t position, const char* text);
  void SetCaretListener(LTextCaretListener* listener) { m_listener = listener; }
  // Inserts at min(position, length); the listener hears position + length
  // of the inserted text.
  void Apply();
  // Removes the inserted bytes again from where they went in (a position
  // past the end inserted at the end); the listener hears the position.
  void Revert();
  uint64_t GetPosition() const { return m_position; }
  const LStringLongTemplate<char>& GetText() const { return m_text; }

 private:
  LStringLongTemplate<char>* m_target;
  uint64_t m_position;
  LStringLongTemplate<char> m_text;
  LTextCaretListener* m_listener = nullptr;
  uint64_t m_applied = 0;  // where the last Apply put the text
};

class LTextRemoveOperation {
 public:
  LTextRemoveOperation(LStringLongTemplate<char>* target, uint64_t position, uint64_t length);
  void SetCaretListener(LTextCaretListener* listener) { m_listener = listener; }
  // Removes the bytes that exist of the range; the listener hears the
  // position. Returns the target's bytes.
  const char* Apply();
  // Puts the removed bytes back (nothing when none were removed); the
  // listener hears position + the requested length.
  void Revert();
  const LStringLongTemplate<char>& GetRemovedText() const { return m_removed; }

 private:
  LStringLongTemplate<char>* m_target;
  uint64_t m_position;
  uint64_t m_length;
  LStringLongTemplate<char> m_removed;
  LTextCaretListener* m_listener = nullptr;
};

// One undoable step of the editor's history.
class LTextEditAction {
 public:
  virtual ~LTextEditAction() = default;
  virtual void Undo() = 0;
  virtual void Redo() = 0;
  // The name, truncated to 259 bytes and a NUL.
  virtual void GetName(char out[260]) const = 0;
  LTextEditAction* next = nullptr;
  uint64_t reserved = 0;
};

class LTextInsertAction : public LTextEditAction {
 public:
  // Takes the operation over; the caller's pointer becomes null.
  explicit LTextInsertAction(LTextInsertOperation*& operation);
  ~LTextInsertAction() override;
  void Undo() override { m_operation->Revert(); }
  void Redo() override { m_operation->Apply(); }
  void GetName(char out[260]) const override;

 private:
  LTextInsertOperation* m_operation;
};

class LTextRemoveAction : public LTextEditAction {
 public:
  explicit LTextRemoveAction(LTextRemoveOperation*& operation);
  ~LTextRemoveAction() override;
  void Undo() override { m_operation->Revert(); }
  void Redo() override { m_operation->Apply(); }
  void GetName(char out[260]) const override;

 private:
  LTextRemoveOperation* m_operation;
};

// One undo step: actions, newest first. Undo runs them newest first, redo
// oldest first. Owns its actions.
class LUndoGroup {
 public:
  LUndoGroup() = default;
  ~LUndoGroup();
  LUndoGroup(const LUndoGroup&) = delete;
  LUndoGroup& operator=(const LUndoGroup&) = delete;
  // Takes the action over and puts it at the front.
  void AddAction(LTextEditAction* action);
  void Undo();
  void Redo();
  const LTextEditAction* First() const { return m_first; }
  // The group's name (empty for the editor's own groups); kept to 259
  // bytes, cut between characters.
  void SetName(const char* name);
  void GetName(char out[260]) const;

 private:
  LTextEditAction* m_first = nullptr;
  char m_name[260] = {};
};

// The steps of an editor's history, newest first, and how many of the
// newest are undone.
class LUndoHistory {
 public:
  // Undoes the newest step still done; nothing when all are undone.
  void Undo();
  // Redoes the oldest undone step; nothing when none is undone.
  void Redo();
  // Deletes the undone steps.
  void DropUndone();
  // Puts a new step at the front; the undone steps are dropped first, so
  // nothing undone can be redone after a new step.
  LUndoGroup* PushFront();
  size_t GetStepCount() const { return m_steps.size(); }
  size_t GetUndoneCount() const { return m_undone; }
  // The step at an index from the newest (0); null past the end.
  LUndoGroup* GetStep(size_t index) const { return index < m_steps.size() ? m_steps[index].get() : nullptr; }

 private:
  std::vector<std::unique_ptr<LUndoGroup>> m_steps;
  size_t m_undone = 0;
};

// A piece of the text: a run of blanks, of other characters, one TAB or one
// line break (CR, LF or CR LF).
class LTextRun {
 public:
  LTextRun(uint64_t offset, uint64_t length, bool lineBreak, bool tab)
      : m_offset(offset), m_length(length), m_lineBreak(lineBreak), m_tab(tab) {}
  void SetSize(float width, float height) { m_width = width, m_height = height; }
  uint64_t GetOffset() const { return m_offset; }
  uint64_t GetLength() const { return m_length; }
  bool IsLineBreak() const { return m_lineBreak; }
  bool IsTab() const { return m_tab; }
  float GetWidth() const { return m_width; }
  float GetHeight() const { return m_height; }
  LTextRun* next = nullptr;

 private:
  uint64_t m_offset;
  uint64_t m_length;
  bool m_lineBreak;
  bool m_tab;
  float m_width = 0;
  float m_height = 0;
};

// A list of runs headed by a sentinel run (its next is the first run).
class LTextRunList {
 public:
  LTextRunList() : head(0, 0, false, false) {}
  ~LTextRunList() { Clear(); }
  LTextRunList(const LTextRunList&) = delete;
  LTextRunList& operator=(const LTextRunList&) = delete;
  // Deletes every run after the head.
  void Clear();
  LTextRun* First() const { return head.next; }
  LTextRun head;
};

// Replaces the runs of the list with the runs of text (none for null or "").
void LTextSplitRuns(const char* text, LTextRunList& runs);

struct LTextRect {
  float left = 0, top = 0, right = 0, bottom = 0;
};

class LTextPlacedRun {
 public:
  LTextPlacedRun(uint64_t offset, uint64_t length, const LTextRect& rect)
      : offset(offset), length(length), rect(rect) {}
  LTextPlacedRun* next = nullptr;
  uint64_t offset;
  uint64_t length;
  LTextRect rect;
};

class LTextLine {
 public:
  LTextLine(float x, float y, uint64_t startOffset);
  ~LTextLine();
  LTextLine(const LTextLine&) = delete;
  LTextLine& operator=(const LTextLine&) = delete;
  // Takes the run (nothing for null): grows the bounds outward to hold it,
  // adds its length and appends it.
  void AddRun(LTextPlacedRun* run);
  const LTextPlacedRun* GetRuns() const { return m_runs; }
  const LTextRect& GetBounds() const { return m_bounds; }
  uint64_t GetStartOffset() const { return m_start; }
  uint64_t GetLength() const { return m_length; }
  LTextLine* next = nullptr;

 private:
  LTextPlacedRun* m_runs = nullptr;
  LTextPlacedRun** m_tail = &m_runs;
  LTextRect m_bounds;
  uint64_t m_start;
  uint64_t m_length = 0;
};

class LTextSelectionRect {
 public:
  LTextSelectionRect(const LTextRect& rect, uint64_t lineIndex) : m_rect(rect), m_line(lineIndex) {}
  void CopyRect(LTextRect& out) const { out = m_rect; }
  uint64_t GetLineIndex() const { return m_line; }
  LTextSelectionRect* next = nullptr;

 private:
  LTextRect m_rect;
  uint64_t m_line;
};
