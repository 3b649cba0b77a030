// The Dropbox client against the stand-in of testdata/cloud_stand_in.py,
// which writes uploads and upload sessions to files and refuses a chunk
// whose offset is not the session's length.
// test-labels: net
#include "net/dropbox.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "core/settings/settings.h"
#include "net/cloud_retry.h"
#include "net/cloud_test_support.h"

namespace {

using namespace movra_cloud_testing;

class DropboxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_services = new CloudStandIn;
    ASSERT_TRUE(s_services->Start("movra-dropbox"));
    ASSERT_TRUE(s_services->InstallBrowser());
    // The suite's refusals are tried again as always, with short waits;
    // the waits themselves are timed in the retry policy's own test.
    LCloudRetryLimits limits;
    limits.firstDelayMs = 10;
    LCloudRetrySetDefaultLimits(limits);
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(s_services->Leaks(), "");
    delete s_services;
  }
  void SetUp() override {
    ASSERT_TRUE(LCloudSetCredential(LCloudCredential::DropboxAppKey, "k7f2mq9x4wz1a8e"));
    s_services->Control(
        R"({"account_status": 200, "dropbox_deny": false, "dropbox_metadata_status": 0, "faults": [],)"
        R"( "dropbox_expired": []})");
  }
  // Signs in through the browser stand-in.
  static void SignIn(DropboxUploadService& dropbox) {
    ErrorJob job;
    ASSERT_EQ(s_services->SignIn(
                  job, [&] { return dropbox.Authorize(job, 0); }, [](const std::string& u) { return u; }),
              0)
        << job.error;
  }
  // A sparse file of size bytes with a few written places.
  static std::string Sparse(const char* name, uint64_t size) {
    const std::string path = s_services->folder + "/" + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, off_t(size)), 0);
    for (const uint64_t at : {uint64_t(0), kDropboxChunkSize - 3, kDropboxChunkSize, size - 1}) {
      const std::string mark = "mark" + std::to_string(at);
      const size_t n = std::min<uint64_t>(mark.size(), size - at);
      EXPECT_EQ(pwrite(fd, mark.data(), n, off_t(at)), ssize_t(n));
    }
    close(fd);
    return path;
  }
  static std::string File(const char* name, size_t size) {
    return WriteNoiseFile(s_services->folder + "/" + name, size);
  }
  static int Counter(const char* name) { return atoi(s_services->Seen(name).c_str()); }
  // The calls of the content endpoint and their fields, from the index.
  static int Calls() {
    int n = 0;
    while (!s_services->Seen(("dropbox[" + std::to_string(n) + "]/endpoint").c_str()).empty()) ++n;
    return n;
  }
  static std::string Sha256(const std::string& path) {
    return movra_testing::ReadCommand("sha256sum '" + path + "' | cut -c1-64 | tr -d '\\n'");
  }
  static CloudStandIn* s_services;
};
CloudStandIn* DropboxTest::s_services;

