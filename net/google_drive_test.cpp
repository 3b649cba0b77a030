// The Drive client against the stand-in of testdata/cloud_stand_in.py,
// which keeps its files in memory, parses uploads with Python's
// multipart/related reader and answers listings in pages.
// test-labels: net
#include "net/google_drive.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "net/cloud_retry.h"
#include "net/cloud_test_support.h"
#include "net/google_oauth.h"

namespace {

using namespace movra_cloud_testing;

class GoogleDriveTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_services = new CloudStandIn;
    ASSERT_TRUE(s_services->Start("movra-drive"));
    // The suite's refusals are tried again as always, with short waits;
    // the waits themselves are timed in the retry policy's own test.
    LCloudRetryLimits limits;
    // Only the first delay is shortened, the other limits keep their defaults. A fault with a
    // retry_after still makes the client wait that long, which the timing check of the resumable
    // test relies on.
    limits.firstDelayMs = 10;
    LCloudRetrySetDefaultLimits(limits);
  }
  static void TearDownTestSuite() {
    // The leak report is read through the object, so it has to come before the delete.
    EXPECT_EQ(s_services->Leaks(), "");
    delete s_services;
  }
  void SetUp() override {
    // Undoes what an earlier test may have left behind, such as the page size of 1 or the refused
    // listings. No refresh token is stored in SetUp: a test that needs a renewal stores its own.
    s_services->Control(R"({"page_size": 100, "drive_list_status": 0, "faults": []})");
    // A signed-in user whose token has an hour left.
    ASSERT_TRUE(LUserSettingSetPassword(kGoogleDriveAuthCache, "AccessToken", "ya29.drive-test-token"));
    // The expiry is kept as text, in seconds since 1970. An hour ahead counts as usable, while the
    // 60 seconds set by the token deadline test are few enough to make the client renew first.
    ASSERT_TRUE(LUserSettingSetString(kGoogleDriveAuthCache, "AccessTokenExpires",
                                      std::to_string(time(nullptr) + 3600).c_str()));
    // The stored scope has to cover the access kind an operation asks for; this is the file scope.
    ASSERT_TRUE(LUserSettingSetString(kGoogleDriveAuthCache, "Scopes", kGoogleScopeDriveFile));
  }
  static std::string File(const char* name, size_t size) {
    return WriteNoiseFile(s_services->folder + "/" + name, size);
  }
  static std::string Sha256(const std::string& path) {
    return movra_testing::ReadCommand("sha256sum '" + path + "' | cut -c1-64 | tr -d '\\n'");
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    // The search resumes one character after each hit, so overlapping hits count too: "aa" is
    // found twice in "aaa". Callers put the JSON quotes into the text they look for, so that "a"
    // matches a whole value and not a letter inside another word.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // A field of the last upload the stand-in took.
  static std::string LastUpload(const std::string& field) {
    int n = 0;
    while (!s_services->Seen(("drive_uploads[" + std::to_string(n) + "]/sha256").c_str()).empty()) ++n;
    return n == 0 ? "" : s_services->Seen(("drive_uploads[" + std::to_string(n - 1) + "]/" + field).c_str());
  }
  // A counter that is missing reads as 0, because atoi gives 0 for an empty text. Tests compare
  // two readings, since faults and refreshes of earlier tests may already be counted.
  static int Counter(const char* name) { return atoi(s_services->Seen(name).c_str()); }
  static CloudStandIn* s_services;
};
// Null until SetUpTestSuite has run; the static helpers above use it without a check.
CloudStandIn* GoogleDriveTest::s_services;

