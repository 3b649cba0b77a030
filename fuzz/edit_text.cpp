// Text given to the multi-line editor (pasted or set): tokens, layout, hit
// testing, editing and undo over any bytes, with a measurer of fixed widths.
#include <algorithm>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "gui/editor/multi_line_edit.h"

namespace {

class Measurer : public LEditTextMeasurer {
 public:
  void Measure(const char* text, size_t length, float& width, float& height) override {
    width = 0;
    // Each byte adds 1 to 16 by its low four bits, so no byte has zero width: "A" (0x41) adds 2,
    // and a longer prefix always measures wider.
    for (size_t i = 0; i < length; ++i) width += (static_cast<unsigned char>(text[i]) & 15) + 1;
    height = 16;
  }
};

// Only the clipboard holds state here; timers, focus, capture and repaints do nothing, so the
// editor changes only through the calls made below.
class Host : public LMultiLineEditHost {
 public:
  float CharUnitsToPixelsX(float units) override { return 8 * units; }
  float CharUnitsToPixelsY(float units) override { return 16 * units; }
  std::unique_ptr<LEditTextMeasurer> CreateMeasurer(const LEditFontRecord&) override {
    return std::make_unique<Measurer>();
  }
  void InvalidateControlRect(const LEditRect&) override {}
  void InvalidateControl() override {}
  void ArmBlinkTimer() override {}
  void RemoveBlinkTimer() override {}
  bool GetClipboardText(std::string& text) override {
    text = clipboard;
    return !text.empty();
  }
  void SetClipboardText(const std::string& text) override { clipboard = text; }
  void NotifyParent() override {}
  void RequestFocus() override {}
  void SetCapture() override {}
  void ReleaseCapture() override {}
  bool HasCapture() override { return false; }
  void ShowTextCursor(bool) override {}
  void ScrollStateChanged() override {}
  std::string clipboard;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Host host;
  uint32_t now = 0;
  // Each reading of the clock is 100 later than the last, so a run repeats exactly whatever the
  // real time.
  LMultiLineEditModel edit(host, [&now] { return now += 100; });
  // The first two bytes give a width of 40 to 295 and a height of 30 to 285.
  edit.SetRect(LEditRect{0, 0, float(40 + data[0]), float(30 + data[1])});
  edit.OnCreated();
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  host.clipboard = text.substr(0, text.size() / 2);
  edit.SetText(text.c_str());
  // Read back from the editor, not taken from the input, as the baseline for the final comparison.
  const std::string stored = edit.GetText();
  // Starts at byte 0, so the size bytes and the text itself also serve as the editing steps.
  for (size_t i = 0; i < std::min<size_t>(size, 64); ++i) {
    const uint8_t b = data[i];
    switch (b % 8) {
      case 0:
        // Positions reach one past the end of the stored text: with 3 bytes stored, b = 8 gives 56
        // % 5 = 1. Edits may have shortened the text since, so the caret asked for can lie further
        // out.
        edit.SetCaret(b * 7u % (stored.size() + 2), (b & 8) != 0);
        break;
      case 1:
        edit.HandleKey(0x7B000000 + ((b >> 3) % 4) * 0x1000000);
        break;
      case 2:
        edit.HandleKey(0x33000000);
        break;
      case 3:
        edit.Paste();
        break;
      case 4:
        edit.Undo();
        break;
      case 5:
        edit.Redo();
        break;
      case 6:
        (void)edit.PositionFromPoint(float(b), float(b * 3));
        break;
      default:
        edit.SelectAll();
        edit.Cut();
        break;
    }
    MOVRA_FUZZ_CHECK(edit.GetCaret() <= edit.GetText().size());
    for (const LDrawnEditLine& line : edit.GetLines())
      MOVRA_FUZZ_CHECK(line.start + line.length <= edit.GetText().size());
  }
  while (edit.CanUndo()) edit.Undo();
  // Holds only if every edit is undone exactly and SetText leaves no undo step of its own.
  MOVRA_FUZZ_CHECK(edit.GetText() == stored);
  return 0;
}
