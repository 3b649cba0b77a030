// test-labels: x11
// The "Send Email" dialog on the X server: refusals keep it open and send
// nothing; a good message goes through the settings' transport (a stand-in
// sendmail that records what it gets), the success box is answered and the
// recipient enters the history once.
#include "app/email/email_dialogs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTimer>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/settings/prefs.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/message_box.h"
#include "gui/window/window_test_app.h"

namespace {

class SendEmailDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs the X server of the test services";
    LTestApp("xcb");
    m_home = movra_testing::MakeFreshHome("movra-send-email");
    ASSERT_FALSE(m_home.empty());
    LSettingSetDomain(kLSettingApplicationDomain);
    LPrefsFlushCache();
    m_sendmail = m_home + "/sendmail";
    movra_testing::WriteFile(m_sendmail, "#!/bin/sh\ncat >> \"$0.in\"\necho sent >> \"$0.runs\"\n");
    chmod(m_sendmail.c_str(), 0755);
    for (const auto& [key, value] :
         std::vector<std::pair<const char*, std::string>>{{"SetViewed", "1"},
                                                          {"UseAppleMail", "0"},
                                                          {"UseSendMail", "1"},
                                                          {"SendmailProgram", m_sendmail},
                                                          {"ReplyToEmail", "me@example.org"}})
      ASSERT_TRUE(LUserSettingSetString("Email", key, value.c_str()));
    m_boxes.clear();
    LMessageBoxSetTestHook([this](LMessageBoxInfo& info) {
      m_boxes.push_back(std::string(info.messageText) + ": " + info.informativeText.GetText());
      return 1;
    });
  }
  void TearDown() override {
    LMessageBoxSetTestHook({});
    LPrefsFlushCache();
  }

  // Runs the dialog; script runs once it shows.
  bool Run(SendEmailDialog& dialog, const std::function<void()>& script) {
    QTimer::singleShot(0, [&] {
      const bool ready = LTestRunUntil([&] { return dialog.dialogWindow && dialog.dialogWindow->IsVisible(); }, 5000);
      EXPECT_TRUE(ready);
      if (ready) script();
      if (dialog.endCode == -1) dialog.EndDialog(kLDrawnCancel);
    });
    return dialog.Run(nullptr, "Recorded here", "A subject", "", "Hello");
  }
  int Runs() {
    const std::string runs = movra_testing::ReadFile(m_sendmail + ".runs");
    return int(std::count(runs.begin(), runs.end(), '\n'));
  }

  std::string m_home, m_sendmail;
  std::vector<std::string> m_boxes;
};

TEST_F(SendEmailDialogTest, RefusalsThenASend) {
  SendEmailDialog dialog;
  const bool sent = Run(dialog, [&] {
    // The footer starts as the default footer.
    EXPECT_EQ(dialog.GetControlText(kSendEmailFooter), "Recorded here\nhttps://www.kovsoftware.com/capture");
    if (const char* folder = getenv("MOVRA_SCREENSHOT_DIR")) {
      LTestRunUntil([&] { return dialog.paintControl.HasPainted(); }, 3000);
      movra_testing::ReadCommand("import -window root '" + std::string(folder) + "/send_email_dialog.png' 2>&1");
    }
    dialog.SetControlText(kSendEmailTo, "you@example.org,");
    dialog.dialogWindow->OnOK();
    EXPECT_EQ(dialog.lastRefusal.control, kSendEmailTo);
    EXPECT_EQ(dialog.lastRefusal.text, "Please enter a valid email address.");
    dialog.SetControlText(kSendEmailTo, "you@example.org");
    dialog.SetControlText(kSendEmailBody, "  \n\t ");
    dialog.dialogWindow->OnOK();
    EXPECT_EQ(dialog.lastRefusal.control, kSendEmailBody);
    EXPECT_EQ(dialog.lastRefusal.text, "Body is empty.");
    EXPECT_EQ(dialog.endCode, -1);
    EXPECT_EQ(Runs(), 0);
    dialog.SetControlText(kSendEmailBody, "Hello there");
    LTestXdotool("key --window $(xdotool search --name '^Send Email$' | head -1) Return");
    LTestRunUntil([&] { return dialog.endCode != -1; }, 10000);
  });
  EXPECT_TRUE(sent);
  EXPECT_EQ(Runs(), 1);
  const std::string in = movra_testing::ReadFile(m_sendmail + ".in");
  EXPECT_NE(in.find("To: you@example.org\n"), std::string::npos) << in;
  EXPECT_NE(in.find("\n\nHello there\n\n\nRecorded here\nhttps://www.kovsoftware.com/capture"), std::string::npos)
      << in;
  EXPECT_EQ(m_boxes, std::vector<std::string>{"Email Sent: Email sent successfully."});

  // The same recipient again: one history entry.
  SendEmailDialog again;
  EXPECT_EQ(again.history.GetItems().size(), 0u);
  EXPECT_TRUE(Run(again, [&] {
    EXPECT_EQ(again.history.GetItems(), std::vector<std::string>{"you@example.org"});
    again.SetControlText(kSendEmailTo, "you@example.org");
    // What the OK path does.
    if (again.OnOK()) again.EndDialog(kLDrawnOK);
  }));
  EXPECT_EQ(Runs(), 2);
  EXPECT_EQ(LUserSettingGetInt("EmailRecipients", "Count", 0), 1);
}

// A failing transport keeps the dialog open behind the error box.
TEST_F(SendEmailDialogTest, FailedSendKeepsTheDialog) {
  movra_testing::WriteFile(m_sendmail, "#!/bin/sh\ncat > /dev/null\nexit 75\n");
  SendEmailDialog dialog;
  const bool sent = Run(dialog, [&] {
    dialog.SetControlText(kSendEmailTo, "you@example.org");
    EXPECT_FALSE(dialog.OnOK());
    EXPECT_EQ(dialog.endCode, -1);
  });
  EXPECT_FALSE(sent);
  // The transport's own text first (from the progress dialog), then the summary.
  ASSERT_EQ(m_boxes.size(), 2u);
  EXPECT_EQ(m_boxes[0], "Sending Email: The sendmail program failed (exit status 75); the email was not sent.");
  EXPECT_EQ(m_boxes[1],
            "Error Sending Email: Unable to send the email, please check your settings and the address you are "
            "sending to.");
}

}  // namespace