TEST_F(DropboxTest, SignInWithProofKeyAndTheAccountCheck) {
  DropboxUploadService dropbox;
  ErrorJob signIn;
  std::string redirect;
  ASSERT_EQ(
      s_services->SignIn(
          signIn, [&] { return dropbox.Authorize(signIn, 0); }, [](const std::string& u) { return u; }, &redirect),
      0)
      << signIn.error;
  EXPECT_EQ(Password("DropboxV2", "Token").rfind("sl.dropbox-", 0), 0u);
  // What a second start of the program carries on its command line is a
  // one-time code, never the token.
  EXPECT_NE(redirect.find("code="), std::string::npos);
  EXPECT_EQ(redirect.find("sl.dropbox-"), std::string::npos);
  EXPECT_EQ(redirect.find("access_token"), std::string::npos);
  EXPECT_EQ(s_services->Seen("auth[0]/code_challenge_method"), "S256");
  // Offline access: a refresh token kept like the other secrets.
  EXPECT_EQ(s_services->Seen("auth[0]/token_access_type"), "offline");
  EXPECT_EQ(Password("DropboxV2", "RefreshToken").rfind("dbr-", 0), 0u);
  EXPECT_EQ(s_services->Seen("auth[0]/response_type"), "code");
  // A new object starts signed in.
  DropboxUploadService again;
  again.LoadToken();
  ErrorJob job;
  int32_t state = -1;
  EXPECT_EQ(again.CheckAuthorization(job, &state, 0), 0);
  EXPECT_EQ(state, 0);
  for (const auto& [status, expected] : {std::pair{401, 2}, std::pair{403, 2}, std::pair{500, 1}}) {
    SCOPED_TRACE(status);
    s_services->Control("{\"account_status\": " + std::to_string(status) + "}");
    LStringLongTemplate<char> body;
    EXPECT_EQ(again.RequestAccountInfo(job, body, &state), 2);
    EXPECT_EQ(state, expected);
    EXPECT_STREQ(body.GetText(), "{\"error_summary\": \"failed/\"}");
  }
  s_services->Control("{\"account_status\": 200}");
  again.SignOut();
  DropboxUploadService signedOut;
  signedOut.LoadToken();
  EXPECT_EQ(signedOut.CheckAuthorization(job, &state, 0), 2);
  EXPECT_EQ(state, 2);
}

// A check that fails on the way, or with an answer other than a refused
// sign-in, says why and does not judge the sign-in; a refused certificate
// is named as such.
TEST_F(DropboxTest, AFailedAccountCheckSaysWhy) {
  DropboxUploadService dropbox;
  SignIn(dropbox);
  Server selfSigned;
  ASSERT_TRUE(StartStandIn(selfSigned, s_services->folder, "self"));
  const std::string key = LCloudEndpointKey(LCloudEndpoint::DropboxApi);
  const std::string host = "localhost:" + std::to_string(selfSigned.port);
  ASSERT_TRUE(LUserSettingSetString(kLCloudSettingsSection, key.c_str(), ("https://" + host).c_str()));
  ErrorJob job;
  int32_t state = -1;
  const int refused = dropbox.CheckAuthorization(job, &state, 0);
  ASSERT_TRUE(LUserSettingSetString(kLCloudSettingsSection, key.c_str(), s_services->Url("").c_str()));
  EXPECT_EQ(refused, 2);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(job.error, "The Dropbox account could not be checked.\n\nThe certificate of " + host +
                           " was refused (self-signed certificate).");
  // A busy service after every try: its answer.
  s_services->Control("{\"account_status\": 500}");
  ErrorJob busy;
  EXPECT_EQ(dropbox.CheckAuthorization(busy, &state, 0), 2);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(busy.error,
            "The Dropbox account could not be checked.\n\nThe server answered 500: "
            "{\"error_summary\": \"failed/\"}");
  // A refused sign-in is the caller's to word.
  s_services->Control("{\"account_status\": 401}");
  ErrorJob signedOut;
  EXPECT_EQ(dropbox.CheckAuthorization(signedOut, &state, 0), 2);
  EXPECT_EQ(state, 2);
  EXPECT_EQ(signedOut.error, "");
  s_services->Control("{\"account_status\": 200}");
}

TEST_F(DropboxTest, RefusalsOfTheSignIn) {
  DropboxUploadService dropbox;
  ErrorJob denied;
  s_services->Control(R"({"dropbox_deny": true})");
  EXPECT_EQ(s_services->SignIn(
                denied, [&] { return dropbox.Authorize(denied, 0); }, [](const std::string& u) { return u; }),
            1);
  EXPECT_EQ(denied.error, "");
  s_services->Control(R"({"dropbox_deny": false})");
  ErrorJob forged;
  EXPECT_EQ(s_services->SignIn(
                forged, [&] { return dropbox.Authorize(forged, 0); },
                [](std::string u) { return u.replace(u.find("state=") + 6, 1, "!"); }),
            2);
  EXPECT_EQ(forged.error, kLOAuth2WrongState);
  EXPECT_FALSE(dropbox.IsAuthorized());
  // Without an app key the service is not available.
  ASSERT_TRUE(LCloudSetCredential(LCloudCredential::DropboxAppKey, ""));
  ErrorJob job;
  EXPECT_EQ(dropbox.Authorize(job, 0), 2);
  EXPECT_EQ(job.error, kLCloudNotAvailable);
}

