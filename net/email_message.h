// The message every e-mail transport takes, and the choice of transport
// from the "Email" settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/threads/process_interface.h"

struct LEmailMessage {
  std::string to;                        // the recipient list as typed (comma-separated)
  std::string subject;                   // UTF-8
  std::string body;                      // UTF-8
  std::vector<std::string> attachments;  // file paths
  std::string from;                      // "ReplyToEmail" of section "Email"
  // Out: recipients the transport names as refused (", "-separated).
  std::string refused;
  // Out: true when the message only went to the desktop's mail program,
  // which leaves the sending to the user.
  bool handedToMailProgram = false;
};

// Reads the "Email" settings and sends through the chosen transport: the
// desktop's mail program (the default), sendmail, an SMTP server or direct
// delivery. 0 sent (or handed over), 1 cancelled, 2 failed.
int SendRecordingByEmail(LProcessInterface& job, LEmailMessage& message);
