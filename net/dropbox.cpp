/*
 * Signs in to Dropbox with OAuth 2 and uploads, downloads, lists, moves and shares files through
 * its HTTP API. Requests with a JSON argument in the body go through Call, which hands them to
 * Exchange; uploads use Exchange directly. Exchange adds the access token, retries, and renews a
 * token that has ended. The tokens live both in members and in the settings, and LoadToken or a
 * successful Authorize has to fill them first, since requests with an empty m_token return 2.
 * Across the methods 0 means done, 1 stopped and 2 failed.
 */
#include "net/dropbox.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/settings/settings.h"
#include "core/text/json.h"
#include "net/cloud_answers.h"
#include "core/threads/flock_timed.h"
#include "core/threads/process_interface.h"
#include "core/threads/process_interface_sub_range.h"
#include "net/cloud_request.h"
#include "net/cloud_retry.h"
#include "net/cloud_settings.h"
#include "net/oauth2.h"
#include "net/url_scheme.h"
#include "net/web_request.h"

namespace {

constexpr const char* kSection = "DropboxV2";
// The redirect URIs written out in Authorize end in this same name; the waiter and the check of
// the redirect use it, so all of them must change together.
constexpr const char* kRedirectName = "dropboxauth";

// Returns the path in the form DropboxMakePath gives it, as a string that can be joined into JSON.
std::string Path(const char* path) {
  LStringLongTemplate<char> out;
  DropboxMakePath(path, out);
  return out.GetText();
}

// Builds the members of the upload argument that decide what happens to an existing file.
// Replacing wins over a revision; a revision allows the update only while the file is still at
// that revision; otherwise the file is added. With autorename false a conflict is refused rather
// than stored under another name.
std::string Mode(bool replace, const char* revision) {
  if (replace) return "\"mode\":\"overwrite\"";
  if (revision && *revision)
    return "\"mode\":{\".tag\":\"update\",\"update\":" + LCloudJsonQuote(revision) + "},\"autorename\":false";
  return "\"mode\":\"add\",\"autorename\":false";
}

// The answer's "error_summary", empty when it has none or does not parse.
std::string ErrorSummary(const LStringLongTemplate<char>& body) { return LDropboxErrorSummary(body.GetText()); }

// Gives "" for a missing member or one that is not a string, so callers can chain lookups and test
// the result with a plain *Text(...).
const char* Text(const LJsonValue* value) { return value && value->type == LJsonTypeString ? value->GetString() : ""; }

// The folder's name in status lines: its last path element without its
// extension.
std::string FolderName(const char* path) {
  // "/Movies/Trip.lib/" loses its last slash, then everything up to the remaining last slash, then
  // the extension, and gives "Trip". A null path or "/" gives an empty name.
  std::string p = path ? path : "";
  while (!p.empty() && p.back() == '/') p.pop_back();
  p.erase(0, p.rfind('/') == std::string::npos ? 0 : p.rfind('/') + 1);
  const size_t dot = p.rfind('.');
  // A dot in first place is part of the name, not the start of an extension: ".work" stays whole.
  if (dot != std::string::npos && dot > 0) p.resize(dot);
  return p;
}

// A member's access level: 2 viewer, 1 editor, 0 any other (the owner).
int AccessLevel(const LJsonValue* entry) {
  const LJsonValue* access = entry->GetMemberValue("access_type");
  // An entry without an access type yields an empty tag and therefore level 0.
  const std::string tag = Text(access ? access->GetMemberValue(".tag") : nullptr);
  if (tag == "viewer" || tag == "viewer_no_comment") return 2;
  return tag == "editor" ? 1 : 0;
}

}  // namespace

namespace {

// A form to the token endpoint: the grant's fields and the app key.
int PostTokenForm(LProcessInterface& job, const LStringLongTemplate<char>& fields,
                  const LStringLongTemplate<char>& appKey, LCloudAnswer* answer) {
  // The fields must arrive already percent-encoded; only the app key is encoded here. The form
  // does not go through Exchange, because Exchange itself calls RenewToken, which posts this form,
  // and the form needs no access token.
  LStringLongTemplate<char> body, url;
  body.AppendBytes(fields);
  body.Append("&client_id=");
  LCloudPercentEncode(appKey.GetText(), body);
  LCloudMakeUrl(LCloudEndpoint::DropboxApi, "/oauth2/token", url);
  return LCloudRequestTextRetriedWithin(job, kLCloudTokenDeadlineMs, "POST", url.GetText(),
                                        "Content-Type: application/x-www-form-urlencoded", &body, answer);
}

}  // namespace

void DropboxMakePath(const char* path, LStringLongTemplate<char>& out) {
  const std::string p = path ? path : "";
  // The Dropbox API names the root by an empty path, so null, "" and "/" all become "". Other
  // paths need a leading slash: "a/b" becomes "/a/b", while "/a/b" stays as it is.
  out = (p.empty() || p == "/") ? "" : p[0] == '/' ? p.c_str() : ("/" + p).c_str();
}

// Fills the members from the settings. Missing items leave the tokens empty and m_expires at 0,
// which Exchange takes as an unknown end and so does not renew ahead of time.
void DropboxUploadService::LoadToken() {
  m_token.Empty();
  m_refreshToken.Empty();
  LUserSettingGetPassword(kSection, "Token", "", m_token);
  LUserSettingGetPassword(kSection, "RefreshToken", "", m_refreshToken);
  char expires[64] = {};
  _LUserSettingGetString(kSection, "TokenExpires", "0", expires);
  m_expires = strtoll(expires, nullptr, 10);
}

