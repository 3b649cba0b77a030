/*
 * Sends a video file to YouTube and follows it until its processing ends. ProcessDataUploadYouTube
 * posts the metadata to open a resumable session, hands the opened file to GoogleUploadResumable,
 * takes the video id from the answer and polls that id through GetJson. The record carries state
 * both ways: a renewed access token is written back into it, and the watch link is filled in
 * before polling starts. YouTubeAuthorize and YouTubeRefresh work on the tokens kept under
 * kYouTubeAuthCache, which a renewal during an upload reads again. Results are 0 for done, 1 for
 * stopped and 2 for failed.
 */
#include "net/youtube.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/os/os_utils.h"
#include "core/text/json.h"
#include "core/threads/process_interface.h"
#include "core/threads/process_interface_sub_range.h"
#include "net/cloud_request.h"
#include "net/cloud_retry.h"
#include "net/cloud_settings.h"
#include "net/google_oauth.h"
#include "net/google_upload.h"
#include "net/net_utilities.h"

namespace {

constexpr const char* kFailedCheck = "Failed to check YouTube processing status.";

// There is no line end after the token, so a caller that adds more headers has to begin them with
// its own "\r\n", as the start request does.
std::string Bearer(const std::string& token) { return "Authorization: Bearer " + token; }

// A poll's job: stop, waits, errors and status pass; progress stays with
// the upload.
class PollJob : public LProcessInterfaceForward {
 public:
  explicit PollJob(LProcessInterface* parent) : LProcessInterfaceForward(parent) {}
  void SetProgress(double) override {}
  void SetProgressIndeterminateOn() override {}
  void SetProgressIndeterminateOff() override {}
};

// A null value gives null back, so lookups can be nested without a check at each level: a missing
// "snippet" makes the "title" lookup null as well.
const LJsonValue* Member(const LJsonValue* value, const char* name) {
  return value ? value->GetMemberValue(name) : nullptr;
}

// A missing value and one of another type both become the empty string, so callers test for empty
// only. A number in the answer is therefore treated as absent.
std::string Text(const LJsonValue* value) { return value && value->type == LJsonTypeString ? value->GetString() : ""; }

// 0 with the answer parsed, else the failure (why, when given, gets its
// reason). Busy answers and broken connections are tried again.
int GetJson(LProcessInterface& job, const std::string& url, const std::string& token, LJsonValue& json, int* status,
            std::string* why = nullptr) {
  LCloudAnswer answer;
  LCloudRetry retry;
  const int r =
      LCloudRequestTextRetried(job, retry, "GET", url.c_str(), Bearer(token).c_str(), nullptr, &answer,
                               kLCloudCallDeadlineMs);
  *status = answer.status;
  // A stop (1) leaves why untouched, and so does a 200 answer whose body does not parse; the
  // caller then has only its general message to show.
  if (why && (r == 2 || (r == 0 && answer.status != 200))) *why = LCloudDescribeFailure(r, answer);
  if (r != 0) return r;
  // The request itself succeeded here, so r is 0 even for a 404. Turning other statuses into 2
  // keeps an error body from being parsed as the wanted answer; the caller can still read the code
  // from status.
  if (answer.status != 200) return 2;
  LJsonParseContext context;
  return LJsonParseDocument(context, job, json, answer.body.GetText());
}

}  // namespace

std::string YouTubeMakeMetadata(const YouTubeUploadRecord& record) {
  std::string tags;
  LCsvFieldReader reader;
  reader.cursor = record.tags.c_str();
  // The condition only keeps an empty tag text out of the loop, since it never changes inside. The
  // loop ends at the reader's atEnd, after the last field has been added.
  while (!record.tags.empty()) {
    LCsvReadNextField(&reader);
    std::string tag = reader.field.GetText();
    // For a field of blanks only, find_first_not_of gives npos and the whole field is erased. The
    // next line then computes npos + 1, which wraps to 0, and erases nothing more. The field is
    // dropped, while " two " becomes "two".
    tag.erase(0, tag.find_first_not_of(" \t"));
    tag.erase(tag.find_last_not_of(" \t") + 1);
    if (!tag.empty()) tags += (tags.empty() ? "" : ",") + LCloudJsonQuote(tag);
    if (reader.atEnd) break;
  }
  // Values other than 1 and 2 end up as public.
  const char* privacy = record.privacy == 2 ? "unlisted" : record.privacy == 1 ? "private" : "public";
  return "{\"snippet\":{\"title\":" + LCloudJsonQuote(record.title) +
         ",\"description\":" + LCloudJsonQuote(record.description) + ",\"tags\":[" + tags +
         "],\"categoryId\":" + LCloudJsonQuote(record.categoryId) + "},\"status\":{\"privacyStatus\":\"" + privacy +
         "\"}}";
}

