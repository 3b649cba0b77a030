/*
 * Turns capture settings into moniker text and back, and keeps the sorted format lists of capture
 * devices. The first 16 bytes decide the kind of a moniker; text with neither prefix counts as a
 * device name. Screen monikers are positional, so the formatter and the parser must agree on the
 * field order, while network-camera monikers are query strings with named values. Format records
 * form a singly linked list that LCaptureDeviceFormatListAdd grows in rank order and
 * LCaptureDeviceFormatListDeleteAll frees.
 */
#include "media/video/capture_moniker.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/base/hash_table.h"
#include "core/text/escape.h"
#include "core/text/query_string.h"

const char kScreenCaptureMonikerPrefix[] = "KOVScreenCapture";
const char kIPCameraMonikerPrefix[] = "KOVIPCamrCapture";

// sizeof counts the closing zero, hence the - 1. The comparisons and the screen parser's skip both
// use kMonikerPrefixLength, so a prefix of another length must not build.
static_assert(sizeof(kScreenCaptureMonikerPrefix) - 1 == kMonikerPrefixLength);
static_assert(sizeof(kIPCameraMonikerPrefix) - 1 == kMonikerPrefixLength);

bool LMonikerIsScreen(const char* moniker) {
  return moniker && strncmp(moniker, kScreenCaptureMonikerPrefix, kMonikerPrefixLength) == 0;
}

bool LMonikerIsIPCamera(const char* moniker) {
  return moniker && strncmp(moniker, kIPCameraMonikerPrefix, kMonikerPrefixLength) == 0;
}

// A null moniker is neither of the other kinds and so counts as a device.
bool LMonikerIsCaptureDevice(const char* moniker) { return !LMonikerIsScreen(moniker) && !LMonikerIsIPCamera(moniker); }

// ---- screen moniker ----

void LFormatScreenCaptureMoniker(LStringLongTemplate<char>* out, const LRectangle& rect, int screen, uint64_t ownWindow,
                                 int outputWidth, int outputHeight, bool toFile, double frameRate, bool sixteenBit,
                                 bool cursor, bool highlight, bool billboard, int window) {
  // Large enough for extreme values: a double can print 317 characters with %lf, and the prefix,
  // spaces and other fields add at most 144.
  char text[512];
  // %lf writes six decimals, so 29.97 becomes 29.970000 and finer digits of a rate are lost. A
  // change of order here needs the same change in LParseScreenCaptureMoniker.
  snprintf(text, sizeof text, "KOVScreenCapture %d %d %d %d %lf %d %llu %d %d %d %d %d %d %d %d", rect.left, rect.top,
           rect.right, rect.bottom, frameRate, screen, static_cast<unsigned long long>(ownWindow), outputWidth,
           outputHeight, toFile ? 1 : 0, sixteenBit ? 1 : 0, cursor ? 1 : 0, highlight ? 1 : 0, billboard ? 1 : 0,
           window);
  *out = text;
}

namespace {

// One conversion of a scanning parser at a time: each reader skips leading
// white space, takes the longest number it can and fails (leaving the value
// alone) when there is none or it does not fit.
class LMonikerScanner {
 public:
  explicit LMonikerScanner(const char* text) : m_p(text) {}

  bool ReadInt(int* value) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would fail
    // a good number. The INT_MIN and INT_MAX test matters where long is wider than int.
    errno = 0;
    const long v = strtol(m_p, &end, 10);
    if (end == m_p || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    *value = int(v);
    m_p = end;
    return true;
  }
  bool ReadDouble(double* value) {
    char* end = nullptr;
    const double v = strtod(m_p, &end);
    if (end == m_p) return false;
    *value = v;
    m_p = end;
    return true;
  }
  bool ReadUnsigned64(uint64_t* value) {
    // strtoull accepts a minus sign and would turn "-1" into 18446744073709551615. White space is
    // skipped by hand so that the sign can be seen and refused first.
    const char* p = m_p;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    if (*p == '-') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = strtoull(p, &end, 10);
    if (end == p || errno == ERANGE) return false;
    *value = v;
    m_p = end;
    return true;
  }
  // A flag field: on only when its number is exactly 1.
  bool ReadFlag(bool* flag) {
    int v = 0;
    if (!ReadInt(&v)) return false;
    *flag = v == 1;
    return true;
  }

 private:
  const char* m_p;
};

}  // namespace

bool LParseScreenCaptureMoniker(const char* text, LScreenCaptureMonikerFields* fields) {
  if (!LMonikerIsScreen(text)) return false;
  LScreenCaptureMonikerFields& f = *fields;
  // frameRate, screen and window are left out of these resets on purpose: the caller's values
  // stand in when the text ends early.
  f.rect = LRectangle();
  f.ownWindow = 0;
  f.outputWidth = f.outputHeight = 0;
  f.toFile = f.sixteenBit = false;
  f.cursor = f.highlight = f.billboard = true;

  LMonikerScanner scan(text + kMonikerPrefixLength);
  // Read into a local just to step over the field; f.sixteenBit stays false whatever the text
  // holds.
  bool sixteenBit = false;
  // Each read stops the scan at the first field missing; the remaining
  // fields keep the values set above.
  (void)(scan.ReadInt(&f.rect.left) && scan.ReadInt(&f.rect.top) && scan.ReadInt(&f.rect.right) &&
         scan.ReadInt(&f.rect.bottom) && scan.ReadDouble(&f.frameRate) && scan.ReadInt(&f.screen) &&
         scan.ReadUnsigned64(&f.ownWindow) && scan.ReadInt(&f.outputWidth) && scan.ReadInt(&f.outputHeight) &&
         scan.ReadFlag(&f.toFile) && scan.ReadFlag(&sixteenBit) && scan.ReadFlag(&f.cursor) &&
         scan.ReadFlag(&f.highlight) && scan.ReadFlag(&f.billboard) && scan.ReadInt(&f.window));
  // A short text still succeeds: after "KOVScreenCapture 1 2 3 4" the scan stops at the frame
  // rate, with the rectangle already read.
  return true;
}

