// The panels of the main window: their creation, their place in the
// window's layout, their updates and the menu commands passed on to them.
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "app/main/main_dialog.h"
#include "app/main/message_box.h"
#include "app/options/app_settings.h"
#include "app/options/encoder_dialog.h"
#include "app/options/video_output_options_dialog.h"
#include "app/panels/output_option_panel.h"
#include "app/panels/preview_messages_panel.h"
#include "app/panels/recording_area_panel.h"
#include "app/panels/selection_map.h"
#include "core/os/display.h"
#include "core/settings/settings.h"
#include "gui/paint/image_buffer_paint.h"
#include "gui/window/window_manager.h"
#include "media/video/screen_capture.h"

struct MainDialogPanels {
  PreviewMessagesPanel messages;
  RecordingAreaSelectPanel area;
  OutputOptionPanel output;
  LPaintControlSelectionMap map;
  bool mapCreated = false;
};

void MainDialogPanelsDeleter::operator()(MainDialogPanels* panels) const { delete panels; }

void MainDialog::CreatePanels() {
  // The dialogs behind the output panel's "Encoder Options..." and "Video
  // Options..." (the video dialog reads the capture mode and what the
  // format allows itself, over the source's picture).
  LOutputOptionDialogs dialogs;
  dialogs.showEncoderSettings = [](LWindow* parent, VideoOutputSettings& settings) {
    return ShowEncoderSettings(parent, settings);
  };
  dialogs.openVideoOutputOptions = [](LWindow* parent, int, bool, bool) {
    MainDialog* window = LGetMainDialog();
    return OpenVideoOutputOptions(parent, window ? &window->m_sourceFormat : nullptr);
  };
  // "Fast Capture": the quality of its AVI MPEG-4 record; a device preset:
  // that of its video record; neither has the key-frame row.
  dialogs.showFastCaptureSettings = [](LWindow* parent, VideoOutputSettings& settings) {
    EncoderQualityDialog dialog(settings.aviMpeg4Rate, kLCodecMPEG4, false);
    return dialog.DoModal(parent);
  };
  dialogs.showDevicePresetSettings = [](LWindow* parent, VideoOutputSettings& settings) {
    EncoderQualityDialog dialog(settings.videoRate, kLCodecH264, false);
    return dialog.DoModal(parent);
  };
  LSetOutputOptionDialogs(dialogs);
  m_panels.reset(new MainDialogPanels);
  CreatePreviewMessages();
  OutputOptionPanelActions actions;
  actions.startPreview = [this] { StartPreview(); };
  actions.sendCommand = [this](int command) { PostCommand(uint32_t(command)); };
  actions.showDontShowAgain = [this](const char* text, const char* title, const char* checkText, bool* ticked) {
    LMessageBoxDontShowAgain(this, text, title, checkText, ticked, "OK");
  };
  actions.showEffectSection = [this](int section, bool repeated) { ShowEffectSection(section, repeated); };
  actions.effectCommand = [this](int command) { ApplyOutputEffectCommand(command); };
  m_panels->output.CreateInParent(this, actions);

  RecordingAreaPanelActions area;
  // The area is read from the settings when the preview starts.
  area.areaChanged = [this](int) {
    SyncSelectionMap();
    if (!IsRecording() && !IsPaused()) StartPreview();
  };
  area.hideMainWindow = [this] {
    if (QWidget* native = GetNativeWindow()) {
      m_hiddenForSelection = true;
      native->hide();
    }
  };
  area.showMainWindow = [this] {
    m_hiddenForSelection = false;
    if (QWidget* native = GetNativeWindow()) {
      native->show();
      native->raise();
      native->activateWindow();
    }
  };
  area.sendCommand = [this](int command) { PostCommand(uint32_t(command)); };
  area.mainWindow = [this] { return GetNativeWindow(); };
  area.showMessage = [this](const char* text, const char* title, const char* button) {
    LMessageBoxRequest request{text, title, "", {button}, 0, false};
    LShowMessageBox(this, request);
  };
  area.showDontShowAgain = [this](const char* text, const char* title, const char* checkText, bool* ticked,
                                  const char* button) {
    LMessageBoxDontShowAgain(this, text, title, checkText, ticked, button);
  };
  // The effect row's buttons toggle their sections (a repeated press).
  area.showEffectSection = [this](int command) { ShowEffectSection(command, true); };
  area.openEffectSection = [this] { return GetEffectPanelPage(); };
  // Posted: a selection may be added from inside one of the menus the
  // rebuild replaces.
  area.selectionsChanged = [this] { QTimer::singleShot(0, GetHandle(), [this] { RebuildMenusFromAreaPanel(); }); };
  m_panels->area.CreateInParent(this, area);
  CreateSelectionMap();
  CreateBars();
  CreateEffectPanel();
}

