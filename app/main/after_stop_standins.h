// STAND-INS FOR THE MERGE: the system notification after a recording and the
// info bar's message belong to the shell services and the info bar of the
// main window. Until those are joined here, these minimal forms keep the
// after-stop steps whole: the notification and the info bar message are
// kept where tests read them (nothing is shown yet). The lead replaces both
// bodies by the real ones.
#pragma once

#include <string>
#include <vector>

class MainDialog;

// A system notification after a recording: text, title and time-out in
// seconds; a click on it opens targetPath (empty: nothing).
void LShowRecordingNotification(MainDialog* window, const char* text, const char* title, int seconds,
                                const char* targetPath);

struct LInfoBarButton {
  std::string title;
  int command = 0;
};

// Shows a message in the main window's info bar: style 0 a hint, 1 success.
void LShowInfoBarMessage(MainDialog* window, const char* text, int style, const std::vector<LInfoBarButton>& buttons);
// Whether the info bar is free for a message (none is open).
bool LIsInfoBarFree(MainDialog* window);
// Closes the info bar's message.
void LCloseInfoBar(MainDialog* window);

// What the stand-ins were last given (tests read it).
struct LAfterStopShown {
  int notifications = 0;
  std::string notificationText, notificationTitle, notificationTarget;
  int infoBarMessages = 0;
  bool infoBarOpen = false;
  std::string infoBarText;
  int infoBarStyle = -1;
  std::vector<LInfoBarButton> infoBarButtons;
};
LAfterStopShown& LGetAfterStopShown();
