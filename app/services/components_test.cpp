// Components on demand against the maker's servers on 127.0.0.1: one
// download for two processes, verified archives only, the fallback host,
// cancels, the name table and the folder's modes.
// test-labels: net
#include "app/services/components.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "app/services/services_test_support.h"
#include "codecs/audio/component_process.h"
#include "core/settings/shared_settings.h"

namespace {

using movra_services_testing::MakerServers;

class ComponentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = movra_testing::MakeFreshHome("movra-components");
    setenv("MOVRA_SECRET_SERVICE", "0", 1);
    ASSERT_TRUE(movra_testing::EnsureRuntimeFolder());
    LSettingSetDomain(kLSettingApplicationDomain);
    folder = home + "/.local/share/Movra/Components";
    LComponentSetFolder(folder.c_str());
    ASSERT_TRUE(servers.Start());
  }
  void TearDown() override { LComponentSetFolder(""); }

  // An archive holding entry (a file with text) and the version document
  // naming its digest.
  std::string PublishComponent(const std::string& name, const std::string& entry, const std::string& host = "",
                               const char* digestOverride = nullptr) {
    const std::string zip = servers.folder + "/" + name + "i.zip";
    movra_testing::ReadCommand("cd '" + servers.folder + "' && rm -f '" + zip +
                               "' && python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w'); "
                               "z.writestr(sys.argv[2], 'component ' + sys.argv[2]); z.close()\" '" +
                               zip + "' '" + entry + "'");
    const std::string digest = digestOverride ? digestOverride : LSha256FileHex(zip.c_str());
    EXPECT_EQ(digest.size(), 64u);
    servers.Put("/versions/components/" + name + "_mac.txt", "version=2.5&sha256=" + digest + "&info=x");
    servers.Put(host + "/components/mac/" + name + "i.zip", movra_testing::ReadFile(zip));
    return zip;
  }

  std::string home, folder;
  MakerServers servers;
};

