// RTF documents read by the rich text view: the reader never reads outside
// its input, and what it read writes back to RTF that reads the same text.
#include <string>
#include <vector>

#include "core/text/rtf.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<LRichTextRun> runs;
  if (!LRichTextFromRTF(reinterpret_cast<const char*>(data), size, runs)) {
    MOVRA_FUZZ_CHECK(runs.empty());
    return 0;
  }
  std::string text;
  for (const LRichTextRun& run : runs) text += run.text;
  const std::string written = LRichTextToRTF(runs, "DejaVu Sans", 13);
  std::vector<LRichTextRun> again;
  MOVRA_FUZZ_CHECK(LRichTextFromRTF(written.data(), written.size(), again));
  std::string textAgain;
  for (const LRichTextRun& run : again) textAgain += run.text;
  // Control characters other than line feed and tab are not written.
  std::string kept;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\t') kept += c;
  }
  MOVRA_FUZZ_CHECK(textAgain == kept);
  return 0;
}
