/*
 * Passes the messages that follow a recording to the main window and keeps a copy of the last ones
 * in a single record shared by the whole process. The record is written before the window is used,
 * so it is filled even when the window is null. Whether the info bar is free is answered by the
 * real bar where there is one, and by the record otherwise, so closing has to update both.
 */
#include "app/main/after_stop_shown.h"

#include "app/main/main_dialog.h"
#include "gui/paint/info_bar.h"

const std::vector<LInfoBarOffer>& LMainWindowInfoBarOffers() {
  static const std::vector<LInfoBarOffer> kOffers = {
      // After a recording.
      {"Play Recording", 2606},
      {"Open Recordings Folder", 1004},
      {"Share Your Recording", 2368},
      {"Movra Settings", 2043},
      // The maker's other programs.
      {"Get the Video Converter", 2602},
      {"Get the Video Editor", 2603},
      {"No Thanks", 2600},
      // The recordings list's suggestion of the video converter.
      {"Try it Now", 1030},
      {"Maybe Later", 2600},
      // The default file name.
      {"Open Settings", 2042},
      // A camera without sound.
      {"Open System Sound", 2374},
      {"Open Help", 2375},
      // The recordings list's conversions.
      {"Edit Video", 2612},
      {"Trim Video", 2612},
      {"Show in Folder", 2613},
      {"Edit Audio", 2610},
      {"Show in Folder", 2611},
  };
  return kOffers;
}

// Title and command must both match, because commands are shared: 2600 stands behind "No Thanks"
// and "Maybe Later". A null title matches nothing.
bool LIsMainWindowInfoBarOffer(const char* title, int command) {
  for (const LInfoBarOffer& offer : LMainWindowInfoBarOffers())
    if (offer.command == command && title && offer.title == title) return true;
  return false;
}

// Made at the first call and kept until the program ends, so references to it stay valid.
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
  // The window takes exactly three buttons. Places without one get a null title and the command
  // -1; buttons after the third are recorded but not passed on.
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
