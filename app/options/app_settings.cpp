/*
 * Keeps the recorder's preferences as text under section and key, and turns that text into flags,
 * numbers, rectangles and formats with a default for what is absent. Values are written through
 * SettingsStoreText, which reports a failed store. The capture mode chooses the section that holds
 * the output format, while the size and frame rate options are kept by a kind that the caller
 * passes. Some getters also write: SettingsGetScreenSelectionSize fills in missing sizes, and
 * SettingsGetFormatAndAspectRatio converts an aspect ratio index into a pair of numbers.
 */
#include "app/options/app_settings.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/services/feature_variants.h"
#include "core/os/display.h"
#include "core/settings/settings.h"
#include "media/encode/encoder_tables.h"
#include "media/encode/output_format.h"
#include "media/sound/sound_device.h"
#include "media/video/capture_moniker.h"
#include "media/video/window_list.h"

namespace {

const char kSettings[] = "Settings";
int g_processorCountForTest = 0;

// Counts configured processors, which can include ones that are offline. A failed query returns -1
// and is taken as one processor.
int ProcessorCount() {
  if (g_processorCountForTest > 0) return g_processorCountForTest;
  const long n = sysconf(_SC_NPROCESSORS_CONF);
  return n > 0 ? static_cast<int>(n) : 1;
}

void GetText(const char* section, const char* key, const char* def, char* out) {
  _LUserSettingGetString(section, key, def, out);
}

void SetIntText(const char* section, const char* key, int value) {
  char text[32];
  snprintf(text, sizeof(text), "%d", value);
  SettingsStoreText(section, key, text);
}

void SetDoubleText(const char* section, const char* key, double value) {
  char text[64];
  // Six decimals are kept: 29.97 is stored as "29.970000", and finer digits are lost.
  snprintf(text, sizeof(text), "%lf", value);
  SettingsStoreText(section, key, text);
}

// A real number; a value that does not parse keeps def.
double GetDouble(const char* section, const char* key, const char* def, double fallback) {
  char text[260];
  GetText(section, key, def, text);
  // Two defaults apply: def is the text used for a missing key, fallback the number returned when
  // the stored text does not start with one. "abc" gives fallback, while "30 fps" gives 30.
  double value = fallback;
  if (sscanf(text, "%lf", &value) != 1) return fallback;
  return value;
}

// The desktop, display 0.
LRectangle Desktop() {
  LRectangle d;
  LGetDisplayRect(0, d);
  return d;
}

// Clamps a stored rectangle into the desktop (see SettingsGetScreenCaptureRect).
bool GetClampedRect(const char* const keys[4], LRectangle* r) {
  const LRectangle d = Desktop();
  // A missing edge takes the desktop's edge, so with nothing stored the result is the whole
  // desktop.
  LRectangle s(LUserSettingGetInt(kSettings, keys[0], d.left), LUserSettingGetInt(kSettings, keys[1], d.top),
               LUserSettingGetInt(kSettings, keys[2], d.right), LUserSettingGetInt(kSettings, keys[3], d.bottom));
  // The sizes are computed in 64 bits because the difference of two 32-bit edges can overflow.
  int64_t width = int64_t(s.right) - s.left, height = int64_t(s.bottom) - s.top;
  // An empty or inverted rectangle yields the whole desktop and false, so r is filled in either
  // case.
  if (width <= 0 || height <= 0) {
    *r = d;
    return false;
  }
  // Cutting the size first guarantees that the moves below can fit the rectangle in. On a 1920
  // wide desktop, -100 to 2000 is cut from 2100 to 1920 and then placed at 0.
  width = std::min<int64_t>(width, d.GetWidth());
  height = std::min<int64_t>(height, d.GetHeight());
  int64_t left = s.left, top = s.top;
  if (left < d.left) {
    left = d.left;
  } else if (s.right > d.right) {
    // The rectangle is moved, not trimmed. On a 1920x1080 desktop, 1800,900,2200,1200 keeps its
    // 400x300 size and becomes 1520,780,1920,1080.
    left = d.right - width;
  }
  if (top < d.top) {
    top = d.top;
  } else if (s.bottom > d.bottom) {
    top = d.bottom - height;
  }
  *r = LRectangle(int32_t(left), int32_t(top), int32_t(left + width), int32_t(top + height));
  return true;
}

// Edges are stored as given; fitting them to the desktop is left to GetClampedRect, so a change of
// display is taken into account at each read.
void SetRect(const char* const keys[4], const LRectangle* r) {
  SetIntText(kSettings, keys[0], r->left);
  SetIntText(kSettings, keys[1], r->top);
  SetIntText(kSettings, keys[2], r->right);
  SetIntText(kSettings, keys[3], r->bottom);
}

// Both key tables must keep the order left, top, right, bottom, since GetClampedRect and SetRect
// address them by index.
const char* const kCaptureRectKeys[4] = {"ScreenCaptureLeft", "ScreenCaptureTop", "ScreenCaptureRight",
                                         "ScreenCaptureBottom"};
const char* const kCustomRectKeys[4] = {"ScreenCustomCaptureLeft", "ScreenCustomCaptureTop", "ScreenCustomCaptureRight",
                                        "ScreenCustomCaptureBottom"};

// Opacity percent -> alpha; smoothness -> 4 - value / 100.
int Opacity(const char* key) { return LUserSettingGetInt(kSettings, key, 100) * 255 / 100; }
// A higher setting gives a smaller result: 0 gives 4.0, the default 75 gives 3.25 and 100 gives
// 3.0.
float Smoothness(const char* key) { return 4.0f - float(LUserSettingGetInt(kSettings, key, 75)) / 100.0f; }

}  // namespace