// Takes the tokens out of a token endpoint's answer and keeps them in the settings and the
// members. Returns 2 when the answer lacks a needed token and 3 when the settings could not be
// written; in the second case the job already has its error text, so callers add their own only
// for 2.
int DropboxUploadService::StoreTokens(LProcessInterface& job, const LStringLongTemplate<char>& answerBody,
                                      bool needRefreshToken) {
  LCloudTokenAnswer answer;
  if (!LCloudReadTokenAnswer(answerBody.GetText(), &answer)) return 2;
  const std::string& refreshText = answer.refresh;
  // The end is kept as an absolute time in seconds: a lifetime of 14400 received at 1000 gives
  // 15400. Without a lifetime it is 0.
  if (needRefreshToken && refreshText.empty()) return 2;
  // (A lifetime the answer cannot mean is taken as none.)
  const int64_t expires = answer.lifetime > 0 ? int64_t(time(nullptr)) + answer.lifetime : 0;
  // A refresh token is written only if the answer has one, so a renewal that returns just an
  // access token keeps the refresh token already stored.
  if (!LUserSettingSetPassword(kSection, "Token", answer.access.c_str()) ||
      (!refreshText.empty() && !LUserSettingSetPassword(kSection, "RefreshToken", refreshText.c_str())) ||
      !LUserSettingSetString(kSection, "TokenExpires", std::to_string(expires).c_str())) {
    job.SetErrorF("The sign-in could not be stored: %s", LSettingGetLastError());
    return 3;
  }
  // The members change only after every write has succeeded, so after a failure this object goes
  // on with the tokens it had.
  m_token = answer.access.c_str();
  if (!refreshText.empty()) m_refreshToken = refreshText.c_str();
  m_expires = expires;
  return 0;
}

// Trades the refresh token for a new access token. Returns 1 for a stop and 2 for any failure. The
// reason is left in m_renewFailure and not set as the job's error, because the request that needed
// the token may still go through; ReportUploadFailure shows it if the service then answers 401.
int DropboxUploadService::RenewToken(LProcessInterface& job) {
  LStringLongTemplate<char> appKey;
  // Cleared first, so that the reason of an earlier renewal is not shown for this one.
  m_renewFailure.clear();
  if (m_refreshToken.IsEmpty() || !LCloudGetCredential(LCloudCredential::DropboxAppKey, appKey)) {
    m_renewFailure = "There is no sign-in to renew.";
    return 2;
  }
  LStringLongTemplate<char> fields;
  fields.Append("grant_type=refresh_token&refresh_token=");
  LCloudPercentEncode(m_refreshToken.GetText(), fields);
  job.SetStatus("Renewing the sign-in...", 1);
  LCloudAnswer answer;
  const int r = PostTokenForm(job, fields, appKey, &answer);
  if (r == 1) return 1;
  if (r != 0 || answer.status < 200 || answer.status > 299) {
    m_renewFailure = LCloudDescribeFailure(r, answer);
    return 2;
  }
  // A renewal need not bring a new refresh token, hence the false.
  const int stored = StoreTokens(job, answer.body, false);
  if (stored == 2) m_renewFailure = "The renewal's answer has no access token.";
  return stored == 0 ? 0 : 2;
}

// Sends one request with the access token and renews the token at most once per call, either
// before sending or after a 401. A result of 0 means only that the service answered: the caller
// must still check answer->status, which may be 401 or any other refusal. A result of 1 is a stop.
int DropboxUploadService::Exchange(LProcessInterface& job, const char* method, const char* url,
                                   const std::string& headers, const std::vector<LCloudBodyPiece>& body,
                                   LCloudAnswer* answer, int timeoutMs) {
  // A token about to end is renewed first; when that fails the service's
  // own answer decides.
  bool renewed = false;
  // Renews when less than 300 seconds are left: with the end at 1000 and the time at 750, 250 are
  // left and the token is renewed. A token already past its end gives a negative number and is
  // renewed too.
  if (!m_refreshToken.IsEmpty() && m_expires > 0 && m_expires - int64_t(time(nullptr)) < 300) {
    // Set before the outcome is known, so that a failed early renewal is not tried again when the
    // old token then gets a 401.
    renewed = true;
    if (RenewToken(job) == 1) return 1;
  }
  // Created outside the loop, so a request repeated after a renewal continues with the same retry
  // state instead of a new one.
  LCloudRetry retry;
  for (;;) {
    // Built anew in each round, since a renewal replaces m_token. Further headers are joined by a
    // line break, with none at the end.
    std::string all = std::string("Authorization: Bearer ") + m_token.GetText();
    if (!headers.empty()) all += "\r\n" + headers;
    const int r = LCloudRequestRetried(job, retry, method, url, all.c_str(), body, answer, timeoutMs);
    if (r != 0 || answer->status != 401 || renewed || m_refreshToken.IsEmpty()) return r;
    renewed = true;
    const int renewal = RenewToken(job);
    if (renewal != 0) return renewal == 1 ? 1 : 0;  // the 401 stands
  }
}

// Asks the service for the account, which also tests the sign-in. The state is 2 when the sign-in
// is missing or refused and 1 when the service gave another failing answer. It stays 0 both on
// success and when no answer came, so a caller needs the return value to tell those two apart.
int DropboxUploadService::RequestAccountInfo(LProcessInterface& job, LStringLongTemplate<char>& response,
                                             int32_t* state) {
  response.Empty();
  if (state) *state = 0;
  job.SetStatus("Request Account Information", 0);
  job.SetStatus("Preparing request...", 1);
  job.SetProgress(0);
  if (m_token.IsEmpty()) {
    if (state) *state = 2;
    return 2;
  }
  LStringLongTemplate<char> url;
  LCloudMakeUrl(LCloudEndpoint::DropboxApi, "/2/users/get_current_account", url);
  LCloudAnswer answer;
  const int r = Exchange(job, "POST", url.GetText(), "", {}, &answer, 40000);
  if (r != 0) {
    // The way to the service failed (a refused certificate among others):
    // the sign-in was not judged, and the job hears why.
    LCloudReportFailure(job, "The Dropbox account could not be checked.", r, answer);
    return r;
  }
  response = answer.body.GetText();
  if (answer.status >= 200 && answer.status <= 299) {
    job.SetStatus("Request completed", 1);
    job.SetProgress(1.0);
    return 0;
  }
  // Only 401 and 403 speak about the sign-in. A 500, for example, gives state 1, so a fault of the
  // service is not taken for a refused sign-in.
  const bool refused = answer.status == 401 || answer.status == 403;
  if (state) *state = refused ? 2 : 1;
  // A refused sign-in is the caller's to word; any other answer says why.
  if (!refused) LCloudReportFailure(job, "The Dropbox account could not be checked.", 0, answer);
  return 2;
}

