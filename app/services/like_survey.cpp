/*
 * Shows a two-page wizard asking for an opinion, and decides when it is started. Settings flags
 * carry the state between runs: "ShowSurveyNow" makes a scheduled start merely mark the survey as
 * due through "ShowSurvey", and is used up when the wizard's first page is created. Within one
 * run, the first page's command handler records the answer in two flags, which its OnOK and
 * ShowLikeSurvey read. Installing and removing the scheduled start goes through functions that the
 * application has to set beforehand.
 */
#include "app/services/like_survey.h"

#include <cstring>
#include <string>

#include "app/services/feature_variants.h"
#include "app/services/prompts.h"
#include "app/services/services_common.h"
#include "core/settings/settings.h"
#include "core/text/date_time.h"
#include "gui/window/pages.h"

#include <QLabel>

namespace {

// Created on first use, so it is ready even for a caller that runs during static initialization.
// It is returned by reference because LSurveySetAgent assigns through it.
LSurveyAgent& Agent() {
  static LSurveyAgent agent;
  return agent;
}

// The question page's show and hide loops run from kIntro to kNextTime, so these five ids have to
// stay consecutive.
enum : int32_t {
  kIntro = kLikeSurveyIntro,
  kLiked = kLikeSurveyLiked,
  kDisliked = kLikeSurveyDisliked,
  kRunAgain = kLikeSurveyRunAgain,
  kNextTime = kLikeSurveyNextTime,
  kComment = kLikeSurveyComment,
  kCommentNote = kLikeSurveyCommentNote,
};

class LikeSurveyQuestionPage : public LWizardPage {
 public:
  void OnCreate() override {
    const float width = 520, margin = 20;
    CreateStaticText(kIntro,
                     "We'd love to hear about your experience. Help us to improve our products by selecting one of "
                     "the answers below.");
    MoveControl(kIntro, int(margin), 8, int(width - 2 * margin), 40);
    if (auto* label = qobject_cast<QLabel*>(GetControlView(kIntro))) label->setWordWrap(true);
    int y = 56;
    auto add = [&](int32_t id, const char* title) {
      CreateCommandLinkButton(id, title, "");
      int w = 0, h = 0;
      GetCommandLinkButtonSize(id, &w, &h);
      // A reported height of 0 falls back to 40; the buttons then start at 56, 102 and 148, with 6
      // between them.
      MoveControl(id, int(margin), y, int(width - 2 * margin), h > 0 ? h : 40);
      y += (h > 0 ? h : 40) + 6;
    };
    add(kLiked, "Yes, I liked Movra.");
    add(kDisliked, "No, I did not like it or had problems.");
    // Only one of these two answers is created. The flag is deleted right after this choice, so a
    // later survey without a new flag offers to run the program instead.
    if (LServicesFlag("Software", "ShowSurveyNow"))
      add(kNextTime, "Ask me next time.");
    else
      add(kRunAgain, "I don't remember (run it for me again now).");
    (void)LUserSettingDeleteItem("Software", "ShowSurveyNow");
  }
  void OnPageShown() override {
    ShowWizardCancelButton(false);
    // Finish is the button that puts the survey off on this page, through OnOK with askAgain still
    // true.
    if (wizard) wizard->SetFinishText("Ask Me Later");
    ShowWizardFinishOnly();
    for (int32_t id = kIntro; id <= kNextTime; id++) ShowControl(id, true);
  }
  void OnPageHidden() override {
    for (int32_t id = kIntro; id <= kNextTime; id++) ShowControl(id, false);
  }
  void OnCommand(uint32_t command, uint32_t detail) override {
    switch (command) {
      case kLiked:
        // Cleared before the page is left, so that an OnOK of this page does not set "ShowSurvey"
        // again. The dislike answer does the same before it moves on.
        askAgain = false;
        OpenLikeItPage();
        Cancel();
        break;
      // askAgain stays true here, yet the test expects "ShowSurvey" to remain unset: this answer
      // leaves through Cancel(), not through Finish.
      case kNextTime:
        Cancel();
        break;
      case kDisliked:
        askAgain = false;
        if (wizard) wizard->Next();
        break;
      case kRunAgain:
        runAgain = true;
        Cancel();
        break;
      default:
        LWizardPage::OnCommand(command, detail);
        break;
    }
  }
  bool OnOK() override {
    if (askAgain) (void)LUserSettingSetString("Software", "ShowSurvey", "1");
    return true;
  }

