// The Dropbox client of LUploadService (API version 2 on the addresses of
// the settings). The user signs in through the browser with the code flow
// and a proof key (S256) and a random state; the access token is kept in
// "DropboxV2"/"Token" in the store's password form. The sign-in asks for
// offline access: the refresh token is kept as "RefreshToken" (password
// form) and the access token's end as "TokenExpires" (seconds since 1970,
// 0 unknown); a token about to end, or a 401, renews it (once per
// exchange). Every exchange is tried again under the cloud retry policy.
// Files over the chunk size (150 MiB) go up in an upload session of whole
// chunks streamed from the file; after a break the session goes on from
// the offset the service confirms ("correct_offset" of its
// "incorrect_offset" error) or from the last one the client knows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/string_long.h"
#include "net/cloud_request.h"
#include "net/upload_service.h"

class LJsonValue;
class LProcessInterface;

inline constexpr uint64_t kDropboxChunkSize = 157286400;  // 150 MiB

// "" for "/" and "", the text itself when it begins with '/', else '/'
// and the text.
void DropboxMakePath(const char* path, LStringLongTemplate<char>& out);

class DropboxUploadService : public LUploadService {
 public:
  DropboxUploadService() : LUploadService(LUploadServiceDropbox) {}

  void LoadToken();
  // The chunk of upload sessions (files over it go in sessions).
  void SetUploadChunkSize(uint64_t bytes) { m_chunkSize = bytes > 0 ? bytes : kDropboxChunkSize; }
  bool IsAuthorized() const { return !m_token.IsEmpty(); }
  // 0 with the answer's body; the auth state is 0 (no judgement), 1 (an
  // answer other than 2xx, 401 and 403) or 2 (no token, 401 or 403).
  int RequestAccountInfo(LProcessInterface& job, LStringLongTemplate<char>& response, int32_t* state);
  // 0 with the item's metadata; status, when given, gets the HTTP status.
  int GetMetadata(LProcessInterface& job, const char* path, LStringLongTemplate<char>& answer, int* status = nullptr);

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
  int CopyFile(LProcessInterface& job, const char* from, const char* to) override;
  int MoveFile(LProcessInterface& job, const char* from, const char* to) override;
  int MoveFolder(LProcessInterface& job, const char* from, const char* to) override;
  int CreateFolder(LProcessInterface& job, const char* path) override;
  // Sharing: folders that other people shared with the user (editable and
  // not yet in the user's tree), a folder shared with a person (made a
  // shared folder first when it is none), the person removed again, a
  // shared folder added to the user's tree, the members of a shared folder
  // in ascending order of access (0 owner and others, 1 editor, 2 viewer).
  int ListSharedWithMe(LProcessInterface& job, LUploadServiceItem** items) override;
  int ListSharedWithMeWithProperty(LProcessInterface& job, LUploadServiceItem** items, const char* key,
                                   const char* value) override;
  int ShareFolder(LProcessInterface& job, const char* path, const char* email, const char* message,
                  bool readOnly) override;
  int UnshareFolder(LProcessInterface& job, const char* path, const char* email) override;
  int AddSharedFolder(LProcessInterface& job, const LUploadServiceItem* item, const char* target) override;
  int ListFolderMembers(LProcessInterface& job, const char* path, LUploadServiceMember** members) override;
  // 0 with the id when the path is a shared folder, 2 (id empty) otherwise.
  int GetSharedFolderId(LProcessInterface& job, const char* path, std::string& id);

 private:
  int Call(LProcessInterface& job, const char* path, const std::string& json, LStringLongTemplate<char>& body,
           int* status);
  int UploadSingle(LProcessInterface& job, const char* path, const char* localPath, bool replace, const char* revision,
                   int fd, uint64_t size);
  int UploadSession(LProcessInterface& job, const char* path, bool replace, const char* revision, int fd,
                    uint64_t size);
  // One exchange with the access token (renewed when about to end, or
  // once after a 401), tried again under the cloud retry policy.
  int Exchange(LProcessInterface& job, const char* method, const char* url, const std::string& headers,
               const std::vector<LCloudBodyPiece>& body, LCloudAnswer* answer, int timeoutMs);
  int RenewToken(LProcessInterface& job);
  // 0 with the tokens of a token answer stored; 2 when it has none, 3 when
  // the store failed (reported).
  int StoreTokens(LProcessInterface& job, const LStringLongTemplate<char>& answerBody, bool needRefreshToken);
  int ReportUploadFailure(LProcessInterface& job, int r, const LCloudAnswer& answer);
  int Change(LProcessInterface& job, const char* status, const char* endpoint, const std::string& json);
  // A call whose 2xx answer is parsed into json and judged: an answer that
  // does not parse or has a non-empty "error_summary" is a failure (2).
  int Read(LProcessInterface& job, const char* endpoint, const std::string& arg, LStringLongTemplate<char>& body,
           LJsonValue& json);
  LStringLongTemplate<char> m_token;
  LStringLongTemplate<char> m_refreshToken;
  int64_t m_expires = 0;
  std::string m_renewFailure;  // why the last renewal failed
  uint64_t m_chunkSize = kDropboxChunkSize;
};
