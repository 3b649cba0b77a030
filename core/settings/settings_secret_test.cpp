// Passwords in the Secret Service: a private session bus with a real
// gnome-keyring daemon (unlocked, so it never prompts), checked with the
// secret-tool client; the scrambled form when the service stops.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "core/settings/prefs.h"
#include "platform/sys/secret/secret.h"

extern char** environ;

namespace {

std::string root;
pid_t busPid = -1;
pid_t keyringPid = -1;

// Starts argv with its stdin and stdout on the given descriptors (-1: keep).
pid_t Spawn(const char* const* argv, int in, int out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
  if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void Stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

using movra_testing::ReadCommand;

std::string StoredValue(const char* section, const char* key) {
  char out[260];
  _LUserSettingGetString(section, key, "<none>", out);
  return out;
}

// secret-tool's view of a settings password.
std::string LookUp(const char* fullKey, int* status) {
  return ReadCommand(std::string("secret-tool lookup domain ") + kLSettingApplicationDomain + " key '" + fullKey + "'",
                 status);
}

class SecretServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root = movra_testing::MakeTempFolder("movra_secret");
    ASSERT_FALSE(root.empty());
    for (const char* sub : {"/home", "/data", "/config", "/run"}) mkdir((root + sub).c_str(), 0700);
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    unsetenv("MOVRA_SECRET_SERVICE");
    unsetenv("MOVRA_PASSWORD_PHRASE");

    // A private session bus.
    int busOut[2];
    ASSERT_EQ(pipe2(busOut, O_CLOEXEC), 0);
    const char* busArgv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
    busPid = Spawn(busArgv, -1, busOut[1]);
    close(busOut[1]);
    ASSERT_GT(busPid, 0);
    std::string address;
    char c;
    while (read(busOut[0], &c, 1) == 1 && c != '\n') address += c;
    close(busOut[0]);
    ASSERT_FALSE(address.empty());
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

    // Before the keyring runs, nothing answers and nothing is started.
    ASSERT_FALSE(LSecretServiceAnswers());

    // The keyring daemon, its login keyring created and unlocked with a
    // password read from stdin.
    int keyringIn[2];
    ASSERT_EQ(pipe2(keyringIn, O_CLOEXEC), 0);
    int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const char* keyringArgv[] = {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets",
                                 nullptr};
    keyringPid = Spawn(keyringArgv, keyringIn[0], devNull);
    close(keyringIn[0]);
    close(devNull);
    ASSERT_GT(keyringPid, 0);
    ASSERT_EQ(write(keyringIn[1], "test", 4), 4);
    close(keyringIn[1]);
    bool ready = false;
    for (int i = 0; i < 200 && !ready; i++) {
      ready = LSecretServiceAnswers();
      if (!ready) usleep(50000);
    }
    ASSERT_TRUE(ready) << "the keyring daemon did not come up";
  }

  static void TearDownTestSuite() {
    Stop(keyringPid);
    Stop(busPid);
    movra_testing::RemoveTree(root);
  }

  void SetUp() override {
    LSettingSetDomain(kLSettingApplicationDomain);
    LPrefsFlushCache();
  }
};

}  // namespace

TEST_F(SecretServiceTest, PasswordsGoToTheSecretService) {
  ASSERT_TRUE(LUserSettingSetPassword("Mail", "Password", "correct horse"));
  EXPECT_EQ(StoredValue("Mail", "__Password"), kLSettingSecretServiceMarker);
  char path[260];
  LPrefsGetDomainPath(path, kLSettingApplicationDomain);
  EXPECT_EQ(ReadCommand(std::string("cat ") + path).find("correct"), std::string::npos);
  int status = -1;
  EXPECT_EQ(LookUp("Mail/__Password", &status), "correct horse");
  EXPECT_EQ(status, 0);

  char out[260];
  EXPECT_TRUE(LUserSettingGetPassword("Mail", "Password", "", out));
  EXPECT_STREQ(out, "correct horse");
  // The item carries the settings domain and key as its attributes.
  EXPECT_NE(ReadCommand("secret-tool search domain com.kovsoftware.movra 2>&1").find("Mail/__Password"),
            std::string::npos);

  // Replacing keeps one item.
  ASSERT_TRUE(LUserSettingSetPassword("Mail", "Password", LStringLongTemplate<char>("second")));
  EXPECT_EQ(LookUp("Mail/__Password", &status), "second");

  // A scrambled value written earlier (or by another deliverable) still
  // reads.
  // (Written as a store without a Secret Service writes it.)
  setenv("MOVRA_SECRET_SERVICE", "0", 1);
  ASSERT_TRUE(LUserSettingSetPassword("Old", "Password", "from before"));
  unsetenv("MOVRA_SECRET_SERVICE");
  EXPECT_NE(StoredValue("Old", "__Password"), kLSettingSecretServiceMarker);
  EXPECT_TRUE(LUserSettingGetPassword("Old", "Password", "", out));
  EXPECT_STREQ(out, "from before");
}