// Follows one file through its whole life: upload, download, search, sharing and deletion, with
// the answers for missing files and folders in between.
TEST_F(GoogleDriveTest, UploadCreatesTheFolderChainOnceAndArrivesWhole) {
  GoogleDriveService drive;
  ErrorJob job;
  // 5,242,887 bytes, seven above kGoogleDriveSimpleUploadLimit, so the smallest step over the
  // limit already takes the resumable way.
  const std::string big = File("clip.mp4", 5 * 1024 * 1024 + 7);
  char link[260] = {};
  ASSERT_EQ(drive.UploadFile(job, "Movra/a/b/clip.mp4", big.c_str(), link, false, nullptr), 0) << job.error;
  EXPECT_EQ(std::string(link).rfind("https://drive.example/file/", 0), 0u);
  EXPECT_EQ(s_services->Seen("drive_uploads[0]/sha256"), Sha256(big));
  EXPECT_EQ(s_services->Seen("drive_uploads[0]/type"), "application/octet-stream");
  // The KB figures are rounded down: 5,242,887 / 1024 is a little over 5120. The amounts appear
  // for the session only; the small picture below keeps the plain status text.
  EXPECT_EQ(job.status[1], "Uploading file... [5120 of 5120 KB]");
  // A second file in the chain makes no folder.
  const std::string picture = File("still.JPG", 65536);
  ErrorJob second;
  // The leading slash must lead to the same folders as the path without one, and a null link means
  // that the caller wants none.
  ASSERT_EQ(drive.UploadFile(second, "/Movra/a/b/still.JPG", picture.c_str(), nullptr, false, nullptr), 0);
  EXPECT_EQ(s_services->Seen("drive_uploads[1]/type"), "image/jpeg");
  EXPECT_EQ(second.status[1], "Uploading file...");
  const std::string seen = s_services->SeenText();
  for (const char* folder : {"\"Movra\"", "\"a\"", "\"b\""}) EXPECT_EQ(Count(seen, folder), 1) << folder << seen;

  // Downloaded back, byte for byte.
  const std::string back = s_services->folder + "/back.mp4";
  ASSERT_EQ(drive.DownloadFile(job, "Movra/a/b/clip.mp4", back.c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(Sha256(back), Sha256(big));
  EXPECT_EQ(drive.FindFile(job, "Movra/a/b/clip.mp4"), 0);
  EXPECT_EQ(drive.FindFolder(job, "Movra/a"), 0);
  // The three misses differ: a folder that is not there, a file missing from an existing folder,
  // and a file whose folder is missing. Each has to answer kLUploadServiceNotFound and not the
  // general failure 2.
  EXPECT_EQ(drive.FindFolder(job, "Movra/c"), kLUploadServiceNotFound);
  EXPECT_EQ(drive.FindFile(job, "Movra/a/b/none.mp4"), kLUploadServiceNotFound);
  EXPECT_EQ(drive.FindFile(job, "Movra/c/clip.mp4"), kLUploadServiceNotFound);
  // Filled beforehand to show that the call replaces the buffer on success and, further down,
  // empties it on failure.
  char shared[260] = "old";
  ASSERT_EQ(drive.GetShareLink(job, "Movra/a/b/clip.mp4", shared), 0);
  EXPECT_EQ(std::string(shared), "https://drive.example/file/" + s_services->Seen("drive_shared/id"));
  // Seen gives the JSON text with its quotes still escaped, hence the backslashes in this raw
  // string. SeenValue, used in the sharing test, gives it without them.
  EXPECT_EQ(s_services->Seen("drive_shared/permission"),
            R"({\"role\": \"reader\", \"type\": \"anyone\", \"value\": \"\"})");
  EXPECT_EQ(drive.GetShareLink(job, "Movra/none.mp4", shared), 2);
  EXPECT_STREQ(shared, "");
  // The operations built on the search still fail with 2 on a missing file.
  const std::string nowhere = s_services->folder + "/nowhere.mp4";
  EXPECT_EQ(drive.DownloadFile(job, "Movra/a/b/none.mp4", nowhere.c_str(), nullptr, nullptr), 2);
  EXPECT_EQ(drive.DeleteFile(job, "Movra/a/b/none.mp4"), 2);
  EXPECT_EQ(drive.CopyFile(job, "Movra/a/b/none.mp4", "Movra/a/copy.mp4"), 2);
  ASSERT_EQ(drive.DeleteFile(job, "Movra/a/b/clip.mp4"), 0);
  EXPECT_EQ(drive.FindFile(job, "Movra/a/b/clip.mp4"), kLUploadServiceNotFound);
  // A search the service refuses says nothing about the file.
  s_services->Control(R"({"drive_list_status": 500})");
  // The first file was deleted above and the second never existed, so a search that worked would
  // report both as not found. With the listing refused, that answer would claim more than the
  // client knows.
  for (const char* path : {"Movra/a/b/clip.mp4", "Movra/none.mp4"}) {
    SCOPED_TRACE(path);
    const int answer = drive.FindFile(job, path);
    EXPECT_NE(answer, 0);
    EXPECT_NE(answer, kLUploadServiceNotFound);
  }
  EXPECT_EQ(drive.FindFolder(job, "Movra/c"), 2);
}

// A file over 5 MB goes in a resumable session, which survives a cut, an
// access token that ran out and a busy answer; a small one in one request
// that is sent again after a busy answer. Both arrive byte for byte.
TEST_F(GoogleDriveTest, UploadsGoOnAfterCutsBusyAnswersAndAnExpiredToken) {
  // Without a refresh token the 401 below could not be answered with a renewal, and the upload
  // would end there.
  ASSERT_TRUE(LUserSettingSetPassword(kGoogleDriveAuthCache, "RefreshToken", "1//refresh-drive-test"));
  // The faults are matched by method and path, so the POST entry strikes first although it is
  // listed last: it hits the request that opens the session. The PUT entries then hit the session
  // one after the other: a cut after 3,000,000 bytes, an expired token and a busy answer.
  s_services->Control(std::string(R"({"refresh": "ok", "refresh_tokens": ["1//refresh-drive-test"], "refresh_scope": ")") +
                      kGoogleScopeDriveFile + R"(", "faults": [)" +
                      R"({"method": "PUT", "path": "/upload/drive/v2/files", "cut": 3000000},)" +
                      R"( {"method": "PUT", "path": "/upload/drive/v2/files", "status": 401},)" +
                      R"( {"method": "PUT", "path": "/upload/drive/v2/files", "status": 429, "retry_after": "1"},)" +
                      R"( {"method": "POST", "path": "/upload/drive/v2/files", "status": 503, "retry_after": "1"}]})");
  const int faults = Counter("faults_hit"), refreshes = Counter("refresh_count");
  GoogleDriveService drive;
  // 12,582,915 bytes, which leaves a long remainder to send after the cut.
  const std::string big = File("long.mp4", 12 * 1024 * 1024 + 3);
  RetryJob job;
  char link[260] = {};
  const int64_t start = LMonotonicMs();
  ASSERT_EQ(drive.UploadFile(job, "Movra/long.mp4", big.c_str(), link, false, nullptr), 0) << job.error;
  // The waits the server asks for win over the 10 ms first delay of the suite; one retry_after of
  // 1 second alone accounts for this bound.
  EXPECT_GE(LMonotonicMs() - start, 1000);
  EXPECT_EQ(LastUpload("method"), "resumable");
  EXPECT_EQ(LastUpload("size"), std::to_string(12 * 1024 * 1024 + 3));
  EXPECT_EQ(LastUpload("sha256"), Sha256(big));
  // The start went through a busy answer; the session through the rest.
  EXPECT_EQ(Counter("faults_hit") - faults, 4);
  // The renewed token has to serve the rest of the session, so one 401 costs one refresh.
  EXPECT_EQ(Counter("refresh_count") - refreshes, 1);
  EXPECT_TRUE(job.SawStatus("Waiting to retry"));
  EXPECT_EQ(std::string(link).rfind("https://drive.example/file/", 0), 0u);
  const std::string seen = s_services->SeenText();
  // The upload resumes at the first byte the server lacks. Bytes count from 0, so 3,000,000
  // received bytes mean a start at 3000000, and the last byte is the size less one, 12582914. The
  // same record shows that the renewed token is in use.
  EXPECT_NE(seen.find("\"range\": \"bytes 3000000-12582914/12582915\", \"token\": \"ya29.renewed"), std::string::npos)
      << seen;

  s_services->Control(R"({"faults": [{"method": "POST", "path": "/upload/drive/v2/files", "status": 503, "retry_after": "1"}]})");
  const std::string small = File("short.mp4", 1024 * 1024);
  RetryJob again;
  ASSERT_EQ(drive.UploadFile(again, "Movra/short.mp4", small.c_str(), nullptr, false, nullptr), 0) << again.error;
  // The method tells the two ways apart: one multipart request is recorded as POST, a session as
  // resumable.
  EXPECT_EQ(LastUpload("method"), "POST");
  EXPECT_EQ(LastUpload("sha256"), Sha256(small));
  // The baseline is still the one from the start of the test: four faults of the long file and one
  // of the short.
  EXPECT_EQ(Counter("faults_hit") - faults, 5);
}

TEST_F(GoogleDriveTest, FailedUploadsSayWhatHappened) {
  GoogleDriveService drive;
  const std::string small = File("refused.mp4", 1000), big = File("refused-big.mp4", 6 * 1024 * 1024);
  // The small file exercises the single request, the big one the opening of a session and then the
  // sending of its bytes. The times values are set high so that the fault outlasts the client's
  // tries.
  struct Case {
    const char* faults;
    const std::string* file;
    const char* error;
  } cases[] = {
      {R"([{"method": "POST", "path": "/upload/drive/v2/files", "status": 500, "retry_after": "0", "times": 9}])", &small,
       "The file could not be uploaded to Google Drive.\n\nThe server answered 500: {\"error\": \"stand-in fault 500\"}"},
      {R"([{"method": "POST", "path": "/upload/drive/v2/files", "status": 403, "body": {"error": {"message": "quota"}}}])",
       &big, "The file could not be uploaded to Google Drive.\n\nThe server answered 403: {\"error\": {\"message\": \"quota\"}}"},
      // Broken every time before a byte arrived: the network failure.
      {R"([{"method": "PUT", "path": "/upload/drive/v2/files", "cut": 0, "times": 20}])", &big,
       "The file could not be uploaded to Google Drive.\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    // Each case replaces the whole fault list, so uses left over from the case before cannot
    // strike here.
    s_services->Control(std::string(R"({"faults": )") + c.faults + "}");
    RetryJob job;
    EXPECT_EQ(drive.UploadFile(job, "Movra/refused.mp4", c.file->c_str(), nullptr, false, nullptr), 2);
    // Only the beginning is compared, because the text of a network failure varies. For the last
    // case that is just the headline, so the length check below is what demands a reason after it.
    EXPECT_EQ(job.error.rfind(c.error, 0), 0u) << job.error;
    // Whatever the case, the reason follows the headline.
    EXPECT_GT(job.error.size(), strlen("The file could not be uploaded to Google Drive.\n\n") + 20) << job.error;
  }
  // A range of "*" sends no bytes: it asks the session how much it holds, which the client must
  // know before it goes on after a break. 6291456 is the full size of the big file, 6 * 1024 *
  // 1024.
  EXPECT_NE(s_services->SeenText().find("\"range\": \"bytes */6291456\""), std::string::npos);
}

// A token endpoint that answers one byte a second ends the upload at the
// token answer's deadline (all tries together), not twenty minutes later,
// and the user hears why.
TEST_F(GoogleDriveTest, ATricklingTokenEndpointEndsTheUploadAtItsDeadline) {
  ASSERT_TRUE(LUserSettingSetPassword(kGoogleDriveAuthCache, "RefreshToken", "1//refresh-drive-test"));
  // A token about to end is renewed before the upload.
  ASSERT_TRUE(LUserSettingSetString(kGoogleDriveAuthCache, "AccessTokenExpires",
                                    std::to_string(time(nullptr) + 60).c_str()));
  s_services->Control(R"({"faults": [{"method": "POST", "path": "/o/oauth2/token", "trickle": 1, "times": 9}]})");
  const int faults = Counter("faults_hit");
  GoogleDriveService drive;
  const std::string small = File("trickled.mp4", 1000);
  RetryJob job;
  const int64_t start = LMonotonicMs();
  EXPECT_EQ(drive.UploadFile(job, "Movra/trickled.mp4", small.c_str(), nullptr, false, nullptr), 2);
  const int64_t took = LMonotonicMs() - start;
  // The lower bound shows that the client did wait for the deadline and did not fail at once for
  // another reason; the second taken off allows for timer differences.
  EXPECT_GE(took, kLCloudTokenDeadlineMs - 1000);
  // Generous: the fault held it for 1,200 s.
  EXPECT_LT(took, 3 * kLCloudTokenDeadlineMs);
  // The text is matched up to "within" so that the length of time named after it may change.
  EXPECT_NE(job.error.find("No whole answer came from localhost:" + std::to_string(s_services->server.port) +
                           " within "),
            std::string::npos)
      << job.error;
  // One hit means the token request was not started anew after the deadline, although the fault
  // was set to strike up to nine times.
  EXPECT_EQ(Counter("faults_hit") - faults, 1);
  s_services->Control(R"({"faults": []})");
}

// A refused certificate is refused again at every try: one connection,
// and the user hears that the certificate was refused.
TEST_F(GoogleDriveTest, ARefusedCertificateIsNotTriedAgain) {
  CountingTlsServer selfSigned;
  ASSERT_TRUE(selfSigned.Start(s_services->folder, "self"));
  // Sends the client's Google APIs requests to the self-signed server for this test. The stored
  // token is still valid, so the certificate is what stops the upload.
  EndpointMoved moved(*s_services, LCloudEndpoint::GoogleApis, "https://" + selfSigned.HostPort());
  GoogleDriveService drive;
  const std::string small = File("refused-certificate.mp4", 1000);
  RetryJob job;
  const int64_t start = LMonotonicMs();
  EXPECT_EQ(drive.UploadFile(job, "Movra/refused-certificate.mp4", small.c_str(), nullptr, false, nullptr), 2);
  // Generous: five tries took 14 to 17 s.
  EXPECT_LT(LMonotonicMs() - start, 10000);
  // The connection count is the real proof: a short running time alone could also come from fast
  // retries.
  EXPECT_EQ(selfSigned.Accepted(), 1);
  EXPECT_NE(job.error.find("The certificate of " + selfSigned.HostPort() + " was refused (self-signed certificate)."),
            std::string::npos)
      << job.error;
  EXPECT_FALSE(job.SawStatus("Waiting to retry"));
}

TEST_F(GoogleDriveTest, TitlesWithQuotesAreFoundAndReplaced) {
  GoogleDriveService drive;
  ErrorJob job;
  const std::string first = File("first.mov", 1000), second = File("second.mov", 2000);
  // Both titles hold a character that has a meaning inside a quoted search text. The second
  // contains a single backslash, doubled here only for C++.
  for (const char* title : {"Clips/Bob's clip.mov", "Clips/back\\slash.mov"}) {
    SCOPED_TRACE(title);
    ASSERT_EQ(drive.UploadFile(job, title, first.c_str(), nullptr, true, nullptr), 0) << job.error;
    EXPECT_EQ(drive.FindFile(job, title), 0);
    // Replacing depends on the search finding the first upload. If the title were quoted wrongly,
    // the file would be missed and a second one with the same title made.
    ASSERT_EQ(drive.UploadFile(job, title, second.c_str(), nullptr, true, nullptr), 0) << job.error;
  }
  const std::string seen = s_services->SeenText();
  EXPECT_EQ(Count(seen, "\"Bob's clip.mov\""), 3) << seen;  // made once, uploaded twice
  EXPECT_EQ(Count(seen, "\"method\": \"PUT\""), 2) << seen;
  LUploadServiceItem* items = nullptr;
  ASSERT_EQ(drive.ListFolder(job, "Clips", &items), 0);
  int count = 0;
  // Two entries of 2000 bytes show that the second upload took the place of the first: a duplicate
  // would raise the count, and a lost replacement would leave 1000.
  for (LUploadServiceItem* i = items; i; i = i->next, ++count) EXPECT_EQ(i->size, 2000u) << i->name;
  EXPECT_EQ(count, 2);
  LUploadServiceItemFreeList(items);
}

TEST_F(GoogleDriveTest, ListingsFollowEveryPage) {
  GoogleDriveService drive;
  ErrorJob job;
  for (const char* folder : {"Paged/one", "Paged/two", "Paged/three", "Paged/four", "Paged/five"})
    ASSERT_EQ(drive.CreateFolder(job, folder), 0) << folder;
  const std::string file = File("paged.bin", 10);
  ASSERT_EQ(drive.UploadFile(job, "Paged/file.bin", file.c_str(), nullptr, false, nullptr), 0);
  // Taken before the next upload, which needs the folder again. If the search stopped at its first
  // page, the folder would be made a second time and the count would grow.
  const int made = Count(s_services->SeenText(), "\"five\"");
  s_services->Control(R"({"page_size": 1})");
  // The last folder lies on a later page of the folder listing: found, not
  // made again.
  ASSERT_EQ(drive.UploadFile(job, "Paged/five/inner.bin", file.c_str(), nullptr, false, nullptr), 0);
  EXPECT_EQ(Count(s_services->SeenText(), "\"five\""), made);
  LUploadServiceItem* items = nullptr;
  ASSERT_EQ(drive.ListFolder(job, "/Paged", &items), 0);
  std::string listed;
  for (LUploadServiceItem* i = items; i; i = i->next) listed += std::string(i->path) + (i->isFolder ? "/ " : " ");
  // Folders come first and each group is sorted by path, hence five before four and file.bin last,
  // whatever order the one-entry pages had.
  EXPECT_EQ(listed, "/Paged/five/ /Paged/four/ /Paged/one/ /Paged/three/ /Paged/two/ /Paged/file.bin ");
  LUploadServiceItemFreeList(items);
}

TEST_F(GoogleDriveTest, RefusedRequestsAndFilesFail) {
  GoogleDriveService drive;
  ErrorJob job;
  const std::string file = File("locked.bin", 100);
  // Held exclusively through another open description: not sent.
  const std::string before = s_services->SeenText();
  // A flock lock belongs to the open description, not the process, so this lock also blocks the
  // client's own opening of the file in the same process.
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  EXPECT_EQ(drive.UploadFile(job, "x/locked.bin", file.c_str(), nullptr, false, nullptr), 2);
  close(fd);
  EXPECT_EQ(drive.UploadFile(job, "x/missing-local.bin", (file + ".none").c_str(), nullptr, false, nullptr), 2);
  // Uploads leave a sha256 in the record, so an unchanged count shows that neither attempt sent a
  // file.
  EXPECT_EQ(Count(s_services->SeenText(), "\"sha256\""), Count(before, "\"sha256\""));
  // A token the service does not take.
  ASSERT_TRUE(LUserSettingSetPassword(kGoogleDriveAuthCache, "AccessToken", "not-a-token"));
  EXPECT_EQ(drive.FindFolder(job, "Movra"), 2);
  // A refused token must give the general failure; kLUploadServiceNotFound would be a statement
  // about the file.
  EXPECT_EQ(drive.FindFile(job, "Movra/clip.mp4"), 2);
  // No token and no way to renew it.
  drive.SignOut();
  // The lock was released by the close above, so here the missing sign-in makes the upload fail
  // and not the file.
  EXPECT_EQ(drive.UploadFile(job, "x/locked.bin", file.c_str(), nullptr, false, nullptr), 2);
}

TEST_F(GoogleDriveTest, SharingPropertiesAndShortcuts) {
  GoogleDriveService drive;
  ErrorJob job;
  ASSERT_EQ(drive.CreateFolder(job, "Team/Sub"), 0);
  const std::string clip = File("clip.mp4", 100);
  ASSERT_EQ(drive.UploadFile(job, "Team/clip.mp4", clip.c_str(), nullptr, false, nullptr), 0);
  const std::string before = s_services->SeenText();
  // An address that fails the syntax check sends nothing.
  EXPECT_EQ(drive.ShareFolder(job, "Team", "not an address", "", false), 2);
  EXPECT_EQ(drive.UnshareFolder(job, "Team", "a@b@c"), 2);
  // The whole record is compared, so even a folder search sent before the address check would
  // show.
  EXPECT_EQ(s_services->SeenText(), before);
  // Read-only is "reader"; the message goes whole, with the notification.
  const std::string message = "Our clips & notes: " + std::string(400, 'm') + " end";
  // The message travels in the query, so its spaces and "&" have to be encoded, and its more than
  // 400 characters must not be cut.
  ASSERT_EQ(drive.ShareFolder(job, "Team", "ann@example.com", message.c_str(), true), 0);
  EXPECT_EQ(s_services->SeenValue("drive_shared/permission"),
            R"({"role": "reader", "type": "user", "value": "ann@example.com"})");
  EXPECT_EQ(s_services->SeenValue("drive_shared/query"),
            R"({"emailMessage": ")" + message + R"(", "sendNotificationEmail": "true", "supportsAllDrives": "true"})");
  EXPECT_EQ(job.status[0], "Sharing folder \"Team\" to \"ann@example.com\"");
  ASSERT_EQ(drive.ShareFolder(job, "Team", "bob@example.com", "", false), 0);
  EXPECT_EQ(s_services->SeenValue("drive_shared/permission"),
            R"({"role": "writer", "type": "user", "value": "bob@example.com"})");
  // With an empty message both the text and the request for a notification are left out.
  EXPECT_EQ(s_services->SeenValue("drive_shared/query"), R"({"supportsAllDrives": "true"})");
  EXPECT_EQ(drive.ShareFolder(job, "Nowhere", "bob@example.com", "", false), 2);

  const auto members = [&] {
    LUploadServiceMember* list = nullptr;
    EXPECT_EQ(drive.ListFolderMembers(job, "Team", &list), 0);
    std::string text;
    for (const LUploadServiceMember* m = list; m; m = m->next)
      text += std::string(m->email) + ":" + std::to_string(m->accessLevel) + " ";
    LUploadServiceMemberFreeList(list);
    return text;
  };
  s_services->Control(R"({"drive_members": [{"emailAddress": "c@x", "role": "commenter"},
                                            {"emailAddress": "o@x", "role": "Organizer"}]})");
  // Writers and organisers give 1, the latter whatever the case of the role's letters, and readers
  // 2. A commenter gives 0 like any role without a level of its own.
  EXPECT_EQ(members(), "me@example.com:0 c@x:0 o@x:1 ann@example.com:2 bob@example.com:1 ");
  // An address without a permission fails at the look-up: no removal.
  EXPECT_EQ(drive.UnshareFolder(job, "Team", "carl@example.com"), 2);
  EXPECT_EQ(s_services->Seen("drive_unshared[0]/id"), "");
  ASSERT_EQ(drive.UnshareFolder(job, "Team", "ann@example.com"), 0);
  EXPECT_EQ(s_services->Seen("drive_unshared[0]/id"), "perm-ann@example.com");
  EXPECT_EQ(members(), "me@example.com:0 c@x:0 o@x:1 bob@example.com:1 ");

  // The quotes in the value must be escaped in the JSON body, or the request would not parse.
  ASSERT_EQ(drive.AddFileProperty(job, "Team/clip.mp4", "kind", "clip \"one\""), 0);
  ASSERT_EQ(drive.AddFolderProperty(job, "Team/Sub", "kind", "folder"), 0);
  EXPECT_EQ(drive.AddFileProperty(job, "Team/none.mp4", "kind", "x"), 2);
  EXPECT_EQ(s_services->Seen("drive_properties[0]/title"), "clip.mp4");
  EXPECT_EQ(s_services->SeenValue("drive_properties[0]/body"),
            R"({"key": "kind", "value": "clip \"one\"", "visibility": "PUBLIC"})");
  EXPECT_EQ(s_services->Seen("drive_properties[1]/title"), "Sub");
  // The property for the missing file must not reach the service, so there is no third record.
  EXPECT_EQ(s_services->Seen("drive_properties[2]/title"), "");

  // Shortcuts are titled without the extension and placed in the folder.
  ASSERT_EQ(drive.CreateFileShortcut(job, "Team/clip.mp4", "Team/Sub"), 0);
  ASSERT_EQ(drive.CreateFolderShortcut(job, "Team/Sub", "/"), 0);
  EXPECT_EQ(drive.CreateFileShortcut(job, "Team/clip.mp4", "Nowhere"), 2);
  LUploadServiceItem* items = nullptr;
  ASSERT_EQ(drive.ListFolder(job, "Team/Sub", &items), 0);
  ASSERT_NE(items, nullptr);
  // The extension is gone: the shortcut to clip.mp4 is titled "clip", and it is the first entry
  // because Team/Sub holds nothing else.
  EXPECT_STREQ(items->name, "clip");
  LUploadServiceItemFreeList(items);
  const std::string first = s_services->SeenValue("drive_shortcuts[0]/meta");
  EXPECT_NE(first.find(R"("mimeType": "application/vnd.google-apps.shortcut")"), std::string::npos) << first;
  EXPECT_NE(first.find(R"("title": "clip")"), std::string::npos) << first;
  // A destination of "/" becomes the fixed id "root".
  EXPECT_NE(s_services->SeenValue("drive_shortcuts[1]/meta").find(R"("parents": [{"id": "root"}])"), std::string::npos);
  // The missing folder Nowhere is not made for the shortcut, and no third shortcut is sent.
  EXPECT_EQ(s_services->Seen("drive_shortcuts[2]/meta"), "");
}

TEST(GoogleDriveTextTest, SearchTextsAndContentTypes) {
  LStringLongTemplate<char> quoted;
  // The input holds one quote and one backslash, and each gains a backslash in front: 11
  // characters become 13.
  GoogleDriveQuoteSearchText("Bob's \\clip", quoted);
  EXPECT_STREQ(quoted.GetText(), "Bob\\'s \\\\clip");
  // Letter case does not matter, and unknown extensions fall back to application/octet-stream. In
  // "dir.png/file" the dot belongs to the folder, so the file counts as having no extension.
  const struct {
    const char* path;
    const char* type;
  } cases[] = {{"a.ZIP", "application/zip"},
               {"a.bkz", "application/zip"},
               {"b.JPG", "image/jpeg"},
               {"c.tiff", "image/tiff"},
               {"d.mp4", "application/octet-stream"},
               {"dir.png/file", "application/octet-stream"}};
  for (const auto& c : cases) EXPECT_STREQ(GoogleDriveContentType(c.path), c.type) << c.path;
}

}  // namespace
