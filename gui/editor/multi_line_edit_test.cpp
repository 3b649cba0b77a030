// The editor's model, layout, hit testing and commands over a host that
// records what the editor asks of it, with a measurer of fixed character
// widths so that every position is known.
#include "gui/editor/multi_line_edit.h"

#include <gtest/gtest.h>

#include <map>

#include "core/base/string_long.h"
#include "core/os/key.h"

namespace {

// Every character 8 pixels wide ('w' 12, 'M' 60), 16 high; a space is 8.
class FixedMeasurer : public LEditTextMeasurer {
 public:
  void Measure(const char* text, size_t length, float& width, float& height) override {
    width = 0;
    height = 16;
    for (size_t i = 0; i < length;) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      width += c == 'w' ? 12 : c == 'M' ? 60 : 8;
      i += LUtf8SequenceLength(c);
    }
  }
};

class Host : public LMultiLineEditHost {
 public:
  float CharUnitsToPixelsX(float units) override { return 8 * units; }
  float CharUnitsToPixelsY(float units) override { return 16 * units; }
  std::unique_ptr<LEditTextMeasurer> CreateMeasurer(const LEditFontRecord&) override {
    return std::make_unique<FixedMeasurer>();
  }
  void InvalidateControlRect(const LEditRect& rect) override { invalidated.push_back(rect); }
  void InvalidateControl() override { ++wholeInvalidations; }
  void ArmBlinkTimer() override { timerArmed = true; }
  void RemoveBlinkTimer() override { timerArmed = false; }
  bool GetClipboardText(std::string& text) override {
    text = clipboard;
    return !clipboard.empty();
  }
  void SetClipboardText(const std::string& text) override { clipboard = text; }
  void NotifyParent() override { ++notified; }
  void RequestFocus() override { ++focusRequests; }
  void SetCapture() override { capture = true; }
  void ReleaseCapture() override { capture = false; }
  bool HasCapture() override { return capture; }
  void ShowTextCursor(bool ibeam) override { ibeamShown = ibeam; }
  void ScrollStateChanged() override {}

  std::vector<LEditRect> invalidated;
  int wholeInvalidations = 0;
  bool timerArmed = false;
  std::string clipboard;
  int notified = 0;
  int focusRequests = 0;
  bool capture = false;
  bool ibeamShown = false;
};

struct Editor {
  explicit Editor(float width = 400, float height = 300) : edit(host, [this] { return now; }) {
    edit.SetRect(LEditRect{0, 0, width, height});
    edit.OnCreated();
  }
  void Type(const char* text, uint32_t gap = 50) {
    for (const char* c = text; *c; ++c) {
      now += gap;
      edit.TypeCharacter(uint8_t(*c), 0);
    }
  }
  int Key(uint32_t key) {
    return edit.HandleEvent(LEditEvent{kLEditKeyDown, int64_t(key), 0, nullptr, key & 0xFF0000});
  }
  int Mouse(uint32_t code, int x, int y, uint32_t modifiers = 0) {
    return edit.HandleEvent(LEditEvent{code, x, y, nullptr, modifiers});
  }
  Host host;
  uint32_t now = 1000;
  LMultiLineEditModel edit;
};

TEST(MultiLineEditTest, EditsWithin300MillisecondsFormOneUndoStep) {
  struct Case {
    const char* typed;
    std::vector<uint32_t> gaps;
    const char* afterUndo;
  };
  const Case cases[] = {
      {"abc", {100, 100, 100}, ""},
      {"ab", {100, 400}, "a"},
      {"abc", {100, 300, 301}, "ab"},
      // A clock that went back starts a group.
      {"ab", {100, uint32_t(-50)}, "a"},
  };
  for (const Case& c : cases) {
    Editor e;
    for (size_t i = 0; c.typed[i]; ++i) {
      e.now += c.gaps[i];
      e.edit.TypeCharacter(uint8_t(c.typed[i]), 0);
    }
    EXPECT_EQ(e.edit.GetText(), c.typed);
    e.edit.Undo();
    EXPECT_EQ(e.edit.GetText(), c.afterUndo) << c.typed;
    EXPECT_EQ(e.edit.GetCaret(), std::string(c.afterUndo).size());
  }
}

