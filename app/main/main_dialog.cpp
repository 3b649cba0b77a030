#include "app/main/main_dialog.h"
#include "app/main/preview_billboard.h"
#include "app/options/schedule_units.h"

#include <sys/statvfs.h>
#include <sys/time.h>

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "app/main/app_shell.h"
#include "app/main/capture_ahead.h"
#include "app/main/countdown_queue.h"
#include "app/services/prompts.h"
#include "app/services/services_common.h"
#include "gui/paint/image_buffer_control.h"
#include "gui/window/shared_routines.h"
#include "app/main/live_preview.h"
#include "app/main/message_box.h"
#include "app/main/tutorial_panel.h"
#include "app/share/export_settings.h"
#include "app/share/share_strip_control.h"
#include "app/share/upload_wizard.h"
#include "app/options/app_settings.h"
#include "app/options/output_naming.h"
#include "codecs/audio/resource_sound.h"
#include "core/files/file.h"
#include "core/os/display.h"
#include "core/os/key_table.h"
#include "core/os/os_info.h"
#include "core/os/startup.h"
#include "core/settings/prefs.h"
#include "core/settings/settings.h"
#include "core/threads/signal_object.h"
#include "gui/window/command.h"
#include "gui/window/geometry.h"
#include "gui/window/menu.h"
#include "gui/window/open_failure_box.h"
#include "gui/window/modal.h"
#include "gui/window/modal_loops.h"
#include "gui/window/window_manager.h"
#include "platform/gui/desktop_notifications.h"
#include "platform/gui/status_notifier.h"
#include "platform/sys/pulse/pulse_watch.h"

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

// The preview control's messages (50 close, 51 move, 52 corner, 62 drag
// start, and the clicks it passes on) arrive through the window's message
// registry.
class PreviewMessageRoute : public LInterWinMessageHandler {
 public:
  explicit PreviewMessageRoute(MainDialog* window) : m_window(window) {}
  void OnMessage(uint32_t message, intptr_t data1, intptr_t data2) override {
    m_window->OnMessage(message, data1, data2, nullptr);
  }

 private:
  MainDialog* m_window;
};

}  // namespace

// The status-bar item: the tray icon showing the recording state; a click
// (left or right) shows the status-bar menu. Harmless where no tray exists.
// Without a tray at the start the item is offered on the session bus, where
// a status notifier host that starts later finds it, and the tray icon is
// shown all the same: the toolkit follows the owner of the X tray selection
// and puts the icon into a tray that starts later.
class LStatusTrayItem {
 public:
  explicit LStatusTrayItem(MainDialog* owner) : m_owner(owner) {
    m_menu.reset(new QMenu());
    // The menu is made anew for each showing: its states follow the
    // recording.
    QObject::connect(m_menu.get(), &QMenu::aboutToShow, [this] { Fill(); });
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
      LStatusNotifierItem::Callbacks callbacks;
      callbacks.activate = [this](int, int) { m_owner->ShowStatusItemMenu(); };
      callbacks.contextMenu = [this](int x, int y) { m_menu->popup(QPoint(x, y)); };
      m_item.reset(new LStatusNotifierItem("movra", "Movra", std::move(callbacks)));
      m_item->SetIcon(StatusIcon(685).pixmap(22, 22).toImage());
    }
    m_icon.reset(new QSystemTrayIcon(StatusIcon(685)));
    m_icon->setToolTip("Movra");
    m_icon->setContextMenu(m_menu.get());
    QObject::connect(m_icon.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
      if (reason == QSystemTrayIcon::Trigger) m_owner->ShowStatusItemMenu();
    });
    // A click on the item's own pop-up (shown where no notification
    // service runs) does what a click on the desktop's notification does.
    // The toolkit reports a click on the icon itself while the pop-up shows
    // as a click on the pop-up too; that click asks for the menu only.
    QObject::connect(m_icon.get(), &QSystemTrayIcon::messageClicked, [this] {
      if (m_icon->geometry().contains(QCursor::pos())) return;
      m_owner->OpenNotifiedRecording();
    });
    m_icon->show();
  }
  // A tray holds the icon now, or a status notifier host the item.
  bool Exists() const { return IsIconInTray() || (m_item && m_item->IsRegistered()); }
  QRect GetGeometry() const { return m_icon ? m_icon->geometry() : QRect(); }
  void SetImage(int imageId) {
    if (m_icon) m_icon->setIcon(StatusIcon(imageId));
    if (m_item) m_item->SetIcon(StatusIcon(imageId).pixmap(22, 22).toImage());
  }
  void ShowMessage(const char* text, const char* title, int seconds) {
    if (IsIconInTray())
      m_icon->showMessage(QString::fromUtf8(title), QString::fromUtf8(text), QSystemTrayIcon::Information,
                          seconds * 1000);
  }
  void PopUp() {
    if (!m_menu) return;
    m_menu->popup(QCursor::pos());
  }

 private:
  bool IsIconInTray() const { return m_icon && QSystemTrayIcon::isSystemTrayAvailable(); }
  void Fill() {
    m_menu->setDefaultAction(nullptr);
    m_menu->clear();
    for (const LStatusMenuItem& item : m_owner->GetStatusItemMenu()) {
      if (!item.command) {
        m_menu->addSeparator();
        continue;
      }
      QAction* action = m_menu->addAction(QString::fromUtf8(item.title.c_str()));
      action->setEnabled(item.enabled);
      // The marked item is what a click means here, the menu's default
      // (shown in bold), not a setting that is on: no check mark.
      if (item.checked) {
        QFont font = action->font();
        font.setBold(true);
        action->setFont(font);
        m_menu->setDefaultAction(action);
      }
      const int command = item.command;
      MainDialog* owner = m_owner;
      // Posted: the menu closes before the command runs (a stop shows its
      // progress, a quit may ask).
      QObject::connect(action, &QAction::triggered, [owner, command] { owner->PostCommand(uint32_t(command)); });
    }
  }

  MainDialog* m_owner;
  std::unique_ptr<QMenu> m_menu;
  std::unique_ptr<QSystemTrayIcon> m_icon;
  std::unique_ptr<LStatusNotifierItem> m_item;
};

