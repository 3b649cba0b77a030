// The Video page of the Options sheet.
#include "app/options/options_video_page.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "app/options/app_settings.h"
#include "app/options/options_dialog.h"
#include "core/base/string_long.h"
#include "core/os/display.h"
#include "core/settings/settings.h"
#include "gui/controls/controls.h"
#include "media/video/camera_device.h"
#include "media/video/capture_moniker.h"

namespace {

// Holds for loading and for saving. The clean-up in SaveNetworkCameras goes one number further.
constexpr int kMaxCameras = 10;
const char kCameraSection[] = "NetworkCamera";
const char kInvalidUrl[] = "URL is invalid. Please try again.";

using V = OptionsVideoPage;

// The rows run from the top down, and positions given to rows are offsets from its left margin.
// Controls that OptionsRows has no method for are placed directly, so these add rows.x themselves.
void CreateVideoControls(LWindow* w, unsigned, unsigned, int) {
  OptionsRows rows(w);
  rows.Radio(V::kScreen, "Screen Capture");
  rows.Next();
  rows.Check(V::kLoadLast, "Load last selection", 20);
  rows.Next();
  rows.Label(V::kRateLabel, "Limit frame rate:", 20, 130);
  // The same range of 1 to 60 is set again in OnCreate and used there to clamp the stored rate.
  w->CreateTrackBarAt(V::kRateValue, "", rows.x + 160, rows.y, 300, 1, 60);
  rows.Label(V::kRate, "30 FPS", 470, 100);
  rows.Next(1.3f);
  rows.Radio(V::kWebcam, "Webcam");
  rows.Next();
  rows.Label(V::kWebcamNameLabel, "Name:", 20, 80);
  rows.PullDown(V::kWebcamList, 110, 400);
  rows.Next();
  rows.Label(V::kWebcamFormatLabel, "Format:", 20, 80);
  rows.PullDown(V::kWebcamFormats, 110, 400);
  rows.Next();
  rows.Check(V::kStretch, "Stretch video to widescreen", 110, 250);
  rows.Check(V::kWebcamDeinterlace, "Deinterlace video", 370, 200);
  rows.Next(1.3f);
  rows.Radio(V::kDevice, "Capture Device");
  rows.Next();
  rows.Label(V::kDeviceNameLabel, "Name:", 20, 80);
  rows.PullDown(V::kDeviceList, 110, 400);
  rows.Next();
  rows.Label(V::kDeviceFormatLabel, "Format:", 20, 80);
  rows.PullDown(V::kDeviceFormats, 110, 400);
  rows.Next();
  rows.Check(V::kDeviceDeinterlace, "Deinterlace video", 110, 250);
  rows.Next(1.3f);
  rows.Radio(V::kNetwork, "Network Camera");
  rows.Next();
  rows.Label(V::kUrlLabel, "URL:", 20, 80);
  w->CreateComboBoxAt(V::kUrl, rows.x + 110, rows.y - 1, 480);
  rows.Next();
  rows.Label(V::kUserLabel, "User:", 20, 80);
  rows.Edit(V::kUser, 110, 250);
  rows.Next();
  rows.Label(V::kPasswordLabel, "Password:", 20, 80);
  rows.Edit(V::kPassword, 110, 250, true);
  rows.Check(V::kSavePassword, "Save password", 370, 200);
  // Without a keyring a saved password stays in the settings file in a
  // form that can be read back: the user is told here.
  if (LUserSettingPasswordsStayInFile()) {
    // The notice is 36 points high. One row here and half a row after it give 26 + 13 = 39 points,
    // so the links below do not run into it.
    rows.Next();
    w->CreateStaticTextAt(V::kPasswordNotice, kLSettingPasswordFileNotice, LStaticTextFlags(), rows.x + 20, rows.y,
                          rows.width - 20, 36);
    rows.Next(0.5f);
  }
  rows.Next(1.3f);
  w->CreateHyperLinkAt(V::kDevicesLink, "View recommended capture devices", "", int(rows.x), int(rows.y), 300);
  w->CreateHyperLinkAt(V::kUrlLink, "View how to get the URL of network camera", "", int(rows.x + 310), int(rows.y),
                       300);
}

// Numbers start at 1 while the vectors start at 0: the camera at index 2 has the keys "Item 3" and
// "Password 3".
std::string ItemKey(const char* name, int k) {
  char key[64];
  snprintf(key, sizeof key, "%s %d", name, k);
  return key;
}

bool StoredFlag(const char* key) { return SettingsReadFlagDefaultOff("Settings", key); }

// No stored device counts as not muxed, and the device is not looked up at all.
bool StoredDeviceIsMuxed(const char* key) {
  char moniker[260] = {};
  _LUserSettingGetString("Settings", key, "", moniker);
  return moniker[0] && LIsMuxedCaptureDevice(moniker);
}

// save false: the password is kept for this session only (never stored).
void StorePassword(const char* section, const char* key, const char* password, bool save) {
  // An empty password is kept as no key rather than as an empty one, so clearing the field also
  // forgets what was saved earlier.
  if (!password[0]) {
    LUserSettingDeleteItem(section, key);
    return;
  }
  // A failure is only reported on standard error. The callers carry on and store the rest of the
  // settings.
  if (!(save ? LUserSettingSetPassword(section, key, password)
             : LUserSettingSetSessionPassword(section, key, password)))
    fprintf(stderr, "movra: the password %s/%s was not stored: %s\n", section, key, LSettingGetLastError());
}

}  // namespace