int DropboxUploadService::CheckAuthorization(LProcessInterface& job, int32_t* state, int32_t access) {
  (void)access;
  LStringLongTemplate<char> scratch;
  return RequestAccountInfo(job, scratch, state);
}

// Runs the whole sign-in: makes a fresh request with state and code verifier, sends the user to
// the consent page, takes the code from the redirect and trades it for tokens. Closing or refusing
// the page is a stop (1) and sets no error; failures return 2.
int DropboxUploadService::Authorize(LProcessInterface& job, int32_t access) {
  (void)access;
  LStringLongTemplate<char> appKey;
  if (!LCloudGetCredential(LCloudCredential::DropboxAppKey, appKey)) {
    job.SetError(kLCloudNotAvailable);
    return 2;
  }
  LOAuth2Request request;
  if (!LOAuth2RequestMake(&request)) {
    job.SetError("Couldn't authorize application.");
    return 2;
  }
  // Must exist before the browser is opened, because the redirect is delivered to it.
  LRedirectWaiter waiter(kRedirectName);
  LStringLongTemplate<char> url;
  // The query's fixed beginning is passed as part of the path, so that the encoded app key can
  // follow "client_id=" directly.
  LCloudMakeUrl(LCloudEndpoint::DropboxWeb, "/oauth2/authorize?response_type=code&client_id=", url);
  LCloudPercentEncode(appKey.GetText(), url);
  url.Append("&redirect_uri=kov.movra:dropboxauth&code_challenge=");
  url.Append(request.challenge);
  // The page receives only the S256 challenge; the verifier it was made from goes out later with
  // the code. Offline access asks for a refresh token, without which RenewToken has nothing to
  // work with.
  url.Append("&code_challenge_method=S256&token_access_type=offline&state=");
  url.Append(request.state);
  const int r = LAuthorizeInBrowser(waiter, job, url.GetText());
  if (r == 1) return 1;
  if (r != 0) {
    job.SetError("Couldn't authorize application.");
    return 2;
  }
  const LStringLongTemplate<char> delivered = waiter.GetReceivedUrl();
  // Copied beforehand because LOAuth2TakeRedirectCode gets the request by pointer, while the
  // refusal check below compares with the state that was sent.
  const std::string expectedState = request.state;
  LStringLongTemplate<char> code;
  const char* reason = nullptr;
  if (!LOAuth2TakeRedirectCode(&request, delivered.GetText(), kRedirectName, code, &reason)) {
    // The user refused on the page of this sign-in.
    if (strcmp(reason, kLOAuth2NoCode) == 0 && strstr(delivered.GetText(), "access_denied") &&
        strstr(delivered.GetText(), ("state=" + expectedState).c_str()))
      return 1;
    job.SetError(reason);
    return 2;
  }
  LStringLongTemplate<char> fields;
  fields.Append("grant_type=authorization_code&code=");
  LCloudPercentEncode(code.GetText(), fields);
  // OAuth wants the same redirect URI here as on the consent page. This is a form body, so its
  // colon is written as %3A; decoded, both are equal. The verifier lets the service match this
  // post with the challenge it saw before.
  fields.Append("&redirect_uri=kov.movra%3Adropboxauth&code_verifier=");
  fields.Append(request.verifier);
  job.SetStatus("Requesting access token", 0);
  LCloudAnswer answer;
  const int posted = PostTokenForm(job, fields, appKey, &answer);
  if (posted != 0) {
    if (posted == 2) job.SetError("Unable to post authorization request.");
    return posted;
  }
  if (answer.status < 200 || answer.status > 299) {
    LCloudReportFailure(job, "Couldn't parse access token from response.", 0, answer);
    return 2;
  }
  const int stored = StoreTokens(job, answer.body, false);
  // For a result of 3 StoreTokens has already told the job why, so its text is not overwritten
  // here.
  if (stored == 2) job.SetError("Couldn't parse access token from response.");
  return stored == 0 ? 0 : 2;
}

// Clears the members as well as the settings: with only the items deleted, this object would go on
// using its tokens until the next LoadToken.
void DropboxUploadService::SignOut() {
  m_token.Empty();
  m_refreshToken.Empty();
  m_expires = 0;
  LUserSettingDeleteItem(kSection, "Token");
  LUserSettingDeleteItem(kSection, "RefreshToken");
  LUserSettingDeleteItem(kSection, "TokenExpires");
}

// Posts a JSON argument to the API host. Any status outside 200 to 299 gives 2, but body and
// status are still filled, which lets FindFile tell "not found" from other refusals. A status of 0
// means that no answer was received.
int DropboxUploadService::Call(LProcessInterface& job, const char* path, const std::string& json,
                               LStringLongTemplate<char>& body, int* status) {
  body.Empty();
  *status = 0;
  if (m_token.IsEmpty()) return 2;
  LStringLongTemplate<char> url;
  LCloudMakeUrl(LCloudEndpoint::DropboxApi, path, url);
  std::vector<LCloudBodyPiece> pieces(1);
  // The piece points into the caller's string and does not own it; the string outlives the request
  // because Exchange returns only when it is over.
  pieces[0].data = json.data();
  pieces[0].length = json.size();
  LCloudAnswer answer;
  const int r =
      Exchange(job, "POST", url.GetText(), "Content-Type: application/json", pieces, &answer, kLCloudCallDeadlineMs);
  if (r != 0) return r;
  *status = answer.status;
  body = answer.body.GetText();
  return answer.status >= 200 && answer.status <= 299 ? 0 : 2;
}