// SetIntText, SetDoubleText and SettingsWriteFlag drop the result, so for their callers the line
// on stderr is the only sign of a failed store.
bool SettingsStoreText(const char* section, const char* key, const char* value) {
  if (LUserSettingSetString(section, key, value)) return true;
  fprintf(stderr, "movra: the setting %s/%s was not stored: %s\n", section, key, LSettingGetLastError());
  return false;
}

// Does the same as SetIntText, but tells the caller whether the value was stored.
bool SettingsStoreInt(const char* section, const char* key, int value) {
  char text[32];
  snprintf(text, sizeof(text), "%d", value);
  return SettingsStoreText(section, key, text);
}

// A count of 0 or less brings back the system's own count.
void SettingsSetProcessorCountForTest(int count) { g_processorCountForTest = count; }

// Only the first character is looked at: "0" is off and "1" or "yes" is on. Missing or empty text
// is off, the one case in which this differs from SettingsReadFlagDefaultOn.
bool SettingsReadFlagDefaultOff(const char* section, const char* key) {
  char text[260];
  GetText(section, key, "", text);
  return text[0] != 0 && text[0] != '0';
}

bool SettingsReadFlagDefaultOn(const char* section, const char* key) {
  char text[260];
  GetText(section, key, "", text);
  return text[0] != '0';
}

// The two texts read back the same under either default rule.
void SettingsWriteFlag(const char* section, const char* key, bool on) {
  SettingsStoreText(section, key, on ? "1" : "0");
}

int SettingsGetCaptureMode() {
  // Until a mode is stored, the split test picks between 2 and 0. The pick is not written back, so
  // it is made again on each call.
  if (!LUserSettingTestExists(kSettings, "CaptureMode")) return SplitTestPSei() ? 2 : 0;
  return LUserSettingGetInt(kSettings, "CaptureMode", 0);
}

void SettingsSetCaptureMode(int mode) { SetIntText(kSettings, "CaptureMode", mode); }

// Gives each listed mode a section of its own, so a format chosen for the screen does not change
// the webcam's. Other modes, 3 among them, share "VideoOutput". section must hold 260 bytes.
void SettingsGetCaptureModeSection(char* section) {
  const char* name = "VideoOutput";
  switch (SettingsGetCaptureMode()) {
    case 0:
      name = "ScreenVideoSettings";
      break;
    case 1:
      name = "IPCameraVideoSettings";
      break;
    case 2:
      name = "WebcamVideoSettings";
      break;
    case 4:
      name = "CaptureDeviceVideoSettings";
      break;
    default:
      break;
  }
  snprintf(section, 260, "%s", name);
}

void SettingsGetOutputFormat(char* text) {
  char section[260];
  SettingsGetCaptureModeSection(section);
  GetText(section, "Format", ".mp4", text);
  // The default above covers a missing key; this line covers a key stored with empty text.
  if (!text[0]) snprintf(text, 260, ".mp4");
}

// The format goes to the section of the mode stored at this moment, so a caller changing both must
// set the mode first.
void SettingsSetOutputFormat(const char* text) {
  char section[260];
  SettingsGetCaptureModeSection(section);
  SettingsStoreText(section, "Format", text);
}

