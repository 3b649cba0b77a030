/*
 * Checks the login entry from its Exec quoting up to enabling and disabling it, for one user and
 * for all users. The fixture points the configuration folder into a temporary tree, so settings
 * and entries do not touch the real ones, and restores the environment afterwards. Odd paths are
 * sent through the quoting and back, then judged by desktop-file-validate and started by GLib
 * where these are installed; otherwise those tests are skipped. The administrator route runs
 * against a fake pkexec found through PATH, which records what it was asked to do.
 */
#include "core/os/login_item.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/os/os_utils.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "core/threads/child_process.h"

namespace {

using movra_testing::ReadFile;

// desktop-file-validate's verdict: its exit status and what it printed.
bool Validate(const std::string& path, std::string& output) {
  const char* argv[] = {"desktop-file-validate", path.c_str(), nullptr};
  LStringLongTemplate<char> text;
  const int status = LRunCommandCaptureOutput(text, argv);
  output = text.GetText();
  // The printed text is searched as well, so a reported error fails the entry even if the exit
  // status is 0.
  return status == 0 && output.find("error") == std::string::npos;
}

// An empty path after the search means that the tool is not installed.
bool HaveValidator() {
  char path[260];
  LWhich(path, "desktop-file-validate");
  return path[0] != 0;
}

class LoginItem : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = movra_testing::MakeTempFolder("movra-login");
    ASSERT_FALSE(folder.empty());
    // The order matters: the all-users test reads the original PATH as saved[2].
    for (const char* name : {"XDG_CONFIG_HOME", "HOME", "PATH"}) {
      const char* value = getenv(name);
      saved.emplace_back(name, value ? value : "");
    }
    // The settings store and the user's autostart folder live here.
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
  }
  void TearDown() override {
    // Runs after failed assertions too, so a changed PATH or the forced pkexec mode does not leak
    // into the next test.
    for (auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
    LAuthorizationSetUsePkexecAlways(false);
    movra_testing::RemoveTree(folder);
  }
  std::string folder;
  std::vector<std::pair<std::string, std::string>> saved;
};

// Between them the paths hold every character that needs escaping, those reserved outside quotes,
// text that looks like field codes, multi-byte UTF-8 and repeated blanks. The UTF-8 literal is
// split because a hex escape would otherwise swallow a following c or d as another digit.
const char* const kOddPaths[] = {
    "/opt/Movra/movra",
    "/home/someone/My Programs/Movra \"Pro\" 'beta'/movra",
    "/tmp/back\\slash/dollar$HOME/`tick`/50% off/%f %u %%/movra",
    "/tmp/semi;colon|pipe&amp<lt>gt~tilde*star?q#hash(paren)=eq/m",
    "/tmp/\xC3\xBCn\xC3\xAF" "c\xC3\xB6" "de/m\xE2\x82\xAC",
    "/tmp/  two  blanks  /x",
};

}  // namespace