// Opens and locks the file, then picks the way to send it by its size. The descriptor, not the
// path, is passed on, so the file that was locked and measured is the one that is sent.
int DropboxUploadService::UploadFile(LProcessInterface& job, const char* path, const char* localPath, char* pageLink,
                                     bool replace, const char* revision) {
  (void)pageLink;
  job.SetStatus("Upload File", 0);
  job.SetStatus("Preparing upload...", 1);
  job.SetProgress(0);
  if (m_token.IsEmpty()) {
    job.SetError("Not signed in to Dropbox. Please sign in again.");
    return 2;
  }
  const int fd = open(localPath ? localPath : "", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    job.SetErrorF("The file to upload could not be opened: %s", localPath ? localPath : "");
    return 2;
  }
  // Closes the descriptor on every return below, which also gives up the lock.
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat info;
  // A shared lock admits other readers but not a program holding the file exclusively. The size is
  // taken only once the lock is held, so that a writer respecting the lock cannot change it
  // afterwards.
  if (flocktimed(fd, LOCK_SH | LOCK_NB, 3000) != 0 || fstat(fd, &info) != 0) {
    job.SetErrorF("The file to upload is in use by another program: %s", localPath);
    return 2;
  }
  const uint64_t size = uint64_t(info.st_size);
  // A file of exactly m_chunkSize bytes still goes in one request. UploadSession relies on a size
  // above that, which is also what keeps its divisions by size away from zero.
  const int r = size > m_chunkSize ? UploadSession(job, path, replace, revision, fd, size)
                                   : UploadSingle(job, path, localPath, replace, revision, fd, size);
  if (r == 0) {
    job.SetStatus("Upload completed", 1);
    job.SetProgress(1.0);
  }
  return r;
}

namespace {

constexpr const char* kUploadFailed = "The file could not be uploaded to Dropbox.";

bool CorrectOffset(const LStringLongTemplate<char>& body, uint64_t* offset) {
  return LDropboxCorrectOffset(body.GetText(), offset);
}

}  // namespace

// Turns a failed exchange into the job's error and the last error of the service. A stop passes
// through without a message. With r at 0 the service did answer, so its error summary is kept;
// otherwise the text of the failed connection is.
int DropboxUploadService::ReportUploadFailure(LProcessInterface& job, int r, const LCloudAnswer& answer) {
  if (r == 1) return 1;
  LUploadServiceSetLastError(this, r == 0 ? ErrorSummary(answer.body).c_str() : answer.failure.GetText());
  // Exchange has already tried to renew where it could, so a 401 here needs a new sign-in; the
  // reason of a failed renewal is added when there is one.
  if (r == 0 && answer.status == 401)
    job.SetErrorF("%s\n\nDropbox refused the sign-in (401). Please sign in to Dropbox again.%s%s", kUploadFailed,
                  m_renewFailure.empty() ? "" : "\nThe renewal failed: ", m_renewFailure.c_str());
  else
    LCloudReportFailure(job, kUploadFailed, r, answer);
  return 2;
}

int DropboxUploadService::UploadSingle(LProcessInterface& job, const char* path, const char* localPath, bool replace,
                                       const char* revision, int fd, uint64_t size) {
  (void)localPath;
  const std::string arg = "{\"path\":" + LCloudJsonQuote(Path(path)) + "," + Mode(replace, revision) + "}";
  const std::string headers = "Dropbox-API-Arg: " + arg + "\r\nContent-Type: application/octet-stream";
  LStringLongTemplate<char> url;
  LCloudMakeUrl(LCloudEndpoint::DropboxContent, "/2/files/upload", url);
  std::vector<LCloudBodyPiece> body(1);
  // The piece names the open file and a length, so the file is not read into memory here. The
  // deadline is derived from the body to be sent.
  body[0].fd = fd;
  body[0].length = size;
  LCloudAnswer answer;
  const int r = Exchange(job, "POST", url.GetText(), headers, body, &answer, LCloudTransferDeadlineMs(body));
  if (r == 0 && answer.status >= 200 && answer.status <= 299) return 0;
  return ReportUploadFailure(job, r, answer);
}

