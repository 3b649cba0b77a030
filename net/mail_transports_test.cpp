// Sendmail and the desktop's mail program: stand-in programs record the
// argument vector and the message they get; msmtp's sendmail delivers to
// the stand-in mail server; the transport choice follows the settings.
// test-labels: net
#include "net/mail_transports.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/settings/prefs.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "net/email_message.h"
#include "net/net_test_support.h"

namespace {

using namespace movra_net_testing;
using movra_testing::ReadFile;
using movra_testing::WriteFile;

// Quotes a path for the shell; s must not contain a single quote itself.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The arguments a stand-in recorded, split at its NUL bytes.
std::vector<std::string> Arguments(const std::string& file) {
  // Each argument ends with a NUL, so "a", NUL, "b", NUL gives two entries and no empty one at the
  // end. An empty argument in between still gives an empty entry. A last piece without a NUL runs
  // to the end of the text.
  std::vector<std::string> out;
  const std::string text = ReadFile(file);
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\0', at);
    out.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

// The tests use this on a stub's .args file to tell whether the program was started at all.
bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The suite shares one home folder and one set of certificates, while each test gets a folder of
// its own. Stubs and their records can therefore have the same names in several tests without
// mixing.
class MailTransportsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_folder = movra_testing::MakeFreshHome("movra-mailx");
    ASSERT_FALSE(s_folder.empty());
    ASSERT_TRUE(MakeCertificates(s_folder));
    TrustTestAuthority(s_folder);
    LSettingSetDomain(kLSettingApplicationDomain);
  }

  void SetUp() override {
    // Static, so the number goes on from test to test: case1, case2 and so on.
    static int n = 0;
    m_dir = s_folder + "/case" + std::to_string(++n);
    ASSERT_EQ(mkdir(m_dir.c_str(), 0700), 0);
    LPrefsFlushCache();
  }

  // A program that records its arguments (NUL-separated) in NAME.args and
  // its input in NAME.in, then exits with status.
  std::string Stub(const std::string& name, int status) {
    const std::string path = m_dir + "/" + name;
    // The script writes beside itself because $0 is the path it was started with. It reads its
    // input to the end before it exits, so the sender can write the whole message even when the
    // chosen status is a failure.
    WriteFile(path,
              "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$0.args\"\ncat > \"$0.in\"\nexit " + std::to_string(status) + "\n");
    // Without the execute permission the transport could not start the script.
    chmod(path.c_str(), 0755);
    return path;
  }

  // A message that passes the checks; each test changes just the fields it is about.
  LEmailMessage Message() {
    LEmailMessage m;
    m.to = "you@example.org";
    m.from = "me@example.org";
    m.subject = "Hello";
    m.body = "Body";
    return m;
  }

  static std::string s_folder;
  std::string m_dir;
};
std::string MailTransportsTest::s_folder;

TEST_F(MailTransportsTest, SendmailGetsAnArgumentVectorAndTheMessage) {
  const std::string sendmail = Stub("sendmail", 0);
  const std::string file = m_dir + "/clip.wav";
  WriteFile(file, std::string(100, 'q'));
  // Back quotes, "$", "{" and "}" are valid in a local part; no shell
  // sees them.
  LEmailMessage m = Message();
  m.from = "a`touch${IFS}p`@x.org";
  // The line break tries to add a Bcc header, which must come out as encoded text inside the
  // subject.
  m.subject = "x\r\nBcc: y@z.org";
  m.body = "one\r\n.\r\ntwo";
  m.attachments = {file};
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  // If a shell expanded the sender, touch would create a file named p in the working directory.
  // Moving into the case folder puts that file where the check below looks for it.
  ASSERT_EQ(chdir(m_dir.c_str()), 0);
  StoppableJob job;
  const int result = LSendMailViaSendmail(job, m, sendmail.c_str());
  // Restored before the result is checked, because a failed ASSERT leaves the test and later ones
  // use relative paths such as testdata/smtp_server.py.
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(Arguments(sendmail + ".args"), (std::vector<std::string>{"-f", m.from, "-oi", "-t"}));
  EXPECT_FALSE(Exists(m_dir + "/p"));
  const std::string in = ReadFile(sendmail + ".in");
  EXPECT_EQ(in.find("\nBcc:"), std::string::npos) << in;
  // One bad character is enough to encode the whole subject: CR and LF become =0D=0A and the blank
  // becomes =20, while letters, colon and at sign stay.
  EXPECT_NE(in.find("\nSubject: =?utf-8?q?x=0D=0ABcc:=20y@z.org?=\n"), std::string::npos) << in;
  const size_t id = in.find("\nMessage-ID: <");
  ASSERT_NE(id, std::string::npos) << in;
  // Eight characters from the at sign cover "@x.org>" and the line feed, so the domain is the
  // sender's and nothing follows the closing bracket.
  EXPECT_EQ(in.substr(in.find('@', id), 8), "@x.org>\n");
  // The CR LF pairs have become single line feeds, and the lone dot is not doubled, since sendmail
  // gets -oi.
  EXPECT_NE(in.find("\n\none\n.\ntwo\n--gc0p4Jq0M2Yt08jU534c\n"), std::string::npos) << in;
  EXPECT_NE(in.find("Content-Type: audio/wav; name=\"clip.wav\""), std::string::npos) << in;
}

