// The SMTP client: sends one message with optional file attachments through
// a server of the user's choice (587, 25 when 587 cannot be reached, 465
// with TLS from the first byte, STARTTLS, AUTH PLAIN or LOGIN) or straight
// to each recipient's mail exchanger, writing the MIME message itself.
// Every conversation greets with EHLO (HELO only when EHLO is refused).
//
// When TLS is asked for (the tls flag, port 465, or a user name, whose
// password never goes out in the clear) the conversation is encrypted or
// it ends: a server without STARTTLS, a refused STARTTLS or a failed
// handshake fail the send before AUTH and MAIL FROM. Elsewhere (mail
// exchangers, servers without a user name) STARTTLS is used whenever it
// is offered; when it fails the message goes once more without it, as
// mail servers do, and the log says so.
//
// Every reply must be whole by its deadline, however the server trickles
// it. Results: 0 sent, 1 cancelled, 2 failed (a specific text, with the
// server's reply or what happened to the connection, through the job's
// SetError).
#pragma once

#include <cstdint>
#include <string>

#include "core/threads/process_interface.h"

struct LSecureSocket;

struct LSmtpSendRequest {
  const char* to = "";       // comma-separated addresses
  const char* from = "";     // may be empty
  const char* subject = "";  // UTF-8
  const char* body = "";     // UTF-8; any line ends
  const char* const* attachments = nullptr;
  uint64_t attachmentCount = 0;
  const char* host = "";  // "name[:port]"; empty: direct delivery
  const char* user = "";
  const char* password = "";
  bool fallback = false;     // server unreachable: deliver directly instead
  bool tls = false;          // the connection to the server must be encrypted
  uint16_t directPort = 25;  // the mail exchangers' port
  // The deadline of every reply of the server, in ms, from the command to
  // the reply's last line (0: the standard ones, 40 s for EHLO and 90 s
  // for the others).
  uint32_t replyTimeoutMs = 0;
  // Out: the recipients that were refused, ", "-separated (empty when all
  // were accepted). A send that reached some recipients answers 0 and
  // names the others here.
  std::string refused;
};

inline constexpr uint16_t kLSmtpDefaultPort = 587;
inline constexpr uint16_t kLSmtpImplicitTlsPort = 465;
inline constexpr uint16_t kLSmtpFallbackPort = 25;

int LSmtpSendMessage(LProcessInterface& job, LSmtpSendRequest& request);

// One reply of the server: 0 when a whole reply was read (code 0 when it
// had none), else the receive's result. text (260 bytes) may be null.
int LSmtpReadReply(LProcessInterface& job, LSecureSocket& s, int& code, char* text);
// The same, noting whether the reply offers STARTTLS.
int LSmtpReadEhloReply(LProcessInterface& job, LSecureSocket& s, bool& starttls, int& code);

// The message from the header block to the last boundary (without the
// end-of-data line), sent in pieces of at most 64 KiB. An attachment that
// cannot be read fails it: the caller must then not end the data.
int LSmtpSendMessageData(LProcessInterface& job, const LSmtpSendRequest& request, LSecureSocket& s, const char* sender);