// ---- network camera moniker ----

namespace {

// Percent-encodes text into out, at most kIPCameraValueSize - 1 bytes; an
// escape that would not fit whole is dropped with everything after it.
void AppendEncodedBounded(LStringLongTemplate<char>* out, const char* text) {
  // Encoding into a string of its own makes the limit count this value alone, not the text already
  // in out.
  LStringLongTemplate<char> encoded;
  for (const char* p = text ? text : ""; *p; ++p) {
    // Remembers where the current character starts, so an overlong result can be cut back to it.
    // After 86 slashes the length is 258; the next escape makes 261, over 259, and the cut returns
    // to 258.
    const uint64_t before = encoded.GetLength();
    LUrlEncodeAppendChar(&encoded, *p);
    if (encoded.GetLength() > uint64_t(kIPCameraValueSize - 1)) {
      encoded.SetFromRange(encoded.GetText(), encoded.GetLength(), 0, before);
      break;
    }
  }
  out->Append(encoded.GetText());
}

void CopyBounded(char out[kIPCameraValueSize], const char* text) {
  snprintf(out, kIPCameraValueSize, "%s", text ? text : "");
}

}  // namespace

// The values are percent-encoded so that an & or = inside them cannot be taken for a separator.
// The text is built in a local and assigned last, so the arguments may point into the old text of
// *out.
void LFormatIPCameraMoniker(LStringLongTemplate<char>* out, const char* url, const char* user, const char* password) {
  LStringLongTemplate<char> text(kIPCameraMonikerPrefix);
  text.Append("&url=");
  AppendEncodedBounded(&text, url);
  if (user && *user) {
    text.Append("&user=");
    AppendEncodedBounded(&text, user);
  }
  if (password && *password) {
    text.Append("&password=");
    AppendEncodedBounded(&text, password);
  }
  *out = text;
}

bool LParseIPCameraMoniker(const char* text, char url[kIPCameraValueSize], char user[kIPCameraValueSize],
                           char password[kIPCameraValueSize]) {
  LHashTable values;
  // The whole text goes to the query parser, prefix included; the & that follows the prefix sets
  // it apart from url. The prefix itself is not checked here.
  LParseUrlQuery(values, text ? text : "");
  CopyBounded(url, values.Lookup("url", ""));
  CopyBounded(user, values.Lookup("user", ""));
  CopyBounded(password, values.Lookup("password", ""));
  return url[0] != 0;
}

// ---- capture devices ----

LVideoCaptureDevice::LVideoCaptureDevice(const char* moniker_, int formatIndex_, LAspectRatio aspect_)
    : moniker(moniker_ ? moniker_ : ""), formatIndex(formatIndex_), aspect(aspect_) {}


void LCaptureDeviceFormatListDeleteAll(LCaptureDeviceFormatRecord* list) {
  while (list) {
    // The link must be read before delete, which ends the record's life.
    LCaptureDeviceFormatRecord* next = list->next;
    delete list;
    list = next;
  }
}

LVideoFormat LMakeCaptureDeviceFormat(int width, int height, bool hasRange, double minRate, double maxRate) {
  LVideoFormat format;
  format.Set(0, width, height);
  format.SetSquarePixels();
  // Without a range the rates and the variable flag stay as LVideoFormat set them.
  if (hasRange) {
    format.SetMaxFrameRate(maxRate);
    format.SetMinFrameRate(minRate);
    // Comparing as float ignores tiny differences between doubles: 30 and 30.0000001 round to the
    // same float and count as fixed, while 29.97 and 30 count as variable.
    format.SetVariableFrameRate(std::fabs(float(maxRate) - float(minRate)) > 1.0f / 8388608.0f);
  }
  return format;
}

bool LCaptureDeviceFormatListAdd(LCaptureDeviceFormatRecord** list, const LVideoFormat& format) {
  for (LCaptureDeviceFormatRecord* r = *list; r; r = r->next) {
    // Rates are not compared, so of two formats differing in rate alone the first one added stays.
    if (LImageFormat::IsSameDisplayAspectRatio(r->format, format) && r->format.IsSameSize(format) &&
        r->format.IsSamePixelFormat(format))
      return false;
  }
  // Pointing at the link rather than the record lets one insertion serve the head, the middle and
  // the end. The walk passes records the new format does not outrank, which keeps equals in the
  // order they were added.
  LCaptureDeviceFormatRecord** at = list;
  while (*at && !LVideoFormat::IsPreferredOver(format, (*at)->format)) at = &(*at)->next;
  LCaptureDeviceFormatRecord* record = new LCaptureDeviceFormatRecord;
  record->format = format;
  record->next = *at;
  *at = record;
  return true;
}

// The device look-ups are in camera_device.cpp, over the camera layer.