// Lays the main window out again at every size change of its content.
class LMainWindowResizeWatch : public QObject {
 public:
  explicit LMainWindowResizeWatch(std::function<void()> onResize) : m_onResize(std::move(onResize)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) m_onResize();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> m_onResize;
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
  m_frames = std::make_shared<LLivePreviewLink>();
  m_webcamRecorder->SetMainWindow(this);
  m_webcamPanel->SetHost(this, [this](const LRectangle& rect, int width, int height) {
    OnMessage(49, 0, reinterpret_cast<intptr_t>(new int[2]{width, height}), new LRectangle(rect));
  });
  m_runStart = LServicesNow();
  // The export presets are rewritten at every start over their records.
  WriteComputerPresets(kComputerPresetsFolder);
  // Uploads ask where to and how through the upload wizard.
  m_uploadChooser = [](LWindowHandle owner, ExportDialogSettings& settings, const char* title) {
    return RunUploadWizard(owner, &settings, title);
  };
  g_mainDialog = this;
  LSetScreenCaptureHost(this);
  LSetBeforeMessageBoxCallback([] {
    if (MainDialog* window = LGetMainDialog()) window->OnBeforeQuestion();
  });
}

MainDialog::~MainDialog() {
  LClearScreenCaptureHost(this);
  // A recording in progress is stopped before any member goes.
  ReleaseCaptureForDestroy();
  m_webcamRecorder->StopRecording();
  m_listener.Stop();
  QueuedNotifyDataHandlerDestroy();
  KillAllTimers();
  if (IsWindow()) Destroy();
  StopPlaythrough();
  if (g_mainDialog == this) g_mainDialog = nullptr;
}

bool MainDialog::PrepareInstance() {
  // This window is the program's: its end counts the run and may prompt.
  m_countsRun = true;
  if (LUnixAppGetArgumentCount() >= 2 && strcmp(LUnixAppGetArguments()[1], "-scheduled_launch") == 0)
    SetStartedBySchedule();
  // Started by a timer unit: unit changes wait for the end of the process.
  if (IsStartedBySchedule()) ScheduleUnitsSetDeferred(true);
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
  if (!VersionCheckAtStartup(SettingsReadFlagDefaultOff("Settings", "OSCheckRequired"))) return false;
  LUserSettingDeleteItem("Settings", "OSCheckRequired");
  LActivateApplication();
  if (SurveyLaunchCheck()) return false;
  return true;
}