TEST_F(MailTransportsTest, SendmailFailures) {
  const std::string failing = Stub("sendmail75", 75);
  StoppableJob job;
  EXPECT_EQ(LSendMailViaSendmail(job, Message(), failing.c_str()), 2);
  // The stub's record shows that the program did run, so the failure comes from its exit status 75
  // and not from an earlier check.
  EXPECT_TRUE(Exists(failing + ".args"));

  // Refused before the program starts.
  const std::string sendmail = Stub("sendmail", 0);
  LEmailMessage badFrom = Message();
  badFrom.from = "me@example.org\nBcc: x@y.org";
  LEmailMessage badTo = Message();
  // The trailing comma leaves an empty last entry, which makes the list invalid.
  badTo.to = "you@example.org,";
  LEmailMessage missing = Message();
  missing.attachments = {m_dir + "/no-such.wav"};
  for (const LEmailMessage& m : {badFrom, badTo, missing}) {
    EXPECT_EQ(LSendMailViaSendmail(job, m, sendmail.c_str()), 2);
    // The same stub serves the three messages, so a record left by any of them would fail this
    // check.
    EXPECT_FALSE(Exists(sendmail + ".args"));
  }
  EXPECT_EQ(LSendMailViaSendmail(job, Message(), (m_dir + "/no-such-program").c_str()), 2);
}

// msmtp's sendmail, configured for the stand-in server over STARTTLS.
TEST_F(MailTransportsTest, SendmailReachesAServer) {
  Server server;
  ASSERT_TRUE(server.Start({"/usr/bin/python3", "testdata/smtp_server.py", m_dir, "--cert", s_folder + "/localhost.pem",
                            s_folder + "/localhost.key", "--user", "u", "p"},
                           "port "));
  const std::string config = m_dir + "/msmtprc";
  WriteFile(config, "account default\nhost localhost\nport " + std::to_string(server.port) +
                        "\ntls on\ntls_starttls on\ntls_trust_file " + s_folder +
                        "/ca.pem\nauth login\nuser u\npassword p\n");
  chmod(config.c_str(), 0600);
  const std::string wrapper = m_dir + "/msmtp-sendmail";
  // exec replaces the shell with msmtp, so the transport's pipe and exit status belong to msmtp
  // itself. "$@" passes -f, -oi and -t on unchanged.
  WriteFile(wrapper, "#!/bin/sh\nexec /usr/bin/msmtp -C " + Quote(config) + " \"$@\"\n");
  chmod(wrapper.c_str(), 0755);
  const std::string file = m_dir + "/data.bin";
  std::string bytes(70000, 0);
  // 31 is odd, so the sequence 7, 38, 69 and so on passes through all 256 byte values, NUL and
  // line ends included. 70000 is one more than a multiple of 3, so the Base64 text also ends in
  // padding.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 31 + 7);
  WriteFile(file, bytes);
  LEmailMessage m = Message();
  m.attachments = {file};
  StoppableJob job;
  ASSERT_EQ(LSendMailViaSendmail(job, m, wrapper.c_str()), 0);
  // The recipient was not an argument: msmtp took it from the To header because of -t.
  EXPECT_EQ(ReadFile(m_dir + "/msg-1.rcpt"), "you@example.org\n");
  const std::string out = m_dir + "/unpacked";
  ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
  int status = -1;
  movra_testing::ReadCommand("munpack -q -C " + Quote(out) + " " + Quote(m_dir + "/msg-1.eml") + " 2>&1", &status);
  EXPECT_EQ(status, 0);
  // Compared as a plain condition, so a mismatch does not print 70000 bytes of binary data.
  EXPECT_TRUE(ReadFile(out + "/data.bin") == bytes);
}

