// E-mailing a recording against stand-ins on 127.0.0.1: the SMTP stand-in
// receives the messages, the cloud stand-in the uploads of large
// recordings (signed in to Dropbox), with recordings made by
// "ffmpeg -f lavfi" and grown to the sizes around the 10 MiB limit, and the
// real dialogs on the test X server.
// test-labels: x11 ffmpeg net
#include "app/share/email_share.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QTimer>
#include <QWidget>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/share/export_settings.h"
#include "app/share/sharing_actions.h"
#include "core/settings/settings.h"
#include "gui/window/message_box.h"
#include "gui/window/window_test_app.h"
#include "net/cloud_test_support.h"

namespace {

using namespace movra_cloud_testing;
using movra_testing::ReadCommand;
using movra_testing::ReadFile;

class EmailShareTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Comes first because the dialogs need a running application object.
    LTestApp("xcb");
    // The stand-ins and their helpers are found from net/.
    ASSERT_EQ(chdir("../../net"), 0);
    // Started after the change of folder, because the helper scripts are named by relative paths.
    s_services = new CloudStandIn;
    ASSERT_TRUE(s_services->Start("movra-email-share"));
    s_media = s_services->folder + "/media";
    mkdir(s_media.c_str(), 0700);
    // One short recording, grown with zero bytes to one byte under the
    // limit and to the limit itself.
    const std::string clip = s_media + "/clip.mp4";
    // Errors are redirected into the captured output and nothing else is printed, so empty output
    // means that the clip was made.
    ASSERT_EQ(ReadCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=160x120:r=10:d=1 -c:v libx264 "
                          "-pix_fmt yuv420p '" +
                          clip + "' 2>&1"),
              "");
    // The two sizes lie on either side of the limit: 10485759 is the largest small file and
    // 10485760 the smallest large one.
    for (const auto& [name, size] : {std::pair<const char*, long>{"small.mp4", 10485759L}, {"large.mp4", 10485760L}}) {
      const std::string path = s_media + "/" + name;
      ASSERT_EQ(system(("cp '" + clip + "' '" + path + "' && truncate -s " + std::to_string(size) + " '" + path + "'")
                           .c_str()),
                0);
    }
    s_mail = s_services->folder + "/mail";
    mkdir(s_mail.c_str(), 0700);
    s_smtp = new movra_net_testing::Server;
    ASSERT_TRUE(s_smtp->Start({"/usr/bin/python3", "testdata/smtp_server.py", s_mail}, "port "));
  }
  static void TearDownTestSuite() {
    delete s_smtp;
    EXPECT_EQ(s_services->Leaks(), "");
    delete s_services;
  }
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs the X server of the test services";
    // With a stored token the uploads find the account signed in and no sign-in has to be played
    // through.
    ASSERT_TRUE(LUserSettingSetPassword("DropboxV2", "Token", "sl.dropbox-test-token"));
    UseSmtpPort(s_smtp->port);
    // Records each message box and answers 1 in place of showing it, so no test waits for a click.
    // The hook refers to this fixture, which is why TearDown removes it.
    LMessageBoxSetTestHook([this](LMessageBoxInfo& info) {
      boxes.push_back(std::string(info.messageText) + "|" +
                      (info.informativeText.data ? info.informativeText.data : ""));
      return 1;
    });
  }
  void TearDown() override { LMessageBoxSetTestHook({}); }

  // Routes mail through plain SMTP to the given loopback port. SetViewed is part of the list
  // because OnOK would otherwise open the settings dialog and wait for an answer.
  static void UseSmtpPort(int port) {
    for (const auto& [key, value] : std::vector<std::pair<const char*, std::string>>{
             {"SetViewed", "1"},
             {"UseAppleMail", "0"},
             {"UseSendMail", "0"},
             {"UseSMTPHost", "1"},
             {"UseSSL", "0"},
             {"SMTPDownSend", "0"},
             {"ReplyToEmail", "me@example.org"},
             {"MailSMTPHost", "127.0.0.1:" + std::to_string(port)}})
      ASSERT_TRUE(LUserSettingSetString("Email", key, value.c_str()));
  }
  // The messages the SMTP stand-in stored so far.
  static int Messages() {
    // Counts the files from msg-1 up to the first missing number. The folder is shared by the
    // suite, so tests compare with the count taken before they send.
    int n = 0;
    while (access((s_mail + "/msg-" + std::to_string(n + 1) + ".eml").c_str(), F_OK) == 0) ++n;
    return n;
  }
  static std::string Message(int n) { return ReadFile(s_mail + "/msg-" + std::to_string(n) + ".eml"); }

  // Runs the dialog; script runs once it shows and ends it when it did not.
  bool Run(VideoEmailShareDialog& dialog, const std::function<void()>& script) {
    // Queued before the modal Run below and fired by its event loop, which is how the script gets
    // to act on an open dialog. The captured references stay valid because Run returns after the
    // script.
    QTimer::singleShot(0, [&] {
      const bool shown = LTestRunUntil([&] { return dialog.IsWindow() && dialog.IsVisible(); }, 20000);
      EXPECT_TRUE(shown);
      if (shown) script();
      // Closes a dialog that the script left open or that never became visible; without this Run
      // would not return.
      if (dialog.IsWindow()) dialog.EndDialog(int32_t(kLCommandCancel));
    });
    return dialog.Run(nullptr);
  }
  // Send: what the Send button does.
  static bool Send(VideoEmailShareDialog& dialog, const char* to) {
    dialog.SetEditText(kVideoEmailTo, to);
    // A refused send leaves the dialog open, as with the real button, so a script can check the
    // tip and try again.
    if (!dialog.OnOK()) return false;
    dialog.EndDialog(int32_t(kLCommandOK));
    return true;
  }
  // The chooser names the Dropbox file; it records the titles it was given.
  ChooseUploadDestinationFunction Chooser(std::vector<std::string> names) {
    // The list is copied into the function, so the caller's temporary may go away. The fixture
    // must outlive the dialog, as the calls are recorded in its members.
    return [this, names](LWindowHandle, ExportDialogSettings& settings, const char* title) {
      titles.push_back(title);
      types.push_back(settings.type);
      // The title has just been added, so the first call gets index 0. Calls beyond the list
      // repeat the last name: with two names the third call has n = 2 and uses index 1.
      const size_t n = titles.size() - 1;
      snprintf(settings.dropbox.fileName, 260, "%s", names[n < names.size() ? n : names.size() - 1].c_str());
      return true;
    };
  }

  static CloudStandIn* s_services;
  static movra_net_testing::Server* s_smtp;
  static std::string s_media, s_mail;
  std::vector<std::string> boxes, titles;
  std::vector<int> types;
};
CloudStandIn* EmailShareTest::s_services;
movra_net_testing::Server* EmailShareTest::s_smtp;
std::string EmailShareTest::s_media;
std::string EmailShareTest::s_mail;

