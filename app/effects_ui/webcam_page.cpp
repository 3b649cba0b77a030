/*
 * Keeps the webcam overlay's settings in step between the page's controls, the members and section
 * "WebcamOverlay". A change of alignment, margin or size arrives in OnCommand, goes through Apply
 * into the members and through Save into the section, and then applyPlacement tells the main
 * window. Camera work is put off to kCameraTimer: OnTimer checks access, lets RefreshCamera read
 * the lists, decides whether the overlay may stay on and hands the camera over. m_created guards
 * code that needs the controls, m_devicesLoaded code that needs the attached chooser, and
 * m_choiceOnly tells OnTimer why the timer was armed.
 */
#include "app/effects_ui/webcam_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "app/options/app_settings.h"
#include "core/settings/settings.h"
#include "gui/controls/controls.h"
#include "media/video/camera_device.h"

namespace {

const char kSection[] = "WebcamOverlay";

// The mode is read afresh at each call, so a changed capture mode takes effect at the next
// UpdateControls or timer run, not by itself.
bool CaptureModeTakesOverlay() {
  const int mode = SettingsGetCaptureMode();
  return mode != 2 && mode != 4;
}

}  // namespace

WebcamOverlaySettingsPanel::WebcamOverlaySettingsPanel(const WebcamOverlayPageActions& actions) : m_actions(actions) {
  for (const char* section :
       {"GetCrossbarFilter", "GetTunerFilter", "IsDVCamera", "CaptureDeviceType", "DVCameraType", "WebcamType",
        "DeviceSettingsAvailable", "CrossbarSettingsAvailable", "TunerSettingsAvailable"})
    (void)LUserSettingDeleteSection(section);  // a section that is not there is nothing to remove
  m_enabled = SettingsReadFlagDefaultOff(kSection, "Enable");
  // The alignments must stay within 0..2 because OnCreate adds them to the id of a group's first
  // radio button: 2 gives kLeft + 2, which is kRight. A stored 7 is limited to 2 and so cannot
  // check a button outside the group.
  m_horizontal = std::clamp(LUserSettingGetInt(kSection, "HorAlign", 2), 0, 2);
  m_vertical = std::clamp(LUserSettingGetInt(kSection, "VerAlign", 2), 0, 2);
  m_size = std::clamp(LUserSettingGetInt(kSection, "Size", 20), 5, 90);
  m_margin = std::clamp(LUserSettingGetInt(kSection, "Margin", 2), 0, 20);
}

WebcamOverlaySettingsPanel::~WebcamOverlaySettingsPanel() = default;

// Fills the controls from the members the constructor read. m_created is set after the values but
// before UpdateControls, which returns at once without it.
void WebcamOverlaySettingsPanel::OnCreate() {
  m_background.Attach(this);
  m_background.SetColor(QColor(75, 75, 75));
  CreateCheckBox(kEnable, "Enable");
  SetControlToolTip(kEnable, "Toggle to enable Webcam overlay", nullptr, 0);
  CreateGroupBox(kGroupCamera, "Select Camera and Microphone:");
  CreateStaticText(kCameraLabel, "Camera:");
  CreatePullDownList(kCamera);
  SetPullDownListCommand(kCamera, kCmdCamera);
  CreateStaticText(kFormatLabel, "Format:");
  CreatePullDownList(kFormat);
  SetPullDownListCommand(kFormat, kCmdFormat);
  CreatePushButton(kMicrophone, "Microphone Settings...");
  CreateGroupBox(kGroupAlign, "Alignment:");
  CreateGroupBox(kGroupHorizontal, "Horizontal");
  CreateRadioButtonNewGroup(kLeft, "Left");
  CreateRadioButton(kCenter, "Center");
  CreateRadioButton(kRight, "Right");
  CreateGroupBox(kGroupVertical, "Vertical");
  CreateRadioButtonNewGroup(kTop, "Top");
  CreateRadioButton(kMiddle, "Middle");
  CreateRadioButton(kBottom, "Bottom");
  CreateStaticText(kSizeLabel, "Size:");
  CreateTrackBar(kSize);
  SetTrackBarRange(kSize, 5, 90);
  SetTrackBarCommand(kSize, kCmdSize);
  SetControlToolTip(kSize, "Webcam overlay size", nullptr, 0);
  CreateStaticText(kSizeValue, "");
  CreateStaticText(kMarginLabel, "Margin Size:");
  CreateInputUpDown(kMargin, LTextInputFlags{});
  SetInputUpDownRange(kMargin, 0, 20, 1);
  SetInputUpDownCommand(kMargin, kCmdMargin);
  SetControlToolTip(kMargin, "Margin size from the borders of the recording", nullptr, 0);
  CreateCheckBox(kSeparate, "Record webcam to a separate file");
  SetCheck(kEnable, m_enabled);
  CheckRadioButton(kLeft, kRight, kLeft + m_horizontal);
  CheckRadioButton(kTop, kBottom, kTop + m_vertical);
  SetTrackBarPos(kSize, m_size);
  SetInputUpDownValue(kMargin, m_margin);
  // The box shows the separate file only together with an enabled overlay, even when the setting
  // itself is on.
  SetCheck(kSeparate, m_enabled && SettingsGetRecordWebcamSeparately());
  m_created = true;
  UpdateControls();
  // The cameras are listed from the event loop, not while the page is made;
  // opening the page leaves the overlay as it is, whatever the list shows.
  SetTimer(kCameraTimer, 0);
  // Without this flag, opening the page with no camera connected would count as an enabling:
  // OnTimer would remove the tick and store "0".
  m_choiceOnly = true;
}

