// The SMTP client against a stand-in mail server (python3-aiosmtpd) on
// loopback addresses, with STARTTLS over certificates of the test's own
// authority and AUTH PLAIN or LOGIN, and against misbehaving servers
// written from RFC 5321 (testdata/smtp_faulty.py); what arrives is read
// back with munpack and Python's email parser.
// test-labels: net
#include "net/smtp_client.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/diagnostics/log.h"
#include "core/testing/test_support.h"
#include "core/threads/signal_object.h"
#include "net/net_test_support.h"
#include "net/net_utilities.h"

namespace {

using namespace movra_net_testing;
using movra_testing::ReadCommand;
using movra_testing::ReadFile;
using movra_testing::WriteFile;

std::string Quote(const std::string& s) { return "'" + s + "'"; }

class SmtpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_folder = movra_testing::MakeTempFolder("movra-smtp");
    // The program log (the opportunistic TLS notes) goes to the test's home.
    setenv("HOME", s_folder.c_str(), 1);
    setenv("XDG_DATA_HOME", (s_folder + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (s_folder + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (s_folder + "/cache").c_str(), 1);
    ASSERT_TRUE(MakeCertificates(s_folder));
    TrustTestAuthority(s_folder);
  }
  static void TearDownTestSuite() { movra_testing::RemoveTree(s_folder); }

  void SetUp() override {
    static int n = 0;
    m_mail = s_folder + "/mail" + std::to_string(++n);
    ASSERT_EQ(mkdir(m_mail.c_str(), 0700), 0);
  }

  // The stand-in with its folder, the localhost certificate and options.
  bool StartSmtp(Server& server, const std::string& folder, std::vector<std::string> options = {}) {
    std::vector<std::string> args = {"/usr/bin/python3", "testdata/smtp_server.py", folder};
    if (std::find(options.begin(), options.end(), "--no-cert") == options.end()) {
      args.insert(args.end(), {"--cert", s_folder + "/localhost.pem", s_folder + "/localhost.key"});
    } else {
      options.erase(std::find(options.begin(), options.end(), "--no-cert"));
    }
    args.insert(args.end(), options.begin(), options.end());
    return server.Start(args, "port ");
  }
  std::string Log(const std::string& folder) { return ReadFile(folder + "/log.txt"); }
  std::string Host(const Server& server) { return "localhost:" + std::to_string(server.port); }

  // A request over STARTTLS with AUTH LOGIN as user "u", password "p".
  LSmtpSendRequest Request(const std::string& host) {
    m_host = host;
    LSmtpSendRequest r;
    r.to = "you@example.org";
    r.from = "me@example.org";
    r.subject = "Hello";
    r.body = "Body";
    r.host = m_host.c_str();
    r.user = "u";
    r.password = "p";
    r.tls = true;
    return r;
  }

  // Python's email parser over a stored message: prints the expression.
  std::string Parse(const std::string& eml, const std::string& expression) {
    const std::string script = m_mail + "/parse.py";
    WriteFile(script,
              "import email,email.policy,sys\n"
              "m=email.message_from_binary_file(open(sys.argv[1],'rb'),policy=email.policy.default)\n"
              "print(" +
                  expression + ")\n");
    return ReadCommand("/usr/bin/python3 " + Quote(script) + " " + Quote(eml) + " 2>&1");
  }

  // A message without a server: to the recipients' mail exchangers on port.
  static LSmtpSendRequest DirectRequest(const char* to, int port) {
    LSmtpSendRequest r;
    r.to = to;
    r.from = "me@example.org";
    r.subject = "direct";
    r.body = "hello";
    r.directPort = uint16_t(port);
    return r;
  }
  // dnsmasq may still be starting: the first answer may be the bare domain.
  static int SendOnceDnsAnswers(StoppableJob& job, LSmtpSendRequest& request) {
    int result = 2;
    for (int i = 0; i < 50 && result != 0; ++i) {
      result = LSmtpSendMessage(job, request);
      if (result != 0) LSleepMs(50);
    }
    return result;
  }

  static std::string s_folder;
  std::string m_mail, m_host;
};
std::string SmtpClientTest::s_folder;

TEST_F(SmtpClientTest, MessageWithAttachmentsOverStartTls) {
  Server server;
  ASSERT_TRUE(StartSmtp(server, m_mail, {"--user", "u", "p"}));
  // 1 MB of varied bytes and a 58-byte sound file.
  std::string big(1000000, 0);
  for (size_t i = 0; i < big.size(); ++i) big[i] = char((i * 7919 + i / 253) & 255);
  const std::string bigPath = m_mail + "/big.bin", smallPath = m_mail + "/small.WAV";
  WriteFile(bigPath, big);
  WriteFile(smallPath, std::string(58, 'x'));
  const char* files[] = {bigPath.c_str(), smallPath.c_str()};
  const std::string longLine(1000, 'w');
  const std::string body = "a\n.\nb\r" + longLine + "\n..two\r\nend";

  LSmtpSendRequest request = Request(Host(server));
  request.subject = "Café";
  request.body = body.c_str();
  request.attachments = files;
  request.attachmentCount = 2;
  StoppableJob job;
  ASSERT_EQ(LSmtpSendMessage(job, request), 0) << Log(m_mail);
  EXPECT_EQ(request.refused, "");
  // TLS first, then the password, by PLAIN where it is offered.
  EXPECT_EQ(Log(m_mail), "EHLO\nSTARTTLS\nEHLO\nAUTH PLAIN\nMAIL\nRCPT TO:<you@example.org>\nDATA\nQUIT\n");
  EXPECT_EQ(ReadFile(m_mail + "/msg-1.transport"), "tls\n");

  const std::string eml = m_mail + "/msg-1.eml";
  const std::string raw = ReadFile(eml);
  // No bare line feed or carriage return reaches the server.
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\n') {
      ASSERT_TRUE(i > 0 && raw[i - 1] == '\r') << "bare LF at " << i;
    }
    if (raw[i] == '\r') {
      ASSERT_TRUE(i + 1 < raw.size() && raw[i + 1] == '\n') << "bare CR at " << i;
    }
  }
  // The body whole, its "." line kept, the long line cut at 700.
  EXPECT_NE(raw.find("\r\n\r\na\r\n.\r\nb\r\n" + std::string(700, 'w') + "\r\n" + std::string(300, 'w') +
                     "\r\n..two\r\nend\r\n"),
            std::string::npos);
  // The subject is one encoded word.
  EXPECT_NE(raw.find("\r\nSubject: =?utf-8?q?Caf=C3=A9?=\r\n"), std::string::npos);
  EXPECT_EQ(Parse(eml, "m['subject']"), "Café\n");
  EXPECT_EQ(Parse(eml, "[p.get_content_type() for p in m.iter_parts()]"),
            "['text/plain', 'application/octet-stream', 'audio/wav']\n");
  // 58 bytes: lines of 76 and 4 characters.
  const size_t at = raw.find("filename=\"small.WAV\"\r\n\r\n");
  ASSERT_NE(at, std::string::npos);
  const size_t data = at + strlen("filename=\"small.WAV\"\r\n\r\n");
  const size_t line1 = raw.find("\r\n", data);
  const size_t line2 = raw.find("\r\n", line1 + 2);
  EXPECT_EQ(line1 - data, 76u);
  EXPECT_EQ(line2 - line1 - 2, 4u);

  // munpack gives back both files byte for byte.
  const std::string out = m_mail + "/unpacked";
  ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
  int status = -1;
  const std::string unpacked = ReadCommand("munpack -q -C " + Quote(out) + " " + Quote(eml) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << unpacked;
  EXPECT_TRUE(ReadFile(out + "/big.bin") == big);
  EXPECT_EQ(ReadFile(out + "/small.WAV"), std::string(58, 'x'));
}

