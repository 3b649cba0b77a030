/*
 * Runs the modal dialog in which the size, frame rate and time-lapse of one capture kind are
 * chosen. OpenVideoOutputOptions picks the variant and what the output format lets the user
 * change, and OnCreate then fills the controls from the stored options. While the dialog is open,
 * OnCommand keeps width, height, preset list and aspect box in step, and m_guard stops the update
 * of one side from recomputing the other. OnOK edits a loaded copy of the options and writes it
 * back only after its checks pass. Where the format dictates size or rate, the two GetOutputFixed
 * functions supply the values shown.
 */
#include "app/options/video_output_options_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/options/app_settings.h"
#include "core/os/display.h"
#include "core/settings/settings.h"
#include "gui/window/message_box.h"
#include "media/encode/encoder_tables.h"
#include "media/encode/output_format.h"

namespace {

using D = VideoOutputOptionsDialog;

// Ids of labels and the tip, which no other code needs. They fill the gaps that the control ids of
// the class leave between 101 and 125, so a new control needs an id outside both lists.
enum : int32_t {
  kPresetsLabel = 104,
  kWidthLabel = 106,
  kHeightLabel = 109,
  kFrameRateLabel = 114,
  kSliderLabel = 119,
  kIntervalLabel = 121,
  kTip = 125,
};

struct SizePreset {
  int width;
  int height;
  const char* label;
};
// The order is also the order of the rows in the preset list: SelectSizePresetItem uses the index
// here as the row index, and row kPresetCount, just after these, is where the custom size goes.
const SizePreset kSizePresets[D::kPresetCount] = {{768, 576, "- TV PAL"},
                                                  {640, 480, "- TV NTSC"},
                                                  {1024, 576, "- TV Wide"},
                                                  {1280, 720, "- HD 720p"},
                                                  {1920, 1080, "- HD 1080p"}};

// The text sits 2 lower than y so that it lines up with the input created at the same y.
void Label(LWindow* w, int32_t id, const char* text, int x, int y, int width) {
  w->CreateStaticText(id, text);
  w->MoveControl(id, x, y + 2, width, 21);
}

// Shared by both layouts. The last row starts at y + 90 and is 21 high, so the block ends at y +
// 111: from 88 it reaches 199, clear of the next row at 208.
void CreateSizeRows(LWindow* w, int y, int listWidth) {
  Label(w, kPresetsLabel, "Output presets:", 40, y, 150);
  w->CreatePullDownListAt(D::kPresets, 200, float(y), float(listWidth), 21);
  Label(w, kWidthLabel, "Width:", 40, y + 30, 150);
  w->CreateInputUpDownAt(D::kWidth, LTextInputFlags{}, 200, float(y + 30), 120);
  Label(w, kHeightLabel, "Height:", 40, y + 60, 150);
  w->CreateInputUpDownAt(D::kHeight, LTextInputFlags{}, 200, float(y + 60), 120);
  w->CreateCheckBoxAt(D::kKeepAspect, "Keep Aspect Ratio", 40, float(y + 90), 300, 21);
}

void CreateTimeLapseRows(LWindow* w, int y) {
  w->CreateCheckBoxAt(D::kTimeLapse, "Enable Time-lapse", 18, float(y), 300, 21);
  Label(w, kIntervalLabel, "Capture One Frame Every:", 40, y + 26, 160);
  w->CreateInputUpDownAt(D::kInterval, LTextInputFlags{}, 200, float(y + 26), 100);
  w->CreatePullDownListAt(D::kUnit, 310, float(y + 26), 150, 21);
}

// Has the signature ShowModal needs for its creation function, as does CreateScreenControls. Only
// this layout offers the crop or shrink choice and a typed frame rate.
void CreateDeviceControls(LWindow* w, unsigned, unsigned, int withNativeWindow) {
  w->CreateCheckBoxAt(D::kResize, "Resize Video", 18, 10, 400, 21);
  // Opens the group before its two buttons are created, so that crop and shrink exclude each
  // other.
  w->BeginRadioGroup();
  w->CreateRadioButtonAt(D::kCrop, "Crop the video to the selected size", 40, 36, 420, 21);
  w->CreateRadioButtonAt(D::kShrink, "Shrink or enlarge the video to the selected size", 40, 60, 420, 21);
  CreateSizeRows(w, 88, 262);
  w->CreateCheckBoxAt(D::kChangeFrameRate, "Change Frame Rate", 18, 208, 400, 21);
  Label(w, kFrameRateLabel, "Frame Rate:", 40, 234, 150);
  w->CreateInputUpDownAt(D::kFrameRate, LTextInputFlags{}, 200, 234, 120);
  CreateTimeLapseRows(w, 264);
  if (withNativeWindow) {
    w->CreateSeparatorAt(9501, 18, 338, 444);
    w->CreateOKCancelHelpButtons();
  }
}

// The screen layout can only scale, never crop, and takes whole frame rates from a slider of 1 to
// 60 where the device layout takes a typed rate of 1 to 30.
void CreateScreenControls(LWindow* w, unsigned, unsigned, int withNativeWindow) {
  w->CreateCheckBoxAt(D::kResize, "Shrink or enlarge the video to the selected size", 18, 10, 480, 21);
  CreateSizeRows(w, 40, 294);
  Label(w, kSliderLabel, "Limit Frame Rate:", 18, 160, 170);
  w->CreateTrackBarAt(D::kFrameRateSlider, "", 200, 160, 220, 1, 60);
  w->SetTrackBarThumbSize(D::kFrameRateSlider, 5);
  Label(w, D::kFrameRateValue, "", 430, 160, 70);
  Label(w, kTip, "Tip: 24 FPS is the universally accepted film frame rate", 18, 186, 476);
  CreateTimeLapseRows(w, 214);
  if (withNativeWindow) {
    w->CreateSeparatorAt(9501, 18, 294, 476);
    w->CreateOKCancelHelpButtons();
  }
}

const char kWarnKey[] = "WarnFrameCaptureRate";

// The output format of the current capture kind, loaded from its section.
int LoadOutputFormat(VideoOutputSettings& settings, char* text) {
  SettingsGetOutputFormat(text);
  char section[260];
  SettingsGetCaptureModeSection(section);
  // Only text with a leading dot is looked up as an extension. Other text, such as an empty one,
  // gives -1 and leaves settings as constructed, while the caller still gets the text for its
  // preset lookup.
  const int id = text[0] == '.' ? GetVideoFormatFromExtension(text) : -1;
  if (id >= 0) settings.SetFormat(id, section);
  return id;
}

}  // namespace

