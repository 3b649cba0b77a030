/*
 * Signs a user in to Vimeo and sends a video file there in chunks over tus. Signing in goes from
 * VimeoAuthorize, which yields a code and its verifier, to VimeoExchangeCode, which turns both
 * into a token. For an upload, VimeoCreateVideo fills a VimeoUploadState with the video's id and
 * upload link; VimeoUploadFile then loops over TusPatchChunkAnswer and asks TusHeadOffset for the
 * position after a failed try and once more at the end. Results are 0 for success, 1 for a stop
 * and 2 for a failure, except that TusPatchChunkAnswer gives 0 for any answer, whatever its
 * status.
 */
#include "net/vimeo.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/settings/base64.h"
#include "core/settings/settings.h"
#include "core/text/json.h"
#include "net/cloud_answers.h"
#include "core/threads/flock_timed.h"
#include "core/threads/process_interface.h"
#include "net/cloud_request.h"
#include "net/cloud_retry.h"
#include "net/cloud_settings.h"
#include "net/http_reader.h"
#include "net/oauth2.h"
#include "net/url_scheme.h"

namespace {

constexpr const char* kSection = "VimeoAuth";
// Must stay equal to the name in the redirect address that VimeoAuthorize and VimeoExchangeCode
// send, because redirects are delivered to the waiter of that name.
constexpr const char* kRedirectName = "vimeoauth";
constexpr int kTimeoutMs = kLCloudCallDeadlineMs;

// Writes out only when the whole line is accepted, so a refused line leaves the caller's number as
// it was. A sign, a missing number or trailing text refuses the line.
bool ParseHeaderNumber(uint64_t* out, const char* line, const char* name) {
  const char* p = nullptr;
  if (!line || !LHttpHeaderIs(line, name, &p)) return false;
  if (*p < '0' || *p > '9') return false;
  uint64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const uint64_t digit = uint64_t(*p - '0');
    // Tests before multiplying, so the value cannot wrap. For 18446744073709551616 the value is
    // 1844674407370955161 when the last digit 6 comes; (UINT64_MAX - 6) / 10 is
    // 1844674407370955160, which is smaller, so the line is refused. With a last digit of 5 the
    // limit is 1844674407370955161 and the number passes.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
  if (*p) return false;
  *out = value;
  return true;
}

// The header value of name as a tus number.
bool AnswerNumber(const LCloudAnswer& answer, const char* name, uint64_t* out) {
  for (const char* line = answer.head.GetText(); *line;) {
    const char* end = strchr(line, '\n');
    // The line is copied out because the parser reads up to the terminating null and would take
    // the following header lines for trailing text. A carriage return left at the end is skipped
    // there as a blank.
    const std::string text(line, end ? size_t(end - line) : strlen(line));
    if (ParseHeaderNumber(out, text.c_str(), name)) return true;
    if (!end) break;
    line = end + 1;
  }
  return false;
}

bool Ok(const LCloudAnswer& answer) { return answer.status >= 200 && answer.status <= 299; }

}  // namespace

// Privacy values outside 1 to 3 fall through to "anybody", so 0 and 7 give the same view. Null
// comes back only for 3 without a password, and error may be null.
const char* VimeoUploadPrivacyView(const VimeoUploadRequest& request, std::string* error) {
  switch (request.privacy) {
    case 1:
      return "nobody";
    case 2:
      return "contacts";
    case 3:
      if (!request.password || !*request.password) {
        if (error) *error = "A password is needed to protect the video with a password.";
        return nullptr;
      }
      return "password";
    default:
      return "anybody";
  }
}

bool TusParseUploadOffset(uint64_t* out, const char* line) { return ParseHeaderNumber(out, line, "Upload-Offset:"); }

bool TusParseUploadLength(uint64_t* out, const char* line) { return ParseHeaderNumber(out, line, "Upload-Length:"); }

void VimeoLoadAuth(std::string& code, std::string& token) {
  LStringLongTemplate<char> text;
  LUserSettingGetPassword(kSection, "AuthCode", "", text);
  code = text.GetText();
  text.Empty();
  LUserSettingGetPassword(kSection, "AccessToken", "", text);
  token = text.GetText();
}