TEST_F(ComponentsTest, TwoProcessesAskingAtOnceDownloadOnce) {
  PublishComponent("x264enc5", "x264enc5");
  pid_t children[2];
  for (pid_t& child : children) {
    child = fork();
    if (child == 0) {
      movra_net_testing::StoppableJob job;
      std::string path;
      _exit(LComponentGetPathInstallOnDemand(job, "x264enc5", path) && path == folder + "/x264enc5" ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(servers.CountRequests("GET /components/mac/x264enc5i.zip"), 1) << servers.Requests();
  EXPECT_EQ(movra_testing::ReadFile(folder + "/x264enc5"), "component x264enc5");
  char version[260];
  _LSharedSettingGetString("ComponentVersions", "x264enc5", "", version);
  EXPECT_STREQ(version, "2.50");
}

TEST_F(ComponentsTest, ADownloadCutMidBodyInstallsNothing) {
  PublishComponent("amrenc3x64", "amrenc3x64");
  servers.Put("/components/mac/amrenc3x64i.zip.cut", "");
  movra_net_testing::StoppableJob job;
  std::string path;
  EXPECT_FALSE(LComponentGetPathInstallOnDemand(job, "amrenc3x64", path));
  EXPECT_FALSE(LComponentFindPath("amrenc3x64", path));
  // Nothing is left behind: no archive, no unpacking folder, no entry.
  EXPECT_EQ(movra_testing::ReadCommand("ls -A '" + folder + "'"), "");
}

TEST_F(ComponentsTest, AnArchiveWhoseDigestDiffersIsNotUnpacked) {
  PublishComponent("ccittfax2x64", "ccittfax2x64", "",
                   "0000000000000000000000000000000000000000000000000000000000000000");
  movra_net_testing::StoppableJob job;
  EXPECT_EQ(LComponentDownloadAndInstall(job, "ccittfax2x64"), 2);
  std::string path;
  EXPECT_FALSE(LComponentFindPath("ccittfax2x64", path));
  EXPECT_EQ(movra_testing::ReadCommand("ls -A '" + folder + "'"), "");
}

TEST_F(ComponentsTest, ANotFoundIsRetriedOnTheFallbackHost) {
  // Only the main web host (a second server) has the archive.
  MakerServers fallback;
  ASSERT_TRUE(fallback.Start(servers.folder));
  servers.PointHostsHere();
  const std::string fallbackHost = "localhost:" + std::to_string(fallback.server.port);
  ASSERT_TRUE(LUserSettingSetString("Services", "MainWebHost", fallbackHost.c_str()));
  const std::string zip = PublishComponent("snappy2x64", "snappy2x64");
  servers.Remove("/components/mac/snappy2x64i.zip");
  fallback.Put("/components/mac/snappy2x64i.zip", movra_testing::ReadFile(zip));
  movra_net_testing::StoppableJob job;
  EXPECT_EQ(LComponentDownloadAndInstall(job, "snappy2x64"), 0);
  EXPECT_EQ(servers.CountRequests("GET /components/mac/snappy2x64i.zip"), 1);
  EXPECT_EQ(fallback.CountRequests("GET /components/mac/snappy2x64i.zip"), 1);
  std::string path;
  EXPECT_TRUE(LComponentFindPath("snappy2x64", path));
}

// An archive whose body trickles (a byte a second) fails by the stall rule
// (its window set short here, and the least bytes with it), with its
// length stated or without one, on each host tried; the error names each
// host and why it failed.
TEST_F(ComponentsTest, ATricklingDownloadStallsOnEachHost) {
  PublishComponent("amrdec3x64", "amrdec3x64");
  servers.Put("/components/mac/amrdec3x64i.zip.trickle", "1");
  constexpr int kWindowMs = 2000;
  LComponentsSetStallWindowMs(kWindowMs);
  const std::string stalled = ": stalled: fewer than 2048 bytes in 2 s";
  const std::string here = "localhost:" + std::to_string(servers.server.port);
  const std::string refusing = "127.0.0.1:" + std::to_string(movra_net_testing::FreePort());
  const struct {
    const char* what;
    bool stated;  // whether the answer states its length
    std::string componentHost;
    std::string error;
    int trickling;  // how many hosts hold the download until it stalls
  } cases[] = {
      {"both hosts trickle", true, here,
       "Error downloading component amrdec3x64\n" + here + stalled + "\n" + here + stalled, 2},
      {"both hosts trickle without a length", false, here,
       "Error downloading component amrdec3x64\n" + here + stalled + "\n" + here + stalled, 2},
      {"the first refuses, the second trickles without a length", false, refusing,
       "Error downloading component amrdec3x64\n" + refusing + ": could not connect (Connection refused)\n" + here +
           stalled,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.stated) {
      servers.Remove("/components/mac/amrdec3x64i.zip.nolength");
    } else {
      servers.Put("/components/mac/amrdec3x64i.zip.nolength", "");
    }
    ASSERT_TRUE(LUserSettingSetString("Services", "ComponentHost", c.componentHost.c_str()));
    movra_net_testing::StoppableJob job;
    const int64_t start = LMonotonicMs();
    int r = 2;
    {
      // A download that holds on is stopped long after it should have
      // stalled, so that the test fails instead of waiting for the trickle.
      movra_net_testing::StopAfter guard(job, 60000);
      r = LComponentDownloadAndInstall(job, "amrdec3x64");
    }
    const int64_t spent = LMonotonicMs() - start;
    EXPECT_EQ(r, 2) << "stopped after " << spent << " ms";
    EXPECT_GE(spent, int64_t(c.trickling) * kWindowMs);
    EXPECT_EQ(job.error, c.error);
    std::string path;
    EXPECT_FALSE(LComponentFindPath("amrdec3x64", path));
    EXPECT_EQ(movra_testing::ReadCommand("ls -A '" + folder + "'"), "");
  }
  LComponentsSetStallWindowMs(0);
}

TEST_F(ComponentsTest, ACancelIsNotRetried) {
  PublishComponent("qcpdec", "qcpdec");
  movra_net_testing::StoppableJob job;
  job.stop = true;
  EXPECT_EQ(LComponentDownloadAndInstall(job, "qcpdec"), 1);
  EXPECT_EQ(servers.CountRequests("GET /components/mac/qcpdeci.zip"), 0);
  EXPECT_EQ(job.status[0], "Download install-on-demand");
}

// The codecs ask for a missing component through the installer the
// application sets: one download, then the path of the installed program.
TEST_F(ComponentsTest, TheCodecsInstallAMissingComponentThroughTheHook) {
  const std::string zip = servers.folder + "/qcpdeci.zip";
  movra_testing::ReadCommand(
      "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w'); "
      "i=zipfile.ZipInfo('qcpdec'); i.external_attr=0o100755<<16; "
      "z.writestr(i, '#!/bin/sh\\nexit 0\\n'); z.close()\" '" +
      zip + "'");
  servers.Put("/versions/components/qcpdec_mac.txt", "version=1.0&sha256=" + LSha256FileHex(zip.c_str()));
  servers.Put("/components/mac/qcpdeci.zip", movra_testing::ReadFile(zip));
  movra_net_testing::StoppableJob job;
  EXPECT_EQ(LComponentGetPathOrInstall(job, "qcpdec"), "") << "no installer set: nothing is fetched";
  EXPECT_EQ(servers.CountRequests("GET /components/mac/qcpdeci.zip"), 0);
  LComponentsInstallHooks();
  EXPECT_EQ(LComponentGetPathOrInstall(job, "qcpdec"), folder + "/qcpdec");
  EXPECT_EQ(LComponentGetPathOrInstall(job, "qcpdec"), folder + "/qcpdec");
  EXPECT_EQ(servers.CountRequests("GET /components/mac/qcpdeci.zip"), 1) << servers.Requests();
  LComponentSetInstaller(nullptr);
}

TEST_F(ComponentsTest, AnArchiveNamedLikeItsStemInstallsTheComponent) {
  PublishComponent("devoc", "devoci");
  movra_net_testing::StoppableJob job;
  EXPECT_EQ(LComponentDownloadAndInstall(job, "devoc"), 0);
  EXPECT_EQ(movra_testing::ReadFile(folder + "/devoc"), "component devoci");
}

TEST_F(ComponentsTest, NothingInTheFolderIsGroupOrWorldWritable) {
  PublishComponent("a52dec3", "a52dec3");
  movra_net_testing::StoppableJob job;
  ASSERT_EQ(LComponentDownloadAndInstall(job, "a52dec3"), 0);
  // An entry someone left writable is mended at start-up.
  movra_testing::WriteFile(folder + "/other", "x");
  chmod((folder + "/other").c_str(), 0666);
  LComponentsMakeAccessible();
  EXPECT_EQ(movra_testing::ReadCommand("find '" + folder + "' -perm /022"), "");
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ComponentsTest, TheNameTable) {
  std::string path;
  for (const char* name : {"INFOZIP", "infozip2", "InfoZip"}) {
    EXPECT_EQ(LComponentFindPath(name, path), access("/usr/bin/unzip", X_OK) == 0) << name;
    EXPECT_EQ(path, "/usr/bin/unzip") << name;
  }
  // FFmpeg is the system's, never a download.
  LComponentFindPath("ffmpeg24bx64", path);
  EXPECT_NE(path.find("libavcodec.so.59"), std::string::npos) << path;
  // A plain file of any name is present; a folder not in the table is not.
  ASSERT_TRUE(LComponentsFolderGet(path));
  movra_testing::WriteFile(folder + "/anyname", "x");
  EXPECT_TRUE(LComponentFindPath("anyname", path));
  mkdir((folder + "/somefolder").c_str(), 0700);
  EXPECT_FALSE(LComponentFindPath("somefolder", path));
  mkdir((folder + "/7za3x64").c_str(), 0700);
  movra_testing::WriteFile(folder + "/7za3x64/7za3x64", "x");
  EXPECT_FALSE(LComponentFindPath("7za3x64", path));
  movra_testing::WriteFile(folder + "/7za3x64/7z.so", "x");
  EXPECT_TRUE(LComponentFindPath("7za3x64", path));
  EXPECT_EQ(path, folder + "/7za3x64/7za3x64");
  // A name is never a path.
  EXPECT_FALSE(LComponentFindPath("../x", path));
}

TEST(ComponentVersionDocument, Reading) {
  const std::string d(64, 'a');
  double v = 0;
  std::string digest;
  EXPECT_EQ(LComponentParseVersionDocument(("version=1.25&sha256=" + d).c_str(), &v, digest), 0);
  EXPECT_DOUBLE_EQ(v, 1.25);
  EXPECT_EQ(digest, d);
  EXPECT_EQ(LComponentParseVersionDocument(("version=1.25&sha256=" + d.substr(1)).c_str(), &v, digest), 2);
  EXPECT_EQ(LComponentParseVersionDocument(("version=1.25&sha256=" + d.substr(1) + "g").c_str(), &v, digest), 2);
  EXPECT_EQ(LComponentParseVersionDocument("version=1.25", &v, digest), 2);
  EXPECT_EQ(LComponentParseVersionDocument(("sha256=" + d).c_str(), &v, digest), 2);
}

}  // namespace

// The digest of an archive is read block by block: files around the block
// size and one of several blocks with an odd tail agree with sha256sum.
TEST(ComponentDigest, StreamedDigestAgreesWithSha256sum) {
  const std::string folder = movra_testing::MakeTempFolder("movra-digest");
  for (const size_t size : {size_t(0), size_t(55), size_t(65535), size_t(65536), size_t(65537), size_t(3000017)}) {
    SCOPED_TRACE(size);
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = char((i * 2654435761u) >> 13);
    const std::string path = folder + "/f" + std::to_string(size);
    movra_testing::WriteFile(path, data);
    EXPECT_EQ(LSha256FileHex(path.c_str()) + "\n",
              movra_testing::ReadCommand("sha256sum '" + path + "' | cut -c1-64"));
  }
  EXPECT_EQ(LSha256FileHex((folder + "/missing").c_str()), "");
  EXPECT_EQ(LSha256FileHex(folder.c_str()), "");
  movra_testing::RemoveTree(folder);
}