// Compares a/b with c/d by cross-multiplying, which avoids dividing by zero. A relatively wider
// source takes the full width c: 1280x720 in 640x480 gives 640x360. Otherwise it takes the full
// height d: 640x480 in 1280x720 gives 960x720. Fractions are cut off. The inputs are passed by
// value, so a caller may hand in the same variables as outputs.
void FitSizeKeepingAspect(int a, int b, int c, int d, int* width, int* height) {
  if (a == c && b == d) {
    *width = a;
    *height = b;
    return;
  }
  // Multiplying as unsigned makes an overflow wrap instead of being undefined; the casts back keep
  // the comparison signed.
  if (int32_t(uint32_t(a) * uint32_t(d)) > int32_t(uint32_t(c) * uint32_t(b))) {
    *width = c;
    *height = a != 0 ? int(float(c) * float(b) / float(a)) : d;
  } else {
    *width = b != 0 ? int(float(a) * float(d) / float(b)) : c;
    *height = d;
  }
}

// The cases go from the most specific to the fallback, and the first match wins. A null source
// with a format that fixes nothing yields 0 x 0.
void GetOutputFixedFrameSize(const LVideoFormat* source, int* width, int* height, char* label) {
  VideoOutputSettings settings;
  char text[260];
  const int id = LoadOutputFormat(settings, text);
  label[0] = 0;
  if (id == kLOutputFormat3GP && settings.gp3VideoCodec == kLCodecH263) {
    *width = settings.gp3Width;
    *height = settings.gp3Height;
    snprintf(label, 260, "- 3GP");
    return;
  }
  if (id == kLOutputFormatDV) {
    *width = 720;
    *height = settings.dvPal ? 576 : 480;
    snprintf(label, 260, "%s", settings.dvPal ? "- DV PAL" : "- DV NTSC");
    return;
  }
  const int preset = SettingsGetFormatId(text);
  // The range check comes first because GetDevicePreset is called with an index, and text that
  // names no preset must fall through to the source size.
  if (const DevicePreset* p = preset >= 0 && preset < kDevicePresetCount ? GetDevicePreset(preset) : nullptr) {
    *width = p->width;
    *height = p->height;
    snprintf(label, 260, "%s", p->displayName);
    return;
  }
  *width = source ? source->GetWidth() : 0;
  *height = source ? source->GetHeight() : 0;
}

