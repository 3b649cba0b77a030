// What the after-stop steps show: the desktop notification of a finished
// recording and the main window's info bar messages. Each call also keeps
// what it was given, so a test can read what the user was told.
#pragma once

#include <string>
#include <vector>

class MainDialog;

// A system notification after a recording: text, title and time-out in
// seconds; a click on it opens targetPath (empty: nothing).
void LShowRecordingNotification(MainDialog* window, const char* text, const char* title, int seconds,
                                const char* targetPath);

// A button of an info bar message and the command it sends.
struct LInfoBarOffer {
  std::string title;
  int command = 0;
};

// Every button the main window's info bar messages offer, the recordings
// list's among them (the notices' buttons, which the maker's notice file
// names, are not). Each does something a user sees.
const std::vector<LInfoBarOffer>& LMainWindowInfoBarOffers();
// Whether that list holds the button.
bool LIsMainWindowInfoBarOffer(const char* title, int command);

// Shows a message in the main window's info bar: style 0 a notice, 1
// success; up to three buttons.
void LShowInfoBarMessage(MainDialog* window, const char* text, int style, const std::vector<LInfoBarOffer>& buttons);
// Whether the info bar is free for a message (none is open).
bool LIsInfoBarFree(MainDialog* window);
// Closes the info bar's message.
void LCloseInfoBar(MainDialog* window);

// What was last shown.
struct LAfterStopShown {
  int notifications = 0;
  std::string notificationText, notificationTitle, notificationTarget;
  int infoBarMessages = 0;
  bool infoBarOpen = false;
  std::string infoBarText;
  int infoBarStyle = -1;
  std::vector<LInfoBarOffer> infoBarButtons;
};
LAfterStopShown& LGetAfterStopShown();