TEST(MultiLineEditTest, UndoThenEditDropsTheRedoHistory) {
  Editor e;
  e.Type("ab");
  e.edit.Undo();
  EXPECT_TRUE(e.edit.CanRedo());
  e.now += 1000;
  e.Type("x");
  EXPECT_FALSE(e.edit.CanRedo());
  e.edit.Redo();
  EXPECT_EQ(e.edit.GetText(), "x");
}

TEST(MultiLineEditTest, EditRightAfterRedoJoinsTheRedoneGroup) {
  Editor e;
  e.Type("ab");
  e.edit.Undo();
  e.edit.Redo();
  EXPECT_EQ(e.edit.GetText(), "ab");
  e.Type("c");  // within 300 ms of the last recorded edit
  e.edit.Undo();
  EXPECT_EQ(e.edit.GetText(), "");
  e.edit.Redo();
  EXPECT_EQ(e.edit.GetText(), "abc");
}

TEST(MultiLineEditTest, InsertOverSelectionIsOneStep) {
  Editor e;
  e.edit.SetText("hello world");
  e.edit.SetCaret(0, false);
  e.edit.SetCaret(5, true);
  e.now += 1000;
  e.edit.InsertText(e.edit.GetCaret(), "bye");
  EXPECT_EQ(e.edit.GetText(), "bye world");
  EXPECT_EQ(e.edit.NewestGroupActionNames(), (std::vector<std::string>{"Insert text", "Remove text"}));
  e.edit.Undo();
  EXPECT_EQ(e.edit.GetText(), "hello world");
  // Nothing to insert records nothing.
  Editor f;
  f.edit.InsertText(0, "");
  EXPECT_FALSE(f.edit.CanUndo());
}

TEST(MultiLineEditTest, SetTextKeepsHistoryAndClampsTheCaret) {
  Editor e;
  e.Type("abc");
  e.edit.SetText(nullptr);
  EXPECT_EQ(e.edit.GetText(), "");
  EXPECT_EQ(e.edit.GetCaret(), 0u);
  EXPECT_TRUE(e.edit.CanUndo());
  EXPECT_EQ(e.host.notified, 3);  // the typing only
  // An undo after the text was replaced stays inside the text.
  e.edit.Undo();
  EXPECT_EQ(e.edit.GetText(), "");
  e.edit.SelectAll();
  EXPECT_FALSE(e.edit.HasSelection());
}

TEST(MultiLineEditTest, Tokens) {
  struct Case {
    const char* text;
    std::vector<std::pair<uint64_t, uint64_t>> tokens;
  };
  const Case cases[] = {
      {"", {}},
      {"a\r\nb", {{0, 1}, {1, 2}, {3, 1}}},
      {"\r\r\n\n", {{0, 1}, {1, 2}, {3, 1}}},
      {"ab  cd\t\te", {{0, 2}, {2, 2}, {4, 2}, {6, 1}, {7, 1}, {8, 1}}},
      {"\xC3\xA9t\xC3\xA9 x", {{0, 5}, {5, 1}, {6, 1}}},
  };
  for (const Case& c : cases) {
    const auto tokens = LTokenizeEditText(c.text);
    ASSERT_EQ(tokens.size(), c.tokens.size()) << c.text;
    for (size_t i = 0; i < tokens.size(); ++i) {
      EXPECT_EQ(tokens[i].start, c.tokens[i].first);
      EXPECT_EQ(tokens[i].length, c.tokens[i].second);
    }
  }
  const auto crlf = LTokenizeEditText("\r\n\t");
  EXPECT_TRUE(crlf[0].isLineBreak);
  EXPECT_TRUE(crlf[1].isTab);
}

TEST(MultiLineEditTest, EmptyTextAndTrailingBreakLayout) {
  Editor e;
  ASSERT_EQ(e.edit.GetLines().size(), 1u);
  EXPECT_EQ(e.edit.GetLines()[0].rect, (LEditRect{16, 16, 16, 16}));
  e.host.timerArmed = false;
  e.edit.OnSetFocus();
  EXPECT_EQ(e.edit.GetCaretRect(), (LEditRect{16, 16, 17, 32}));
  e.edit.InsertText(0, "ab\n");
  ASSERT_EQ(e.edit.GetLines().size(), 2u);
  EXPECT_EQ(e.edit.GetLines()[1].start, 3u);
  EXPECT_EQ(e.edit.GetCaretRect(), (LEditRect{16, 32, 17, 48}));
}

