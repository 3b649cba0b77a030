// The "Video Output Options" dialog of the formats without an encoder
// dialog of their own: resize (optionally at a fixed aspect ratio), a
// limited frame rate and time-lapse capture.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "app/options/app_settings.h"
#include "app/options/encoder_dialogs.h"
#include "app/options/video_output_options_dialog.h"
#include "core/settings/settings.h"

namespace {

using E = EditOutputOptionsDialog;
const char kSettings[] = "Settings";
// The order matches the items OnCreate adds to the ratio list, because Couple uses the selected
// index to look up the ratio here. A new ratio needs an entry in both places and a wider index
// test in Couple.
const double kRatios[] = {4.0 / 3.0, 16.0 / 9.0, 7.0 / 3.0};

// The literal ids 105, 108, 117 and 125 belong to labels. UpdateControls uses 108 and 117 as the
// ends of id ranges, so renumbering a label changes which controls get enabled. The button row is
// made only when withNativeWindow is nonzero.
void CreateEditOutputControls(LWindow* w, unsigned, unsigned, int withNativeWindow) {
  const EncoderDialogRow row{30, 260, 120};
  w->CreateCheckBoxAt(E::kResize, "Resize Video", 18, 10, 400, 21);
  row.Label(w, 105, "Width:", 40);
  w->CreateInputUpDownAt(E::kWidth, LTextInputFlags{}, 260, 40, 120);
  row.Label(w, 108, "Height:", 70);
  w->CreateInputUpDownAt(E::kHeight, LTextInputFlags{}, 260, 70, 120);
  w->CreateCheckBoxAt(E::kConstrain, "Constrain Aspect Ratio", 30, 100, 222, 21);
  w->CreatePullDownListAt(E::kRatio, 260, 100, 300, 21);
  w->CreateCheckBoxAt(E::kLimitFrameRate, "Limit Frame Rate", 18, 134, 400, 21);
  row.Label(w, 117, "Frames Per Second:", 164);
  w->CreateInputUpDownAt(E::kFrameRate, LTextInputFlags{}, 260, 164, 120);
  w->CreateCheckBoxAt(E::kTimeLapse, "Enable Time-lapse", 18, 198, 400, 21);
  row.Label(w, 125, "Capture One Frame Every:", 228);
  w->CreateInputUpDownAt(E::kInterval, LTextInputFlags{}, 260, 228, 120);
  w->CreatePullDownListAt(E::kUnit, 390, 228, 170, 21);
  if (withNativeWindow) EncoderDialogCreateButtons(w, 600, 329, 0);
}

// Seconds in one unit, by the index of the unit list: 1 is minutes, 2 is hours, and any other
// value counts as seconds.
double UnitFactor(int unit) { return unit == 1 ? 60.0 : unit == 2 ? 3600.0 : 1.0; }

}  // namespace

// The caller's record is edited in place and must outlive the dialog. fixedFrameRate is shown only
// when the frame rate can't be changed.
EditOutputOptionsDialog::EditOutputOptionsDialog(EditOutputSettings& record, bool frameRateChangeable,
                                                 double fixedFrameRate)
    : m_record(record), m_frameRateChangeable(frameRateChangeable), m_fixedFrameRate(fixedFrameRate) {}

// The size is repeated in the button row call of CreateEditOutputControls; change both together.
bool EditOutputOptionsDialog::DoModal(LWindow* parent) {
  return RunDialog(parent, "Video Output Options", 600, 329, CreateEditOutputControls);
}