// Checks the form only and contacts nothing. It takes the text apart from left to right: scheme,
// optional user part, host, optional port. Path and query need only consist of permitted
// characters.
bool OptionsIsValidUrl(const char* url) {
  const char* separator = strstr(url, "://");
  // With the separator at the very start the scheme would be empty.
  if (!separator || separator == url) return false;
  for (const char* p = url; p < separator; p++)
    if (!isalnum(static_cast<unsigned char>(*p)) && *p != '+' && *p != '-' && *p != '.') return false;
  const char* host = separator + 3;
  // The host part ends at the first slash, question mark or hash, so a colon or @ further on in
  // the path is not mistaken for a port or a user.
  const char* hostEnd = host + strcspn(host, "/?#");
  const char* at = static_cast<const char*>(memchr(host, '@', size_t(hostEnd - host)));
  if (at) host = at + 1;
  const char* colon = static_cast<const char*>(memchr(host, ':', size_t(hostEnd - host)));
  if ((colon ? colon : hostEnd) == host) return false;
  if (colon) {
    // A colon with nothing after it is no port. The loop below would not notice, as it has no
    // character to look at.
    if (colon + 1 == hostEnd) return false;
    for (const char* p = colon + 1; p < hostEnd; p++)
      if (!isdigit(static_cast<unsigned char>(*p))) return false;
  }
  // Only visible ASCII passes, in the whole URL: blanks, control characters and bytes above 126
  // are refused.
  for (const char* p = url; *p; p++)
    if (static_cast<unsigned char>(*p) < 33 || static_cast<unsigned char>(*p) > 126) return false;
  return true;
}

// The buffer must hold 260 characters. It is empty on return when no password is found in either
// form.
void OptionsGetNetworkCameraPassword(char* out) {
  out[0] = 0;
  // The password key goes first; the plain text is looked at only when that gives nothing.
  if (LUserSettingGetPassword("Settings", "IPcamPassword", "", out)) return;
  char plain[260] = {};
  if (!_LUserSettingGetString("Settings", "IPcamPassword", "", plain) || !plain[0]) return;
  // The caller gets the password even if moving it fails. The plain text then stays and the move
  // is tried again on the next call.
  snprintf(out, 260, "%s", plain);
  // Stored in the clear by an older version: moved into the password key,
  // and the clear text is emptied once that is stored.
  if (LUserSettingSetPassword("Settings", "IPcamPassword", plain)) SettingsStoreText("Settings", "IPcamPassword", "");
}