TEST(MultiLineEditTest, TabStops) {
  struct Case {
    const char* text;
    float width;
    float tabRight;
  };
  const Case cases[] = {
      {"ab\tx", 400, 56},        // next stop
      {"www\tx", 400, 96},       // 4 pixels to the stop: the one after it
      {"wwwwwww\tx", 110, 110},  // near the right edge: ends at the width
  };
  for (const Case& c : cases) {
    Editor e(c.width, 300);
    e.edit.SetText(c.text);
    const LDrawnEditLine& line = e.edit.GetLines()[0];
    ASSERT_GE(line.runs.size(), 2u) << c.text;
    EXPECT_EQ(line.runs[1].rect.x1, c.tabRight) << c.text;
  }
}

TEST(MultiLineEditTest, WrappingByWordsAndCharacters) {
  Editor e(56, 300);  // text from 16 to 56: five characters
  e.edit.SetText("ab cdef");
  ASSERT_EQ(e.edit.GetLines().size(), 2u);
  EXPECT_EQ(e.edit.GetLines()[1].start, 3u);
  e.edit.SetText("abcdefghij");
  ASSERT_EQ(e.edit.GetLines().size(), 2u);
  EXPECT_EQ(e.edit.GetLines()[0].rect.x1, 56);
  EXPECT_EQ(e.edit.GetLines()[1].start, 5u);
  e.edit.SetText("aMb");  // M is wider than the line
  ASSERT_EQ(e.edit.GetLines().size(), 3u);
  EXPECT_EQ(e.edit.GetLines()[1].start, 1u);
  EXPECT_EQ(e.edit.GetLines()[1].length, 1u);
  EXPECT_EQ(e.edit.GetLines()[2].start, 2u);
}

TEST(MultiLineEditTest, HitTestingAtLineEndsAndWrappedLines) {
  Editor e(56, 300);
  e.edit.SetText("ab\nabcdefghij");
  struct Case {
    float x, y;
    uint64_t position;
  };
  const Case cases[] = {
      {200, 20, 2},    // right of a line ending with a break: before the break
      {0, 20, 0},      // left of the line
      {19, 20, 0},     // nearer the start
      {20.5f, 20, 1},  // nearer the next boundary
      {100, 40, 8},    // right end of the first wrapped line
      {17, 56, 8},     // start of the second wrapped line
      {100, 500, 13},  // below everything: the last line
      {24, 0, 1},      // above everything: the first line
  };
  for (const Case& c : cases) EXPECT_EQ(e.edit.PositionFromPoint(c.x, c.y), c.position) << c.x << "," << c.y;
  // Of two equally near boundaries the later one.
  EXPECT_EQ(e.edit.PositionFromPoint(20, 20), 1u);
  Editor f;
  f.edit.SetText("abc");
  EXPECT_EQ(f.edit.PositionFromPoint(28, 20), 2u);  // 4 from 24 and 4 from 32
}

TEST(MultiLineEditTest, SelectionAcrossABreakIncludesItsBlock) {
  Editor e;
  e.edit.SetText("ab\ncd");
  e.edit.SetCaret(1, false);
  e.edit.SetCaret(4, true);
  const auto& rects = e.edit.GetSelectionRects();
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].rect.x0, 24);
  EXPECT_EQ(rects[0].rect.x1, 16 + 16 + 8);  // the break's block of X(1)
  EXPECT_EQ(rects[1].rect.x1, 24);
  // Growing the selection invalidates only the changed strip.
  e.host.invalidated.clear();
  e.edit.SetCaret(5, true);
  bool strip = false;
  for (const LEditRect& r : e.host.invalidated) {
    EXPECT_LE(r.Width(), 8);
    strip = strip || (r.x0 == 24 && r.x1 == 32 && r.y0 == 32);
  }
  EXPECT_TRUE(strip);
}