double GetOutputFixedFrameRate(const LVideoFormat* source) {
  VideoOutputSettings settings;
  char text[260];
  const int id = LoadOutputFormat(settings, text);
  // 24000/1001 is the film rate of about 23.976, and 30000/1001 below is the NTSC rate of about
  // 29.97.
  if (id == kLOutputFormatMPG) return 24000.0 / 1001.0;
  if (id == kLOutputFormatDV) return settings.dvPal ? 25.0 : 30000.0 / 1001.0;
  if (SettingsGetFormatId(text) == 39) return GetDevicePreset(39)->fixedFrameRate;
  return source ? source->GetFrameRate() : 0.0;
}

void WarnNoAudioWithTimeLapse(LWindow* owner, const char* text) {
  char value[260] = {};
  _LUserSettingGetString("Settings", kWarnKey, "", value);
  // A missing key reads as an empty value and counts as not suppressed, as does a value starting
  // with '0'.
  bool suppressed = value[0] != 0 && value[0] != '0';
  if (!suppressed)
    LMessageBoxDontShowAgain(owner ? owner->GetHandle() : nullptr, text, "No Audio", "Do not show this message again.",
                             &suppressed, "OK");
  // Written on each call, so the key exists after the first notice: "0" lets the notice come back,
  // and "1" set by the ticked box is simply stored again.
  SettingsStoreText("Settings", kWarnKey, suppressed ? "1" : "0");
}

// --- the dialogs ---

VideoOutputOptionsDialog::VideoOutputOptionsDialog(const LVideoFormat* source, bool resizeAllowed,
                                                   bool frameRateAllowed, bool screen, const char* title,
                                                   const char* helpTopic)
    : m_resizeAllowed(resizeAllowed),
      m_frameRateAllowed(frameRateAllowed),
      m_screen(screen),
      m_title(title),
      m_helpTopic(helpTopic),
      m_captureMode(SettingsGetCaptureMode()) {
  // The source is copied, so the caller's object need not outlive the constructor. Without a valid
  // one, 768x576 stands in, because the aspect and size code works from m_source.
  if (source) m_source = *source;
  if (!m_source.IsValid()) m_source.SetImageFormat(LImageFormat(0, 768, 576));
}

bool VideoOutputOptionsDialog::ShowModal(LWindow* parent) {
  const LDialogGenData data(m_title, m_screen ? 512 : 480, m_screen ? 347 : 391,
                            m_screen ? CreateScreenControls : CreateDeviceControls, true);
  // The creation function and dialog size both follow m_screen, and OnCreate must pick the
  // matching Init function, since each one addresses controls that only its own layout creates.
  return DoModal(parent ? parent->GetHandle() : nullptr, data);
}

void VideoOutputOptionsDialog::OnCreate() {
  EditOutputSettings options;
  SettingsGetVideoOutputOptions(&options, m_captureMode);
  if (m_screen)
    InitScreen(options);
  else
    InitDevice(options);
  SetDefaultButton(static_cast<int32_t>(kLCommandOK));
  CenterOnParent();
}

