// The upload-service base class: what a service that offers little answers,
// and the records its operations exchange.
// test-labels: net
#include "net/upload_service.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/threads/process_interface.h"

namespace {

// A service with only the operations every service must have.
class MinimalService : public LUploadService {
 public:
  // The operations overridden below are the pure virtual ones, without which the class could not
  // be instantiated. The rest stay with the base, so calls to them reach its default answers.
  MinimalService() : LUploadService(LUploadServiceDropbox) {}
  int CheckAuthorization(LProcessInterface&, int32_t* state, int32_t) override {
    *state = 1;
    return 0;
  }
  int Authorize(LProcessInterface&, int32_t) override { return 0; }
  void SignOut() override {}
  int UploadFile(LProcessInterface&, const char*, const char*, char*, bool, const char*) override { return 0; }
  int DownloadFile(LProcessInterface&, const char*, const char*, const void*, const char*) override { return 0; }
  int DeleteFile(LProcessInterface&, const char*) override { return 0; }
  int FindFile(LProcessInterface&, const char*) override { return 0; }
  int ListFolder(LProcessInterface&, const char*, LUploadServiceItem**) override { return 0; }
};

TEST(UploadServiceTest, OperationsAServiceLacksAnswerTwoAndTouchNothing) {
  MinimalService service;
  LProcessInterfaceVoid job;
  LUploadServiceItem item;
  LUploadServiceItemInit(&item, "a", "/a", false, 1);
  // Starts out pointing at a real item, so that a default operation that cleared or replaced the
  // list would be noticed below. The item lives on the stack and must not go to the list's free
  // function.
  LUploadServiceItem* items = &item;
  LUploadServiceMember* members = nullptr;
  EXPECT_EQ(service.FindFolder(job, "/f"), 2);
  EXPECT_EQ(service.MoveFolder(job, "/a", "/b"), 2);
  EXPECT_EQ(service.ListFolderWithProperty(job, "/", &items, "k", "v"), 2);
  EXPECT_EQ(service.ListSharedWithMe(job, &items), 2);
  EXPECT_EQ(service.ListFolderMembers(job, "/", &members), 2);
  EXPECT_EQ(service.AddItemProperty(job, &item, "k", "v"), 2);
  EXPECT_EQ(service.CreateFolderShortcut(job, "/a", "/b"), 2);
  EXPECT_EQ(items, &item);
  EXPECT_EQ(members, nullptr);
  EXPECT_EQ(service.Reserved(job), 0);
  // Starts non-empty, so the check below proves that the failing call cleared it.
  char link[260] = "old link";
  EXPECT_EQ(service.GetShareLink(job, "/a", link), 2);
  EXPECT_STREQ(link, "");

  LUploadServiceSetLastError(&service, "quota exceeded");
  // The empty text must not wipe out the message set just before.
  LUploadServiceSetLastError(&service, "");
  EXPECT_STREQ(service.GetLastError(), "quota exceeded");
}

TEST(UploadServiceTest, Records) {
  LUploadServiceItem a, b;
  LUploadServiceItemInit(&a, "a.mp4", "/Movra/a.mp4", false, 1000);
  // Longer than the 259 bytes an id can hold, to show that it is cut and still terminated.
  const std::string longId(400, 'i');
  LUploadServiceItemInitWithId(&b, "f", "/f", true, 0, longId.c_str());
  // Only the difference is checked, because the counter is shared by the whole process: when the
  // test above has run first, a gets 2 and b gets 3.
  EXPECT_EQ(b.serial, a.serial + 1);
  EXPECT_EQ(b.isFolder, 1);
  EXPECT_EQ(strlen(b.id), 259u);
  char out[260];
  LUploadServiceItemGetPath(&a, out);
  EXPECT_STREQ(out, "/Movra/a.mp4");

  LUploadServiceMember reader, owner;
  LUploadServiceMemberInit(&reader, "r@example.test", 1);
  LUploadServiceMemberInit(&owner, "o@example.test", 3);
  // Levels 1 and 3 are compared both ways round, so a comparison that ignored the order of its
  // arguments would fail one of the two.
  EXPECT_TRUE(LUploadServiceMemberLess(&reader, &owner));
  EXPECT_FALSE(LUploadServiceMemberLess(&owner, &reader));
}

}  // namespace