// Control characters in the subject and a file name are encoded: no CR or
// LF reaches a header line, so nothing can add a header or a recipient.
TEST_F(SmtpClientTest, HeaderTextsCannotAddHeaders) {
  Server server;
  ASSERT_TRUE(StartSmtp(server, m_mail, {"--user", "u", "p"}));
  const std::string named = m_mail + "/x\r\nBcc: y@z.org";
  WriteFile(named, "data");
  const char* files[] = {named.c_str()};
  LSmtpSendRequest request = Request(Host(server));
  request.subject = "x\r\nBcc: y@z.org";
  request.attachments = files;
  request.attachmentCount = 1;
  StoppableJob job;
  ASSERT_EQ(LSmtpSendMessage(job, request), 0);
  const std::string eml = m_mail + "/msg-1.eml";
  EXPECT_EQ(ReadFile(m_mail + "/msg-1.rcpt"), "you@example.org\n");
  EXPECT_EQ(Parse(eml, "sorted(m.keys())"),
            "['Content-Type', 'Date', 'From', 'MIME-Version', 'Message-ID', 'Subject', 'To', 'X-Mailer']\n");
  EXPECT_EQ(Parse(eml, "repr(m['subject'])"), "'x\\r\\nBcc: y@z.org'\n");
  EXPECT_EQ(Parse(eml, "[p.get_filename() for p in m.iter_attachments()]"), "['x\\r\\nBcc: y@z.org']\n");
}