// Save writes the members, so a size that SetSizeFromOutside left unsaved is stored here at the
// latest. The camera is read from the lists and therefore has to be stored before the chooser is
// detached. Clearing m_devicesLoaded makes a later RefreshCamera attach again instead of
// reloading.
void WebcamOverlaySettingsPanel::OnDestroy() {
  if (m_created) {
    Save();
    if (m_devicesLoaded && GetPullDownListCount(kCamera) > 0) StoreSelectedCamera();
  }
  KillAllTimers();
  m_chooser.Detach();
  m_devicesLoaded = false;
  m_background.Detach();
  m_created = false;
}

void WebcamOverlaySettingsPanel::StoreSelectedCamera() {
  LVideoCaptureDevice device;
  (void)m_chooser.GetSelectedDevice(device);  // the record is filled whether it changed or not
  // An empty moniker means that no camera is chosen; returning here keeps the camera stored
  // earlier.
  if (!device.moniker.GetText()[0]) return;
  (void)SettingsStoreText(kSection, "VideoDevice", device.moniker.GetText());  // each refused write is logged
  (void)SettingsStoreInt(kSection, "VideoDeviceFormat", device.formatIndex);
  (void)SettingsStoreInt(kSection, "VideoDeviceAspectRatioNum", device.aspect.x);
  (void)SettingsStoreInt(kSection, "VideoDeviceAspectRatioDen", device.aspect.y);
}

bool WebcamOverlaySettingsPanel::RefreshCamera() {
  if (!m_created) return false;
  LVideoCaptureDevice stored;
  // This is the reference for the whole method: it tells what to select at the first attach and,
  // at the end, whether the choice has changed.
  SettingsGetFormatAndAspectRatio(&stored, kSection, "VideoDevice");
  // The formats follow the chosen camera, keeping the stored format (first
  // time) or the one chosen (later) when the camera stays the same.
  LVideoCaptureDevice keep = stored;
  if (!m_devicesLoaded) {
    m_chooser.Attach(this, stored, 1);
    m_devicesLoaded = true;
  } else {
    (void)m_chooser.GetSelectedDevice(keep);  // the record is filled either way
    // The user's choice has to be read before this call, because the lists are read again here.
    m_chooser.Reload(1);
  }
  char name[260] = {};
  GetPullDownListSelectedText(kCamera, name);
  m_chooser.FillFormats();
  const int formats = GetPullDownListCount(kFormat);
  // A format index means something only within one camera's list, so it is put back only when the
  // selected name is still the one in keep. With 4 formats the indexes 0 to 3 pass, while 4 leaves
  // the selection FillFormats made.
  if (strncmp(name, keep.moniker.GetText(), sizeof(name)) == 0 && keep.formatIndex >= 0 && keep.formatIndex < formats)
    SelectPullDownListItem(kFormat, keep.formatIndex);
  // A choice that differs from the stored camera (name, format or aspect)
  // restarts the node's capture with it.
  LVideoCaptureDevice chosen = stored;
  // GetSelectedDevice compares the choice with the record it is given and overwrites that record,
  // so chosen has to start as a copy of stored. m_enabled is still the value from before OnTimer
  // decides anew.
  if (m_enabled && m_chooser.GetSelectedDevice(chosen)) ApplyCamera(true);
  return GetPullDownListCount(kCamera) > 0;
}

