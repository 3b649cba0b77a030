/*
 * Offers Google Drive as an upload service through the v2 REST interface, which knows items by id
 * while callers name them by slash-separated paths. The usual operation makes sure that a token is
 * in the OAuth cache, turns its path into an id with GoogleDriveResolveFolderPath or
 * GoogleDriveFindFileInFolder, and sends its request through DriveCall. Upload and download build
 * their own requests because they stream a file. Results are 0 for success, 1 for a stopped job, 2
 * for a failure and kLUploadServiceNotFound for a lookup without a hit, which AsOperation folds
 * into 2.
 */
#include "net/google_drive.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/text/json.h"
#include "core/threads/process_interface.h"
#include "core/threads/process_interface_sub_range.h"
#include "net/cloud_request.h"
#include "net/cloud_retry.h"
#include "net/cloud_settings.h"
#include "net/email_address.h"
#include "net/google_oauth.h"
#include "net/google_upload.h"
#include "net/web_request.h"

namespace {

constexpr const char* kFolderType = "application/vnd.google-apps.folder";
constexpr const char* kShortcutType = "application/vnd.google-apps.shortcut";
// Separates the parts of the multipart upload body. It must not occur in the file's bytes as a
// line of its own after two dashes, since a multipart reader would end the part there.
constexpr const char* kBoundary = "KOVGoogleDriveBoundaryABCDEF123456";

// Gives the folder part without its closing slash: "/a/b.zip" gives "/a", while "/b.zip" and
// "b.zip" both give "", which GoogleDriveResolveFolderPath takes as the root.
std::string FolderOf(const char* path) {
  const std::string p = path ? path : "";
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? "" : p.substr(0, slash);
}

// Without a slash the whole path is the name; a path that ends in a slash gives an empty one.
std::string NameOf(const char* path) {
  const std::string p = path ? path : "";
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Search text goes through Quote first and Encode second, because the service undoes the URL
// encoding before it reads the escapes of the search.
std::string Encode(const std::string& text) {
  LStringLongTemplate<char> out;
  LCloudPercentEncode(text.c_str(), out);
  return out.GetText();
}

// Escapes text for use between the single quotes of a search; the caller writes the quotes
// themselves.
std::string Quote(const std::string& text) {
  LStringLongTemplate<char> out;
  GoogleDriveQuoteSearchText(text.c_str(), out);
  return out.GetText();
}

// An item's name in status lines and shortcut titles: the last path element
// without its extension.
std::string BareName(const char* path) {
  std::string name = NameOf(path);
  const size_t dot = name.rfind('.');
  // A dot at position 0 is part of the name, so ".profile" stays whole while "plan.v2.zip" becomes
  // "plan.v2".
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// An operation's answer from a search's: nothing found is a failure there.
int AsOperation(int r) { return r == kLUploadServiceNotFound ? 2 : r; }

// A Drive title may hold slashes, which are separators in the paths used here. Turning "a/b" into
// "a_b" keeps such a title a single path element, both in listings and in the folder walk.
std::string Slashless(const char* title) {
  std::string t = title ? title : "";
  for (char& c : t)
    if (c == '/') c = '_';
  return t;
}

// Why the last call of the Drive interface on this thread failed.
thread_local std::string g_lastFailure;

// One call of the Drive interface with the stored access token. answer may
// be null when the body is not read.
int DriveCall(LProcessInterface& job, const char* method, const std::string& pathAndQuery, const std::string* body,
              const char* contentType, LJsonValue* answer) {
  // The token is read from the cache and not renewed, so GoogleDriveEnsureAccessToken has to run
  // before the first call. With no token stored the result is 2 and nothing is sent.
  LStringLongTemplate<char> token;
  GoogleOAuthGetAccessToken(kGoogleDriveAuthCache, token);
  if (token.IsEmpty()) return 2;
  std::string headers = std::string("Authorization: Bearer ") + token.GetText();
  if (contentType) headers += std::string("\r\nContent-Type: ") + contentType;
  LStringLongTemplate<char> url;
  LCloudMakeUrl(LCloudEndpoint::GoogleApis, pathAndQuery.c_str(), url);
  LStringLongTemplate<char> text;
  // A null body sends none, while a pointer to an empty string sends an empty body, as the trash
  // and move requests do.
  if (body) text = body->c_str();
  LCloudAnswer reply;
  LCloudRetry retry;
  const int r = LCloudRequestTextRetried(job, retry, method, url.GetText(), headers.c_str(), body ? &text : nullptr,
                                         &reply, kLCloudCallDeadlineMs);
  // The kept reason follows the last request made: a 2xx answer clears it and another outcome
  // replaces it. UploadFile adds it to its message when the folder of the upload cannot be
  // resolved.
  if (r == 0 && reply.status >= 200 && reply.status <= 299) g_lastFailure.clear();
  if (r != 0 || reply.status < 200 || reply.status > 299) g_lastFailure = LCloudDescribeFailure(r, reply);
  // The request's own result goes back unchanged, so a caller can still tell a stopped job (1)
  // from a failure. An answer that did arrive but lies outside 200 to 299 becomes 2.
  if (r != 0) return r;
  if (reply.status < 200 || reply.status > 299) return 2;
  if (!answer) return 0;
  // The parser's result becomes the result of the call, so an unreadable body fails a call that
  // the service had accepted.
  LJsonParseContext context;
  return LJsonParseDocument(context, job, *answer, reply.body.GetText());
}

// Every item of a search, page after page.
template <typename Each>
int ListAll(LProcessInterface& job, const std::string& search, const char* fields, Each each) {
  // The callback returns 0 to go on; another value ends the listing at once and becomes its
  // result. Items of earlier pages have already reached the callback when a later page fails, so a
  // failure can leave partial results with the caller.
  std::string pageToken;
  for (;;) {
    // The field list has to name nextPageToken: the service returns just the fields asked for, and
    // without the token the listing would end after its first page.
    std::string query =
        "/drive/v2/files?q=" + Encode(search) + "&fields=nextPageToken," + fields + "&supportsAllDrives=true";
    if (!pageToken.empty()) query += "&pageToken=" + Encode(pageToken);
    LJsonValue answer;
    const int r = DriveCall(job, "GET", query, nullptr, nullptr, &answer);
    if (r != 0) return r;
    if (const LJsonValue* items = answer.GetMemberValue("items")) {
      for (uint64_t i = 0; i < items->GetElementCount(); ++i) {
        const int step = each(*items->GetElement(i));
        if (step != 0) return step;
      }
    }
    const LJsonValue* next = answer.GetMemberValue("nextPageToken");
    pageToken = next ? next->GetString() : "";
    if (pageToken.empty()) return 0;
    // The stop request is looked at between pages and after the test for the last page, so a
    // listing that has read everything still returns 0 when the stop comes late.
    if (job.IsToStop()) return 1;
  }
}

// A folder or shortcut as the path walk sees it: parent holds the id of the first parent or the
// word "root", and id is the folder in which the walk goes on.
struct FolderRecord {
  std::string title, parent, id;
};

// Keeps the list with folders before files and each group in byte order of the path; an item equal
// to one already there goes behind it. With folder "/b" and file "/a" in the list, folder "/c"
// lands between them: after "/b" by path, before "/a" because a folder outranks a file.
void InsertSorted(LUploadServiceItem** list, LUploadServiceItem* item) {
  // Walks over the links rather than the items, so putting an item at the head or into an empty
  // list needs no case of its own.
  LUploadServiceItem** at = list;
  while (*at) {
    const LUploadServiceItem* e = *at;
    const bool before = item->isFolder != e->isFolder ? item->isFolder > e->isFolder : strcmp(item->path, e->path) < 0;
    if (before) break;
    at = &(*at)->next;
  }
  item->next = *at;
  *at = item;
}

}  // namespace

// Maps the access kind to an OAuth scope: 0 for per-file access, 1 for read-only and 2 for full
// access. Other values give null, which callers have to treat as a failure. The file and folder
// operations ask for kind 0, while CheckAuthorization and Authorize take the kind from their
// caller.
const char* GoogleDriveScope(int32_t accessKind) {
  switch (accessKind) {
    case 0:
      return kGoogleScopeDriveFile;
    case 1:
      return kGoogleScopeDriveReadOnly;
    case 2:
      return kGoogleScopeDrive;
    default:
      return nullptr;
  }
}

// Puts a backslash before a quote or a backslash, as Drive's search syntax requires. The text it's
// becomes it\'s; unescaped, its quote would end the literal early and the rest would be read as
// search terms. Null gives an empty text.
void GoogleDriveQuoteSearchText(const char* text, LStringLongTemplate<char>& out) {
  out.Empty();
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p == '\'' || *p == '\\') out.AppendChar('\\');
    out.AppendChar(*p);
  }
}