// Sends a large file in chunks. With a chunk size of 4 and a size of 10, start sends bytes 0 to 3,
// append 4 to 7 and finish the last 2 together with the target path. With a size of 8 there is no
// append: after start the remaining 4 fit in finish. The file appears at its path only through
// finish.
int DropboxUploadService::UploadSession(LProcessInterface& job, const char* path, bool replace, const char* revision,
                                        int fd, uint64_t size) {
  uint64_t offset = 0;
  std::string session;
  // Offsets the session named that did not move the upload on.
  int jumps = 0;
  for (;;) {
    if (job.IsToStop()) return 1;
    // Start (no session yet), append, or finish with what is left.
    const int step = session.empty() ? 0 : size - offset <= m_chunkSize ? 2 : 1;
    std::string arg, endpoint;
    // Names the session and how many bytes it should already hold; the service answers 409 if it
    // holds another number. In the start step it is built but not sent.
    const std::string cursor =
        "{\"session_id\":" + LCloudJsonQuote(session) + ",\"offset\":" + std::to_string(offset) + "}";
    if (step == 0) {
      arg = "{\"close\":false}";
      endpoint = "/2/files/upload_session/start";
    } else if (step == 1) {
      arg = "{\"cursor\":" + cursor + ",\"close\":false}";
      endpoint = "/2/files/upload_session/append_v2";
    } else {
      std::string mode = Mode(replace, revision);
      // Mode leaves autorename out when replacing, so it is added here.
      if (replace) mode += ",\"autorename\":false";
      arg = "{\"cursor\":" + cursor + ",\"commit\":{\"path\":" + LCloudJsonQuote(Path(path)) + "," + mode +
            ",\"mute\":false}}";
      endpoint = "/2/files/upload_session/finish";
    }
    const std::string headers = "Dropbox-API-Arg: " + arg + "\r\nContent-Type: application/octet-stream";
    LStringLongTemplate<char> url;
    LCloudMakeUrl(LCloudEndpoint::DropboxContent, endpoint.c_str(), url);
    std::vector<LCloudBodyPiece> body(1);
    body[0].fd = fd;
    body[0].offset = offset;
    // Cannot wrap below zero, since offset stays within size. If a corrected offset equals size,
    // the length is 0 and finish only commits what the session holds.
    body[0].length = std::min(size - offset, m_chunkSize);
    // Maps the chunk's own progress onto its share of the file: with a size of 10, the chunk at
    // offset 4 with 4 bytes covers 0.4 to 0.8.
    LProcessInterfaceSubRange chunkJob(&job, double(offset) / double(size), double(body[0].length) / double(size));
    LCloudAnswer answer;
    const int r = Exchange(chunkJob, "POST", url.GetText(), headers, body, &answer, LCloudTransferDeadlineMs(body));
    uint64_t correct = 0;
    // A start has no session whose offset could be corrected, so its 409 is an ordinary failure.
    if (r == 0 && answer.status == 409 && step != 0 && CorrectOffset(answer.body, &correct)) {
      // The session holds another length than sent (part of a broken
      // chunk arrived, or an answer was lost): go on from there.
      if (correct > size || (correct <= offset && ++jumps > kLCloudRetryMaxTries)) return ReportUploadFailure(job, 0, answer);
      // An offset beyond the one sent is real progress and clears the count. If 4 was sent and the
      // session holds 6, the upload goes on from 6; offsets at or below 4 are accepted only
      // kLCloudRetryMaxTries times in a row, so the loop cannot run forever.
      if (correct > offset) jumps = 0;
      offset = correct;
      job.SetProgress(double(offset) / double(size));
      continue;
    }
    if (r != 0 || answer.status < 200 || answer.status > 299) return ReportUploadFailure(job, r, answer);
    if (step == 2) return 0;
    // Only the answer to start carries the session id. Once it is set, the choice of step at the
    // top of the loop no longer picks start.
    if (step == 0) {
      LJsonValue json;
      LJsonParseContext context;
      const int parsed = LJsonParseDocument(context, job, json, answer.body.GetText());
      if (parsed != 0) return parsed;
      const LJsonValue* id = json.GetMemberValue("session_id");
      if (!id || !*id->GetString()) {
        job.SetErrorF("%s\n\nDropbox named no upload session.", kUploadFailed);
        return 2;
      }
      session = std::string(id->GetString()).substr(0, 259);
    }
    // Moves on only after the chunk was accepted. The start request carries data as well, so its
    // bytes count too.
    offset += body[0].length;
    jumps = 0;
    job.SetProgress(double(offset) / double(size));
  }
}

// Fetches a file, or one revision of it, into localPath. The request goes straight to
// LHttpGetToFile and not through Exchange, so the Authorization header is put together here.
int DropboxUploadService::DownloadFile(LProcessInterface& job, const char* path, const char* localPath,
                                       const void* unused, const char* revision) {
  (void)unused;
  job.SetStatus("Download File", 0);
  job.SetStatus("Preparing request...", 1);
  job.SetProgress(0);
  if (m_token.IsEmpty()) return 2;
  // A revision is addressed as "rev:" plus its id and takes the place of the path, which is then
  // not used.
  const std::string target = revision && *revision ? "rev:" + std::string(revision) : Path(path);
  const LWebText headers((std::string("Authorization: Bearer ") + m_token.GetText() +
                          "\r\nDropbox-API-Arg: {\"path\":" + LCloudJsonQuote(target) + "}")
                             .c_str());
  LStringLongTemplate<char> url;
  LCloudMakeUrl(LCloudEndpoint::DropboxContent, "/2/files/download", url);
  const int r = LHttpGetToFile(job, url.GetText(), nullptr, &headers, localPath, false);
  if (r == 0) {
    job.SetStatus("Download completed", 1);
    job.SetProgress(1.0);
  }
  return r;
}

int DropboxUploadService::DeleteFile(LProcessInterface& job, const char* path) {
  job.SetStatus("Delete File", 0);
  job.SetStatus("Preparing request...", 1);
  job.SetProgress(0);
  LStringLongTemplate<char> body;
  int status = 0;
  const int r = Call(job, "/2/files/delete", "{\"path\":" + LCloudJsonQuote(Path(path)) + "}", body, &status);
  if (r == 0) {
    job.SetStatus("Request completed", 1);
    job.SetProgress(1.0);
  }
  return r;
}

// Fetches the entry's description into answer. Deleted entries are asked for as well: they come
// back as a success with the tag "deleted", which FindFile turns into "not found".
int DropboxUploadService::GetMetadata(LProcessInterface& job, const char* path, LStringLongTemplate<char>& answer,
                                      int* status) {
  job.SetStatus("Request File/Directory Information", 0);
  job.SetStatus("Preparing request...", 1);
  job.SetProgress(0);
  int scratch = 0;
  // Lets callers that do not need the status leave it out, since Call writes to it
  // unconditionally.
  if (!status) status = &scratch;
  const int r = Call(job, "/2/files/get_metadata",
                     "{\"path\":" + LCloudJsonQuote(Path(path)) + ",\"include_deleted\":true}", answer, status);
  if (r == 0) {
    job.SetStatus("Request completed", 1);
    job.SetProgress(1.0);
  }
  return r;
}