void SettingsGetFormatExtension(char* ext, const char* text) {
  if (strcmp(text, "Fast Capture") == 0) {
    snprintf(ext, 260, "%s", SettingsGetUseAVCaptureScreen() ? ".mov" : ".avi");
    return;
  }
  // Text that does not start with a dot, such as the name of a device preset, gets .mp4.
  snprintf(ext, 260, "%s", text[0] == '.' ? text : ".mp4");
  // Anything after the first blank is dropped, so ".mp4 x" gives ".mp4".
  if (char* blank = strchr(ext, ' ')) *blank = 0;
}

// Returns -1 for text that is neither "Fast Capture" nor a known preset name; the two checks below
// rely on that to let ordinary formats through.
int SettingsGetFormatId(const char* text) {
  if (strcmp(text, "Fast Capture") == 0) return 49;
  char name[260];
  if (GetDevicePresetNameFromDisplayName(name, text)) return GetDevicePresetIndex(name);
  return -1;
}

bool SettingsIsResizeAllowed(const char* text) {
  if (strcmp(text, ".dv") == 0) return false;
  if (strcmp(text, ".3gp") == 0) {
    char section[260];
    // For .3gp the answer depends on the codec, which is looked up with the section of the current
    // capture mode.
    SettingsGetCaptureModeSection(section);
    VideoOutputSettings settings;
    settings.SetFormat(kLOutputFormat3GP, section);
    return settings.gp3VideoCodec != 5;
  }
  const int id = SettingsGetFormatId(text);
  // An id inside the preset table forbids resizing; -1 lies outside it and allows it.
  return !(id >= 0 && id < kDevicePresetCount);
}

bool SettingsIsFrameRateChangeAllowed(const char* text) {
  if (strcmp(text, ".mpg") == 0 || strcmp(text, ".dv") == 0) return false;
  return SettingsGetFormatId(text) != 39;
}

// Kinds other than 0, 1 and 2 share the device section. These numbers are not the capture modes:
// there the capture device is 4.
void SettingsGetOutputSectionName(int kind, char* section) {
  const char* name = "OutputSettingsScreenDevice";
  if (kind == 0) name = "OutputSettingsScreenCapture";
  if (kind == 1) name = "OutputSettingsScreenNetwork";
  if (kind == 2) name = "OutputSettingsScreenWebcam";
  snprintf(section, 260, "%s", name);
}

EditOutputSettings* SettingsGetVideoOutputOptions(EditOutputSettings* options, int kind) {
  *options = EditOutputSettings();
  char section[260], format[260];
  SettingsGetOutputSectionName(kind, section);
  SettingsGetOutputFormat(format);
  options->timeLapse = SettingsReadFlagDefaultOff(section, "IsTimeElapsed");
  options->changeFrameRate = SettingsReadFlagDefaultOff(section, "IsFramerateChanged");
  // A format that forbids resizing hides the stored flag without changing it, so the choice
  // returns with the next format that allows it.
  options->resize = SettingsIsResizeAllowed(format) && SettingsReadFlagDefaultOff(section, "IsResized");
  options->keepAspectRatio = SettingsReadFlagDefaultOn(section, "IsKeepRatio");
  // A missing key gives the quoted default, while text that does not parse keeps the value the
  // fresh options came with.
  options->exposureRate = GetDouble(section, "ExposureRate", "1.0", options->exposureRate);
  options->frameRate = GetDouble(section, "FrameRate", "30.0", options->frameRate);
  options->width = LUserSettingGetInt(section, "Width", 0);
  options->height = LUserSettingGetInt(section, "Height", 0);
  options->resizeType = SettingsReadFlagDefaultOff(section, "IsResizeTypeCrop") ? 1 : 0;
  // This has to follow the FrameRate read, which it replaces for the screen. Without a stored
  // rate, a machine with one processor starts at 1 frame a second and others at 30.
  if (kind == 0) options->frameRate = LUserSettingGetInt(kSettings, "ScreenCaptureFPS", ProcessorCount() <= 1 ? 1 : 30);
  return options;
}

