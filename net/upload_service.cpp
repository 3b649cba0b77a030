/*
 * Fills, copies out, orders and frees the records that storage operations exchange, and supplies
 * the answers of the operations a service does not override. Text enters and leaves the records
 * through one bounded copy, so the fixed arrays always end in NUL. Lists are chained through next,
 * and the two free functions delete node by node, so what they are given must have come from new.
 */
#include "net/upload_service.h"

#include <atomic>
#include <cstring>

namespace {

// Shared by all threads, hence atomic. The increment comes before the value is used, so the first
// item gets serial 1.
std::atomic<int> g_itemSerial{0};

// out must have room for 260 bytes: at most 259 of text plus the NUL. Null text gives an empty
// string, and a 400-byte text keeps its first 259 bytes. The two buffers must not overlap.
void Copy259(char* out, const char* text) {
  size_t n = text ? strlen(text) : 0;
  if (n > 259) n = 259;
  if (n) memcpy(out, text, n);
  out[n] = 0;
}

}  // namespace

void LUploadServiceItemInit(LUploadServiceItem* item, const char* name, const char* path, bool isFolder,
                            uint64_t size) {
  LUploadServiceItemInitWithId(item, name, path, isFolder, size, "");
}

// Overwrites every field, next included, so call it before the item is linked into a list.
// Initialising the same item again gives it a new serial.
void LUploadServiceItemInitWithId(LUploadServiceItem* item, const char* name, const char* path, bool isFolder,
                                  uint64_t size, const char* id) {
  item->next = nullptr;
  Copy259(item->name, name);
  Copy259(item->path, path);
  item->isFolder = isFolder ? 1 : 0;
  item->size = size;
  Copy259(item->id, id);
  item->serial = ++g_itemSerial;
}

// The getters are told no buffer size: out must hold 260 bytes, whatever the length of the text.
void LUploadServiceItemGetName(const LUploadServiceItem* item, char* out) { Copy259(out, item->name); }
void LUploadServiceItemGetPath(const LUploadServiceItem* item, char* out) { Copy259(out, item->path); }
void LUploadServiceItemGetId(const LUploadServiceItem* item, char* out) { Copy259(out, item->id); }

void LUploadServiceItemFreeList(LUploadServiceItem* first) {
  while (first) {
    // The link is read before the node that holds it is deleted. A null list simply ends the loop.
    LUploadServiceItem* next = first->next;
    delete first;
    first = next;
  }
}

void LUploadServiceMemberInit(LUploadServiceMember* member, const char* email, int accessLevel) {
  member->next = nullptr;
  Copy259(member->email, email);
  member->accessLevel = accessLevel;
}

// Strict, so two members of equal level are not less either way round; the sorted insert relies on
// this to step past equals.
bool LUploadServiceMemberLess(const LUploadServiceMember* a, const LUploadServiceMember* b) {
  return a->accessLevel < b->accessLevel;
}

// Expects a list already in ascending order. at points to the link rather than the node, so
// putting a member at the head needs no special case. With levels 1, 3, 3 a new 2 goes before the
// first 3, and a new 3 goes to the end.
void LUploadServiceMemberInsertSorted(LUploadServiceMember** list, LUploadServiceMember* member) {
  LUploadServiceMember** at = list;
  while (*at && !LUploadServiceMemberLess(member, *at)) at = &(*at)->next;
  member->next = *at;
  *at = member;
}

void LUploadServiceMemberFreeList(LUploadServiceMember* first) {
  while (first) {
    LUploadServiceMember* next = first->next;
    delete first;
    first = next;
  }
}

void LUploadServiceSetLastError(LUploadService* service, const char* text) {
  // Null is ignored like empty text, so an earlier reason survives a later failure that brings
  // none.
  if (text && *text) service->m_lastError = text;
}

// Answers 2 and not kLUploadServiceNotFound, because nothing was searched: callers must not take
// it as proof that the folder is absent.
int LUploadService::FindFolder(LProcessInterface&, const char*) { return 2; }
int LUploadService::GetShareLink(LProcessInterface&, const char*, char* link) {
  // Emptied even though the call fails, so a caller's buffer keeps no link from before; link may
  // be null.
  if (link) link[0] = 0;
  return 2;
}
int LUploadService::Reserved(LProcessInterface&) { return 0; }
// Like the other default listings, leaves *items as it was, so a caller that frees the list
// afterwards must have set it to null first.
int LUploadService::ListFolderWithProperty(LProcessInterface&, const char*, LUploadServiceItem**, const char*,
                                           const char*) {
  return 2;
}
int LUploadService::ListSharedWithMe(LProcessInterface&, LUploadServiceItem**) { return 2; }
int LUploadService::ListSharedWithMeWithProperty(LProcessInterface&, LUploadServiceItem**, const char*, const char*) {
  return 2;
}
int LUploadService::CopyFile(LProcessInterface&, const char*, const char*) { return 2; }
int LUploadService::MoveFile(LProcessInterface&, const char*, const char*) { return 2; }
int LUploadService::MoveFolder(LProcessInterface&, const char*, const char*) { return 2; }
int LUploadService::CreateFolder(LProcessInterface&, const char*) { return 2; }
int LUploadService::ShareFolder(LProcessInterface&, const char*, const char*, const char*, bool) { return 2; }
int LUploadService::UnshareFolder(LProcessInterface&, const char*, const char*) { return 2; }
int LUploadService::AddSharedFolder(LProcessInterface&, const LUploadServiceItem*, const char*) { return 2; }
int LUploadService::ListFolderMembers(LProcessInterface&, const char*, LUploadServiceMember**) { return 2; }
int LUploadService::AddItemProperty(LProcessInterface&, const LUploadServiceItem*, const char*, const char*) {
  return 2;
}
int LUploadService::AddFileProperty(LProcessInterface&, const char*, const char*, const char*) { return 2; }
int LUploadService::AddFolderProperty(LProcessInterface&, const char*, const char*, const char*) { return 2; }
int LUploadService::CreateItemShortcut(LProcessInterface&, const LUploadServiceItem*, const char*) { return 2; }
int LUploadService::CreateFileShortcut(LProcessInterface&, const char*, const char*) { return 2; }
int LUploadService::CreateFolderShortcut(LProcessInterface&, const char*, const char*) { return 2; }