// Returns 0 when the entry exists and kLUploadServiceNotFound when it is surely absent. Other
// results leave the question open and must not be read as absence.
int DropboxUploadService::FindFile(LProcessInterface& job, const char* path) {
  LStringLongTemplate<char> answer;
  LProcessInterfaceSubRange request(&job, 0, 0.9);
  int status = 0;
  const int r = GetMetadata(request, path, answer, &status);
  // Only the service's own "not found" (a 409 whose summary says so) means
  // absent; any other refusal leaves the answer unknown.
  if (r == 2 && status == 409 && ErrorSummary(answer).rfind("path/not_found/", 0) == 0) return kLUploadServiceNotFound;
  if (r != 0) return r;
  LJsonValue json;
  LJsonParseContext context;
  const int parsed = LJsonParseDocument(context, job, json, answer.GetText());
  if (parsed != 0) return parsed;
  const LJsonValue* tag = json.GetMemberValue(".tag");
  return tag && strcasecmp(tag->GetString(), "deleted") == 0 ? kLUploadServiceNotFound : 0;
}

int DropboxUploadService::FindFolder(LProcessInterface& job, const char* path) { return FindFile(job, path); }

// Replaces the caller's list with the entries of a folder, gathered over as many pages as the
// service sends. The list passed in is freed at once, so *items must be null or a valid list. It
// is set only when every page was read; on a failure or stop it stays null.
int DropboxUploadService::ListFolder(LProcessInterface& job, const char* path, LUploadServiceItem** items) {
  LUploadServiceItemFreeList(*items);
  *items = nullptr;
  job.SetProgressIndeterminateOn();
  LUploadServiceItem* first = nullptr;
  // Points at the link to be filled next, which appends each item without a special case for the
  // first and keeps the service's order.
  LUploadServiceItem** last = &first;
  std::string endpoint = "/2/files/list_folder", arg = "{\"path\":" + LCloudJsonQuote(Path(path)) + "}";
  int r = 0;
  for (;;) {
    LStringLongTemplate<char> body;
    int status = 0;
    r = Call(job, endpoint.c_str(), arg, body, &status);
    if (r != 0) break;
    LJsonValue json;
    LJsonParseContext context;
    r = LJsonParseDocument(context, job, json, body.GetText());
    if (r != 0) break;
    const LJsonValue* entries = json.GetMemberValue("entries");
    if (!entries || entries->type != LJsonTypeArray) {
      r = 2;
      break;
    }
    for (uint64_t i = 0; i < entries->GetElementCount() && r == 0; ++i) {
      if (job.IsToStop()) {
        r = 1;
        break;
      }
      const LJsonValue* e = entries->GetElement(i);
      const LJsonValue* tag = e->GetMemberValue(".tag");
      const LJsonValue* name = e->GetMemberValue("name");
      const LJsonValue* display = e->GetMemberValue("path_display");
      const LJsonValue* size = e->GetMemberValue("size");
      const bool isFolder = tag && strcmp(tag->GetString(), "folder") == 0;
      const bool isFile = tag && strcmp(tag->GetString(), "file") == 0;
      // Entries of another kind, such as deleted ones, and those without a name or path are passed
      // over without failing the listing.
      if ((!isFolder && !isFile) || !name || !*name->GetString() || !display || !*display->GetString()) continue;
      if (isFile && (!size || size->type != LJsonTypeNumber)) continue;
      auto* item = new LUploadServiceItem;
      // Folders have no size and get 0. A negative number is raised to 0 before the cast, which
      // would otherwise make it a huge size.
      const int64_t bytes = isFile ? size->GetInteger() : 0;
      LUploadServiceItemInit(item, name->GetString(), display->GetString(), isFolder,
                             uint64_t(std::max<int64_t>(bytes, 0)));
      *last = item;
      last = &item->next;
    }
    if (r != 0) break;
    const LJsonValue* more = json.GetMemberValue("has_more");
    if (!more || !more->GetBoolean()) break;
    const LJsonValue* cursor = json.GetMemberValue("cursor");
    // More entries were announced but cannot be asked for. That is a failure, as a shortened list
    // would look complete.
    if (!cursor || cursor->type != LJsonTypeString || !*cursor->GetString()) {
      r = 2;
      break;
    }
    endpoint = "/2/files/list_folder/continue";
    // The cursor stands for the folder and the position in it, so the path is not sent again.
    arg = "{\"cursor\":" + LCloudJsonQuote(cursor->GetString()) + "}";
  }
  job.SetProgressIndeterminateOff();
  if (r != 0) {
    LUploadServiceItemFreeList(first);
    return r;
  }
  *items = first;
  return 0;
}

// Runs a request that changes something and whose answer matters only for its errors. A body with
// an error summary counts as failed even when the status was a success.
int DropboxUploadService::Change(LProcessInterface& job, const char* status, const char* endpoint,
                                 const std::string& json) {
  job.SetStatus(status, 0);
  job.SetProgress(0);
  LStringLongTemplate<char> body;
  int code = 0;
  const int r = Call(job, endpoint, json, body, &code);
  if (r != 0) return r;
  const std::string summary = ErrorSummary(body);
  if (!summary.empty()) {
    job.SetError(summary.c_str());
    return 2;
  }
  return 0;
}

int DropboxUploadService::CopyFile(LProcessInterface& job, const char* from, const char* to) {
  return Change(job, "Copying file", "/2/files/copy_v2",
                "{\"from_path\":" + LCloudJsonQuote(Path(from)) + ",\"to_path\":" + LCloudJsonQuote(Path(to)) + "}");
}

int DropboxUploadService::MoveFile(LProcessInterface& job, const char* from, const char* to) {
  return Change(job, "Moving file", "/2/files/move_v2",
                "{\"from_path\":" + LCloudJsonQuote(Path(from)) + ",\"to_path\":" + LCloudJsonQuote(Path(to)) + "}");
}

