#include "net/smtp_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/threads/flock_timed.h"
#include "core/threads/signal_object.h"
#include "net/email_address.h"
#include "net/mime_message.h"
#include "net/net_utilities.h"
#include "net/secure_socket.h"
#include "net/smtp_reply.h"

namespace {

constexpr int kConnectMs = 60000;
constexpr int kCommandSendMs = 20000;
constexpr int kDataSendMs = 30000;
constexpr int kReplyMs = 90000;
constexpr int kEhloReplyMs = 40000;
constexpr int kTlsHandshakeMs = 60000;
constexpr unsigned kDirectRetryPauseMs = 5000;
constexpr size_t kSendPiece = 65536;

const char* Text(const char* s) { return s ? s : ""; }

int Send(LProcessInterface& job, LSecureSocket& s, const std::string& text, int timeoutMs = kCommandSendMs) {
  return LSecureSocketSendAll(job, s, text.data(), text.size(), timeoutMs);
}

int ReadReply(LProcessInterface& job, LSecureSocket& s, LSmtpReplyParser& p, int timeoutMs) {
  LSmtpReplyParserReset(p);
  while (!p.complete) {
    char chunk[512];
    size_t got = 0;
    const int r = LSecureSocketRecv(job, s, chunk, sizeof chunk, &got, timeoutMs);
    if (r != 0) return r;
    LSmtpReplyParserFeed(p, chunk, got);
  }
  return 0;
}

// An open, shared-locked, regular file and its size; -1 when it cannot be.
int OpenAttachment(const char* path, uint64_t* size) {
  const int fd = open(Text(path), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flocktimed(fd, LOCK_SH, 1000) != 0) {
    close(fd);
    return -1;
  }
  *size = uint64_t(st.st_size);
  return fd;
}

// The recipients as one header text, "a, b, c".
std::string JoinedRecipients(const char* list) {
  std::string out;
  LEmailAddressListIterator it;
  LEmailAddressListFirst(it, list);
  for (bool more = it.item[0] != 0; more; more = LEmailAddressListNext(it)) {
    if (!out.empty()) out += ", ";
    out += it.item;
  }
  return out;
}

std::vector<std::string> Recipients(const char* list) {
  std::vector<std::string> out;
  LEmailAddressListIterator it;
  LEmailAddressListFirst(it, list);
  for (bool more = it.item[0] != 0; more; more = LEmailAddressListNext(it)) out.push_back(it.item);
  return out;
}

void AppendRefused(std::string& list, const std::string& address) {
  if (!list.empty()) list += ", ";
  list += address;
}

// Collects what goes out and sends it in pieces of at most 64 KiB.
class DataWriter {
 public:
  DataWriter(LProcessInterface& job, LSecureSocket& s) : m_job(job), m_s(s) {}
  std::string buffer;
  int FlushIfFull() { return buffer.size() >= kSendPiece - 2048 ? Flush() : 0; }
  int Flush() {
    size_t at = 0;
    while (at < buffer.size()) {
      const size_t n = std::min(kSendPiece, buffer.size() - at);
      const int r = LSecureSocketSendAll(m_job, m_s, buffer.data() + at, n, kDataSendMs);
      if (r != 0) return r;
      at += n;
    }
    buffer.clear();
    return 0;
  }