// The token is written only once the code has been stored; false means that at least one of the
// two was not.
bool VimeoSaveAuth(const char* code, const char* token) {
  return LUserSettingSetPassword(kSection, "AuthCode", code) && LUserSettingSetPassword(kSection, "AccessToken", token);
}

// Success is judged by looking for the stored items afterwards, under their names with two leading
// underscores, and not by what the deletions report.
bool VimeoClearAuth() {
  LUserSettingDeleteItem(kSection, "AuthCode");
  LUserSettingDeleteItem(kSection, "AccessToken");
  return !LUserSettingTestExists(kSection, "__AuthCode") && !LUserSettingTestExists(kSection, "__AccessToken");
}

// Both outputs are cleared first and filled only on success, so a stop or failure leaves them
// empty. The verifier has to reach VimeoExchangeCode together with the code: only its challenge
// went through the browser.
int VimeoAuthorize(LProcessInterface& job, std::string& code, std::string& verifier) {
  code.clear();
  verifier.clear();
  LStringLongTemplate<char> clientId;
  if (!LCloudGetCredential(LCloudCredential::VimeoClientId, clientId)) {
    job.SetError(kLCloudNotAvailable);
    return 2;
  }
  LOAuth2Request request;
  if (!LOAuth2RequestMake(&request)) {
    job.SetError("Couldn't authorize application.");
    return 2;
  }
  // Registered before the page is opened, so a redirect that comes quickly already finds its
  // waiter. It stays registered until the function returns.
  LRedirectWaiter waiter(kRedirectName);
  LStringLongTemplate<char> url;
  LCloudMakeUrl(LCloudEndpoint::VimeoApi, "/oauth/authorize?client_id=", url);
  LCloudPercentEncode(clientId.GetText(), url);
  // The redirect address is percent-encoded here and plain in the JSON of VimeoExchangeCode. Both
  // must name the same address, since OAuth has the server compare them.
  url.Append("&response_type=code&redirect_uri=kov.movra%3A%2F%2Fvimeoauth&scope=upload&state=");
  url.Append(request.state);
  url.Append("&code_challenge=");
  url.Append(request.challenge);
  url.Append("&code_challenge_method=S256");
  const int r = LAuthorizeInBrowser(waiter, job, url.GetText());
  if (r == 1) return 1;
  if (r != 0) {
    job.SetError("Couldn't authorize application.");
    return 2;
  }
  LStringLongTemplate<char> taken;
  const char* reason = nullptr;
  // The received text is checked against the request that holds this sign-in's state; on refusal
  // the reason set by the call becomes the job's error.
  if (!LOAuth2TakeRedirectCode(&request, waiter.GetReceivedUrl().GetText(), kRedirectName, taken, &reason)) {
    job.SetError(reason);
    return 2;
  }
  code = taken.GetText();
  verifier = request.verifier;
  return 0;
}

// Makes a single try, without the retry policy. The token is empty unless the result is 0.
int VimeoExchangeCode(LProcessInterface& job, std::string& token, const char* code, const char* verifier) {
  token.clear();
  LStringLongTemplate<char> clientId, secret, basic, url;
  if (!LCloudGetCredential(LCloudCredential::VimeoClientId, clientId) ||
      !LCloudGetCredential(LCloudCredential::VimeoClientSecret, secret)) {
    job.SetError(kLCloudNotAvailable);
    return 2;
  }
  const std::string pair = std::string(clientId.GetText()) + ":" + secret.GetText();
  // Encoded without line breaks because the result goes into one header line, which a break would
  // end early.
  Base64EncodeString(reinterpret_cast<const unsigned char*>(pair.data()), pair.size(), basic, LBase64NoLineBreaks);
  const std::string headers = std::string("Authorization: basic ") + basic.GetText() +
                              "\r\nContent-Type: application/json\r\nAccept: application/vnd.vimeo.*+json;version=3.4";
  const LStringLongTemplate<char> body(
      ("{\"grant_type\":\"authorization_code\",\"code\":" + LCloudJsonQuote(code) +
       ",\"redirect_uri\":\"kov.movra://vimeoauth\",\"code_verifier\":" + LCloudJsonQuote(verifier) + "}")
          .c_str());
  LCloudMakeUrl(LCloudEndpoint::VimeoApi, "/oauth/access_token", url);
  LCloudAnswer answer;
  const int r =
      LCloudRequestText(job, "POST", url.GetText(), headers.c_str(), &body, &answer, kLCloudTokenDeadlineMs);
  if (r != 0) return r;
  if (!Ok(answer)) return 2;
  LCloudTokenAnswer tokens;
  if (!LCloudReadTokenAnswer(answer.body.GetText(), &tokens)) return 2;
  token = tokens.access.c_str();
  return 0;
}

