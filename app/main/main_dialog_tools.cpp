// The tools the toolbar and the menus reach besides the recording: the
// "Save As" menu of the recordings, the maker's pages of the Help tab, the
// suite's related programs, the webcam overlay item, the effect presets of
// the Effects tab and the hints shown when the preview starts.
#include <strings.h>

#include <QMenu>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/effects_ui/effect_panel.h"
#include "app/library/recordings_panel.h"
#include "app/main/main_dialog.h"
#include "app/main/program_runner.h"
#include "app/main/tutorial_panel.h"
#include "app/options/app_settings.h"
#include "app/panels/output_option_panel.h"
#include "app/services/feature_variants.h"
#include "app/services/service_hosts.h"
#include "core/ipc/pipe.h"
#include "core/os/display.h"
#include "core/os/os_info.h"
#include "core/os/os_utils.h"
#include "core/settings/settings.h"
#include "gui/window/menu.h"
#include "gui/window/window_manager.h"

namespace {

// The suite's programs: the toolbar's Suite tab, the info bar's offers and
// the command line's ids that start the same ones. The video converter is
// 1013, 1030 (the recordings list's suggestion) and 2602 ("Get the Video
// Converter"); the video editor 1016 and 2603 ("Get the Video Editor").
const struct {
  uint32_t command;
  const char* program;
} kSuitePrograms[] = {
    {1012, "Pixora Image Converter"}, {1013, "Convra Video Converter"}, {1014, "Photra Photo Editor"},
    {1016, "Vidora Video Editor"},    {1020, "Photra Photo Editor"},    {1028, "Discra Disc Writer"},
    {1030, "Convra Video Converter"}, {2602, "Convra Video Converter"}, {2603, "Vidora Video Editor"},
};

constexpr const char* kRelatedAudioEditor = "Sondra Audio Editor";

// The maker's pages of the Help tab (and the hardware page of the capture
// devices' notice): the host setting and the path on it.
const struct {
  uint32_t command;
  LServiceHost host;
  const char* path;
  const char* tooltip;
} kWebPages[] = {
    {2355, LServiceHost::CompanyWeb, "/support.html?software=Movra", "Open link to technical support"},
    {2362, LServiceHost::BugReport, "/bugreport.html?software=Movra", "Submit a Bug Report"},
    {2604, LServiceHost::MainWeb, "/capture/acc/usbcapture.html", nullptr},
    {2607, LServiceHost::MainWeb, "/capture/tutorial.html", "Open video tutorials webpage"},
};

std::string LowerExtension(const char* path) {
  const char* slash = path ? strrchr(path, '/') : nullptr;
  const char* name = slash ? slash + 1 : (path ? path : "");
  const char* dot = strrchr(name, '.');
  std::string extension = dot && dot != name ? dot : "";
  for (char& c : extension) c = char(tolower(static_cast<unsigned char>(c)));
  return extension;
}

}  // namespace