// Items that are empty or cannot be parsed are skipped. The result can therefore be shorter than
// Count, and an index in it does not tell the item's number.
std::vector<NetworkCameraCredentials> LoadNetworkCameras() {
  std::vector<NetworkCameraCredentials> out;
  // Count comes from the settings and may be anything: a larger number is cut to ten, and zero or
  // less leaves the loop unused.
  const int count = std::min(LUserSettingGetInt(kCameraSection, "Count", 0), kMaxCameras);
  for (int k = 1; k <= count; k++) {
    LStringLongTemplate<char> item;
    _LUserSettingGetString(kCameraSection, ItemKey("Item", k).c_str(), "", item);
    if (!item.GetText()[0]) continue;
    char url[kIPCameraValueSize], user[kIPCameraValueSize], password[kIPCameraValueSize];
    if (!LParseIPCameraMoniker(item.GetText(), url, user, password)) continue;
    char stored[260] = {};
    const std::string passwordKey = ItemKey("Password", k);
    // A password under its own key wins over one written in the item. If there is none, the one
    // parsed from the item stays.
    if (LUserSettingGetPassword(kCameraSection, passwordKey.c_str(), "", stored))
      snprintf(password, sizeof password, "%s", stored);
    out.push_back({url, user, password, LUserSettingTestPasswordSaved(kCameraSection, passwordKey.c_str())});
  }
  return out;
}

// Writes the list as Item 1, Item 2 and so on without gaps, then deletes what lies behind it.
// Cameras after the tenth are dropped, so the order of the list decides which ones stay.
void SaveNetworkCameras(const std::vector<NetworkCameraCredentials>& cameras) {
  // Has to be read before the new count replaces it, as the clean-up at the end needs to know how
  // far the old items went.
  const int old = LUserSettingGetInt(kCameraSection, "Count", 0);
  const int count = std::min(int(cameras.size()), kMaxCameras);
  SettingsStoreInt(kCameraSection, "Count", count);
  for (int k = 1; k <= count; k++) {
    const NetworkCameraCredentials& camera = cameras[size_t(k - 1)];
    LStringLongTemplate<char> moniker;
    // The password is left out of the item on purpose, as the item is stored as plain text; it
    // goes to the key below.
    LFormatIPCameraMoniker(&moniker, camera.url.c_str(), camera.user.c_str(), "");
    SettingsStoreText(kCameraSection, ItemKey("Item", k).c_str(), moniker.GetText());
    StorePassword(kCameraSection, ItemKey("Password", k).c_str(), camera.password.c_str(), camera.savePassword);
  }
  // Two cameras saved over three delete the numbers 3 to 11. Passwords go together with their
  // items, so none is left for a later camera to take over under the same number.
  for (int k = count + 1; k <= std::max(old, kMaxCameras + 1); k++) {
    LUserSettingDeleteItem(kCameraSection, ItemKey("Item", k).c_str());
    LUserSettingDeleteItem(kCameraSection, ItemKey("Password", k).c_str());
  }
}

LDialogGenData OptionsVideoPageGenData() { return LDialogGenData("Video", 660, 504, CreateVideoControls, true); }

// Lists the formats of the device selected in the other list, so that list must have its selection
// first. The position of a format in the list is also what gets stored.
void OptionsVideoPage::FillFormats(int32_t list, int32_t formats, const char* key) {
  DeleteAllPullDownListItems(formats);
  char name[260] = {};
  GetPullDownListSelectedText(list, name);
  LCaptureDeviceFormatRecord* records = nullptr;
  LListCaptureDeviceFormats(name, &records);
  for (LCaptureDeviceFormatRecord* r = records; r; r = r->next) {
    char text[260];
    snprintf(text, sizeof text, "%d x %d, %.0f fps", r->format.GetWidth(), r->format.GetHeight(),
             r->format.GetFrameRate());
    AddPullDownListItem(formats, text);
  }
  // The records belong to this method once they are listed. Their text has been copied into the
  // list, so they can go before the selection is made.
  LCaptureDeviceFormatListDeleteAll(records);
  LVideoCaptureDevice stored;
  SettingsGetFormatAndAspectRatio(&stored, "Settings", key);
  const int count = GetPullDownListCount(formats);
  // The stored format is selected only if it belongs to this device and still exists. A stored
  // index of 5 on a device with three formats falls back to the first, and so does a negative one.
  if (count > 0)
    SelectPullDownListItem(formats, strcasecmp(stored.moniker.GetText(), name) == 0 && stored.formatIndex < count
                                        ? std::max(stored.formatIndex, 0)
                                        : 0);
}