void MainDialog::CreateAndShow() {
  LRectangle display;
  LGetDisplayRect(1, display);
  int width = display.GetWidth() > 0 ? display.GetWidth() : 1280;
  int height = display.GetHeight() > 0 ? display.GetHeight() : 800;
  CreateResizableWindow(width, height);
  SetTitle(nullptr);
  const int minWidth = int(GetCharWidthPixels() * 130 + 0.5f);
  const int minHeight = int(GetCharHeightPixels() * 30 + 0.5f);
  SetMinSize(minWidth, minHeight);
  RestorePlacement("MainWindow", minWidth, minHeight, minWidth, minHeight, false);
  // The stored position is the frame's: the frame goes there (the toolkit
  // placed the client area there).
  QWidget* native = GetNativeWindow();
  if (native && !native->isMaximized()) {
    LPixelRect placed;
    GetWindowScreenRect(&placed);
    const LPointRect frame = LPixelsToScreenRect(placed, nullptr);
    native->move(int(std::lround(frame.x)), int(std::lround(frame.y)));
  }
  StartPushNotificationClient(this);
  // Posted: runs this process's own command line once the loop runs.
  PostCommand(kCmdRunOwnCommandLine);
  SettingsStoreInt(
      "Settings", "FirstRun",
      LUserSettingGetInt("Settings", "FirstRun", 0) == 0 ? 1 : LUserSettingGetInt("Settings", "FirstRun", 1));
  // A start whose recording's capture is running already shows the window
  // once the recording has started, shrunk into its floating controls or
  // minimised off the recorded area as the start leaves it: never at its
  // full size in the recording's first pictures.
  m_showAfterStart = MovraIsCaptureAhead();
  ShowModeless(nullptr, 0, !m_showAfterStart);
  // The menu bar once the window stands where it belongs; the content keeps
  // its least size below it.
  CreateMenuBar();
  ApplyMinimumWindowSize();
  LayoutControls();
  m_tray.reset(new LStatusTrayItem(this));
  if (m_countsRun) ShowThanksAtStart();
}

void MainDialog::OnCreate() {
  // A page, folder or file the desktop cannot open is told in a box.
  LShowOpenFailuresInBoxes();
  BuildKeyToCommandMap();
  m_actualSize = SettingsGetActualSizePreview();
  LCoolButtonContainer::Attach(this);
  CreateControls();
  CreateToolBarAndInfoBar();
  InstallKeyFilter();
  m_countdown.Create(GetHandle());
  LayoutControls();
  if (GetHandle()) {
    m_resizeWatch.reset(new LMainWindowResizeWatch([this] { LayoutAfterResize(); }));
    GetHandle()->installEventFilter(m_resizeWatch.get());
  }
  m_billboardWatch = MovraFollowPreviewForBillboard(GetControlView(kCtlLivePreview));
  // A power-off ends a recording as a termination signal does; sleep sets
  // the recording aside until the system wakes.
  LSetCommandOnSystemShutdown(&m_power, kCmdSystemShutdown);
  LSetCommandOnSystemSleep(&m_power, kCmdSystemSleep);
  LSetCommandOnSystemWake(&m_power, kCmdSystemWake);
  LPowerRegister(&m_power);
  RegisterHotKeys();
  // The quit question holds the hot keys back while it is open; the
  // settings hold the quit back.
  SetCanCloseHooks({[this] { UnregisterHotKeys(); }, [this] { RegisterHotKeys(); }, {}});
  StartAudioDeviceWatch();
  // A single processor asked for one frame a second: said once by timer 6.
  char fps[260];
  _LUserSettingGetString("Settings", "ScreenCaptureFPS", "30", fps);
  m_slowComputer = LMachineGetCPUCount() <= 1 && strcmp(fps, "1") == 0;
  SetTimer(6, 800);
  SetTimer(kTimerReadyLevels, 100);
  LoadScheduledTasks();
  SetTimer(17, 300000);
  SetTimer(1, 0);
  m_devices.StartDeviceNotifications(&m_deviceReceiver, kCmdDevicesChanged);
  CleanUpRecordingFolder();
}