void WebcamOverlaySettingsPanel::ApplyCamera(bool start) {
  if (!m_enabled || !CaptureModeTakesOverlay() || GetPullDownListCount(kCamera) == 0) return;
  // Stored first, because the action receives no device and works with the one in the section.
  StoreSelectedCamera();
  if (m_actions.applyCamera) m_actions.applyCamera(start);
}

// Does not wait for the answer to the access request. The enabling is taken back in the member,
// the tick and the main window, so the overlay stays off until something enables it again.
bool WebcamOverlaySettingsPanel::CheckCameraAccess() {
  if (LCaptureIsVideoAccessAuthorized()) return true;
  (void)LCaptureRequestAccess(true, nullptr, nullptr);  // the answer comes with the next try
  m_enabled = false;
  if (m_created) SetCheck(kEnable, false);
  if (m_actions.enableOverlay) m_actions.enableOverlay(false);
  UpdateControls();
  return false;
}

void WebcamOverlaySettingsPanel::OnTimer(int32_t id) {
  if (id != kCameraTimer || !m_created) return;
  // Killed before the work, so that one arming gives one run and an arming made during the work is
  // kept.
  KillTimer(kCameraTimer);
  if (!CheckCameraAccess()) return;
  const bool ticked = GetCheck(kEnable);
  const bool wasEnabled = m_enabled;
  // Opening the page or a list that changed under the user (a camera
  // unplugged) leaves the overlay on, so the camera is taken again when it
  // comes back; only an enabling without any camera turns it off.
  const bool choiceOnly = std::exchange(m_choiceOnly, false);
  const bool cameras = RefreshCamera();
  // With the tick set, a fitting mode and no camera, an opened page gives false || true and stays
  // enabled, while a click on Enable gives false || false: the tip appears and the tick goes.
  m_enabled = ticked && CaptureModeTakesOverlay() && (cameras || choiceOnly);
  // RefreshCamera has already restarted the capture if the choice changed. This call serves the
  // unchanged camera, such as that of an overlay just enabled, and needs the m_enabled decided
  // above.
  ApplyCamera(false);
  if (ticked && !cameras && !choiceOnly) {
    ShowBubbleTip(GetBubbleTip(), kEnable, "Please connect a camera to use this feature.");
    SetCheck(kEnable, false);
    (void)SettingsStoreText(kSection, "Enable", "0");  // logged by the store
  }
  if (wasEnabled && !m_enabled && m_actions.enableOverlay) m_actions.enableOverlay(false);
  UpdateControls();
}

void WebcamOverlaySettingsPanel::UpdateControls() {
  if (!m_created) return;
  char text[32];
  snprintf(text, sizeof(text), "%d %%", GetTrackBarPos(kSize));
  SetControlText(kSizeValue, text);
  const bool modeOk = CaptureModeTakesOverlay();
  // Runs over the ids 8000 to 8021; 8005 and 8020 belong to no control, hence the test for a view.
  // kEnable (8022) has to stay outside this range, or switching the overlay off would also disable
  // the box that switches it on.
  for (int id = kGroupCamera; id <= kMarginLabel; ++id)
    if (GetControlView(id)) EnableControl(id, m_enabled && modeOk);
  if (m_devicesLoaded) {
    m_chooser.SetEnabled(m_enabled && modeOk);
    m_chooser.UpdateEnabled();
  }
  EnableControl(kSeparate, m_enabled && modeOk);
  EnableControl(kEnable, modeOk);
}

// Moves the controls' values into the members without storing them; Save has to follow. If neither
// of a group's first two buttons is checked, the third one's value 2 is taken.
void WebcamOverlaySettingsPanel::Apply() {
  m_margin = std::clamp(GetInputUpDownRawValue(kMargin), 0, 20);
  m_size = std::clamp(GetTrackBarPos(kSize), 5, 90);
  m_vertical = GetCheck(kTop) ? 0 : GetCheck(kMiddle) ? 1 : 2;
  m_horizontal = GetCheck(kLeft) ? 0 : GetCheck(kCenter) ? 1 : 2;
}

void WebcamOverlaySettingsPanel::Save() {
  (void)SettingsStoreText(kSection, "Enable", m_enabled ? "1" : "0");  // each refused write is logged
  (void)SettingsStoreInt(kSection, "Margin", m_margin);
  (void)SettingsStoreInt(kSection, "Size", m_size);
  (void)SettingsStoreInt(kSection, "VerAlign", m_vertical);
  (void)SettingsStoreInt(kSection, "HorAlign", m_horizontal);
}