// When TLS is asked for, a server that cannot give it gets neither the
// password nor the message.
TEST_F(SmtpClientTest, NoPlaintextWhenTlsIsAskedFor) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    bool tls;
    const char* user;
  } cases[] = {
      {"no STARTTLS offered", {"--no-starttls"}, true, "u"},
      {"no STARTTLS, no user name, UseSSL set", {"--no-starttls"}, true, ""},
      {"no STARTTLS, a password, UseSSL not set", {"--no-starttls"}, false, "u"},
      {"220 to STARTTLS, then no TLS", {"--broken-starttls", "--no-cert"}, true, "u"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Server server;
    ASSERT_TRUE(StartSmtp(server, m_mail, c.options));
    LSmtpSendRequest request = Request(Host(server));
    request.tls = c.tls;
    request.user = c.user;
    StoppableJob job;
    EXPECT_EQ(LSmtpSendMessage(job, request), 2);
    server.Stop();
    const std::string log = Log(m_mail);
    EXPECT_EQ(log.find("AUTH"), std::string::npos) << log;
    EXPECT_EQ(log.find("MAIL"), std::string::npos) << log;
    EXPECT_EQ(log.rfind("EHLO", 0), 0u) << log;
  }
}

TEST_F(SmtpClientTest, SomeRecipientsRefused) {
  Server server;
  ASSERT_TRUE(StartSmtp(server, m_mail, {"--user", "u", "p", "--accept", "b@example.org"}));
  LSmtpSendRequest request = Request(Host(server));
  request.to = "a@example.org, b@example.org ,c@example.org";
  StoppableJob job;
  ASSERT_EQ(LSmtpSendMessage(job, request), 0);
  EXPECT_EQ(ReadFile(m_mail + "/msg-1.rcpt"), "b@example.org\n");
  EXPECT_EQ(request.refused, "a@example.org, c@example.org");
  EXPECT_NE(job.status[2].find("a@example.org, c@example.org"), std::string::npos);
  // None accepted: a failure, no data.
  request.to = "a@example.org";
  EXPECT_EQ(LSmtpSendMessage(job, request), 2);
  EXPECT_EQ(Log(m_mail).find("DATA", Log(m_mail).find("QUIT")), std::string::npos);
}

TEST_F(SmtpClientTest, UnreadableAttachmentFailsBeforeAnything) {
  Server server;
  ASSERT_TRUE(StartSmtp(server, m_mail, {"--user", "u", "p"}));
  const std::string missing = m_mail + "/no-such-file.mov";
  const std::string folder = m_mail;  // a folder is no attachment either
  for (const std::string& path : {missing, folder}) {
    const char* files[] = {path.c_str()};
    LSmtpSendRequest request = Request(Host(server));
    request.attachments = files;
    request.attachmentCount = 1;
    StoppableJob job;
    EXPECT_EQ(LSmtpSendMessage(job, request), 2);
    EXPECT_EQ(Log(m_mail).find("DATA"), std::string::npos);
  }
  EXPECT_FALSE((access((m_mail + "/msg-1.eml").c_str(), F_OK) == 0));
}