// False has two meanings, told apart by result: nonzero means the request failed or was stopped, 0
// means that the account has no channel or that its first one is not linked. The title is cleared
// at the start and filled even when the channel turns out not to be linked.
bool LYouTubeCheckForChannel(LProcessInterface& job, int* result, const char* accessToken, int* httpStatus,
                             std::string* channelTitle) {
  if (channelTitle) channelTitle->clear();
  LStringLongTemplate<char> key, url;
  LCloudGetCredential(LCloudCredential::GoogleApiKey, key);
  // The address ends in "key=" because LCloudPercentEncode adds the encoded key to the end of url.
  LCloudMakeUrl(LCloudEndpoint::GoogleApis, "/youtube/v3/channels?part=snippet,status&mine=true&key=", url);
  LCloudPercentEncode(key.GetText(), url);
  LJsonValue json;
  int status = 0;
  *result = GetJson(job, url.GetText(), accessToken ? accessToken : "", json, &status);
  if (httpStatus) *httpStatus = status;
  if (*result != 0) return false;
  const LJsonValue* items = Member(&json, "items");
  if (!items || items->GetElementCount() == 0) return false;
  const LJsonValue* first = items->GetElement(0);
  if (channelTitle) *channelTitle = Text(Member(Member(first, "snippet"), "title")).substr(0, 259);
  const LJsonValue* linked = Member(Member(first, "status"), "isLinked");
  return linked && linked->GetBoolean();
}

int YouTubeRefresh(LProcessInterface& job, const char* scopes) {
  LStringLongTemplate<char> clientId;
  if (!LCloudGetCredential(LCloudCredential::GoogleClientId, clientId)) {
    job.SetError(kLCloudNotAvailable);
    return 2;
  }
  return GoogleOAuthRefresh(job, kYouTubeAuthCache, scopes, clientId.GetText());
}

int YouTubeAuthorize(LProcessInterface& job, const char* scopes) {
  LStringLongTemplate<char> clientId;
  if (!LCloudGetCredential(LCloudCredential::GoogleClientId, clientId)) {
    job.SetError(kLCloudNotAvailable);
    return 2;
  }
  job.SetStatus("Authorizing", 0);
  // Authorizing takes the first 0.8 of the progress and the channel check the remaining 0.2, so
  // the bar does not start over between the two.
  LProcessInterfaceSubRange authorize(&job, 0, 0.8);
  int r = GoogleOAuthAuthorize(authorize, kYouTubeAuthCache, scopes, clientId.GetText());
  if (r != 0) return r;
  job.SetStatus("Checking For YouTube Channel", 0);
  LStringLongTemplate<char> token;
  GoogleOAuthGetAccessToken(kYouTubeAuthCache, token);
  LProcessInterfaceSubRange check(&job, 0.8, 0.2);
  // The check writes its own result into r, replacing the 0 from authorizing. A stop is returned
  // before the error is set, so that stopping does not open the help page.
  if (LYouTubeCheckForChannel(check, &r, token.GetText(), nullptr, nullptr)) return 0;
  if (r == 1) return 1;
  job.SetError(
      "Your YouTube account has no channels to upload into. You need to create one prior to uploading any videos.");
  LOpenWebPage("https://support.google.com/youtube/answer/1646861");
  return 2;
}

