/*
 * Sends an open file to an upload session by repeated PUT requests in one loop, following the
 * session's own count of what it holds. A turn either sends the bytes from the offset to the end
 * or, while ask is set, sends an empty body to learn that count. A 308 answer moves the offset
 * through GoogleParseRangeEnd; a retried failure or a renewed token sets ask, because it is then
 * unknown how much arrived. RangeJob maps the progress of a single request onto the whole file.
 */
#include "net/google_upload.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/threads/process_interface.h"
#include "net/cloud_retry.h"

namespace {

// A request's progress as the share of the file it carries.
class RangeJob : public LProcessInterfaceForward {
 public:
  RangeJob(LProcessInterface* parent, uint64_t start, uint64_t length, uint64_t size)
      : LProcessInterfaceForward(parent), m_start(start), m_length(length), m_size(size) {}
  void SetProgress(double fraction) override {
    if (m_size == 0) return;
    // 0.95 of a request counts as its range fully sent. Start 50, length 50, size 100 and fraction
    // 0.475 give at = 75 and a report of 0.7125.
    const double at = double(m_start) + std::min(fraction / 0.95, 1.0) * double(m_length);
    m_parent->SetProgress(0.95 * at / double(m_size));
  }
  void SetProgressIndeterminateOff() override {}

 private:
  uint64_t m_start, m_length, m_size;
};

}  // namespace

bool GoogleParseRangeEnd(const char* value, uint64_t* held) {
  *held = 0;
  if (!value || strncmp(value, "bytes=0-", 8) != 0) return false;
  const char* p = value + 8;
  if (*p < '0' || *p > '9') return false;
  uint64_t end = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Tested before multiplying, so that neither the new digit nor the end + 1 below can wrap.
    if (end > (UINT64_MAX - 9) / 10) return false;
    end = end * 10 + uint64_t(*p - '0');
  }
  if (*p) return false;
  *held = end + 1;
  return true;
}

int GoogleUploadResumable(LProcessInterface& job, GoogleResumableUpload& upload, LCloudAnswer* answer,
                          const char* what) {
  LCloudRetry retry;
  uint64_t offset = 0;
  bool ask = false, renewed = false;
  int stalls = 0;
  for (;;) {
    std::string headers = "Authorization: Bearer " + upload.accessToken;
    std::vector<LCloudBodyPiece> body;
    if (ask) {
      headers += "\r\nContent-Range: bytes */" + std::to_string(upload.size);
    } else {
      headers += "\r\nContent-Type: " + upload.contentType;
      // An empty file has no last byte to name, and size - 1 would wrap.
      if (upload.size > 0) {
        headers += "\r\nContent-Range: bytes " + std::to_string(offset) + "-" + std::to_string(upload.size - 1) + "/" +
                   std::to_string(upload.size);
        LCloudBodyPiece piece;
        piece.fd = upload.fd;
        piece.offset = offset;
        piece.length = upload.size - offset;
        body.push_back(piece);
      }
    }
    RangeJob range(&job, offset, ask ? 0 : upload.size - offset, upload.size);
    int r = LCloudRequest(range, "PUT", upload.sessionUrl.c_str(), headers.c_str(), body, answer,
                          LCloudTransferDeadlineMs(body));
    if (r == 1) return 1;
    if (r == 0 && answer->status >= 200 && answer->status <= 299) {
      job.SetProgress(0.95);
      return 0;
    }
    if (r == 0 && answer->status == 308) {
      LStringLongTemplate<char> value;
      uint64_t held = 0;
      // Without a Range header held stays 0 and the file starts again from its first byte.
      if (LCloudHeaderValue(answer->head.GetText(), "Range", value) && !GoogleParseRangeEnd(value.GetText(), &held)) {
        job.SetErrorF("%s\n\nThe service's upload session named a range that cannot be read: %s", what,
                      value.GetText());
        return 2;
      }
      // A larger offset would make size - offset wrap.
      if (held > upload.size) {
        job.SetErrorF("%s\n\nThe service's upload session holds more bytes than the file has.", what);
        return 2;
      }
      // Only turns that sent bytes count as stalls; a question cannot gain anything by itself.
      if (held > offset) {
        retry.NoteProgress();
        stalls = 0;
      } else if (!ask && ++stalls >= kLCloudRetryMaxTries) {
        job.SetErrorF("%s\n\nThe service's upload session kept none of the bytes sent.", what);
        return 2;
      }
      offset = held;
      ask = false;
      continue;
    }
    if (r == 0 && answer->status == 401 && !renewed && upload.renewToken) {
      renewed = true;
      std::string token;
      const int renewal = upload.renewToken(job, &token);
      if (renewal == 1) return 1;
      if (renewal != 0 || token.empty()) {
        job.SetErrorF("%s\n\nThe service refused the sign-in (401) and it could not be renewed. Please sign in again.",
                      what);
        return 2;
      }
      upload.accessToken = token;
      ask = true;
      continue;
    }
    // ShouldRetry gets r by address, so r is tested for 1 again after it.
    if (retry.ShouldRetry(job, &r, *answer)) {
      ask = true;
      continue;
    }
    if (r == 1) return 1;
    if (r == 0 && answer->status == 401) {
      job.SetErrorF("%s\n\nThe service refused the sign-in (401). Please sign in again.", what);
      return 2;
    }
    LCloudReportFailure(job, what, r, *answer);
    return 2;
  }
}