TEST_F(EmailShareTest, TheLimitIsTenMebibytes) {
  EXPECT_FALSE(IsLargeForEmail((s_media + "/small.mp4").c_str()));
  EXPECT_TRUE(IsLargeForEmail((s_media + "/large.mp4").c_str()));
  // A missing file must not count as large.
  EXPECT_FALSE(IsLargeForEmail((s_media + "/absent.mp4").c_str()));
}

// Covers the path without an upload from the typed address to the stored message, including the
// blanks around the address that have to be removed.
TEST_F(EmailShareTest, OneByteUnderTheLimitIsAttached) {
  const std::string path = s_media + "/small.mp4";
  const int before = Messages();
  VideoEmailShareDialog dialog(path.c_str(), "Movra Video", Chooser({"unused.mp4"}));
  const bool sent = Run(dialog, [&] {
    EXPECT_FALSE(dialog.IsLarge());
    // The small form offers no upload.
    EXPECT_EQ(dialog.GetControlView(kVideoEmailDropbox), nullptr);
    EXPECT_TRUE(Send(dialog, " you@example.org  "));
  });
  EXPECT_TRUE(sent);
  ASSERT_EQ(Messages(), before + 1);
  const std::string message = Message(before + 1);
  EXPECT_NE(message.find("Subject: Movra Video"), std::string::npos);
  EXPECT_NE(message.find("You can click on the attachment to view the video."), std::string::npos);
  EXPECT_NE(message.find("Content-Disposition: attachment; filename=\"small.mp4\""), std::string::npos);
  // Base64 turns 3 bytes into 4 characters, so 10485759 bytes become at least 13981012; a message
  // shorter than the file would mean a cut attachment.
  EXPECT_GT(message.size(), 10485759u);  // the whole file, base64-encoded
  EXPECT_NE(ReadFile(s_mail + "/msg-" + std::to_string(before + 1) + ".rcpt").find("you@example.org"), std::string::npos);
  // No recorded title proves that the chooser was not called.
  EXPECT_TRUE(titles.empty());
  char stored[260];
  _LUserSettingGetString("Settings", "EmailTo", "", stored);
  // The saved value is the trimmed one, not the text as typed.
  EXPECT_STREQ(stored, "you@example.org");
}

