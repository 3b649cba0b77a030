// The multi-line editor's text operations on any bytes: the runs cover the
// text in order without gaps, and every insertion and removal reverts to the
// text it started from.
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "gui/paint/drawn/text_edit_ops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // The three leading bytes give offsets and a length from 0 to 255, often past the end of the
  // short text, so both operations are also tried outside its range.
  const uint64_t insertAt = data[0], removeAt = data[1], removeLength = data[2];
  // The text stops at the first zero byte because the calls below take C strings; a zero kept
  // inside would make text.size() larger than what they see.
  const std::string all(reinterpret_cast<const char*>(data + 3),
                        strnlen(reinterpret_cast<const char*>(data + 3), size - 3));
  // Five characters "abcde" split into the text "ab" and the insertion "cde"; either half may be
  // empty.
  const std::string text = all.substr(0, all.size() / 2), inserted = all.substr(all.size() / 2);

  LTextRunList runs;
  LTextSplitRuns(text.c_str(), runs);
  uint64_t next = 0;
  for (const LTextRun* run = runs.First(); run; run = run->next) {
    MOVRA_FUZZ_CHECK(run->GetOffset() == next && run->GetLength() > 0);
    const std::string piece = text.substr(run->GetOffset(), run->GetLength());
    if (run->IsTab()) MOVRA_FUZZ_CHECK(piece == "\t");
    if (run->IsLineBreak()) MOVRA_FUZZ_CHECK(piece == "\r" || piece == "\n" || piece == "\r\n");
    if (!run->IsTab() && !run->IsLineBreak()) MOVRA_FUZZ_CHECK(piece.find_first_of("\t\r\n") == std::string::npos);
    next += run->GetLength();
  }
  MOVRA_FUZZ_CHECK(next == text.size());

  LStringLongTemplate<char> target(text.c_str());
  LTextInsertOperation insert(&target, insertAt, inserted.c_str());
  insert.Apply();
  // This holds for an insertAt beyond the end too: the insertion must go in whole.
  MOVRA_FUZZ_CHECK(target.GetLength() == text.size() + inserted.size());
  insert.Revert();
  MOVRA_FUZZ_CHECK(std::string(target.GetText(), target.GetLength()) == text);
  // The removal starts from the reverted target, so text is still the reference for the last
  // check.
  LTextRemoveOperation remove(&target, removeAt, removeLength);
  remove.Apply();
  remove.Revert();
  MOVRA_FUZZ_CHECK(std::string(target.GetText(), target.GetLength()) == text);
  return 0;
}