const char* GoogleDriveContentType(const char* localPath) {
  const char* dot = strrchr(localPath ? localPath : "", '.');
  // A slash after the last dot means that the dot belongs to a folder, as in "/v1.2/readme", so
  // the file itself has no extension.
  if (!dot || strchr(dot, '/')) return "application/octet-stream";
  static const struct {
    const char* extension;
    const char* type;
  } kTypes[] = {{".zip", "application/zip"}, {".bkz", "application/zip"}, {".bmp", "image/bmp"},  {".gif", "image/gif"},
                {".jpg", "image/jpeg"},      {".png", "image/png"},       {".tiff", "image/tiff"}};
  // Case does not matter, so ".PNG" is sent as image/png. An extension that is not in the table
  // goes out as plain bytes.
  for (const auto& t : kTypes)
    if (strcasecmp(dot, t.extension) == 0) return t.type;
  return "application/octet-stream";
}

int GoogleDriveEnsureAccessToken(LProcessInterface& job, int32_t accessKind) {
  const char* scope = GoogleDriveScope(accessKind);
  LStringLongTemplate<char> clientId;
  // The client id is looked up before the scope is judged, so a missing credential puts its own
  // error on the job, while an unknown access kind gives a bare 2.
  if (!LCloudGetCredential(LCloudCredential::GoogleClientId, clientId)) {
    job.SetError(kLCloudNotAvailable);
    return 2;
  }
  if (!scope) return 2;
  return GoogleOAuthEnsureAccessToken(job, kGoogleDriveAuthCache, scope, clientId.GetText());
}

// Turns a path into a folder id. A single listing fetches the folders and shortcuts of the Drive,
// then the path is matched element by element in memory, without a request for each. With create,
// missing elements are made on the way; without it, the first missing one gives
// kLUploadServiceNotFound. id is filled just before success and stays empty otherwise.
int GoogleDriveResolveFolderPath(LProcessInterface& job, const char* folderPath, LStringLongTemplate<char>& id,
                                 bool create) {
  id.Empty();
  const std::string path = folderPath ? folderPath : "";
  if (path.empty() || path == "/") {
    // The service takes "root" as an alias wherever it expects a folder id, so the top folder
    // needs no request.
    id = "root";
    return 0;
  }
  std::vector<FolderRecord> records;
  int r = ListAll(job,
                  std::string("(mimeType='") + kFolderType + "' or mimeType='" + kShortcutType + "') and trashed=false",
                  "items(id,title,parents,mimeType,shortcutDetails)", [&](const LJsonValue& item) {
                    FolderRecord record;
                    const LJsonValue* type = item.GetMemberValue("mimeType");
                    // A shortcut is recorded under its own title and parent but with the id of its
                    // target, so a path can lead through it: the next element is looked for among
                    // the target's children. A shortcut that names no target ends the whole lookup
                    // with 2.
                    if (type && strcmp(type->GetString(), kShortcutType) == 0) {
                      const LJsonValue* details = item.GetMemberValue("shortcutDetails");
                      const LJsonValue* target = details ? details->GetMemberValue("targetId") : nullptr;
                      if (!target || !*target->GetString()) return 2;
                      record.id = target->GetString();
                    } else {
                      const LJsonValue* v = item.GetMemberValue("id");
                      record.id = v ? v->GetString() : "";
                    }
                    const LJsonValue* title = item.GetMemberValue("title");
                    record.title = Slashless(title ? title->GetString() : "");
                    // An item without parents counts as lying in the root, and so does one whose
                    // first parent is flagged isRoot. The flag is needed because that parent is
                    // listed with the real id of the root, which does not match the word "root"
                    // that the walk starts from.
                    record.parent = "root";
                    const LJsonValue* parents = item.GetMemberValue("parents");
                    if (parents && parents->GetElementCount() > 0) {
                      const LJsonValue* first = parents->GetElement(0);
                      const LJsonValue* isRoot = first->GetMemberValue("isRoot");
                      const LJsonValue* parentId = first->GetMemberValue("id");
                      if (!(isRoot && isRoot->GetBoolean()) && parentId) record.parent = parentId->GetString();
                    }
                    records.push_back(record);
                    return 0;
                  });
  if (r != 0) return r;
  // From here on each way out has to turn the indeterminate state off again. A failed listing has
  // returned before it was turned on.
  job.SetProgressIndeterminateOn();
  std::string current = "root";
  // For "/a/b" the walk reads "a" from position 1, moves to 3 for "b" and then to 4, the length,
  // where the loop ends. Without a leading slash it starts at 0, so "a/b" leads to the same
  // folder.
  size_t at = path[0] == '/' ? 1 : 0;
  while (at < path.size()) {
    const size_t slash = path.find('/', at);
    const std::string component = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (component.empty()) break;
    at = slash == std::string::npos ? path.size() : slash + 1;
    const FolderRecord* found = nullptr;
    // Drive allows several folders with one title in the same parent; the first one listed is
    // taken. The pointer stays valid because records no longer grows during the walk.
    for (const FolderRecord& record : records)
      if (!found && record.parent == current && record.title == component) found = &record;
    if (found) {
      current = found->id;
      continue;
    }
    if (!create) {
      job.SetProgressIndeterminateOff();
      return kLUploadServiceNotFound;
    }
    // No record can have the new folder as its parent, since the listing is older, so the elements
    // after it are created as well: with "/a" alone present, "/a/b/c" costs two requests.
    // LCloudJsonQuote supplies the surrounding quotes, hence none in the literals.
    const std::string body = "{\"title\":" + LCloudJsonQuote(component) +
                             ",\"parents\":[{\"id\":" + LCloudJsonQuote(current) + "}],\"mimeType\":\"" + kFolderType +
                             "\"}";
    LJsonValue answer;
    r = DriveCall(job, "POST", "/drive/v2/files?supportsAllDrives=true", &body, "application/json", &answer);
    if (r != 0) {
      job.SetProgressIndeterminateOff();
      return r;
    }
    const LJsonValue* made = answer.GetMemberValue("id");
    current = made ? made->GetString() : "";
    // The id is the parent of the next element and the result of the whole lookup, so an answer
    // without one counts as a failure.
    if (current.empty()) {
      job.SetProgressIndeterminateOff();
      return 2;
    }
  }
  job.SetProgressIndeterminateOff();
  job.SetProgress(1.0);
  id = current.c_str();
  return 0;
}