TEST_F(DropboxTest, LargeFilesGoInSessionsOfWholeChunks) {
  DropboxUploadService dropbox;
  SignIn(dropbox);
  struct Case {
    const char* name;
    uint64_t size;
    std::vector<std::string> endpoints;
    std::vector<uint64_t> sizes;
  } cases[] = {
      {"exact.bin", kDropboxChunkSize, {"/2/files/upload"}, {kDropboxChunkSize}},
      {"over.bin",
       kDropboxChunkSize + 1,
       {"/2/files/upload_session/start", "/2/files/upload_session/finish"},
       {kDropboxChunkSize, 1}},
      {"big.bin",
       2 * kDropboxChunkSize + 1,
       {"/2/files/upload_session/start", "/2/files/upload_session/append_v2", "/2/files/upload_session/finish"},
       {kDropboxChunkSize, kDropboxChunkSize, 1}},
  };
  int seen = 0;
  while (!s_services->Seen(("dropbox[" + std::to_string(seen) + "]/endpoint").c_str()).empty()) ++seen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Sparse(c.name, c.size);
    ErrorJob job;
    ASSERT_EQ(dropbox.UploadFile(job, (std::string("Movra/") + c.name).c_str(), file.c_str(), nullptr, false, ""), 0)
        << job.error;
    for (size_t i = 0; i < c.endpoints.size(); ++i) {
      const std::string at = "dropbox[" + std::to_string(seen + int(i)) + "]/";
      EXPECT_EQ(s_services->Seen((at + "endpoint").c_str()), c.endpoints[i]);
      EXPECT_EQ(s_services->Seen((at + "size").c_str()), std::to_string(c.sizes[i]));
      const std::string arg = s_services->Seen((at + "arg").c_str());
      if (i > 0) {
        EXPECT_NE(arg.find("\\\"offset\\\": " + std::to_string(i * kDropboxChunkSize)), std::string::npos) << arg;
      }
      if (i + 1 == c.endpoints.size()) {
        EXPECT_EQ(s_services->Seen((at + "sha256").c_str()), Sha256(file));
        EXPECT_NE(arg.find("\\\"path\\\": \\\"/Movra/"), std::string::npos) << arg;
        EXPECT_NE(arg.find("\\\"mode\\\": \\\"add\\\""), std::string::npos) << arg;
      }
    }
    seen += int(c.endpoints.size());
    EXPECT_EQ(job.status[1], "Upload completed");
  }
}

// An upload session (with a chunk lowered for the test) goes through a
// busy answer and a connection cut in its last chunk: the service holds
// part of that chunk, names its offset, and the rest follows from there.
TEST_F(DropboxTest, SessionsGoOnFromTheOffsetTheServiceConfirms) {
  DropboxUploadService dropbox;
  SignIn(dropbox);
  constexpr uint64_t kChunk = 1 << 20;
  dropbox.SetUploadChunkSize(kChunk);
  s_services->Control(
      R"({"faults": [{"method": "POST", "path": "/2/files/upload_session/append_v2", "status": 429, "retry_after": "1"},)"
      R"( {"method": "POST", "path": "/2/files/upload_session/finish", "cut": 300000}]})");
  const std::string file = File("session.bin", 3 * kChunk + kChunk / 2);
  const int first = Calls(), faults = Counter("faults_hit");
  RetryJob job;
  const int64_t start = LMonotonicMs();
  ASSERT_EQ(dropbox.UploadFile(job, "Movra/session.bin", file.c_str(), nullptr, false, ""), 0) << job.error;
  EXPECT_GE(LMonotonicMs() - start, 1000);
  EXPECT_EQ(Counter("faults_hit") - faults, 2);
  EXPECT_TRUE(job.SawStatus("Waiting to retry"));
  const int last = Calls() - 1;
  const std::string at = "dropbox[" + std::to_string(last) + "]/";
  EXPECT_EQ(s_services->Seen((at + "endpoint").c_str()), "/2/files/upload_session/finish");
  EXPECT_EQ(s_services->Seen((at + "sha256").c_str()), Sha256(file));
  // The finish that completed it started where the service said it was.
  const std::string arg = s_services->Seen((at + "arg").c_str());
  EXPECT_NE(arg.find("\\\"offset\\\": " + std::to_string(3 * kChunk + 300000)), std::string::npos) << arg;
  EXPECT_EQ(s_services->Seen((at + "size").c_str()), std::to_string(kChunk / 2 - 300000));
  EXPECT_GT(last - first, 4);
}