// Dropbox moves files and folders through the same endpoint.
int DropboxUploadService::MoveFolder(LProcessInterface& job, const char* from, const char* to) {
  return MoveFile(job, from, to);
}

int DropboxUploadService::CreateFolder(LProcessInterface& job, const char* path) {
  return Change(job, "Creating folder", "/2/files/create_folder_v2", "{\"path\":" + LCloudJsonQuote(Path(path)) + "}");
}

// Creates a link to the path and writes it to link, which must have room for 260 bytes. It is
// emptied first, so it holds an empty string after a failure; a longer URL is cut to 259
// characters and the closing zero.
int DropboxUploadService::GetShareLink(LProcessInterface& job, const char* path, char* link) {
  job.SetProgressIndeterminateOn();
  link[0] = 0;
  LStringLongTemplate<char> body;
  int status = 0;
  int r = Call(job, "/2/sharing/create_shared_link_with_settings", "{\"path\":" + LCloudJsonQuote(Path(path)) + "}",
               body, &status);
  if (r == 0) {
    LJsonValue json;
    LJsonParseContext context;
    r = LJsonParseDocument(context, job, json, body.GetText());
    const LJsonValue* url = r == 0 ? json.GetMemberValue("url") : nullptr;
    // The checks of r keep url from being used when parsing failed.
    if (r == 0 && (!url || !ErrorSummary(body).empty())) r = 2;
    if (r == 0) snprintf(link, 260, "%s", url->GetString());
  }
  job.SetProgressIndeterminateOff();
  return r;
}

// Sends a call and parses its answer into json. Beyond Call's own results, an answer that parses
// but has an error summary gives 2, so after a 0 the caller can go straight to the members it
// needs.
int DropboxUploadService::Read(LProcessInterface& job, const char* endpoint, const std::string& arg,
                               LStringLongTemplate<char>& body, LJsonValue& json) {
  int status = 0;
  int r = Call(job, endpoint, arg, body, &status);
  if (r != 0) return r;
  LJsonParseContext context;
  r = LJsonParseDocument(context, job, json, body.GetText());
  if (r != 0) return r;
  return *Text(json.GetMemberValue("error_summary")) ? 2 : 0;
}

// Lists shared folders that the user may edit but has not yet added, in the same manner as
// ListFolder: *items is freed first and set only after a full run.
int DropboxUploadService::ListSharedWithMe(LProcessInterface& job, LUploadServiceItem** items) {
  LUploadServiceItemFreeList(*items);
  *items = nullptr;
  job.SetProgressIndeterminateOn();
  LUploadServiceItem* first = nullptr;
  LUploadServiceItem** last = &first;
  std::string endpoint = "/2/sharing/list_folders", arg = "{\"limit\":100}";
  int r = 0;
  for (;;) {
    LStringLongTemplate<char> body;
    LJsonValue json;
    r = Read(job, endpoint.c_str(), arg, body, json);
    if (r != 0) break;
    const LJsonValue* entries = json.GetMemberValue("entries");
    if (!entries || entries->type != LJsonTypeArray) {
      r = 2;
      break;
    }
    for (uint64_t i = 0; i < entries->GetElementCount(); ++i) {
      if (job.IsToStop()) {
        r = 1;
        break;
      }
      const LJsonValue* e = entries->GetElement(i);
      const LJsonValue* access = e->GetMemberValue("access_type");
      // Only folders the user may change, and not those already in the
      // user's own tree.
      if (!access || strcmp(Text(access->GetMemberValue(".tag")), "editor") != 0) continue;
      if (*Text(e->GetMemberValue("path_lower"))) continue;
      const char* name = Text(e->GetMemberValue("name"));
      const char* id = Text(e->GetMemberValue("shared_folder_id"));
      if (!*name || !*id) continue;
      auto* item = new LUploadServiceItem;
      // The path stays empty because the folder is not in the user's tree yet; AddSharedFolder
      // uses the id to mount it.
      LUploadServiceItemInitWithId(item, name, "", true, 0, id);
      *last = item;
      last = &item->next;
    }
    if (r != 0) break;
    const char* cursor = Text(json.GetMemberValue("cursor"));
    // Here the cursor alone tells whether there are more pages: a missing or empty one ends the
    // list.
    if (!*cursor) break;
    endpoint = "/2/sharing/list_folders/continue";
    arg = "{\"cursor\":" + LCloudJsonQuote(cursor) + "}";
  }
  job.SetProgressIndeterminateOff();
  if (r != 0) {
    LUploadServiceItemFreeList(first);
    return r;
  }
  *items = first;
  return 0;
}

int DropboxUploadService::ListSharedWithMeWithProperty(LProcessInterface& job, LUploadServiceItem** items,
                                                       const char* key, const char* value) {
  (void)key;
  (void)value;
  return ListSharedWithMe(job, items);
}

// Reads the id under which a folder is shared from its metadata. The id is cleared first and is
// set only when this returns 0, which ShareFolder relies on. A folder that is not shared gives 2.
int DropboxUploadService::GetSharedFolderId(LProcessInterface& job, const char* path, std::string& id) {
  id.clear();
  LStringLongTemplate<char> body;
  int r = 0;
  {
    LProcessInterfaceSubRange request(&job, 0, 0.5);
    r = GetMetadata(request, path, body);
  }
  if (r != 0) return r;
  LProcessInterfaceSubRange reading(&job, 0.5, 0.5);
  LJsonValue json;
  LJsonParseContext context;
  r = LJsonParseDocument(context, reading, json, body.GetText());
  if (r != 0) return r;
  if (*Text(json.GetMemberValue("error_summary"))) return 2;
  const LJsonValue* sharing = json.GetMemberValue("sharing_info");
  if (!sharing || sharing->type != LJsonTypeObject) return 2;
  id = Text(sharing->GetMemberValue("shared_folder_id"));
  return id.empty() ? 2 : 0;
}