void MainDialog::CreatePreviewMessages() {
  PreviewMessagesPanelActions actions;
  // Retry (message 1) runs after the click that sent it: it restarts the
  // capture, which may show the panel again.
  QPointer<QWidget> handle = GetHandle();
  actions.sendMessage = [this, handle](uint32_t code) {
    QTimer::singleShot(0, handle, [this, code] { OnMessage(code, 0, 0, nullptr); });
  };
  // The preview comes back where the window shows it: not in the recordings
  // view, nor while the window is the floating controls.
  actions.showPreviewControls = [this] {
    if (!m_recordingsShown && !IsCompactControlsShown())
      ShowPreviewControl(!(IsRecording() && IsPreviewHiddenWhileRecording()));
  };
  actions.captureMode = [this] { return CaptureModeNow(); };
  actions.recordFailure = [this](const char* reason) {
    SettingsStoreText("UsageStats", "LastFailed", m_usageTag);
    SettingsStoreText("UsageStats", "LastFailedReason", reason ? reason : "");
  };
  m_panels->messages.CreateInParent(this, actions);
  if (QWidget* view = m_panels->messages.GetOuterView()) view->hide();
}

PreviewMessagesPanel* MainDialog::GetPreviewMessagesPanel() const { return m_panels ? &m_panels->messages : nullptr; }

void MainDialog::LayoutPreviewMessages(int x, int y, int width, int height) {
  if (!m_panels) return;
  m_panels->messages.SetPanelRect(x, y, std::max(1, width), std::max(1, height));
  SyncPreviewMessagesView();
}

void MainDialog::SyncPreviewMessagesView() {
  if (!m_panels) return;
  QWidget* view = m_panels->messages.GetOuterView();
  if (!view) return;
  // Over the preview while it has something to say, never over the
  // recordings view or the floating controls.
  const bool shown = m_panels->messages.IsShowing() && !m_recordingsShown && !IsCompactControlsShown();
  view->setVisible(shown);
  if (shown) view->raise();
  // The countdown stays above them.
  if (shown && m_countdown.IsVisible()) m_countdown.Show(true);
}

void MainDialog::ShowPreviewMessage(const char* text, int state) {
  if (!m_panels) return;
  m_panels->messages.ShowMessage(text, state);
  SyncPreviewMessagesView();
}

void MainDialog::ShowPreviewConnectionError(const char* text) {
  if (!m_panels) return;
  m_panels->messages.ShowConnectionError(text);
  SyncPreviewMessagesView();
}

void MainDialog::HidePreviewMessage() {
  if (!m_panels) return;
  m_panels->messages.SetState(1);
  SyncPreviewMessagesView();
}

void MainDialog::ArmPreviewMessages() {
  if (m_panels) m_panels->messages.Arm();
}

void MainDialog::ShowPreviewDisabledMessage() {
  if (!m_panels) return;
  if (CaptureModeNow() != 0 || SettingsGetShowRecordingPreview() || IsRecording() || IsPaused()) {
    HidePreviewMessage();
    return;
  }
  m_panels->messages.ShowNotice("The preview is disabled.",
                                "To enable this, press \"Ctrl+Shift+Enter\" or check the \"Show the recording "
                                "preview\" in Settings.",
                                true);
  SyncPreviewMessagesView();
  StopCapture();
}

void MainDialog::ShowPreviewControl(bool show) {
  ShowControl(kCtlLivePreview, show);
  ShowControl(kCtlPreviewBorder, show && !IsFullScreenRecordingShown());
}