// True only when something new was stored, which OnOK passes on as a change.
bool OptionsVideoPage::SaveDevice(int32_t list, int32_t formats, const char* key) {
  char name[260] = {};
  GetPullDownListSelectedText(list, name);
  // No device is selected, for example because none is connected: the stored choice is kept for
  // when it returns.
  if (!name[0]) return false;
  LVideoCaptureDevice stored;
  SettingsGetFormatAndAspectRatio(&stored, "Settings", key);
  // Without a selection the result is negative, and the first format is stored instead.
  const int format = std::max(GetPullDownListSelection(formats), 0);
  if (strcmp(stored.moniker.GetText(), name) == 0 && stored.formatIndex == format) return false;
  SettingsStoreText("Settings", key, name);
  char formatKey[64];
  // The format's key is derived from the device's: "Webcam" gives "WebcamFormat".
  snprintf(formatKey, sizeof formatKey, "%sFormat", key);
  SettingsStoreInt("Settings", formatKey, format);
  return true;
}

// The vector and the drop-down list are filled in the same order. The other methods rely on this
// when they use the list's selection as an index into cameras.
void OptionsVideoPage::FillCameraList() {
  DeleteAllComboBoxItems(kUrl);
  cameras = LoadNetworkCameras();
  for (const NetworkCameraCredentials& camera : cameras) AddComboBoxItem(kUrl, camera.url.c_str());
  if (!cameras.empty()) SelectComboBoxItem(kUrl, 0);
}

// An index outside the list changes nothing, so callers may pass the result of a failed search.
// The index is remembered because RemoveCamera needs it when the URL field is already empty.
void OptionsVideoPage::ShowCamera(int index) {
  if (index < 0 || index >= int(cameras.size())) return;
  SetEditText(kUser, cameras[size_t(index)].user.c_str());
  SetEditText(kPassword, cameras[size_t(index)].password.c_str());
  SetCheck(kSavePassword, cameras[size_t(index)].savePassword);
  m_cameraIndex = index;
}