void MainDialog::PowerReceiver::OnPowerCommand(int command, int detail) {
  if (command == kCmdSystemShutdown) m_owner->OnTerminationRequest();
  // Sleep and wake run now: the system sleeps once the command returns.
  else if (command == kCmdSystemSleep || command == kCmdSystemWake)
    m_owner->OnCommand(uint32_t(command), uint32_t(detail));
}

void MainDialog::DeviceReceiver::OnDeviceCommand(int command, int detail) {
  (void)detail;
  m_owner->PostCommand(uint32_t(command));
}

void MainDialog::LayoutAfterResize() {
  if (m_shutDown || !GetHandle()) return;
  LayoutControls();
}

void MainDialog::BuildKeyToCommandMap() {
  const auto character = [](char c, uint32_t modifiers) { return uint32_t(uint8_t(c)) | modifiers; };
  const auto virtualKey = [](uint32_t key, uint32_t modifiers) { return (key << 24) | modifiers; };
  const struct {
    uint32_t key;
    int32_t command;
  } rows[] = {
      {character(',', kLKeyCommand), LFourCharCode("pref")},
      {character('L', kLKeyCommand), kCmdShowRecordings},
      {character('R', kLKeyCommand), 2008},
      {character('/', kLKeyCommand | kLKeyShift), LFourCharCode("ahlp")},
      {virtualKey(kLVirtualKeyReturn, kLKeyOption), kCmdFullScreen},
      {virtualKey(kLVirtualKeyEscape, 0), kCmdLeaveFullScreen},
      {character('S', kLKeyCommand), 2712},
      {character(' ', 0), 2701},
      {character('B', kLKeyCommand), 2706},
      {virtualKey(kLVirtualKeyDelete, kLKeyCommand), 2703},
      {character('O', kLKeyCommand), 2704},
      {character('O', kLKeyShift), 2705},
      {character('C', kLKeyCommand), 2707},
      {character('E', kLKeyCommand), 2708},
      {character('U', kLKeyCommand), 2709},
      {character('L', kLKeyCommand), 2710},
      {virtualKey(kLVirtualKeyReturn, kLKeyCommand | kLKeyShift), 2381},
      // The recording presets F4 to F8.
      {virtualKey(0x76, 0), 2054},
      {virtualKey(0x60, 0), kCmdRecord},
      {virtualKey(0x61, 0), kCmdPause},
      {virtualKey(0x62, 0), kCmdStop},
      {virtualKey(0x64, 0), kCmdSnapshot},
  };
  char text[260];
  _LUserSettingGetString("Settings", "RemoveHKPresets", "", text);
  const size_t count = text[0] && strcmp(text, "0") != 0 ? 17 : 22;
  m_keys.clear();
  for (size_t i = 0; i < count; ++i) {
    LKeyToCommandMap row;
    row.key.code = rows[i].key;
    row.command = rows[i].command;
    m_keys.push_back(row);
  }
  // The keys reach the table through the application's key filter
  // (HandleLocalKeyEvent); the first matching row wins.
}

void MainDialog::OnWindowReady() {}

void MainDialog::OnDestroy() {
  // No scheduled task is active here: update prompts may come again.
  SettingsStoreText("Settings", "PromptUpdateDisabled", "0");
  if (ScheduleUnitsIsDeferred() && !ScheduleUnitsRunDeferred())
    fprintf(stderr, "movra: the held-back timer unit changes did not run\n");
  m_toneThread.reset();
  DestroyRecordingsList();
  if (m_resizeWatch && GetHandle()) GetHandle()->removeEventFilter(m_resizeWatch.get());
  m_resizeWatch.reset();
  m_billboardWatch.reset();
  m_devices.StopDeviceNotifications();
  LSetCommandOnSystemShutdown(&m_power, 0);
  LSetCommandOnSystemSleep(&m_power, 0);
  LSetCommandOnSystemWake(&m_power, 0);
  LPowerUnregister();
  UnregisterHotKeys();
  m_soundWatch.reset();
  m_notifications.reset();
  KillAllTimers();
  m_countdown.Close();
  RestoreDefaultOutput();
  if (m_preview) m_preview->Destroy();
  m_preview.reset();
  for (const std::unique_ptr<LPaintControl>& part : m_previewParts) part->Destroy();
  m_previewParts.clear();
  if (m_shareStrip) m_shareStrip->Destroy();
  m_shareStrip.reset();
  DestroyPanels();
  LCoolButtonContainer::Detach();
  RemoveKeyFilter();
  RemoveMenuBar();
  CloseTutorialInvite();
  m_menusNeedRebuild = false;
  m_infoBar.reset();
  m_toolbar.Destroy();
}

