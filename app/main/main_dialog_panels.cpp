// The panels of the main window: their creation, their place in the
// window's layout, their updates and the menu commands passed on to them.
#include <algorithm>

#include "app/main/main_dialog.h"
#include "app/main/message_box.h"
#include "app/panels/output_option_panel.h"

struct MainDialogPanels {
  OutputOptionPanel output;
};

void MainDialogPanelsDeleter::operator()(MainDialogPanels* panels) const { delete panels; }

void MainDialog::CreatePanels() {
  m_panels.reset(new MainDialogPanels);
  OutputOptionPanelActions actions;
  actions.startPreview = [this] { StartPreview(); };
  actions.sendCommand = [this](int command) { PostCommand(uint32_t(command)); };
  actions.showDontShowAgain = [this](const char* text, const char* title, const char* checkText, bool* ticked) {
    LMessageBoxDontShowAgain(this, text, title, checkText, ticked, "OK");
  };
  m_panels->output.CreateInParent(this, actions);
}

void MainDialog::DestroyPanels() {
  if (!m_panels) return;
  m_panels->output.DestroyPanel();
  m_panels.reset();
}

int MainDialog::LayoutPanels(int width, int bottom) {
  if (!m_panels) return bottom;
  const int height = m_panels->output.GetPreferredHeight();
  const int top = std::max(0, bottom - height);
  m_panels->output.SetPanelRect(0, top, width, bottom - top);
  return top;
}

void MainDialog::UpdatePanels() {
  if (!m_panels) return;
  m_panels->output.UpdateRecordLabel();
  m_panels->output.EnableFormatControls(!IsRecording() && !IsPaused());
}

bool MainDialog::RoutePanelCommand(uint32_t command) {
  if (!m_panels) return false;
  int panelCommand = 0;
  switch (command) {
    case 2351:
      panelCommand = kOutputCmdEncoderOptions;
      break;
    case 2352:
      if (IsRecording()) return true;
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
  return true;
}

OutputOptionPanel* MainDialog::GetOutputOptionPanel() const { return m_panels ? &m_panels->output : nullptr; }
