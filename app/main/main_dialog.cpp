#include "app/main/main_dialog.h"

#include <sys/statvfs.h>
#include <sys/time.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QWidget>
#include <cstdio>
#include <cstring>

#include "app/main/live_preview.h"
#include "app/main/message_box.h"
#include "app/options/app_settings.h"
#include "app/options/output_naming.h"
#include "core/files/file.h"
#include "core/os/display.h"
#include "core/os/os_info.h"
#include "core/settings/settings.h"
#include "core/threads/signal_object.h"
#include "gui/window/command.h"
#include "gui/window/modal.h"
#include "gui/window/window_manager.h"

namespace {

MainDialog* g_mainDialog = nullptr;
std::mutex g_captureRectLock;
LRectangle g_captureRect;

LSignalObject& QuitSignal() {
  static LSignalObject signal;
  return signal;
}

// The status images by recording state: idle, paused, recording (two phases).
QIcon StatusIcon(int imageId) {
  QPixmap pixmap(22, 22);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(230, 230, 230), 2));
  painter.setBrush(imageId == 687 ? QColor(220, 40, 40) : imageId == 688 ? QColor(120, 20, 20) : QColor(90, 90, 90));
  painter.drawEllipse(QRectF(3, 3, 16, 16));
  if (imageId == 686) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(240, 240, 240));
    painter.drawRect(QRectF(8, 7, 2, 8));
    painter.drawRect(QRectF(12, 7, 2, 8));
  }
  return QIcon(pixmap);
}

}  // namespace

// The status-bar item: the tray icon showing the recording state, with a
// menu for the recording commands. Harmless where no tray exists.
class LStatusTrayItem {
 public:
  explicit LStatusTrayItem(MainDialog* owner) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    m_icon.reset(new QSystemTrayIcon(StatusIcon(685)));
    m_icon->setToolTip("Movra");
    m_menu.reset(new QMenu());
    const struct {
      const char* title;
      int command;
    } items[] = {{"Record", kCmdRecord},
                 {"Pause", kCmdPause},
                 {"Stop", kCmdStop},
                 {"Show Movra", kCmdRestoreMainWindow},
                 {"Quit Movra", kCmdQuit}};
    for (const auto& item : items) {
      const int command = item.command;
      QObject::connect(m_menu->addAction(item.title), &QAction::triggered,
                       [owner, command] { owner->SendCommand(uint32_t(command)); });
    }
    m_icon->setContextMenu(m_menu.get());
    m_icon->show();
  }
  void SetImage(int imageId) {
    if (m_icon) m_icon->setIcon(StatusIcon(imageId));
  }
  void ShowMessage(const char* text, const char* title, int seconds) {
    if (m_icon)
      m_icon->showMessage(QString::fromUtf8(title), QString::fromUtf8(text), QSystemTrayIcon::Information,
                          seconds * 1000);
  }

 private:
  std::unique_ptr<QMenu> m_menu;
  std::unique_ptr<QSystemTrayIcon> m_icon;
};

MainDialog* LGetMainDialog() { return g_mainDialog; }

LRectangle LGetGlobalCaptureRect() {
  std::lock_guard<std::mutex> lock(g_captureRectLock);
  return g_captureRect;
}

void LSetGlobalCaptureRect(const LRectangle& rect) {
  std::lock_guard<std::mutex> lock(g_captureRectLock);
  g_captureRect = rect;
}

void SignalQuit() {
  if (!QuitSignal().IsSignaled()) QuitSignal().Signal();
}

bool IsQuitSignalled() { return QuitSignal().IsSignaled(); }

MainDialog::MainDialog() {
  // Only a stored 0 turns sound off.
  char text[260];
  _LUserSettingGetString("Settings", "CaptureSound", "", text);
  m_soundCapture = strcmp(text, "0") == 0 ? 0 : 1;
  m_sourceFormat.SetFrameRate(30.0);
  m_outputFormat.SetFrameRate(30.0);
  m_recorder.SetHelpers(this, this);
  m_recorder.SetPreviewWindow(this);
  m_countdown.SetFinishedHandler([this] { OnCountdownFinished(); });
  m_frames = std::make_shared<LNewestFrameStore>();
  g_mainDialog = this;
}

MainDialog::~MainDialog() {
  // A recording in progress is stopped before any member goes.
  m_recorder.StopCapture();
  m_listener.Stop();
  QueuedNotifyDataHandlerDestroy();
  KillAllTimers();
  if (IsWindow()) Destroy();
  StopPlaythrough();
  if (g_mainDialog == this) g_mainDialog = nullptr;
}