void WebcamOverlaySettingsPanel::OnCommand(uint32_t command, uint32_t detail) {
  switch (int(command)) {
    case kMicrophone:
      if (m_actions.sendMessage) m_actions.sendMessage(32, 0);
      break;
    case kLeft:
    case kCenter:
    case kRight:
    case kTop:
    case kMiddle:
    case kBottom:
    case kCmdMargin:
      // Ignores commands until the chooser is attached, including any raised while OnCreate fills
      // the controls, so opening the page does not write its values back.
      if (!m_devicesLoaded) break;
      Apply();
      Save();
      if (m_actions.applyPlacement) m_actions.applyPlacement();
      break;
    case kEnable: {
      m_enabled = GetCheck(kEnable);
      if (m_enabled) {
        // Switching off clears the setting but leaves the tick of kSeparate, so enabling again
        // restores the separate file from what the box shows.
        if (GetCheck(kSeparate)) SettingsSetRecordWebcamSeparately(true);
        (void)SettingsStoreText(kSection, "Enable", "1");  // logged by the store
        if (m_actions.enableOverlay) m_actions.enableOverlay(true);
      } else {
        if (SettingsGetRecordWebcamSeparately()) SettingsSetRecordWebcamSeparately(false);
        (void)SettingsStoreText(kSection, "Enable", "0");  // logged by the store
        if (m_actions.enableOverlay) m_actions.enableOverlay(false);
        if (m_actions.sendMessage) m_actions.sendMessage(50, 1);
      }
      if (m_actions.sendMessage) m_actions.sendMessage(61, m_enabled ? 1 : 0);
      SetTimer(kCameraTimer, 0);
      // Overrides a list choice that armed the timer a moment ago: this is a real enabling, which
      // OnTimer has to undo if there is no camera.
      m_choiceOnly = false;
      UpdateControls();
      break;
    }
    case kSeparate:
      SettingsSetRecordWebcamSeparately(GetCheck(kSeparate));
      break;
    case kCmdSize:
      // The percent text follows a size from outside too; storing and placement below are for the
      // user's own moves of the slider.
      UpdateControls();
      if (!m_sizeFromOutside && m_devicesLoaded) {
        Apply();
        Save();
        if (m_actions.applyPlacement) m_actions.applyPlacement();
      }
      break;
    case kCmdCamera:
      // A new camera lists its formats at once; the overlay follows a
      // moment later, so that a quick run through the list starts one.
      if (m_devicesLoaded) m_chooser.FillFormats();
      [[fallthrough]];
    case kCmdFormat:
      // RefreshCamera sets m_devicesLoaded after the first Attach returns, so a command raised
      // while the lists are first filled does not arm the timer.
      if (m_devicesLoaded) {
        SetTimer(kCameraTimer, 500);
        m_choiceOnly = true;
      }
      break;
    default:
      MovraEffectPage::OnCommand(command, detail);
      return;
  }
}

// The first call uses up the chance whatever comes of it: if the overlay is already on or access
// is missing, later calls do nothing either. Before the controls exist only the member, the
// setting and the main window change, and OnCreate shows the tick later.
void WebcamOverlaySettingsPanel::ActivateOnce() {
  if (m_activated) return;
  m_activated = true;
  if (m_enabled) return;
  if (!LCaptureIsVideoAccessAuthorized()) return;
  m_enabled = true;
  if (m_created) SetCheck(kEnable, true);
  (void)SettingsStoreText(kSection, "Enable", "1");  // logged by the store
  if (m_actions.enableOverlay) m_actions.enableOverlay(true);
  if (m_created) SetTimer(kCameraTimer, 0);
  m_choiceOnly = false;
}

// Takes over a state without storing "Enable" or calling enableOverlay here. Since m_enabled
// changes before the timer runs, OnTimer sees no switch from on to off when on is false.
void WebcamOverlaySettingsPanel::EnableOverlay(bool on) {
  if (!LCaptureIsVideoAccessAuthorized()) return;
  m_enabled = on;
  if (!m_created) return;
  SetCheck(kEnable, on);
  SetTimer(kCameraTimer, 0);
  m_choiceOnly = false;
}

