// Message boxes answered through the test hook, progress dialogs as job
// contexts (offscreen Qt) and the timed estimate.
#include "gui/window/progress_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTimer>
#include <QProgressBar>
#include <string>
#include <vector>

#include "gui/window/message_box.h"
#include "gui/window/window_test_app.h"

namespace {

// Holds copies of a box's texts, so a test can check them after the box and its info are gone.
struct Asked {
  std::string title, text, button1, button2, button3;
  bool suppression = false;
};

// Answers every box with the next answer and records what it asked.
struct AnswerBoxes {
  std::vector<Asked> asked;
  // Used in the order the boxes appear; a box beyond the end of the list is answered 1.
  std::vector<int> answers;
  bool check = false;
  // The hook captures this object, so it has to stay in place while boxes can appear. The
  // destructor removes the hook, which keeps it from reaching a dead object or a later test.
  AnswerBoxes() {
    LMessageBoxSetTestHook([this](LMessageBoxInfo& info) {
      asked.push_back({info.messageText, info.informativeText.data ? info.informativeText.data : "", info.button1,
                       info.button2, info.button3, info.showSuppression});
      if (info.showSuppression) info.suppressionChecked = check;
      const size_t i = asked.size() - 1;
      return i < answers.size() ? answers[i] : 1;
    });
  }
  ~AnswerBoxes() { LMessageBoxSetTestHook(nullptr); }
};

std::string LabelText(LWindow& w, int32_t id) {
  auto* label = qobject_cast<QLabel*>(w.GetControlView(id));
  // The marker tells a missing label from one with empty text.
  return label ? label->text().toStdString() : "<none>";
}

}  // namespace

TEST(MessageBox, AnswersAreOneTwoOrThreeAndSuppressionIsWrittenBack) {
  LTestApp();
  AnswerBoxes boxes;
  // The third answer, 7, is none of the three buttons, and LMessageBox turns it into 2.
  boxes.answers = {1, 3, 7, 2};
  LMessageBoxInfo info(nullptr, "body", "Headline");
  EXPECT_EQ(LMessageBox(info), 1);
  EXPECT_EQ(LMessageBox(info), 3);
  EXPECT_EQ(LMessageBox(info), 2);        // any other ending
  EXPECT_FALSE(info.suppressionChecked);  // not shown: false

  LMessageBoxInfo withCheck(nullptr, "body", "Headline");
  withCheck.showSuppression = true;
  snprintf(withCheck.suppressionText, 260, "Do not show this message again");
  boxes.check = true;
  EXPECT_EQ(LMessageBox(withCheck), 2);
  EXPECT_TRUE(withCheck.suppressionChecked);
  EXPECT_TRUE(boxes.asked.back().suppression);
}

TEST(MessageBox, AskNoDefaultPutsTheNegativeAnswerFirst) {
  LTestApp();
  AnswerBoxes boxes;
  // The buttons are swapped here, so answer 1 is "Cancel" and gives false, while answer 2 is "Stop
  // recording" and gives true.
  boxes.answers = {1, 2};
  EXPECT_FALSE(LMessageBoxAskNoDefault(nullptr, "This action will stop your current recording", "Currently recording",
                                       "Stop recording", "Cancel"));
  EXPECT_EQ(boxes.asked[0].button1, "Cancel");
  EXPECT_EQ(boxes.asked[0].button2, "Stop recording");
  EXPECT_TRUE(LMessageBoxAskNoDefault(nullptr, "t", "h", "Stop recording", "Cancel"));
}

TEST(MessageBoxDeathTest, AnUnansweredBoxUnderTestFailsWithItsText) {
  LTestApp();
  // The death below depends on this environment setting, so the test stops early when the run
  // lacks it. No AnswerBoxes is made here, which leaves the box unanswered.
  ASSERT_STREQ(getenv("MOVRA_TEST_ANSWERS"), "fail");
  EXPECT_DEATH(LMessageBoxAsk(nullptr, "Overwrite the file?", "File exists", "Replace", "Cancel"),
               "unanswered message box under test: \"File exists\": Overwrite the file\\?");
}

namespace {

// Reports into its dialog and presses its own Cancel button on the way.
class StatusTask : public LConfirmCancelProgressDialog {
 public:
  using LConfirmCancelProgressDialog::LConfirmCancelProgressDialog;
  std::string line0, line1, timeLine;
  int bar = -1;
  // Each flag starts opposite to the value the test expects, so a step that is not reached fails
  // the test.
  bool stoppedAfterContinue = true, cancelEnabledAfterContinue = false, stoppedAfterAbort = false;
  unsigned RunTask() override {
    SetStatus("Copying", 0);
    SetStatus("clip.mp4", 1);
    SetStatus("ignored", 2);
    SetProgress(0.25);
    // Labels and bar are read inside the task, because Run destroys the window before it returns.
    line0 = LabelText(*this, kLProgressLine0);
    line1 = LabelText(*this, kLProgressLine1);
    bar = qobject_cast<QProgressBar*>(GetControlView(kLProgressBar))->value();
    SendCommand(kLCommandCancel);  // answered "Continue"
    stoppedAfterContinue = IsToStop();
    // Declining the question must leave the button usable for the second attempt.
    cancelEnabledAfterContinue = GetControlView(static_cast<int32_t>(kLCommandCancel))->isEnabled();
    SendCommand(kLCommandCancel);  // answered "Abort Anyway"
    stoppedAfterAbort = IsToStop();
    return stoppedAfterAbort ? 1 : 0;
  }
};

}  // namespace

