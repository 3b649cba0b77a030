// Wizards and property sheets driven by their own commands (offscreen Qt).
#include "gui/window/pages.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <string>
#include <vector>

#include "gui/window/window_test_app.h"

namespace {

// Shared by the pages of all the tests here, so a test clears it before it starts. The order of
// the entries matters as much as their content, since whole lists are compared.
std::vector<std::string> g_events;

// Builds nothing: the property sheet pages need an LDialogGenData, but no controls.
void NoControls(LWindow*, unsigned, unsigned, int) {}

class Page : public LWizardPage {
 public:
  Page(const char* n, bool included = true) : name(n), included(included) {}
  std::string name;
  bool included;
  // How many OnOK calls are still to be refused. With 1, the first call returns false and the
  // second accepts.
  int refuseOk = 0;
  void OnCreate() override {}
  bool IsPageIncluded() override { return included; }
  bool OnOK() override {
    g_events.push_back("ok " + name);
    // The comma operator counts down first and then yields false as the return value.
    if (refuseOk > 0) return --refuseOk, false;
    return true;
  }
  void OnPageShown() override { g_events.push_back("shown " + name); }
};

// isVisibleTo asks whether the control would show if the window itself were shown, so the answer
// depends on the control having been hidden, not on the state of the window. An id without a view
// counts as not shown.
bool Shown(LWindow& w, int32_t id) {
  QWidget* v = w.GetControlView(id);
  return v && v->isVisibleTo(w.GetHandle());
}

}  // namespace

// The event list proves the route: going back from C adds "shown A" with no "ok C" before it, and
// A is asked again on the second way forward. B leaves no entry in either direction.
TEST(Wizard, ExcludedPagesAreSkippedBothWaysAndOnlyNextAndFinishAskThePage) {
  LTestApp();
  g_events.clear();
  Page a("A"), b("B", false), c("C"), d("D");
  LWizard wizard;
  for (Page* p : {&a, &b, &c, &d}) wizard.AddPage(p, p->name.c_str(), "subtitle", 200, 100, false);
  std::vector<std::pair<bool, bool>> buttonsOnFirstAndLast;
  // Set up before DoModal because that call returns only once the wizard has ended. The index
  // starts at -1, so the condition becomes true when a first page has been selected.
  LTestScript([&] { return wizard.GetCurrentIndex() >= 0; },
              {
                  [&] {
                    // Taken on A, where neither button shows, and again on D, where both do; the
                    // two pairs are compared after the wizard has ended.
                    buttonsOnFirstAndLast.push_back({Shown(wizard, kLWizardBack), Shown(wizard, kLWizardFinish)});
                  },
                  [&] { wizard.SendCommand(kLCommandOK); },   // A -> C (B excluded)
                  [&] { wizard.SendCommand(kLWizardBack); },  // C -> A, no OnOK
                  [&] { wizard.SendCommand(kLCommandOK); },   // A -> C
                  [&] { wizard.SendCommand(kLCommandOK); },   // C -> D
                  [&] {
                    buttonsOnFirstAndLast.push_back({Shown(wizard, kLWizardBack), Shown(wizard, kLWizardFinish)});
                  },
                  [&] { wizard.SendCommand(kLWizardFinish); },  // D accepts: ends with OK
              });
  EXPECT_TRUE(wizard.DoModal(nullptr, "Set Up"));
  EXPECT_EQ(g_events, (std::vector<std::string>{"shown A", "ok A", "shown C", "shown A", "ok A", "shown C", "ok C",
                                                "shown D", "ok D"}));
  EXPECT_EQ(buttonsOnFirstAndLast, (std::vector<std::pair<bool, bool>>{{false, false}, {true, true}}));
}

TEST(Wizard, ARefusingPageStaysAndCancelEndsWithoutOk) {
  LTestApp();
  g_events.clear();
  Page only("Only");
  // One refusal is enough: the first Finish is turned down and the wizard has to be still open for
  // the Cancel that follows.
  only.refuseOk = 1;
  LWizard wizard;
  wizard.AddPage(&only, "Only", "", 200, 100, true);
  bool backShown = true, finishShown = false;
  LTestScript([&] { return wizard.GetCurrentIndex() >= 0; },
              {
                  [&] { backShown = Shown(wizard, kLWizardBack), finishShown = Shown(wizard, kLWizardFinish); },
                  [&] { wizard.SendCommand(kLWizardFinish); },  // refused: stays
                  [&] { wizard.SendCommand(kLCommandCancel); },
              });
  EXPECT_FALSE(wizard.DoModal(nullptr, "One Page"));
  EXPECT_FALSE(backShown);  // one page: Finish and no Back
  EXPECT_TRUE(finishShown);
  // A single "ok Only" comes from the refused Finish. Cancel adds none, because it does not ask
  // the page.
  EXPECT_EQ(g_events, (std::vector<std::string>{"shown Only", "ok Only"}));
}

