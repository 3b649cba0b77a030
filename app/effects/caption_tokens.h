// The percent tokens of a caption text: date, time and elapsed recording
// time. '%%' gives '%', a '%' without a closing one stays as it is, names
// match without regard to case and an unknown name expands to nothing.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// Expands text with the local time and the elapsed milliseconds; with
// widthTemplate each token becomes its width template ("0000" for %YYYY%,
// nothing for tokens without one).
std::string LExpandCaptionTokens(const char* text, const struct tm& local, uint32_t elapsedMs, bool widthTemplate);