bool MainDialog::OnCancel() {
  // The close box goes on to Close, the quit request; the cancel command
  // (Escape) never reaches here (see OnCommand).
  return true;
}

void MainDialog::Close() { QuitRequest(); }

void MainDialog::QuitRequest() {
  // Not while the settings are open; the question of a recording is
  // CanClose's (no hot key acts while it is open).
  if (m_shutDown || m_settingsSuspended) return;
  // Chosen in a menu: the window and its menus go once the menu is done
  // with the click (it still writes to itself after its item ran).
  if (LMenuIsRunningItemCommand()) {
    QTimer::singleShot(0, [] {
      if (MainDialog* window = LGetMainDialog()) window->QuitRequest();
    });
    return;
  }
  // A stop under way ends by itself (its progress box runs the loop that
  // brought this request, say a later start's "-exit" right after its
  // "-stop"): the quit follows it, with no question about a recording that
  // is already ending.
  if (m_stopInProgress) {
    QTimer::singleShot(200, [] {
      if (MainDialog* window = LGetMainDialog()) window->QuitRequest();
    });
    return;
  }
  if (!CanClose()) return;
  // Asked from inside a window's own loop (a later start's "-exit" while the
  // player opens a file or a box waits): that loop would hold the program
  // until it ended. The loops give way as Cancel, and the quit follows from
  // the main loop once they have returned.
  static const std::function<void()> quitOnceLoopsEnded = [] {
    MainDialog* window = LGetMainDialog();
    if (!window || window->m_shutDown) return;
    if (LModalLoopCount() > 0 || QThread::currentThread()->loopLevel() > 1) {
      QTimer::singleShot(20, quitOnceLoopsEnded);
      return;
    }
    window->StopAndQuit();
  };
  if (LModalLoopCount() > 0 || QThread::currentThread()->loopLevel() > 1) {
    if (!LModalLoopScope::IsToGiveWay()) LEndModalLoops();
    quitOnceLoopsEnded();
    return;
  }
  StopAndQuit();
}

void MainDialog::StopAndQuit() {
  if (IsRecording() || IsPaused()) {
    // As "-stop" stops: the file is finished and the keys are reset; no
    // question, no preview, no window brought back.
    m_automaticStop = true;
    StopRecording();
    m_automaticStop = false;
  }
  Shutdown();
  SignalQuit();
  if (QCoreApplication::instance()) QCoreApplication::instance()->quit();
}

void MainDialog::OnTerminationRequest() {
  if (m_shutDown) return;
  // Nobody may be there to answer: every box, dialog, sheet and menu open
  // now gives way as Cancel, the one a stop or a start asks inside a
  // command too, and those that would open from now on end at once.
  if (!LModalLoopScope::IsToGiveWay()) LEndModalLoops();
  // The request is served from the main loop, once the loops given way and
  // the command they stood in (a start, a stop) have returned.
  if (m_stopInProgress || m_startInProgress || LModalLoopCount() > 0 || QThread::currentThread()->loopLevel() > 1) {
    QTimer::singleShot(20, [] {
      if (MainDialog* window = LGetMainDialog()) window->OnTerminationRequest();
    });
    return;
  }
  if (m_terminating) return;
  m_terminating = true;
  // A log-out leaves little time: the settings written on the way out (the
  // recording's keys, the window's place, the run's counters) are synced
  // once, when the program ends (MovraMain ends this hold), not each on its
  // own.
  LPrefsHoldSync();
  // A session's end (log-out, shut-down) or a signal: no pages open now.
  m_logOutQuit = true;
  if (m_countdownBusy) {
    // Nothing queued during the countdown runs any more.
    KillTimer(24);
    KillTimer(kTimerReplayQueue);
    m_queuedCommands.clear();
    m_countdown.Close();
    m_countdownBusy = false;
  }
  StopAndQuit();
}