namespace {

// The task has no end of its own: it loops until IsToStop is true, so the test can finish only if
// leaving the page stops it.
class CountingTask : public LWizardTaskPage {
 public:
  int runs = 0;
  bool endedAfterStop = false;
  std::function<void()> whileRunning;
  void OnCreate() override { LWizardTaskPage::OnCreate(); }
  void RunPageTask() override {
    ++runs;
    // A zero timer fires only when events are processed, so whileRunning starts once the task has
    // reached its wait loop and not before.
    if (whileRunning) QTimer::singleShot(0, whileRunning);
    while (!IsToStop()) ProcessWait(5);
    // Notes that the page's own stop flag was set when the loop ended, which is what leaving the
    // page should cause.
    endedAfterStop = stopRequested;
  }
};

}  // namespace

TEST(Wizard, LeavingATaskPageStopsItsTask) {
  LTestApp();
  g_events.clear();
  Page first("First");
  CountingTask task;
  Page last("Last");
  LWizard wizard;
  wizard.AddPage(&first, "First", "", 200, 100, false);
  wizard.AddPage(&task, "Working", "", 200, 100, false);
  wizard.AddPage(&last, "Last", "", 200, 100, false);
  // The script only moves on to the task page. From there whileRunning takes over, as it acts
  // while the task is busy.
  LTestScript([&] { return wizard.GetCurrentIndex() >= 0; }, {
                                                                 [&] { wizard.SendCommand(kLCommandOK); },
                                                             });
  // Back lands on First; then cancel from there.
  task.whileRunning = [&] {
    wizard.SendCommand(kLWizardBack);
    // Cancel is left to a later turn of the event loop, so the callback that sent Back can return
    // first.
    QTimer::singleShot(0, [&] { wizard.SendCommand(kLCommandCancel); });
  };
  EXPECT_FALSE(wizard.DoModal(nullptr, "Task"));
  // Coming back to First must not start the task a second time.
  EXPECT_EQ(task.runs, 1);
  EXPECT_TRUE(task.endedAfterStop);
  // The task page records no events, so the last entry shows that Back really reached First before
  // the cancel.
  EXPECT_EQ(g_events.back(), "shown First");
}

namespace {

class SheetPage : public LPropertyPage {
 public:
  explicit SheetPage(const char* n) : name(n) {}
  std::string name;
  int refuseOk = 0;
  void OnCreate() override {}
  bool OnOK() override {
    g_events.push_back("ok " + name);
    if (refuseOk > 0) return --refuseOk, false;
    return true;
  }
  void OnPageShown() override { g_events.push_back("shown " + name); }
};

}  // namespace

// The first OK stops at General's refusal, so Video is not asked, and the sheet returns from tab 1
// to tab 0, which shows General again. The second OK asks General and then Video, in tab order.
TEST(PropertySheet, OkAsksOnlyPagesThatWereShownAndReturnsToARefusingOne) {
  LTestApp();
  g_events.clear();
  SheetPage general("General"), video("Video"), sound("Sound");
  general.refuseOk = 1;
  LPropertySheet sheet;
  const LDialogGenData data("Options", 200, 120, NoControls, true);
  sheet.AddPage(&general, data, "General");
  sheet.AddPage(&video, data, "Video");
  sheet.AddPage(&sound, data, "Sound");
  int tabAfterRefusal = -1;
  LTestScript([&] { return sheet.GetCurrentTab() >= 0; },
              {
                  [&] { sheet.SelectTab(1); },              // Video shown
                  [&] { sheet.SendCommand(kLCommandOK); },  // General refuses: back to its tab
                  [&] { tabAfterRefusal = sheet.GetCurrentTab(); },
                  [&] { sheet.SendCommand(kLCommandOK); },  // both shown pages accept; Sound never asked
              });
  EXPECT_TRUE(sheet.DoModal(nullptr, "Options", 0));
  EXPECT_EQ(tabAfterRefusal, 0);
  EXPECT_EQ(g_events, (std::vector<std::string>{"shown General", "shown Video", "ok General", "shown General",
                                                "ok General", "ok Video"}));
}