// Resolves the folder and then searches it for the title. kLUploadServiceNotFound stands for a
// missing folder as well as a missing file. The token must be in the cache already.
int GoogleDriveFindFileInFolder(LProcessInterface& job, const char* drivePath, LStringLongTemplate<char>& id,
                                LStringLongTemplate<char>& headRevisionId) {
  id.Empty();
  headRevisionId.Empty();
  LStringLongTemplate<char> folder;
  LProcessInterfaceSubRange resolve(&job, 0, 0.45);
  int r = GoogleDriveResolveFolderPath(resolve, FolderOf(drivePath).c_str(), folder, false);
  if (r != 0) return r;
  // Folders are left out by their type. A shortcut has a type of its own and passes this filter
  // even when it points to a folder; the id found is then that of the shortcut, not of its target.
  const std::string search = "'" + Quote(folder.GetText()) + "' in parents and title='" + Quote(NameOf(drivePath)) +
                             "' and mimeType!='" + kFolderType + "' and trashed=false";
  bool found = false;
  r = ListAll(job, search, "items(id,headRevisionId)", [&](const LJsonValue& item) {
    // Titles need not be unique within a Drive folder. The first hit is kept and later ones are
    // passed over; returning 0 lets the listing run to its end as a success.
    if (found) return 0;
    const LJsonValue* v = item.GetMemberValue("id");
    const LJsonValue* revision = item.GetMemberValue("headRevisionId");
    id = v ? v->GetString() : "";
    headRevisionId = revision ? revision->GetString() : "";
    found = true;
    return 0;
  });
  if (r != 0) return r;
  if (!found) return kLUploadServiceNotFound;
  return id.IsEmpty() ? 2 : 0;
}

// Adds the items of a folder, or those shared with the user, to *items through InsertSorted. The
// entries are allocated here and stay in the caller's list, even when a later page fails and the
// result is not 0. extraQuery is search syntax joined with "and", so its values must come already
// quoted.
int GoogleDriveListQuery(LProcessInterface& job, const char* folderPath, LUploadServiceItem** items,
                         const char* extraQuery, bool sharedWithMe) {
  LProcessInterfaceSubRange tokenStep(&job, 0, 0.2);
  int r = GoogleDriveEnsureAccessToken(tokenStep, 0);
  if (r != 0) return r;
  const std::string folderText = folderPath ? folderPath : "";
  std::string search;
  if (sharedWithMe) {
    search = "sharedWithMe and trashed=false";
  } else {
    LStringLongTemplate<char> folder;
    if (folderText == "/") {
      folder = "root";
    } else {
      r = GoogleDriveResolveFolderPath(job, folderText.c_str(), folder, false);
      // A folder that does not exist makes the listing fail instead of giving an empty list.
      if (r != 0) return AsOperation(r);
    }
    search = "'" + Quote(folder.GetText()) + "' in parents and trashed=false";
  }
  if (extraQuery && *extraQuery) search += std::string(" and ") + extraQuery;
  r = ListAll(job, search, "items(id,mimeType,title,fileSize,shortcutDetails)", [&](const LJsonValue& item) {
    const LJsonValue* type = item.GetMemberValue("mimeType");
    bool isFolder = type && strcmp(type->GetString(), kFolderType) == 0;
    // A shortcut is listed as the kind of thing it points to, so one to a folder sorts among the
    // folders, although the entry keeps the shortcut's own id.
    if (type && strcmp(type->GetString(), kShortcutType) == 0) {
      const LJsonValue* details = item.GetMemberValue("shortcutDetails");
      const LJsonValue* target = details ? details->GetMemberValue("targetMimeType") : nullptr;
      if (!target || !*target->GetString()) return 2;
      isFolder = strcmp(target->GetString(), kFolderType) == 0;
    }
    const LJsonValue* title = item.GetMemberValue("title");
    const LJsonValue* id = item.GetMemberValue("id");
    const LJsonValue* size = item.GetMemberValue("fileSize");
    const std::string name = Slashless(title ? title->GetString() : "");
    // The root has its own case because joining "/" with another slash would give "//a"; a folder
    // "/docs" gives "/docs/a".
    const std::string path = folderText == "/" ? "/" + name : folderText + "/" + name;
    int64_t bytes = 0;
    // The service sends 64-bit sizes as JSON strings, which are parsed here, while a plain number
    // is taken as it is. An item without a size counts 0 bytes, and a negative value is raised to
    // 0 before the cast, which would turn -1 into a huge number.
    if (size) bytes = size->type == LJsonTypeString ? strtoll(size->GetString(), nullptr, 10) : size->GetInteger();
    auto* entry = new LUploadServiceItem;
    LUploadServiceItemInitWithId(entry, name.c_str(), path.c_str(), isFolder, uint64_t(bytes < 0 ? 0 : bytes),
                                 id ? id->GetString() : "");
    InsertSorted(items, entry);
    return 0;
  });
  if (r == 0) job.SetProgress(1.0);
  return r;
}

// Judges the stored sign-in by refreshing its token. Result and state are read together: 0 means
// that the sign-in works, 2 with state 2 that it cannot be used as it is, and 2 with state 0 that
// the question stays open. A missing client id and an unknown access kind also give state 2.
int GoogleDriveService::CheckAuthorization(LProcessInterface& job, int32_t* state, int32_t access) {
  *state = 0;
  const char* scope = GoogleDriveScope(access);
  LStringLongTemplate<char> clientId;
  if (!LCloudGetCredential(LCloudCredential::GoogleClientId, clientId)) {
    job.SetError(kLCloudNotAvailable);
    *state = 2;
    return 2;
  }
  if (scope) {
    // State 2 only when a new sign-in is what it takes; a token endpoint
    // out of reach or refusing for another reason (the job has its
    // reason) leaves the sign-in unjudged (0).
    bool signInNeeded = false;
    const int r = GoogleOAuthRefresh(job, kGoogleDriveAuthCache, scope, clientId.GetText(), &signInNeeded);
    // Success and a stopped job go back with the state still at 0 from the start.
    if (r != 2) return r;
    *state = signInNeeded ? 2 : 0;
    return 2;
  }
  *state = 2;
  return 2;
}