// Only status 200 counts as valid here, while the other calls take any 2xx.
int VimeoVerifyToken(LProcessInterface& job, const char* token) {
  LStringLongTemplate<char> url;
  LCloudMakeUrl(LCloudEndpoint::VimeoApi, "/oauth/verify", url);
  LCloudAnswer answer;
  const int r = LCloudRequestText(job, "GET", url.GetText(), (std::string("Authorization: bearer ") + token).c_str(),
                                  nullptr, &answer, kTimeoutMs);
  if (r != 0) return r;
  return answer.status == 200 ? 0 : 2;
}

int VimeoCreateVideo(LProcessInterface& job, VimeoUploadState& state, const VimeoUploadRequest& request) {
  std::string error;
  // Settled before anything is sent, so a request for password protection without a password never
  // creates a video.
  const char* view = VimeoUploadPrivacyView(request, &error);
  if (!view) {
    job.SetError(error.c_str());
    return 2;
  }
  // The size announced here is the one VimeoUploadFile later measures offsets against; both come
  // from state.size. Free text goes through LCloudJsonQuote so that quotes in a name cannot break
  // the JSON.
  std::string json = "{\"upload\":{\"approach\":\"tus\",\"size\":" + std::to_string(state.size) + "}";
  if (request.name && *request.name) json += ",\"name\":" + LCloudJsonQuote(request.name);
  if (request.description && *request.description) json += ",\"description\":" + LCloudJsonQuote(request.description);
  if (strcmp(view, "password") == 0) json += ",\"password\":" + LCloudJsonQuote(request.password);
  json += ",\"privacy\":{\"view\":\"" + std::string(view) + "\"}}";
  const std::string headers = std::string("Authorization: bearer ") + (request.accessToken ? request.accessToken : "") +
                              "\r\nContent-Type: application/json\r\nAccept: application/vnd.vimeo.*+json;version=3.4";
  LStringLongTemplate<char> url;
  LCloudMakeUrl(LCloudEndpoint::VimeoApi, "/me/videos", url);
  const LStringLongTemplate<char> body(json.c_str());
  LCloudAnswer answer;
  LCloudRetry retry;
  const int r =
      LCloudRequestTextRetried(job, retry, "POST", url.GetText(), headers.c_str(), &body, &answer, kTimeoutMs);
  if (r == 1) return 1;
  // Handled ahead of the general failure so the user is told to sign in again instead of seeing
  // the server's answer.
  if (r == 0 && answer.status == 401) {
    job.SetError(kVimeoSignInAgain);
    return 2;
  }
  if (r != 0 || !Ok(answer)) {
    LCloudReportFailure(job, "The video could not be created on Vimeo.", r, answer);
    return 2;
  }
  LVimeoCreatedVideo created;
  // The id and link are copied into the state even when the answer is then refused for lacking a
  // usable link.
  const bool linked = LVimeoReadCreateAnswer(answer.body.GetText(), &created);
  state.videoId = created.videoId;
  state.uploadLink = created.uploadLink;
  if (!linked) {
    job.SetError("The video could not be created on Vimeo.\n\nVimeo's answer names no secure upload address.");
    return 2;
  }
  return 0;
}

// Folds the answer's status into the result: a 409, for example, gives 2 here but 0 from
// TusPatchChunkAnswer.
int TusPatchChunk(LProcessInterface& job, int fd, uint64_t* offset, uint64_t length, const VimeoUploadState& state) {
  LCloudAnswer answer;
  const int r = TusPatchChunkAnswer(job, fd, offset, length, state, &answer);
  if (r != 0) return r;
  return Ok(answer) ? 0 : 2;
}