TEST(ProgressDialog, StatusLinesBarAndConfirmedCancel) {
  LTestApp();
  AnswerBoxes boxes;
  // Matches the two questions in order: 2 is "Continue", which keeps the task going, and 1 is
  // "Abort Anyway".
  boxes.answers = {2, 1};
  StatusTask task("Copying Files", "Are you sure you want to cancel the operation?");
  EXPECT_EQ(task.Run(nullptr), 1u);
  EXPECT_EQ(task.line0, "Copying");
  EXPECT_EQ(task.line1, "clip.mp4");
  EXPECT_EQ(task.bar, 250);
  EXPECT_FALSE(task.stoppedAfterContinue);
  EXPECT_TRUE(task.cancelEnabledAfterContinue);
  EXPECT_TRUE(task.stoppedAfterAbort);
  ASSERT_EQ(boxes.asked.size(), 2u);
  EXPECT_EQ(boxes.asked[0].title, "Confirm Cancel");
  EXPECT_EQ(boxes.asked[0].button1, "Abort Anyway");
  EXPECT_EQ(boxes.asked[0].button2, "Continue");
  EXPECT_FALSE(task.IsWindow());  // Run closed the window
}

namespace {

class ErrorTask : public LProgressDialog {
 public:
  using LProgressDialog::LProgressDialog;
  bool stoppedAtOnce = false;
  unsigned RunTask() override {
    SetError("The disk is full.");
    SendCommand(kLCommandCancel);  // no question without a confirmation text
    stoppedAtOnce = IsToStop();
    // Differs from the 0 that Run returns when it gets no window, so the result shows that the
    // task ran.
    return 2;
  }
};

}  // namespace

TEST(ProgressDialog, ErrorsShowACriticalBoxAndAPlainCancelStopsAtOnce) {
  LTestApp();
  AnswerBoxes boxes;
  ErrorTask task("Upload");
  EXPECT_EQ(task.Run(nullptr), 2u);
  EXPECT_TRUE(task.stoppedAtOnce);
  // The one recorded box is the error itself, so the cancel asked nothing.
  ASSERT_EQ(boxes.asked.size(), 1u);
  EXPECT_EQ(boxes.asked[0].title, "Upload");
  EXPECT_EQ(boxes.asked[0].text, "The disk is full.");
  EXPECT_EQ(boxes.asked[0].button1, "Continue");
}

TEST(ProgressDialog, ARefusingParentGetsNoWindowAndTheTaskDoesNotRun) {
  LTestApp();
  LDialog parent;
  ASSERT_TRUE(parent.CreateDialogWindow(300, 200));
  parent.SetModalChildrenAllowed(false);
  ErrorTask task("Upload");
  // Had the task run, the result would be 2.
  EXPECT_EQ(task.Run(parent.GetHandle()), 0u);
  EXPECT_FALSE(task.IsWindow());
  parent.Destroy();
}

TEST(ProgressDialog, InlineDialogClosesAtOnceOnCancel) {
  LTestApp();
  LInlineProgressDialog inline_("Preparing");
  // Show returns with the session open and no task running, so the test itself can send the
  // cancel.
  ASSERT_TRUE(inline_.Show(nullptr));
  EXPECT_TRUE(inline_.IsWindow());
  EXPECT_FALSE(inline_.IsToStop());
  // With no task on the stack that still needs the window, this class closes it inside the cancel
  // instead of only setting the stop flag.
  inline_.SendCommand(kLCommandCancel);
  EXPECT_FALSE(inline_.IsWindow());
  EXPECT_TRUE(inline_.IsToStop());
}

namespace {
struct TimedWithoutTask : LTimedProgressDialog {
  using LTimedProgressDialog::LTimedProgressDialog;
  // RunTask is pure virtual; this body exists only so that the timed dialog can be created and fed
  // directly.
  unsigned RunTask() override { return 0; }
};
}  // namespace