// Uploads the same recording under two names in one dialog and checks that the second link
// replaces the first in the message.
TEST_F(EmailShareTest, TheLimitItselfIsUploadedAndTheLinkOfTheLastUploadIsSent) {
  const std::string path = s_media + "/large.mp4";
  // Taken before the uploads, so that it can show both that the copies are complete and that the
  // original was left alone.
  const std::string sha = ReadCommand("sha256sum '" + path + "' | cut -c1-64");
  const int before = Messages();
  VideoEmailShareDialog dialog(path.c_str(), "Movra Video", Chooser({"first.mp4", "second.mp4"}));
  const bool sent = Run(dialog, [&] {
    EXPECT_TRUE(dialog.IsLarge());
    ASSERT_NE(dialog.GetControlView(kVideoEmailDropbox), nullptr);
    EXPECT_TRUE(dialog.GetControlView(kVideoEmailLink)->isHidden());
    // The Dropbox button, twice.
    dialog.OnCommand(kVideoEmailDropbox, 0);
    EXPECT_EQ(std::string(dialog.GetShareLink()), "https://dropbox.example/s/x/first.mp4?dl=0");
    dialog.OnCommand(kVideoEmailDropbox, 0);
    EXPECT_EQ(std::string(dialog.GetShareLink()), "https://dropbox.example/s/x/second.mp4?dl=0");
    EXPECT_FALSE(dialog.GetControlView(kVideoEmailLink)->isHidden());
    EXPECT_FALSE(dialog.GetControlView(kVideoEmailUploaded)->isHidden());
    EXPECT_TRUE(dialog.GetControlView(kVideoEmailAdviceBefore)->isHidden());
    // The picture is saved just when the environment names a folder for it.
    if (const char* folder = getenv("MOVRA_TEST_SCREENSHOTS")) {
      EXPECT_TRUE(dialog.GetHandle()->window()->grab().save(QString(folder) + "/video_email_share.png"));
    }
    EXPECT_TRUE(Send(dialog, "you@example.org"));
  });
  EXPECT_TRUE(sent);
  // The title shows the name of the local file, not the remote name that the chooser returns, so
  // both entries are equal.
  EXPECT_EQ(titles, (std::vector<std::string>{"Upload  large.mp4", "Upload  large.mp4"}));
  EXPECT_EQ(types, (std::vector<int>{kExportTypeDropbox, kExportTypeDropbox}));
  // Both uploads reached the account whole; the recording stays.
  EXPECT_EQ(ReadCommand("sha256sum '" + s_services->folder + "/dropbox/second.mp4' | cut -c1-64"), sha);
  EXPECT_EQ(ReadCommand("sha256sum '" + s_services->folder + "/dropbox/first.mp4' | cut -c1-64"), sha);
  EXPECT_EQ(ReadCommand("sha256sum '" + path + "' | cut -c1-64"), sha);
  ASSERT_EQ(Messages(), before + 1);
  const std::string message = Message(before + 1);
  // Checks the exact joints of the body: the three line breaks before the link, and the blank line
  // and single space before the closing text.
  EXPECT_NE(message.find("by clicking on the link below. \r\n\r\n\r\nhttps://dropbox.example/s/x/second.mp4?dl=0"
                         "\r\n\r\n This video was recorded with Movra Video Capture Software by KOV Software."),
            std::string::npos)
      << message.substr(0, 2000);
  EXPECT_EQ(message.find("first.mp4"), std::string::npos);
  EXPECT_EQ(message.find("Content-Disposition: attachment"), std::string::npos);
  // A message this small cannot hold the 10 MiB recording, whatever its headers say.
  EXPECT_LT(message.size(), 100000u);
  // The text after the check is evaluated on failure alone, so front() is not called on an empty
  // list.
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// Uploading is an offer, not a condition: without a link OnOK falls back to the attachment even
// above the limit.
TEST_F(EmailShareTest, ALargeRecordingSentWithoutUploadingIsAttached) {
  const std::string path = s_media + "/large.mp4";
  const int before = Messages();
  VideoEmailShareDialog dialog(path.c_str(), "Movra Video", Chooser({"x.mp4"}));
  EXPECT_TRUE(Run(dialog, [&] { EXPECT_TRUE(Send(dialog, "you@example.org")); }));
  ASSERT_EQ(Messages(), before + 1);
  const std::string message = Message(before + 1);
  EXPECT_NE(message.find("You can click on the attachment to view the video."), std::string::npos);
  EXPECT_NE(message.find("Content-Disposition: attachment; filename=\"large.mp4\""), std::string::npos);
}

// Tries one invalid and one valid list in the same dialog: the first is stopped by the address
// check, the second passes it and is saved before the connection fails.
TEST_F(EmailShareTest, RecipientsAreStoredEvenWhenTheSendFails) {
  // A port where nothing listens.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port was left at 0, so the system picks a free one and getsockname reads it back. The
  // socket is bound but never listens, so connections are refused while no other program can take
  // the port.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  UseSmtpPort(ntohs(address.sin_port));
  const std::string path = s_media + "/small.mp4";
  const int before = Messages();
  VideoEmailShareDialog dialog(path.c_str(), "Movra Video", Chooser({"x.mp4"}));
  const bool sent = Run(dialog, [&] {
    EXPECT_FALSE(Send(dialog, "not an address"));
    EXPECT_EQ(dialog.lastTip, "Please enter a valid email address.");
    EXPECT_FALSE(Send(dialog, "friend@example.org, other@example.org"));
    EXPECT_EQ(dialog.lastTip,
              "Unable to send the email, please check your settings and the address you are sending to.");
    // A failed send must leave the dialog open for another attempt.
    EXPECT_TRUE(dialog.IsWindow());
  });
  // Closed after the dialog has ended, so that the port stays reserved during the attempt.
  close(listener);
  // Run reports false because the helper ended the dialog with Cancel after both sends were
  // refused.
  EXPECT_FALSE(sent);
  EXPECT_EQ(Messages(), before);
  char stored[260];
  _LUserSettingGetString("Settings", "EmailTo", "", stored);
  // The invalid text was turned away before saving, so the valid list is what remains.
  EXPECT_STREQ(stored, "friend@example.org, other@example.org");
}

// An empty chooser makes UploadTo stop at its first check, before it touches the file or a
// service, so a single message box and an empty link are expected.
TEST_F(EmailShareTest, WithoutAChooserUploadingSaysItIsNotAvailable) {
  const std::string path = s_media + "/large.mp4";
  VideoEmailShareDialog dialog(path.c_str(), "Movra Video", {});
  Run(dialog, [&] {
    dialog.OnCommand(kVideoEmailGoogleDrive, 0);
    EXPECT_EQ(std::string(dialog.GetShareLink()), "");
  });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("Uploading is not available"), std::string::npos) << boxes[0];
}

}  // namespace
