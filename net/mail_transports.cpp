/*
 * Hands an email to another program, either as a complete MIME message written to its standard
 * input or as command-line arguments. Both senders check addresses and attachments before they
 * start anything, so a refused message leaves no trace in the other program. The sendmail path
 * then writes headers, body, attachments and closing boundary in that order through one pipe, and
 * the first failure or cancellation skips the rest. The program's exit status decides the result
 * once everything has been handed over.
 */
#include "net/mail_transports.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/threads/child_process.h"
#include "core/threads/flock_timed.h"
#include "net/email_address.h"
#include "net/email_message.h"
#include "net/mime_message.h"

namespace {

// The result points into path, so the string must outlive it: "/a/b.wav" gives "b.wav".
const char* FileName(const std::string& path) {
  const char* slash = strrchr(path.c_str(), '/');
  return slash ? slash + 1 : path.c_str();
}

bool WriteAll(LProcessWritePipe& pipe, const std::string& text) {
  return LWriteNoSigPipe(pipe.fd, text.data(), text.size());
}

// The file as Base64 lines ending in a line feed: 0 written, 1 cancelled,
// 2 unreadable (with the error set) or the program stopped reading.
int WriteFileBase64(LProcessInterface& job, LProcessWritePipe& pipe, const std::string& path, double start,
                    double span) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  // Checked again although AttachmentsReadable has passed the file, since it can change or vanish
  // before its turn comes.
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flocktimed(fd, LOCK_SH, 1000) != 0) {
    if (fd >= 0) close(fd);
    job.SetErrorF("The attachment \"%s\" cannot be read; the email was not sent.", path.c_str());
    return 2;
  }
  // The size is fixed here. Bytes added later are not sent, and an empty file skips the loop, so
  // the progress division never sees a zero size.
  const uint64_t size = uint64_t(st.st_size);
  std::vector<unsigned char> block(kLMailBase64Block);
  uint64_t position = 0;
  int result = 0;
  while (position < size) {
    const ssize_t n = read(fd, block.data(), size_t(std::min<uint64_t>(block.size(), size - position)));
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 bytes before position reaches size means that the file has become shorter;
    // sending it as it is would deliver a truncated attachment.
    if (n <= 0) {
      job.SetErrorF("The attachment \"%s\" could not be read to its end; the email was not sent.", path.c_str());
      result = 2;
      break;
    }
    std::string lines;
    LMailBase64Lines(lines, block.data(), uint64_t(n), "\n");
    if (!WriteAll(pipe, lines)) {
      job.SetError("The sendmail program stopped reading the message; the email was not sent.");
      result = 2;
      break;
    }
    position += uint64_t(n);
    if (job.IsToStop()) {
      result = 1;
      break;
    }
    job.SetProgress(start + double(position) * span / double(size));
  }
  close(fd);
  return result;
}

