// The like/dislike survey on the test X server, answered with the pointer
// and the keyboard (xdotool): each way out of its first page, the comment
// posted to the report host on 127.0.0.1, and the start by its timer unit.
// test-labels: x11 net
#include "app/services/like_survey.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractButton>
#include <QTextEdit>
#include <QPlainTextEdit>
#include <functional>
#include <string>

#include "app/services/services_common.h"
#include "app/services/services_test_support.h"
#include "gui/window/pages.h"
#include "gui/window/views.h"
#include "gui/window/window_test_app.h"

namespace {

using movra_services_testing::MakerServers;
using movra_services_testing::StubBrowser;

// The survey's visible control with this id.
QWidget* FindControl(int32_t id) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible() || top->windowTitle() != "Rate Movra") continue;
    for (QWidget* widget : top->findChildren<QWidget*>())
      if (widget->property("movraTag").isValid() && LGetViewTag(widget) == id && widget->isVisible()) return widget;
  }
  return nullptr;
}

// The text of the survey's visible button with this id; empty without one.
std::string ButtonText(int32_t id) {
  auto* button = qobject_cast<QAbstractButton*>(FindControl(id));
  return button ? button->text().toStdString() : std::string();
}

// Closes the survey when a step failed, so that the test ends.
void CloseSurvey() {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && top->windowTitle() == "Rate Movra") top->close();
}

void Click(QWidget* widget) {
  if (!widget) {
    ADD_FAILURE() << "the control to click is not shown";
    return;
  }
  LTestWaitUntilSteady(widget);
  const QPoint at = widget->mapToGlobal(widget->rect().center());
  LTestXdotool("mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
}

class LikeSurveyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp("xcb");
    movra_testing::MakeFreshHome("movra-like-survey");
    setenv("MOVRA_SECRET_SERVICE", "0", 1);
    LSettingSetDomain(kLSettingApplicationDomain);
    ASSERT_TRUE(servers.Start());
    ASSERT_TRUE(browser.Install());
    LSurveyAgent agent;
    agent.remove = [this] { ++removals; };
    LSurveySetAgent(agent);
  }
  void TearDown() override { LSurveySetAgent({}); }
  // Runs the survey; once control first shows, steps run in the survey's
  // event loop (a failed step closes the survey). The survey's answer.
  bool Run(int32_t first, const std::function<void()>& steps) {
    LTestScript([first] { return FindControl(first) != nullptr; }, {[steps] {
                  steps();
                  if (::testing::Test::HasFailure()) CloseSurvey();
                }});
    return ShowLikeSurvey();
  }
  MakerServers servers;
  StubBrowser browser;
  int removals = 0;
};

TEST_F(LikeSurveyTest, AskMeLaterKeepsItPendingAndLikedOpensTheLikeItPage) {
  // "Ask Me Later": due again at the next exit.
  EXPECT_FALSE(Run(kLikeSurveyLiked, [] {
    ASSERT_NE(FindControl(kLikeSurveyRunAgain), nullptr);
    EXPECT_EQ(FindControl(kLikeSurveyNextTime), nullptr);
    EXPECT_EQ(ButtonText(kLWizardFinish), "Ask Me Later");
    EXPECT_EQ(FindControl(kLWizardBack), nullptr);
    EXPECT_EQ(FindControl(int32_t(kLCommandCancel)), nullptr);
    ASSERT_NE(FindControl(kLWizardFinish), nullptr);
    Click(FindControl(kLWizardFinish));
  }));
  EXPECT_TRUE(LServicesFlag("Software", "ShowSurvey"));
  EXPECT_EQ(removals, 1);

  // Liked: the like-it page, and nothing due any more.
  ASSERT_TRUE(LUserSettingSetString("Software", "ShowSurvey", "0"));
  EXPECT_FALSE(Run(kLikeSurveyLiked, [] { Click(FindControl(kLikeSurveyLiked)); }));
  EXPECT_FALSE(LServicesFlag("Software", "ShowSurvey"));
  ASSERT_TRUE(browser.WaitForLines(1));
  const std::string prefix = "https://localhost:" + std::to_string(servers.server.port);
  EXPECT_EQ(browser.Opened().rfind(prefix + "/software/likeit.html?software=Movra&version=13.03&appname=", 0), 0u)
      << browser.Opened();
}

