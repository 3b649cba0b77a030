// STAND-INS FOR THE MERGE (see the header).
#include "app/main/after_stop_standins.h"

#include "app/main/main_dialog.h"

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

void LShowInfoBarMessage(MainDialog* window, const char* text, int style, const std::vector<LInfoBarButton>& buttons) {
  (void)window;
  LAfterStopShown& shown = LGetAfterStopShown();
  ++shown.infoBarMessages;
  shown.infoBarOpen = true;
  shown.infoBarText = text ? text : "";
  shown.infoBarStyle = style;
  shown.infoBarButtons = buttons;
}

bool LIsInfoBarFree(MainDialog* window) {
  (void)window;
  return !LGetAfterStopShown().infoBarOpen;
}

void LCloseInfoBar(MainDialog* window) {
  (void)window;
  LGetAfterStopShown().infoBarOpen = false;
}