// Used when the format does not allow resizing. The list then holds a single row with the fixed
// size, and UpdateControls keeps the size controls disabled because m_resizeAllowed is false.
void VideoOutputOptionsDialog::FillFixedSize() {
  int width = 0, height = 0;
  char label[260], text[300];
  GetOutputFixedFrameSize(&m_source, &width, &height, label);
  snprintf(text, sizeof(text), "%d x %d %s", width, height, label);
  // The desktop size is known only to the screen dialog, where InitScreen reads it before calling
  // ShowSize.
  if (m_screen && (width > m_desktopWidth || height > m_desktopHeight)) {
    char message[400];
    snprintf(message, sizeof(message), "%s Preset resolution is larger than %d x %d Monitor resolution", text,
             m_desktopWidth, m_desktopHeight);
    LMessageBoxInfo info(GetHandle(), message, "Larger Preset Resolution");
    LMessageBox(info);
  }
  SetInputUpDownValue(kWidth, width);
  SetInputUpDownValue(kHeight, height);
  AddPullDownListItem(kPresets, text);
  SelectPullDownListItem(kPresets, 0);
  EnableControl(kResize, false);
}

// The stored size when resizing is on (the source's otherwise) with its
// preset, or the size the output format fixes.
void VideoOutputOptionsDialog::ShowSize(const EditOutputSettings& options) {
  if (!m_resizeAllowed) {
    FillFixedSize();
    return;
  }
  SetCheck(kResize, options.resize);
  // A stored width of 0 means that no size has been saved yet, so the source size is shown even
  // with resizing on.
  const bool stored = options.resize && options.width != 0;
  const int width = stored ? options.width : m_source.GetWidth();
  const int height = stored ? options.height : m_source.GetHeight();
  for (const SizePreset& p : kSizePresets) {
    char text[260];
    snprintf(text, sizeof(text), "%d x %d %s", p.width, p.height, p.label);
    AddPullDownListItem(kPresets, text);
  }
  // Must follow the loop above: the selection goes by row index, and an unlisted size is appended
  // as row 5 behind the five presets.
  SelectSizePresetItem(width, height);
  SetCheck(kKeepAspect, options.keepAspectRatio);
  SetInputUpDownValue(kWidth, width);
  SetInputUpDownValue(kHeight, height);
}

void VideoOutputOptionsDialog::InitDevice(const EditOutputSettings& options) {
  // Held while the fields are filled, so that setting one side cannot recompute the other from the
  // aspect ratio.
  m_guard = true;
  SetInputUpDownRange(kWidth, 1, 1920, 16);
  SetInputUpDownRange(kHeight, 1, 1080, 1);
  // A resizeType of 1 means crop and other values mean shrink; OnOK writes 1 and 0 back in the
  // same sense.
  if (m_resizeAllowed) CheckRadioButton(kCrop, kShrink, options.resizeType == 1 ? kCrop : kShrink);
  ShowSize(options);
  m_frameRateInput.m_decimalPlaces = 2;
  m_frameRateInput.Attach(this, kFrameRate);
  m_frameRateInput.SetDecimalPlaces(this, 2);
  if (m_frameRateAllowed) {
    SetCheck(kChangeFrameRate, options.changeFrameRate);
    m_frameRateInput.SetMin(1);
    m_frameRateInput.SetMax(30);
    m_frameRateInput.SetValue(this, std::max(1.0, options.frameRate));
  } else {
    EnableControl(kChangeFrameRate, false);
    // The fixed rate is only displayed, so the limit of 30 does not apply; a 60 FPS source fits
    // under this one.
    m_frameRateInput.SetMax(1000);
    m_frameRateInput.SetValue(this, GetOutputFixedFrameRate(&m_source));
  }
  InitTimeLapse(options);
  m_guard = false;
}