// An access token that ran out (a 401, or its end near) is renewed with
// the refresh token and the upload goes on; a refused renewal says so.
TEST_F(DropboxTest, TokensAreRenewedOnExpiryAndOn401) {
  DropboxUploadService dropbox;
  SignIn(dropbox);
  const std::string file = File("renewed.bin", 200000);
  const std::string first = Password("DropboxV2", "Token");
  s_services->Control(R"({"dropbox_expired": [")" + first + R"("]})");
  const int renewals = Counter("dropbox_refresh_count");
  RetryJob job;
  ASSERT_EQ(dropbox.UploadFile(job, "Movra/renewed.bin", file.c_str(), nullptr, true, nullptr), 0) << job.error;
  EXPECT_EQ(Counter("dropbox_refresh_count") - renewals, 1);
  const std::string second = Password("DropboxV2", "Token");
  EXPECT_EQ(second.rfind("sl.dropbox-renewed-", 0), 0u);
  EXPECT_EQ(s_services->Seen(("dropbox[" + std::to_string(Calls() - 1) + "]/sha256").c_str()), Sha256(file));
  // A token whose end is near is renewed before it is used.
  ASSERT_TRUE(LUserSettingSetString("DropboxV2", "TokenExpires", std::to_string(time(nullptr) + 60).c_str()));
  DropboxUploadService reloaded;
  reloaded.LoadToken();
  ASSERT_EQ(reloaded.UploadFile(job, "Movra/renewed.bin", file.c_str(), nullptr, true, nullptr), 0) << job.error;
  EXPECT_EQ(Counter("dropbox_refresh_count") - renewals, 2);
  EXPECT_NE(Password("DropboxV2", "Token"), second);
  // A refresh token the service does not know: the 401 and the renewal's
  // answer are named.
  s_services->Control(R"({"dropbox_expired": [")" + Password("DropboxV2", "Token") + R"("]})");
  ASSERT_TRUE(LUserSettingSetPassword("DropboxV2", "RefreshToken", "dbr-unknown"));
  DropboxUploadService refused;
  refused.LoadToken();
  RetryJob failing;
  EXPECT_EQ(refused.UploadFile(failing, "Movra/renewed.bin", file.c_str(), nullptr, true, nullptr), 2);
  EXPECT_EQ(failing.error,
            "The file could not be uploaded to Dropbox.\n\nDropbox refused the sign-in (401). Please sign in to Dropbox "
            "again.\nThe renewal failed: The server answered 400: {\"error\": \"invalid_grant\", "
            "\"error_description\": \"refresh token is invalid\"}");
}