TEST(MultiLineEditTest, TallTextLeavesRoomForTheScrollBar) {
  Editor e(100, 60);
  e.edit.SetText("aaaaaaaaa bbbbbbbbb");  // 72 pixels a word; two lines
  EXPECT_TRUE(e.edit.IsVerticalScrollBarVisible());
  EXPECT_LE(e.edit.GetContentWidth(), 100 - 24);
  for (const LDrawnEditLine& line : e.edit.GetLines()) EXPECT_LE(line.rect.x1, 100 - 24);
  Editor f(200, 300);
  f.edit.SetText("short");
  EXPECT_FALSE(f.edit.IsVerticalScrollBarVisible());
}

TEST(MultiLineEditTest, KeysTable) {
  struct Case {
    const char* text;
    uint64_t caret;
    uint32_t key;
    const char* after;
    uint64_t caretAfter;
    uint64_t selected;  // bytes selected afterwards
  };
  const Case cases[] = {
      {"ab", 1, 0x24000000, "a\nb", 2, 0},              // Return
      {"ab", 1, 0x30000000, "a\tb", 2, 0},              // Tab
      {"ab", 1, 0x33000000, "b", 0, 0},                 // Delete
      {"ab", 1, 0x75000000, "a", 1, 0},                 // Forward Delete
      {"ab  cd", 4, 0x33010000, "abcd", 2, 0},          // Command-Delete at a word start: the blanks
      {"ab  cd", 4, 0x75010000, "ab  ", 4, 0},          // Command-Forward Delete
      {"ab\ncd", 0, 0x77000000, "ab\ncd", 2, 0},        // End: before the break
      {"ab\ncd", 3, 0x77000000, "ab\ncd", 5, 0},        // End of the last line
      {"ab\r\ncd", 0, 0x77000000, "ab\r\ncd", 2, 0},    // before the whole CR LF
      {"ab\ncd", 4, 0x73000000, "ab\ncd", 3, 0},        // Home
      {"ab\ncd", 1, 0x7E000000, "ab\ncd", 0, 0},        // Up from the first line
      {"ab\ncd", 4, 0x7D000000, "ab\ncd", 5, 0},        // Down from the last line
      {"ab\ncd", 1, 0x7C020000, "ab\ncd", 2, 1},        // Shift-Right extends
      {"ab cd", 4, 0x7B010000, "ab cd", 3, 0},          // Command-Left
      {"ab cd", 3, 0x7B010000, "ab cd", 2, 0},          // ... at a token start: the one before
      {"ab cd", 0, 0x7C010000, "ab cd", 2, 0},          // Command-Right
      {"\xC3\xA9x", 2, 0x7B000000, "\xC3\xA9x", 0, 0},  // Left over a two-byte character
  };
  for (const Case& c : cases) {
    Editor e;
    e.edit.SetText(c.text);
    e.edit.SetCaret(c.caret, false);
    e.now += 1000;
    EXPECT_EQ(e.Key(c.key), 1);
    EXPECT_EQ(e.edit.GetText(), c.after) << std::hex << c.key;
    EXPECT_EQ(e.edit.GetCaret(), c.caretAfter) << std::hex << c.key;
    EXPECT_EQ(e.edit.SelectionStop() - e.edit.SelectionStart(), c.selected) << std::hex << c.key;
  }
}

TEST(MultiLineEditTest, UndoKeysAndUnhandledKeys) {
  Editor e;
  e.Type("ab");
  EXPECT_EQ(e.Key(0x33080000), 1);  // Option-Delete undoes
  EXPECT_EQ(e.edit.GetText(), "");
  EXPECT_EQ(e.Key(0x3005A), 1);
  EXPECT_EQ(e.edit.GetText(), "ab");
  EXPECT_EQ(e.Key(0x1005A), 1);
  EXPECT_EQ(e.edit.GetText(), "");
  EXPECT_NE(e.Key(0x30020000), 1);  // Shift-Tab is the dialog's
  EXPECT_NE(e.Key(0x74020000), 1);  // no Shift-Page Up
  // Characters: Command held or below 32 insert nothing; 128-255 become UTF-8.
  EXPECT_NE(e.edit.TypeCharacter('a', kLKeyCommand), 1);
  EXPECT_NE(e.edit.TypeCharacter(13, 0), 1);
  EXPECT_EQ(e.edit.TypeCharacter(0xE9, 0), 1);
  EXPECT_EQ(e.edit.GetText(), "\xC3\xA9");
  // At the text end a forward delete removes nothing but is recorded.
  e.now += 1000;
  e.Key(0x75000000);
  EXPECT_EQ(e.edit.NewestGroupActionNames(), std::vector<std::string>{"Remove text"});
}