void EditOutputOptionsDialog::OnCreate() {
  // While this is set Couple returns without touching the fields, so filling in width and height
  // one after the other can't make the first recompute the second.
  m_busy = true;
  SetCheck(kResize, m_record.resize);
  SetInputUpDownRange(kWidth, 1, 3840, 1);
  SetInputUpDownRange(kHeight, 1, 3840, 1);
  SetInputUpDownValue(kWidth, m_record.width);
  SetInputUpDownValue(kHeight, m_record.height);
  AddPullDownListItem(kRatio, "4:3 (Standard TV)");
  AddPullDownListItem(kRatio, "16:9 (Widescreen TV)");
  AddPullDownListItem(kRatio, "21:9 (Ultra-widescreen TV)");
  SetCheck(kConstrain, m_record.keepAspectRatio);
  int ratio = 0;
  // A height of 0 would make the division meaningless, so the list then stays at 4:3.
  if (m_record.height != 0) {
    const double shown = double(m_record.width) / double(m_record.height);
    // Picks the listed ratio within 0.01 of the stored size: 1366 x 768 is 1.7786, close enough to
    // 1.7778 for 16:9. A size near none of them, such as 1280 x 1024 (1.25), leaves item 0.
    for (int i = 2; i >= 0; --i)
      if (std::fabs(kRatios[i] - shown) <= 0.01) ratio = i;
  }
  SelectPullDownListItem(kRatio, ratio);
  SetCheck(kLimitFrameRate, m_frameRateChangeable && m_record.changeFrameRate);
  SetCheck(kTimeLapse, m_record.timeLapse);
  AddPullDownListItem(kUnit, "Seconds");
  AddPullDownListItem(kUnit, "Minutes");
  AddPullDownListItem(kUnit, "Hours");
  int unit = LUserSettingGetInt(kSettings, "ScaleMode", 1);
  // A stored unit outside the list falls back to minutes.
  if (unit < 0 || unit > 2) unit = 1;
  SelectPullDownListItem(kUnit, unit);
  // OnOK stores the exposure time in seconds, so it is divided back into the shown unit: 120 with
  // Minutes selected appears as 2.00. With time-lapse off the number is shown as stored.
  const double interval = m_record.timeLapse ? m_record.exposureRate / UnitFactor(unit) : m_record.exposureRate;
  char text[64];
  m_frameRateInput.m_decimalPlaces = 2;
  m_frameRateInput.m_min = 1.0;
  m_frameRateInput.m_max = 1000000.0;
  m_frameRateInput.Attach(this, kFrameRate);
  // A stored rate below the minimum is shown as 1.00; a fixed-rate format shows its own rate
  // instead.
  snprintf(text, sizeof(text), "%.2lf",
           m_frameRateChangeable ? (m_record.frameRate > 1.0 ? m_record.frameRate : 1.0) : m_fixedFrameRate);
  SetEditText(kFrameRateText, text);
  m_intervalInput.m_step = 1.0;
  m_intervalInput.m_min = 1.0;
  m_intervalInput.Attach(this, kInterval);
  snprintf(text, sizeof(text), "%.2lf", interval);
  SetEditText(kIntervalText, text);
  // Written to a member rather than a local buffer, so the text the tips point to outlives this
  // call.
  snprintf(m_fixedTip, sizeof(m_fixedTip), "The current format only supports a fixed framerate of %.2lf FPS",
           m_fixedFrameRate);
  const LControlToolTipEntry tips[] = {
      {kResize, "Check this to resize the output video (ie change its resolution)"},
      {kWidth, "This is the new width of the output video."},
      {kHeight, "This is the new height of the output video."},
      {kLimitFrameRate, m_frameRateChangeable ? "Check this to change how many frames per second the video is played "
                                                "at (a standard movie is shown at 24 fps)"
                                              : m_fixedTip},
      {kFrameRate, m_frameRateChangeable ? "This is the new framerate the output video will have" : m_fixedTip},
      {kInterval, "This is the exposure time between frames."},
  };
  // Cleared before FinishInit, which may run the test hook; the hook then meets a dialog whose
  // width and height already follow each other.
  m_busy = false;
  FinishInit(tips, int(std::size(tips)));
}

void EditOutputOptionsDialog::UpdateControls() {
  const bool resize = GetCheck(kResize);
  // Relies on consecutive ids: the range runs from the width field to the Height label and takes
  // in what lies between.
  for (int32_t id = kWidth; id <= 108; ++id) EnableControl(id, resize);
  EnableControl(kConstrain, resize);
  EnableControl(kRatio, resize && GetCheck(kConstrain));
  EnableControl(kLimitFrameRate, m_frameRateChangeable);
  const bool rate = m_frameRateChangeable && GetCheck(kLimitFrameRate);
  for (int32_t id = kFrameRate; id <= 117; ++id) EnableControl(id, rate);
  const bool lapse = GetCheck(kTimeLapse);
  for (int32_t id = kInterval; id <= kUnit; ++id) EnableControl(id, lapse);
}

