/*
 * Signs a user in to Flickr with OAuth 1.0 and uploads one photo or video. FlickrAuthorize runs
 * the sign-in in a fixed order: a request token, the user's consent in the browser, then the
 * exchange for an access token, which ends up in the FlickrClient. FlickrUploadFile does not take
 * that client; the caller passes the token, its secret and the user id in the request, and a
 * client made on the spot supplies only the API key and secret. The job functions share one set of
 * results: 0 for success, 1 for a cancelled job, which sets no error here, and 2 for a failure.
 */
#include "net/flickr.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/text/query_string.h"
#include "core/text/xml.h"
#include "core/threads/process_interface.h"
#include "net/cloud_request.h"
#include "net/cloud_retry.h"
#include "net/cloud_settings.h"
#include "net/oauth1.h"
#include "net/url_scheme.h"

namespace {

// One text serves the separators of the form fields, the file part, the closing line and the
// Content-Type header. The receiver splits the body on it, so these places must agree and the text
// must not occur in the uploaded data.
constexpr const char* kBoundary = "qhzmvkbtrxwypcnsdfjglaoeiuqhzmvk";

// Longer text is cut to 259 bytes and null gives an empty string, so a value that must stay whole
// has to be checked before it comes here.
void Copy259(char* out, const char* text) { snprintf(out, 260, "%s", text ? text : ""); }
// A credential goes whole into its 260 bytes or not at all (then the
// service is not available), never shortened.
void CopyWhole(char* out, const char* text) { Copy259(out, text && strlen(text) <= 259 ? text : ""); }

// A signed GET of the OAuth endpoints; the answer's body in answer.
int SignedGet(FlickrClient* client, LProcessInterface& job, const char* requestToken, const char* requestSecret,
              const std::string& url, LCloudAnswer& answer) {
  // The request-token call has no token yet and passes empty strings for both; the access-token
  // call signs with the request token and its secret.
  LOAuth1Credentials credentials;
  Copy259(credentials.consumerKey, client->consumerKey);
  Copy259(credentials.consumerSecret, client->consumerSecret);
  Copy259(credentials.token, requestToken);
  Copy259(credentials.tokenSecret, requestSecret);
  LStringLongTemplate<char> header;
  LOAuth1AuthorizationHeader(credentials, &header, "GET", url.c_str(), "", "HMAC-SHA1", "");
  const int r = LCloudRequestText(job, "GET", url.c_str(), header.GetText(), nullptr, &answer, kLCloudTokenDeadlineMs);
  if (r != 0) return r;
  // An answer with another status counts as a failure here, so callers read the body only after a
  // 200.
  return answer.status == 200 ? 0 : 2;
}

// The last dot decides, without regard to case: "CLIP.MP4" gives video/mp4. A name with no dot or
// an unlisted extension gets the general binary type.
const char* MimeType(const char* name) {
  const char* dot = strrchr(name, '.');
  static const struct {
    const char* extension;
    const char* type;
  } kTypes[] = {{".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},     {".png", "image/png"},  {".gif", "image/gif"},
                {".mp4", "video/mp4"},  {".mov", "video/quicktime"}, {".m4v", "video/x-m4v"}};
  for (const auto& t : kTypes)
    if (dot && strcasecmp(dot, t.extension) == 0) return t.type;
  return "application/octet-stream";
}

}  // namespace

// Resets the whole client first, so an earlier token, user id and permission are gone. Key and
// secret are chosen separately: a null one comes from the settings, while an empty string is taken
// as given and leaves the field empty. Callers detect a missing credential by that empty field.
void FlickrClientInit(FlickrClient* client, const char* consumerKey, const char* consumerSecret) {
  *client = FlickrClient();
  LStringLongTemplate<char> value;
  if (consumerKey) {
    CopyWhole(client->consumerKey, consumerKey);
  } else if (LCloudGetCredential(LCloudCredential::FlickrApiKey, value)) {
    CopyWhole(client->consumerKey, value.GetText());
  }
  if (consumerSecret) {
    CopyWhole(client->consumerSecret, consumerSecret);
  } else if (LCloudGetCredential(LCloudCredential::FlickrApiSecret, value)) {
    CopyWhole(client->consumerSecret, value.GetText());
  }
}

// Walks the answer pair by pair, with end at the next "&" or null for the last pair. The buffer
// out needs 260 bytes and is emptied first, so callers may test it for emptiness instead of using
// the result.
bool FlickrTokenAnswerValue(const char* answer, const char* name, char* out) {
  out[0] = 0;
  for (const char* p = answer ? answer : ""; *p;) {
    const char* end = strchr(p, '&');
    const size_t length = end ? size_t(end - p) : strlen(p);
    const char* equals = static_cast<const char*>(memchr(p, '=', length));
    const size_t nameLength = equals ? size_t(equals - p) : length;
    // A pair without a name ends the search: in "a=1&=2&oauth_token=x" the token is not found.
    if (nameLength == 0) return false;
    // Comparing the lengths first keeps "oauth_token" from matching the start of
    // "oauth_token_secret".
    if (nameLength == strlen(name) && strncmp(p, name, nameLength) == 0) {
      // A value the record cannot hold whole is refused, never shortened:
      // a cut token would only fail later, as a wrong signature.
      const size_t valueLength = equals ? length - nameLength - 1 : 0;
      if (valueLength > 259) return false;
      if (equals) memcpy(out, equals + 1, valueLength);
      out[valueLength] = 0;
      return true;
    }
    if (!end) break;
    p = end + 1;
  }
  return false;
}

// Both buffers need 260 bytes and are emptied before the first check, so they hold valid strings
// on each way out. The secret has to be kept until the access-token call, which signs with it.
int FlickrGetRequestToken(FlickrClient* client, LProcessInterface& job, char* requestToken, char* requestSecret) {
  requestToken[0] = requestSecret[0] = 0;
  if (!client->consumerKey[0] || !client->consumerSecret[0]) {
    job.SetError(kLCloudNotAvailable);
    return 2;
  }
  LStringLongTemplate<char> url;
  LCloudMakeUrl(LCloudEndpoint::FlickrWeb, "/services/oauth/request_token?oauth_callback=kov.movra%3Aflickrauth", url);
  LCloudAnswer answer;
  const int r = SignedGet(client, job, "", "", url.GetText(), answer);
  if (r == 1) return 1;
  if (r != 0) {
    job.SetError("Couldn't get authorization request token.");
    return 2;
  }
  FlickrTokenAnswerValue(answer.body.GetText(), "oauth_token", requestToken);
  FlickrTokenAnswerValue(answer.body.GetText(), "oauth_token_secret", requestSecret);
  // A value that was absent, empty or too long shows up here as an empty buffer; one without the
  // other is useless for signing.
  if (!requestToken[0] || !requestSecret[0]) {
    job.SetError("Couldn't parse authorization request token from response.");
    return 2;
  }
  return 0;
}

int FlickrGetAccessToken(FlickrClient* client, LProcessInterface& job, const char* requestToken,
                         const char* requestSecret, const char* verifier) {
  // The old sign-in is dropped before the request goes out, so a cancel or a failure leaves the
  // client without its former token.
  client->token[0] = client->tokenSecret[0] = client->userId[0] = 0;
  LStringLongTemplate<char> url;
  LCloudMakeUrl(LCloudEndpoint::FlickrWeb, "/services/oauth/access_token?oauth_verifier=", url);
  // The verifier arrived through the redirect. Encoding it keeps an "&" or "=" inside it from
  // starting another parameter, and the finished URL is what gets signed.
  LCloudPercentEncode(verifier, url);
  LCloudAnswer answer;
  const int r = SignedGet(client, job, requestToken, requestSecret, url.GetText(), answer);
  if (r == 1) return 1;
  if (r != 0) {
    job.SetError("Couldn't get authorization request token.");
    return 2;
  }
  FlickrTokenAnswerValue(answer.body.GetText(), "oauth_token", client->token);
  FlickrTokenAnswerValue(answer.body.GetText(), "oauth_token_secret", client->tokenSecret);
  FlickrTokenAnswerValue(answer.body.GetText(), "user_nsid", client->userId);
  // The user id is not tested here, so a sign-in can succeed with it empty; FlickrUploadFile
  // refuses an empty one.
  if (!client->token[0] || !client->tokenSecret[0]) {
    job.SetError("Couldn't parse authorization access token from response.");
    return 2;
  }
  return 0;
}

// The request token does double duty: it goes into the browser's URL and is later compared with
// the one the redirect brings back. Each step returns early on failure, so the access token is
// asked for only after that comparison.
int FlickrAuthorize(FlickrClient* client, LProcessInterface& job) {
  char requestToken[260], requestSecret[260];
  int r = FlickrGetRequestToken(client, job, requestToken, requestSecret);
  if (r != 0) return r;
  static const char* const kPermissions[] = {"read", "write", "delete"};
  LStringLongTemplate<char> url;
  LCloudMakeUrl(LCloudEndpoint::FlickrWeb, "/services/oauth/authorize?oauth_token=", url);
  LCloudPercentEncode(requestToken, url);
  url.Append("&perms=");
  // A permission outside 0 to 2 is treated as 1, "write", which keeps the index inside the table.
  url.Append(kPermissions[client->permission >= 0 && client->permission <= 2 ? client->permission : 1]);
  LStringLongTemplate<char> delivered;
  {
    // The name has to match the end of the callback URL in FlickrGetRequestToken, or the redirect
    // would not belong to this waiter. The waiter exists before the browser is sent to the page
    // and is gone at the end of the block, so the received URL is copied out first.
    LRedirectWaiter waiter("flickrauth");
    r = LAuthorizeInBrowser(waiter, job, url.GetText());
    if (r == 2) job.SetError("Couldn't authorize application.");
    if (r != 0) return r;
    delivered = waiter.GetReceivedUrl();
  }
  // The redirect belongs to this sign-in only when it names its request
  // token.
  const char* query = strchr(delivered.GetText(), '?');
  LHashTableTemplate<char> values;
  // A redirect without a "?" is read as an empty query and then fails the token test below.
  LParseUrlQuery(values, query ? query + 1 : "");
  const std::string verifier = values.Lookup("oauth_verifier", "");
  if (strcmp(values.Lookup("oauth_token", ""), requestToken) != 0 || verifier.empty()) {
    job.SetError("Couldn't parse access token from response.");
    return 2;
  }
  return FlickrGetAccessToken(client, job, requestToken, requestSecret, verifier.c_str());
}

// Writes one field twice: raw into the multipart body, and percent-encoded into parameters, which
// later goes into the signature. The title "a b&c" stands unchanged in the body and as
// "title=a%20b%26c" in parameters. A field added to only one of them would make the signature
// disagree with what is sent. The name is not encoded, so it must be plain text.
void FlickrAddFormField(LStringLongTemplate<char>& body, const char* boundary, LStringLongTemplate<char>& parameters,
                        const char* name, const char* value) {
  body.Append("--");
  body.Append(boundary);
  body.Append("\nContent-Disposition: form-data; name=\"");
  body.Append(name);
  body.Append("\"\n\n");
  body.Append(value);
  body.Append("\n");
  if (!parameters.IsEmpty()) parameters.AppendChar('&');
  parameters.Append(name);
  parameters.AppendChar('=');
  LCloudPercentEncode(value, parameters);
}

void FlickrAddFormFieldInt(LStringLongTemplate<char>& body, const char* boundary, LStringLongTemplate<char>& parameters,
                           const char* name, int value) {
  FlickrAddFormField(body, boundary, parameters, name, std::to_string(value).c_str());
}

// There are three outcomes to tell apart: true for an "ok" answer, false with a code when the
// service gave one, and false with 0 when there was no "rsp" or no code. True does not promise a
// value: out stays empty when the element is missing. A null errorCode is allowed.
bool FlickrParseResponse(const char* response, const char* element, char* out, int* errorCode) {
  out[0] = 0;
  if (errorCode) *errorCode = 0;
  LXMLDocument document;
  char error[260] = {};
  document.LoadFromBuffer(response ? response : "", error);
  const LXMLElement* rsp = document.GetElement("rsp");
  if (!rsp) return false;
  if (strcmp(rsp->attributes.Lookup("stat", ""), "ok") != 0) {
    const LXMLElement* err = rsp->GetElement("err");
    if (err && errorCode) *errorCode = atoi(err->attributes.Lookup("code", "0"));
    return false;
  }
  if (const LXMLElement* child = rsp->GetElement(element)) Copy259(out, child->GetElementData());
  return true;
}

// The buffer out needs 260 bytes; a code missing from the table, such as 7, gives "Unknown error".
void FlickrErrorText(int code, char* out) {
  static const struct {
    int code;
    const char* text;
  } kTexts[] = {{2, "No photo specified"},
                {3, "General upload failure"},
                {4, "Filesize was zero"},
                {5, "Filetype was not recognised"},
                {6, "User exceeded upload limit"},
                {96, "Invalid signature"},
                {97, "Missing signature"},
                {98, "Login failed / Invalid auth token"},
                {99, "User not logged in / Insufficient permissions"},
                {100, "Invalid API Key"},
                {105, "Service currently unavailable"},
                {108, "Invalid frob"},
                {111, "Format not found"},
                {112, "Method not found"},
                {114, "Invalid SOAP envelope"},
                {115, "Invalid XML-RPC Method Call"},
                {116, "Bad URL found"}};
  for (const auto& t : kTexts) {
    if (t.code == code) {
      Copy259(out, t.text);
      return;
    }
  }
  Copy259(out, "Unknown error");
}

// Checks the API key, then the token, then the file, and sends nothing until all three pass. The
// link is cleared at the start, so a failed upload leaves none from an earlier one. The descriptor
// stays the caller's to close.
int FlickrUploadFile(LProcessInterface& job, FlickrUploadRequest& request) {
  request.link.clear();
  FlickrPhotoInfo* photo = request.photo;
  // The null test on photo is needed here because the pointer is only checked further down, with
  // the file.
  job.SetStatus(
      photo && photo->contentType == 3 ? "Uploading video to Flickr server" : "Uploading image to Flickr server", 0);
  FlickrClient client;
  FlickrClientInit(&client, request.apiKey, request.apiSecret);
  if (!client.consumerKey[0] || !client.consumerSecret[0]) {
    // A key passed by the caller is blamed on the key; values missing from the settings mean the
    // service is not set up.
    job.SetError(request.apiKey ? "Invalid API key for Flickr" : kLCloudNotAvailable);
    return 2;
  }
  // The length limits match the 259 bytes Copy259 keeps below: a longer token would be cut there
  // and give a wrong signature.
  if (!request.authToken || !*request.authToken || !request.authTokenSecret || !*request.authTokenSecret ||
      !request.userId || !*request.userId || strlen(request.authToken) > 259 || strlen(request.authTokenSecret) > 259) {
    job.SetError("Invalid authenticated token");
    return 2;
  }
  struct stat info;
  // The size read here becomes the length of the body's middle piece, so the file must not change
  // until the upload ends.
  if (!photo || request.fd < 0 || fstat(request.fd, &info) != 0 || info.st_size == 0) {
    job.SetError("File is invalid");
    return 2;
  }
  if (job.IsToStop()) return 1;
  job.SetStatus("Sending request for upload...", 1);
  LStringLongTemplate<char> form, parameters;
  FlickrAddFormField(form, kBoundary, parameters, "api_key", client.consumerKey);
  FlickrAddFormField(form, kBoundary, parameters, "auth_token", request.authToken);
  if (photo->title) FlickrAddFormField(form, kBoundary, parameters, "title", photo->title);
  if (photo->description) FlickrAddFormField(form, kBoundary, parameters, "description", photo->description);
  if (photo->tags) FlickrAddFormField(form, kBoundary, parameters, "tags", photo->tags);
  FlickrAddFormFieldInt(form, kBoundary, parameters, "content_type", photo->contentType);
  FlickrAddFormFieldInt(form, kBoundary, parameters, "is_public", photo->isPublic ? 1 : 0);
  FlickrAddFormFieldInt(form, kBoundary, parameters, "is_friend", photo->isFriend ? 1 : 0);
  FlickrAddFormFieldInt(form, kBoundary, parameters, "is_family", photo->isFamily ? 1 : 0);
  // The caller's flag is 0 or 1, but the field is sent as 1 for not hidden and 2 for hidden.
  FlickrAddFormFieldInt(form, kBoundary, parameters, "hidden", photo->hidden ? 2 : 1);
  FlickrAddFormFieldInt(form, kBoundary, parameters, "safety_level", photo->safetyLevel);
  FlickrAddFormFieldInt(form, kBoundary, parameters, "async", 0);
  // Only the part after the last slash is sent, so "/tmp/clip.mp4" goes out as "clip.mp4" and the
  // local folder stays private.
  const char* slash = strrchr(photo->fileName, '/');
  const char* name = slash ? slash + 1 : photo->fileName;
  // The file name is a header parameter: quotes and line breaks go.
  std::string safeName;
  for (const char* p = name; *p; ++p) safeName += (*p == '"' || *p == '\r' || *p == '\n') ? '_' : *p;
  form.Append(("--" + std::string(kBoundary) + "\nContent-Disposition: form-data; name=\"photo\"; filename=\"" +
               safeName + "\"\nContent-Type: " + MimeType(name) + "; charset=UTF-8\n\n")
                  .c_str());
  const std::string closing = "\n--" + std::string(kBoundary) + "--\n";
  LStringLongTemplate<char> url, signedUrl, header;
  LCloudMakeUrl(LCloudEndpoint::FlickrUpload, "/services/upload/", url);
  // The signature is computed over the URL with the form fields as its query, while the request
  // goes to the bare URL with the fields in its body. The photo part is never added to parameters
  // and so is not covered by the signature.
  signedUrl = url.GetText();
  signedUrl.AppendChar('?');
  signedUrl.AppendBytes(parameters);
  LOAuth1Credentials credentials;
  Copy259(credentials.consumerKey, client.consumerKey);
  Copy259(credentials.consumerSecret, client.consumerSecret);
  Copy259(credentials.token, request.authToken);
  Copy259(credentials.tokenSecret, request.authTokenSecret);
  // The body is three pieces: the form text, the file by its descriptor, and the closing line. The
  // first and last only point into form and closing, so neither may be changed or destroyed before
  // the loop ends.
  std::vector<LCloudBodyPiece> body(3);
  body[0].data = form.GetText();
  body[0].length = form.GetLength();
  body[1].fd = request.fd;
  body[1].length = uint64_t(info.st_size);
  body[2].data = closing.data();
  body[2].length = closing.size();
  job.SetStatus("Uploading...", 1);
  LCloudAnswer answer;
  LCloudRetry retry;
  int r = 0;
  for (;;) {
    // Every try is signed afresh (a new nonce and time).
    header.Empty();
    LOAuth1AuthorizationHeader(credentials, &header, "POST", signedUrl.GetText(), "", "HMAC-SHA1", "");
    const std::string headers = std::string("Content-Type: multipart/form-data; boundary=") + kBoundary +
                                "\r\nCache-Control: no-cache\r\n" + header.GetText();
    r = LCloudRequest(job, "POST", url.GetText(), headers.c_str(), body, &answer, LCloudTransferDeadlineMs(body));
    // The retry helper gets r by address and may change it, so the result is judged only after the
    // loop.
    if (!retry.ShouldRetry(job, &r, answer)) break;
  }
  if (r == 1) return 1;
  if (r != 0) {
    LCloudReportFailure(job, "Cannot send file to Flickr", r, answer);
    return 2;
  }
  job.SetStatus("Receiving response", 1);
  // Here the transfer itself worked and the server refused, so the report is given 0 and the
  // answer to describe.
  if (answer.status != 200) {
    LCloudReportFailure(job, "Upload has failed.", 0, answer);
    return 2;
  }
  // Success needs an answer that says so, however its length was given.
  const char* xml = strstr(answer.body.GetText(), "<?xml");
  char photoId[260];
  int code = 0;
  if (!xml || !FlickrParseResponse(xml, "photoid", photoId, &code)) {
    // Without a code there is nothing to look up, so the server's own answer is shown; with one,
    // its text is more useful.
    if (code == 0) {
      LCloudReportFailure(job, "Upload has failed.", 0, answer);
    } else {
      char text[260];
      FlickrErrorText(code, text);
      job.SetError(text);
    }
    return 2;
  }
  // An "ok" answer without a photo id is still a success, only with no link. User "12@N00" and
  // photo 5551 give "/photos/12%40N00/5551".
  if (photoId[0]) {
    LStringLongTemplate<char> page;
    LCloudMakeUrl(LCloudEndpoint::FlickrWeb, "/photos/", page);
    LCloudPercentEncode(request.userId, page);
    page.AppendChar('/');
    LCloudPercentEncode(photoId, page);
    request.link = page.GetText();
  }
  return 0;
}
