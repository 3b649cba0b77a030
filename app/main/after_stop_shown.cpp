#include "app/main/after_stop_shown.h"

#include "app/main/main_dialog.h"
#include "gui/paint/info_bar.h"

LAfterStopShown& LGetAfterStopShown() {
  static LAfterStopShown shown;
  return shown;
}

void LShowRecordingNotification(MainDialog* window, const char* text, const char* title, int seconds,
                                const char* targetPath) {
  LAfterStopShown& shown = LGetAfterStopShown();
  ++shown.notifications;
  shown.notificationText = text ? text : "";
  shown.notificationTitle = title ? title : "";
  shown.notificationTarget = targetPath ? targetPath : "";
  // The desktop's notification (the status item's balloon would cover the
  // item itself, so a click meant for its menu would land on the balloon).
  if (window) window->NotifyRecordingFile(targetPath, text, title, seconds);
}

void LShowInfoBarMessage(MainDialog* window, const char* text, int style, const std::vector<LInfoBarOffer>& buttons) {
  LAfterStopShown& shown = LGetAfterStopShown();
  ++shown.infoBarMessages;
  shown.infoBarOpen = true;
  shown.infoBarText = text ? text : "";
  shown.infoBarStyle = style;
  shown.infoBarButtons = buttons;
  if (!window) return;
  const auto title = [&](size_t i) { return i < buttons.size() ? buttons[i].title.c_str() : nullptr; };
  const auto command = [&](size_t i) { return i < buttons.size() ? int32_t(buttons[i].command) : -1; };
  window->ShowInfoMessage(text, title(0), command(0), title(1), command(1), title(2), command(2), style);
}

bool LIsInfoBarFree(MainDialog* window) {
  if (window && window->GetInfoBar()) return !window->GetInfoBar()->IsShown();
  return !LGetAfterStopShown().infoBarOpen;
}

void LCloseInfoBar(MainDialog* window) {
  LGetAfterStopShown().infoBarOpen = false;
  if (window && window->GetInfoBar()) window->GetInfoBar()->Hide();
}
