/*
 * Sends one email over SMTP, either through a configured server or to each recipient's mail
 * exchanger. LSmtpSendMessage checks the addresses and attachments, connects, and passes the
 * socket to ConverseWith, which runs a Conversation from greeting to QUIT and can repeat it on a
 * new connection without STARTTLS. Between DATA and the final dot, LSmtpSendMessageData builds the
 * MIME text in a DataWriter, which sends it in pieces as attachments are read and encoded. Helpers
 * pass on the same result codes, 0 for success, 1 for a cancel and 2 for a failure, and the
 * request's refused list gathers the addresses that were not served.
 */
#include "net/smtp_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "core/diagnostics/log.h"
#include "core/settings/base64.h"
#include "core/threads/flock_timed.h"
#include "core/threads/signal_object.h"
#include "net/email_address.h"
#include "net/mime_message.h"
#include "net/net_utilities.h"
#include "net/secure_socket.h"
#include "net/smtp_reply.h"

namespace {

// These times are in milliseconds. The two reply values are defaults: a nonzero replyTimeoutMs in
// the request replaces both within a Conversation, while the exported reply readers use them as
// they stand.
constexpr int kConnectMs = 60000;
constexpr int kCommandSendMs = 20000;
constexpr int kDataSendMs = 30000;
constexpr int kReplyMs = 90000;
constexpr int kEhloReplyMs = 40000;
constexpr int kTlsHandshakeMs = 60000;
constexpr unsigned kDirectRetryPauseMs = 5000;
constexpr size_t kSendPiece = 65536;

// Turns a null pointer from the request into an empty string, so the code can test the first
// character or build a std::string without a separate null check.
const char* Text(const char* s) { return s ? s : ""; }

// An open, shared-locked, regular file and its size; -1 when it cannot be.
int OpenAttachment(const char* path, uint64_t* size) {
  const int fd = open(Text(path), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  // The tests run in this order so that a lock is tried only on a regular file. If one fails, the
  // descriptor is closed here and size stays unwritten; on success the caller owns the descriptor
  // and must close it, which also gives up the lock.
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
  // An empty first item means the list held no address, so the loop body is not entered and the
  // result is empty.
  for (bool more = it.item[0] != 0; more; more = LEmailAddressListNext(it)) {
    if (!out.empty()) out += ", ";
    out += it.item;
  }
  return out;
}

// Copies the addresses out, so callers can loop over them while they change the request. It also
// splits the ", " lists that AppendRefused builds.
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

// What a receive or send ended in when it failed: the words for the error.
std::string WireReason(bool closed, bool timedOut, int seconds, int savedErrno) {
  // The order decides the wording: a closed connection wins over a time-out, and a time-out over
  // errno. EAGAIN, EINTR and 0 say nothing useful to a user and fall through to the general text.
  // The seconds matter only when timedOut is set.
  if (closed || savedErrno == EPIPE || savedErrno == ECONNRESET) return "the server closed the connection";
  if (timedOut) return "no complete reply within " + std::to_string(seconds) + " s";
  if (savedErrno && savedErrno != EAGAIN && savedErrno != EINTR) return strerror(savedErrno);
  return "the connection failed or stalled";
}

// Collects what goes out and sends it in pieces of at most 64 KiB.
class DataWriter {
 public:
  // Keeps references only, so the job and the socket must outlive the writer. Callers append to
  // buffer directly, and nothing leaves until one of the flush methods runs.
  DataWriter(LProcessInterface& job, LSecureSocket& s) : m_job(job), m_s(s) {}
  std::string buffer;
  // Flushes from 63488 bytes on (65536 - 2048), a little before a full piece. Below that it
  // returns 0 and the text stays in the buffer, so whoever finishes the message must call Flush.
  int FlushIfFull() { return buffer.size() >= kSendPiece - 2048 ? Flush() : 0; }
  int Flush() {
    size_t at = 0;
    while (at < buffer.size()) {
      // One append may push the buffer past a piece, so it is cut here: 150000 bytes go out as
      // 65536, 65536 and 18928.
      const size_t n = std::min(kSendPiece, buffer.size() - at);
      // Cleared first, so that an old errno from an unrelated call cannot turn up as the reason
      // for this failure.
      errno = 0;
      const int r = LSecureSocketSendAll(m_job, m_s, buffer.data() + at, n, kDataSendMs);
      if (r == 2) {
        m_job.SetErrorF(
            "The connection to the mail server \"%s\" failed while sending the message (%s); the email was not sent.",
            m_s.host, WireReason(false, false, 0, errno).c_str());
      }
      // Leaves the buffer uncleared although part of it may have gone out. Calling Flush again
      // would repeat those bytes, so a nonzero result has to end the message.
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
  // Opens and measures the file anew, since the check in LSmtpSendMessage has closed it by now.
  // The size taken here is fixed for the whole part: bytes appended to the file later are not
  // sent, and a file that shrinks fails the message.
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
  // An empty file skips the loop and gives an empty part with result 0, which also keeps the
  // division by size below from meeting a zero.
  while (position < size) {
    const size_t want = size_t(std::min<uint64_t>(block.size(), size - position));
    size_t got = 0;
    // read may return fewer bytes than asked for, so the block is filled before it is encoded.
    // Every block but the last is therefore full, and a short read cannot put a short piece in the
    // middle of the Base64 text.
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
      // Leaves by break, not return, so that the close after the loop runs on failures and cancels
      // too.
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
    // Reports at most about twice a second. With start 0.6 and span 0.3, a file that is half sent
    // shows 0.75.
    if (LMonotonicMs() - lastReport > 500) {
      lastReport = LMonotonicMs();
      job.SetProgress(start + double(position) * span / double(size));
    }
  }
  close(fd);
  return result;
}

// Reads one reply, which must be whole by its deadline (the reply
// time-out): a server that keeps sending continuation lines cannot hold
// the send. Bytes are taken one at a time, so nothing after the reply is
// taken from the connection. On 2 reason says why.
int ReadReply(LProcessInterface& job, LSecureSocket& s, LSmtpReplyParser& p, int timeoutMs, std::string* reason) {
  // The parser is emptied first, so one parser can serve many commands, but the previous reply is
  // lost. Whoever needs the codes or offers of a reply must use them before the next read.
  LSmtpReplyParserReset(p);
  const int64_t deadline = LMonotonicMs() + timeoutMs;
  // Rounded up for the error text: 1500 ms reads as 2 s, and a deadline under a second does not
  // read as 0 s.
  const int seconds = (timeoutMs + 999) / 1000;
  while (!p.complete) {
    const int64_t left = deadline - LMonotonicMs();
    if (left <= 0) {
      if (reason) *reason = WireReason(false, true, seconds, 0);
      return 2;
    }
    char c = 0;
    size_t got = 0;
    errno = 0;
    // Each byte may wait only for the time that is left, so the deadline covers the whole reply
    // and does not start again with each byte.
    const int r = LSecureSocketRecvSome(job, s, &c, 1, &got, int(left));
    // Kept at once, because the calls below may change errno before the reason is worded.
    const int saved = errno;
    if (r == 1) return 1;
    if (r != 0) {
      if (reason) {
        // The receive's 3 stands for a closed connection and 2 for other failures; both reach the
        // caller as 2, told apart only by the reason. A 2 at or past the deadline counts as a
        // time-out, and an earlier one on a TLS connection prefers the TLS error text if there is
        // one.
        const bool late = r == 2 && LMonotonicMs() >= deadline;
        *reason = WireReason(r == 3, late, seconds, saved);
        if (r == 2 && !late && s.context && LSecureSocketGetTLSError(s)[0])
          *reason = std::string("the secure connection failed: ") + LSecureSocketGetTLSError(s);
      }
      return 2;
    }
    LSmtpReplyParserFeed(p, &c, 1);
  }
  return 0;
}

// The result of a conversation whose opportunistic TLS failed: the caller
// connects again and delivers without STARTTLS.
constexpr int kRetryWithoutTls = 3;

// One SMTP session over a socket that is already connected, meant for a single Run. It owns none
// of what it is given: the job, request, socket and both strings must outlive it.
class Conversation {
 public:
  Conversation(LProcessInterface& job, LSmtpSendRequest& request, LSecureSocket& s, const char* to, bool toServer,
               bool implicitTls, const char* server, bool useStartTls)
      : m_job(job),
        m_request(request),
        m_s(s),
        m_to(to),
        m_toServer(toServer),
        m_implicitTls(implicitTls),
        m_server(server),
        m_useStartTls(useStartTls) {}

  // Returns 0, 1, 2 or kRetryWithoutTls, and leaves the socket closed in each case. An early exit
  // closes it through Fail, the normal end does so after QUIT.
  int Run();

 private:
  // Closes the socket and passes the result through, so that a step can end the session in one
  // statement. The steps themselves, such as Greet or Authenticate, only return their result and
  // leave the closing to Run.
  int Fail(int result) {
    LSecureSocketClose(m_s);
    return result;
  }
  int ReplyMs(int standard) const {
    return m_request.replyTimeoutMs ? int(std::min<uint32_t>(m_request.replyTimeoutMs, INT32_MAX)) : standard;
  }
  // Sends text; what names it in the error (never the text itself, which
  // may hold credentials).
  int SendText(const std::string& text, const char* what) {
    errno = 0;
    const int r = LSecureSocketSendAll(m_job, m_s, text.data(), text.size(), kCommandSendMs);
    if (r == 2) {
      m_job.SetErrorF("The connection to the mail server \"%s\" failed while sending %s (%s); the email was not sent.",
                      m_server, what, WireReason(false, false, 0, errno).c_str());
    }
    return r;
  }
  int Reply(LSmtpReplyParser& reply, const char* what, int timeoutMs) {
    std::string reason;
    const int r = ReadReply(m_job, m_s, reply, timeoutMs, &reason);
    if (r == 2) {
      m_job.SetErrorF("The mail server \"%s\" did not answer %s (%s); the email was not sent.", m_server, what,
                      reason.c_str());
    }
    return r;
  }
  // Sends one command and waits for its reply. A 0 only means that a whole reply arrived, not that
  // the server agreed, so each caller must still look at reply.code.
  int Command(const std::string& text, LSmtpReplyParser& reply, const char* what, int replyMs = kReplyMs) {
    const int r = SendText(text, what);
    if (r != 0) return r;
    return Reply(reply, what, ReplyMs(replyMs));
  }
  int Greet(LSmtpReplyParser& reply);
  // The handshake; report false leaves the failure to the caller (the job
  // hears nothing: the message may still go in the clear).
  int StartTls(bool report = true);
  int Authenticate(const LSmtpReplyParser& offer);
  int AuthenticatePlain();
  int AuthenticateLogin();
  int AuthenticationRefused(const LSmtpReplyParser& reply);

  LProcessInterface& m_job;
  LSmtpSendRequest& m_request;
  LSecureSocket& m_s;
  const char* m_to;
  bool m_toServer;
  bool m_implicitTls;
  const char* m_server;  // the name in messages
  bool m_useStartTls;    // false: the last try with this server failed in TLS
};

// EHLO, and HELO only when the server refuses EHLO.
int Conversation::Greet(LSmtpReplyParser& reply) {
  char local[260];
  LGetLocalHostName(local);
  int r = Command(std::string("EHLO ") + local + "\r\n", reply, "EHLO", kEhloReplyMs);
  if (r != 0) return r;
  if (reply.code == 250) return 0;
  // These codes are taken as a refusal of EHLO itself, so the older HELO is worth a try. Another
  // code, such as 421, ends the session here.
  if (reply.code != 500 && reply.code != 501 && reply.code != 502 && reply.code != 504 && reply.code != 550) {
    m_job.SetErrorF("Mail host server error (EHLO not accepted): %d %s emailto: %s", reply.code, reply.last, m_to);
    return 2;
  }
  r = Command(std::string("HELO ") + local + "\r\n", reply, "HELO");
  if (r != 0) return r;
  if (reply.code == 504) {
    m_job.SetErrorF(
        "Mail host server error (HELO not accepted, error code 504) for destination email %s - usually this means "
        "the email address is not valid.",
        m_to);
    return 2;
  }
  if (reply.code != 250) {
    m_job.SetErrorF("Mail host server error (HELO not accepted): %d %s emailto: %s", reply.code, reply.last, m_to);
    return 2;
  }
  // A HELO reply offers no extensions.
  reply.starttls = reply.auth = reply.authPlain = reply.authLogin = false;
  // With the offers cleared, a session that must be encrypted stops in Run for want of STARTTLS,
  // and one already inside TLS that has a user name stops in Authenticate.
  reply.mechanisms[0] = 0;
  return 0;
}

int Conversation::StartTls(bool report) {
  const int r = LSecureSocketStartTLS(m_job, m_s, kTlsHandshakeMs);
  // A cancel is passed on without an error text. Other failures become 2, and with report false
  // the TLS error stays on the socket for the caller to read.
  if (r == 1) return 1;
  if (r != 0) {
    if (report)
      m_job.SetErrorF("The secure connection to the mail server \"%s\" failed (%s); the email was not sent.", m_server,
                      LSecureSocketGetTLSError(m_s)[0] ? LSecureSocketGetTLSError(m_s) : "no TLS handshake");
    return 2;
  }
  return 0;
}

int Conversation::AuthenticationRefused(const LSmtpReplyParser& reply) {
  if (reply.code == 538) {
    m_job.SetError("Encryption required for requested Email server. Please check your Email Settings.");
  } else {
    m_job.SetErrorF("Email authentication username or password not accepted (%d %s): %s", reply.code, reply.last,
                    m_to);
  }
  return 2;
}

// RFC 4616: the authorisation identity empty, the user and the password.
int Conversation::AuthenticatePlain() {
  // The whole login is one command. User "ann" with password "pw" gives the 7 bytes NUL, ann, NUL,
  // pw, which are sent as AGFubgBwdw==.
  const std::string user = Text(m_request.user), password = Text(m_request.password);
  std::string message;
  message += '\0';
  message += user;
  message += '\0';
  message += password;
  LStringLongTemplate<char> encoded;
  // The length comes from message.size(), because the text starts with a NUL and strlen would give
  // 0. Line breaks are turned off since a break would end the command early.
  Base64EncodeString(reinterpret_cast<const unsigned char*>(message.data()), message.size(), encoded,
                     LBase64NoLineBreaks);
  LSmtpReplyParser reply;
  const int r = Command(std::string("AUTH PLAIN ") + encoded.GetText() + "\r\n", reply, "AUTH PLAIN");
  if (r != 0) return r;
  return reply.code == 235 ? 0 : AuthenticationRefused(reply);
}

// The server leads this exchange: it answers AUTH LOGIN with 334, the user name with 334 again and
// the password with 235.
int Conversation::AuthenticateLogin() {
  LSmtpReplyParser reply;
  int r = Command("AUTH LOGIN\r\n", reply, "AUTH LOGIN");
  if (r != 0) return r;
  for (const char* value : {Text(m_request.user), Text(m_request.password)}) {
    // Checked before each value, so a server that turns down the user name does not receive the
    // password.
    if (reply.code != 334) return AuthenticationRefused(reply);
    LStringLongTemplate<char> encoded;
    Base64EncodeString(reinterpret_cast<const unsigned char*>(value), strlen(value), encoded, LBase64NoLineBreaks);
    // The command name stands in for the value in error texts, which keeps the user name and
    // password out of them.
    r = Command(std::string(encoded.GetText()) + "\r\n", reply, "AUTH LOGIN");
    if (r != 0) return r;
  }
  return reply.code == 235 ? 0 : AuthenticationRefused(reply);
}

// PLAIN where offered (always inside TLS here), else LOGIN; a server that
// offers neither gets no password and no message.
int Conversation::Authenticate(const LSmtpReplyParser& offer) {
  // The offer must come from the latest greeting. Both methods read their answers into a parser of
  // their own, so the caller's copy is not overwritten.
  if (offer.authPlain) return AuthenticatePlain();
  if (offer.authLogin) return AuthenticateLogin();
  if (offer.auth) {
    m_job.SetErrorF(
        "The mail server \"%s\" offers no authentication method this program supports (it offers: %s; supported: "
        "PLAIN, LOGIN); the email was not sent.",
        m_server, offer.mechanisms[0] ? offer.mechanisms : "none named");
  } else {
    m_job.SetErrorF(
        "The mail server \"%s\" offers no authentication (AUTH), but a user name is set; the email was not sent. "
        "Please check your Email Settings.",
        m_server);
  }
  return 2;
}

int Conversation::Run() {
  m_job.SetProgress(0.1);
  m_job.SetStatus("Connected to server", 1);
  // TLS is required on a server connection when asked for and whenever a
  // password is to be sent; elsewhere it is used whenever offered.
  const bool hasUser = Text(m_request.user)[0] != 0;
  // Decides whether a TLS problem is fatal. For a mail exchanger it is false whatever the request
  // says; for a server, a user name alone makes it true, even with the tls flag off.
  const bool secure = m_toServer && (m_implicitTls || m_request.tls || hasUser);
  // On such a port the server sends its greeting inside TLS, so the handshake has to come before
  // the first read.
  if (m_implicitTls) {
    const int r = StartTls();
    if (r != 0) return Fail(r);
  }
  LSmtpReplyParser reply;
  int r = Reply(reply, "with its greeting", ReplyMs(kReplyMs));
  if (r != 0) return Fail(r);
  if (reply.code != 220) {
    m_job.SetErrorF("Mail server not responding: %s (%d %s)", m_to, reply.code, reply.last);
    return Fail(2);
  }
  r = Greet(reply);
  if (r != 0) return Fail(r);
  if (!m_implicitTls) {
    // A session that must be encrypted takes STARTTLS whenever it is offered. The m_useStartTls
    // flag matters only for the others, where false marks the second connection and leads straight
    // on in the clear.
    if (reply.starttls && (secure || m_useStartTls)) {
      r = Command("STARTTLS\r\n", reply, "STARTTLS");
      if (r != 0) return Fail(r);
      if (reply.code != 220) {
        if (secure) {
          m_job.SetErrorF("The mail server \"%s\" refused the secure connection (%d %s); the email was not sent.",
                          m_server, reply.code, reply.last);
          return Fail(2);
        }
        // RFC 3207: the session goes on as it was.
        LLogWrite(("Mail to " + std::string(m_to) + ": the mail server \"" + m_server +
                   "\" refused STARTTLS; the message goes without encryption.")
                      .c_str());
        r = Greet(reply);
        if (r != 0) return Fail(r);
      } else {
        // Where TLS is only used because it is offered, a failed handshake
        // is no failure of the email: the message goes in the clear, and
        // the outcome the user hears is that delivery's.
        r = StartTls(secure);
        // Only a failed handshake leads to the second try. A cancel, which is 1, falls through to
        // the return below, and a required TLS has already set its error in StartTls.
        if (r == 2 && !secure) {
          // As mail servers do: once more without STARTTLS, in the clear.
          LLogWrite(("Mail to " + std::string(m_to) + ": the secure connection to the mail server \"" + m_server +
                     "\" failed (" + LSecureSocketGetTLSError(m_s) +
                     "); the message is sent again without encryption.")
                        .c_str());
          // The connection cannot go on in the clear after a broken handshake, so it is closed and
          // ConverseWith opens another one.
          return Fail(kRetryWithoutTls);
        }
        if (r != 0) return Fail(r);
        // RFC 3207: nothing from before the handshake counts.
        r = Greet(reply);
        if (r != 0) return Fail(r);
      }
    } else if (secure) {
      // Reached only if STARTTLS was not offered, because secure alone satisfies the condition
      // above. It stops before any password or address is sent.
      m_job.SetErrorF(
          "The mail server \"%s\" offers no secure connection (STARTTLS); the email was not sent. Please check your "
          "Email Settings.",
          m_server);
      return Fail(2);
    }
  }
  // The reply still holds the last greeting's offers at this point. They must be used before MAIL
  // FROM reads its answer into the same parser.
  if (m_toServer && hasUser) {
    r = Authenticate(reply);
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
  r = Command("MAIL FROM:<" + sender + ">\r\n", reply, "MAIL FROM");
  if (r != 0) return Fail(r);
  if (reply.code != 250) {
    m_job.SetErrorF("Mail host server error (MAIL FROM not accepted). Please check your Email Settings. %s - (%d - %s)",
                    sender.c_str(), reply.code, reply.last);
    return Fail(2);
  }

  // The recipients; those refused are named in the result.
  int accepted = 0, lastCode = 0;
  std::string refused, lastText;
  for (const std::string& address : Recipients(m_to)) {
    r = Command("RCPT TO:<" + address + ">\r\n", reply, "RCPT TO");
    if (r != 0) return Fail(r);
    lastCode = reply.code;
    // 251 also counts as accepted: by the SMTP standard the recipient is not local and the server
    // will forward the message.
    if (reply.code == 250 || reply.code == 251) {
      ++accepted;
    } else {
      AppendRefused(refused, address);
      lastText = reply.last;
    }
  }
  // One accepted recipient is enough to go on. If there is none, the error shows the code and text
  // of the last refusal.
  if (!accepted) {
    if (m_job.IsToStop()) return Fail(1);
    m_job.SetErrorF(
        "Error while trying to send email. Email address may be wrong or your SMTP server may require a username or "
        "password. Please check address again and see Email Settings. (%d %s): %s",
        lastCode, lastText.c_str(), m_to);
    return Fail(2);
  }

  m_job.SetProgressIndeterminateOff();
  r = Command("DATA\r\n", reply, "DATA");
  if (r != 0) return Fail(r);
  if (reply.code != 354) {
    m_job.SetErrorF("Mail host server error (DATA not accepted): %d %s", reply.code, reply.last);
    return Fail(2);
  }
  r = LSmtpSendMessageData(m_job, m_request, m_s, sender.c_str());
  // Without the end-of-data line the server drops what it received.
  if (r != 0) return Fail(r);
  if (m_job.IsToStop()) return Fail(1);
  // The leading line break puts the dot on a line of its own, whatever bytes the message ended
  // with. This line is what makes the server take the message, so it goes out only after the data
  // was sent whole and no cancel is pending.
  r = Command("\r\n.\r\n", reply, "the end of the message");
  if (r != 0) return Fail(r);
  if (reply.code != 250) {
    if (m_job.IsToStop()) return Fail(1);
    switch (reply.code) {
      case 554:
        m_job.SetErrorF(
            "The recipient's email server rejected this email because of an unspecified reason.  Try using an SMTP "
            "account for sending email to this address. (%s)",
            reply.last);
        break;
      case 552:
        m_job.SetErrorF("The email exceeds the size limits set for this account. (Subject %s) %s",
                        Text(m_request.subject), reply.last);
        break;
      case 550:
        m_job.SetErrorF(
            "The recipient's email server does not allow email to be received in this manner.  Please use an SMTP "
            "account for sending email to this address. emailto: %s mailhost: %s error: %s",
            m_to, m_server, reply.last);
        break;
      default:
        m_job.SetErrorF("Mail host server error (data terminator not accepted) emailto: %s mailhost: %s error: %d %s",
                        m_to, m_server, reply.code, reply.last);
    }
    return Fail(2);
  }
  m_job.SetProgress(0.95);
  m_job.SetStatus("Email sent", 1);
  // The refused addresses reach the request only now that the message is accepted. They are added
  // one at a time, so the list keeps its separators if it already holds others.
  for (const std::string& address : Recipients(refused.c_str())) AppendRefused(m_request.refused, address);
  if (!refused.empty()) m_job.SetStatusF(2, "Refused by the mail server: %s", refused.c_str());
  // The message is delivered: how QUIT goes changes nothing.
  std::string ignored;
  if (SendText("QUIT\r\n", "QUIT") == 1) return Fail(1);
  // Calls ReadReply and not Reply, because Reply would set an error on the job for a message that
  // has been delivered.
  r = ReadReply(m_job, m_s, reply, ReplyMs(kReplyMs), &ignored);
  LSecureSocketClose(m_s);
  return r == 1 ? 1 : 0;
}

// Talks over the connected socket; a failed opportunistic TLS gets one
// more connection (connect) without STARTTLS.
int ConverseWith(LProcessInterface& job, LSmtpSendRequest& request, LSecureSocket& s, const char* to, bool toServer,
                 bool implicitTls, const char* server, const std::function<int(LSecureSocket&)>& connect) {
  // The first try may use STARTTLS. Only kRetryWithoutTls leads to a second one, and by then Run
  // has closed the socket, so connect can use the same object again.
  int r = Conversation(job, request, s, to, toServer, implicitTls, server, true).Run();
  if (r != kRetryWithoutTls) return r;
  r = connect(s);
  if (r != 0) return r;
  r = Conversation(job, request, s, to, toServer, implicitTls, server, false).Run();
  // Keeps the private value 3 inside this function, since callers know only 0, 1 and 2.
  return r == kRetryWithoutTls ? 2 : r;
}

// Delivers to one address's mail exchanger.
int DeliverDirectly(LProcessInterface& job, LSmtpSendRequest& request, const char* address) {
  char domain[260];
  if (!LEmailDomainOfAddress(address, domain)) {
    job.SetErrorF("Invalid email address to send to: %s", address);
    return 2;
  }
  sockaddr_in to;
  char exchanger[260];
  LDnsLookupMX(&to, domain, exchanger);
  // The port goes into the address in network byte order. A directPort of 0 leaves the field as it
  // was after the lookup.
  if (request.directPort) to.sin_port = htons(request.directPort);
  const auto connect = [&](LSecureSocket& s) {
    // Starts as a failure, so a domain without an address skips the loop and still gets the error
    // text below.
    int r = 2;
    // A domain whose exchanger has no address is not tried again.
    for (int attempt = 0; attempt < 2 && r == 2 && to.sin_addr.s_addr != 0; ++attempt) {
      // The pause comes only before the second attempt. A cancel during it returns 1 without an
      // error text.
      if (attempt > 0 && job.ProcessWait(kDirectRetryPauseMs)) return 1;
      // The exchanger's name is the one its certificate is checked against.
      r = LSecureSocketConnectTimeout(job, s, exchanger, reinterpret_cast<const sockaddr*>(&to), sizeof to,
                                      kConnectMs);
    }
    if (r == 2) {
      // A host in the request means that its server was tried first and could not be reached, so
      // the text names both.
      if (Text(request.host)[0]) {
        job.SetErrorF("Unable to connect to either mail server \"%s\" or the mail server at \"%s\".", request.host,
                      domain);
      } else {
        job.SetErrorF("Unable to connect to mail server \"%s\".", domain);
      }
    }
    return r;
  };
  LSecureSocket s;
  const int r = connect(s);
  if (r != 0) return r;
  // The two false values mark this as no server connection, so TLS is used only if offered and no
  // login is attempted. The same connect serves the second try.
  return ConverseWith(job, request, s, address, false, false, exchanger, connect);
}

// Every recipient by itself; a cancel ends all, a failure is the result
// even when later deliveries succeed.
int DeliverAllDirectly(LProcessInterface& job, LSmtpSendRequest& request) {
  // Each address gets its own connection and its own copy of the message. With three recipients of
  // which the second fails, the third is still tried, the result is 2 and refused names the
  // second.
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
  const int r = ReadReply(job, s, p, kReplyMs, nullptr);
  // Set on failure too, from whatever the parser holds by then, so the result has to be looked at
  // before the code.
  code = p.code;
  if (text) snprintf(text, 260, "%s", p.text);
  return r;
}

int LSmtpReadEhloReply(LProcessInterface& job, LSecureSocket& s, bool& starttls, int& code) {
  LSmtpReplyParser p;
  const int r = ReadReply(job, s, p, kEhloReplyMs, nullptr);
  code = p.code;
  starttls = p.starttls;
  return r;
}

// Run calls this after the server has answered DATA with 354. A nonzero result means the message
// is incomplete, and the connection must then be closed without the final dot.
int LSmtpSendMessageData(LProcessInterface& job, const LSmtpSendRequest& request, LSecureSocket& s,
                         const char* sender) {
  job.SetProgress(0.2);
  job.SetStatus("Sending Message Text", 1);
  DataWriter w(job, s);
  char date[64];
  LFormatMailDate(date, time(nullptr));
  // The subject's first encoded word shares its line with "Subject: ".
  const std::string subject = LEncodeMailHeaderText(std::string(Text(request.subject)).substr(0, 259).c_str(),
                                                    "\r\n ", kLMailEncodedWordLimit + 1 - strlen("Subject: "));
  w.buffer += "MIME-Version: 1.0\r\nFrom: " + std::string(sender) + "\r\nTo: " + JoinedRecipients(request.to) +
              "\r\nSubject: " + subject + "\r\nDate: " + date + "\r\nMessage-ID: " + LMailMakeMessageId(sender) +
              "\r\nX-Mailer: Movra www.kovsoftware.com\r\n";
  // A null array counts as no attachments, whatever the count says. LSmtpSendMessage applies the
  // same rule in its check.
  const uint64_t n = request.attachments ? request.attachmentCount : 0;
  std::string boundary;
  if (n) {
    boundary = LMailMakeBoundary(request.body);
    // The blank line ends the message's own headers and the first boundary opens the text part.
    w.buffer += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n--" + boundary + "\r\n";
  }
  // This line serves two layouts: without attachments it ends the message's headers, with them it
  // is the header of the first part.
  w.buffer += "Content-Type: text/plain; charset=\"utf-8\"\r\n\r\n";
  LMailBodyLines(w.buffer, request.body, "\r\n", true);
  int r = w.FlushIfFull();
  if (r != 0) return r;
  if (n) {
    job.SetProgress(0.3);
    job.SetStatus("Sending Message Attachment(s)", 1);
  }
  for (uint64_t i = 0; i < n; ++i) {
    const char* path = Text(request.attachments[i]);
    // Only the part after the last slash is sent as the name: /home/ann/plan.pdf becomes plan.pdf,
    // and a path without a slash is used whole.
    const char* slash = strrchr(path, '/');
    const std::string name = LEncodeMailHeaderText(slash ? slash + 1 : path, " ");
    w.buffer += "\r\n--" + boundary + "\r\nContent-Type: " + LMailAttachmentType(path) + "; name=\"" + name +
                "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" + name +
                "\"\r\n\r\n";
    // The attachments share the progress from 0.3 to 0.9 equally, whatever their sizes. With two
    // of them the second starts at 0.6 and spans 0.3.
    r = SendFileBase64(job, w, path, 0.3 + 0.6 * double(i) / double(n), 0.6 / double(n));
    if (r != 0) return r;
  }
  // The two dashes after the boundary mark the end of the multipart message.
  if (n) w.buffer += "\r\n--" + boundary + "--\r\n";
  // Sends what FlushIfFull left in the buffer, which for a short message is all of it.
  return w.Flush();
}

int LSmtpSendMessage(LProcessInterface& job, LSmtpSendRequest& request) {
  // Cleared before the first check, so that a request used again does not show the refusals of an
  // earlier send.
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
    // This pass only tests that the file can be opened and locked. SendFileBase64 opens it again,
    // so a file that disappears in between still fails the message later.
    close(fd);
  }
  job.SetProgressIndeterminateOn();
  job.SetStatusF(0, "To: %s", to);
  job.SetStatus("Connecting to server", 1);
  job.SetProgress(0);

  const char* host = Text(request.host);
  // Without a host the whole send is direct, and the user name, password and tls flag play no
  // part.
  if (!host[0]) return DeliverAllDirectly(job, request);
  LSecureSocket s;
  LHostAddressList list;
  LResolveHostAddresses(&list, host, kLSmtpDefaultPort);
  // The resolved port alone selects TLS from the first byte: a host given as mail.example.org:465
  // turns it on.
  bool implicitTls = list.port == kLSmtpImplicitTlsPort;
  // A name that resolves to no address is treated like a failed connection, so the fallbacks below
  // apply to it too.
  int r = list.count ? LSecureSocketConnectAny(job, s, host, list, kConnectMs) : 2;
  // Only port 587 falls back to 25. A host given with another port, such as 465, is not tried
  // elsewhere.
  if (r == 2 && list.port == kLSmtpDefaultPort) {
    LResolveHostAddresses(&list, host, kLSmtpFallbackPort);
    implicitTls = false;
    r = list.count ? LSecureSocketConnectAny(job, s, host, list, kConnectMs) : 2;
  }
  if (r == 1) return 1;
  if (r != 0) {
    // Direct delivery replaces the server only when no connection could be made. Once a
    // conversation has begun, its failure is the final result.
    if (!request.fallback) {
      job.SetErrorF("Unable to connect to mail server \"%s\" when sending an email to \"%s\".", host, to);
      return 2;
    }
    return DeliverAllDirectly(job, request);
  }
  const auto again = [&](LSecureSocket& socket) {
    // The list is captured by reference and holds the last lookup, so the second connection goes
    // to the port that worked, 25 if 587 had failed.
    const int c = LSecureSocketConnectAny(job, socket, host, list, kConnectMs);
    if (c == 2) job.SetErrorF("Unable to connect again to mail server \"%s\".", host);
    return c;
  };
  return ConverseWith(job, request, s, to, true, implicitTls, host, again);
}