  bool askAgain = true;
  bool runAgain = false;

 private:
  void Cancel() {
    ShowWizardCancelButton(true);
    Close();
  }
};

class LikeSurveyCommentPage : public LWizardPage {
 public:
  void OnCreate() override {
    CreateMultiLineEdit(kComment);
    MoveControl(kComment, 20, 8, 480, 160);
    CreateStaticText(kCommentNote,
                     "This is entirely optional but we appreciate all information that helps us to improve our "
                     "products.");
    MoveControl(kCommentNote, 20, 176, 480, 40);
    if (auto* label = qobject_cast<QLabel*>(GetControlView(kCommentNote))) label->setWordWrap(true);
  }
  // The wizard's buttons are shared by both pages, so the texts and visibility set by the question
  // page are replaced here whenever this page appears.
  void OnPageShown() override {
    if (wizard) {
      wizard->SetFinishText("Submit");
      wizard->SetCancelText("I don't want to tell you");
    }
    ShowWizardCancelButton(true);
    ShowWizardFinishButton(true);
    EnableWizardBack(true);
    EnableWizardButtons(true);
    ShowControl(kComment, true);
    ShowControl(kCommentNote, true);
  }
  void OnPageHidden() override {
    ShowControl(kComment, false);
    ShowControl(kCommentNote, false);
  }
  bool OnOK() override {
    LStringLongTemplate<char> text;
    GetEditViewTextLong(kComment, text);
    // The answer is not looked at: the survey closes at once.
    (void)SurveySubmitComment(text.GetText());
    return true;
  }
};

}  // namespace

void LSurveySetAgent(LSurveyAgent agent) { Agent() = std::move(agent); }

// An empty std::function tests false, so without an install function this returns false and calls
// nothing.
bool LSurveyInstallAgent(int64_t launchTime) { return Agent().install && Agent().install(launchTime); }

void LSurveyRemoveAgent() {
  if (Agent().remove) Agent().remove();
}

void ScheduleSurveyAfterThanks() {
  if (!LSplitTestIsCodeOn("FG5h")) return;
  const int32_t now = int32_t(LServicesNow());
  const int32_t age = now - int32_t(LDateTime::GetBuildDate().value);
  const int32_t divisor = age >= 1814400 ? 10 : 2;
  if (now % divisor != 0) return;
  // now is a multiple of divisor here, so the parity of the quotient makes the second choice. With
  // divisor 2, 1000000004 gives the even 500000002, thus 45 seconds; 1000000006 gives an odd
  // quotient, thus two days (172800 seconds).
  const int32_t q = now / divisor;
  int64_t launch = int64_t(now) + 172800;
  if (q % 2 == 0) {
    // The flag is set before the start is installed, so that the started process finds it.
    launch = int64_t(now) + 45;
    (void)LUserSettingSetString("Software", "ShowSurveyNow", "1");
  }
  (void)LSurveyInstallAgent(launch);  // a failing start leaves the survey unscheduled
}

bool ShowLikeSurvey() {
  LSurveyRemoveAgent();
  // The pages are declared before the wizard and so are destroyed after it, and runAgain can still
  // be read once DoModal has returned.
  LikeSurveyQuestionPage question;
  LikeSurveyCommentPage comment;
  LWizard wizard;
  wizard.AddPage(&question, "You recently downloaded the program Movra Video Capture Software", "", 280, 162, false);
  wizard.AddPage(&comment, "Please let us know what problems you found or why you didn't like it:", "", 280, 162,
                 false);
  (void)wizard.DoModal(nullptr, "Rate Movra");
  return question.runAgain;
}

int SurveyScheduledStart(int argc, const char* const* argv, bool* dropFirstArgument) {
  *dropFirstArgument = false;
  bool found = false;
  // Begins at 1 because argv[0] is the program itself; null entries are skipped.
  for (int i = 1; i < argc; i++)
    if (argv[i] && strcmp(argv[i], "-surveysched") == 0) found = true;
  if (!found) return 0;
  // No window is shown, and both the flag and the agent stay in place: the question page still
  // needs the flag to offer "Ask me next time."
  if (LServicesFlag("Software", "ShowSurveyNow")) {
    (void)LUserSettingSetString("Software", "ShowSurvey", "1");
    return 1;
  }
  if (ShowLikeSurvey()) {
    *dropFirstArgument = true;
    return 0;
  }
  (void)LUserSettingSetString("Software", "ShowSurvey", "0");
  return 1;
}