bool MainDialog::PrepareInstance() {
  // The command listener: a fresh start on the program's socket.
  m_listener.Restart(kLMainWindowPipeName, [](const LPipeArgumentBlock& block) {
    MainDialog* window = LGetMainDialog();
    if (window && window->IsWindow() && !window->IsShutDown()) window->OnRemoteCommandLine(block);
  });
  unsigned char major = 0, minor = 0;
  LGetOSVersion(major, minor);
  if (!(major > 10 || (major == 10 && minor >= 9))) {
    char text[260];
    snprintf(text, sizeof(text), "%s requires system version %d.%d or later.", "Movra", 10, 9);
    LMessageBoxRequest request{text, "Unsupported system version", "", {"Quit"}, 2, false};
    LShowMessageBox(this, request);
    return false;
  }
  LUserSettingDeleteItem("Settings", "OSCheckRequired");
  return true;
}

void MainDialog::CreateAndShow() {
  LRectangle display;
  LGetDisplayRect(1, display);
  int width = display.GetWidth() > 0 ? display.GetWidth() : 1280;
  int height = display.GetHeight() > 0 ? display.GetHeight() : 800;
  CreateResizableWindow(width, height);
  SetTitle("Movra");
  const int minWidth = int(GetCharWidthPixels() * 130 + 0.5f);
  const int minHeight = int(GetCharHeightPixels() * 30 + 0.5f);
  SetMinSize(minWidth, minHeight);
  RestorePlacement("MainWindow", minWidth, minHeight, minWidth, minHeight, false);
  // Posted: runs this process's own command line once the loop runs.
  PostCommand(kCmdRunOwnCommandLine);
  SettingsStoreInt(
      "Settings", "FirstRun",
      LUserSettingGetInt("Settings", "FirstRun", 0) == 0 ? 1 : LUserSettingGetInt("Settings", "FirstRun", 1));
  ShowModeless(nullptr, 0, true);
  m_tray.reset(new LStatusTrayItem(this));
}

void MainDialog::OnCreate() {
  LCoolButtonContainer::Attach(this);
  CreateControls();
  m_countdown.Create(GetHandle());
  LayoutControls();
  SetTimer(1, 0);
  SetTimer(6, 800);
}

void MainDialog::OnWindowReady() {}

void MainDialog::OnDestroy() {
  KillAllTimers();
  m_countdown.Close();
  RestoreDefaultOutput();
  if (m_preview) m_preview->Destroy();
  m_preview.reset();
  LCoolButtonContainer::Detach();
}

bool MainDialog::OnCancel() {
  // The window's close box is a quit request.
  QuitRequest();
  return false;
}

void MainDialog::Close() { QuitRequest(); }

void MainDialog::QuitRequest() {
  if (m_shutDown) return;
  if (IsRecording() || IsPaused()) {
    LMessageBoxRequest request{"A recording is currently in progress.\n\nStop recording and exit Movra?",
                               "Movra",
                               "",
                               {"Stop and Exit", "Cancel"},
                               0,
                               false};
    if (LShowMessageBox(this, request) != 1) return;
    m_automaticStop = true;
    StopRecording();
    m_automaticStop = false;
  }
  Shutdown();
  SignalQuit();
  if (QCoreApplication::instance()) QCoreApplication::instance()->quit();
}

void MainDialog::Shutdown() {
  if (m_shutDown) return;
  m_shutDown = true;
  EndRecording(false);
  if (IsWindow()) {
    Show(false);
    SavePlacement("MainWindow");
    Destroy();
  }
  m_listener.Stop();
  m_tray.reset();
}

void MainDialog::CreateControls() {
  const struct {
    int id;
    const char* title;
  } buttons[] = {{kCmdRecordButton, "Rec"},
                 {kCmdPauseButton, "Pause"},
                 {kCmdStopButton, "Stop"},
                 {kCmdSnapshotButton, "Snapshot"}};
  for (const auto& b : buttons) {
    CreateButton(b.id, b.title);
    SetButtonCommands(b.id, b.id, 0, false);
  }
  // The live preview fills the window above the buttons.
  if (LCreatePaintControlView(this, kCtlLivePreview, 0, 0, 1, 1)) {
    m_preview.reset(new MovraLivePreviewControl(m_frames));
    if (!m_preview->Create(this, kCtlLivePreview)) m_preview.reset();
  }
  m_statusLabel = new QLabel(GetHandle());
  m_statusLabel->setObjectName("movraRecordingStatus");
  m_statusLabel->setStyleSheet("color: white;");
  UpdateControlTooltips();
}

