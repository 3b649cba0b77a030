// test-labels: x11 net
// The "Send Email" dialog on the X server: refusals keep it open and send
// nothing; a good message goes through the settings' transport (a stand-in
// sendmail that records what it gets), the success box is answered and the
// recipient enters the history once. The "Sending Email" progress dialog
// runs the transport on a worker thread: the window's session goes on while
// it sends, the stand-in mail server receives the message, and Cancel ends a
// send that waits on a server that never answers.
#include "app/email/email_dialogs.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/settings/prefs.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/message_box.h"
#include "gui/window/window_test_app.h"
#include "net/net_test_support.h"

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

  // Sends through a plain SMTP host on loopback instead of sendmail.
  static bool UseSmtpHost(int port) {
    for (const auto& [key, value] :
         std::vector<std::pair<const char*, std::string>>{{"UseSendMail", "0"},
                                                          {"UseSMTPHost", "1"},
                                                          {"UseSSL", "0"},
                                                          {"SMTPDownSend", "0"},
                                                          {"MailSMTPHost", "127.0.0.1:" + std::to_string(port)}})
      if (!LUserSettingSetString("Email", key, value.c_str())) return false;
    return true;
  }
  static LEmailMessage Message(const char* subject) {
    LEmailMessage message;
    message.to = "you@example.org";
    message.from = "me@example.org";
    message.subject = subject;
    message.body = "Hello";
    return message;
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

// The body takes the dialog's free height: the buttons' row ends a margin
// above the dialog's bottom, with no empty band under it.
TEST_F(SendEmailDialogTest, TheButtonsEndNearTheDialogsBottom) {
  SendEmailDialog dialog;
  Run(dialog, [&] {
    LDrawnControl* send = dialog.FindChild(kLDrawnOK);
    LDrawnControl* body = dialog.FindChild(kSendEmailBody);
    ASSERT_NE(send, nullptr);
    ASSERT_NE(body, nullptr);
    const float lh = float(dialog.CharsToPixelsY(1));
    const float below = dialog.rect.Height() - send->rect.bottom;
    EXPECT_GE(below, 0.f);
    EXPECT_LE(below, lh) << below << " px under the buttons of a " << dialog.rect.Height() << " px dialog";
    EXPECT_GE(body->rect.Height(), 10 * lh);
  });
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

// The transport's own wait (a sendmail that goes on only when told) leaves
// the dialog's session running: its timer ticks while the transport waits,
// and the transport runs on another thread than the window.
TEST_F(SendEmailDialogTest, TheTransportRunsBesideTheProgressWindow) {
  movra_testing::WriteFile(m_sendmail,
                           "#!/bin/sh\ncat > \"$0.in\"\ni=0\n"
                           "while [ ! -e \"$0.go\" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
                           "echo sent >> \"$0.runs\"\n");
  LEmailMessage message = Message("Beside");
  SendingEmailProgressDialog progress(&message);
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    // Told to go on once the window has run a while with the transport
    // waiting.
    if (++ticks == 10) movra_testing::WriteFile(m_sendmail + ".go", "");
  });
  tick.start(20);
  progress.Run(nullptr);
  tick.stop();
  EXPECT_EQ(progress.result, 0);
  EXPECT_GE(ticks, 10);
  EXPECT_EQ(Runs(), 1);
  EXPECT_NE(movra_testing::ReadFile(m_sendmail + ".in").find("Subject: Beside"), std::string::npos);
  EXPECT_GT(progress.transportThread, 0);
  EXPECT_NE(progress.transportThread, gettid());
  EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
}

// Through the stand-in SMTP server of the e-mail engine's tests (plain
// connection on loopback): the message arrives.
TEST_F(SendEmailDialogTest, TheWorkerSendsThroughAnSmtpServer) {
  const std::string mail = m_home + "/mail";
  ASSERT_EQ(mkdir(mail.c_str(), 0700), 0);
  movra_net_testing::Server server;
  const std::string script =
      std::string(getenv("MOVRA_SOURCE_DIR") ? getenv("MOVRA_SOURCE_DIR") : "../..") + "/net/testdata/smtp_server.py";
  ASSERT_TRUE(server.Start({"/usr/bin/python3", script, mail}, "port "));
  ASSERT_TRUE(UseSmtpHost(server.port));
  LEmailMessage message = Message("Through the worker");
  SendingEmailProgressDialog progress(&message);
  progress.Run(nullptr);
  EXPECT_EQ(progress.result, 0) << movra_testing::ReadFile(mail + "/log.txt");
  EXPECT_NE(movra_testing::ReadFile(mail + "/msg-1.eml").find("Subject: Through the worker"), std::string::npos);
  EXPECT_NE(progress.transportThread, gettid());
  EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
}

// A server that takes the connection and never greets: Cancel in the
// progress window ends the send long before the greeting's time-out, and
// the worker has closed its connection by then.
TEST_F(SendEmailDialogTest, CancelEndsASendThatWaitsOnTheServer) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ASSERT_TRUE(UseSmtpHost(ntohs(address.sin_port)));
  LEmailMessage message = Message("Never");
  SendingEmailProgressDialog progress(&message);
  // Cancel once the client is connected and waits for the greeting.
  QTimer watch;
  bool cancelled = false;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    pollfd p{listener, POLLIN, 0};
    if (!cancelled && poll(&p, 1, 0) == 1 && progress.GetHandle()) {
      cancelled = true;
      progress.EndDialog(kLCommandCancel);
    }
  });
  watch.start(20);
  const auto start = std::chrono::steady_clock::now();
  progress.Run(nullptr);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  watch.stop();
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(progress.result, 1);
  // The greeting's wait is 90 s; a cancel that works ends far sooner.
  EXPECT_LT(seconds, 45.0);
  // The connection was closed by the client: the server reads its end.
  const int peer = accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  char byte;
  EXPECT_EQ(recv(peer, &byte, 1, 0), 0);
  close(peer);
  close(listener);
}

}  // namespace