int GoogleDriveService::Authorize(LProcessInterface& job, int32_t access) {
  job.SetStatus("Checking authorization status", 0);
  int32_t state = 0;
  LProcessInterfaceSubRange check(&job, 0, 0.2);
  const int r = CheckAuthorization(check, &state, access);
  // The interactive sign-in follows just the pair of result 2 and state 2. Another outcome goes
  // back as it is, so a service that cannot be reached does not send the user through a needless
  // sign-in.
  if (r != 2 || state != 2) return r;
  const char* scope = GoogleDriveScope(access);
  LStringLongTemplate<char> clientId;
  // State 2 also covers an unknown access kind and a missing client id, which signing in cannot
  // cure, so both are tested again here.
  if (!scope || !LCloudGetCredential(LCloudCredential::GoogleClientId, clientId)) return 2;
  job.SetStatus("Authorizing", 0);
  LProcessInterfaceSubRange authorize(&job, 0.2, 0.8);
  return GoogleOAuthAuthorize(authorize, kGoogleDriveAuthCache, scope, clientId.GetText());
}

void GoogleDriveService::SignOut() { GoogleOAuthClearCache(kGoogleDriveAuthCache); }

namespace {

// A new access token of the upload's kind (0 with it in *token).
int RenewDriveToken(LProcessInterface& job, std::string* token) {
  LStringLongTemplate<char> clientId;
  if (!LCloudGetCredential(LCloudCredential::GoogleClientId, clientId)) return 2;
  // Kind 0 is the access that UploadFile asks for at its start, so the fresh token fits the upload
  // already under way.
  const int r = GoogleOAuthRefresh(job, kGoogleDriveAuthCache, GoogleDriveScope(0), clientId.GetText());
  if (r != 0) return r;
  LStringLongTemplate<char> fresh;
  GoogleOAuthGetAccessToken(kGoogleDriveAuthCache, fresh);
  *token = fresh.GetText();
  return token->empty() ? 2 : 0;
}

// The upload's progress as the file's bytes: the body's progress fills 0.1
// to 0.95 of the job; the status counts the file's bytes sent (before:
// bytes of the body ahead of the file).
class DriveUploadJob : public LProcessInterfaceSubRange {
 public:
  DriveUploadJob(LProcessInterface* parent, uint64_t before, uint64_t size, uint64_t total)
      : LProcessInterfaceSubRange(parent, 0.1, 0.85), m_before(before), m_size(size), m_total(total) {}
  void SetProgress(double fraction) override {
    LProcessInterfaceSubRange::SetProgress(fraction);
    // Take 300 bytes ahead of the file, a file of 100000 and a body of 100400: a fraction of 0.475
    // is half the body, 50200 bytes, and less 300 leaves 49900, shown as 48 of 97 KB. The value is
    // negative while the part ahead is being sent, which counts as 0, and the cap at m_size keeps
    // the closing part out of the count.
    const double bytes = std::min(fraction / 0.95, 1.0) * double(m_total) - double(m_before);
    const uint64_t sent = bytes <= 0 ? 0 : std::min(m_size, uint64_t(bytes));
    // A file of up to 65536 bytes gets the plain text without a running count.
    if (m_size >= 65537)
      m_parent->SetStatusF(1, "Uploading file... [%llu of %llu KB]", (unsigned long long)(sent / 1024),
                           (unsigned long long)(m_size / 1024));
    else
      m_parent->SetStatus("Uploading file...", 1);
  }

 private:
  uint64_t m_before, m_size, m_total;
};

constexpr const char* kUploadFailed = "The file could not be uploaded to Google Drive.";

}  // namespace