TEST_F(MailTransportsTest, DesktopMailProgram) {
  const std::string program = Stub("xdg-email", 0);
  const std::string file = m_dir + "/clip.mov";
  WriteFile(file, "x");
  const char* files[] = {file.c_str()};
  StoppableJob job;
  ASSERT_EQ(LSendMailViaMailApp(job, "a@b.org, c@d.org", "Subj", "line 1\nline 2", files, 1, program.c_str()), 0);
  // The comma-separated list arrives as one argument per address, after the options, and the line
  // break in the body stays inside its single argument.
  EXPECT_EQ(Arguments(program + ".args"),
            (std::vector<std::string>{"--utf8", "--subject", "Subj", "--body", "line 1\nline 2", "--attach", file,
                                      "a@b.org", "c@d.org"}));
  // An empty body goes as one blank.
  ASSERT_EQ(LSendMailViaMailApp(job, "a@b.org", "S", "", nullptr, 0, program.c_str()), 0);
  EXPECT_EQ(Arguments(program + ".args"),
            (std::vector<std::string>{"--utf8", "--subject", "S", "--body", " ", "a@b.org"}));

  const std::string failing = Stub("xdg-email-3", 3);
  EXPECT_EQ(LSendMailViaMailApp(job, "a@b.org", "S", "B", nullptr, 0, failing.c_str()), 2);
  const std::string missing = m_dir + "/none.mov";
  const char* gone[] = {missing.c_str()};
  // A stub that would succeed, so each 2 below must come from a check made before the start: a
  // missing attachment, an empty subject, then no recipient.
  const std::string unused = Stub("unused", 0);
  EXPECT_EQ(LSendMailViaMailApp(job, "a@b.org", "S", "B", gone, 1, unused.c_str()), 2);
  EXPECT_EQ(LSendMailViaMailApp(job, "a@b.org", "", "B", nullptr, 0, unused.c_str()), 2);
  EXPECT_EQ(LSendMailViaMailApp(job, "", "S", "B", nullptr, 0, unused.c_str()), 2);
  EXPECT_FALSE(Exists(unused + ".args"));
}

// The transport choice: no settings at all take the desktop's mail
// program (found in PATH); sendmail and SMTP follow their flags.
TEST_F(MailTransportsTest, TransportChoiceFollowsTheSettings) {
  // The stub needs exactly this name, as the default program is looked up in PATH by it.
  const std::string program = Stub("xdg-email", 0);
  const char* oldPath = getenv("PATH");
  // Copied because setenv may invalidate the pointer that getenv returned.
  const std::string savedPath = oldPath ? oldPath : "";
  // The case folder comes first so that the stub is found before an installed program; the old
  // entries stay because the stub itself needs cat.
  setenv("PATH", (m_dir + ":" + savedPath).c_str(), 1);
  LEmailMessage m = Message();
  StoppableJob job;
  const int first = SendRecordingByEmail(job, m);
  setenv("PATH", savedPath.c_str(), 1);
  EXPECT_EQ(first, 0);
  EXPECT_TRUE(m.handedToMailProgram);
  EXPECT_TRUE(Exists(program + ".args"));

  const std::string sendmail = Stub("sendmail", 0);
  ASSERT_TRUE(LUserSettingSetString("Email", "UseAppleMail", "0"));
  ASSERT_TRUE(LUserSettingSetString("Email", "UseSendMail", "1"));
  ASSERT_TRUE(LUserSettingSetString("Email", "SendmailProgram", sendmail.c_str()));
  EXPECT_EQ(SendRecordingByEmail(job, m), 0);
  // The same message was marked true by the first send, so this also shows that the flag is
  // cleared.
  EXPECT_FALSE(m.handedToMailProgram);
  EXPECT_NE(ReadFile(sendmail + ".in").find("To: you@example.org\n"), std::string::npos);

  Server server;
  ASSERT_TRUE(server.Start({"/usr/bin/python3", "testdata/smtp_server.py", m_dir, "--cert", s_folder + "/localhost.pem",
                            s_folder + "/localhost.key", "--user", "u", "secret p", "--accept", "you@example.org"},
                           "port "));
  ASSERT_TRUE(LUserSettingSetString("Email", "UseSendMail", "0"));
  ASSERT_TRUE(LUserSettingSetString("Email", "UseSMTPHost", "1"));
  ASSERT_TRUE(LUserSettingSetString("Email", "MailSMTPHost", ("localhost:" + std::to_string(server.port)).c_str()));
  ASSERT_TRUE(LUserSettingSetString("Email", "SMTPUserName", "u"));
  ASSERT_TRUE(LUserSettingSetPassword("Email", "SMTPPassword", "secret p"));
  ASSERT_TRUE(LUserSettingSetString("Email", "UseSSL", "1"));
  m.to = "you@example.org, other@example.org";
  // One refused recipient does not fail the send: the result is 0, the refused address is reported
  // in the message, and the server's record holds the accepted one.
  ASSERT_EQ(SendRecordingByEmail(job, m), 0);
  EXPECT_EQ(m.refused, "other@example.org");
  EXPECT_EQ(ReadFile(m_dir + "/msg-1.rcpt"), "you@example.org\n");
}

}  // namespace