TEST_F(DropboxTest, FailedUploadsSayWhatHappened) {
  DropboxUploadService dropbox;
  SignIn(dropbox);
  const std::string file = File("refused.bin", 1000);
  s_services->Control(
      R"({"faults": [{"method": "POST", "path": "/2/files/upload", "status": 503, "retry_after": "0", "times": 9}]})");
  RetryJob job;
  EXPECT_EQ(dropbox.UploadFile(job, "Movra/refused.bin", file.c_str(), nullptr, true, nullptr), 2);
  EXPECT_EQ(job.error,
            "The file could not be uploaded to Dropbox.\n\nThe server answered 503: {\"error\": \"stand-in fault 503\"}");
  s_services->Control(R"({"faults": [{"method": "POST", "path": "/2/files/upload", "cut": 0, "times": 9}]})");
  RetryJob cut;
  EXPECT_EQ(dropbox.UploadFile(cut, "Movra/refused.bin", file.c_str(), nullptr, true, nullptr), 2);
  EXPECT_NE(cut.error.find("The file could not be uploaded to Dropbox.\n\n"), std::string::npos) << cut.error;
  EXPECT_NE(cut.error.find("localhost:"), std::string::npos) << cut.error;
}

// A refused certificate is refused again at every try: one connection,
// and the user hears that the certificate was refused.
TEST_F(DropboxTest, ARefusedCertificateIsNotTriedAgain) {
  DropboxUploadService dropbox;
  SignIn(dropbox);
  CountingTlsServer selfSigned;
  ASSERT_TRUE(selfSigned.Start(s_services->folder, "self"));
  EndpointMoved moved(*s_services, LCloudEndpoint::DropboxContent, "https://" + selfSigned.HostPort());
  const std::string file = File("refused-certificate.bin", 1000);
  RetryJob job;
  const int64_t start = LMonotonicMs();
  EXPECT_EQ(dropbox.UploadFile(job, "Movra/refused-certificate.bin", file.c_str(), nullptr, true, nullptr), 2);
  // Generous: five tries took 14 to 17 s.
  EXPECT_LT(LMonotonicMs() - start, 10000);
  EXPECT_EQ(selfSigned.Accepted(), 1);
  EXPECT_EQ(job.error, "The file could not be uploaded to Dropbox.\n\nThe certificate of " + selfSigned.HostPort() +
                           " was refused (self-signed certificate).");
  EXPECT_FALSE(job.SawStatus("Waiting to retry"));
}