void OptionsVideoPage::OnCreate() {
  // The webcams; capture devices of another kind are not listed here.
  char stored[260] = {};
  for (const LCameraDeviceInfo& device : LGetCameraBackend()->ListDevices())
    if (!device.name.empty()) AddPullDownListItem(kWebcamList, device.name.c_str());
  _LUserSettingGetString("Settings", "Webcam", "", stored);
  const int webcam = FindPullDownListItem(kWebcamList, stored);
  // A stored webcam that is not connected gives way to the first one, but only on screen: the
  // setting changes at OK.
  if (GetPullDownListCount(kWebcamList) > 0) SelectPullDownListItem(kWebcamList, webcam >= 0 ? webcam : 0);
  FillFormats(kWebcamList, kWebcamFormats, "Webcam");
  // A muxed device has this box checked whatever its key says; UpdateControls disables it then.
  SetCheck(kWebcamDeinterlace, StoredDeviceIsMuxed("Webcam") || StoredFlag("WebcamDeinterlace"));
  SetCheck(kStretch, StoredFlag("WebcamStretch"));
  FillFormats(kDeviceList, kDeviceFormats, "CaptureDevice");
  SetCheck(kDeviceDeinterlace, StoredDeviceIsMuxed("CaptureDevice") || StoredFlag("CaptureDeviceDeinterlace"));

  FillCameraList();
  SetCheck(kSavePassword, LUserSettingTestPasswordSaved("Settings", "IPcamPassword"));
  char url[260] = {};
  _LUserSettingGetString("Settings", "IPcamURL", "", url);
  m_cameraIndex = 0;
  if (url[0]) {
    int index = 0;
    // If a URL occurs twice the last one wins. A URL that is not in the list leaves the index at
    // 0.
    for (size_t i = 0; i < cameras.size(); i++)
      if (cameras[i].url == url) index = int(i);
    SelectComboBoxItem(kUrl, index);
    ShowCamera(index);
  }
  // FillCameraList has selected the first camera, which puts its URL in the field. The stored URL
  // replaces it, or empties the field when none is stored.
  SetComboBoxText(kUrl, url);

  // The shared mode holds what was checked when this page was last hidden, which may not be stored
  // yet, so it goes before the setting.
  const int mode = m_shared ? m_shared->captureMode : SettingsGetCaptureMode();
  if (m_networkOnly) {
    SetCheck(kNetwork, true);
    SetFocusControl(kUrl);
    SetComboBoxPrompt(kUrl, "Enter network camera URL here");
  } else {
    // With no webcam, no device and no camera there is nothing for the other modes to use, so
    // screen capture is checked even if another mode is stored.
    const bool none =
        GetPullDownListCount(kWebcamList) == 0 && GetPullDownListCount(kDeviceList) == 0 && cameras.empty();
    const int32_t radio = none ? kScreen : mode == 1 ? kNetwork : mode == 2 ? kWebcam : mode == 4 ? kDevice : kScreen;
    SetCheck(radio, true);
  }
  SetCheck(kLoadLast, SettingsGetLoadLastSelection());
  SetTrackBarRange(kRateValue, 1, 60);
  // A stored rate outside the range is brought to its nearer end: 90 becomes 60.
  SetTrackBarPos(kRateValue, std::clamp(LUserSettingGetInt("Settings", "ScreenCaptureFPS", 30), 1, 60));
  SetTrackBarCommand(kRateValue, kRateValue);
  // Writes the first text of the rate label. The UpdateControls at its end does nothing yet, as
  // m_ready is still false.
  OnCommand(kRateValue, 0);
  m_ready = true;
  // The lists get their commands only now, after they were filled, so the selections made above
  // are not taken for the user's.
  SetComboBoxCommand(kUrl, kUrlChosen);
  SetPullDownListCommand(kWebcamList, kWebcamChosen);
  SetPullDownListCommand(kDeviceList, kDeviceChosen);
  UpdateControls();
}

// The numbers are those of the CaptureMode setting. -1 means that no radio is checked, which
// OnPageHidden must not pass on.
int OptionsVideoPage::CheckedMode() const {
  if (GetCheck(kNetwork)) return 1;
  if (GetCheck(kWebcam)) return 2;
  if (GetCheck(kDevice)) return 4;
  if (GetCheck(kScreen)) return 0;
  return -1;
}

void OptionsVideoPage::SetChanged() {
  if (m_changed) *m_changed = true;
}

// Works out every state afresh from the radios and the lists, so it can be called after any
// command. Until OnCreate is done it returns at once, as the lists are not complete before that.
void OptionsVideoPage::UpdateControls() {
  if (!m_ready) return;
  const bool webcam = GetCheck(kWebcam), device = GetCheck(kDevice), network = GetCheck(kNetwork);
  const bool screen = GetCheck(kScreen);
  // Recording the only display while the full-screen view covers it would
  // record that view itself.
  EnableControl(kScreen, !(m_host && m_host->IsFullScreenRecordingShown() && LGetDisplayCount() <= 1));
  for (int32_t id : {kWebcamNameLabel, kWebcamFormatLabel, kStretch}) EnableControl(id, webcam);
  // An empty list stays disabled even when its radio is checked.
  EnableControl(kWebcamList, webcam && GetPullDownListCount(kWebcamList) > 0);
  EnableControl(kWebcamFormats, webcam && GetPullDownListCount(kWebcamFormats) > 0);
  for (int32_t id : {kDeviceNameLabel, kDeviceFormatLabel}) EnableControl(id, device);
  EnableControl(kDeviceList, device && GetPullDownListCount(kDeviceList) > 0);
  EnableControl(kDeviceFormats, device && GetPullDownListCount(kDeviceFormats) > 0);
  // Goes by the numbers of the controls: a new id between these two is switched along with them,
  // one outside is not. The next loop works the same way.
  for (int32_t id = kUrlLabel; id <= kSavePassword; id++) EnableControl(id, network);
  for (int32_t id = kLoadLast; id <= kRate; id++) EnableControl(id, screen);
  EnableControl(kWebcamDeinterlace, webcam && !StoredDeviceIsMuxed("Webcam"));
  EnableControl(kDeviceDeinterlace, device && !StoredDeviceIsMuxed("CaptureDevice"));
}

