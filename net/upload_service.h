// LUploadService: the abstract cloud storage client behind the upload
// chooser, the upload pipeline, the share-links and cloud save dialogs,
// with the records its operations exchange. Operations take the job first
// and answer 0 done, 1 cancelled, 2 failed; an operation a service does not
// offer answers 2 without a message.
#pragma once

#include <cstdint>

#include "core/base/string_long.h"

class LProcessInterface;

enum : int {
  LUploadServiceDropbox = 1,
  LUploadServiceGoogleDrive = 3,
};

// One listed file or folder; lists are singly linked and owned by the caller.
struct LUploadServiceItem {
  LUploadServiceItem* next = nullptr;
  char name[260] = {};
  char path[260] = {};
  int isFolder = 0;
  uint64_t size = 0;
  char id[260] = {};
  int serial = 0;
};

// One member of a shared folder.
struct LUploadServiceMember {
  LUploadServiceMember* next = nullptr;
  char email[260] = {};
  int accessLevel = 0;
};

void LUploadServiceItemInit(LUploadServiceItem* item, const char* name, const char* path, bool isFolder, uint64_t size);
void LUploadServiceItemInitWithId(LUploadServiceItem* item, const char* name, const char* path, bool isFolder,
                                  uint64_t size, const char* id);
void LUploadServiceItemGetName(const LUploadServiceItem* item, char* out);
void LUploadServiceItemGetPath(const LUploadServiceItem* item, char* out);
void LUploadServiceItemGetId(const LUploadServiceItem* item, char* out);
// Frees a list made by the listing operations.
void LUploadServiceItemFreeList(LUploadServiceItem* first);
void LUploadServiceMemberInit(LUploadServiceMember* member, const char* email, int accessLevel);
bool LUploadServiceMemberLess(const LUploadServiceMember* a, const LUploadServiceMember* b);
// Puts member before the first record of the list with a higher access
// level, so records of one level keep their arrival order.
void LUploadServiceMemberInsertSorted(LUploadServiceMember** list, LUploadServiceMember* member);
void LUploadServiceMemberFreeList(LUploadServiceMember* first);

// What FindFile and FindFolder answer when the service said that nothing
// is at the path: an answer, not a failure (2), so that callers can tell an
// absent file from a search that did not complete.
constexpr int kLUploadServiceNotFound = 3;

class LUploadService {
 public:
  explicit LUploadService(int kind) : m_kind(kind) {}
  virtual ~LUploadService() = default;
  LUploadService(const LUploadService&) = delete;
  LUploadService& operator=(const LUploadService&) = delete;

  int GetKind() const { return m_kind; }
  const char* GetLastError() const { return m_lastError.GetText(); }

  // Whether the stored sign-in for the access kind works, without asking
  // the user. *state: 0 no judgement (success, or a failure on the way,
  // whose reason the job was given), 1 the service answered with another
  // failure, 2 not signed in or the sign-in was refused (sign in again).
  virtual int CheckAuthorization(LProcessInterface& job, int32_t* state, int32_t access) = 0;
  virtual int Authorize(LProcessInterface& job, int32_t access) = 0;
  virtual void SignOut() = 0;
  virtual int UploadFile(LProcessInterface& job, const char* path, const char* localPath, char* pageLink, bool replace,
                         const char* revision) = 0;
  virtual int DownloadFile(LProcessInterface& job, const char* path, const char* localPath, const void* unused,
                           const char* revision) = 0;
  virtual int DeleteFile(LProcessInterface& job, const char* path) = 0;
  virtual int FindFile(LProcessInterface& job, const char* path) = 0;
  virtual int FindFolder(LProcessInterface& job, const char* path);
  virtual int GetShareLink(LProcessInterface& job, const char* path, char* link);
  // The slot after GetShareLink: no service overrides it; it answers 0.
  virtual int Reserved(LProcessInterface& job);
  virtual int ListFolder(LProcessInterface& job, const char* path, LUploadServiceItem** items) = 0;
  virtual int ListFolderWithProperty(LProcessInterface& job, const char* path, LUploadServiceItem** items,
                                     const char* key, const char* value);
  virtual int ListSharedWithMe(LProcessInterface& job, LUploadServiceItem** items);
  virtual int ListSharedWithMeWithProperty(LProcessInterface& job, LUploadServiceItem** items, const char* key,
                                           const char* value);
  virtual int CopyFile(LProcessInterface& job, const char* from, const char* to);
  virtual int MoveFile(LProcessInterface& job, const char* from, const char* to);
  virtual int MoveFolder(LProcessInterface& job, const char* from, const char* to);
  virtual int CreateFolder(LProcessInterface& job, const char* path);
  virtual int ShareFolder(LProcessInterface& job, const char* path, const char* email, const char* message,
                          bool readOnly);
  virtual int UnshareFolder(LProcessInterface& job, const char* path, const char* email);
  virtual int AddSharedFolder(LProcessInterface& job, const LUploadServiceItem* item, const char* target);
  virtual int ListFolderMembers(LProcessInterface& job, const char* path, LUploadServiceMember** members);
  virtual int AddItemProperty(LProcessInterface& job, const LUploadServiceItem* item, const char* key,
                              const char* value);
  virtual int AddFileProperty(LProcessInterface& job, const char* path, const char* key, const char* value);
  virtual int AddFolderProperty(LProcessInterface& job, const char* path, const char* key, const char* value);
  virtual int CreateItemShortcut(LProcessInterface& job, const LUploadServiceItem* item, const char* folder);
  virtual int CreateFileShortcut(LProcessInterface& job, const char* path, const char* folder);
  virtual int CreateFolderShortcut(LProcessInterface& job, const char* path, const char* destination);

 protected:
  friend void LUploadServiceSetLastError(LUploadService* service, const char* text);
  LStringLongTemplate<char> m_lastError;
  int m_kind;
};

// Keeps text as the last error unless it is empty.
void LUploadServiceSetLastError(LUploadService* service, const char* text);