int ProcessDataUploadYouTube(LProcessInterface& job, YouTubeUploadRecord& record, bool reportErrors) {
  // Sets the error only when the caller asked for errors, but gives 2 either way, so "return
  // fail(...)" ends the upload the same in both modes.
  auto fail = [&](const std::string& text) {
    if (reportErrors) job.SetError(text.c_str());
    return 2;
  };
  job.SetProgressIndeterminateOn();
  record.link[0] = 0;
  struct stat info;
  const uint64_t size = stat(record.filePath.c_str(), &info) == 0 ? uint64_t(info.st_size) : 0;
  job.SetStatus("Starting Upload Process...", 0);
  const LStringLongTemplate<char> metadata(YouTubeMakeMetadata(record).c_str());
  LStringLongTemplate<char> base, url;
  LCloudGetEndpoint(LCloudEndpoint::GoogleApis, base);
  LCloudMakeUrl(LCloudEndpoint::GoogleApis, "/upload/youtube/v3/videos?uploadType=resumable&part=snippet,status", url);
  job.SetStatus("Sending upload request.", 1);
  // A 401 renews the access token once, for the start or the transfer.
  bool renewed = false;
  auto renew = [&](LProcessInterface& step, std::string* token) {
    // Set before the refresh is tried, so a failed renewal counts as the one allowed and cannot be
    // repeated.
    renewed = true;
    const int r = YouTubeRefresh(step, kGoogleScopesYouTube);
    if (r != 0) return r;
    LStringLongTemplate<char> fresh;
    GoogleOAuthGetAccessToken(kYouTubeAuthCache, fresh);
    *token = fresh.GetText();
    if (token->empty()) return 2;
    // The polls after the upload take their token from the record. Without this they would go on
    // using the one that was just refused.
    record.accessToken = *token;
    return 0;
  };
  LCloudAnswer answer;
  LCloudRetry retry;
  int r = 0;
  // Runs twice at most. A first 401 renews the token and sends the request again with headers
  // built anew; a second 401 finds renewed set and leaves the loop. If the renewal fails, the 401
  // stays in answer and is reported below as a failed start.
  for (;;) {
    const std::string startHeaders =
        Bearer(record.accessToken) +
        "\r\nContent-Type: application/json; charset=UTF-8\r\nX-Upload-Content-Length: " + std::to_string(size) +
        "\r\nX-Upload-Content-Type: video/*";
    r = LCloudRequestTextRetried(job, retry, "POST", url.GetText(), startHeaders.c_str(), &metadata, &answer,
                                 kLCloudCallDeadlineMs);
    if (r != 0 || answer.status != 401 || renewed) break;
    std::string token;
    const int renewal = renew(job, &token);
    if (renewal == 1) return 1;
    if (renewal != 0) break;
  }
  if (r == 1) return 1;
  if (r != 0) {
    if (reportErrors) LCloudReportFailure(job, "Could not start upload to YouTube.", r, answer);
    return 2;
  }
  if (answer.status < 200 || answer.status > 299) {
    // The body of a refusal need not be JSON. Parsing it with a silent job keeps a parse error
    // from covering the real failure, which is then reported from the answer itself.
    LProcessInterfaceVoid quiet;
    LJsonValue json;
    LJsonParseContext context;
    std::string reason;
    if (LJsonParseDocument(context, quiet, json, answer.body.GetText()) == 0) {
      const LJsonValue* errors = Member(Member(&json, "error"), "errors");
      if (errors && errors->GetElementCount() > 0) reason = Text(Member(errors->GetElement(0), "reason"));
    }
    if (!reason.empty()) return fail("Could not start upload to YouTube.\n\nError code: " + reason);
    if (reportErrors) LCloudReportFailure(job, "Could not start upload to YouTube.", r, answer);
    return 2;
  }
  // The video goes only to the service's own address: the request carries
  // the access token.
  LStringLongTemplate<char> location;
  LCloudHeaderValue(answer.head.GetText(), "Location", location);
  // The closing slash makes the comparison end at the host name's end. Without it, a longer host
  // name that merely begins with the service's would pass. An empty location fails the comparison
  // too.
  const std::string origin = std::string(base.GetText()) + "/";
  if (strncmp(location.GetText(), origin.c_str(), origin.size()) != 0)
    return fail("Could not start upload to YouTube.\n\nThe upload address is not the service's own.");
  job.SetStatus("Uploading Video...", 0);
  job.SetProgressIndeterminateOff();
  const int fd = open(record.filePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("The video file could not be opened: " + record.filePath);
  GoogleResumableUpload upload;
  upload.sessionUrl = location.GetText();
  upload.accessToken = record.accessToken;
  upload.fd = fd;
  upload.size = size;
  upload.contentType = "video/*";
  // Handed over only while the renewal is unused, so the start and the transfer together renew
  // once at most. The lambda refers to locals of this function, which outlive the upload object.
  if (!renewed) upload.renewToken = renew;
  {
    LProcessInterfaceVoid quiet;
    LProcessInterface& reportTo = reportErrors ? job : static_cast<LProcessInterface&>(quiet);
    // Errors go where the caller wants them; stops and progress to the job.
    class UploadJob : public LProcessInterfaceForward {
     public:
      UploadJob(LProcessInterface* parent, LProcessInterface* errors)
          : LProcessInterfaceForward(parent), m_errors(errors) {}
      void SetError(const char* text) override { m_errors->SetError(text); }

     private:
      LProcessInterface* m_errors;
    } uploadJob(&job, &reportTo);
    r = GoogleUploadResumable(uploadJob, upload, &answer, "The video could not be uploaded to YouTube.");
  }
  // The descriptor is opened here and closed here, before the result is looked at, so a failed or
  // stopped transfer releases it as well.
  close(fd);
  if (r != 0) return r;
  std::string id;
  {
    LJsonValue json;
    LJsonParseContext context;
    r = LJsonParseDocument(context, job, json, answer.body.GetText());
    if (r != 0) return r;
    id = Text(Member(&json, "id")).substr(0, 259);
  }
  if (id.empty()) return fail("YouTube did not name the uploaded video.");
  LStringLongTemplate<char> watch;
  LCloudMakeUrl(LCloudEndpoint::YouTubeWatch, "/watch?v=", watch);
  LCloudPercentEncode(id.c_str(), watch);
  const std::string watchLink = watch.GetText();
  // Filled before the processing is known, so link can be set although the call returns 2; running
  // out of time clears it again. The messages below use watchLink, which the size of the array
  // does not cut.
  snprintf(record.link, sizeof record.link, "%s", watchLink.c_str());

  job.SetStatus("Waiting for YouTube to process video...", 0);
  job.SetProgress(0);
  LStringLongTemplate<char> key, poll;
  LCloudGetCredential(LCloudCredential::GoogleApiKey, key);
  LCloudMakeUrl(LCloudEndpoint::GoogleApis, "/youtube/v3/videos?part=status,processingDetails&id=", poll);
  LCloudPercentEncode(id.c_str(), poll);
  poll.Append("&key=");
  LCloudPercentEncode(key.GetText(), poll);
  PollJob pollJob(&job);
  std::string lastProcessing;
  // The limit is widened before it is multiplied, as an int would overflow from 2147484 seconds
  // on. The default of 10800 seconds gives 10800000 ms.
  const int64_t end = LMonotonicMs() + int64_t(record.pollLimitSeconds) * 1000;
  // The first poll goes out without a wait or a look at the limit, so there is at least one even
  // with a limit of 0. A "continue" below leads back through both, which keeps the polls apart and
  // bounded.
  for (bool first = true;; first = false) {
    if (!first) {
      if (LMonotonicMs() >= end) {
        record.link[0] = 0;
        return fail("YouTube did not finish processing the video in time. Please check the video page: " + watchLink);
      }
      if (job.ProcessWait(unsigned(record.pollIntervalMs))) return 1;
    }
    LJsonValue json;
    int status = 0;
    std::string why;
    r = GetJson(pollJob, poll.GetText(), record.accessToken, json, &status, &why);
    if (r == 1) return 1;
    if (r != 0) return fail(why.empty() ? std::string(kFailedCheck) : std::string(kFailedCheck) + "\n\n" + why);
    const LJsonValue* items = Member(&json, "items");
    if (!items) return fail(kFailedCheck);
    // An empty list means different things over time. Before the video was seen processing it may
    // just not be listed yet, so it is polled again; after "processing" it has vanished, which
    // counts as a failure. That is why lastProcessing lives outside the loop.
    if (items->GetElementCount() == 0) {
      if (lastProcessing == "processing")
        return fail("YouTube processing failed. Please check the video page for more details: " + watchLink);
      continue;
    }
    const LJsonValue* item = items->GetElement(0);
    // An upload that failed, was rejected or deleted ends the call whatever
    // the processing says: it would not come to an end.
    const LJsonValue* videoStatus = Member(item, "status");
    const std::string upload = Text(Member(videoStatus, "uploadStatus"));
    if (upload == "failed") {
      const std::string reason = Text(Member(videoStatus, "failureReason"));
      return fail(reason.empty() ? kFailedCheck : "Video uploading failed. Failure reason: " + reason);
    }
    if (upload == "rejected") {
      const std::string reason = Text(Member(videoStatus, "rejectionReason"));
      return fail(reason.empty() ? kFailedCheck : "Video is rejected by YouTube. Rejection reason: " + reason);
    }
    if (upload == "deleted") return fail("The video was deleted on YouTube.");
    const LJsonValue* details = Member(item, "processingDetails");
    lastProcessing = Text(Member(details, "processingStatus"));
    if (lastProcessing.empty()) return fail(kFailedCheck);
    if (lastProcessing == "processing") {
      const LJsonValue* progress = Member(details, "processingProgress");
      const std::string done = Text(Member(progress, "partsProcessed")), total = Text(Member(progress, "partsTotal"));
      // The counts are read as text, and a total of zero is kept out of the division. "3" of "4"
      // gives 0.75, while "4" of "4" is held at 0.95, leaving room for the 0.98 and 1.0 set after
      // processing has succeeded.
      if (!done.empty() && !total.empty() && atof(total.c_str()) > 0) {
        const double fraction = atof(done.c_str()) / atof(total.c_str());
        job.SetProgress(std::min(fraction > 0 ? fraction : 0.0, 0.95));
      }
      continue;
    }
    if (lastProcessing == "failed" || lastProcessing == "terminated")
      return fail("YouTube processing failed. Please check the video page for more details: " + watchLink);
    // A processing state not handled above is polled again until the limit rather than taken for a
    // failure.
    if (lastProcessing != "succeeded") continue;
    job.SetProgress(0.98);
    if (upload.empty()) return fail(kFailedCheck);
    // Success needs both states: processing "succeeded" and an upload state of "processed" or
    // "uploaded". With another upload state the loop polls again.
    if (upload == "processed" || upload == "uploaded") break;
  }
  job.SetProgress(1.0);
  return 0;
}