void VideoOutputOptionsDialog::InitScreen(const EditOutputSettings& options) {
  // Has to come first: the ranges below and the size check in FillFixedSize use the desktop size.
  // A desktop smaller than 1920x1080 still leaves those as the upper limits.
  LGetDisplaySize(0, m_desktopWidth, m_desktopHeight);
  SetInputUpDownRange(kWidth, 1, std::max(m_desktopWidth, 1920), 16);
  SetInputUpDownRange(kHeight, 1, std::max(m_desktopHeight, 1080), 1);
  ShowSize(options);
  SetTrackBarRange(kFrameRateSlider, 1, 60);
  if (m_frameRateAllowed) {
    // The slider holds whole numbers, so a stored 29.97 shows as 29, and values below 1 are raised
    // to 1.
    SetTrackBarPos(kFrameRateSlider, int(std::max(1.0, options.frameRate)));
  } else {
    for (int32_t id : {int32_t(kFrameRateSlider), int32_t(kSliderLabel), int32_t(kFrameRateValue)})
      EnableControl(id, false);
    SetTrackBarPos(kFrameRateSlider, int(GetOutputFixedFrameRate(&m_source)));
  }
  UpdateFrameRateLabel();
  InitTimeLapse(options);
}

// The interval is stored in seconds, and the unit separately as 0, 1 or 2 for seconds, minutes or
// hours. With 120 stored and unit 1, the field shows 2. ReadTimeLapse does the reverse on OK.
void VideoOutputOptionsDialog::InitTimeLapse(const EditOutputSettings& options) {
  SetCheck(kTimeLapse, options.timeLapse);
  char section[260];
  SettingsGetOutputSectionName(m_captureMode, section);
  int unit = LUserSettingGetInt(section, "ScaleMode", 1);
  double interval = options.exposureRate;
  if (unit == 1) interval /= 60.0;
  if (unit == 2) interval /= 3600.0;
  AddPullDownListItem(kUnit, "Second(s)");
  AddPullDownListItem(kUnit, "Minute(s)");
  AddPullDownListItem(kUnit, "Hour(s)");
  if (unit >= 0 && unit <= 2) SelectPullDownListItem(kUnit, unit);
  const int top = m_screen ? 30 : 100;
  SetInputUpDownRange(kInterval, 1, top, 1);
  // The fraction is dropped before clamping, so 90 seconds shown in minutes becomes 1, and an
  // interval under one unit also shows as 1.
  const long whole = std::lround(std::trunc(interval));
  SetInputUpDownValue(kInterval, int(std::clamp<long>(whole, 1, top)));
}

void VideoOutputOptionsDialog::UpdateFrameRateLabel() {
  char text[32];
  snprintf(text, sizeof(text), "%d FPS", GetTrackBarPos(kFrameRateSlider));
  SetStaticText(kFrameRateValue, text);
}

void VideoOutputOptionsDialog::UpdateControls() {
  // The size controls need both the format's permission and the ticked box, so a locked dialog
  // keeps them disabled.
  const bool size = m_resizeAllowed && GetCheck(kResize);
  for (int32_t id : {int32_t(kCrop), int32_t(kShrink), int32_t(kPresets), int32_t(kPresetsLabel), int32_t(kWidth),
                     int32_t(kWidthLabel), int32_t(kHeight), int32_t(kHeightLabel), int32_t(kKeepAspect)})
    EnableControl(id, size);
  if (!m_screen) {
    const bool rate = m_frameRateAllowed && GetCheck(kChangeFrameRate);
    EnableControl(kFrameRate, rate);
    EnableControl(kFrameRateLabel, rate);
  }
  const bool lapse = GetCheck(kTimeLapse);
  for (int32_t id : {int32_t(kInterval), int32_t(kIntervalLabel), int32_t(kUnit)}) EnableControl(id, lapse);
}

// A size equal to a preset selects that row and leaves an earlier custom row where it is. Another
// size replaces the custom row, which keeps the list at no more than kPresetCount + 1 rows.
void VideoOutputOptionsDialog::SelectSizePresetItem(int width, int height) {
  for (int i = 0; i < kPresetCount; ++i) {
    if (kSizePresets[i].width == width && kSizePresets[i].height == height) {
      SelectPullDownListItem(kPresets, i);
      return;
    }
  }
  if (GetPullDownListCount(kPresets) > kPresetCount) DeletePullDownListItem(kPresets, kPresetCount);
  char text[260];
  snprintf(text, sizeof(text), "%d x %d %s", width, height, "- Custom Preset");
  SelectPullDownListItem(kPresets, AddPullDownListItem(kPresets, text));
}