TEST_F(DropboxTest, FilesAndListings) {
  DropboxUploadService dropbox;
  SignIn(dropbox);
  ErrorJob job;
  const std::string small = s_services->folder + "/small.txt";
  movra_testing::WriteFile(small, "small file");
  for (const char* name : {"a.txt", "b.txt", "c.txt"})
    ASSERT_EQ(dropbox.UploadFile(job, name, small.c_str(), nullptr, true, nullptr), 0);
  EXPECT_EQ(dropbox.FindFile(job, "/b.txt"), 0);
  EXPECT_EQ(dropbox.FindFile(job, "/none.txt"), kLUploadServiceNotFound);
  const std::string back = s_services->folder + "/back.txt";
  ASSERT_EQ(dropbox.DownloadFile(job, "b.txt", back.c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(movra_testing::ReadFile(back), "small file");
  // Two pages; the deleted entries are skipped.
  LUploadServiceItem* items = nullptr;
  ASSERT_EQ(dropbox.ListFolder(job, "/", &items), 0);
  std::string listed;
  for (const LUploadServiceItem* i = items; i; i = i->next) listed += std::string(i->path) + " ";
  EXPECT_NE(listed.find("/a.txt /b.txt /c.txt "), std::string::npos) << listed;
  EXPECT_EQ(listed.find("/gone"), std::string::npos) << listed;
  LUploadServiceItemFreeList(items);
  char link[260] = "old";
  ASSERT_EQ(dropbox.GetShareLink(job, "b.txt", link), 0);
  EXPECT_STREQ(link, "https://dropbox.example/s/x/b.txt?dl=0");
  EXPECT_EQ(dropbox.GetShareLink(job, "none.txt", link), 2);
  EXPECT_STREQ(link, "");
  ASSERT_EQ(dropbox.DeleteFile(job, "c.txt"), 0);
  EXPECT_EQ(dropbox.FindFile(job, "c.txt"), kLUploadServiceNotFound);
  // A 409 fails quietly; a 2xx answer with a summary reports it.
  job.error.clear();
  EXPECT_EQ(dropbox.CopyFile(job, "a.txt", "b.txt"), 2);
  EXPECT_EQ(job.error, "");
  EXPECT_EQ(dropbox.CreateFolder(job, "Movra"), 2);
  EXPECT_EQ(job.error, "path/conflict/folder/");
}

TEST_F(DropboxTest, AFailedLookUpIsNeitherFoundNorAbsent) {
  DropboxUploadService dropbox;
  SignIn(dropbox);
  // A refusal other than the service's "not found" says nothing about the
  // file: a server error, a conflict with another summary.
  for (const int status : {500, 409}) {
    SCOPED_TRACE(status);
    s_services->Control("{\"dropbox_metadata_status\": " + std::to_string(status) + "}");
    ErrorJob job;
    const int answer = dropbox.FindFile(job, "/none.txt");
    EXPECT_NE(answer, 0);
    EXPECT_NE(answer, kLUploadServiceNotFound);
    EXPECT_NE(dropbox.FindFolder(job, "/none"), kLUploadServiceNotFound);
  }
  // Signed out: no request at all.
  DropboxUploadService signedOut;
  ErrorJob job;
  EXPECT_EQ(signedOut.FindFile(job, "/none.txt"), 2);
}

TEST_F(DropboxTest, SharingFolders) {
  DropboxUploadService dropbox;
  SignIn(dropbox);
  // The calls of the sharing interface since the mark, as "endpoint arg".
  int mark = 0;
  const auto calls = [&] {
    std::string text;
    for (;; ++mark) {
      const std::string at = "dropbox[" + std::to_string(mark) + "]/";
      const std::string endpoint = s_services->Seen((at + "endpoint").c_str());
      if (endpoint.empty()) break;
      if (endpoint.rfind("/2/sharing/", 0) == 0 || endpoint == "/2/files/move_v2")
        text += endpoint + " " + s_services->SeenValue((at + "arg").c_str()) + "\n";
    }
    return text;
  };
  calls();
  s_services->Control(R"({"dropbox_folders": {"/Plain": null, "/Shared": "sf-shared", "/Lone": null}})");
  ErrorJob job;
  // A folder not shared yet becomes a shared folder first.
  ASSERT_EQ(dropbox.ShareFolder(job, "Plain", "ann@example.com", "Hi \"Ann\"", true), 0);
  std::string seen = calls();
  const size_t made = seen.find("/2/sharing/share_folder {\"path\": \"/Plain\"}\n");
  ASSERT_NE(made, std::string::npos) << seen;
  EXPECT_NE(seen.find("/2/sharing/add_folder_member {\"custom_message\": \"Hi \\\"Ann\\\"\", \"members\": "
                      "[{\"access_level\": \"viewer\", \"member\": {\".tag\": \"email\", \"email\": "
                      "\"ann@example.com\"}}], \"shared_folder_id\": \"sf-"),
            std::string::npos)
      << seen;
  // A shared folder keeps its id; without view-only the person edits.
  ASSERT_EQ(dropbox.ShareFolder(job, "/Shared", "bob@example.com", "", false), 0);
  seen = calls();
  EXPECT_EQ(seen,
            "/2/sharing/add_folder_member {\"custom_message\": \"\", \"members\": [{\"access_level\": \"editor\", "
            "\"member\": {\".tag\": \"email\", \"email\": \"bob@example.com\"}}], \"shared_folder_id\": "
            "\"sf-shared\"}\n");
  // Unsharing a folder that is not shared sends no removal.
  EXPECT_EQ(dropbox.UnshareFolder(job, "Lone", "bob@example.com"), 2);
  EXPECT_EQ(calls(), "");
  ASSERT_EQ(dropbox.UnshareFolder(job, "Shared", "bob@example.com"), 0);
  EXPECT_EQ(calls(),
            "/2/sharing/remove_folder_member {\"leave_a_copy\": false, \"member\": {\".tag\": \"email\", "
            "\"email\": \"bob@example.com\"}, \"shared_folder_id\": \"sf-shared\"}\n");
  EXPECT_EQ(job.status[0], "Unsharing folder Shared from bob@example.com");

  // Members over two pages, in ascending order of access, arrivals of one
  // level in their order, each invited person once.
  s_services->Control(R"({"dropbox_pages": [
      {"users": [{"access_type": {".tag": "owner"}, "user": {"email": "o@x"}},
                 {"access_type": {".tag": "viewer"}, "user": {"email": "v1@x"}},
                 {"access_type": {".tag": "editor"}, "user": {"email": "e1@x"}},
                 {"access_type": {".tag": "viewer_no_comment"}, "user": {"email": "v2@x"}},
                 {"access_type": {".tag": "editor"}, "user": {}}],
       "invitees": [{"access_type": {".tag": "viewer"}, "invitee": {"email": "i1@x"}}]},
      {"users": [{"access_type": {".tag": "editor"}, "user": {"email": "e2@x"}}]}]})");
  LUploadServiceMember* members = nullptr;
  ASSERT_EQ(dropbox.ListFolderMembers(job, "Shared", &members), 0);
  std::string listed;
  for (const LUploadServiceMember* m = members; m; m = m->next)
    listed += std::string(m->email) + ":" + std::to_string(m->accessLevel) + " ";
  LUploadServiceMemberFreeList(members);
  EXPECT_EQ(listed, "o@x:0 e1@x:1 e2@x:1 v1@x:2 v2@x:2 i1@x:2 ");
  members = nullptr;
  EXPECT_EQ(dropbox.ListFolderMembers(job, "Lone", &members), 2);
  EXPECT_EQ(members, nullptr);

  // Folders shared with the user: only those the user may edit and has
  // not added yet, across pages.
  s_services->Control(R"({"dropbox_pages": [
      {"entries": [{"access_type": {".tag": "editor"}, "name": "Team", "shared_folder_id": "sf-other"},
                   {"access_type": {".tag": "viewer"}, "name": "Look", "shared_folder_id": "sf-2"},
                   {"access_type": {".tag": "owner"}, "name": "Mine", "shared_folder_id": "sf-3"},
                   {"access_type": {".tag": "editor"}, "name": "Added", "shared_folder_id": "sf-4",
                    "path_lower": "/added"}]},
      {"entries": [{"access_type": {".tag": "editor"}, "name": "Two", "shared_folder_id": "sf-5"}]}]})");
  LUploadServiceItem* items = nullptr;
  ASSERT_EQ(dropbox.ListSharedWithMe(job, &items), 0);
  listed.clear();
  for (const LUploadServiceItem* i = items; i; i = i->next)
    listed += std::string(i->name) + ":" + i->id + ":" + std::to_string(i->isFolder) + " ";
  EXPECT_EQ(listed, "Team:sf-other:1 Two:sf-5:1 ");
  calls();
  // Added to the user's tree: mounted, then moved from the top.
  ASSERT_EQ(dropbox.AddSharedFolder(job, items, "/Projects/Team"), 0);
  LUploadServiceItemFreeList(items);
  EXPECT_EQ(calls(),
            "/2/sharing/mount_folder {\"shared_folder_id\": \"sf-other\"}\n"
            "/2/files/move_v2 {\"from_path\": \"/Team\", \"to_path\": \"/Projects/Team\"}\n");
}

TEST(DropboxPathTest, Paths) {
  const std::pair<const char*, const char*> cases[] = {{"", ""}, {"/", ""}, {"/a/b", "/a/b"}, {"a/b", "/a/b"}};
  for (const auto& [in, out] : cases) {
    LStringLongTemplate<char> path;
    DropboxMakePath(in, path);
    EXPECT_STREQ(path.GetText(), out) << in;
  }
}

}  // namespace