void SettingsSetVideoOutputOptions(int kind, const EditOutputSettings* options) {
  char section[260];
  SettingsGetOutputSectionName(kind, section);
  SettingsWriteFlag(section, "IsResized", options->resize);
  SettingsWriteFlag(section, "IsFramerateChanged", options->changeFrameRate);
  SettingsWriteFlag(section, "IsKeepRatio", options->keepAspectRatio);
  SettingsWriteFlag(section, "IsResizeTypeCrop", options->resizeType != 0);
  SetIntText(section, "Width", options->width);
  SetIntText(section, "Height", options->height);
  SetDoubleText(section, "FrameRate", options->frameRate);
  SettingsWriteFlag(section, "IsTimeElapsed", options->timeLapse);
  SetDoubleText(section, "ExposureRate", options->exposureRate);
  // The screen's rate is cut to a whole number, 29.97 to 29. Since the getter reads this key for
  // kind 0, the fraction kept under FrameRate is not returned there.
  if (kind == 0) SetIntText(kSettings, "ScreenCaptureFPS", static_cast<int>(options->frameRate));
}

// The keys are built from prefix: "Webcam" reads the moniker from "Webcam", the format from
// "WebcamFormat" and the ratio from "WebcamAspectRatioNum" and "WebcamAspectRatioDen".
void SettingsGetFormatAndAspectRatio(LVideoCaptureDevice* device, const char* section, const char* prefix) {
  char key[300];
  _LUserSettingGetString(section, prefix, "", device->moniker);
  snprintf(key, sizeof(key), "%sFormat", prefix);
  device->formatIndex = LUserSettingGetInt(section, key, 0);
  char numKey[300], denKey[300];
  snprintf(numKey, sizeof(numKey), "%sAspectRatioNum", prefix);
  snprintf(denKey, sizeof(denKey), "%sAspectRatioDen", prefix);
  snprintf(key, sizeof(key), "%sAspectRatio", prefix);
  if (LUserSettingTestExists(section, key)) {
    // Index 1 becomes 4:3 and 2 becomes 16:9. An index outside 0 to 2 leaves the ratio the device
    // came with, and that is what gets stored.
    const int i = LUserSettingGetInt(section, key, 0);
    if (i == 0) device->aspect = LAspectRatio{0, 0};
    if (i == 1) device->aspect = LAspectRatio{4, 3};
    if (i == 2) device->aspect = LAspectRatio{16, 9};
    // The index key must go, because while it exists it wins over the pair and would hide later
    // changes to it.
    LUserSettingDeleteItem(section, key);
    SetIntText(section, numKey, device->aspect.x);
    SetIntText(section, denKey, device->aspect.y);
    return;
  }
  device->aspect.x = LUserSettingGetInt(section, numKey, 0);
  device->aspect.y = LUserSettingGetInt(section, denKey, 0);
}

bool SettingsGetScreenCaptureRect(LRectangle* r) { return GetClampedRect(kCaptureRectKeys, r); }
void SettingsSetScreenCaptureRect(const LRectangle* r) { SetRect(kCaptureRectKeys, r); }
bool SettingsGetScreenCustomCaptureRect(LRectangle* r) { return GetClampedRect(kCustomRectKeys, r); }
void SettingsSetScreenCustomCaptureRect(const LRectangle* r) { SetRect(kCustomRectKeys, r); }

int SettingsGetCaptureMonitor() { return LUserSettingGetInt(kSettings, "CaptureMonitor", 1); }
void SettingsSetCaptureMonitor(int n) { SetIntText(kSettings, "CaptureMonitor", n); }

// Displays are numbered from 1 here, as 0 stands for the whole desktop. With displays at 0 to 1920
// and 1920 to 3840, a rectangle from 2000 to 2400 selects 2; one from 1800 to 2000 lies wholly in
// neither and selects 1.
void SettingsSetCaptureMonitorFromRect(const LRectangle* r) {
  const int count = LGetDisplayCount();
  int found = 1;
  if (count >= 2) {
    for (int n = 1; n <= count; ++n) {
      LRectangle d;
      LGetDisplayRect(n, d);
      // Shared edges count as inside, so a rectangle covering a whole display matches it.
      if (r->left >= d.left && r->top >= d.top && r->right <= d.right && r->bottom <= d.bottom) {
        found = n;
        break;
      }
    }
  }
  SettingsSetCaptureMonitor(found);
}

void SettingsGetScreenSelectionSize(int* width, int* height) {
  *width = LUserSettingGetInt(kSettings, "ScreenSelectionWidth", 0);
  *height = LUserSettingGetInt(kSettings, "ScreenSelectionHeight", 0);
  // A size of 0 counts as not set, and each side is filled separately: 800x0 with a capture
  // rectangle 1080 high becomes 800x1080. The result is stored, so later changes of the capture
  // rectangle no longer affect it.
  if (*width && *height) return;
  LRectangle r;
  SettingsGetScreenCaptureRect(&r);
  if (!*width) *width = r.GetWidth();
  if (!*height) *height = r.GetHeight();
  SettingsSetScreenSelectionSize(*width, *height);
}