 private:
  LProcessInterface& m_job;
  LSecureSocket& m_s;
};

// The file's bytes as Base64 lines; 2 (with the error set) when the file
// cannot be read, which fails the message.
int SendFileBase64(LProcessInterface& job, DataWriter& w, const char* path, double start, double span) {
  uint64_t size = 0;
  const int fd = OpenAttachment(path, &size);
  if (fd < 0) {
    job.SetErrorF("The attachment \"%s\" cannot be read; the email was not sent.", Text(path));
    return 2;
  }
  job.SetProgress(start);
  std::vector<unsigned char> block(kLMailBase64Block);
  uint64_t position = 0;
  int64_t lastReport = LMonotonicMs();
  int result = 0;
  while (position < size) {
    const size_t want = size_t(std::min<uint64_t>(block.size(), size - position));
    size_t got = 0;
    while (got < want) {
      const ssize_t n = read(fd, block.data() + got, want - got);
      if (n > 0) {
        got += size_t(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
    if (got != want) {
      // Shorter than it was measured, or a read error: the part would be wrong.
      job.SetErrorF("The attachment \"%s\" could not be read to its end; the email was not sent.", Text(path));
      result = 2;
      break;
    }
    LMailBase64Lines(w.buffer, block.data(), got, "\r\n");
    position += got;
    result = w.FlushIfFull();
    if (result != 0) break;
    if (job.IsToStop()) {
      result = 1;
      break;
    }
    if (LMonotonicMs() - lastReport > 500) {
      lastReport = LMonotonicMs();
      job.SetProgress(start + double(position) * span / double(size));
    }
  }
  close(fd);
  return result;
}

class Conversation {
 public:
  Conversation(LProcessInterface& job, LSmtpSendRequest& request, LSecureSocket& s, const char* to, bool toServer,
               bool implicitTls)
      : m_job(job), m_request(request), m_s(s), m_to(to), m_toServer(toServer), m_implicitTls(implicitTls) {}

  int Run();

 private:
  int Fail(int result) {
    LSecureSocketClose(m_s);
    return result;
  }
  int Command(const std::string& text, LSmtpReplyParser& reply, int replyMs = kReplyMs) {
    const int r = Send(m_job, m_s, text);
    if (r != 0) return r;
    return ReadReply(m_job, m_s, reply, replyMs);
  }
  int Hello(LSmtpReplyParser& reply);
  int StartTls();
  int Authenticate();

  LProcessInterface& m_job;
  LSmtpSendRequest& m_request;
  LSecureSocket& m_s;
  const char* m_to;
  bool m_toServer;
  bool m_implicitTls;
  bool m_ehlo = false;
};

int Conversation::Hello(LSmtpReplyParser& reply) {
  char local[260];
  LGetLocalHostName(local);
  return Command(std::string(m_ehlo ? "EHLO " : "HELO ") + local + "\r\n", reply, m_ehlo ? kEhloReplyMs : kReplyMs);
}

int Conversation::StartTls() {
  const int r = LSecureSocketStartTLS(m_job, m_s, kTlsHandshakeMs);
  if (r == 1) return 1;
  if (r != 0) {
    m_job.SetErrorF("The secure connection to the mail server \"%s\" failed (%s); the email was not sent.",
                    Text(m_request.host), LSecureSocketGetTLSError(m_s));
    return 2;
  }
  return 0;
}

int Conversation::Authenticate() {
  LSmtpReplyParser reply;
  int r = Command("AUTH LOGIN\r\n", reply);
  if (r != 0) return r;
  if (reply.code == 503) {
    r = Hello(reply);
    if (r != 0) return r;
    if (reply.code == 250) {
      r = Command("AUTH LOGIN\r\n", reply);
      if (r != 0) return r;
    }
  }
  if (reply.code == 530) {
    m_job.SetError("Encryption required for requested Email server. Please check your Email Settings.");
    return 2;
  }
  if (reply.code != 334) return 0;  // the server takes mail without authentication
  std::string line;
  LMailBase64Lines(line, reinterpret_cast<const unsigned char*>(Text(m_request.user)), strlen(Text(m_request.user)),
                   "\r\n");
  if (line.empty()) line = "\r\n";
  r = Command(line, reply);
  if (r != 0) return r;
  if (reply.code != 334) return 0;
  line.clear();
  LMailBase64Lines(line, reinterpret_cast<const unsigned char*>(Text(m_request.password)),
                   strlen(Text(m_request.password)), "\r\n");
  if (line.empty()) line = "\r\n";
  r = Command(line, reply);
  if (r != 0) return r;
  if (reply.code != 235) {
    m_job.SetErrorF("Email authentication username or password not accepted (%d): %s", reply.code, m_to);
    return 2;
  }
  return 0;
}

int Conversation::Run() {
  m_job.SetProgress(0.1);
  m_job.SetStatus("Connected to server", 1);
  // TLS is required on a server connection when asked for and whenever a
  // password is to be sent.
  const bool hasUser = Text(m_request.user)[0] != 0;
  const bool secure = m_toServer && (m_implicitTls || m_request.tls || hasUser);
  m_ehlo = hasUser || secure;
  if (m_implicitTls) {
    const int r = StartTls();
    if (r != 0) return Fail(r);
  }
  LSmtpReplyParser reply;
  int r = ReadReply(m_job, m_s, reply, kReplyMs);
  if (r == 1) return Fail(1);
  if (reply.code != 220) {
    m_job.SetErrorF("Mail server not responding: %s (%d)", m_to, reply.code);
    return Fail(2);
  }
  r = Hello(reply);
  if (r == 1) return Fail(1);
  if (reply.code == 504) {
    m_job.SetErrorF(
        "Mail host server error (HELO not accepted, error code 504) for destination email %s - usually this means "
        "the email address is not valid.",
        m_to);
    return Fail(2);
  }
  if (reply.code != 250) {
    m_job.SetErrorF("Mail host server error (HELO not accepted): %d emailto: %s", reply.code, m_to);
    return Fail(2);
  }
  if (secure && !m_implicitTls) {
    if (!reply.starttls) {
      m_job.SetErrorF(
          "The mail server \"%s\" offers no secure connection (STARTTLS); the email was not sent. Please check your "
          "Email Settings.",
          Text(m_request.host));
      return Fail(2);
    }
    r = Command("STARTTLS\r\n", reply);
    if (r == 1) return Fail(1);
    if (r != 0 || reply.code != 220) {
      m_job.SetErrorF("The mail server \"%s\" refused the secure connection (%d); the email was not sent.",
                      Text(m_request.host), reply.code);
      return Fail(2);
    }
    // A half-done handshake leaves nothing to talk to: Fail closes it.
    r = StartTls();
    if (r != 0) return Fail(r);
    r = Hello(reply);
    if (r != 0) return Fail(r);
    if (reply.code != 250) {
      m_job.SetErrorF("Mail host server error (HELO not accepted): %d emailto: %s", reply.code, m_to);
      return Fail(2);
    }
  }
  if (m_toServer && hasUser) {
    r = Authenticate();
    if (r != 0) return Fail(r);
  }

  // The sender.
  std::string sender = Text(m_request.from);
  if (sender.empty()) {
    char domain[260];
    if (m_toServer) {
      LSplitHostPort(m_request.host, domain, 0);
    } else if (!LEmailDomainOfAddress(m_to, domain)) {
      domain[0] = 0;
    }
    if (!domain[0]) {
      m_job.SetErrorF("Invalid email address to send to: %s", m_to);
      return Fail(2);
    }
    sender = std::string("Movra@") + domain;
  }
  r = Command("MAIL FROM:<" + sender + ">\r\n", reply);
  if (r == 1) return Fail(1);
  if (reply.code != 250) {
    m_job.SetErrorF("Mail host server error (MAIL FROM not accepted). Please check your Email Settings. %s - (%d - %s)",
                    sender.c_str(), reply.code, reply.text);
    return Fail(2);
  }

  // The recipients; those refused are named in the result.
  int accepted = 0, lastCode = 0;
  std::string refused;
  for (const std::string& address : Recipients(m_to)) {
    r = Command("RCPT TO:<" + address + ">\r\n", reply);
    if (r != 0) return Fail(r);
    lastCode = reply.code;
    if (reply.code == 250 || reply.code == 251) {
      ++accepted;
    } else {
      AppendRefused(refused, address);
    }
  }
  if (!accepted) {
    if (m_job.IsToStop()) return Fail(1);
    m_job.SetErrorF(
        "Error while trying to send email. Email address may be wrong or your SMTP server may require a username or "
        "password. Please check address again and see Email Settings. (%d): %s",
        lastCode, m_to);
    return Fail(2);
  }

  m_job.SetProgressIndeterminateOff();
  r = Command("DATA\r\n", reply);
  if (r == 1) return Fail(1);
  if (reply.code != 354) {
    m_job.SetError("Mail host server error (DATA not accepted)");
    return Fail(2);
  }
  r = LSmtpSendMessageData(m_job, m_request, m_s, sender.c_str());
  // Without the end-of-data line the server drops what it received.
  if (r != 0) return Fail(r);
  if (m_job.IsToStop()) return Fail(1);
  r = Command("\r\n.\r\n", reply);
  if (r == 1) return Fail(1);
  if (reply.code != 250) {
    if (m_job.IsToStop()) return Fail(1);
    switch (reply.code) {
      case 554:
        m_job.SetError(
            "The recipient's email server rejected this email because of an unspecified reason.  Try using an SMTP "
            "account for sending email to this address.");
        break;
      case 552:
        m_job.SetErrorF("The email exceeds the size limits set for this account. (Subject %s)",
                        Text(m_request.subject));
        break;
      case 550:
        m_job.SetErrorF(
            "The recipient's email server does not allow email to be received in this manner.  Please use an SMTP "
            "account for sending email to this address. emailto: %s mailhost: %s error: %s",
            m_to, Text(m_request.host), reply.text);
        break;
      default:
        m_job.SetErrorF("Mail host server error (data terminator not accepted) emailto: %s mailhost: %s error: %d",
                        m_to, Text(m_request.host), reply.code);
    }
    return Fail(2);
  }
  m_job.SetProgress(0.95);
  m_job.SetStatus("Email sent", 1);
  for (const std::string& address : Recipients(refused.c_str())) AppendRefused(m_request.refused, address);
  if (!refused.empty()) m_job.SetStatusF(2, "Refused by the mail server: %s", refused.c_str());
  r = Command("QUIT\r\n", reply);
  LSecureSocketClose(m_s);
  return r == 1 ? 1 : 0;
}

// Delivers to one address's mail exchanger.
int DeliverDirectly(LProcessInterface& job, LSmtpSendRequest& request, const char* address) {
  char domain[260];
  if (!LEmailDomainOfAddress(address, domain)) {
    job.SetErrorF("Invalid email address to send to: %s", address);
    return 2;
  }
  sockaddr_in to;
  LDnsLookupMX(&to, domain);
  if (request.directPort) to.sin_port = htons(request.directPort);
  LSecureSocket s;
  int r = 2;
  // A domain whose exchanger has no address is not tried again.
  for (int attempt = 0; attempt < 2 && r == 2 && to.sin_addr.s_addr != 0; ++attempt) {
    if (attempt > 0 && job.ProcessWait(kDirectRetryPauseMs)) return 1;
    r = LSecureSocketConnectTimeout(job, s, domain, reinterpret_cast<const sockaddr*>(&to), sizeof to, kConnectMs);
  }
  if (r == 1) return 1;
  if (r != 0) {
    if (Text(request.host)[0]) {
      job.SetErrorF("Unable to connect to either mail server \"%s\" or the mail server at \"%s\".", request.host,
                    domain);
    } else {
      job.SetErrorF("Unable to connect to mail server \"%s\".", domain);
    }
    return 2;
  }
  return Conversation(job, request, s, address, false, false).Run();
}

// Every recipient by itself; a cancel ends all, a failure is the result
// even when later deliveries succeed.
int DeliverAllDirectly(LProcessInterface& job, LSmtpSendRequest& request) {
  int result = 0;
  for (const std::string& address : Recipients(request.to)) {
    const int r = DeliverDirectly(job, request, address.c_str());
    if (r == 1) return 1;
    if (r != 0) {
      result = 2;
      AppendRefused(request.refused, address);
    }
  }
  return result;
}

}  // namespace

int LSmtpReadReply(LProcessInterface& job, LSecureSocket& s, int& code, char* text) {
  LSmtpReplyParser p;
  const int r = ReadReply(job, s, p, kReplyMs);
  code = p.code;
  if (text) snprintf(text, 260, "%s", p.text);
  return r;
}

int LSmtpReadEhloReply(LProcessInterface& job, LSecureSocket& s, bool& starttls, int& code) {
  LSmtpReplyParser p;
  const int r = ReadReply(job, s, p, kEhloReplyMs);
  code = p.code;
  starttls = p.starttls;
  return r;
}

int LSmtpSendMessageData(LProcessInterface& job, const LSmtpSendRequest& request, LSecureSocket& s,
                         const char* sender) {
  job.SetProgress(0.2);
  job.SetStatus("Sending Message Text", 1);
  DataWriter w(job, s);
  char date[64];
  LFormatMailDate(date, time(nullptr));
  char subject[780];
  LEncodeMailHeaderText(subject, std::string(Text(request.subject)).substr(0, 259).c_str(), sizeof subject);
  w.buffer += "MIME-Version: 1.0\r\nFrom: " + std::string(sender) + "\r\nTo: " + JoinedRecipients(request.to) +
              "\r\nSubject: " + subject + "\r\nDate: " + date + "\r\nX-Mailer: Movra www.kovsoftware.com\r\n";
  const uint64_t n = request.attachments ? request.attachmentCount : 0;
  std::string boundary;
  if (n) {
    boundary = LMailMakeBoundary(request.body);
    w.buffer += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n--" + boundary + "\r\n";
  }
  w.buffer += "Content-Type: text/plain; charset=\"utf-8\"\r\n\r\n";
  LMailBodyLines(w.buffer, request.body, "\r\n", true);
  int r = w.FlushIfFull();
  if (r != 0) return r;
  if (n) {
    job.SetProgress(0.3);
    job.SetStatus("Sending Message Attachment(s)", 1);
  }
  for (uint64_t i = 0; i < n; ++i) {
    char file[260], name[780];
    const char* path = Text(request.attachments[i]);
    const char* slash = strrchr(path, '/');
    snprintf(file, sizeof file, "%s", slash ? slash + 1 : path);
    LEncodeMailHeaderText(name, file, sizeof name);
    w.buffer += "\r\n--" + boundary + "\r\nContent-Type: " + LMailAttachmentType(path) + "; name=\"" + name +
                "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" + name +
                "\"\r\n\r\n";
    r = SendFileBase64(job, w, path, 0.3 + 0.6 * double(i) / double(n), 0.6 / double(n));
    if (r != 0) return r;
  }
  if (n) w.buffer += "\r\n--" + boundary + "--\r\n";
  return w.Flush();
}

int LSmtpSendMessage(LProcessInterface& job, LSmtpSendRequest& request) {
  request.refused.clear();
  const char* to = Text(request.to);
  if (!to[0]) {
    job.SetError("No recipients listed to receive email.");
    return 2;
  }
  // Addresses go into commands and headers: only valid ones do.
  if (!LIsValidEmailAddressList(to)) {
    job.SetErrorF("Invalid email address to send to: %s", to);
    return 2;
  }
  if (Text(request.from)[0] && !LIsValidEmailAddress(request.from)) {
    job.SetErrorF("Invalid sender address: %s. Please check your Email Settings.", request.from);
    return 2;
  }
  // Every attachment must be readable before anything is sent.
  for (uint64_t i = 0; request.attachments && i < request.attachmentCount; ++i) {
    uint64_t size = 0;
    const int fd = OpenAttachment(request.attachments[i], &size);
    if (fd < 0) {
      job.SetErrorF("The attachment \"%s\" cannot be read; the email was not sent.", Text(request.attachments[i]));
      return 2;
    }
    close(fd);
  }
  job.SetProgressIndeterminateOn();
  job.SetStatusF(0, "To: %s", to);
  job.SetStatus("Connecting to server", 1);
  job.SetProgress(0);

  const char* host = Text(request.host);
  if (!host[0]) return DeliverAllDirectly(job, request);
  LSecureSocket s;
  LHostAddressList list;
  LResolveHostAddresses(&list, host, kLSmtpDefaultPort);
  bool implicitTls = list.port == kLSmtpImplicitTlsPort;
  int r = list.count ? LSecureSocketConnectAny(job, s, host, list, kConnectMs) : 2;
  if (r == 2 && list.port == kLSmtpDefaultPort) {
    LResolveHostAddresses(&list, host, kLSmtpFallbackPort);
    implicitTls = false;
    r = list.count ? LSecureSocketConnectAny(job, s, host, list, kConnectMs) : 2;
  }
  if (r == 1) return 1;
  if (r != 0) {
    if (!request.fallback) {
      job.SetErrorF("Unable to connect to mail server \"%s\" when sending an email to \"%s\".", host, to);
      return 2;
    }
    return DeliverAllDirectly(job, request);
  }
  return Conversation(job, request, s, to, true, implicitTls).Run();
}
