// Insertions, removals, their undo and redo, and the runs the text splits into.
#include "gui/paint/drawn/text_edit_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Keeps the reported positions in order, so a test can check how often the listener was told as
// well as what it heard.
struct Caret : LTextCaretListener {
  void SetCaretPosition(uint64_t p) override { positions.push_back(p); }
  std::vector<uint64_t> positions;
};

// One change with the text and caret expected after it. An insertion uses the text field and a
// removal the length field; the other is unused.
struct EditCase {
  const char* name;
  const char* start;
  bool insert;
  uint64_t position;
  const char* text;  // inserted text
  uint64_t length;   // removed length
  const char* after;
  uint64_t caretAfter;
  uint64_t caretAfterUndo;
};

// Takes an insertion or a removal through apply, undo and redo, the last two by way of the action
// that owns the operation.
TEST(TextEditOperations, ApplyUndoRedo) {
  const EditCase cases[] = {
      {"insert past the end", "abcd", true, 10, "xy", 0, "abcdxy", 12, 10},
      {"insert inside", "abcd", true, 1, "XY", 0, "aXYbcd", 3, 1},
      {"remove beyond the end", "abcd", false, 2, nullptr, 3, "ab", 2, 5},
      {"remove inside", "abcdef", false, 1, nullptr, 2, "adef", 1, 3},
      {"remove past the text", "ab", false, 5, nullptr, 2, "ab", 5, 5},
  };
  for (const EditCase& c : cases) {
    LStringLongTemplate<char> text(c.start);
    Caret caret;
    LTextEditAction* action;
    if (c.insert) {
      auto* op = new LTextInsertOperation(&text, c.position, c.text);
      op->SetCaretListener(&caret);
      op->Apply();
      action = new LTextInsertAction(op);
      // The action has taken the operation over and cleared this pointer, so deleting the action
      // below frees both.
      EXPECT_EQ(op, nullptr);
    } else {
      auto* op = new LTextRemoveOperation(&text, c.position, c.length);
      op->SetCaretListener(&caret);
      op->Apply();
      action = new LTextRemoveAction(op);
    }
    EXPECT_STREQ(text.GetText(), c.after) << c.name;
    // Asserted rather than expected, because the next line reads the first entry.
    ASSERT_EQ(caret.positions.size(), 1u) << c.name;
    EXPECT_EQ(caret.positions[0], c.caretAfter) << c.name;
    action->Undo();
    EXPECT_STREQ(text.GetText(), c.start) << c.name;
    // A removal that removed nothing reverts to nothing and tells nobody.
    const bool removedNothing = !c.insert && strcmp(c.start, c.after) == 0;
    if (!removedNothing) {
      EXPECT_EQ(caret.positions.back(), c.caretAfterUndo) << c.name;
    }
    EXPECT_EQ(caret.positions.size(), removedNothing ? 1u : 2u) << c.name;
    // Undoing a removal empties its kept bytes, so this redo must collect them afresh.
    action->Redo();
    EXPECT_STREQ(text.GetText(), c.after) << c.name;
    char name[260];
    action->GetName(name);
    EXPECT_STREQ(name, c.insert ? "Insert text" : "Remove text");
    delete action;
  }
}

// A group undoes its actions newest first and redoes them oldest first; the
// history undoes and redoes whole steps and drops the undone ones.
TEST(TextEditOperations, UndoGroupsAndHistory) {
  LStringLongTemplate<char> text("");
  LUndoHistory history;
  // Applies the operation before adding it: a group records changes already made and does not run
  // them itself.
  auto insert = [&](LUndoGroup* group, uint64_t position, const char* typed) {
    auto* op = new LTextInsertOperation(&text, position, typed);
    op->Apply();
    group->AddAction(new LTextInsertAction(op));
  };
  LUndoGroup* first = history.PushFront();
  insert(first, 0, "ab");
  insert(first, 2, "cd");  // only right after "ab" is in place
  LUndoGroup* second = history.PushFront();
  // Goes into "abcd" at byte 1, so it must be undone before the first step's positions fit again.
  insert(second, 1, "X");
  EXPECT_STREQ(text.GetText(), "aXbcd");
  EXPECT_EQ(history.GetStep(0), second);
  EXPECT_EQ(history.GetStep(2), nullptr);

  history.Undo();
  EXPECT_STREQ(text.GetText(), "abcd");
  // Takes out "cd" at 2, then "ab" at 0. In the other order, two bytes removed at 0 would leave
  // "cd", and the removal at 2 would find nothing.
  history.Undo();
  EXPECT_STREQ(text.GetText(), "");
  history.Undo();  // nothing left
  // The third Undo must leave the count at 2, the number of steps.
  EXPECT_EQ(history.GetUndoneCount(), 2u);
  history.Redo();
  EXPECT_STREQ(text.GetText(), "abcd");
  // The second step is still undone and is deleted; the first was redone and stays.
  history.DropUndone();
  EXPECT_EQ(history.GetStepCount(), 1u);
  EXPECT_EQ(history.GetUndoneCount(), 0u);
  history.Redo();  // nothing undone
  EXPECT_STREQ(text.GetText(), "abcd");
}