void SettingsSetScreenSelectionSize(int width, int height) {
  SetIntText(kSettings, "ScreenSelectionWidth", width);
  SetIntText(kSettings, "ScreenSelectionHeight", height);
}

// The returned pointer leads into list and is valid only as long as list is. Window 0 means none
// and does not match.
static const LWindowListEntry* FindLiveWindow(const std::vector<LWindowListEntry>& list, uint64_t window) {
  for (const LWindowListEntry& entry : list)
    if (window != 0 && uint64_t(uint32_t(entry.number)) == window) return &entry;
  return nullptr;
}

uint64_t SettingsGetScreenCaptureWindow() {
  char text[260], title[260];
  GetText(kSettings, "ScreenCaptureHWND", "0", text);
  const uint64_t window = strtoull(text, nullptr, 10);
  if (!window) return 0;
  const std::vector<LWindowListEntry> list = LGetOnScreenWindows();
  const LWindowListEntry* entry = FindLiveWindow(list, window);
  GetText(kSettings, "ScreenCaptureWndCaption", "", title);
  // The title must match as well, because a window number can be reused by another window after
  // the first has closed. A window whose title has changed therefore also counts as gone.
  return entry && strcmp(entry->windowName, title) == 0 ? window : 0;
}

// Number and title are stored together, since the getter compares both. A window not on the screen
// is stored as 0 with an empty title, the same as no window.
void SettingsSetScreenCaptureWindow(uint64_t window) {
  const std::vector<LWindowListEntry> list = window ? LGetOnScreenWindows() : std::vector<LWindowListEntry>();
  const LWindowListEntry* entry = FindLiveWindow(list, window);
  char text[32];
  snprintf(text, sizeof(text), "%llu", static_cast<unsigned long long>(entry ? window : 0));
  SettingsStoreText(kSettings, "ScreenCaptureWndCaption", entry ? entry->windowName : "");
  SettingsStoreText(kSettings, "ScreenCaptureHWND", text);
}

int* SettingsGetSourceFrameSize(int size[2]) {
  size[0] = LUserSettingGetInt(kSettings, "SourceFrameWidth", 1920);
  size[1] = LUserSettingGetInt(kSettings, "SourceFrameHeight", 1080);
  return size;
}

void SettingsSetSourceFrameSize(const int size[2]) {
  SetIntText(kSettings, "SourceFrameWidth", size[0]);
  SetIntText(kSettings, "SourceFrameHeight", size[1]);
}

// Each use defines a getter and a setter whose key is the name itself: Playthrough gives
// SettingsGetPlaythrough and SettingsSetPlaythrough on "Playthrough". Renaming an entry therefore
// also abandons the value stored under it.
#define MOVRA_SETTINGS_FLAG(name, rule)                                         \
  bool SettingsGet##name() { return SettingsReadFlag##rule(kSettings, #name); } \
  void SettingsSet##name(bool on) { SettingsWriteFlag(kSettings, #name, on); }
// The rule decides only what a missing or empty value means; once a setter has stored a flag, both
// rules read it alike.
MOVRA_SETTINGS_FLAG(RecordWebcamSeparately, DefaultOff)
MOVRA_SETTINGS_FLAG(UseAVCaptureScreen, DefaultOff)
MOVRA_SETTINGS_FLAG(RecordingMotionDetection, DefaultOff)
MOVRA_SETTINGS_FLAG(SaveLastCaptionText, DefaultOff)
MOVRA_SETTINGS_FLAG(StopOnWindowRestore, DefaultOff)
MOVRA_SETTINGS_FLAG(ActualSizePreview, DefaultOff)
MOVRA_SETTINGS_FLAG(DisplayTimestamp, DefaultOff)
MOVRA_SETTINGS_FLAG(Playthrough, DefaultOff)
MOVRA_SETTINGS_FLAG(ControlCollapsed, DefaultOn)
MOVRA_SETTINGS_FLAG(PlayVideoNotification, DefaultOn)
MOVRA_SETTINGS_FLAG(WarnAudioAmr3gp, DefaultOn)
MOVRA_SETTINGS_FLAG(WarnWrongResolution3gp, DefaultOn)
MOVRA_SETTINGS_FLAG(WarnWrongResolutionOgv, DefaultOn)
MOVRA_SETTINGS_FLAG(WarnWrongResolutionPreset, DefaultOn)
MOVRA_SETTINGS_FLAG(ShowFloatingControl, DefaultOn)
MOVRA_SETTINGS_FLAG(ShowFloatingControlOutsideRect, DefaultOn)
MOVRA_SETTINGS_FLAG(InformSeparateRecording, DefaultOn)
MOVRA_SETTINGS_FLAG(ShowRecordingPreview, DefaultOn)
MOVRA_SETTINGS_FLAG(ShowTaskbarNotification, DefaultOn)
MOVRA_SETTINGS_FLAG(LoadLastSelection, DefaultOn)
MOVRA_SETTINGS_FLAG(MinimizeOnScreenCapture, DefaultOn)
MOVRA_SETTINGS_FLAG(WarnChangeMacSoundOutputDevice, DefaultOn)
MOVRA_SETTINGS_FLAG(WarnPlaythroughFeedback, DefaultOn)
#undef MOVRA_SETTINGS_FLAG

