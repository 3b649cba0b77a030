// The two transports that hand a message to another program, each started
// with an argument vector (no shell ever sees the message's texts):
// sendmail ("<program> -f <sender> -oi -t" with the whole MIME message on
// its standard input) and the desktop's mail program ("xdg-email", which
// opens a compose window with the message filled in; the user sends it).
// Results: 0 handed over, 1 cancelled, 2 failed (text through SetError).
#pragma once

#include <cstdint>

#include "core/threads/process_interface.h"

struct LEmailMessage;

// The sendmail program used when none is given.
inline constexpr const char kLSendmailProgram[] = "/usr/sbin/sendmail";
// The desktop's mail hand-off, looked up in PATH.
inline constexpr const char kLMailAppProgram[] = "xdg-email";

// Sender and recipients must be valid addresses and every attachment
// readable before the program starts; its exit status must be 0.
int LSendMailViaSendmail(LProcessInterface& job, const LEmailMessage& message, const char* program = kLSendmailProgram);

// "xdg-email --utf8 --subject S --body B [--attach F]... recipients...":
// the program only opens a compose window, so 0 means the message was
// handed to the desktop's mail program, not that it was sent. Its exit
// status must be 0.
int LSendMailViaMailApp(LProcessInterface& job, const char* to, const char* subject, const char* body,
                        const char* const* attachments, uint64_t count, const char* program = kLMailAppProgram);
