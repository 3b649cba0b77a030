// The recordings list inside the recordings view: made when the view is
// first shown, laid out over it, and the target of the recordings tab's
// toolbar buttons. "recordings.log" reaches it through the log's locked
// writer.
#include <QWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "app/library/recordings_panel.h"
#include "app/main/main_dialog.h"
#include "app/main/program_runner.h"
#include "app/main/recordings_list_log.h"
#include "app/player/recording_player_window.h"
#include "app/share/email_share.h"
#include "app/share/share_strip_control.h"
#include "app/share/sharing_actions.h"
#include "core/files/file.h"
#include "gui/paint/info_bar.h"
#include "gui/window/menu.h"
#include "gui/window/message_box.h"

class MainDialog::RecordingsList : public MovraRecordingsHost, public RecordingPlayerHost {
 public:
  explicit RecordingsList(MainDialog* main) : main(main), panel(this), sharing(panel, main, &main->GetToolBar()) {}
  bool IsCapturing() override { return main->IsRecording() || main->IsPaused(); }
  void StartRecordingFromList() override {
    main->GetToolBar().SelectTab(0);
    main->ShowRecordingsView(false);
    main->OnCommand(kCmdRecord, 0);
  }
  void ShowToolButton(int command, bool available) override { main->GetToolBar().EnableButton(command, available); }
  std::string GetToolName(int command) override {
    char label[260] = {};
    main->GetToolBar().GetButtonLabel(command, label);
    return label;
  }
  MovraRecordingsLogStore* GetRecordingsLog() override { return &log; }
  RecordingPlayerHost* GetPlayerHost() override { return this; }
  void OnSnapshotTaken(const char* path, bool saved) override { main->OnSnapshotTaken(path, saved); }
  int GetSelectedToolBarTab() override { return main->GetToolBar().GetSelectedTab(); }
  void SelectToolBarTab(int index) override { main->GetToolBar().SelectTab(index); }
  LWindowHandle GetMainWindowHandle() override { return main->GetHandle(); }
  void ShowInfoMessage(const char* text, int style) override {
    if (LInfoBar* bar = main->GetInfoBar()) bar->ShowMessage(text, style);
  }
  void ShowInfoOffer(const char* text, int style, const char* button1, int command1, const char* button2,
                     int command2) override {
    main->ShowInfoMessage(text, button1, command1, button2, command2, nullptr, -1, style);
  }
  bool OnShareCommand(int command) override {
    sharing.SetChooser(main->GetUploadDestinationChooser());
    return sharing.OnCommand(command);
  }
  bool CanShare() override { return true; }
  bool IsVideoConverterInstalled() override {
    // The program "Try it Now" (1030) starts.
    return LIsRelatedProgramInstalled(MainDialog::GetSuiteProgramName(1030));
  }
  bool ShowConvertMenu() override {
    // Asked by the Convert button: the menu opens under it.
    main->ShowConvertMenu(2707);
    return true;
  }
  bool WriteFilesToDisc(const std::vector<std::string>& paths) override {
    std::string error;
    const int result = LStartDiscWriter(paths, error);
    if (result == 0) return true;
    const std::string text =
        result == 1 ? std::string("No disc-writing program is installed. Install one (for example the package "
                                  "\"brasero\" or \"k3b\"), then choose Burn again.")
                    : "The disc-writing program could not be started: " + error;
    LMessageBoxInfo info(main->GetHandle(), text.c_str(), "Burn");
    info.alertStyle = kLAlertWarning;
    (void)LMessageBox(info);  // one button: nothing to answer
    return true;
  }
  bool KeepsKey(LKey key) override {
    const int32_t command = main->FindKeyCommand(key);
    QMenu* menus = LMenuGetMainMenu().menu;
    return command != 0 && menus && LCocoaMenuImpl::findFirstItem(menus, command) != nullptr;
  }

  MainDialog* main;
  MovraRecordingsLogFile log;
  MovraRecordingsPanel panel;
  MovraSharingActions sharing;
  bool shown = false;
};

void MainDialog::CreateRecordingsList() {
  if (m_recordingsList) return;
  m_recordingsList = {new RecordingsList(this), [](RecordingsList* list) { delete list; }};
  m_recordingsList->panel.CreateInMainWindow(this);
  // Hidden until the recordings view shows it.
  if (QWidget* view = m_recordingsList->panel.GetOuterView()) view->setVisible(m_recordingsShown);
}

void MainDialog::LayoutRecordingsList(int x, int y, int width, int height) {
  if (!m_recordingsShown && !m_recordingsList) return;
  CreateRecordingsList();
  MovraRecordingsPanel& panel = m_recordingsList->panel;
  QWidget* view = panel.GetOuterView();
  if (!view) return;
  panel.SetPanelRect(x, y, width, height);
  view->setVisible(m_recordingsShown);
  if (m_recordingsShown) view->raise();
  // Each showing brings the list up to date.
  if (m_recordingsShown && !m_recordingsList->shown) RefreshRecordingsList();
  // While shown the list follows its folders.
  panel.FollowFolders(m_recordingsShown);
  m_recordingsList->shown = m_recordingsShown;
}

void MainDialog::RefreshRecordingsList() {
  if (!m_recordingsList) return;  // its first showing reads the list
  m_recordingsList->panel.SetRecordingFile(IsRecording() || IsPaused() ? GetOutputPath() : "");
  m_recordingsList->panel.OnCommand(1011, 0);
}

MovraRecordingsPanel* MainDialog::GetRecordingsListPanel() {
  return m_recordingsList ? &m_recordingsList->panel : nullptr;
}