// Clicks on the radios have no case here. They go through the base class and take effect in the
// UpdateControls at the end.
void OptionsVideoPage::OnCommand(uint32_t command, uint32_t detail) {
  switch (command) {
    case kUrlChosen: {
      int index = GetComboBoxSelection(kUrl);
      // Without a selection the first camera is shown. With no cameras the index stays negative
      // and ShowCamera ignores it.
      if (index < 0 && !cameras.empty()) index = 0;
      ShowCamera(index);
      break;
    }
    case kWebcamChosen:
      FillFormats(kWebcamList, kWebcamFormats, "Webcam");
      SetCheck(kWebcamDeinterlace, StoredDeviceIsMuxed("Webcam") || StoredFlag("WebcamDeinterlace"));
      break;
    case kDeviceChosen:
      FillFormats(kDeviceList, kDeviceFormats, "CaptureDevice");
      SetCheck(kDeviceDeinterlace, StoredDeviceIsMuxed("CaptureDevice") || StoredFlag("CaptureDeviceDeinterlace"));
      break;
    case kRateValue: {
      char text[64];
      snprintf(text, sizeof text, "%d FPS", GetTrackBarPos(kRateValue));
      SetControlText(kRate, text);
      break;
    }
    case kDevicesLink:
      LOpenOnlineHelp("capturedevices");
      break;
    case kUrlLink:
      LOpenOnlineHelp("kb10245");
      break;
    default:
      LPropertyPage::OnCommand(command, detail);
      break;
  }
  UpdateControls();
}

// Passes the unsaved choices to the shared state, where the page finds the mode if it is made
// again.
void OptionsVideoPage::OnPageHidden() {
  if (!m_shared) return;
  const int mode = CheckedMode();
  if (mode >= 0) m_shared->captureMode = mode;
  GetPullDownListSelectedText(kDeviceList, m_shared->deviceName);
}

// There must be at least one camera, as an index outside the list falls back to the first. OnOK
// makes sure of this before the call.
void OptionsVideoPage::RemoveCamera(int index) {
  if (index < 0 || index >= int(cameras.size())) index = 0;
  char text[600];
  snprintf(text, sizeof text, "Network camera %s URL has been removed", cameras[size_t(index)].url.c_str());
  Inform(text, "Network camera URL removed");
  // The copy is saved, and FillCameraList then reads cameras back from the settings, so the list
  // shows what is really stored.
  std::vector<NetworkCameraCredentials> rest = cameras;
  rest.erase(rest.begin() + index);
  SaveNetworkCameras(rest);
  // Only the last camera takes the current URL, user and password with it; otherwise these keys
  // keep what they hold.
  if (rest.empty()) {
    LUserSettingDeleteItem("Settings", "IPcamURL");
    LUserSettingDeleteItem("Settings", "IPcamUser");
    LUserSettingDeleteItem("Settings", "IPcamPassword");
  }
  FillCameraList();
  m_cameraIndex = 0;
  if (SettingsGetCaptureMode() == 1) SetChanged();
}