// Brings both sizes into 1 to 3840 and, with the aspect ratio constrained, recomputes the side the
// user did not change.
void EditOutputOptionsDialog::Couple(bool widthChanged) {
  int width = GetInputUpDownValue(kWidth);
  int height = GetInputUpDownValue(kHeight);
  width = width < 1 ? 1 : width > 3840 ? 3840 : width;
  height = height < 1 ? 1 : height > 3840 ? 3840 : height;
  // Setting the fields below can come back here as a command; the flag stops that second round
  // from recomputing the side just edited.
  if (m_busy) return;
  m_busy = true;
  if (GetCheck(kConstrain)) {
    const int item = GetPullDownListSelection(kRatio);
    // Item 0 and no selection both mean 4:3.
    const double r = item == 1 || item == 2 ? kRatios[item] : kRatios[0];
    bool done = false;
    if (widthChanged) {
      int h = int(width / r + 0.5);
      // OnOK refuses odd heights, so a computed one is rounded up: width 852 at 16:9 gives 479.25,
      // then 479, then 480.
      if (h % 2) ++h;
      if (h <= 3840) {
        height = h;
        done = true;
      }
    }
    // The height leads here: 1080 at 16:9 gives a width of 1920.
    if (!done) width = int(r * height + 0.5);
  }
  SetInputUpDownValue(kWidth, width);
  SetInputUpDownValue(kHeight, height);
  m_busy = false;
}

void EditOutputOptionsDialog::OnCommand(uint32_t command, uint32_t detail) {
  // Ticking the constraint or picking another ratio keeps the width and recomputes the height.
  if (command == uint32_t(kWidth) || command == uint32_t(kConstrain) || command == uint32_t(kRatio))
    Couple(true);
  else if (command == uint32_t(kHeight))
    Couple(false);
  LWindow::OnCommand(command, detail);
}

bool EditOutputOptionsDialog::OnOK() {
  m_record.resize = GetCheck(kResize);
  if (m_record.resize) {
    const int width = GetInputUpDownValue(kWidth);
    const int height = GetInputUpDownValue(kHeight);
    // Both sizes are tested before either is stored, so a refused height can't leave a new width
    // beside the old height.
    if (width % 2) return Refuse(kWidthText, "Width must be an even number");
    if (height % 2) return Refuse(kHeightText, "Height must be an even number");
    m_record.width = width;
    m_record.height = height;
    m_record.keepAspectRatio = GetCheck(kConstrain);
  }
  m_record.timeLapse = GetCheck(kTimeLapse);
  m_record.changeFrameRate = m_frameRateChangeable && GetCheck(kLimitFrameRate);
  char text[260] = {};
  if (m_record.changeFrameRate) {
    GetEditText(kFrameRateText, text);
    double rate = 0;
    // The negated comparison also refuses NaN, which sscanf accepts as a number.
    if (sscanf(text, "%lf", &rate) != 1 || !(rate <= 1000000.0))
      return Refuse(kFrameRateText, "Invalid framerate specified");
    m_record.frameRate = rate;
    if (rate < 1.0) {
      char message[260];
      snprintf(message, sizeof(message), "Frame rate must be at least %.0f FPS", 1.0);
      return Refuse(kFrameRateText, message);
    }
  }
  if (m_record.timeLapse) {
    GetEditText(kIntervalText, text);
    double interval = 0;
    // Refuses zero, negative numbers and NaN.
    if (sscanf(text, "%lf", &interval) != 1 || !(interval > 0))
      return Refuse(kIntervalText, "Invalid exposure time between frames specified");
    WarnNoAudioWithTimeLapse(this, "No audio will be captured with Frame Capture Rate turned on");
    int unit = GetPullDownListSelection(kUnit);
    // No selection counts as minutes. The unit is remembered as a setting, apart from the record,
    // and OnCreate reads it the next time.
    unit = unit < 0 ? 1 : unit;
    SettingsStoreInt(kSettings, "ScaleMode", unit);
    // Stored in seconds whatever the unit: 1.5 minutes becomes 90.
    m_record.exposureRate = interval * UnitFactor(unit);
  }
  return true;
}

void EditOutputOptionsDialog::OnHelp(uint32_t, uint32_t) { LOpenOnlineHelp("10070"); }