// Runs before the program starts, so a bad path needs no half-written message to be stopped. The
// regular-file test also keeps out a FIFO, whose opening could wait for a writer.
bool AttachmentsReadable(LProcessInterface& job, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    struct stat st;
    if (access(path.c_str(), R_OK) != 0 || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      job.SetErrorF("The attachment \"%s\" cannot be read; the email was not sent.", path.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int LSendMailViaSendmail(LProcessInterface& job, const LEmailMessage& message, const char* program) {
  job.SetStatus("Sending Email", 0);
  job.SetStatus(message.to.c_str(), 1);
  // The addresses reach the program's arguments and the headers it reads
  // its recipients from: only valid ones do.
  if (!LIsValidEmailAddress(message.from.c_str())) {
    job.SetErrorF("The reply address \"%s\" is not a valid email address. Please check your Email Settings.",
                  message.from.c_str());
    return 2;
  }
  if (!LIsValidEmailAddressList(message.to.c_str())) {
    job.SetErrorF("Invalid email address to send to: %s", message.to.c_str());
    return 2;
  }
  if (!AttachmentsReadable(job, message.attachments)) return 2;

  // With -oi a line holding a single dot does not end the message, which is why the body is
  // written below without dot stuffing. With -t the recipients come from the To header, so none
  // are listed here.
  const char* argv[] = {
      program && *program ? program : kLSendmailProgram, "-f", message.from.c_str(), "-oi", "-t", nullptr};
  LProcessWritePipe pipe;
  if (!LProcessOpenWritePipe(pipe, argv)) {
    job.SetError(
        "Unable to run the unix \"sendmail\" tool to send the email. We suggest you try selecting the SMTP email "
        "option using Email Settings.");
    return 2;
  }
  std::string to;
  LEmailAddressListIterator it;
  LEmailAddressListFirst(it, message.to.c_str());
  for (bool more = it.item[0] != 0; more; more = LEmailAddressListNext(it))
    to += (to.empty() ? "" : ", ") + std::string(it.item);
  // The name "Subject: " takes 9 characters and a folded line starts with one blank, so the first
  // encoded word gets 8 characters less than the limit and both lines reach the same width. Line
  // breaks in the subject come out as =0D=0A and cannot begin another header.
  const std::string subject =
      LEncodeMailHeaderText(message.subject.substr(0, 259).c_str(), "\n ", kLMailEncodedWordLimit + 1 - strlen("Subject: "));
  std::string head = "Mime-Version: 1.0\nFrom: " + message.from + "\nTo: " + to + "\nSubject: " + subject +
                     "\nMessage-ID: " + LMailMakeMessageId(message.from.c_str()) + "\n";
  const bool multipart = !message.attachments.empty();
  // Only the body is searched for the boundary: attachments travel as Base64, whose alphabet has
  // no hyphen, so their lines cannot look like a delimiter.
  const std::string boundary = LMailMakeBoundary(message.body.c_str());
  // The blank line ends the message's headers, and the text type below then belongs to the first
  // part. Without attachments that type stays among the message's own headers.
  if (multipart) head += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\n\n--" + boundary + "\n";
  head += "Content-Type: text/plain; charset=\"utf-8\"\n\n";
  LMailBodyLines(head, message.body.c_str(), "\n", false);
  const char* const kStopped = "The sendmail program stopped reading the message; the email was not sent.";
  int result = 0;
  if (!WriteAll(pipe, head)) {
    job.SetError(kStopped);
    result = 2;
  }
  for (size_t j = 0; result == 0 && j < message.attachments.size(); ++j) {
    const std::string& path = message.attachments[j];
    const std::string name = LEncodeMailHeaderText(FileName(path), " ");
    // The leading line feed ends the previous part's last line, because the body is written
    // without a line end of its own.
    const std::string part =
        "\n--" + boundary + "\nContent-Type: " + LMailAttachmentType(path.c_str()) + "; name=\"" + name +
        "\"\nContent-Transfer-Encoding: base64\nContent-Disposition: attachment; filename=\"" + name + "\"\n\n";
    if (!WriteAll(pipe, part)) {
      job.SetError(kStopped);
      result = 2;
      break;
    }
    const double n = double(message.attachments.size());
    // Attachments share the progress from 0.3 to 0.9 equally: with two files, the first covers 0.3
    // to 0.6 and the second 0.6 to 0.9.
    result = WriteFileBase64(job, pipe, path, 0.3 + 0.6 * double(j) / n, 0.6 / n);
  }
  if (result == 0 && multipart && !WriteAll(pipe, "\n--" + boundary + "--\n")) {
    job.SetError(kStopped);
    result = 2;
  }
  if (result != 0) {
    // A message cut short must not be delivered: the program is stopped
    // before it sees the end of its input.
    kill(pipe.pid, SIGTERM);
    // The exit status is not used here, as the result already says cancelled or failed.
    LProcessCloseWritePipe(pipe);
    return result;
  }
  const int status = LProcessCloseWritePipe(pipe);
  if (status != 0) {
    job.SetErrorF("The sendmail program failed (exit status %d); the email was not sent.", status);
    return 2;
  }
  return 0;
}

int LSendMailViaMailApp(LProcessInterface& job, const char* to, const char* subject, const char* body,
                        const char* const* attachments, uint64_t count, const char* program) {
  const std::string recipients = to ? to : "";
  if (!subject || !*subject) {
    job.SetError("Subject must not be empty");
    return 2;
  }
  // An empty or null body becomes one blank, so --body is always followed by some text.
  const std::string text = body && *body ? body : " ";
  std::vector<std::string> paths;
  for (uint64_t i = 0; attachments && i < count; ++i) {
    if (access(attachments[i], F_OK) != 0) {
      job.SetErrorF("The attachment \"%s\" does not exist", attachments[i]);
      return 2;
    }
    paths.push_back(attachments[i]);
  }
  if (recipients.empty()) {
    job.SetError(paths.empty() ? "Email address must not be empty when we are using the send action"
                               : "Email address must not be empty");
    return 2;
  }
  if (!LIsValidEmailAddressList(recipients.c_str())) {
    job.SetErrorF("Invalid email address to send to: %s", recipients.c_str());
    return 2;
  }
  std::vector<std::string> args = {
      program && *program ? program : kLMailAppProgram, "--utf8", "--subject", subject, "--body", text};
  for (const std::string& p : paths) {
    args.push_back("--attach");
    args.push_back(p);
  }
  LEmailAddressListIterator it;
  LEmailAddressListFirst(it, recipients.c_str());
  for (bool more = it.item[0] != 0; more; more = LEmailAddressListNext(it)) args.push_back(it.item);
  // The pointers are taken only after args is complete, since a growing vector moves its strings
  // and would leave earlier pointers dangling.
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  // Starts as a failure, so a run that sets no status is not reported as handed over.
  int status = -1;
  LRunProcess(argv.data(), &status);
  if (status != 0) {
    job.SetErrorF("The desktop's mail program could not be opened (exit status %d).", status);
    return 2;
  }
  return 0;
}
