// The Google Drive client of LUploadService (Drive interface version 2 on
// the Google APIs address of the settings). Drive paths are folder titles
// joined by slashes and a file's title; "" and "/" are the root ("root").
// Every listing follows the answer's nextPageToken to its last page, and
// titles inside search texts are quoted ('\'' and '\\' escaped). Files up
// to kGoogleDriveSimpleUploadLimit go in one multipart/related request,
// larger ones in a resumable session (net/google_upload.h); both are tried
// again under the cloud retry policy, and a 401 renews the token once.
#pragma once

#include <cstdint>

#include "core/base/string_long.h"
#include "net/upload_service.h"

class LProcessInterface;

inline constexpr uint64_t kGoogleDriveSimpleUploadLimit = 5 * 1024 * 1024;

// Access kinds: 0 the file scope, 1 read-only, 2 full.
const char* GoogleDriveScope(int32_t accessKind);
// 0 with a usable access token of the kind (renewed when needed).
int GoogleDriveEnsureAccessToken(LProcessInterface& job, int32_t accessKind);
// The id of a folder path; missing folders are made when create is set,
// else a missing folder answers kLUploadServiceNotFound.
int GoogleDriveResolveFolderPath(LProcessInterface& job, const char* folderPath, LStringLongTemplate<char>& id,
                                 bool create);
// The id and head revision of the file at a Drive path (folders excluded);
// kLUploadServiceNotFound when the search found none or a folder of the
// path is missing.
int GoogleDriveFindFileInFolder(LProcessInterface& job, const char* drivePath, LStringLongTemplate<char>& id,
                                LStringLongTemplate<char>& headRevisionId);
// The entries of a folder (or of the items shared with the user), folders
// first, each group by path; extraQuery is added to the search with "and".
int GoogleDriveListQuery(LProcessInterface& job, const char* folderPath, LUploadServiceItem** items,
                         const char* extraQuery, bool sharedWithMe);
// A text inside a quoted literal of a Drive search: '\\' and '\'' escaped.
void GoogleDriveQuoteSearchText(const char* text, LStringLongTemplate<char>& out);
// The content type of an uploaded file by its extension.
const char* GoogleDriveContentType(const char* localPath);

// The permission id of an e-mail address (2 for an address that fails the
// syntax check or that the service does not know).
int GoogleDrivePermissionIdForEmail(LProcessInterface& job, const char* email, LStringLongTemplate<char>& id);
// A public custom property on an item.
int GoogleDriveAddProperty(LProcessInterface& job, const char* itemId, const char* key, const char* value);
// A shortcut titled title to the item targetId in the folder of folderPath.
int GoogleDriveCreateShortcut(LProcessInterface& job, const char* title, const char* targetId, const char* folderPath);

class GoogleDriveService : public LUploadService {
 public:
  GoogleDriveService() : LUploadService(LUploadServiceGoogleDrive) {}

  int CheckAuthorization(LProcessInterface& job, int32_t* state, int32_t access) override;
  int Authorize(LProcessInterface& job, int32_t access) override;
  void SignOut() override;
  int UploadFile(LProcessInterface& job, const char* path, const char* localPath, char* pageLink, bool replace,
                 const char* revision) override;
  int DownloadFile(LProcessInterface& job, const char* path, const char* localPath, const void* unused,
                   const char* revision) override;
  int DeleteFile(LProcessInterface& job, const char* path) override;
  int FindFile(LProcessInterface& job, const char* path) override;
  int FindFolder(LProcessInterface& job, const char* path) override;
  int GetShareLink(LProcessInterface& job, const char* path, char* link) override;
  int ListFolder(LProcessInterface& job, const char* path, LUploadServiceItem** items) override;
  int ListFolderWithProperty(LProcessInterface& job, const char* path, LUploadServiceItem** items, const char* key,
                             const char* value) override;
  int ListSharedWithMe(LProcessInterface& job, LUploadServiceItem** items) override;
  int ListSharedWithMeWithProperty(LProcessInterface& job, LUploadServiceItem** items, const char* key,
                                   const char* value) override;
  int CopyFile(LProcessInterface& job, const char* from, const char* to) override;
  int MoveFile(LProcessInterface& job, const char* from, const char* to) override;
  int CreateFolder(LProcessInterface& job, const char* path) override;
  // Sharing with people by e-mail address (checked before anything else),
  // the members of a folder (access 1 writer or organiser, 2 reader, 0 any
  // other role), properties and shortcuts.
  int ShareFolder(LProcessInterface& job, const char* path, const char* email, const char* message,
                  bool readOnly) override;
  int UnshareFolder(LProcessInterface& job, const char* path, const char* email) override;
  int AddSharedFolder(LProcessInterface& job, const LUploadServiceItem* item, const char* target) override;
  int ListFolderMembers(LProcessInterface& job, const char* path, LUploadServiceMember** members) override;
  int AddItemProperty(LProcessInterface& job, const LUploadServiceItem* item, const char* key,
                      const char* value) override;
  int AddFileProperty(LProcessInterface& job, const char* path, const char* key, const char* value) override;
  int AddFolderProperty(LProcessInterface& job, const char* path, const char* key, const char* value) override;
  int CreateItemShortcut(LProcessInterface& job, const LUploadServiceItem* item, const char* folder) override;
  int CreateFileShortcut(LProcessInterface& job, const char* path, const char* folder) override;
  int CreateFolderShortcut(LProcessInterface& job, const char* path, const char* destination) override;
};
