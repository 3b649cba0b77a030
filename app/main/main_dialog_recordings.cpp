// The recordings list inside the recordings view: made when the view is
// first shown, laid out over it, and the target of the recordings tab's
// toolbar buttons. "recordings.log" reaches it through the log's locked
// writer.
#include <QWidget>
#include <string>
#include <vector>

#include "app/library/recordings_panel.h"
#include "app/main/main_dialog.h"
#include "app/main/recordings_list_log.h"
#include "app/player/recording_player_window.h"
#include "gui/paint/info_bar.h"

class MainDialog::RecordingsList : public MovraRecordingsHost, public RecordingPlayerHost {
 public:
  explicit RecordingsList(MainDialog* main) : main(main), panel(this) {}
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

  MainDialog* main;
  MovraRecordingsLogFile log;
  MovraRecordingsPanel panel;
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
                 {2722, 1042}, {2723, 1043}, {2724, 1044}, {2726, 1046}, {2729, 1051}};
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