void WebcamOverlaySettingsPanel::ReloadEnable() {
  if (!m_created) return;
  SetCheck(kEnable, SettingsReadFlagDefaultOff(kSection, "Enable"));
  // Calls the handler directly, so the stored value has the same effects as a click, actions and
  // messages included.
  OnCommand(kEnable, 0);
}

// 97 becomes 90 and 3 becomes 5. The member is set before the early return, so a size that arrives
// before the controls exist is the one OnCreate shows.
void WebcamOverlaySettingsPanel::SetSizeFromOutside(int percent) {
  percent = std::clamp(percent, 5, 90);
  m_size = percent;
  if (!m_created || GetTrackBarPos(kSize) == percent) return;
  // Has to cover both calls below, so that kCmdSize renews the text but neither saves the size nor
  // sends the placement back.
  m_sizeFromOutside = true;
  SetTrackBarPos(kSize, percent);
  OnCommand(kCmdSize, 0);
  m_sizeFromOutside = false;
}

void WebcamOverlaySettingsPanel::Layout(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!m_created) return;
  const double c = GetCharWidthPixels(), l = GetCharHeightPixels();
  // Adding 0.5 rounds to the nearest pixel: a character height of 16 gives rows of 20 and gaps of
  // 9, a character width of 8 an indent of 14.
  const int rowH = int(1.23 * l + 0.5), gap = int(0.59 * l + 0.5), indent = int(1.75 * c + 0.5);
  const int left = x, w = std::max(1, width - x);
  int ry = y + gap;
  MoveControl(kEnable, left, ry, w, rowH);
  ry += rowH + gap;
  // The camera group: the label and the list, then the button.
  const int groupTop = ry;
  ry += rowH + gap;
  const int labelW = std::max(GetControlTextWidth(kCameraLabel), GetControlTextWidth(kFormatLabel)) + int(c);
  for (auto [label, list] : {std::pair{int(kCameraLabel), int(kCamera)}, std::pair{int(kFormatLabel), int(kFormat)}}) {
    MoveControl(label, left + indent, ry, labelW, rowH);
    MoveControl(list, left + indent + labelW, ry, std::max(1, w - 2 * indent - labelW), rowH);
    ry += rowH + gap;
  }
  MoveControl(kMicrophone, left + indent, ry, GetPushButtonWidthForText("Microphone Settings..."), rowH);
  ry += rowH + 2 * gap;
  // The frame is placed after its rows because its height is known only now. With rows of 20 and
  // gaps of 9 it is 29 + 2 * 29 + 38 = 125.
  MoveControl(kGroupCamera, left, groupTop, w, ry - groupTop);
  ry += gap;
  // The alignment group: horizontal and vertical side by side.
  const int alignTop = ry;
  ry += rowH + gap;
  // Three indents are taken off: left of, between and right of the two columns. A width of 342
  // with an indent of 14 gives columns of 150.
  const int half = (w - 3 * indent) / 2;
  const int innerTop = ry;
  for (int column = 0; column < 2; ++column) {
    const int gx = left + indent + column * (half + indent);
    const int first = column == 0 ? kLeft : kTop;
    int yy = innerTop + rowH + gap;
    // Relies on the three ids of a group following one another, as the radio button calls in
    // OnCreate do.
    for (int id = first; id < first + 3; ++id, yy += rowH + gap / 2)
      MoveControl(id, gx + indent, yy, half - indent, rowH);
    MoveControl(column == 0 ? kGroupHorizontal : kGroupVertical, gx, innerTop, half, yy - innerTop + gap);
    ry = std::max(ry, yy + 2 * gap);
  }
  MoveControl(kGroupAlign, left, alignTop, w, ry - alignTop);
  ry += gap;
  const int valueW = int(5 * c);
  const int sizeLabelW = GetControlTextWidth(kSizeLabel) + int(c);
  MoveControl(kSizeLabel, left, ry, sizeLabelW, rowH);
  MoveControl(kSize, left + sizeLabelW, ry, std::max(1, w - sizeLabelW - valueW), rowH);
  MoveControl(kSizeValue, left + w - valueW, ry, valueW, rowH);
  ry += rowH + gap;
  const int upDownW = int(8 * c);
  MoveControl(kMarginLabel, left, ry, w - upDownW, rowH);
  MoveControl(kMargin, left + w - upDownW, ry, upDownW, rowH);
  ry += rowH + gap;
  MoveControl(kSeparate, left, ry, w, rowH);
  ry += rowH + gap;
  SetContentHeight(width, height, ry - y);
}