TEST(TextEditOperations, ANewStepDropsWhatWasUndone) {
  LStringLongTemplate<char> text("");
  LUndoHistory history;
  // Puts each insertion into a step of its own, unlike the shared group in the test above.
  auto step = [&](uint64_t position, const char* typed) {
    auto* op = new LTextInsertOperation(&text, position, typed);
    op->Apply();
    history.PushFront()->AddAction(new LTextInsertAction(op));
  };
  step(0, "a");
  step(1, "b");
  step(2, "c");
  history.Undo();
  history.Undo();
  EXPECT_STREQ(text.GetText(), "a");
  step(1, "Z");  // the undone "b" and "c" are gone
  // Three steps less the two undone, plus the new one, makes 2.
  EXPECT_EQ(history.GetStepCount(), 2u);
  EXPECT_EQ(history.GetUndoneCount(), 0u);
  // Nothing is undone any more, so this must not bring "b" back.
  history.Redo();
  EXPECT_STREQ(text.GetText(), "aZ");
  history.Undo();
  EXPECT_STREQ(text.GetText(), "a");
}

TEST(TextEditOperations, GroupNamesAreCutBetweenCharacters) {
  LUndoGroup group;
  char name[260];
  group.GetName(name);
  EXPECT_STREQ(name, "");
  // The buffer has 260 bytes, so 259 of the 300 letters fit beside the NUL.
  group.SetName(std::string(300, 'n').c_str());
  group.GetName(name);
  EXPECT_EQ(std::string(name), std::string(259, 'n'));
  std::string wide;  // 150 two-byte characters: the 130th does not fit whole in 259 bytes
  for (int i = 0; i < 150; i++) wide += "\xC3\xA9";
  group.SetName(wide.c_str());
  group.GetName(name);
  // 129 characters of 2 bytes make 258; a 130th would need bytes 259 and 260, and the last is the
  // NUL's.
  EXPECT_EQ(std::string(name), wide.substr(0, 258));
}

// The marks are a backslash and a letter put before the run's own bytes, so a line feed run reads
// as the mark followed by the line feed.
struct RunCase {
  const char* text;
  std::vector<std::string> runs;  // "\\n" marks a line break run, "\\t" a tab run
};

TEST(TextEditOperations, SplitRuns) {
  const RunCase cases[] = {
      {"ab  cd\r\nef\tg", {"ab", "  ", "cd", "\\n\r\n", "ef", "\\t\t", "g"}},
      {"\nx", {"\\n\n", "x"}},
      {"\r\r\n", {"\\n\r", "\\n\r\n"}},
      {"h\xC3\xA9 \x01z", {"h\xC3\xA9", " \x01", "z"}},
      {"\xC3\n\xE2\x9C\ta", {"\xC3", "\\n\n", "\xE2\x9C", "\\t\t", "a"}},
      {"", {}},
  };
  for (const RunCase& c : cases) {
    LTextRunList runs;
    LTextSplitRuns(c.text, runs);
    std::vector<std::string> got;
    for (const LTextRun* r = runs.First(); r; r = r->next) {
      // Cut from the source by offset and length, so a wrong value in either shows up in the
      // comparison.
      std::string piece(c.text + r->GetOffset(), r->GetLength());
      if (r->IsLineBreak()) piece = "\\n" + piece;
      if (r->IsTab()) piece = "\\t" + piece;
      // Splitting measures nothing; sizes stay 0 until SetSize is called.
      EXPECT_EQ(r->GetWidth(), 0);
      got.push_back(piece);
    }
    EXPECT_EQ(got, c.runs) << c.text;
  }
  LTextRunList runs;
  LTextSplitRuns("a b", runs);
  // Null must also clear the runs left by the call before.
  LTextSplitRuns(nullptr, runs);
  EXPECT_EQ(runs.First(), nullptr);
}

TEST(TextEditOperations, LineGrowsOutwardWithItsRuns) {
  LTextLine line(10, 20, 5);
  line.AddRun(nullptr);
  // Its top of 18 lies above the line's origin at 20, so the bounds must grow upwards too. The
  // line takes the run over and deletes it.
  line.AddRun(new LTextPlacedRun(5, 3, LTextRect{10, 18, 40, 35}));
  line.AddRun(new LTextPlacedRun(8, 2, LTextRect{40, 22, 60, 30}));
  EXPECT_EQ(line.GetLength(), 5u);
  const LTextRect& b = line.GetBounds();
  EXPECT_EQ(b.left, 10);
  EXPECT_EQ(b.top, 18);
  EXPECT_EQ(b.right, 60);
  EXPECT_EQ(b.bottom, 35);
  ASSERT_NE(line.GetRuns(), nullptr);
  // The runs keep the order they were added in: the one at offset 5 comes first, then the one at
  // 8.
  EXPECT_EQ(line.GetRuns()->next->offset, 8u);
}

}  // namespace
