// The do-not-show-again notice: what the alert is asked to show and how the
// check box state goes back to the caller.
#include "gui/window/message_box.h"

#include <gtest/gtest.h>

#include <string>

#include "gui/window/window_test_app.h"

namespace {

// Holds copies of what the alert was given, taken inside the test hook and compared after the call
// returns.
struct Seen {
  std::string headline, text, button, checkText;
  // Matches none of the alert styles 0 to 2, so the style check fails if the hook never ran.
  int64_t style = -1;
  bool shownTicked = false;
};

TEST(MessageBoxTest, DontShowAgainStartsAsTheFlagAndWritesTheBoxBack) {
  LTestApp();
  struct Case {
    bool before;
    bool userTicks;
  };
  for (const Case c : {Case{true, false}, Case{false, true}, Case{false, false}, Case{true, true}}) {
    Seen seen;
    const LMessageBoxTestHook previous = LMessageBoxSetTestHook([&](LMessageBoxInfo& info) {
      // Read before the tick is overwritten below, so shownTicked keeps the starting state; a
      // std::string must not be built from a null pointer.
      seen = {info.messageText, info.informativeText.data ? info.informativeText.data : "",
              info.button1,     info.showSuppression ? info.suppressionText : "",
              info.alertStyle,  info.suppressionChecked};
      EXPECT_EQ(info.button2[0], 0);
      info.suppressionChecked = c.userTicks;
      return 1;
    });
    bool flag = c.before;
    LMessageBoxDontShowAgain(nullptr, "No audio will be captured", "No Audio", "Do not show this message again.", &flag,
                             "Got it");
    // The hook refers to seen and c, which end with this pass.
    LMessageBoxSetTestHook(previous);
    EXPECT_EQ(seen.headline, "No Audio");
    EXPECT_EQ(seen.text, "No audio will be captured");
    EXPECT_EQ(seen.button, "Got it");
    EXPECT_EQ(seen.checkText, "Do not show this message again.");
    EXPECT_EQ(seen.style, kLAlertInformational);
    EXPECT_EQ(seen.shownTicked, c.before);
    // For {true, false} the box starts ticked and the flag must end false.
    EXPECT_EQ(flag, c.userTicks);
  }
}

}  // namespace