// Invites a person by email to a folder. A folder that has no shared id yet is shared first, since
// members are added to an id and not to a path.
int DropboxUploadService::ShareFolder(LProcessInterface& job, const char* path, const char* email, const char* message,
                                      bool readOnly) {
  std::string id;
  {
    LProcessInterfaceSubRange step(&job, 0, 0.1);
    // Any other answer than a stop counts only through the id: none means
    // the folder is not shared yet.
    if (GetSharedFolderId(step, path, id) == 1) return 1;
  }
  if (id.empty()) {
    LProcessInterfaceSubRange step(&job, 0, 0.1);
    step.SetStatus(("Sharing folder \"" + FolderName(path) + "\" to \"" + (email ? email : "") + "\"").c_str(), 0);
    LStringLongTemplate<char> body;
    LJsonValue json;
    const int r = Read(step, "/2/sharing/share_folder", "{\"path\":" + LCloudJsonQuote(Path(path)) + "}", body, json);
    if (r != 0) return r;
    id = Text(json.GetMemberValue("shared_folder_id"));
    // Without an id there is nothing to which the member could be added.
    if (id.empty()) return 2;
  }
  LProcessInterfaceSubRange step(&job, 0.6, 0.4);
  LStringLongTemplate<char> body;
  LJsonValue json;
  return Read(step, "/2/sharing/add_folder_member",
              "{\"shared_folder_id\":" + LCloudJsonQuote(id) +
                  ",\"custom_message\":" + LCloudJsonQuote(message ? message : "") +
                  ",\"members\":[{\"member\":{\".tag\":\"email\",\"email\":" + LCloudJsonQuote(email ? email : "") +
                  "},\"access_level\":\"" + (readOnly ? "viewer" : "editor") + "\"}]}",
              body, json);
}

// Takes one person off a shared folder. Unlike ShareFolder, it ends with the lookup's failure if
// the folder has no shared id, as there is no member to remove.
int DropboxUploadService::UnshareFolder(LProcessInterface& job, const char* path, const char* email) {
  job.SetStatus(("Unsharing folder " + FolderName(path) + " from " + (email ? email : "")).c_str(), 0);
  std::string id;
  {
    LProcessInterfaceSubRange step(&job, 0, 0.33);
    const int r = GetSharedFolderId(step, path, id);
    if (r != 0) return r;
  }
  LProcessInterfaceSubRange step(&job, 0.33, 0.67);
  LStringLongTemplate<char> body;
  LJsonValue json;
  return Read(step, "/2/sharing/remove_folder_member",
              "{\"shared_folder_id\":" + LCloudJsonQuote(id) + ",\"member\":{\".tag\":\"email\",\"email\":" +
                  LCloudJsonQuote(email ? email : "") + "},\"leave_a_copy\":false}",
              body, json);
}

// Mounts a folder found by ListSharedWithMe and then moves it to target. The order matters: the
// folder has a path that can be moved only once it is mounted.
int DropboxUploadService::AddSharedFolder(LProcessInterface& job, const LUploadServiceItem* item, const char* target) {
  if (!item) return 2;
  {
    LProcessInterfaceSubRange step(&job, 0, 0.5);
    step.SetStatus("Mounting folder", 0);
    LStringLongTemplate<char> body;
    LJsonValue json;
    const int r =
        Read(step, "/2/sharing/mount_folder", "{\"shared_folder_id\":" + LCloudJsonQuote(item->id) + "}", body, json);
    if (r != 0) return r;
  }
  // A mounted folder lies at the top of the user's tree under its name.
  return MoveFolder(job, (std::string("/") + item->name).c_str(), target);
}

// Adds the members of a shared folder to the caller's list, page by page. If the id cannot be
// found, the loop is skipped and the lookup's result is returned.
int DropboxUploadService::ListFolderMembers(LProcessInterface& job, const char* path, LUploadServiceMember** members) {
  job.SetProgressIndeterminateOn();
  std::string id;
  int r = GetSharedFolderId(job, path, id);
  std::string endpoint = "/2/sharing/list_folder_members",
              arg = "{\"shared_folder_id\":" + LCloudJsonQuote(id) + ",\"limit\":1000}";
  while (r == 0) {
    LStringLongTemplate<char> body;
    LJsonValue json;
    r = Read(job, endpoint.c_str(), arg, body, json);
    if (r != 0) break;
    // People with an account, then those invited, each listed once.
    for (const auto& [list, person] : {std::pair{"users", "user"}, std::pair{"invitees", "invitee"}}) {
      const LJsonValue* entries = json.GetMemberValue(list);
      // A page may lack either list; a missing one, or one that is not an array, counts as empty.
      for (uint64_t i = 0; entries && entries->type == LJsonTypeArray && i < entries->GetElementCount(); ++i) {
        const LJsonValue* e = entries->GetElement(i);
        const LJsonValue* access = e->GetMemberValue("access_type");
        const LJsonValue* who = e->GetMemberValue(person);
        if (!access || !*Text(access->GetMemberValue(".tag")) || !who || !*Text(who->GetMemberValue("email"))) continue;
        auto* member = new LUploadServiceMember;
        // The address lies in the nested person object, but the access level belongs to the entry
        // around it, so AccessLevel gets e and not who.
        LUploadServiceMemberInit(member, Text(who->GetMemberValue("email")), AccessLevel(e));
        LUploadServiceMemberInsertSorted(members, member);
      }
    }
    const char* cursor = Text(json.GetMemberValue("cursor"));
    if (!*cursor) break;
    endpoint = "/2/sharing/list_folder_members/continue";
    arg = "{\"cursor\":" + LCloudJsonQuote(cursor) + "}";
  }
  job.SetProgressIndeterminateOff();
  return r;
}