TEST(MultiLineEditTest, VerticalMovesKeepTheColumn) {
  Editor e;
  e.edit.SetText("abcdef\nab\nabcdef");
  e.edit.SetCaret(5, false);  // x = 56
  e.Key(0x7D000000);
  EXPECT_EQ(e.edit.GetCaret(), 9u);  // end of the short line
  e.Key(0x7D000000);
  EXPECT_EQ(e.edit.GetCaret(), 15u);  // back to the column
  e.Key(0x7E000000);
  e.Key(0x7E000000);
  EXPECT_EQ(e.edit.GetCaret(), 5u);
  // Page Down starts a new column.
  e.edit.SetPageHeight(20);
  e.edit.SetCaret(2, false);
  e.Key(0x79000000);
  EXPECT_EQ(e.edit.GetCaret(), 9u);
  EXPECT_EQ(e.edit.GetPreferredX(), 32);
}

TEST(MultiLineEditTest, MouseSelectsAndFocusesOnRelease) {
  Editor e;
  e.edit.SetText("abc\ndef\nghi");
  e.Mouse(kLEditMouseDown, 24, 20);  // after a
  EXPECT_TRUE(e.host.capture);
  EXPECT_EQ(e.host.focusRequests, 0);
  e.Mouse(kLEditMouseMoved, 32, 52);  // after h, two lines down
  e.Mouse(kLEditMouseUp, 32, 52);
  EXPECT_EQ(e.edit.SelectionStart(), 1u);
  EXPECT_EQ(e.edit.SelectionStop(), 10u);
  EXPECT_EQ(e.host.focusRequests, 1);
  EXPECT_FALSE(e.host.capture);
  // Shift-click extends from the caret.
  e.Mouse(kLEditMouseDown, 16, 20);
  e.Mouse(kLEditMouseUp, 16, 20);
  e.Mouse(kLEditMouseDown, 40, 36, kLKeyShift);
  e.Mouse(kLEditMouseUp, 40, 36);
  EXPECT_EQ(e.edit.SelectionStart(), 0u);
  EXPECT_EQ(e.edit.SelectionStop(), 7u);
  // A double click inside a run of blanks selects the run.
  e.edit.SetText("ab    cd");
  e.Mouse(kLEditDoubleClick, 44, 20);
  EXPECT_EQ(e.edit.SelectionStart(), 2u);
  EXPECT_EQ(e.edit.SelectionStop(), 6u);
  // The pointer over the text shows the text cursor.
  e.Mouse(kLEditMouseMoved, 100, 100);
  EXPECT_TRUE(e.host.ibeamShown);
  e.Mouse(kLEditMouseMoved, 1000, 100);
  EXPECT_FALSE(e.host.ibeamShown);
}

TEST(MultiLineEditTest, ClipboardCommands) {
  Editor e;
  e.edit.SetText("hello world");
  e.host.clipboard = "kept";
  e.Key(0x10043);  // Copy with nothing selected
  EXPECT_EQ(e.host.clipboard, "kept");
  e.edit.SetCaret(0, false);
  e.edit.SetCaret(5, true);
  e.Key(0x10058);  // Cut
  EXPECT_EQ(e.host.clipboard, "hello");
  EXPECT_EQ(e.edit.GetText(), " world");
  e.edit.SetCaret(6, false);
  e.Key(0x10056);  // Paste
  EXPECT_EQ(e.edit.GetText(), " worldhello");
  e.host.clipboard.clear();
  e.Key(0x10056);
  EXPECT_EQ(e.edit.GetText(), " worldhello");
}