// Takes the size from the text of the selected row, so custom rows work like presets. With the
// aspect box ticked, the size is remembered and then fitted: for a 1280x720 source, 640x480
// becomes 640x360. Unticking the box brings 640x480 back.
void VideoOutputOptionsDialog::ApplySizePresetItem() {
  char text[260] = {};
  GetPullDownListSelectedText(kPresets, text);
  int width = 0, height = 0;
  // Parsing stops after the second number, so the label behind it does no harm. With no usable
  // text, both sides become 0.
  if (sscanf(text, "%d x %d", &width, &height) != 2) width = height = 0;
  if (GetCheck(kKeepAspect)) {
    m_latched = true;
    m_latchedWidth = width;
    m_latchedHeight = height;
    FitSizeKeepingAspect(m_source.GetWidth(), m_source.GetHeight(), width, height, &width, &height);
  } else if (m_latched) {
    width = m_latchedWidth;
    height = m_latchedHeight;
    m_latched = false;
  }
  // The previous state is put back instead of false, so a caller that already holds the guard
  // keeps it.
  const bool guard = m_guard;
  m_guard = true;
  SetInputUpDownValue(kWidth, width);
  SetInputUpDownValue(kHeight, height);
  m_guard = guard;
  SelectSizePresetItem(width, height);
}

void VideoOutputOptionsDialog::OnCommand(uint32_t command, uint32_t detail) {
  const bool visible = IsVisible();
  switch (command) {
    case kWidth:
    case kHeight: {
      if (!visible) break;
      const bool widthChanged = command == uint32_t(kWidth);
      // The changed side drives the other through the source's aspect ratio. For 1280x720, a width
      // of 1000 gives 562.5, cut to 562. The zero test protects the division, and the guard keeps
      // the new value from driving the first side in turn.
      if (!m_guard && GetCheck(kKeepAspect) && (widthChanged ? m_source.GetWidth() : m_source.GetHeight()) != 0) {
        m_guard = true;
        if (widthChanged)
          SetInputUpDownValue(kHeight, std::min(1080, int(double(m_source.GetHeight()) * GetInputUpDownValue(kWidth) /
                                                          m_source.GetWidth())));
        else
          SetInputUpDownValue(kWidth, std::min(1920, int(double(m_source.GetWidth()) * GetInputUpDownValue(kHeight) /
                                                         m_source.GetHeight())));
        m_guard = false;
      }
      SelectSizePresetItem(GetInputUpDownValue(kWidth), GetInputUpDownValue(kHeight));
      break;
    }
    case kPresets:
      // A picked preset is meant exactly as listed, so the aspect box is cleared and the
      // remembered size dropped before it is applied; otherwise the old size would be restored
      // over it.
      SetCheck(kKeepAspect, false);
      m_latched = false;
      ApplySizePresetItem();
      break;
    case kResize:
    case kKeepAspect:
      ApplySizePresetItem();
      break;
    case kFrameRateSlider:
      UpdateFrameRateLabel();
      break;
    default:
      break;
  }
  // Commands handled above are passed on as well, together with those that have no case here, such
  // as OK and Cancel.
  LWindow::OnCommand(command, detail);
}

bool VideoOutputOptionsDialog::ReadTimeLapse(EditOutputSettings& options) {
  options.timeLapse = GetCheck(kTimeLapse);
  // With time-lapse off, the stored interval and unit stay as they are for the next time it is
  // turned on.
  if (!options.timeLapse) return true;
  char text[260] = {};
  GetEditText(kIntervalText, text);
  double interval = 0;
  // Written as a negated comparison so that a typed "nan" is refused along with zero and negative
  // numbers.
  if (sscanf(text, "%lf", &interval) != 1 || !(interval > 0)) {
    ShowBubbleTip(GetBubbleTip(), kIntervalText, "Invalid exposure time between frames specified");
    return false;
  }
  // Comes after the check, so a rejected interval does not bring up the notice.
  WarnNoAudioWithTimeLapse(this, "No audio will be captured with Enable Time-lapse turned on");
  int unit = GetPullDownListSelection(kUnit);
  unit = unit < 0 ? 0 : unit;
  char section[260];
  SettingsGetOutputSectionName(m_captureMode, section);
  SettingsStoreInt(section, "ScaleMode", unit);
  // Each unit is 60 times the one before: 2 minutes is 2 * 60 = 120 seconds, and 1 hour is 1 *
  // 3600.
  options.exposureRate = interval * std::pow(60.0, unit);
  return true;
}