bool MainDialog::OnToolCommand(uint32_t command) {
  if (GetSuiteProgramName(command)[0]) {
    RunSuiteProgram(command);
    return true;
  }
  for (const auto& page : kWebPages) {
    if (page.command != command) continue;
    const std::string address = GetWebPageAddress(command);
    if (address.empty()) {
      // No host is set for the page: nothing is opened.
      char text[300];
      snprintf(text, sizeof(text), "This page is not available: no address is set (\"Services\"/\"%s\").",
               LServiceHostKey(page.host));
      ShowInfoMessage(text, 0);
    } else {
      LOpenWebPage(address.c_str());
    }
    return true;
  }
  switch (command) {
    case 1029:
      (void)RunRelatedAudioEditorRestore();  // a failure was shown by the dialog
      return true;
    case 2023:
      ShowWebcamOverlayFromMenu();
      return true;
    case 2342:
      // The Help tab: its page buttons say whether they can open anything.
      UpdateWebPageButtons();
      return false;
    case 2373:
      // "Select other recording": the recordings list to choose from.
      ShowRecordingsList();
      return true;
    case 2712:
      ShowConvertMenu();
      return true;
    case 5015:
      ShowInfoMessage("Following the active window is not available. Choose a window to follow instead.", 0);
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------- convert menu --

void MainDialog::AddConvertTargets(LMenu& menu, const char* path) {
  static const struct {
    int32_t command;
    const char* extension;
  } kTargets[] = {{2718, ".avi"}, {2719, ".flv"}, {2717, ".gif"},  {2720, ".mp4"},
                  {2721, ".mpg"}, {2722, ".mov"}, {2723, ".webm"}, {2724, ".wmv"}};
  const std::string own = LowerExtension(path);
  for (const auto& target : kTargets)
    if (own != target.extension) menu.AddItem(target.command, target.extension);
}

void MainDialog::ShowConvertMenu(int32_t button) {
  CreateRecordingsList();
  MovraRecordingsPanel* panel = GetRecordingsListPanel();
  // The list explains what is missing (a recording to make or to select).
  if (!panel || !panel->CheckToolSelection(2712)) return;
  const std::vector<std::string> paths = panel->GetSelectedPaths();
  const std::string path = paths.empty() ? std::string() : paths[0];
  const std::string own = LowerExtension(path.c_str());
  LMenu menu;
  menu.Create(this, "");
  LMenu video;
  video.Create(this, "Video");
  video.AddItem(2702, own.empty() ? "Save As..." : own.c_str());
  video.EnableItem(2702, panel->HasSelection());
  AddConvertTargets(video, path.c_str());
  menu.AddSubmenuWithTitle(&video, "Video");
  video.menu = nullptr;  // the menu keeps it
  LMenu audio;
  audio.Create(this, "Audio");
  audio.AddItem(2713, ".flac");
  audio.AddItem(2714, ".mp3");
  audio.AddItem(2715, ".wav");
  const bool recording = panel->IsSingleVideoSelected();
  for (int32_t id : {2713, 2714, 2715}) audio.EnableItem(id, recording);
  menu.AddSubmenu(2716, &audio, "Audio");
  audio.menu = nullptr;
  if (QMenu* audioMenu = menu.FindSubmenu("Audio")) audioMenu->menuAction()->setEnabled(recording);
  m_lastPopup = ReadMenu(menu.GetMenu());
  PopupUnderButton(menu, button);
}

// ------------------------------------------------------ the maker's pages --

std::string MainDialog::GetWebPageAddress(uint32_t command) {
  for (const auto& page : kWebPages)
    if (page.command == command) return LServiceUrl(page.host, page.path);
  return {};
}

void MainDialog::UpdateWebPageButtons() {
  for (const auto& page : kWebPages) {
    if (!page.tooltip) continue;
    const bool set = !GetWebPageAddress(page.command).empty();
    m_toolbar.EnableButton(int32_t(page.command), set);
    char text[300];
    if (set)
      snprintf(text, sizeof(text), "%s", page.tooltip);
    else
      snprintf(text, sizeof(text), "%s (not available: no address is set in \"Services\"/\"%s\")", page.tooltip,
               LServiceHostKey(page.host));
    m_toolbar.SetButtonTooltip(int32_t(page.command), text);
  }
}

// ------------------------------------------------------ related programs --

const char* MainDialog::GetSuiteProgramName(uint32_t command) {
  for (const auto& row : kSuitePrograms)
    if (row.command == command) return row.program;
  return "";
}

void MainDialog::RunSuiteProgram(uint32_t command) {
  LRelatedProgramRequest request;
  request.programName = GetSuiteProgramName(command);
  if (request.programName.empty()) return;
  (void)LRunRelatedProgram(GetHandle(), request);  // the dialog shows a failure
}

bool MainDialog::RunRelatedAudioEditorRestore() {
  const std::string socketName = LRelatedProgramWebName(kRelatedAudioEditor);
  if (LIsApplicationRunning(socketName.c_str())) {
    const char* const argv[] = {kRelatedAudioEditor, "-restore"};
    if (LPipeSendArguments(socketName.c_str(), 2, argv)) return true;
  }
  LRelatedProgramRequest request;
  request.programName = kRelatedAudioEditor;
  return LRunRelatedProgram(GetHandle(), request) == 0;
}

// ----------------------------------------------------- webcam and effects --

void MainDialog::ShowWebcamOverlayFromMenu() {
  if (SplitTestNg7c() && LSplitTestIsCodeOn("PKyh")) {
    SettingsStoreInt("Settings", "ScreenMode", 0);
    SetScreenButtonImage(0);
  }
  // The overlay on (the idle preview takes it), its section toggled.
  ToggleWebcamOverlayButton();
  m_toolbar.SetButtonChecked(2023, GetEffectPanelPage() == 3);
}

void MainDialog::ApplyOutputEffectCommand(int command) {
  if (!m_effectPanel) return;
  MovraColorEffectPage& color = m_effectPanel->GetColorPage();
  switch (command) {
    case kOutputCmdBlackAndWhite:
    case kOutputCmdNegative:
    case kOutputCmdSepia:
    case kOutputCmdNoFilter: {
      const int effect = command == kOutputCmdBlackAndWhite ? 1
                         : command == kOutputCmdNegative    ? 2
                         : command == kOutputCmdSepia       ? 3
                                                            : 0;
      color.SelectColorEffect(effect);
      // Kept at once: the next start of the program records with it too.
      if (!m_effectPanel->SaveSettings()) fprintf(stderr, "movra: the colour effect cannot be stored\n");
      color.ScrollToY(0);
      break;
    }
    case kOutputCmdFlip:
      color.ScrollToY(0);
      break;
    case kOutputCmdTimestamps:
      m_effectPanel->GetCaptionPage().SetDisplayTimestamp(!SettingsGetDisplayTimestamp());
      break;
    case kOutputCmdKeystrokes:
      m_effectPanel->GetCaptionPage().ToggleKeyboardClicks();
      m_effectPanel->GetCaptionPage().ScrollToY(0);
      break;
    case kOutputCmdCloseSection:
      m_effectPanel->CloseSection();
      m_effectPanelOpen = false;
      LayoutControls();
      break;
    default:
      break;
  }
}

// ---------------------------------------------------- the menus' states --

void MainDialog::UpdateMenuCommands() {
  if (!LMenuGetMainMenu().menu) return;
  const bool floating = IsCompactControlsShown();
  // The effects have no place in the recordings view.
  for (uint32_t command : {2011u, 2012u, 2013u, 2023u, 2024u}) EnableMenuItem(command, !m_recordingsShown && !floating);
  // The effect items are checked as the panel shows its one section: a
  // click on an item that opened nothing leaves no check mark behind.
  const int page = GetEffectPanelPage();
  CheckMenuItem(2012, page == 1);
  CheckMenuItem(2011, page == 2);
  CheckMenuItem(2023, page == 3);
  CheckMenuItem(2024, page == 4);
  EnableMenuItem(2018, !floating);
  if (m_recordingsShown) return;
  const int mode = CaptureModeNow();
  const bool idle = !IsRecording() && !IsPaused();
  const bool screenIdle = mode == 0 && idle;
  const bool several = LGetDisplayCount() > 1;
  EnableMenuItem(2040, screenIdle && !floating);
  EnableMenuItem(2041, (m_state == 0 || m_state == 4) && !floating);
  EnableMenuItem(2015, screenIdle && several);
  EnableMenuItem(2016, screenIdle && several);
  EnableMenuItem(2017, screenIdle);
  EnableMenuItem(2200, screenIdle);
  for (int i = 0; i < 10; ++i)
    EnableMenuItem(uint32_t(8100 + i),
                   screenIdle && m_previousSelections[i].text[0] && strcmp(m_previousSelections[i].text, "None") != 0);
  EnableMenuItem(kCmdFullScreen, (mode != 0 || several) && !floating);
  EnableMenuItem(kCmdShowRecordings, !floating);
  EnableMenuItem(kCmdShowRecordings2, !floating);
  bool follow = false;
  if (mode == 0) {
    LRectangle stored, display;
    SettingsGetScreenCaptureRect(&stored);
    LGetDisplayRect(SettingsGetCaptureMonitor(), display);
    follow = LUserSettingGetInt("Settings", "ScreenCaptureWindowID", 0) <= 0 &&
             !(stored.left == display.left && stored.top == display.top && stored.right == display.right &&
               stored.bottom == display.bottom);
  }
  EnableMenuItem(2019, follow);
  const bool zoom = mode == 0 && !floating && LUserSettingGetInt("Settings", "ScreenCaptureWindowID", 0) <= 0;
  for (uint32_t command = 2331; command <= 2336; ++command) EnableMenuItem(command, zoom);
}

// ------------------------------------------------------------------ hints --

void MainDialog::ShowWebcamHint() {
  const int count = LUserSettingGetInt("Settings", "WebcamBubbleCount", 0);
  char webcam[260];
  _LUserSettingGetString("Settings", "Webcam", "", webcam);
  if (count <= 9 && webcam[0]) ShowWebcamOverlayHint(count);
}

void MainDialog::ShowWebcamOverlayHint(int count) {
  if (m_toolbar.IsButtonDrawn(2023) && m_toolbar.IsButtonChecked(2023)) return;
  SettingsStoreInt("Settings", "WebcamBubbleCount", count + 1);
  // On the Effects tab the button itself says it; elsewhere the toolbar.
  const char* text = "Record screen and webcam together: Effects > Webcam Overlay";
  if (!m_toolbar.ShowButtonTip(2023, text)) ShowBubbleTip(GetBubbleTip(), kCtlToolBar, text);
}

void MainDialog::ShowGreenScreenHint() {
  const int count = LUserSettingGetInt("Settings", "GreenScreenBubbleCount", 0);
  if (count > 3) return;
  if (OutputOptionPanel* panel = GetOutputOptionPanel())
    panel->QueueBubbleTip(kOutputCmdGreenScreen, "Click here to apply green screen effect");
  SettingsStoreInt("Settings", "GreenScreenBubbleCount", count + 1);
}

void MainDialog::ShowTutorialInviteOnce() {
  // From the second start on, once, and only where the page has an address.
  if (LUserSettingGetInt("Settings", "Runs", 0) < 2) return;
  if (LUserSettingGetInt("Settings", "TutorialInviteShown", 0) > 0) return;
  if (MovraTutorialNowInviteDialog::GetTutorialAddress().empty()) return;
  auto* native = GetNativeWindow();
  if (!native || !native->isVisible() || native->isMinimized()) return;
  SettingsStoreInt("Settings", "TutorialInviteShown", 1);
  ShowTutorialInvite();
}