TEST_F(SmtpClientTest, BadAddressesNeverReachTheServer) {
  Server server;
  ASSERT_TRUE(StartSmtp(server, m_mail, {"--user", "u", "p"}));
  const struct {
    const char* to;
    const char* from;
  } cases[] = {{"", "me@example.org"},
               {"you@example.org>\r\nRCPT TO:<evil@example.org", "me@example.org"},
               {"you@example.org", "me@example.org>\r\nRCPT TO:<evil@example.org"}};
  for (const auto& c : cases) {
    LSmtpSendRequest request = Request(Host(server));
    request.to = c.to;
    request.from = c.from;
    StoppableJob job;
    EXPECT_EQ(LSmtpSendMessage(job, request), 2);
  }
  EXPECT_EQ(Log(m_mail), "");
}

// Port 465 speaks TLS from the first byte; a host without a port whose 587
// refuses is tried on 25. Both ports need root and must be free.
TEST_F(SmtpClientTest, WellKnownPorts) {
  if (getuid() != 0) GTEST_SKIP() << "ports below 1024 need root";
  {
    Server server;
    ASSERT_TRUE(StartSmtp(server, m_mail, {"--implicit", "--port", "465", "--user", "u", "p"}));
    LSmtpSendRequest request = Request("localhost:465");
    StoppableJob job;
    ASSERT_EQ(LSmtpSendMessage(job, request), 0);
    EXPECT_EQ(Log(m_mail), "EHLO\nAUTH PLAIN\nMAIL\nRCPT TO:<you@example.org>\nDATA\nQUIT\n");
  }
  SetUp();
  {
    // Nothing listens on 127.0.0.1:587.
    Server server;
    ASSERT_TRUE(StartSmtp(server, m_mail, {"--no-cert", "--port", "25"}));
    LSmtpSendRequest request = Request("127.0.0.1");
    request.user = "";
    request.tls = false;
    StoppableJob job;
    ASSERT_EQ(LSmtpSendMessage(job, request), 0) << Log(m_mail);
    EXPECT_EQ(Log(m_mail), "EHLO\nMAIL\nRCPT TO:<you@example.org>\nDATA\nQUIT\n");
  }
}

// No host: each recipient's mail exchanger (dnsmasq's MX records point two
// domains at two servers) gets a conversation of its own, with EHLO and no
// AUTH.
TEST_F(SmtpClientTest, DirectDeliveryByMailExchanger) {
  const int port = FreePort();
  const std::string folders[] = {m_mail + "/mx2", m_mail + "/mx3"};
  Server servers[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(mkdir(folders[i].c_str(), 0700), 0);
    ASSERT_TRUE(StartSmtp(servers[i], folders[i],
                          {"--no-cert", "--host", "127.0.0." + std::to_string(i + 2), "--port", std::to_string(port)}));
  }
  const int dnsPort = FreePort();
  Server dns;
  ASSERT_TRUE(StartDnsmasq(dns, dnsPort, {"--mx-host=two.test,127.0.0.2,10", "--mx-host=three.test,127.0.0.3,10"}));
  LDnsSetNameServer(("127.0.0.1:" + std::to_string(dnsPort)).c_str());

  LSmtpSendRequest request = DirectRequest("x@two.test, y@three.test", port);
  StoppableJob job;
  ASSERT_EQ(SendOnceDnsAnswers(job, request), 0) << job.error;
  EXPECT_EQ(ReadFile(folders[0] + "/msg-1.rcpt"), "x@two.test\n");
  EXPECT_EQ(ReadFile(folders[1] + "/msg-1.rcpt"), "y@three.test\n");
  for (const std::string& f : folders) {
    const std::string log = Log(f);
    EXPECT_EQ(log.substr(0, 5), "EHLO\n") << log;
    EXPECT_EQ(log.find("AUTH"), std::string::npos) << log;
  }

  // A recipient whose domain has no mail exchanger: the others still get
  // the message, and the send fails naming that recipient.
  request.to = "y@nowhere.invalid, x@two.test";
  EXPECT_EQ(LSmtpSendMessage(job, request), 2);
  EXPECT_EQ(request.refused, "y@nowhere.invalid");
  EXPECT_EQ(ReadFile(folders[0] + "/msg-2.rcpt"), "x@two.test\n");
  LDnsSetNameServer(nullptr);
}