void MainDialog::Shutdown() {
  if (m_shutDown) return;
  m_shutDown = true;
  EndRecording(false);
  if (IsWindow()) {
    // The window's own size, not that of the floating controls it was
    // shrunk into for the recording.
    if (IsCompactControlsShown()) ToggleCompactControls();
    // Nor the room it took for an info bar, which the next start does not show.
    FitWindowToInfoBar(false);
    // Read while the window is on screen, where its frame is known.
    SavePlacement("MainWindow");
    Show(false);
    // On the way out of a termination request the process ends next, and
    // with it the window: taking its controls down costs tens to hundreds
    // of ms that a log-out does not have.
    if (!m_terminating) Destroy();
  }
  m_listener.Stop();
  m_tray.reset();
  if (m_countsRun) {
    // The run counters and, unless the session ends, the exit prompts.
    RecordRunDuration(m_runStart, m_logOutQuit);
    if (m_logOutQuit) ArmThanksAtNextLogin();
    // The clean end: the run lock goes, so the next start asks nothing
    // about this run.
    LDebugGetRunLock().Release();
  }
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
    // Clicks on the picture: points of the frame for the caption (37 down,
    // 38 up, 39 right up) and the context menu (11).
    const int ids[4] = {37, 38, 11, 39};
    if (m_preview)
      for (int slot = 0; slot < 4; ++slot) m_preview->SetMessageId(slot, ids[slot]);
    // The preview sends its messages to this window's registered handler.
    if (m_preview && !m_previewMessageRoute) {
      m_previewMessageRoute = std::make_unique<PreviewMessageRoute>(this);
      m_previewMessageRoute->Register(this, 0);
    }
  }
  CreatePreviewParts();
  m_statusLabel = new QLabel(GetHandle());
  m_statusLabel->setObjectName("movraRecordingStatus");
  m_statusLabel->setStyleSheet("color: white;");
  UpdateControlTooltips();
  CreatePanels();
}

void MainDialog::CreatePreviewParts() {
  const auto add = [this](int id, std::unique_ptr<LPaintControl> control) -> LPaintControl* {
    if (!LCreatePaintControlView(this, id, 0, 0, 1, 1) || !control->Create(this, id)) return nullptr;
    ShowControl(id, false);
    m_previewParts.push_back(std::move(control));
    return m_previewParts.back().get();
  };
  for (int id : {2506, 2505, 2507}) add(id, std::make_unique<LPaintControlPreviewDivider>());
  // The border lies over the preview's edge: the pointer goes through it
  // to the preview, whose inset is dragged right up to that edge.
  if (add(5006, std::make_unique<LPaintControlPreviewBorder>()))
    if (QWidget* view = GetControlView(5006)) view->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Collapsed shows the options: the stored "ControlCollapsed" says hidden.
  const bool hidden = SettingsGetControlCollapsed();
  m_optionsHidden = hidden;
  auto collapse = std::make_unique<LPaintControlCollapseButton>(!hidden);
  LPaintControlCollapseButton* button = collapse.get();
  if (add(5007, std::move(collapse))) {
    button->SetTabShape();
    if (QWidget* view = GetControlView(5007)) {
      view->raise();
      view->setToolTip(hidden ? "Show more options" : "Hide options");
    }
  }
  auto image = std::make_unique<LImageBufferControl>();
  LImageBufferControl* shown = image.get();
  if (add(5005, std::move(image))) {
    LGuiCocoaImage picture;
    LImageBuffer pixels;
    if (picture.LoadFromResourceID(744) && LImageBufferFromQImage(picture.GetImage(), pixels)) shown->SetImage(pixels);
  }
}