int TusPatchChunkAnswer(LProcessInterface& job, int fd, uint64_t* offset, uint64_t length,
                        const VimeoUploadState& state, LCloudAnswer* answer) {
  // Turns the progress of one chunk into progress of the whole file before passing it to the
  // parent job.
  class ChunkJob : public LProcessInterfaceForward {
   public:
    ChunkJob(LProcessInterface* parent, uint64_t start, uint64_t length, uint64_t size)
        : LProcessInterfaceForward(parent), m_start(start), m_length(length), m_size(size) {}
    void SetProgress(double fraction) override {
      // A fraction of 0.95 already counts as the full chunk, and the cap keeps larger fractions
      // from running past its end. With a start of 1048576, a length of 1048576 and a fraction of
      // 0.475, half the chunk is counted: 1572864 bytes, shown as 1536 Kb.
      const uint64_t at = m_start + uint64_t(std::min(fraction / 0.95, 1.0) * double(m_length));
      m_parent->SetStatusF(0, "Upload Progress: %llu Kb of %llu Kb", (unsigned long long)(at / 1024),
                           (unsigned long long)(m_size / 1024));
      // An empty file has no meaningful fraction; the test avoids dividing by zero.
      if (m_size) m_parent->SetProgress(double(at) / double(m_size));
    }

   private:
    uint64_t m_start, m_length, m_size;
  } chunkJob(&job, *offset, length, state.size);
  const std::string headers = "Tus-Resumable: 1.0.0\r\nUpload-Offset: " + std::to_string(*offset) +
                              "\r\nContent-Type: application/offset+octet-stream";
  std::vector<LCloudBodyPiece> body(1);
  body[0].fd = fd;
  // The file position and the "Upload-Offset" header come from the same number; if they differed,
  // the server would append the wrong bytes.
  body[0].offset = *offset;
  body[0].length = length;
  const int r = LCloudRequest(chunkJob, "PATCH", state.uploadLink.c_str(), headers.c_str(), body, answer,
                              LCloudTransferDeadlineMs(body));
  // A 2xx answer without a readable offset leaves the number unchanged, which VimeoUploadFile
  // counts as no progress.
  if (r == 0 && Ok(*answer)) AnswerNumber(*answer, "Upload-Offset:", offset);
  return r;
}

int TusHeadOffset(LProcessInterface& job, const VimeoUploadState& state, uint64_t* offset) {
  LCloudAnswer answer;
  LCloudRetry retry;
  const int r = LCloudRequestRetried(job, retry, "HEAD", state.uploadLink.c_str(), "Tus-Resumable: 1.0.0", {}, &answer,
                                     kTimeoutMs);
  if (r == 1) return 1;
  // The offset is read last, after the request and its status have passed, so a refused answer
  // never touches it.
  if (r != 0 || !Ok(answer) || !AnswerNumber(answer, "Upload-Offset:", offset)) {
    LCloudReportFailure(job, "Vimeo could not say how much of the video it has.", r, answer);
    return 2;
  }
  return 0;
}

int VimeoDeleteVideo(const char* accessToken, const std::string& videoId) {
  // Without an id the address would name no single video.
  if (videoId.empty()) return 2;
  LStringLongTemplate<char> url;
  LCloudMakeUrl(LCloudEndpoint::VimeoApi, "/videos/", url);
  LCloudPercentEncode(videoId.c_str(), url);
  const std::string headers = std::string("Authorization: bearer ") + (accessToken ? accessToken : "") +
                              "\r\nAccept: application/vnd.vimeo.*+json;version=3.4";
  // The user stopped: nothing stops this one, and it is kept short.
  LProcessInterfaceVoid quiet;
  LCloudAnswer answer;
  const int r = LCloudRequest(quiet, "DELETE", url.GetText(), headers.c_str(), {}, &answer, 10000);
  // A 404 means the video is already gone, which is the result wanted.
  return r == 0 && (Ok(answer) || answer.status == 404) ? 0 : 2;
}