void MainDialog::CreateSelectionMap() {
  if (!LCreatePaintControlView(this, kCtlSelectionMap, 0, 0, 1, 1)) return;
  LPaintControlSelectionMap& map = m_panels->map;
  if (!map.Create(this, kCtlSelectionMap)) return;
  m_panels->mapCreated = true;
  CaptureSelectionMapBackgrounds();
  // The map's messages reach the window after the mouse event that made
  // them (the monitor menu opens a loop of its own); a resize's rectangle
  // goes with its message.
  QPointer<QWidget> handle = GetHandle();
  map.sendMessage = [this, handle](uint32_t code, intptr_t x, intptr_t y, LRectangle* rect) {
    auto owned = std::make_shared<std::unique_ptr<LRectangle>>(rect);
    QTimer::singleShot(0, handle, [this, code, x, y, owned] {
      OnMessage(code, x, y, owned->release());
      SyncSelectionMap();
    });
  };
}

void MainDialog::SyncSelectionMap() {
  if (!m_panels || !m_panels->mapCreated) return;
  LPaintControlSelectionMap& map = m_panels->map;
  // A drag on the map owns its rectangle until it ends.
  if (map.GetDragMode() != 0) return;
  LRectangle stored;
  SettingsGetScreenCaptureRect(&stored);
  const uint64_t window = uint64_t(std::max(0, LUserSettingGetInt("Settings", "ScreenCaptureWindowID", 0)));
  const LRectangle& shown = map.GetCaptureRect();
  if (shown.left != stored.left || shown.top != stored.top || shown.right != stored.right ||
      shown.bottom != stored.bottom || map.GetCapturedWindow() != window)
    map.SetCaptureRect(stored, window);
  // The label names the display the area is (the whole desktop first); an
  // area that is no display has none, so the map draws its rectangle.
  static const char* const kLabels[] = {"Full screen", "Primary", "Secondary"};
  const char* label = "";
  const std::vector<LDisplayMonitor> monitors = LDisplayGetMonitors();
  for (int n = 0; !monitors.empty() && n <= int(monitors.size()); ++n) {
    const LRectangle display = LDisplayComputeRect(monitors, n);
    if (display.left == stored.left && display.top == stored.top && display.right == stored.right &&
        display.bottom == stored.bottom) {
      label = n < 3 ? kLabels[n] : "Screen";
      break;
    }
  }
  if (strcmp(map.GetLabel(), label) != 0) map.SetLabel(label);
  map.SetUseSecondImage(SettingsGetCaptureMonitor() > 1);
  map.Invalidate();
}

void MainDialog::CaptureSelectionMapBackgrounds() {
  if (!m_panels || !m_panels->mapCreated) return;
  LPaintControlSelectionMap& map = m_panels->map;
  if (map.HasBackgroundImage()) return;
  if (!SplitTestBgImageSelMap() && !SettingsReadFlagDefaultOff("Settings", "ShowBackScreen")) return;
  // The pictures are taken before the window is first shown, so they show
  // the desktop without it.
  for (int display = 1; display <= std::min(2, LGetDisplayCount()); ++display) {
    LRectangle rect;
    LGetDisplayRect(display, rect);
    LImageBuffer image, converted;
    if (rect.GetWidth() <= 0 || rect.GetHeight() <= 0 || !LGrabDisplayRect(display, rect, image)) continue;
    map.SetBackgroundImage(LImageBufferWrapForReading(image, converted, true).copy(), display == 2);
  }
}

LPaintControlSelectionMap* MainDialog::GetSelectionMap() const {
  return m_panels && m_panels->mapCreated ? &m_panels->map : nullptr;
}

void MainDialog::DestroyPanels() {
  DestroyEffectPanel();
  DestroyBars();
  if (!m_panels) return;
  m_panels->area.DestroyPanel();
  m_panels->messages.DestroyPanel();
  m_panels->output.DestroyPanel();
  m_panels.reset();
}

int MainDialog::GetOutputPanelHeight() const { return m_panels ? m_panels->output.GetPreferredHeight() : 0; }