void MainDialog::PlaceCountdownWindow() {
  if (!m_countdown.IsCreated() || !GetHandle()) return;
  int width = 0, height = 0;
  GetSize(&width, &height);
  const int w = int(GetCharWidthPixels() * 25 + 0.5f);
  const int h = int(GetCharHeightPixels() * 5.7f + 0.5f);
  // Over the middle of the preview where it shows: the window's middle lies
  // among the panels under it at the least size, and the preview's
  // messages, which cover the preview, would cover the count too.
  int cx = width / 2, cy = height / 2;
  int px = 0, py = 0, pw = 0, ph = 0;
  GetControlRect(kCtlLivePreview, &px, &py, &pw, &ph);
  QWidget* preview = GetControlView(kCtlLivePreview);
  if (preview && preview->isVisible() && !m_recordingsShown && pw > 0 && ph > 0) {
    cx = px + pw / 2;
    cy = py + ph / 2;
  }
  m_countdown.Layout(std::clamp(cx - w / 2, 0, std::max(0, width - w)),
                     std::clamp(cy - h / 2, 0, std::max(0, height - h)), w, h);
  // Above whatever was laid over the preview since it showed.
  if (m_countdown.IsVisible()) m_countdown.Show(true);
}

void MainDialog::UpdateControlTooltips() {
  const struct {
    int id;
    const char* tip;
  } tips[] = {{kCmdRecordButton, IsRecording() ? "Stop" : "Record (F5)"},
              {kCmdPauseButton, "Pause (F6)"},
              {kCmdStopButton, "Stop (F7)"},
              {kCmdSnapshotButton, "Capture a snapshot to a .jpg or .png file (F8)"}};
  for (const auto& t : tips)
    if (QWidget* view = GetControlView(t.id)) view->setToolTip(t.tip);
  ApplyHotKeyTooltips();
}

std::string MainDialog::GetStatusText() const {
  return m_statusLabel ? m_statusLabel->text().toStdString() : std::string();
}

bool MainDialog::HasStatusItem() const { return m_tray && m_tray->Exists(); }

QRect MainDialog::GetStatusItemGeometry() const { return m_tray ? m_tray->GetGeometry() : QRect(); }

std::vector<LStatusMenuItem> MainDialog::GetStatusItemMenu() const {
  const bool recording = IsRecording();
  char quick[260];
  _LUserSettingGetString("Settings", "QuickStopTray", "", quick);
  const bool quickStop = strcmp(quick, "0") != 0;
  return {
      {kCmdRestoreMainWindow, "&Open Movra", true, !(quickStop && recording)},
      {0, "", true, false},
      {kCmdRecord, "&Record", !recording, false},
      {kCmdPause, "&Pause", recording, false},
      {kCmdStop, "&Stop", recording || IsPaused(), quickStop && recording},
      {0, "", true, false},
      {kCmdQuit, "Quit", true, false},
  };
}

void MainDialog::ShowStatusItemMenu() {
  if (SettingsReadFlagDefaultOff("Settings", "StopOnWindowRestore") && IsRecording() && IsScreenCapture() &&
      !SettingsGetShowFloatingControl()) {
    StopRecording();
    RestoreMainWindow();
    return;
  }
  if (m_tray) m_tray->PopUp();
}

void MainDialog::UpdateStatusText() {
  UpdateMonitorTime();
  if (!m_statusLabel) return;
  char text[300];
  const int64_t s = m_elapsedMs / 1000;
  const char* what = m_countdownBusy ? "Starting" : IsRecording() ? "Recording" : IsPaused() ? "Paused" : "Ready";
  snprintf(text, sizeof(text), "%s  %d:%.2d:%.2d", what, int(s / 3600), int(s / 60 % 60), int(s % 60));
  m_statusLabel->setText(text);
}

void MainDialog::UpdateControls() {
  if (m_sourceChange || !GetHandle()) return;
  for (int id : {kCmdRecordButton, kCmdPauseButton, kCmdStopButton, kCmdSnapshotButton})
    ShowControl(id, !m_recordingsShown);
  UpdateRecordingButtons(m_state);
  // The stored screen area is the reference of the coverage tests.
  LRectangle stored;
  SettingsGetScreenCaptureRect(&stored);
  LSetGlobalCaptureRect(stored);
  EnableControl(kCmdSnapshotButton, !(CaptureModeNow() == 0 && !SettingsGetShowRecordingPreview()));
  UpdateStatusText();
  CheckSourceButton();
  UpdatePanels();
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