TEST_F(SmtpClientTest, CancelDuringAttachmentsEndsWithoutTheMessage) {
  Server server;
  ASSERT_TRUE(StartSmtp(server, m_mail, {"--user", "u", "p"}));
  const std::string path = m_mail + "/big.bin";
  WriteFile(path, std::string(20 << 20, 'z'));
  const char* files[] = {path.c_str()};
  LSmtpSendRequest request = Request(Host(server));
  request.attachments = files;
  request.attachmentCount = 1;
  // The stop is requested as soon as the attachment's first progress shows.
  class StopAtAttachment : public StoppableJob {
   public:
    void SetStatus(const char* text, int line) override {
      StoppableJob::SetStatus(text, line);
      if (line == 1 && std::string(text) == "Sending Message Attachment(s)") stop = true;
    }
  } job;
  EXPECT_EQ(LSmtpSendMessage(job, request), 1);
  server.Stop();
  EXPECT_FALSE((access((m_mail + "/msg-1.eml").c_str(), F_OK) == 0));
}

// The header items a reader checks, by Python's email parser: a
// Message-ID of the sender's domain, a long non-ASCII subject and file
// name as encoded words of at most 75 characters (whole characters in
// each), header lines with them of at most 76.
TEST_F(SmtpClientTest, MessageIdAndLongEncodedWords) {
  Server server;
  ASSERT_TRUE(StartSmtp(server, m_mail, {"--user", "u", "p"}));
  const std::string subject = "Aufnahme über die Größe der Bildschirmaufnahme – Übersicht für März 😀 日本語の件名";
  const std::string name = m_mail + "/Bildschirmaufnahme über Größe – März 2026 日本語のファイル名.mov";
  WriteFile(name, "movie");
  const char* files[] = {name.c_str()};
  for (int i = 0; i < 2; ++i) {
    LSmtpSendRequest request = Request(Host(server));
    request.subject = subject.c_str();
    request.attachments = files;
    request.attachmentCount = 1;
    StoppableJob job;
    ASSERT_EQ(LSmtpSendMessage(job, request), 0) << job.error;
  }
  const std::string eml = m_mail + "/msg-1.eml";
  EXPECT_EQ(Parse(eml, "m['subject']"), subject + "\n");
  EXPECT_EQ(Parse(eml, "[p.get_filename() for p in m.iter_attachments()]"),
            "['" + name.substr(name.rfind('/') + 1) + "']\n");
  // "<unique@example.org>", one id, different for each message.
  EXPECT_EQ(Parse(eml, "(m['message-id'].startswith('<'), m['message-id'].endswith('@example.org>'), "
                       "len(m.get_all('message-id')))"),
            "(True, True, 1)\n");
  const std::string first = Parse(eml, "m['message-id']");
  EXPECT_NE(first, Parse(m_mail + "/msg-2.eml", "m['message-id']"));
  EXPECT_GT(first.size(), 20u);
  // The raw words and lines.
  const std::string check = m_mail + "/words.py";
  WriteFile(check,
            "import re, sys\n"
            "raw = open(sys.argv[1], 'rb').read()\n"
            "head = raw.split(b'\\r\\n\\r\\n', 1)[0].decode('ascii')\n"
            "bad = []\n"
            "words = re.findall(r'=\\?utf-8\\?q\\?[^?]*\\?=', raw.decode('ascii', 'replace'))\n"
            "for w in words:\n"
            "    if len(w) > 75: bad.append('long word ' + w)\n"
            "    b = re.sub(r'=([0-9A-F]{2})', lambda x: chr(int(x.group(1), 16)), w[10:-2]).encode('latin-1')\n"
            "    try: b.decode('utf-8')\n"
            "    except UnicodeDecodeError: bad.append('cut character ' + w)\n"
            "for line in head.split('\\r\\n'):\n"
            "    if '=?' in line and len(line) > 76 and line.startswith(('Subject', ' ')): bad.append('line ' + line)\n"
            "print(len(words) > 4, bad)\n");
  EXPECT_EQ(ReadCommand("/usr/bin/python3 " + Quote(check) + " " + Quote(eml)), "True []\n");
}