bool VideoOutputOptionsDialog::OnOK() {
  EditOutputSettings options;
  // Starts from the stored options, so whatever the dialog does not touch, such as a frame rate it
  // may not change, is written back unaltered.
  SettingsGetVideoOutputOptions(&options, m_captureMode);
  if (m_screen) {
    if (m_resizeAllowed) {
      options.resize = GetCheck(kResize);
      options.keepAspectRatio = GetCheck(kKeepAspect);
      if (options.resize) {
        options.width = GetInputUpDownValue(kWidth);
        options.height = GetInputUpDownValue(kHeight);
      }
    } else {
      options.resize = options.keepAspectRatio = false;
    }
    // The slider limit has no check box of its own, so the flag is set each time OK is pressed.
    options.changeFrameRate = true;
    if (m_frameRateAllowed) options.frameRate = GetTrackBarPos(kFrameRateSlider);
  } else {
    if (m_frameRateAllowed) {
      options.changeFrameRate = GetCheck(kChangeFrameRate);
      if (options.changeFrameRate) {
        char text[260] = {};
        GetEditText(kFrameRateText, text);
        double rate = 0;
        char message[260];
        if (sscanf(text, "%lf", &rate) != 1) {
          ShowBubbleTip(GetBubbleTip(), kFrameRateText, "Invalid framerate specified");
          return false;
        }
        if (rate < 1 || rate > 30) {
          snprintf(message, sizeof(message),
                   rate < 1 ? "Frame rate must be at least %.0f FPS" : "Frame rate must be at most %.0f FPS",
                   rate < 1 ? 1.0 : 30.0);
          ShowBubbleTip(GetBubbleTip(), kFrameRateText, message);
          return false;
        }
        options.frameRate = rate;
      }
    }
    if (m_resizeAllowed) {
      options.resize = GetCheck(kResize);
      options.keepAspectRatio = GetCheck(kKeepAspect);
      options.resizeType = GetCheck(kShrink) ? 0 : 1;
      // Rounded up to a multiple of 4 in width and of 2 in height: 1001x563 is stored as 1004x564.
      // The screen branch stores the size as entered.
      options.width = (GetInputUpDownValue(kWidth) + 3) / 4 * 4;
      options.height = (GetInputUpDownValue(kHeight) + 1) / 2 * 2;
    } else {
      options.resize = options.keepAspectRatio = false;
    }
  }
  // Last of the checks, because it may show the notice and store the unit; a bad frame rate has
  // already returned by then with nothing written. Returning false leaves the dialog open with the
  // bubble at the field.
  if (!ReadTimeLapse(options)) return false;
  SettingsSetVideoOutputOptions(m_captureMode, &options);
  return true;
}

void VideoOutputOptionsDialog::OnHelp(uint32_t, uint32_t) { LOpenOnlineHelp(m_helpTopic); }

bool OpenVideoOutputOptions(LWindow* parent, const LVideoFormat* source) {
  char format[260];
  SettingsGetOutputFormat(format);
  const bool resize = SettingsIsResizeAllowed(format);
  const bool rate = SettingsIsFrameRateChangeAllowed(format);
  // The dialogs are temporaries, which is enough because ShowModal returns only after the dialog
  // has ended. Modes 2 and 4 share the device variant.
  switch (SettingsGetCaptureMode()) {
    case 0:
      return VideoOutputOptionsScreenDialog(source, resize, rate).ShowModal(parent);
    case 1:
      return VideoOutputOptionsNetworkDialog(source, resize, rate).ShowModal(parent);
    case 2:
    case 4:
      return VideoOutputOptionsDeviceDialog(source, resize, rate).ShowModal(parent);
    default:
      return false;
  }
}