bool MainDialog::HandleRecordingsListKey(LKey key) {
  return m_recordingsShown && m_recordingsList && m_recordingsList->panel.HandleKeyCommand(key);
}

void MainDialog::DestroyRecordingsList() {
  if (!m_recordingsList) return;
  m_recordingsList->panel.DestroyPanel();
  m_recordingsList.reset();
}

bool MainDialog::RouteRecordingsListCommand(uint32_t command) {
  static const struct {
    uint32_t toolbar, list;
  } kRoutes[] = {{2702, 1003}, {2703, 1001}, {2704, 1010}, {2705, 1008}, {2713, 1032}, {2714, 1033},
                 {2715, 1034}, {2717, 1037}, {2718, 1038}, {2719, 1039}, {2720, 1040}, {2721, 1041},
                 {2722, 1042}, {2723, 1043}, {2724, 1044}, {2726, 1046}, {2729, 1051}, {2709, 1014},
                 {2710, 1015}, {2711, 1020},
                 // Burn, Convert and Edit.
                 {2706, 1006}, {2707, 1007}, {2708, 1009},
                 // The info bar's offers after a conversion or a saved sound.
                 {2610, 2610}, {2611, 2611}, {2612, 2612}, {2613, 2613}};
  uint32_t list = 0;
  if (command == 2701 || (command >= 5008 && command <= 5012)) {
    list = 1002;
  } else {
    for (const auto& route : kRoutes)
      if (route.toolbar == command) list = route.list;
  }
  if (!list) return false;
  // Only Play/View brings the recordings view up; the other tools act on
  // the list where it is (a folder opens, a file converts) and leave the
  // keyboard where it was.
  if (list == 1002 && !m_recordingsShown) ShowRecordingsView(true);
  CreateRecordingsList();
  if (!m_recordingsList) return true;
  m_recordingsList->panel.SetRecordingFile(IsRecording() || IsPaused() ? GetOutputPath() : "");
  m_recordingsList->panel.OnCommand(list, 0);
  return true;
}

namespace {

// The product's web page as the share pages take it: host and path,
// percent-encoded, no scheme.
constexpr const char* kShareAddress = "www.kovsoftware.com%2Fcapture";

}  // namespace

bool MainDialog::RouteShareCommand(uint32_t command) {
  if (command >= 2368 && command <= 2372) {
    // The recording just made ("Share Your Recording"), or the entry of the
    // share menu, which lists the recent recordings newest first.
    std::string path;
    if (command == 2368 && !m_fileToShare.empty() && LFileExists(m_fileToShare.c_str())) {
      path = m_fileToShare;
    } else {
      UpdateRecentRecordings();
      std::vector<std::string> newest;
      for (const std::string& slot : m_recent)
        if (!slot.empty()) newest.push_back(slot);
      std::stable_sort(newest.begin(), newest.end(), [](const std::string& a, const std::string& b) {
        return CompareFilesByCreationTime(a.c_str(), b.c_str()) > 0;
      });
      const size_t index = command - 2368;
      if (index < newest.size()) path = newest[index];
    }
    if (path.empty()) return true;
    if (SendVideoByEmail(GetHandle(), path.c_str(), "Movra Video", m_uploadChooser))
      ShowInfoMessage("Email Successfully Sent! ", 1);
    return true;
  }
  if (command == 9301) {
    m_toolbar.HideShareStrip();
    PlaceShareStrip();
    return true;
  }
  if (command == 9302) {
    m_toolbar.ShowShareStrip();
    PlaceShareStrip();
    return true;
  }
  return HandleShareCommand(int32_t(command), kShareAddress);
}

void MainDialog::CreateShareStrip() {
  if (m_shareStrip || !GetHandle()) return;
  if (!LCreatePaintControlView(this, kCtlShareStrip, 0, 0, 1, 1)) return;
  m_shareStrip = {new ShareStripControl(kShareAddress), [](ShareStripControl* strip) { delete strip; }};
  if (!m_shareStrip->Create(this, kCtlShareStrip)) m_shareStrip.reset();
}

void MainDialog::PlaceShareStrip() {
  CreateShareStrip();
  LTabbedToolBarPrivate* bar = m_toolbar.GetPrivate();
  QWidget* view = GetControlView(kCtlShareStrip);
  if (!m_shareStrip || !view) return;
  int tabsRight = 0;
  int x = 0, y = 0, w = 0, h = 0;
  QWidget* toolbarView = GetControlView(kCtlToolBar);
  if (bar && toolbarView && !toolbarView->isHidden()) {
    bar->UpdateSize();
    bar->LayoutTabs();
    for (const LTabbedToolBarTab& tab : bar->tabs)
      if (!(tab.flags & 0x02)) tabsRight = std::max(tabsRight, tab.x + tab.width);
    GetControlRect(kCtlToolBar, &x, &y, &w, &h);
  }
  const int width = m_shareStrip->GetStripWidth(), height = m_shareStrip->GetStripHeight();
  // Shown while wanted and while it fits between the tabs and the help
  // button.
  const bool room = bar && toolbarView && !toolbarView->isHidden() && bar->rightLimit - tabsRight > width + bar->tabGap;
  const bool shown = bar && m_toolbar.IsShareStripShown() && room;
  view->setVisible(shown);
  if (!shown) return;
  MoveControl(kCtlShareStrip, x + bar->rightLimit - width, y + (bar->tabRow - height) / 2, width, height);
  view->raise();
}
