// The formatter against the C library: the input is read as a list of
// conversions (flags, width, precision, length and conversion character
// drawn from the bytes, with arguments from the bytes that follow) joined by
// plain text; both must write the same text, cut the same way.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/text/format.h"
#include "fuzz/fuzz_support.h"

namespace {

// Bytes of the input, read from the front; zeros once it is used up.
struct Source {
  const uint8_t* p;
  size_t left;
  uint8_t Byte() {
    if (left == 0) return 0;
    left--;
    return *p++;
  }
  template <typename T>
  T Value() {
    T value{};
    uint8_t bytes[sizeof(T)] = {};
    for (uint8_t& b : bytes) b = Byte();
    memcpy(&value, bytes, sizeof(T));
    return value;
  }
};

// One conversion with its argument, written by both formatters.
void Compare(Source& in) {
  static const char kConversions[] = "diouxXcpeEfFgGaAs%";
  const char conversion = kConversions[in.Byte() % (sizeof kConversions - 1)];
  const bool integer = strchr("diouxXc", conversion) != nullptr;
  const bool real = strchr("eEfFgGaA", conversion) != nullptr;
  const bool isSigned = conversion == 'd' || conversion == 'i';
  std::string spec = "%";
  if (conversion != '%') {
    const uint8_t flags = in.Byte();
    if (flags & 1) spec += '-';
    if ((flags & 2) && (isSigned || real)) spec += '+';
    if ((flags & 4) && (isSigned || real)) spec += ' ';
    if ((flags & 8) && strchr("oxXeEfFgGaA", conversion)) spec += '#';
    if ((flags & 16) && (integer || real) && conversion != 'c') spec += '0';
    // %s ignores the width here by design: none is given to it.
    const uint8_t width = in.Byte();
    if (conversion != 's' && (width & 0x80)) spec += std::to_string(width & 0x7F);
    const uint8_t precision = in.Byte();
    if ((precision & 0x80) && conversion != 'c' && conversion != 'p') spec += "." + std::to_string(precision & 0x3F);
  }
  char ours[512], theirs[512];
  const size_t room = 1 + in.Byte() % sizeof ours;
  uint64_t written = 0;
  int expected = 0;
  if (integer && conversion != 'c') {
    const uint8_t length = in.Byte() % 4;
    if (length == 0) {
      spec += conversion;
      const int v = in.Value<int>();
      written = tplsnprintf(ours, room, spec.c_str(), v);
      expected = snprintf(theirs, room, spec.c_str(), v);
    } else if (length == 1) {
      spec = spec + "ll" + conversion;
      const long long v = in.Value<long long>();
      written = tplsnprintf(ours, room, spec.c_str(), v);
      expected = snprintf(theirs, room, spec.c_str(), v);
    } else if (length == 2) {
      spec = spec + "hh" + conversion;
      const int v = in.Value<int>();
      written = tplsnprintf(ours, room, spec.c_str(), v);
      expected = snprintf(theirs, room, spec.c_str(), v);
    } else {
      spec = spec + "z" + conversion;
      const size_t v = in.Value<size_t>();
      written = tplsnprintf(ours, room, spec.c_str(), v);
      expected = snprintf(theirs, room, spec.c_str(), v);
    }
  } else if (conversion == 'c') {
    spec += conversion;
    const int v = in.Byte();
    written = tplsnprintf(ours, room, spec.c_str(), v);
    expected = snprintf(theirs, room, spec.c_str(), v);
  } else if (real) {
    if (in.Byte() & 1) {
      spec = spec + "L" + conversion;
      const long double v = in.Value<double>();
      written = tplsnprintf(ours, room, spec.c_str(), v);
      expected = snprintf(theirs, room, spec.c_str(), v);
    } else {
      spec += conversion;
      const double v = in.Value<double>();
      written = tplsnprintf(ours, room, spec.c_str(), v);
      expected = snprintf(theirs, room, spec.c_str(), v);
    }
  } else if (conversion == 's') {
    spec += conversion;
    char text[40] = {};
    for (size_t i = 0; i + 1 < sizeof text; i++) text[i] = char(in.Byte());
    written = tplsnprintf(ours, room, spec.c_str(), text);
    expected = snprintf(theirs, room, spec.c_str(), text);
  } else if (conversion == 'p') {
    spec += conversion;
    void* v = in.Value<void*>();
    written = tplsnprintf(ours, room, spec.c_str(), v);
    expected = snprintf(theirs, room, spec.c_str(), v);
  } else {
    spec += conversion;
    // "%%" takes no argument; the unused one keeps the call's form.
    written = tplsnprintf(ours, room, spec.c_str(), 0);
    expected = snprintf(theirs, room, spec.c_str(), 0);
  }
  MOVRA_FUZZ_CHECK(expected >= 0);
  const size_t kept = size_t(expected) < room ? size_t(expected) : room - 1;
  if (written != kept || memcmp(ours, theirs, kept) != 0 || ours[kept] != 0) {
    fprintf(stderr, "format \"%s\" room %zu: ours %llu [%.*s], C library %zu [%.*s]\n", spec.c_str(), room,
            (unsigned long long)written, int(written < room ? written : room - 1), ours, kept, int(kept), theirs);
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Source in{data, size};
  for (int i = 0; i < 16 && in.left > 0; i++) Compare(in);
  return 0;
}
