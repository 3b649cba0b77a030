// The effect panel of the main window: its creation beside the preview, the
// sections opened by the effect buttons, menus and message 135, what its
// editors ask of the window, and the live watermark dialog.
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <memory>

#include "app/effects_ui/effect_panel.h"
#include "app/effects_ui/watermark_dialog.h"
#include "app/main/main_dialog.h"
#include "gui/window/window_manager.h"
#include "app/panels/output_option_panel.h"

void EffectPanelDeleter::operator()(EffectPanel* panel) const { delete panel; }

void MainDialog::CreateEffectPanel() {
  EffectPanelActions actions;
  actions.sendMessage = [this](int message, int detail) {
    if (message == 57) {
      m_effectPanelOpen = GetEffectPanelPage() != 0;
      LayoutControls();
      ShrinkAfterEffectPanel();
      UpdateControls();
      return;
    }
    OnMessage(uint32_t(message), detail, 0, nullptr);
  };
  actions.webcam.enableOverlay = [this](bool on) {
    m_webcamPanel->EnableOverlay(on);
    // The overlay joins a chain when the chain is built: the idle preview's
    // chain is built again.
    if (on && !m_webcamPanel->HasOverlayNode() && m_state == 0 && m_recorder.IsRunning()) {
      StopPreview();
      StartPreview();
    }
  };
  actions.webcam.applyPlacement = [this] { m_webcamPanel->ApplyPlacement(); };
  actions.webcam.applyCamera = [this](bool start) { m_webcamPanel->ApplyCamera(start); };
  actions.webcam.sendMessage = [this](int message, int detail) {
    // Message 50 with detail 1 clears the preview's inset handles.
    OnMessage(uint32_t(message), detail, 0, nullptr);
  };
  m_effectPanel.reset(new EffectPanel(*m_effects, actions));
  m_effectPanel->CreateInParent(this);
  m_effectPanel->SetCaptureMode(CaptureModeNow());
}

void MainDialog::DestroyEffectPanel() {
  if (!m_effectPanel) return;
  m_effectPanel->DestroyPanel();
  m_effectPanel.reset();
  m_effectPanelOpen = false;
}

int MainDialog::GetEffectPanelPage() const { return m_effectPanel ? m_effectPanel->GetOpenSection() : 0; }

void MainDialog::LayoutEffectPanel(int x, int y, int width, int height) {
  if (!m_effectPanel || !m_effectPanel->GetHandle()) return;
  QWidget* view = m_effectPanel->GetOuterView();
  const bool open = m_effectPanelOpen && !m_recordingsShown;
  if (view) view->setVisible(open);
  if (open) m_effectPanel->SetPanelRect(x, y, width, height);
}

void MainDialog::ShowEffectSection(int panelCommand, bool repeated) {
  if (!m_effectPanel) return;
  m_effectPanel->SetCaptureMode(CaptureModeNow());
  // A repeated press toggles the section; a first press opens it (a
  // filter chosen while the colour section is open keeps it open).
  const int open = m_effectPanel->GetOpenSection();
  switch (panelCommand) {
    case kOutputCmdColorEffects:
      if (repeated || open != EffectPanel::kColor) m_effectPanel->ToggleColorEffectsSection();
      break;
    case kOutputCmdTextCaption:
      if (repeated || open != EffectPanel::kCaption) m_effectPanel->ToggleTextCaptionSection();
      break;
    case kOutputCmdGreenScreen:
      m_effectPanel->ToggleGreenScreenSection();
      break;
    case 135:
      m_effectPanel->ToggleWebcamOverlaySection();
      break;
    case kOutputCmdWatermark:
      OpenWatermarkDialog();
      return;
    default:
      return;
  }
  m_effectPanelOpen = m_effectPanel->GetOpenSection() != 0;
  LayoutControls();
  GrowForEffectPanel();
  ShrinkAfterEffectPanel();
  UpdateControls();
}

void MainDialog::GrowForEffectPanel() {
  if (!m_effectPanel || !m_effectPanelOpen || m_recordingsShown || IsFullScreen()) return;
  QWidget* native = GetNativeWindow();
  QWidget* view = m_effectPanel->GetOuterView();
  if (!native || !view || native->isMaximized() || native->isFullScreen() || native->isMinimized()) return;
  // The panel shares the preview's row: the window grows by what its rows
  // lack, as far as the screen allows (the page scrolls beyond that), and
  // moves up when its bottom would leave the screen.
  const int lacking = m_effectPanel->GetWantedHeight() - view->height();
  if (lacking <= 0 || !native->screen()) return;
  const QRect room = native->screen()->availableGeometry();
  const QRect frame = native->frameGeometry();
  const int decoration = frame.height() - native->height();
  const int height = std::min(native->height() + lacking, room.height() - decoration);
  if (height <= native->height()) return;
  const int top = std::max(room.top(), std::min(frame.top(), room.bottom() + 1 - decoration - height));
  // The first growth remembers the size to go back to when the panel closes.
  if (m_effectGrowth.heightBefore == 0) {
    m_effectGrowth.heightBefore = native->height();
    m_effectGrowth.topBefore = frame.top();
  }
  m_effectGrowth.grownHeight = height;
  if (top != frame.top()) native->move(frame.left(), top);
  native->resize(native->width(), height);
  LayoutControls();
}

void MainDialog::ShrinkAfterEffectPanel() {
  if (m_effectPanelOpen || m_effectGrowth.heightBefore == 0) return;
  const EffectGrowth growth = m_effectGrowth;
  m_effectGrowth = {};
  QWidget* native = GetNativeWindow();
  if (!native || native->isMaximized() || native->isFullScreen() || native->isMinimized()) return;
  // A window the user sized meanwhile keeps the user's size.
  if (native->height() != growth.grownHeight) return;
  const QRect frame = native->frameGeometry();
  if (frame.top() != growth.topBefore) native->move(frame.left(), growth.topBefore);
  native->resize(native->width(), growth.heightBefore);
  LayoutControls();
}

void MainDialog::OpenWatermarkDialog() {
  if (auto* native = GetNativeWindow(); native && native->isMinimized()) native->showNormal();
  // No hot key acts while the dialog runs.
  UnregisterHotKeys();
  {
    LiveWatermarkDialog dialog([this] { UpdateWatermarkOverlay(); });
    if (dialog.DoModal(this)) UpdateWatermarkOverlay();
  }
  if (!m_shutDown) RegisterHotKeys();
}

void MainDialog::SetFullScreenEffects(bool entering) {
  if (!m_effectPanel) return;
  if (entering)
    m_effectPanel->HideSectionTemporarily();
  else
    m_effectPanel->RestoreSection();
  m_effectPanelOpen = m_effectPanel->GetOpenSection() != 0;
}

void MainDialog::SetEffectsRecording(bool recording) {
  if (m_effectPanel) m_effectPanel->SetRecording(recording);
}
