// Video monikers as stored in settings and job descriptions: the screen
// moniker's fields and the network camera's percent-encoded values. Writing
// what was read and reading it again settles on one text.
#include <string>

#include "fuzz/fuzz_support.h"
#include "media/video/capture_moniker.h"

namespace {

std::string FormatScreen(const LScreenCaptureMonikerFields& f) {
  LStringLongTemplate<char> out;
  LFormatScreenCaptureMoniker(&out, f.rect, f.screen, f.ownWindow, f.outputWidth, f.outputHeight, f.toFile,
                              f.frameRate, f.sixteenBit, f.cursor, f.highlight, f.billboard, f.window);
  return std::string(out.GetText(), out.GetLength());
}

// Reads a camera moniker and writes it back; an empty result means that the text was refused.
std::string FormatCamera(const char* text) {
  char url[kIPCameraValueSize], user[kIPCameraValueSize], password[kIPCameraValueSize];
  if (!LParseIPCameraMoniker(text, url, user, password)) return std::string();
  LStringLongTemplate<char> out;
  LFormatIPCameraMoniker(&out, url, user, password);
  return std::string(out.GetText(), out.GetLength());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The three answers are dropped, as these calls only have to cope with every text. Through
  // c_str() the parsers see the input up to its first zero byte.
  LMonikerIsScreen(text.c_str());
  LMonikerIsIPCamera(text.c_str());
  LMonikerIsCaptureDevice(text.c_str());

  LScreenCaptureMonikerFields fields;
  if (LParseScreenCaptureMoniker(text.c_str(), &fields)) {
    const std::string once = FormatScreen(fields);
    LScreenCaptureMonikerFields again;
    // Whatever the formatter writes from accepted fields must be accepted again.
    MOVRA_FUZZ_CHECK(LParseScreenCaptureMoniker(once.c_str(), &again));
    const std::string twice = FormatScreen(again);
    LScreenCaptureMonikerFields third;
    MOVRA_FUZZ_CHECK(LParseScreenCaptureMoniker(twice.c_str(), &third));
    // The first text may still differ from the second, since reading it back may change a field;
    // from the second on, nothing may change.
    MOVRA_FUZZ_CHECK(FormatScreen(third) == twice);
  }

  const std::string once = FormatCamera(text.c_str());
  if (!once.empty()) {
    const std::string twice = FormatCamera(once.c_str());
    // A camera text that was just written must not be refused, or the comparison below would pass
    // on two empty strings.
    MOVRA_FUZZ_CHECK(!twice.empty());
    MOVRA_FUZZ_CHECK(FormatCamera(twice.c_str()) == twice);
  }
  return 0;
}
