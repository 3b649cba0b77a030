// test-labels: x11
// The text prompt used as a user uses it under Xvfb: typed text and Return,
// Escape, the help button, and what a long line is cut to. With
// MOVRA_SCREENSHOT_DIR set, the screen is saved while the prompt shows.
#include "gui/window/prompt_text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <cstring>
#include <string>

#include "gui/window/window_test_app.h"

namespace {

std::string g_helpTopic;

// The prompt on the screen, once it is there.
LPromptTextDialog* ShownPrompt() {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible()) continue;
    for (QWidget* view : top->findChildren<QWidget*>())
      if (auto* prompt = dynamic_cast<LPromptTextDialog*>(LWindowFromHandle(view))) return prompt;
  }
  return nullptr;
}

void Screenshot(const char* name) {
  const char* dir = getenv("MOVRA_SCREENSHOT_DIR");
  if (!dir || !*dir) return;
  QProcess::execute("import", {"-window", "root", QString("%1/%2.png").arg(dir, name)});
}

QRect ScreenRect(QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); }

// Clicks the centre of a control of the prompt.
void ClickControl(LPromptTextDialog* prompt, int32_t id) {
  QWidget* view = prompt->GetControlView(id);
  ASSERT_NE(view, nullptr);
  const QPoint p = view->mapToGlobal(view->rect().center());
  LTestXdotool("mousemove --sync " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 1");
}

// Runs script against the prompt once it is placed, then gives the user at
// most 30 s; a prompt still open then is cancelled so that the test fails
// instead of hanging.
bool RunPrompt(char* text, const char* title, const char* label, const char* help, const char* placeholder,
               const char* okText, const std::function<void(LPromptTextDialog*)>& script) {
  bool scripted = false;
  LTestScript([] { return ShownPrompt() != nullptr; }, {[&] {
                LPromptTextDialog* prompt = ShownPrompt();
                ASSERT_TRUE(LTestWaitUntilPlaced(*prompt));
                script(prompt);
                scripted = true;
                QTimer::singleShot(30000, prompt->GetNativeWindow(), [prompt] {
                  ADD_FAILURE() << "the prompt was still open";
                  prompt->EndDialog(static_cast<int32_t>(kLCommandCancel));
                });
              }});
  const bool answered = LPromptText(text, title, nullptr, label, help, placeholder, okText);
  EXPECT_TRUE(scripted);
  return answered;
}

class PromptTextX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp("xcb");
    LSetOnlineHelpOpener([](const char* topic) { g_helpTopic = topic; });
    g_helpTopic.clear();
  }
};

TEST_F(PromptTextX11, TypedTextAndReturnReplaceTheText) {
  char text[260] = "Clip";
  const bool answered = RunPrompt(text, "Rename File", nullptr, nullptr, nullptr, "Rename", [](LPromptTextDialog* p) {
    Screenshot("prompt_text");
    auto* label = qobject_cast<QLabel*>(p->GetControlView(101));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(), "Rename File:");
    auto* field = qobject_cast<QLineEdit*>(p->GetControlView(102));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text().toStdString(), "Clip");
    EXPECT_EQ(field->selectedText().toStdString(), "Clip");  // typing replaces it
    auto* ok = qobject_cast<QPushButton*>(p->GetControlView(static_cast<int32_t>(kLCommandOK)));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text().toStdString(), "Rename");
    EXPECT_FALSE(p->GetControlView(static_cast<int32_t>(kLCommandHelp))->isVisible());
    // Every control lies inside the window, the label and field do not
    // overlap the buttons, and the label's text is not cut.
    const QRect client = ScreenRect(p->GetHandle());
    for (int32_t id : {101, 102, int32_t(kLCommandOK), int32_t(kLCommandCancel)})
      EXPECT_TRUE(client.contains(ScreenRect(p->GetControlView(id)))) << id;
    EXPECT_LT(ScreenRect(field).bottom(), ScreenRect(ok).top());
    EXPECT_GE(label->width(), label->sizeHint().width());
    ClickControl(p, 102);
    LTestXdotool("key --clearmodifiers ctrl+a");
    LTestXdotool("type --delay 30 'New name'");
    ASSERT_TRUE(LTestRunUntil([field] { return field->text() == "New name"; }, 20000)) << field->text().toStdString();
    LTestXdotool("key Return");
  });
  EXPECT_TRUE(answered);
  EXPECT_STREQ(text, "New name");
}

TEST_F(PromptTextX11, EscapeAndCancelLeaveTheText) {
  for (const char* how : {"escape", "cancel"}) {
    char text[260] = "Keep me";
    const bool answered =
        RunPrompt(text, "Preset Name", "Name of the preset:", nullptr, nullptr, nullptr, [how](LPromptTextDialog* p) {
          auto* field = qobject_cast<QLineEdit*>(p->GetControlView(102));
          field->setText("something else");
          if (strcmp(how, "escape") == 0) {
            ClickControl(p, 102);
            LTestXdotool("key Escape");
          } else {
            ClickControl(p, static_cast<int32_t>(kLCommandCancel));
          }
        });
    EXPECT_FALSE(answered) << how;
    EXPECT_STREQ(text, "Keep me") << how;
  }
}

TEST_F(PromptTextX11, PlaceholderHelpAndALongLine) {
  char text[260] = "";
  const bool answered =
      RunPrompt(text, "Rename File", nullptr, "rename", "New file name", nullptr, [](LPromptTextDialog* p) {
        auto* field = qobject_cast<QLineEdit*>(p->GetControlView(102));
        EXPECT_EQ(field->placeholderText().toStdString(), "New file name");
        QWidget* help = p->GetControlView(static_cast<int32_t>(kLCommandHelp));
        ASSERT_TRUE(help->isVisible());
        ClickControl(p, static_cast<int32_t>(kLCommandHelp));
        ASSERT_TRUE(LTestRunUntil([] { return !g_helpTopic.empty(); }, 20000));
        // 200 two-byte characters: more than the 259 bytes a name holds.
        std::string line;
        for (int i = 0; i < 200; i++) line += "\xC3\xA9";
        field->setText(QString::fromStdString(line));
        ClickControl(p, static_cast<int32_t>(kLCommandOK));
      });
  EXPECT_TRUE(answered);
  EXPECT_EQ(g_helpTopic, "rename");
  std::string kept;  // 129 whole characters: half of the 130th is not kept
  for (int i = 0; i < 129; i++) kept += "\xC3\xA9";
  EXPECT_EQ(std::string(text), kept);
}

}  // namespace