TEST(TimedProgress, EstimateAppearsOnTheSixthAcceptedUpdateAndHoldsSmallRises) {
  // No window is made: SetProgressAt takes its clocks as arguments, and the results are read
  // through the getters.
  TimedWithoutTask d("Movie", nullptr);
  d.startTime = 1000;
  uint32_t ms = 0;
  // Calls 10 ms apart are dropped; every tenth is accepted.
  int accepted = 0;
  // Ends at 500 ms after accepted updates at 100, 200, 300, 400 and 500. These raise skipCount
  // from 0 to 5, just past the limit of 4.
  for (int i = 1; accepted < 5; ++i) {
    ms += 10;
    d.SetProgressAt(0.001 * i + 0.01, ms, 1060);
    if (ms % 100 == 0) ++accepted;
  }
  EXPECT_STREQ(d.GetTimeLine(), "");
  EXPECT_EQ(d.GetShownProgress(), 0);

  // The sixth accepted call: 50% after 60 s.
  d.SetProgressAt(0.5, ms + 100, 1060);
  EXPECT_STREQ(d.GetTimeLine(), "50% Complete, Estimated Time Remaining: 00:01:00");
  EXPECT_EQ(d.GetShownProgress(), 0.5);

  // At 48% after 60 s the estimate is about 65 s, which lies within 10 s of the last 60 and is
  // held. That leaves 60 as the comparison value, so 70 s in the next case is no longer a small
  // rise.
  struct Case {
    double fraction;
    int64_t now;
    const char* line;
  } cases[] = {
      // 60 -> 65 s keeps showing 60 s; 60 -> 70 s shows 70 s.
      {0.48, 1060, "48% Complete, Estimated Time Remaining: 00:01:00"},
      {0.5, 1070, "50% Complete, Estimated Time Remaining: 00:01:10"},
  };
  for (const auto& c : cases) {
    // Puts the count past the limit, so a single call shows its estimate; the 1000 ms step clears
    // the 100 ms filter.
    d.skipCount = d.skipLimit + 1;
    ms += 1000;
    d.SetProgressAt(c.fraction, ms, c.now);
    EXPECT_STREQ(d.GetTimeLine(), c.line) << c.fraction;
  }
  // An equal fraction is ignored entirely.
  const uint32_t before = d.lastUpdateMs;
  d.SetProgressAt(0.5, ms + 5000, 1200);
  EXPECT_EQ(d.lastUpdateMs, before);
}

namespace {

// The first number is what Run returns for that link, and the entry with null texts ends the list.
// The controls themselves are numbered from 200 in list order, so pressing 201 answers 9.
const LCommandLinkDialogButton kLinks[] = {{7, "Download the update", "Version 2.1 is ready."},
                                           {9, "Remind me later", "Ask again tomorrow."},
                                           {0, nullptr, nullptr}};

// Presses a control of the running dialog once it shows.
void PressWhenShown(int32_t id) {
  // Run blocks its caller, so the press is queued first and fires inside the dialog's event loop.
  // The button is found by its tag; if none matches, nothing is pressed and the dialog keeps
  // waiting.
  QTimer::singleShot(20, [id] {
    auto* native = QApplication::activeModalWidget();
    ASSERT_NE(native, nullptr);
    for (QAbstractButton* b : native->findChildren<QAbstractButton*>())
      if (b->property("movraTag").toLongLong() == id) b->click();
  });
}

}  // namespace

TEST(CommandLinkDialog, AnswersThePressedButtonOrMinusOne) {
  LTestApp();
  LCommandLinkDialog dialog(nullptr, "Update", "A new version is available", "It fixes several problems.", kLinks, 9,
                            0);
  // The closing entry is not counted.
  EXPECT_EQ(dialog.buttonCount, 2);
  dialog.showCheckBox = true;
  dialog.checkBoxChecked = false;
  PressWhenShown(201);
  EXPECT_EQ(dialog.Run(), 9);

  LCommandLinkDialog cancelled(nullptr, "Update", "A new version is available", "", kLinks, 5, 1);
  PressWhenShown(static_cast<int32_t>(kLCommandCancel));
  EXPECT_EQ(cancelled.Run(), -1);

  // Without Cancel the cancel paths are refused; a link still answers.
  LCommandLinkDialog forced(nullptr, "Update", "Choose one", "", kLinks, 7, 0);
  forced.DisableCancel();
  // Starts true, so the check at the end fails unless the timer ran and found no Cancel button.
  bool cancelShown = true;
  QTimer::singleShot(20, [&] {
    auto* native = QApplication::activeModalWidget();
    ASSERT_NE(native, nullptr);
    cancelShown = forced.GetControlView(static_cast<int32_t>(kLCommandCancel)) != nullptr;
    forced.SendCommand(kLCommandCancel);  // Escape's path: refused
    // The link is pressed in a later turn of the event loop. Had the cancel ended the dialog, no
    // modal window would be found then and Run would not return 7.
    QTimer::singleShot(0, [] { PressWhenShown(200); });
  });
  EXPECT_EQ(forced.Run(), 7);
  EXPECT_FALSE(cancelShown);
}