TEST(MultiLineEditTest, FocusCaretBlinkAndSelectionGrey) {
  Editor e;
  e.edit.SetText("abc");
  e.edit.SelectAll();
  e.edit.OnSetFocus();
  EXPECT_TRUE(e.edit.IsCaretVisible());
  EXPECT_TRUE(e.host.timerArmed);
  e.edit.OnBlinkTimer();
  EXPECT_FALSE(e.edit.IsCaretVisible());
  e.edit.SetCaret(1, false);  // a move shows the caret at once
  EXPECT_TRUE(e.edit.IsCaretVisible());
  e.edit.OnKillFocus();
  e.edit.OnKillFocus();
  EXPECT_EQ(e.edit.selectionColor, LGuiColor::FromBytes(143, 143, 143));
  EXPECT_FALSE(e.host.timerArmed);
  EXPECT_FALSE(e.edit.IsCaretVisible());
  e.edit.OnSetFocus();
  EXPECT_EQ(e.edit.selectionColor, LGuiColor::FromBytes(30, 144, 255));
}

TEST(MultiLineEditTest, ScrollsToKeepTheCaretInTheBand) {
  Editor e(200, 66);  // client band 1..65
  e.edit.SetText("1\n2\n3\n4\n5\n6\n7\n8");
  e.edit.SetCaret(14, false);  // line 8: 128..144
  EXPECT_EQ(e.edit.GetVerticalOffset(), 65 - 144);
  e.edit.SetCaret(0, false);  // line 1: 16..32 above the band's top (80): its top meets it
  EXPECT_EQ(e.edit.GetVerticalOffset(), 1 - 16);
}

TEST(MultiLineEditTest, PropertyMessages) {
  Editor e;
  LEditMessage set{0x26000401, const_cast<char*>("one\ntwo"), 0, 0};
  EXPECT_EQ(e.edit.HandleMessage(set), 1);
  LStringLongTemplate<char> out;
  LEditMessage get{0x24000401, &out, 0, 0};
  EXPECT_EQ(e.edit.HandleMessage(get), 1);
  EXPECT_STREQ(out.data, "one\ntwo");
  EXPECT_FALSE(e.edit.CanUndo());  // set text records nothing
  LEditMessage clear{0x26000401, nullptr, 0, 0};
  e.edit.HandleMessage(clear);
  EXPECT_EQ(e.edit.GetText(), "");

  // Sizes and kinds: a wrong size is an error and changes nothing.
  LEditRect bounds;
  LEditMessage boundsOut{0x10000A46, &bounds, 8, 0};
  EXPECT_EQ(e.edit.HandleMessage(boundsOut), -1);
  boundsOut.size = sizeof bounds;
  EXPECT_EQ(e.edit.HandleMessage(boundsOut), 1);
  EXPECT_EQ(bounds, e.edit.GetContentBounds());
  LEditRect rect{0, 0, 50, 50};
  LEditMessage rectIn{0x12000101, &rect, 12, 0};
  EXPECT_EQ(e.edit.HandleMessage(rectIn), -1);
  EXPECT_EQ(e.edit.GetRect().Width(), 400);
  LEditFontRecord font;
  font.size = 30;
  font.tag = 3;  // accepted and ignored
  LEditMessage fontIn{0x12000401, &font, sizeof font, 0};
  EXPECT_EQ(e.edit.HandleMessage(fontIn), 1);
  EXPECT_EQ(e.edit.GetFontRecord().size, 16);
  font.tag = 2;
  EXPECT_EQ(e.edit.HandleMessage(fontIn), 1);
  EXPECT_EQ(e.edit.GetFontRecord().size, 30);

  // Keys the dialog leaves to the editor; focus only while enabled.
  for (uint32_t code : {0x18000105u, 0x18000106u, 0x18000107u}) {
    LEditMessage wants{code, nullptr, 0, 0};
    EXPECT_EQ(e.edit.HandleMessage(wants), 1);
    EXPECT_EQ(wants.integer, 1);
  }
  LEditMessage disable{0x1A000405, nullptr, 0, 0};
  e.edit.HandleMessage(disable);
  LEditMessage canFocus{0x18000102, nullptr, 0, 1};
  e.edit.HandleMessage(canFocus);
  EXPECT_EQ(canFocus.integer, 0);
  LEditMessage unknown{0x12345678, nullptr, 0, 0};
  EXPECT_EQ(e.edit.HandleMessage(unknown), 0);
}

}  // namespace
