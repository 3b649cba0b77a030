// One HTTP/1.1 exchange of the cloud clients, plain or TLS by the URL's
// scheme: the caller's header lines and a body made of pieces of memory
// and file ranges go out; the status, the header block and the whole body
// come back, the body decoded when the answer is chunked, read by its
// Content-Length, or read to the close when it has neither. The
// connection is closed after every exchange.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/string_long.h"
#include "core/threads/process_interface.h"

// A part of a request body: bytes in memory (data) or a range of an open
// file (fd >= 0).
struct LCloudBodyPiece {
  const void* data = nullptr;
  int fd = -1;
  uint64_t offset = 0;
  uint64_t length = 0;
};

struct LCloudAnswer {
  int status = 0;
  LStringLongTemplate<char> head;  // header lines, each ended by "\n"
  LStringLongTemplate<char> body;
  // When the exchange failed (2): what went wrong on the way, in words for
  // the user ("Could not connect to ...", "The connection broke while
  // sending the request."); empty otherwise.
  LStringLongTemplate<char> failure;
  // The server's certificate was refused: another try cannot mend that.
  bool certificateRefused = false;
};

// Largest answer body kept (a hostile server cannot fill the memory).
inline constexpr uint64_t kLCloudMaxAnswerBody = 64ull << 20;

// Deadlines of whole exchanges (connect, TLS handshake, request, body and
// answer together), by kind:
// - a token endpoint's answer (all its tries together, see cloud_retry.h);
inline constexpr int kLCloudTokenDeadlineMs = 30000;
// - a call with a small body and a small answer (metadata, listings,
//   sessions' starts, deletions);
inline constexpr int kLCloudCallDeadlineMs = 60000;
// - a part of a transfer: a call's deadline plus its bytes at the slowest
//   rate a transfer is given (a slower link fails the part; resumable
//   transfers then go on from what the service confirmed): the transfer
//   rule of the one-shot client (LHttpTransferDeadlineMs). A link that
//   stalls ends sooner, by the stall rule (LCloudRequest).
int LCloudTransferDeadlineMs(uint64_t bytes);
int LCloudTransferDeadlineMs(const std::vector<LCloudBodyPiece>& body);

// headers: lines without a final line break ("Name: value\r\nName: value"),
// or null. 0 when an answer arrived (whatever its status), 1 cancelled,
// 2 when the request could not be sent or no whole answer came back (the
// reason in answer->failure).
// Progress runs from 0 to 0.95 over the body sent. deadlineMs bounds the
// whole exchange from the call on: the connection, the request with its
// body, the status line, the header block and the answer's body all have
// to be done within it, however slowly the bytes trickle either way. The
// request's body and the answer's body also follow the one-shot client's
// stall rule (LHttpStallWatch: fewer than 61440 bytes in any 60 s ends
// the exchange, its failure saying "stalled").
int LCloudRequest(LProcessInterface& job, const char* method, const char* url, const char* headers,
                  const std::vector<LCloudBodyPiece>& body, LCloudAnswer* answer, int deadlineMs);
// The same with a body from memory (may be null for none).
int LCloudRequestText(LProcessInterface& job, const char* method, const char* url, const char* headers,
                      const LStringLongTemplate<char>* body, LCloudAnswer* answer, int deadlineMs);
// The value of the first header line of name (without its colon, case
// ignored) in a header block; false when there is none.
bool LCloudHeaderValue(const char* head, const char* name, LStringLongTemplate<char>& value);
// Percent-encodes every byte but letters, digits and - . _ ~ (the form and
// query encoding of the clients).
void LCloudPercentEncode(const char* text, LStringLongTemplate<char>& out);
// A JSON string literal of text (quotes, backslashes and control
// characters escaped).
std::string LCloudJsonQuote(const std::string& text);
// What a finished exchange says to the user when it failed: the network
// failure, or the status and the start of the server's answer ("The server
// answered 503: ..."), control characters left out.
std::string LCloudDescribeFailure(int result, const LCloudAnswer& answer);
// job.SetError of "<what>: <LCloudDescribeFailure>" (what alone when there
// is nothing to add); nothing when result is 1.
void LCloudReportFailure(LProcessInterface& job, const char* what, int result, const LCloudAnswer& answer);

// Forwards everything to a job and remembers whether an error text went
// out, so a step that failed without one can be given its reason.
class LCloudErrorWatch : public LProcessInterfaceForward {
 public:
  explicit LCloudErrorWatch(LProcessInterface* parent) : LProcessInterfaceForward(parent) {}
  void SetError(const char* text) override {
    if (text && *text) reported = true;
    LProcessInterfaceForward::SetError(text);
  }
  bool reported = false;
};