TEST_F(LikeSurveyTest, AtTheExitItOffersAskMeNextTimeAndRunAgainContinuesTheStart) {
  ASSERT_TRUE(LUserSettingSetString("Software", "ShowSurveyNow", "1"));
  EXPECT_FALSE(Run(kLikeSurveyNextTime, [] {
    EXPECT_EQ(FindControl(kLikeSurveyRunAgain), nullptr);
    Click(FindControl(kLikeSurveyNextTime));
  }));
  EXPECT_FALSE(LServicesFlag("Software", "ShowSurvey"));
  EXPECT_FALSE(LServicesFlag("Software", "ShowSurveyNow")) << "the first page deletes it";

  // Started by its unit with the survey not yet due: "run it again now"
  // goes on with the start (the first argument dropped).
  const char* argv[] = {"/usr/bin/movra", "-surveysched", nullptr};
  bool drop = false;
  LTestScript([] { return FindControl(kLikeSurveyRunAgain) != nullptr; },
              {[] { Click(FindControl(kLikeSurveyRunAgain)); }});
  EXPECT_EQ(SurveyScheduledStart(2, argv, &drop), 0);
  EXPECT_TRUE(drop);
}

TEST_F(LikeSurveyTest, TheCommentIsTypedAndSubmitted) {
  EXPECT_FALSE(Run(kLikeSurveyDisliked, [] {
    Click(FindControl(kLikeSurveyDisliked));
    ASSERT_TRUE(LTestRunUntil([] { return FindControl(kLikeSurveyComment) != nullptr; }, 20000));
    EXPECT_EQ(ButtonText(kLWizardFinish), "Submit");
    EXPECT_EQ(ButtonText(int32_t(kLCommandCancel)), "I don't want to tell you");
    EXPECT_NE(FindControl(kLikeSurveyCommentNote), nullptr);
    Click(FindControl(kLikeSurveyComment));
    LTestXdotool("type --delay 20 'too slow here'");
    QWidget* field = FindControl(kLikeSurveyComment);
    auto typed = [field] {
      QWidget* focus = QApplication::focusWidget();
      return focus && (focus == field || field->isAncestorOf(focus)) &&
             ((qobject_cast<QPlainTextEdit*>(focus) &&
               qobject_cast<QPlainTextEdit*>(focus)->toPlainText() == "too slow here") ||
              (qobject_cast<QTextEdit*>(focus) && qobject_cast<QTextEdit*>(focus)->toPlainText() == "too slow here"));
    };
    ASSERT_TRUE(LTestRunUntil(typed, 20000)) << "the typed text did not reach the field";
    Click(FindControl(kLWizardFinish));
  }));
  EXPECT_FALSE(LServicesFlag("Software", "ShowSurvey"));
  EXPECT_EQ(servers.CountRequests("POST /cgi-bin/report.exe"), 1);
  EXPECT_NE(servers.Post(1).find("text=COMMENT-too%20slow%20here&"), std::string::npos) << servers.Post(1);
}

// Started by its unit with "ShowSurveyNow": no window, the survey waits for
// the next exit.
TEST_F(LikeSurveyTest, TheUnitsStartWithShowSurveyNowOnlyMarksItDue) {
  ASSERT_TRUE(LUserSettingSetString("Software", "ShowSurveyNow", "1"));
  const char* argv[] = {"/usr/bin/movra", "-surveysched", nullptr};
  bool drop = true;
  EXPECT_EQ(SurveyScheduledStart(2, argv, &drop), 1);
  EXPECT_FALSE(drop);
  EXPECT_TRUE(LServicesFlag("Software", "ShowSurvey"));
  EXPECT_EQ(removals, 0);
  const char* plain[] = {"/usr/bin/movra", nullptr};
  EXPECT_EQ(SurveyScheduledStart(1, plain, &drop), 0);
}

}  // namespace
