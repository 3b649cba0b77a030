// The Dropbox client of LUploadService (API version 2 on the addresses of
// the settings). The user signs in through the browser with the code flow
// and a proof key (S256) and a random state; the access token is kept in
// "DropboxV2"/"Token" in the store's password form. Files over 150 MiB go
// up in an upload session of 150 MiB chunks streamed from the file.
#pragma once

#include <cstdint>
#include <string>

#include "core/base/string_long.h"
#include "net/upload_service.h"

class LProcessInterface;

inline constexpr uint64_t kDropboxChunkSize = 157286400;  // 150 MiB

// "" for "/" and "", the text itself when it begins with '/', else '/'
// and the text.
void DropboxMakePath(const char* path, LStringLongTemplate<char>& out);

class DropboxUploadService : public LUploadService {
 public:
  DropboxUploadService() : LUploadService(LUploadServiceDropbox) {}

  void LoadToken();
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

 private:
  int Call(LProcessInterface& job, const char* path, const std::string& json, LStringLongTemplate<char>& body,
           int* status);
  int UploadSingle(LProcessInterface& job, const char* path, const char* localPath, bool replace, const char* revision,
                   int fd, uint64_t size);
  int UploadSession(LProcessInterface& job, const char* path, bool replace, const char* revision, int fd,
                    uint64_t size);
  int Change(LProcessInterface& job, const char* status, const char* endpoint, const std::string& json);
  LStringLongTemplate<char> m_token;
};