bool SettingsGetShowBackScreen() { return SettingsReadFlagDefaultOff(kSettings, "ShowBackScreen"); }
// Takes a number, though the getter reads a flag: 0 is off, and another value such as 2 reads as
// on.
void SettingsSetShowBackScreen(int value) { SetIntText(kSettings, "ShowBackScreen", value); }
bool SettingsGetShowMouseActions() { return SettingsReadFlagDefaultOn(kSettings, "ShowMouseActions"); }

int SettingsGetCountdownDuration() { return LUserSettingGetInt(kSettings, "CountdownDuration", 3); }
void SettingsSetCountdownDuration(int seconds) { SetIntText(kSettings, "CountdownDuration", seconds); }
// Any stored number other than 0 counts as 1, so callers see only these two formats.
int SettingsGetSnapshotFormat() { return LUserSettingGetInt(kSettings, "SnapshotFormat", 1) == 0 ? 0 : 1; }
void SettingsSetSnapshotFormat(int format) { SettingsStoreText(kSettings, "SnapshotFormat", format ? "1" : "0"); }
int SettingsGetScreenMode() { return LUserSettingGetInt(kSettings, "ScreenMode", 0); }
void SettingsSetScreenMode(int mode) { SetIntText(kSettings, "ScreenMode", mode); }
int SettingsGetFloatingControlPosition() { return LUserSettingGetInt(kSettings, "FloatingControlPosition", 8); }
int SettingsGetHighlightOption() { return LUserSettingGetInt(kSettings, "HighlightOption", 1); }
void SettingsGetSendRunExe(char* out) { GetText(kSettings, "SendRunExe", "", out); }
void SettingsSetSendRunExe(const char* text) { SettingsStoreText(kSettings, "SendRunExe", text); }

void SettingsGetPlaythroughDevice(char* out) {
  GetText(kSettings, "PlaythroughDevice", "", out);
  // With no device chosen, the built-in one is looked up on each call and not stored. If the
  // lookup fails, out is cleared so that no partial text remains.
  if (!out[0] && !LSoundPlayDevice::GetBuiltInDeviceUID(out)) out[0] = 0;
}

void SettingsSetPlaythroughDevice(const char* text) { SettingsStoreText(kSettings, "PlaythroughDevice", text); }

int8_t* SettingsGetPlaythroughVolume(int8_t* out) {
  const int v = LUserSettingGetInt(kSettings, "PlaythroughVolume", 101);
  *out = static_cast<int8_t>(std::clamp(v, -127, 127));
  return out;
}

void SettingsSetPlaythroughVolume(const int8_t* value) { SetIntText(kSettings, "PlaythroughVolume", *value); }

// The percentage becomes an alpha value by whole-number division: the default 100 gives 255 and 50
// gives 127.
int SettingsGetHighlightMoveOpacity() { return Opacity("HighlightMoveOpacity"); }
int SettingsGetHighlightLeftOpacity() { return Opacity("HighlightLeftOpacity"); }
int SettingsGetHighlightRightOpacity() { return Opacity("HighlightRightOpacity"); }
int SettingsGetHighlightMiddleOpacity() { return Opacity("HighlightMiddleOpacity"); }
float SettingsGetHighlightMoveSmoothness() { return Smoothness("HighlightMoveSmoothness"); }
float SettingsGetHighlightLeftSmoothness() { return Smoothness("HighlightLeftSmoothness"); }
float SettingsGetHighlightRightSmoothness() { return Smoothness("HighlightRightSmoothness"); }
float SettingsGetHighlightMiddleSmoothness() { return Smoothness("HighlightMiddleSmoothness"); }