int VimeoUploadFile(LProcessInterface& job, const VimeoUploadRequest& request, std::string* link) {
  if (link) link->clear();
  struct stat info;
  if (!request.filePath || stat(request.filePath, &info) != 0) {
    job.SetErrorF("The video file could not be found: %s", request.filePath ? request.filePath : "");
    return 2;
  }
  VimeoUploadState state;
  state.size = uint64_t(info.st_size);
  int r = VimeoCreateVideo(job, state, request);
  if (r != 0) return r;
  // From here a stop leaves nothing behind: the video made is deleted.
  auto stopped = [&] {
    VimeoDeleteVideo(request.accessToken, state.videoId);
    return 1;
  };
  const int fd = open(request.filePath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    job.SetErrorF("The video file could not be opened: %s", request.filePath);
    return 2;
  }
  // Closes the file on every return below, which also releases the lock taken next.
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  // The shared lock admits other readers but holds off programs that take an exclusive flock while
  // the chunks are read. A stop is checked first on failure, so it is not reported as a busy file.
  if (flocktimed(fd, LOCK_SH | LOCK_NB, 60000) != 0) {
    if (job.IsToStop()) return stopped();
    job.SetErrorF("The video file is in use by another program: %s", request.filePath);
    return 2;
  }
  constexpr const char* kFailed = "The video could not be uploaded to Vimeo.";
  LCloudRetry retry;
  uint64_t offset = 0;
  // Counts answers in a row that bring no progress, whether a 2xx with an unusable offset or a
  // 409. The third ends the upload; any advance sets it back to zero. Failed tries are limited by
  // the retry policy instead.
  int stalls = 0;
  while (offset < state.size) {
    uint64_t next = offset;
    LCloudAnswer answer;
    // Each chunk is the rest of the file, capped: 600 MiB goes as 512 MiB and then 88 MiB.
    r = TusPatchChunkAnswer(job, fd, &next, std::min(state.size - offset, kVimeoChunkSize), state, &answer);
    if (r == 1) return stopped();
    if (r == 0 && Ok(answer)) {
      // The server's number is taken only if it moves forward and stays within the file. Anything
      // beyond the size would make the subtraction above wrap.
      if (next > offset && next <= state.size) {
        stalls = 0;
        offset = next;
        retry.NoteProgress();
      } else if (++stalls > 2) {
        job.SetErrorF("%s\n\nVimeo kept answering without taking the upload on (at %llu of %llu bytes).", kFailed,
                      (unsigned long long)offset, (unsigned long long)state.size);
        return 2;
      }
      continue;
    }
    if (r == 0 && answer.status == 401) {
      job.SetError(kVimeoSignInAgain);
      return 2;
    }
    // The offset differs from the server's (409), or the try failed and
    // is to be made again: the server says where it is.
    if (r == 0 && answer.status == 409) {
      if (++stalls > 2) {
        LCloudReportFailure(job, kFailed, r, answer);
        return 2;
      }
    } else if (!retry.ShouldRetry(job, &r, answer)) {
      // A stop during the wait before the next try shows up as r having become 1.
      if (r == 1) return stopped();
      LCloudReportFailure(job, kFailed, r, answer);
      return 2;
    }
    uint64_t confirmed = 0;
    r = TusHeadOffset(job, state, &confirmed);
    if (r == 1) return stopped();
    // TusHeadOffset has already set the error, so the result is just passed on.
    if (r != 0) return r;
    if (confirmed > state.size) {
      job.SetErrorF("%s\n\nVimeo says it holds more than the file has.", kFailed);
      return 2;
    }
    if (confirmed > offset) {
      stalls = 0;
      retry.NoteProgress();
    }
    // Taken even when it is lower than before: bytes the server does not confirm have to be sent
    // again.
    offset = confirmed;
  }
  // Asked even after the last chunk was accepted, and for an empty file, which skips the loop.
  // Only the full size confirmed by the server counts as done.
  uint64_t confirmed = 0;
  r = TusHeadOffset(job, state, &confirmed);
  if (r == 1) return stopped();
  if (r != 0) return r;
  if (confirmed != state.size) {
    job.SetErrorF("%s\n\nVimeo holds %llu of the %llu bytes sent.", kFailed, (unsigned long long)confirmed,
                  (unsigned long long)state.size);
    return 2;
  }
  // Without an id no page address can be built; link then stays empty although the upload
  // succeeded.
  if (link && !state.videoId.empty()) {
    LStringLongTemplate<char> page;
    LCloudMakeUrl(LCloudEndpoint::VimeoWeb, "/", page);
    LCloudPercentEncode(state.videoId.c_str(), page);
    *link = page.GetText();
  }
  return 0;
}