void MainDialog::LayoutControls() {
  if (!GetHandle()) return;
  int width = 0, height = 0;
  GetSize(&width, &height);
  const int buttonWidth = int(GetCharWidthPixels() * 11 + 0.5f);
  const int buttonHeight = int(GetCharHeightPixels() * 2 + 0.5f);
  const int gap = int(GetCharWidthPixels() + 0.5f);
  const int y = height - buttonHeight - gap;
  int x = gap;
  for (int id : {kCmdRecordButton, kCmdPauseButton, kCmdStopButton, kCmdSnapshotButton}) {
    MoveControl(id, x, y, buttonWidth, buttonHeight);
    x += buttonWidth + gap;
  }
  if (m_statusLabel) m_statusLabel->setGeometry(x + gap, y, std::max(10, width - x - 2 * gap), buttonHeight);
  MoveControl(kCtlLivePreview, 0, 0, width, std::max(1, y - gap));
  PlaceCountdownWindow();
}

void MainDialog::PlaceCountdownWindow() {
  if (!m_countdown.IsCreated() || !GetHandle()) return;
  int width = 0, height = 0;
  GetSize(&width, &height);
  const int w = int(GetCharWidthPixels() * 25 + 0.5f);
  const int h = int(GetCharHeightPixels() * 5.7f + 0.5f);
  m_countdown.Layout((width - w) / 2, (height - h) / 2, w, h);
}

void MainDialog::UpdateControlTooltips() {
  const struct {
    int id;
    const char* tip;
  } tips[] = {{kCmdRecordButton, IsRecording() ? "Stop" : "Record"},
              {kCmdPauseButton, "Pause"},
              {kCmdStopButton, "Stop"},
              {kCmdSnapshotButton, "Snapshot"}};
  for (const auto& t : tips)
    if (QWidget* view = GetControlView(t.id)) view->setToolTip(t.tip);
}

void MainDialog::UpdateStatusText() {
  if (!m_statusLabel) return;
  char text[300];
  const int64_t s = m_elapsedMs / 1000;
  const char* what = m_countdownBusy ? "Starting" : IsRecording() ? "Recording" : IsPaused() ? "Paused" : "Ready";
  snprintf(text, sizeof(text), "%s  %d:%.2d:%.2d", what, int(s / 3600), int(s / 60 % 60), int(s % 60));
  m_statusLabel->setText(text);
}

void MainDialog::UpdateControls() {
  if (m_sourceChange || !GetHandle()) return;
  for (int id : {kCmdRecordButton, kCmdPauseButton, kCmdStopButton, kCmdSnapshotButton}) ShowControl(id, true);
  UpdateRecordingButtons(m_state);
  // The stored screen area is the reference of the coverage tests.
  LRectangle stored;
  SettingsGetScreenCaptureRect(&stored);
  LSetGlobalCaptureRect(stored);
  EnableControl(kCmdSnapshotButton, !(CaptureModeNow() == 0 && !SettingsGetShowRecordingPreview()));
  UpdateStatusText();
  LayoutControls();
}

int MainDialog::CaptureModeNow() const { return SettingsGetCaptureMode(); }

void MainDialog::SetDockIconState(int index) {
  static const int kImages[5] = {685, 686, 687, 688, 685};
  if (index < 0 || index > 4) return;
  if (!SettingsGetShowTaskbarNotification() && index != 0 && index != 4) return;
  if (kImages[index] == m_statusImageId) return;
  m_statusImageId = kImages[index];
  if (m_tray) m_tray->SetImage(m_statusImageId);
}

void MainDialog::ShowNotification(const char* text, const char* title, int seconds) {
  if (m_tray) m_tray->ShowMessage(text, title, seconds);
}

bool MainDialog::WarnSpaceBelow() {
  char folder[260];
  SettingsGetDefaultRecordFolder(folder);
  if (!LFolderExists(folder)) snprintf(folder, sizeof(folder), "/");
  struct statvfs fs;
  const double freeMiB = statvfs(folder, &fs) == 0 ? double(fs.f_bavail) * double(fs.f_frsize) / 1048576.0 : 0.0;
  if (!(freeMiB < double(LUserSettingGetInt("Settings", "WarnSpaceBelow", 300)))) return false;
  ShowNotification("Available disk space is below the specified limit.",
                   "Your free disk space is under the specified limit.", 15);
  return true;
}

void MainDialog::EvQueuedNotifyData(unsigned int code, const void* data, unsigned long length) {
  OnQueuedNotify(code, data, length);
}