// AUTH by what the server offers: PLAIN alone, LOGIN alone; a server that
// offers neither gets no password and no message, and the error says it is
// about authentication.
TEST_F(SmtpClientTest, AuthenticationByOfferedMechanism) {
  const struct {
    std::vector<std::string> offered;
    int result;
    const char* log;
  } cases[] = {
      {{"PLAIN"}, 0, "EHLO\nSTARTTLS\nEHLO\nAUTH PLAIN\nMAIL\nRCPT TO:<you@example.org>\nDATA\nQUIT\n"},
      {{"LOGIN"}, 0, "EHLO\nSTARTTLS\nEHLO\nAUTH LOGIN\nMAIL\nRCPT TO:<you@example.org>\nDATA\nQUIT\n"},
      {{"CRAM-MD5"}, 2, "EHLO\nSTARTTLS\nEHLO\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offered[0]);
    SetUp();
    std::vector<std::string> options = {"--user", "u", "p", "--auth"};
    options.insert(options.end(), c.offered.begin(), c.offered.end());
    Server server;
    ASSERT_TRUE(StartSmtp(server, m_mail, options));
    LSmtpSendRequest request = Request(Host(server));
    StoppableJob job;
    EXPECT_EQ(LSmtpSendMessage(job, request), c.result) << job.error;
    server.Stop();
    EXPECT_EQ(Log(m_mail), c.log);
    if (c.result != 0) {
      EXPECT_NE(job.error.find("authentication"), std::string::npos) << job.error;
      EXPECT_NE(job.error.find("CRAM-MD5"), std::string::npos) << job.error;
    }
  }
  // A wrong password: the server's refusal, not a later MAIL FROM error.
  SetUp();
  Server server;
  ASSERT_TRUE(StartSmtp(server, m_mail, {"--user", "u", "other", "--auth", "PLAIN"}));
  LSmtpSendRequest request = Request(Host(server));
  StoppableJob job;
  EXPECT_EQ(LSmtpSendMessage(job, request), 2);
  EXPECT_NE(job.error.find("authentication"), std::string::npos) << job.error;
  EXPECT_EQ(Log(m_mail).find("MAIL"), std::string::npos);
}

// A server that refuses EHLO (RFC 5321 4.1.1.1) is greeted with HELO.
TEST_F(SmtpClientTest, HeloOnlyWhenEhloIsRefused) {
  Server server;
  ASSERT_TRUE(StartSmtp(server, m_mail, {"--no-cert", "--no-ehlo"}));
  LSmtpSendRequest request = Request(Host(server));
  request.user = "";
  request.tls = false;
  StoppableJob job;
  ASSERT_EQ(LSmtpSendMessage(job, request), 0) << job.error;
  EXPECT_EQ(Log(m_mail), "EHLO\nHELO\nMAIL\nRCPT TO:<you@example.org>\nDATA\nQUIT\n");
}

// A greeting that never ends (a continuation line every 0.5 s) fails at the
// reply deadline with a text that says so.
TEST_F(SmtpClientTest, EndlessGreetingEndsAtTheReplyDeadline) {
  Server server;
  ASSERT_TRUE(server.Start({"/usr/bin/python3", "testdata/smtp_faulty.py", "endless-greeting"}, "port "));
  LSmtpSendRequest request = Request(Host(server));
  request.replyTimeoutMs = 2000;
  StoppableJob job;
  const int64_t start = LMonotonicMs();
  EXPECT_EQ(LSmtpSendMessage(job, request), 2);
  const int64_t spent = LMonotonicMs() - start;
  EXPECT_GE(spent, 2000);
  // The server goes on for 30 s; an idle time-out alone would wait for it.
  EXPECT_LT(spent, 20000);
  EXPECT_NE(job.error.find("greeting"), std::string::npos) << job.error;
  EXPECT_NE(job.error.find("no complete reply within 2 s"), std::string::npos) << job.error;
}

// A server that closes the connection in the middle of the message: the
// send fails with a text that names what happened.
TEST_F(SmtpClientTest, ConnectionClosedInTheMessageIsReported) {
  for (const int after : {0, 3000, 300000}) {
    SCOPED_TRACE(after);
    Server server;
    ASSERT_TRUE(server.Start({"/usr/bin/python3", "testdata/smtp_faulty.py", "close-in-data", std::to_string(after)},
                             "port "));
    const std::string path = m_mail + "/data.bin";
    WriteFile(path, std::string(600000, 'q'));
    const char* files[] = {path.c_str()};
    LSmtpSendRequest request = Request(Host(server));
    request.user = "";
    request.tls = false;
    request.attachments = files;
    request.attachmentCount = 1;
    StoppableJob job;
    EXPECT_EQ(LSmtpSendMessage(job, request), 2);
    EXPECT_NE(job.error.find("mail server \"localhost\""), std::string::npos) << job.error;
    const bool named = job.error.find("closed the connection") != std::string::npos ||
                       job.error.find("failed while sending the message") != std::string::npos;
    EXPECT_TRUE(named) << job.error;
  }
}

// A job that keeps every error text it was given.
class ErrorListJob : public StoppableJob {
 public:
  void SetError(const char* text) override {
    errors += std::string(text ? text : "") + "\n";
    StoppableJob::SetError(text);
  }
  std::string errors;
};

// Direct delivery uses STARTTLS where the exchanger offers it (its
// certificate checked against the exchanger's name); when the handshake
// fails, the message goes again in the clear and the log says so.
TEST_F(SmtpClientTest, DirectDeliveryUsesStartTlsAndFallsBackToClear) {
  const int dnsPort = FreePort();
  Server dns;
  ASSERT_TRUE(StartDnsmasq(dns, dnsPort, {"--mx-host=tls.test,localhost,10"}));
  LDnsSetNameServer(("127.0.0.1:" + std::to_string(dnsPort)).c_str());
  const struct {
    std::vector<std::string> options;
    const char* transport;
    const char* log;
  } cases[] = {
      {{}, "tls\n", "EHLO\nSTARTTLS\nEHLO\nMAIL\nRCPT TO:<x@tls.test>\nDATA\nQUIT\n"},
      {{"--broken-starttls", "--no-cert"}, "plain\n", "EHLO\nSTARTTLS\nEHLO\nMAIL\nRCPT TO:<x@tls.test>\nDATA\nQUIT\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.transport);
    SetUp();
    const int port = FreePort();
    std::vector<std::string> options = {"--port", std::to_string(port)};
    options.insert(options.end(), c.options.begin(), c.options.end());
    Server server;
    ASSERT_TRUE(StartSmtp(server, m_mail, options));
    LSmtpSendRequest request = DirectRequest("x@tls.test", port);
    ErrorListJob job;
    ASSERT_EQ(SendOnceDnsAnswers(job, request), 0) << job.error;
    // Delivered: the user is told of no failed secure connection (an error
    // text goes to the user as a message box at once). Tries before the
    // name server answered may have failed to connect.
    EXPECT_EQ(job.errors.find("secure connection"), std::string::npos) << job.errors;
    EXPECT_EQ(job.errors.find("not sent"), std::string::npos) << job.errors;
    server.Stop();
    EXPECT_EQ(ReadFile(m_mail + "/msg-1.transport"), c.transport);
    EXPECT_EQ(ReadFile(m_mail + "/msg-1.rcpt"), "x@tls.test\n");
    EXPECT_EQ(Log(m_mail).substr(Log(m_mail).size() - strlen(c.log)), c.log) << Log(m_mail);
  }
  // The clear second delivery is in the program's log.
  char path[260];
  LLogGetFile().GetFilePath(path, time(nullptr));
  const std::string log = ReadFile(path);
  EXPECT_NE(log.find("the secure connection to the mail server \"localhost\" failed"), std::string::npos) << log;
  EXPECT_NE(log.find("without encryption"), std::string::npos) << log;
  LDnsSetNameServer(nullptr);
}

}  // namespace