int MainDialog::GetRecordingAreaRowHeight() const { return m_panels ? m_panels->area.GetPreferredHeight() : 0; }

int MainDialog::LayoutPanels(int width, int bottom) {
  if (!m_panels) return bottom;
  // From the bottom up: the output options, then the recording area.
  const int outputTop = std::max(0, bottom - m_panels->output.GetPreferredHeight());
  m_panels->output.SetPanelRect(0, outputTop, width, bottom - outputTop);
  const bool screen = CaptureModeNow() == 0;
  m_panels->area.Show(screen);
  if (!screen) return outputTop;
  const int areaTop = std::max(0, outputTop - m_panels->area.GetPreferredHeight());
  m_panels->area.SetPanelRect(0, areaTop, width, outputTop - areaTop);
  return areaTop;
}

void MainDialog::UpdatePanels() {
  if (!m_panels) return;
  m_panels->output.UpdateRecordLabel();
  m_panels->output.EnableFormatControls(!IsRecording() && !IsPaused());
  m_panels->area.SetRecording(IsRecording() || IsPaused());
  m_panels->area.UpdateControls();
  SyncSelectionMap();
  UpdateBars();
  UpdateMenuCommands();
}

bool MainDialog::RoutePanelCommand(uint32_t command) {
  if (RouteBarCommand(command)) return true;
  if (!m_panels) return false;
  if ((command >= 8001 && command <= 8003) || (command >= 8100 && command <= 8120)) {
    m_panels->area.OnCommand(command, 0);
    return true;
  }
  // The area commands of the menus: a window to pick, a rectangle to draw
  // (from a size preset), unless a recording runs.
  if (command == 2200 || command == 5014) {
    if (IsRecording() || IsPaused()) return true;
    m_panels->area.OnCommand(kAreaCmdChooseWindow, 0);
    SyncSelectionMap();
    return true;
  }
  if (command == 5013 || (command >= 5016 && command <= 5023)) {
    if (command != 5013) m_panels->area.SetAreaPreset(int(command) - 5016);
    m_panels->area.OnCommand(kAreaCmdDraw, 0);
    return true;
  }
  static const struct {
    uint32_t command;
    int panel;
  } kEffectRoutes[] = {{2353, kOutputCmdTimestamps}, {2354, kOutputCmdKeystrokes}, {2358, kOutputCmdSepia},
                       {2359, kOutputCmdBlackAndWhite}, {2360, kOutputCmdNegative}, {2364, kOutputCmdFlip},
                       {2366, kOutputCmdNoFilter}};
  int panelCommand = 0;
  for (const auto& route : kEffectRoutes)
    if (route.command == command) panelCommand = route.panel;
  switch (panelCommand ? 0u : command) {
    case 0:
      break;
    case 2351:
      panelCommand = kOutputCmdEncoderOptions;
      break;
    case 2352:
      if (IsRecording() || IsPaused()) {
        // The video options wait for the recording's end: the button says so.
        // (the Tools menu's item, with another tab shown: the info bar).
        if (!m_toolbar.ShowButtonTip(2352, "<b>Settings</b><br>Recording is still ongoing."))
          ShowInfoMessage("Recording is still ongoing.", 0);
        return true;
      }
      panelCommand = kOutputCmdVideoOptions;
      break;
    case 2011:
      panelCommand = kOutputCmdTextCaption;
      break;
    case 2012:
    case 2361:
      panelCommand = kOutputCmdColorEffects;
      break;
    case 2013:
      panelCommand = kOutputCmdWatermark;
      break;
    case 2024:
      panelCommand = kOutputCmdGreenScreen;
      break;
    default:
      return false;
  }
  m_panels->output.OnCommand(uint32_t(panelCommand), 0);
  // The panel's state shows in the window (the effect panel, the checks).
  if (IsWindow() && !m_shutDown) UpdateControls();
  return true;
}

OutputOptionPanel* MainDialog::GetOutputOptionPanel() const { return m_panels ? &m_panels->output : nullptr; }

RecordingAreaSelectPanel* MainDialog::GetRecordingAreaPanel() const { return m_panels ? &m_panels->area : nullptr; }