// False keeps the sheet open. The device choices are stored first and stay stored even if the URL
// is then refused. Each setting is compared with its old value before it is written, since
// afterwards no change could be seen.
bool OptionsVideoPage::OnOK() {
  if (SaveDevice(kWebcamList, kWebcamFormats, "Webcam")) SetChanged();
  if (SaveDevice(kDeviceList, kDeviceFormats, "CaptureDevice")) SetChanged();
  char url[260], user[260], password[260], stored[260];
  GetComboBoxText(kUrl, url);
  if (GetCheck(kNetwork)) {
    if (url[0] && !OptionsIsValidUrl(url)) return Refuse(kUrl, kInvalidUrl);
    if (!url[0] && cameras.empty()) return Refuse(kUrl, kInvalidUrl);
    // Empty text is no mistake while cameras exist: it asks for the removal of the one last shown.
    if (!url[0]) {
      RemoveCamera(m_cameraIndex);
      return false;
    }
  } else {
    // The URL is not checked for the other modes, so a bubble from an earlier refusal has to go
    // here.
    HideTip();
  }
  GetEditText(kUser, user);
  GetEditText(kPassword, password);
  _LUserSettingGetString("Settings", "IPcamURL", "", stored);
  if (strcmp(stored, url) != 0) SetChanged();
  SettingsStoreText("Settings", "IPcamURL", url);
  _LUserSettingGetString("Settings", "IPcamUser", "", stored);
  if (strcmp(stored, user) != 0) SetChanged();
  SettingsStoreText("Settings", "IPcamUser", user);
  OptionsGetNetworkCameraPassword(stored);
  if (strcmp(stored, password) != 0) SetChanged();
  const bool savePassword = GetCheck(kSavePassword);
  StorePassword("Settings", "IPcamPassword", password, savePassword);

  // The user name without blanks and control characters around it.
  const char* begin = user;
  while (*begin && static_cast<unsigned char>(*begin) < 33) begin++;
  // "  admin " becomes "admin" for the check below and for the camera list. Text of blanks alone
  // becomes empty and counts as no name.
  std::string trimmed(begin);
  while (!trimmed.empty() && static_cast<unsigned char>(trimmed.back()) < 33) trimmed.pop_back();
  // A user without a password is accepted, a password without a user is not.
  if (trimmed.empty() && password[0]) return Refuse(kUser, "Please enter the network camera's user name");

  // The selected entry counts only while the field shows its URL: a typed
  // URL is a camera of its own and leaves the selected one as it was.
  const int selected = GetComboBoxSelection(kUrl);
  if (selected >= 0 && selected < int(cameras.size()) && cameras[size_t(selected)].url == url) {
    cameras[size_t(selected)].user = trimmed;
    cameras[size_t(selected)].password = password;
    cameras[size_t(selected)].savePassword = savePassword;
  } else {
    bool found = false;
    // The typed URL may belong to another entry, which is then updated instead of added twice. The
    // loop does not stop at the first match, so equal URLs all get the same values.
    for (NetworkCameraCredentials& camera : cameras) {
      if (camera.url != url) continue;
      camera.user = trimmed;
      camera.password = password;
      camera.savePassword = savePassword;
      found = true;
    }
    // A new camera goes to the front. In a full list it is then the last camera that falls off at
    // saving, not the new one.
    if (!found) cameras.insert(cameras.begin(), NetworkCameraCredentials{url, trimmed, password, savePassword});
  }
  // With another mode checked the URL may be empty or incomplete and still have been added above.
  // Such entries are taken out before the list is saved.
  std::erase_if(cameras, [](const NetworkCameraCredentials& c) { return c.url.find("://") == std::string::npos; });
  SaveNetworkCameras(cameras);

  SettingsSetLoadLastSelection(GetCheck(kLoadLast));
  SettingsStoreInt("Settings", "ScreenCaptureFPS", GetTrackBarPos(kRateValue));
  // Unlike CheckedMode this gives 0, screen capture, when no radio is checked, so there is always
  // a mode to store.
  const int mode = GetCheck(kNetwork) ? 1 : GetCheck(kWebcam) ? 2 : GetCheck(kDevice) ? 4 : 0;
  if (mode != SettingsGetCaptureMode()) SetChanged();
  SettingsSetCaptureMode(mode);
  const struct {
    int32_t id;
    const char* key;
  } flags[] = {{kStretch, "WebcamStretch"},
               {kWebcamDeinterlace, "WebcamDeinterlace"},
               {kDeviceDeinterlace, "CaptureDeviceDeinterlace"}};
  for (const auto& flag : flags) {
    // A box that agrees with its key is not written, so a key that was never set stays unset while
    // its box is off.
    if (GetCheck(flag.id) == StoredFlag(flag.key)) continue;
    SettingsWriteFlag("Settings", flag.key, GetCheck(flag.id));
    SetChanged();
  }
  return true;
}

// Takes nothing back: a camera removed by an earlier OK with an empty URL stays removed.
bool OptionsVideoPage::OnCancel() {
  HideTip();
  return true;
}