// Quoting and parsing are checked as inverses first, then each alone: quoting with paths it must
// refuse, parsing with values written by hand.
TEST_F(LoginItem, ExecValueQuotesAnyPath) {
  for (const char* path : kOddPaths) {
    LStringLongTemplate<char> value, back;
    ASSERT_TRUE(LLaunchAtLoginQuoteExec(value, path)) << path;
    ASSERT_TRUE(LLaunchAtLoginParseExecProgram(back, value.GetText())) << value.GetText();
    EXPECT_STREQ(back.GetText(), path);
  }
  LStringLongTemplate<char> value;
  EXPECT_FALSE(LLaunchAtLoginQuoteExec(value, "relative/movra"));
  EXPECT_FALSE(LLaunchAtLoginQuoteExec(value, "/tmp/new\nline"));
  // The lone lead byte at the end lacks its continuation byte, so it is not valid UTF-8.
  EXPECT_FALSE(LLaunchAtLoginQuoteExec(value, "/tmp/bad\xC3"));
  EXPECT_FALSE(LLaunchAtLoginQuoteExec(value, ""));
  EXPECT_FALSE(LLaunchAtLoginQuoteExec(value, nullptr));

  // The values are Exec text as it stands in the file, with both layers of escaping. In the third
  // case the file holds "/a\\"b": the string escapes leave "/a\"b", and the quoting then leaves
  // /a"b.
  struct Case {
    const char* value;
    bool ok;
    const char* program;
  } cases[] = {
      {"/usr/bin/movra -x", true, "/usr/bin/movra"},
      {"\"/a b/c\" --flag", true, "/a b/c"},
      {"\"/a\\\\\"b\"", true, "/a\"b"},
      {"/usr/bin/100%%", true, "/usr/bin/100%"},
      {"/usr/bin/movra %u", true, "/usr/bin/movra"},
      {"/usr/bin/m%u", false, ""},
      {"\"/unterminated", false, ""},
      {"\"/a\"b", false, ""},
      {"/a$b", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    LStringLongTemplate<char> program;
    EXPECT_EQ(LLaunchAtLoginParseExecProgram(program, c.value), c.ok) << c.value;
    // Refused values are expected to leave the program empty, not partly filled.
    EXPECT_STREQ(program.GetText(), c.program) << c.value;
  }
}

TEST_F(LoginItem, EntriesForOddPathsPassTheValidator) {
  if (!HaveValidator()) GTEST_SKIP() << "desktop-file-validate is not installed";
  int n = 0;
  for (const char* path : kOddPaths) {
    // Each path gets a folder that does not exist yet, so the writer has to create it and the 0700
    // check below tests that mode.
    const std::string entries = folder + "/entries" + std::to_string(n++);
    ASSERT_TRUE(LLaunchAtLoginWriteDesktopFile(entries.c_str(), path)) << path;
    const std::string file = entries + "/" + kLLaunchAtLoginFileName;
    std::string output;
    EXPECT_TRUE(Validate(file, output)) << path << "\n" << output << "\n" << ReadFile(file);
    EXPECT_TRUE(LLaunchAtLoginDesktopFileIsValid(file.c_str(), path));
    // The same file must not pass for another program.
    EXPECT_FALSE(LLaunchAtLoginDesktopFileIsValid(file.c_str(), "/opt/Movra/other"));
    struct stat info;
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions, including set-user-ID,
    // set-group-ID and sticky.
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    ASSERT_EQ(stat(entries.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
  }
}

TEST_F(LoginItem, TheDesktopLauncherStartsTheProgram) {
  // GLib's own launcher (as session managers use it) reads the entry and
  // starts the program with the blank, quotes, '$', '`' and backslash in
  // its path. A '%' in the path is left out: GLib looks for the program
  // before undoing "%%".
  const char* check = "import gi; gi.require_version('Gio', '2.0'); from gi.repository import Gio";
  // Trying the import alone first separates a missing GLib binding, which skips the test, from a
  // failing launch, which fails it.
  const char* probe[] = {"/usr/bin/python3", "-c", check, nullptr};
  if (!LRunProcess(probe)) GTEST_SKIP() << "python3-gi is not installed";

  // One folder name combines blanks, both kinds of quotes, a dollar sign, backticks and a
  // backslash, so a mistake in any one escape keeps the program from starting.
  const std::string programFolder = folder + "/My \"Apps\" $HOME `x` \\ 'q'";
  ASSERT_EQ(mkdir(programFolder.c_str(), 0700), 0);
  const std::string program = programFolder + "/start me.sh";
  const std::string marker = folder + "/started";
  std::ofstream(program) << "#!/bin/sh\nprintf '%s' \"$0\" > '" << marker << "'\n";
  chmod(program.c_str(), 0755);
  ASSERT_TRUE(LLaunchAtLoginWriteDesktopFile(folder.c_str(), program.c_str()));

  const std::string file = folder + "/" + kLLaunchAtLoginFileName;
  // The script exits with 0 only if GLib accepted the entry and reported a successful launch.
  const std::string script = std::string(check) +
                             "\nimport sys\napp = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])\n"
                             "sys.exit(0 if app is not None and app.launch([], None) else 1)\n";
  const char* launch[] = {"/usr/bin/python3", "-c", script.c_str(), file.c_str(), nullptr};
  ASSERT_TRUE(LRunProcess(launch)) << ReadFile(file);
  // A successful launch does not mean that the program has run yet, so the marker file is awaited
  // for up to about 20 seconds.
  for (int i = 0; i < 2000 && access(marker.c_str(), F_OK) != 0; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The script records its own path, which shows that the right file was started and not merely
  // some program.
  EXPECT_EQ(ReadFile(marker), program);
}

TEST_F(LoginItem, ValidityChecksTheEntry) {
  const std::string file = folder + "/entry.desktop";
  // The second case covers a comment, carriage returns, blanks around the equals sign and an
  // argument after the program. The one with [Desktop Action x] has the right Exec in the wrong
  // group, so the main group has none and the entry is invalid.
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"[Desktop Entry]\nType=Application\nName=M\nExec=\"/opt/m\"\n", true},
      {"# comment\n[Desktop Entry]\r\nType = Application\r\nExec = /opt/m -x\r\n", true},
      {"[Desktop Entry]\nType=Application\nExec=/opt/m\nHidden=true\n", false},
      {"[Desktop Entry]\nType=Application\nExec=/opt/m\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nType=Link\nExec=/opt/m\n", false},
      {"[Desktop Entry]\nType=Application\nExec=/opt/other\n", false},
      {"[Other]\nType=Application\nExec=/opt/m\n", false},
      {"[Desktop Entry]\nType=Application\n[Desktop Action x]\nExec=/opt/m\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    // Truncating lets each case replace the previous text, and binary mode keeps the line endings
    // as written.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
    EXPECT_EQ(LLaunchAtLoginDesktopFileIsValid(file.c_str(), "/opt/m"), c.valid) << c.text;
  }
  EXPECT_FALSE(LLaunchAtLoginDesktopFileIsValid((folder + "/missing").c_str(), "/opt/m"));
}

TEST_F(LoginItem, EnableCheckAndDisableForTheUser) {
  // The blank in the folder name checks that the path is used whole. The folder does not exist
  // yet, so enabling has to create it.
  const std::string config = folder + "/config home";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  char path[260];
  ASSERT_TRUE(LLaunchAtLoginGetUserPath(path));
  EXPECT_EQ(std::string(path), config + "/autostart/com.kovsoftware.movra.desktop");

  EXPECT_FALSE(LLaunchAtLoginIsEnabled());
  // The disable note is planted first to prove that enabling deletes it.
  ASSERT_TRUE(LUserSettingSetString("Settings", "DisableLaunchAtLogin", "1"));
  ASSERT_TRUE(LEnableLaunchAtLogin());
  EXPECT_TRUE(LLaunchAtLoginIsEnabled());
  EXPECT_FALSE(LUserSettingTestExists("Settings", "DisableLaunchAtLogin"));
  char self[4096];
  LGetAppBundlePath(self, sizeof self);
  EXPECT_TRUE(LLaunchAtLoginDesktopFileIsValid(path, self));
  if (HaveValidator()) {
    std::string output;
    EXPECT_TRUE(Validate(path, output)) << output;
  }

  // An entry for another copy of the program is not ours.
  ASSERT_TRUE(LLaunchAtLoginWriteDesktopFile((config + "/autostart").c_str(), "/opt/elsewhere/movra"));
  // The file is a well-formed entry, but its Exec names another program, so launch at login counts
  // as off for this one.
  EXPECT_FALSE(LLaunchAtLoginIsEnabled());

  // Disabling removes the file by its name, whichever program the entry starts.
  EXPECT_TRUE(LLaunchAtLoginDisable());
  EXPECT_NE(access(path, F_OK), 0);
  EXPECT_FALSE(LLaunchAtLoginIsEnabled());
  char stored[260];
  EXPECT_TRUE(_LUserSettingGetString("Settings", "DisableLaunchAtLogin", "", stored));
  EXPECT_STREQ(stored, "1");
  // unlink now reports a missing file, which must still count as success.
  EXPECT_TRUE(LLaunchAtLoginDisable());  // already gone
}

TEST_F(LoginItem, UserFolderComesFromThePasswordDatabase) {
  unsetenv("XDG_CONFIG_HOME");
  // HOME points to a folder that cannot be the right answer, so a lookup through HOME instead of
  // the password database would show.
  setenv("HOME", "/nonexistent/elsewhere", 1);
  struct passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr);
  char out[260];
  ASSERT_TRUE(LLaunchAtLoginGetUserFolder(out));
  std::string home = entry->pw_dir;
  if (home.back() != '/') home += '/';
  EXPECT_EQ(std::string(out), home + ".config/autostart");
  // A relative configuration folder must be ignored, giving the same path as when the variable is
  // unset.
  setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  ASSERT_TRUE(LLaunchAtLoginGetUserFolder(out));
  EXPECT_EQ(std::string(out), home + ".config/autostart");
}

TEST_F(LoginItem, AllUsersGoThroughTheAdministratorPath) {
  // A stand-in pkexec records its arguments and keeps a copy of the file it
  // was asked to install.
  const std::string bin = folder + "/bin";
  mkdir(bin.c_str(), 0700);
  const std::string record = folder + "/argv", copy = folder + "/installed.desktop";
  // The exit status is a parameter so that the same script can play an accepted and a refused
  // request. It must copy the source while it runs, because the staging folder is deleted before
  // the enabling call returns. The source is the last argument but one: with 11 arguments the
  // shell expression yields ${10}, and the braces keep that from being read as $1 followed by 0.
  auto writeStandIn = [&](int status) {
    std::ofstream out(bin + "/pkexec");
    out << "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" << record << "'\n"
        << "for last; do :; done\n"
        << "if [ \"$2\" = -D ]; then eval \"src=\\${$(($#-1))}\"; cp \"$src\" '" << copy << "'; fi\n"
        << "exit " << status << "\n";
    out.close();
    chmod((bin + "/pkexec").c_str(), 0755);
  };
  // The fake's folder comes first so that it is found before a real pkexec; the original PATH
  // stays behind it for the tools the script needs.
  setenv("PATH", (bin + ":" + saved[2].second).c_str(), 1);
  LAuthorizationSetUsePkexecAlways(true);
  setenv("XDG_CACHE_HOME", (folder + "/cache").c_str(), 1);

  writeStandIn(0);
  ASSERT_TRUE(LUserSettingSetString("Settings", "DisableLaunchAtLogin", "1"));
  ASSERT_TRUE(LEnableLaunchAtLoginAllUsers());
  EXPECT_FALSE(LUserSettingTestExists("Settings", "DisableLaunchAtLogin"));
  std::string args = ReadFile(record);
  std::vector<std::string> argv;
  // Every argument was written with a zero byte after it, so each search finds an end and no empty
  // argument is added at the close.
  for (size_t start = 0; start < args.size();) {
    const size_t end = args.find('\0', start);
    argv.push_back(args.substr(start, end - start));
    start = end + 1;
  }
  // The program, eight fixed options, the source and the target make 11.
  ASSERT_EQ(argv.size(), 11u);
  // Only the last part of the program path is compared, since its folder differs between systems.
  EXPECT_EQ(argv[0].substr(argv[0].rfind('/')), "/install");
  EXPECT_EQ(std::vector<std::string>(argv.begin() + 1, argv.begin() + 9),
            (std::vector<std::string>{"-D", "-m", "644", "-o", "root", "-g", "root", "--"}));
  EXPECT_EQ(argv[10], "/etc/xdg/autostart/com.kovsoftware.movra.desktop");
  // The private copy it installed from is gone again, and was a valid entry.
  EXPECT_NE(access(argv[9].c_str(), F_OK), 0);
  char self[4096];
  LGetAppBundlePath(self, sizeof self);
  // The copy is checked instead of the source, which is already deleted at this point.
  EXPECT_TRUE(LLaunchAtLoginDesktopFileIsValid(copy.c_str(), self));
  if (HaveValidator()) {
    std::string output;
    EXPECT_TRUE(Validate(copy, output)) << output;
  }

  ASSERT_TRUE(LLaunchAtLoginAllUsersDisable());
  char stored[260];
  EXPECT_TRUE(_LUserSettingGetString("Settings", "DisableLaunchAtLogin", "", stored));
  EXPECT_STREQ(stored, "1");
  args = ReadFile(record);
  // The first argument, the path of rm, is cut off. The length is given because the text contains
  // zero bytes: 3 for "-f", 3 for "--" and 49 for the path, each with its terminator, make 55.
  EXPECT_EQ(args.substr(args.find('\0') + 1),
            std::string("-f\0--\0/etc/xdg/autostart/com.kovsoftware.movra.desktop\0", 55));

  writeStandIn(126);  // the prompt dismissed
  EXPECT_FALSE(LEnableLaunchAtLoginAllUsers());
  EXPECT_FALSE(LLaunchAtLoginAllUsersDisable());
  // Enabling deletes the note before it asks for rights, and the refused disable does not store it
  // again, so the note from the earlier disable is gone.
  EXPECT_FALSE(LUserSettingTestExists("Settings", "DisableLaunchAtLogin"));
  unsetenv("XDG_CACHE_HOME");
}