TEST_F(SecretServiceTest, DeletingRemovesTheItem) {
  ASSERT_TRUE(LUserSettingSetPassword("Ftp", "Password", "ftp secret"));
  int status = -1;
  EXPECT_EQ(LookUp("Ftp/__Password", &status), "ftp secret");
  ASSERT_TRUE(LUserSettingDeleteItem("Ftp", "Password"));
  LookUp("Ftp/__Password", &status);
  EXPECT_NE(status, 0);

  ASSERT_TRUE(LUserSettingSetPassword("Cloud/1/", "Token", "t1"));
  ASSERT_TRUE(LUserSettingSetPassword("Cloud/2/", "Token", "t2"));
  ASSERT_TRUE(LUserSettingDeleteSection("Cloud"));
  LookUp("Cloud/1/__Token", &status);
  EXPECT_NE(status, 0);
  LookUp("Cloud/2/__Token", &status);
  EXPECT_NE(status, 0);
}

// A password the user chose not to save: never in the file or the keyring,
// read back in this process only; saving it again stores it as before.
TEST_F(SecretServiceTest, SessionPasswordsAreNeverStored) {
  EXPECT_FALSE(LUserSettingPasswordsStayInFile());
  ASSERT_TRUE(LUserSettingSetPassword("Smtp", "Password", "kept before"));
  EXPECT_TRUE(LUserSettingTestPasswordSaved("Smtp", "Password"));
  ASSERT_TRUE(LUserSettingSetSessionPassword("Smtp", "Password", "only now"));
  EXPECT_FALSE(LUserSettingTestPasswordSaved("Smtp", "Password"));
  EXPECT_EQ(StoredValue("Smtp", "__Password"), kLSettingNotSavedMarker);
  int status = -1;
  LookUp("Smtp/__Password", &status);
  EXPECT_NE(status, 0) << "the keyring still holds the earlier password";
  char path[260];
  LPrefsGetDomainPath(path, kLSettingApplicationDomain);
  EXPECT_EQ(movra_testing::ReadFile(path).find("only now"), std::string::npos);
  char out[260];
  EXPECT_TRUE(LUserSettingGetPassword("Smtp", "Password", "", out));
  EXPECT_STREQ(out, "only now");
  ASSERT_TRUE(LUserSettingSetPassword("Smtp", "Password", "saved again"));
  EXPECT_TRUE(LUserSettingTestPasswordSaved("Smtp", "Password"));
  EXPECT_EQ(LookUp("Smtp/__Password", &status), "saved again");
  // Deleted, nothing of it is left for the session either.
  ASSERT_TRUE(LUserSettingSetSessionPassword("Smtp", "Password", "gone soon"));
  ASSERT_TRUE(LUserSettingDeleteItem("Smtp", "Password"));
  EXPECT_FALSE(LUserSettingGetPassword("Smtp", "Password", "", out));
  EXPECT_STREQ(out, "");
}

// Runs last: the service goes away.
TEST_F(SecretServiceTest, WithoutTheServicePasswordsAreScrambled) {
  ASSERT_TRUE(LUserSettingSetPassword("Cam", "Password", "camera"));
  ASSERT_EQ(StoredValue("Cam", "__Password"), kLSettingSecretServiceMarker);
  Stop(keyringPid);
  for (int i = 0; i < 100 && LSecretServiceAnswers(); i++) usleep(50000);
  ASSERT_FALSE(LSecretServiceAnswers());

  char out[260] = "stale";
  EXPECT_FALSE(LUserSettingGetPassword("Cam", "Password", "", out));
  EXPECT_STREQ(out, "");
  EXPECT_NE(std::string(LSettingGetLastError()).find("Secret Service"), std::string::npos);

  EXPECT_TRUE(LUserSettingPasswordsStayInFile());
  ASSERT_TRUE(LUserSettingSetPassword("Cam", "Password", "camera"));
  std::string stored = StoredValue("Cam", "__Password");
  EXPECT_NE(stored, kLSettingSecretServiceMarker);
  EXPECT_NE(stored, "camera");
  EXPECT_TRUE(LUserSettingGetPassword("Cam", "Password", "", out));
  EXPECT_STREQ(out, "camera");
}