// Sends a local file under the last element of path into the path's folder, which is made when
// missing. A small file goes in one multipart request and a larger one through a resumable
// session; both leave the final reply in answer, where the page link is read. With replace, a file
// found at the path keeps its id and gets the new content. pageLink may be null.
int GoogleDriveService::UploadFile(LProcessInterface& outer, const char* path, const char* localPath, char* pageLink,
                                   bool replace, const char* revision) {
  (void)revision;
  // Stands in for outer from here on and notes whether a step has already set an error, so that
  // failed() does not cover an exact reason with a general one. A stop (1) passes through failed()
  // without an error text.
  LCloudErrorWatch job(&outer);
  // A step that failed without saying why gets the reason here.
  auto failed = [&](int r, const std::string& why) {
    if (r == 2 && !job.reported) job.SetError(why.c_str());
    return r;
  };
  job.SetStatus("Uploading file to Google Drive", 0);
  struct stat info;
  // Tested before the first request, so a wrong local path does not leave a newly made folder in
  // Drive.
  if (!localPath || stat(localPath, &info) != 0)
    return failed(2, std::string("The file to upload could not be found: ") + (localPath ? localPath : ""));
  if (job.IsToStop()) return 1;
  LProcessInterfaceSubRange tokenStep(&job, 0, 0.02);
  int r = GoogleDriveEnsureAccessToken(tokenStep, 0);
  if (r != 0) return failed(r, "Google Drive did not renew the sign-in. Please sign in to Google Drive again.");
  LStringLongTemplate<char> stored;
  GoogleOAuthGetAccessToken(kGoogleDriveAuthCache, stored);
  // The upload works on its own copy of the token: exchange replaces it after a renewal, and the
  // resumable session later takes over whichever is current.
  std::string token = stored.GetText();
  if (token.empty()) return failed(2, "Not signed in to Google Drive. Please sign in again.");
  const std::string title = NameOf(path);
  LStringLongTemplate<char> folder;
  LProcessInterfaceSubRange resolve(&job, 0.02, 0.03);
  r = GoogleDriveResolveFolderPath(resolve, FolderOf(path).c_str(), folder, true);
  if (r != 0)
    return failed(r, "The folder of the upload could not be found or made in Google Drive.\n\n" + g_lastFailure);
  std::string existing;
  if (replace) {
    LStringLongTemplate<char> id, head;
    LProcessInterfaceSubRange find(&job, 0.03, 0.05);
    r = GoogleDriveFindFileInFolder(find, path, id, head);
    // A stop ends the upload here. When there is no such file, existing stays empty and the upload
    // creates a new one.
    if (r == 1) return 1;
    if (r == 0) existing = id.GetText();
  }
  // O_NONBLOCK keeps the open from waiting on a named pipe that has no writer. O_CLOEXEC keeps the
  // descriptor, and the lock that goes with it, from passing to a program started in the meantime.
  const int fd = open(localPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return failed(2, std::string("The file to upload could not be opened: ") + localPath);
  // Closes the descriptor on each return from here on, which also gives up the lock. The resumable
  // upload borrows this descriptor, so it has to be done with it before the method returns.
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  // The shared lock is refused at once, without waiting, while another process holds an exclusive
  // one. The size is read again from the open descriptor, because the file behind the path may
  // have changed since the first stat and the announced length must fit what is sent.
  if (flock(fd, LOCK_SH | LOCK_NB) != 0 || fstat(fd, &info) != 0)
    return failed(2, std::string("The file to upload is in use by another program: ") + localPath);
  const uint64_t size = uint64_t(info.st_size);
  const char* contentType = GoogleDriveContentType(localPath);
  const std::string metadata =
      "{\"title\":" + LCloudJsonQuote(title) + ",\"parents\":[{\"id\":" + LCloudJsonQuote(folder.GetText()) + "}]}";
  // Replacing addresses the file by its id with PUT, while creating addresses the collection with
  // POST. Both ways of uploading build their URL from this target.
  const std::string target = "/upload/drive/v2/files" + (existing.empty() ? "" : "/" + Encode(existing));
  const char* method = existing.empty() ? "POST" : "PUT";
  LCloudAnswer answer;
  // One renewal is allowed for the upload as a whole, so the flag lives outside exchange; it also
  // decides whether the resumable session may renew.
  bool renewed = false;
  // One request of the upload with the token: tried again under the retry
  // policy, and once more with a renewed token after a 401. 0 with an
  // answer to judge (a 401 that stands included).
  auto exchange = [&](LProcessInterface& step, const char* url, const std::string& headers,
                      const std::vector<LCloudBodyPiece>& body) {
    LCloudRetry retry;
    for (;;) {
      // Put together inside the loop so that the second pass carries the renewed token.
      const std::string all = "Authorization: Bearer " + token + "\r\n" + headers;
      const int r = LCloudRequestRetried(step, retry, method, url, all.c_str(), body, &answer,
                                         LCloudTransferDeadlineMs(body));
      if (r != 0 || answer.status != 401 || renewed) return r;
      renewed = true;
      const int renewal = RenewDriveToken(job, &token);
      // A stop during the renewal ends the exchange. A renewal that fails returns 0 with the 401
      // still in answer, and judge turns that into the message about the sign-in.
      if (renewal != 0) return renewal == 1 ? 1 : 0;
    }
  };
  // The answer of a request that is not the file's last.
  auto judge = [&](int r) {
    if (r == 1) return 1;
    if (r == 0 && answer.status == 401)
      return failed(2, std::string(kUploadFailed) + "\n\nThe service refused the sign-in (401) and it could not be "
                                                     "renewed. Please sign in again.");
    if (r != 0 || answer.status < 200 || answer.status > 299) {
      LCloudReportFailure(job, kUploadFailed, r, answer);
      return 2;
    }
    return 0;
  };
  job.SetStatus("Sending Request...", 1);
  // A file of exactly the limit still goes in a single request.
  if (size > kGoogleDriveSimpleUploadLimit) {
    // A resumable session: the metadata first, then the file.
    LStringLongTemplate<char> url, base;
    LCloudMakeUrl(LCloudEndpoint::GoogleApis, (target + "?uploadType=resumable&supportsAllDrives=true").c_str(), url);
    LCloudGetEndpoint(LCloudEndpoint::GoogleApis, base);
    std::vector<LCloudBodyPiece> body(1);
    body[0].data = metadata.data();
    body[0].length = metadata.size();
    // This request carries the metadata alone and announces the file's type and length in the
    // X-Upload headers. The Location header of the answer names the address that the file's bytes
    // go to.
    r = judge(exchange(job, url.GetText(),
                       std::string("Content-Type: application/json; charset=UTF-8\r\nX-Upload-Content-Type: ") +
                           contentType + "\r\nX-Upload-Content-Length: " + std::to_string(size),
                       body));
    if (r != 0) return r;
    // The file goes only to the service's own address: the requests carry
    // the access token.
    LStringLongTemplate<char> location;
    LCloudHeaderValue(answer.head.GetText(), "Location", location);
    // The slash closes the host part: without it, a longer host name that merely begins with the
    // same text would match as well.
    const std::string origin = std::string(base.GetText()) + "/";
    if (strncmp(location.GetText(), origin.c_str(), origin.size()) != 0)
      return failed(2, std::string(kUploadFailed) + "\n\nThe upload address is not the service's own.");
    GoogleResumableUpload upload;
    upload.sessionUrl = location.GetText();
    upload.accessToken = token;
    upload.fd = fd;
    upload.size = size;
    upload.contentType = contentType;
    // When exchange has already renewed the token, the session gets no means to renew, which keeps
    // it to one renewal for the upload.
    if (!renewed) upload.renewToken = RenewDriveToken;
    // The session sends the file without a part ahead of it, so before is 0 and the total equals
    // the size.
    DriveUploadJob progress(&job, 0, size, size);
    r = GoogleUploadResumable(progress, upload, &answer, kUploadFailed);
    if (r != 0) return r;
  } else {
    // Two parts follow each other, the JSON metadata and the file's bytes. The empty line after
    // the headers of a part starts its content, and the line break before the closing boundary
    // belongs to the delimiter, not to the file.
    const std::string preamble = std::string("--") + kBoundary +
                                 "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" + metadata + "\r\n\r\n--" +
                                 kBoundary + "\r\nContent-Type: " + contentType + "\r\n\r\n";
    const std::string closing = std::string("\r\n--") + kBoundary + "--";
    std::vector<LCloudBodyPiece> body(3);
    body[0].data = preamble.data();
    body[0].length = preamble.size();
    // The middle piece names a descriptor and a length instead of memory, so the file is not
    // loaded as a whole here.
    body[1].fd = fd;
    body[1].length = size;
    body[2].data = closing.data();
    body[2].length = closing.size();
    LStringLongTemplate<char> url;
    LCloudMakeUrl(LCloudEndpoint::GoogleApis, (target + "?uploadType=multipart&supportsAllDrives=true").c_str(), url);
    // The preamble counts as the bytes ahead of the file, so the status stays at 0 KB until the
    // file itself is being sent.
    DriveUploadJob upload(&job, preamble.size(), size, preamble.size() + size + closing.size());
    r = judge(exchange(upload, url.GetText(),
                       std::string("Content-Type: multipart/related; boundary=\"") + kBoundary + "\"", body));
    if (r != 0) return r;
  }
  LJsonValue json;
  LJsonParseContext context;
  r = LJsonParseDocument(context, job, json, answer.body.GetText());
  if (r != 0) return failed(r, std::string(kUploadFailed) + "\n\nThe service's answer could not be read.");
  const LJsonValue* link = json.GetMemberValue("alternateLink");
  if (!link) return failed(2, std::string(kUploadFailed) + "\n\nThe service's answer names no page of the file.");
  // The caller's buffer must hold 260 characters with the terminator; a longer link is cut to 259.
  if (pageLink) snprintf(pageLink, 260, "%s", link->GetString());
  job.SetProgress(1.0);
  return 0;
}

int GoogleDriveService::DownloadFile(LProcessInterface& job, const char* path, const char* localPath,
                                     const void* unused, const char* revision) {
  (void)unused, (void)revision;
  job.SetStatus("Downloading file from Google Drive", 0);
  job.SetStatus("Downloading File...", 1);
  // The token comes first because the lookup below already needs it.
  int r = GoogleDriveEnsureAccessToken(job, 0);
  if (r != 0) return r;
  LStringLongTemplate<char> id, head, token;
  r = GoogleDriveFindFileInFolder(job, path, id, head);
  if (r != 0) return AsOperation(r);
  GoogleOAuthGetAccessToken(kGoogleDriveAuthCache, token);
  LStringLongTemplate<char> url;
  LCloudMakeUrl(LCloudEndpoint::GoogleApis, ("/drive/v2/files/" + Encode(id.GetText())).c_str(), url);
  // alt=media asks for the file's content. Without it the service answers with the JSON
  // description of the file, and that would be saved as the download.
  const LWebText query(("revisionID=" + Encode(head.GetText()) + "&alt=media&supportsAllDrives=true").c_str());
  const LWebText headers((std::string("Authorization: Bearer ") + token.GetText()).c_str());
  return LHttpGetToFile(job, url.GetText(), &query, &headers, localPath, true);
}

int GoogleDriveService::DeleteFile(LProcessInterface& job, const char* path) {
  job.SetStatus("Moving Google Drive file to trash", 0);
  int r = GoogleDriveEnsureAccessToken(job, 0);
  if (r != 0) return r;
  LStringLongTemplate<char> id, head;
  r = GoogleDriveFindFileInFolder(job, path, id, head);
  // A file or shortcut is looked for first, and a folder just when there is none. The order
  // matters for a shortcut to a folder: the file search gives the shortcut's own id, whereas the
  // folder walk gives the id of its target, and the target would go to the trash.
  if (r == kLUploadServiceNotFound) {
    r = GoogleDriveResolveFolderPath(job, path, id, false);
    if (r != 0) return AsOperation(r);
    if (strcmp(id.GetText(), "root") == 0) return 2;  // the root is never trashed
  } else if (r != 0) {
    return r;
  }
  const std::string empty;
  return DriveCall(job, "POST", "/drive/v2/files/" + Encode(id.GetText()) + "/trash", &empty,
                   "application/x-www-form-urlencoded", nullptr);
}

// Passes kLUploadServiceNotFound on, unlike DownloadFile or DeleteFile, so the caller can tell a
// missing file from a failed search.
int GoogleDriveService::FindFile(LProcessInterface& job, const char* path) {
  job.SetStatus("Looking for file on Google Drive", 0);
  LProcessInterfaceSubRange tokenStep(&job, 0, 0.02);
  const int r = GoogleDriveEnsureAccessToken(tokenStep, 0);
  if (r != 0) return r;
  LStringLongTemplate<char> id, head;
  LProcessInterfaceSubRange find(&job, 0.02, 0.98);
  return GoogleDriveFindFileInFolder(find, path, id, head);
}

// As in FindFile, a missing folder stays distinct from a failure. An empty path or "/" counts as
// found once the token step has succeeded.
int GoogleDriveService::FindFolder(LProcessInterface& job, const char* path) {
  job.SetStatus("Looking for folder in Google Drive", 0);
  LProcessInterfaceSubRange tokenStep(&job, 0, 0.2);
  const int r = GoogleDriveEnsureAccessToken(tokenStep, 0);
  if (r != 0) return r;
  LStringLongTemplate<char> id;
  LProcessInterfaceSubRange resolve(&job, 0.2, 0.8);
  return GoogleDriveResolveFolderPath(resolve, path, id, false);
}

int GoogleDriveService::ListFolder(LProcessInterface& job, const char* path, LUploadServiceItem** items) {
  return GoogleDriveListQuery(job, path, items, nullptr, false);
}

namespace {
// Gives the condition that GoogleDriveListQuery joins to its search. The visibility has to match
// the one that GoogleDriveAddProperty writes, or properties set there would not be found here.
// Null counts as an empty text.
std::string PropertyQuery(const char* key, const char* value) {
  return "properties has { key='" + Quote(key ? key : "") + "' and value='" + Quote(value ? value : "") +
         "' and visibility='PUBLIC' }";
}
}  // namespace

int GoogleDriveService::ListFolderWithProperty(LProcessInterface& job, const char* path, LUploadServiceItem** items,
                                               const char* key, const char* value) {
  return GoogleDriveListQuery(job, path, items, PropertyQuery(key, value).c_str(), false);
}

// The "/" is not searched here: it just gives the entries paths such as "/name", by which
// InsertSorted orders them.
int GoogleDriveService::ListSharedWithMe(LProcessInterface& job, LUploadServiceItem** items) {
  return GoogleDriveListQuery(job, "/", items, nullptr, true);
}

int GoogleDriveService::ListSharedWithMeWithProperty(LProcessInterface& job, LUploadServiceItem** items,
                                                     const char* key, const char* value) {
  return GoogleDriveListQuery(job, "/", items, PropertyQuery(key, value).c_str(), true);
}

int GoogleDriveService::CopyFile(LProcessInterface& job, const char* from, const char* to) {
  job.SetStatus("Copying file", 0);
  job.SetProgress(0);
  int r = GoogleDriveEnsureAccessToken(job, 0);
  if (r != 0) return r;
  LStringLongTemplate<char> id, head, folder;
  // The source is looked up before the target folder is resolved with create, so copying a missing
  // file leaves no new folders behind.
  r = GoogleDriveFindFileInFolder(job, from, id, head);
  if (r != 0) return AsOperation(r);
  r = GoogleDriveResolveFolderPath(job, FolderOf(to).c_str(), folder, true);
  if (r != 0) return r;
  const std::string body = "{\"title\":" + LCloudJsonQuote(NameOf(to)) +
                           ",\"parents\":[{\"id\":" + LCloudJsonQuote(folder.GetText()) + "}]}";
  return DriveCall(job, "POST", "/drive/v2/files/" + Encode(id.GetText()) + "/copy?supportsAllDrives=true", &body,
                   "application/json", nullptr);
}

int GoogleDriveService::MoveFile(LProcessInterface& job, const char* from, const char* to) {
  job.SetStatus("Moving file", 0);
  job.SetProgress(0);
  int r = GoogleDriveEnsureAccessToken(job, 0);
  if (r != 0) return r;
  LStringLongTemplate<char> id, head, oldParent, newParent;
  r = GoogleDriveFindFileInFolder(job, from, id, head);
  // Each step runs only after the one before gave 0, so the target folder is not made until the
  // file and its present folder are known.
  if (r == 0) r = GoogleDriveResolveFolderPath(job, FolderOf(from).c_str(), oldParent, false);
  if (r == 0) r = GoogleDriveResolveFolderPath(job, FolderOf(to).c_str(), newParent, true);
  if (r != 0) return AsOperation(r);
  const std::string empty;
  // The move exchanges parents on the same file, so its id stays. Naming the old parent takes the
  // file out of the source folder.
  return DriveCall(job, "PUT",
                   "/drive/v2/files/" + Encode(id.GetText()) + "?addParents=" + Encode(newParent.GetText()) +
                       "&removeParents=" + Encode(oldParent.GetText()) + "&supportsAllDrives=true",
                   &empty, "application/json", nullptr);
}

int GoogleDriveService::CreateFolder(LProcessInterface& job, const char* path) {
  job.SetStatus("Creating folder", 0);
  const int r = GoogleDriveEnsureAccessToken(job, 0);
  if (r != 0) return r;
  LStringLongTemplate<char> id;
  // Missing folders on the way are made too. A folder that exists already counts as success, and
  // nothing new is made.
  return GoogleDriveResolveFolderPath(job, path, id, true);
}

// Changes the sharing of the item and does not merely read its link: the item becomes readable by
// anyone. link must hold 260 characters and is an empty string when the call fails.
int GoogleDriveService::GetShareLink(LProcessInterface& job, const char* path, char* link) {
  job.SetStatus("Get sharing link of file on Google drive", 0);
  link[0] = 0;
  int r = GoogleDriveEnsureAccessToken(job, 0);
  if (r != 0) return r;
  LStringLongTemplate<char> id, head;
  r = GoogleDriveFindFileInFolder(job, path, id, head);
  if (r == kLUploadServiceNotFound) {
    r = GoogleDriveResolveFolderPath(job, path, id, false);
    if (r != 0) return AsOperation(r);
  } else if (r != 0) {
    return r;
  }
  const std::string item = "/drive/v2/files/" + Encode(id.GetText());
  const std::string permission = R"({"role":"reader","type":"anyone","value":""})";
  // The permission comes before the link, so when the service refuses it no link is handed out
  // that others could not open.
  r = DriveCall(job, "POST", item + "/permissions?supportsAllDrives=true", &permission, "application/json", nullptr);
  if (r != 0) return r;
  LJsonValue answer;
  r = DriveCall(job, "GET", item, nullptr, nullptr, &answer);
  if (r != 0) return r;
  const LJsonValue* alternate = answer.GetMemberValue("alternateLink");
  if (!alternate) return 2;
  snprintf(link, 260, "%s", alternate->type == LJsonTypeString ? alternate->GetString() : "");
  return 0;
}

// Asks for the id under which Drive keeps the permissions of an address. It works with the token
// already stored, and an address that is not valid fails before a request is made.
int GoogleDrivePermissionIdForEmail(LProcessInterface& job, const char* email, LStringLongTemplate<char>& id) {
  id.Empty();
  if (!email || !LIsValidEmailAddress(email)) return 2;
  LJsonValue answer;
  // The address is encoded: it is a piece of the request's path.
  const int r = DriveCall(job, "GET", "/drive/v2/permissionIds/" + Encode(email), nullptr, nullptr, &answer);
  if (r != 0) return r;
  const LJsonValue* value = answer.GetMemberValue("id");
  if (!value || value->type != LJsonTypeString || !*value->GetString()) return 2;
  id = value->GetString();
  return 0;
}

// Takes an item id and relies on the stored token; callers that have a path resolve it first.
// PUBLIC makes the property visible to other applications too, and it is the visibility that
// PropertyQuery searches for.
int GoogleDriveAddProperty(LProcessInterface& job, const char* itemId, const char* key, const char* value) {
  job.SetStatus("Adding property...", 0);
  const std::string body = "{\"key\":" + LCloudJsonQuote(key ? key : "") +
                           ",\"value\":" + LCloudJsonQuote(value ? value : "") + ",\"visibility\":\"PUBLIC\"}";
  return DriveCall(job, "POST", "/drive/v2/files/" + Encode(itemId ? itemId : "") + "/properties", &body,
                   "application/json", nullptr);
}

int GoogleDriveCreateShortcut(LProcessInterface& job, const char* title, const char* targetId, const char* folderPath) {
  job.SetStatus(("Creating shortcut to " + std::string(title ? title : "") + "...").c_str(), 0);
  LStringLongTemplate<char> folder;
  int r = 0;
  {
    LProcessInterfaceSubRange step(&job, 0, 0.5);
    // The destination has to exist: it is not created, and a missing one gives 2.
    r = AsOperation(GoogleDriveResolveFolderPath(step, folderPath, folder, false));
  }
  if (r != 0) return r;
  const std::string body = "{\"title\":" + LCloudJsonQuote(title ? title : "") +
                           ",\"mimeType\":\"application/vnd.google-apps.shortcut\",\"shortcutDetails\":{\"targetId\":" +
                           LCloudJsonQuote(targetId ? targetId : "") +
                           "},\"parents\":[{\"id\":" + LCloudJsonQuote(folder.GetText()) + "}]}";
  // When job is itself the second half of a caller's range, as in CreateFileShortcut, the halves
  // used here come out as 0.5 to 0.75 and 0.75 to 1 of the caller's job.
  LProcessInterfaceSubRange step(&job, 0.5, 0.5);
  LJsonValue answer;
  r = DriveCall(step, "POST", "/drive/v2/files", &body, "application/json", &answer);
  if (r != 0) return r;
  const LJsonValue* id = answer.GetMemberValue("id");
  // A 2xx answer without an id in text form is not taken as a shortcut made.
  return id && id->type == LJsonTypeString && *id->GetString() ? 0 : 2;
}

namespace {

// The token and the id of an existing folder, within the first half of the
// job's progress.
int ResolveExistingFolder(LProcessInterface& job, const char* path, LStringLongTemplate<char>& id) {
  // Token and lookup report into the same half, so the progress may run through it twice; callers
  // place their own request from 0.5 on.
  LProcessInterfaceSubRange step(&job, 0, 0.5);
  const int r = GoogleDriveEnsureAccessToken(step, 0);
  if (r != 0) return r;
  return AsOperation(GoogleDriveResolveFolderPath(step, path, id, false));
}

// Gives 1 for the roles listed as able to write, 2 for a reader and 0 for other roles, "owner" and
// "commenter" among them, as well as for the empty text that stands for a missing role. Case does
// not matter.
int AccessOfRole(const char* role) {
  if (strcasecmp(role, "writer") == 0 || strcasecmp(role, "organizer") == 0 || strcasecmp(role, "fileOrganizer") == 0)
    return 1;
  return strcasecmp(role, "reader") == 0 ? 2 : 0;
}

}  // namespace

int GoogleDriveService::ShareFolder(LProcessInterface& job, const char* path, const char* email, const char* message,
                                    bool readOnly) {
  // Tested first, so a malformed address costs neither a token renewal nor the folder listing.
  if (!email || !LIsValidEmailAddress(email)) return 2;
  job.SetStatus(("Sharing folder \"" + BareName(path) + "\" to \"" + email + "\"").c_str(), 0);
  LStringLongTemplate<char> folder;
  int r = ResolveExistingFolder(job, path, folder);
  if (r != 0) return r;
  const std::string body = std::string("{\"role\":\"") + (readOnly ? "reader" : "writer") +
                           "\",\"type\":\"user\",\"value\":" + LCloudJsonQuote(email) + "}";
  // The whole message goes, however long: the address is not cut.
  std::string address = "/drive/v2/files/" + Encode(folder.GetText()) + "/permissions?";
  // The message travels in the query, not in the body, and asks for the notification mail along
  // with it. Its piece ends in "&" so that the last parameter can follow with or without a
  // message.
  if (message && *message) address += "emailMessage=" + Encode(message) + "&sendNotificationEmail=true&";
  address += "supportsAllDrives=true";
  LProcessInterfaceSubRange step(&job, 0.5, 0.5);
  return DriveCall(step, "POST", address, &body, "application/json", nullptr);
}

int GoogleDriveService::UnshareFolder(LProcessInterface& job, const char* path, const char* email) {
  if (!email || !LIsValidEmailAddress(email)) return 2;
  job.SetStatus(("Unsharing folder " + BareName(path) + " from " + email).c_str(), 0);
  LStringLongTemplate<char> folder, permission;
  int r = ResolveExistingFolder(job, path, folder);
  if (r != 0) return r;
  {
    LProcessInterfaceSubRange step(&job, 0.5, 0.25);
    // A permission is deleted by its id and not by the address, hence this extra request between
    // finding the folder and deleting. It takes the third quarter of the progress.
    r = GoogleDrivePermissionIdForEmail(step, email, permission);
  }
  if (r != 0) return r;
  LProcessInterfaceSubRange step(&job, 0.75, 0.25);
  return DriveCall(step, "DELETE",
                   "/drive/v2/files/" + Encode(folder.GetText()) + "/permissions/" + Encode(permission.GetText()) +
                       "?supportsAllDrives=true",
                   nullptr, nullptr, nullptr);
}

int GoogleDriveService::ListFolderMembers(LProcessInterface& job, const char* path, LUploadServiceMember** members) {
  LStringLongTemplate<char> folder;
  int r = ResolveExistingFolder(job, path, folder);
  if (r != 0) return r;
  LProcessInterfaceSubRange step(&job, 0.5, 0.5);
  LJsonValue answer;
  r = DriveCall(step, "GET", "/drive/v2/files/" + Encode(folder.GetText()) + "/permissions?supportsAllDrives=true",
                nullptr, nullptr, &answer);
  if (r != 0) return r;
  const LJsonValue* items = answer.GetMemberValue("items");
  if (!items || items->type != LJsonTypeArray) return 2;
  // Goes to the end of the list, so new members line up behind entries the caller already has. It
  // points to the last link itself, which for an empty list is the caller's own pointer.
  LUploadServiceMember** last = members;
  while (*last) last = &(*last)->next;
  for (uint64_t i = 0; i < items->GetElementCount(); ++i) {
    const LJsonValue* item = items->GetElement(i);
    const LJsonValue* address = item->GetMemberValue("emailAddress");
    const LJsonValue* role = item->GetMemberValue("role");
    // An entry without an address or role in text form is still listed, with an empty address or
    // access 0. The loop does not set the new member's own link, so that has to be null once the
    // member is initialised, or the list would have no end.
    auto* member = new LUploadServiceMember;
    LUploadServiceMemberInit(member, address && address->type == LJsonTypeString ? address->GetString() : "",
                             AccessOfRole(role && role->type == LJsonTypeString ? role->GetString() : ""));
    *last = member;
    last = &member->next;
  }
  return 0;
}

// Uses the id kept in the item, so the property reaches that very item even when another in the
// folder has the same title.
int GoogleDriveService::AddItemProperty(LProcessInterface& job, const LUploadServiceItem* item, const char* key,
                                        const char* value) {
  if (!item) return 2;
  return GoogleDriveAddProperty(job, item->id, key, value);
}

int GoogleDriveService::AddFileProperty(LProcessInterface& job, const char* path, const char* key, const char* value) {
  LStringLongTemplate<char> id, head;
  int r = 0;
  {
    LProcessInterfaceSubRange step(&job, 0, 0.5);
    r = GoogleDriveEnsureAccessToken(step, 0);
    // The search runs just when the token step gave 0; otherwise r keeps that step's result and
    // the method returns it below.
    if (r == 0) r = AsOperation(GoogleDriveFindFileInFolder(step, path, id, head));
  }
  if (r != 0) return r;
  return GoogleDriveAddProperty(job, id.GetText(), key, value);
}

// The id comes from the folder walk, so for a path that ends at a shortcut the property goes to
// the target folder, not to the shortcut.
int GoogleDriveService::AddFolderProperty(LProcessInterface& job, const char* path, const char* key,
                                          const char* value) {
  LStringLongTemplate<char> id;
  const int r = ResolveExistingFolder(job, path, id);
  if (r != 0) return r;
  return GoogleDriveAddProperty(job, id.GetText(), key, value);
}

// Name and id come from the item itself, so no search for it is needed and the shortcut carries
// the name shown in the listing.
int GoogleDriveService::CreateItemShortcut(LProcessInterface& job, const LUploadServiceItem* item, const char* folder) {
  if (!item) return 2;
  const int r = GoogleDriveEnsureAccessToken(job, 0);
  if (r != 0) return r;
  return GoogleDriveCreateShortcut(job, item->name, item->id, folder);
}

int GoogleDriveService::AddSharedFolder(LProcessInterface& job, const LUploadServiceItem* item, const char* target) {
  // Only the folder part of target is used: "/Plans/Shared" puts the shortcut into "/Plans", under
  // the item's own name. The temporary string lives until the call has returned, so the pointer
  // stays valid throughout.
  return CreateItemShortcut(job, item, FolderOf(target).c_str());
}

int GoogleDriveService::CreateFileShortcut(LProcessInterface& job, const char* path, const char* folder) {
  LStringLongTemplate<char> id, head;
  int r = 0;
  {
    LProcessInterfaceSubRange step(&job, 0, 0.5);
    r = GoogleDriveEnsureAccessToken(step, 0);
    if (r == 0) r = AsOperation(GoogleDriveFindFileInFolder(step, path, id, head));
  }
  if (r != 0) return r;
  LProcessInterfaceSubRange step(&job, 0.5, 0.5);
  // For "/docs/plan.zip" the shortcut is titled "plan". It points to the id found above, so it
  // goes on leading to the file after a move.
  return GoogleDriveCreateShortcut(step, BareName(path).c_str(), id.GetText(), folder);
}

// A path that itself ends at a folder shortcut resolves to the target's id, so the new shortcut
// points to the folder and not to another shortcut.
int GoogleDriveService::CreateFolderShortcut(LProcessInterface& job, const char* path, const char* destination) {
  LStringLongTemplate<char> id;
  const int r = ResolveExistingFolder(job, path, id);
  if (r != 0) return r;
  LProcessInterfaceSubRange step(&job, 0.5, 0.5);
  return GoogleDriveCreateShortcut(step, BareName(path).c_str(), id.GetText(), destination);
}
