// XML text: the forgiving reader, the strict check in both of its modes and
// the writer, which must never put a character XML cannot carry into what
// it writes, writes a sound document as a sound one, and whose output of
// any document is a fixed point of a load and a save.
#include <cstring>
#include <string>

#include "core/text/xml.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  char error[260];
  const bool document = LXMLCheckWellFormed(text.data(), text.size(), LXMLCheckMode::Document, error);
  MOVRA_FUZZ_CHECK(document == (error[0] == 0));
  LXMLCheckWellFormed(text.data(), text.size(), LXMLCheckMode::ElementSequence, nullptr);

  LXMLDocument doc;
  doc.keepWhiteSpace = size > 0 && (data[0] & 1);
  doc.LoadFromBuffer(text.c_str(), error);
  MOVRA_FUZZ_CHECK(strlen(error) < 260);
  const bool readCleanly = error[0] == 0;
  LStringLongTemplate<char> out;
  if (doc.SaveToBuffer(out, size > 1 && (data[1] & 1) ? -1 : 0)) {
    for (uint64_t i = 0; i < out.GetLength(); i++) {
      const unsigned char c = static_cast<unsigned char>(out.GetText()[i]);
      MOVRA_FUZZ_CHECK(c >= 0x20 || c == '\t' || c == '\n' || c == '\r');
    }
    // A sound document read without complaint is written as a sound one.
    if (document && readCleanly)
      MOVRA_FUZZ_CHECK(LXMLCheckWellFormed(out.GetText(), out.GetLength(), LXMLCheckMode::Document, nullptr));
    LXMLDocument again;
    again.keepWhiteSpace = doc.keepWhiteSpace;
    again.LoadFromBuffer(out.GetText(), error);
    // Whatever the input was (the load said what it could not keep), what
    // was written reads back without complaint and is written again byte
    // for byte (text beside child nodes gains no layout white space at each
    // round, an instruction loses no blank, a value keeps its last '?').
    MOVRA_FUZZ_CHECK(error[0] == 0);
    LStringLongTemplate<char> second;
    MOVRA_FUZZ_CHECK(again.SaveToBuffer(second, size > 1 && (data[1] & 1) ? -1 : 0));
    MOVRA_FUZZ_CHECK(second.GetLength() == out.GetLength() &&
                     memcmp(second.GetText(), out.GetText(), out.GetLength()) == 0);
  }
  return 0;
}
