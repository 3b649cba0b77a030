/*
 * Checks how URLs are built and handed to the desktop's opener, how the file manager, the sound
 * settings and pkexec are driven, and how the login name and program paths are found. Where
 * another program would run, a shell script in a temporary folder at the front of PATH takes its
 * place and leaves its arguments in one record file. The test waits for that file, reads it and
 * deletes it, so each start has to be read before the next one. Cases about a failing opener add a
 * main queue on which the reports arrive. PATH, the bus address and the pkexec switch belong to
 * the whole process, so they are put back once a case is done.
 */
#include "core/os/os_utils.h"

#include <chrono>
#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/os/open_failure.h"
#include "core/testing/test_support.h"
#include "core/threads/child_process.h"
#include "core/threads/main_queue_poll.h"

namespace {

// A private folder with stand-in programs put first on PATH.
class StandIns : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = movra_testing::MakeTempFolder("movra-os-utils");
    ASSERT_FALSE(folder.empty());
    bin = folder + "/bin";
    mkdir(bin.c_str(), 0700);
    const char* path = getenv("PATH");
    savedPath = path ? path : "";
    setenv("PATH", (bin + ":" + savedPath).c_str(), 1);
  }
  // Runs even when a fatal assertion has ended the test body. The pkexec switch outlives the
  // fixture, so leaving it on would send later administrator commands through pkexec in a root
  // process too.
  void TearDown() override {
    setenv("PATH", savedPath.c_str(), 1);
    LAuthorizationSetUsePkexecAlways(false);
    movra_testing::RemoveTree(folder);
  }

  // A script that writes each of its arguments on a line of its own (NUL
  // separated) into record, then exits with status.
  void AddRecorder(const char* name, int status, const char* extra = "") {
    const std::string script = bin + "/" + name;
    std::ofstream out(script);
    // The record is written under another name and then renamed in the same folder, so a waiting
    // test sees either no record or a whole one. The quoted "$@" keeps an argument with spaces in
    // one piece. The extra lines run after the rename: the record can be there while they are
    // still at work, and an exit among them replaces the one with status.
    out << "#!/bin/sh\n"
        << "printf '%s\\0' \"$@\" > '" << record() << ".tmp'\n"
        << "mv '" << record() << ".tmp' '" << record() << "'\n"
        << extra << "exit " << status << "\n";
    // Closing writes out the buffered text and gives up the write handle; Linux refuses to execute
    // a file that is still open for writing.
    out.close();
    chmod(script.c_str(), 0755);
  }
  std::string record() const { return folder + "/argv"; }

  // The recorded arguments, waiting up to 20 s for the detached program.
  std::vector<std::string> WaitForRecord() {
    // 2000 rounds of 10 ms. When the time runs out the missing file reads as empty text, so the
    // caller compares against an empty list and fails instead of hanging.
    for (int i = 0; i < 2000 && access(record().c_str(), F_OK) != 0; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(record(), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    std::vector<std::string> args;
    size_t start = 0;
    // Relies on the NUL that printf puts after the last argument too. For "a b", NUL, "c", NUL:
    // start 0 finds end 3 and takes "a b", start 4 finds end 5 and takes "c", and start 6 equals
    // the size, which ends the loop. Two NULs in a row give an empty argument.
    while (start < text.size()) {
      const size_t end = text.find('\0', start);
      args.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    // Without this the next wait would return at once with the arguments of the program before.
    unlink(record().c_str());
    return args;
  }

  std::string folder, bin, savedPath;
};

}  // namespace

TEST(OSUtils, URLsAsTheyStandOrEscaped) {
  // A percent sign stays as it is, so "%20" does not become "%2520", while a bare space becomes
  // "%20". Bytes outside ASCII are escaped one by one: the two bytes C3 A9 give "%C3%A9". "1http"
  // is refused because a scheme has to begin with a letter.
  struct Case {
    const char* text;
    bool ok;
    const char* url;
  } cases[] = {
      {"https://example.com/a?b=c&d=e#f", true, "https://example.com/a?b=c&d=e#f"},
      {"https://example.com/a%20b", true, "https://example.com/a%20b"},
      {"https://example.com/a b", true, "https://example.com/a%20b"},
      {"https://example.com/\xC3\xA9t\xC3\xA9", true, "https://example.com/%C3%A9t%C3%A9"},
      {"https://example.com/q?x=\"<y>\"", true, "https://example.com/q?x=%22%3Cy%3E%22"},
      {"https://example.com/[1]!*'();:@&=+$,/?%#", true, "https://example.com/[1]!*'();:@&=+$,/?%#"},
      {"mailto:someone@example.com", true, "mailto:someone@example.com"},
      {"no scheme here", false, ""},
      {"1http://x", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    // Starts with text in it, so the refused cases also prove that a failure empties the result.
    LStringLongTemplate<char> url("stale");
    EXPECT_EQ(LCreateURL(url, c.text), c.ok) << c.text;
    EXPECT_STREQ(url.GetText(), c.url) << c.text;
  }
}

TEST(OSUtils, WebPageURLs) {
  struct Case {
    const char* text;
    bool ok;
    const char* url;
  } cases[] = {
      {"www.example.com/path", true, "http://www.example.com/path"},
      {"https://example.com/x", true, "https://example.com/x"},
      {"/tmp/My Recordings/a\"b#1.mp4", true, "file:///tmp/My%20Recordings/a%22b%231.mp4"},
      {"file:///tmp/My Recordings/a\"b#1.mp4", true, "file:///tmp/My%20Recordings/a%22b%231.mp4"},
      {"FILE:///tmp/x", true, "file:///tmp/x"},
      {"file://", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    LStringLongTemplate<char> url;
    EXPECT_EQ(LGetWebPageURL(url, c.text), c.ok) << c.text;
    EXPECT_STREQ(url.GetText(), c.url) << c.text;
  }
}

TEST_F(StandIns, OpenWebPageHandsExactlyTheURLToXdgOpen) {
  AddRecorder("xdg-open", 0);
  const char* url = "https://example.com/watch?v=1&t=2#top";
  LOpenWebPage(url);
  EXPECT_EQ(WaitForRecord(), (std::vector<std::string>{url}));

  // A text that needs escaping, with characters a shell would act on.
  LOpenWebPage("example.com/a b;$(touch x)`id`");
  // The characters ; $ ( ) are reserved ones that a URL may hold, so they pass unescaped; the
  // space and the backtick become %20 and %60. That is harmless only because the text travels as
  // one argument and no shell reads it.
  EXPECT_EQ(WaitForRecord(), (std::vector<std::string>{"http://example.com/a%20b;$(touch%20x)%60id%60"}));
  EXPECT_NE(access((folder + "/x").c_str(), F_OK), 0);

  // LOpenURL neither checks nor changes its text, unlike LOpenWebPage, so even a text that is no
  // URL arrives as it was given.
  EXPECT_TRUE(LOpenURL("-not-an-option"));
  EXPECT_EQ(WaitForRecord(), (std::vector<std::string>{"-not-an-option"}));
}

TEST_F(StandIns, RevealOpensTheFolderAsAFileURL) {
  // No file manager on the session bus: the folder opens through xdg-open.
  const char* bus = getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string savedBus = bus ? bus : "";
  // The address names a socket that does not exist, so connecting fails and the reveal has to take
  // the xdg-open route, even on a machine with a running file manager.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder + "/no-bus").c_str(), 1);
  AddRecorder("xdg-open", 0);
  const std::string sub = folder + "/My 'Movies' -x";
  mkdir(sub.c_str(), 0700);
  const std::string file = sub + "/clip 1.mp4";
  std::ofstream(file) << "x";
  // The folder's own path is put in unescaped, so this holds only while the temporary path is made
  // of characters that need no escaping. The space and the quote in the sub-folder's name become
  // %20 and %27; the hyphen stays.
  const std::string expected = "file://" + folder + "/My%20%27Movies%27%20-x";

  LRevealInFinder(file.c_str());
  EXPECT_EQ(WaitForRecord(), (std::vector<std::string>{expected}));
  // The folder holds a plain file, yet the fallback opens the folder itself: xdg-open has no way
  // to select an item.
  LOpenFolder(sub.c_str());
  EXPECT_EQ(WaitForRecord(), (std::vector<std::string>{expected}));
  // A folder whose path is longer than 259 bytes opens whole.
  std::string deep = folder;
  // Four names of 80 letters with their slashes add 324 bytes, which takes the path past 259,
  // while each name stays below the usual limit of 255 bytes for one name. Plain letters keep the
  // expected URL free of escapes.
  for (int i = 0; i < 4; i++) {
    deep += "/" + std::string(80, char('a' + i));
    mkdir(deep.c_str(), 0700);
  }
  std::ofstream(deep + "/f") << "x";
  LRevealInFinder((deep + "/f").c_str());
  EXPECT_EQ(WaitForRecord(), (std::vector<std::string>{"file://" + deep}));
  if (bus)
    setenv("DBUS_SESSION_BUS_ADDRESS", savedBus.c_str(), 1);
  else
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// A file manager (python3-dbusmock) on a private session bus.
TEST_F(StandIns, RevealSelectsTheFileInTheFileManager) {
  auto run = [](const std::string& command) { return movra_testing::ReadCommand(command); };
  pid_t busPid = 0;
  const std::string address = movra_testing::StartPrivateBus(&busPid);
  ASSERT_FALSE(address.empty()) << "cannot start a private bus";
  // Whatever happens below, the bus and the mock end with the test and the
  // session address is put back.
  struct Cleanup {
    pid_t busPid = 0;
    std::string pidFile, savedBus;
    bool hadBus = false;
    // Runs when the test body returns, before TearDown removes the folder that holds the pid file.
    // When the mock was never started the read fails and no signal is sent. The checks for a
    // positive id matter: kill with 0 would signal the test's whole process group.
    ~Cleanup() {
      std::ifstream in(pidFile);
      pid_t mockPid = 0;
      if (in >> mockPid && mockPid > 0) kill(mockPid, SIGTERM);
      if (busPid > 0) kill(busPid, SIGTERM);
      if (hadBus)
        setenv("DBUS_SESSION_BUS_ADDRESS", savedBus.c_str(), 1);
      else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
  } cleanup;
  // Filled in before the environment is changed or the mock is started, so a fatal assertion from
  // here on still leaves the destructor what it needs.
  cleanup.busPid = busPid;
  cleanup.pidFile = folder + "/mock.pid";
  const char* bus = getenv("DBUS_SESSION_BUS_ADDRESS");
  cleanup.hadBus = bus != nullptr;
  cleanup.savedBus = bus ? bus : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  const std::string mock = "/usr/bin/python3 -m dbusmock --session --template testdata/filemanager_template.py";
  // The mock runs in the background and the shell stores its process id for Cleanup. With its
  // output in a file it keeps no hold on the output that run collects, and the log can be shown if
  // no call arrives.
  run("(" + mock + " >'" + folder + "/mock.log' 2>&1 & echo $! > '" + folder + "/mock.pid')");
  const std::string calls = "/usr/bin/python3 testdata/bus_tool.py '" + address +
                            "' calls org.freedesktop.FileManager1 /org/freedesktop/FileManager1 ShowItems 2>/dev/null";
  // The calls so far, once there are count of them (or the wait ran out).
  auto waitForCalls = [&](long count) {
    std::string text;
    for (int i = 0; i < 400; i++) {
      text = run(calls);
      if (std::count(text.begin(), text.end(), '\n') >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return text;
  };
  // Waits until the tool can ask the mock for its calls. A reveal made earlier would find no file
  // manager on the bus and fall back to xdg-open.
  for (int i = 0; i < 400 && system((calls + " >/dev/null").c_str()) != 0; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Not expected to run: a fallback would leave a record here, which the check at the end looks
  // for, instead of opening something on the real desktop.
  AddRecorder("xdg-open", 0);

  const std::string sub = folder + "/My 'Movies'";
  mkdir(sub.c_str(), 0700);
  mkdir((sub + "/inner").c_str(), 0700);
  // The folder gets a sub-folder, a link and just one plain file, so the item to be selected does
  // not depend on the order in which the folder is read.
  ASSERT_EQ(symlink("/etc/hostname", (sub + "/link").c_str()), 0);
  std::ofstream(sub + "/clip 1.mp4") << "x";
  const std::string folderURL = "file://" + folder + "/My%20%27Movies%27";
  // A file is selected in its folder; a folder shows its plain file (not
  // the sub-folder, not the link); an empty folder shows itself.
  LRevealInFinder((sub + "/clip 1.mp4").c_str());
  // The reveal returns before its call has arrived. Waiting after each one fixes the order of the
  // calls, which the comparison below depends on.
  waitForCalls(1);
  LOpenFolder(sub.c_str());
  waitForCalls(2);
  LOpenFolderSelected((sub + "/inner").c_str());
  const std::string shown = waitForCalls(3);
  // bus_tool prints each call's arguments: the list of items, then the
  // start-up id (empty).
  EXPECT_EQ(shown,
            "[" + folderURL + "/clip%201.mp4] \n[" + folderURL + "/clip%201.mp4] \n[" + folderURL + "/inner] \n");
  EXPECT_EQ(access(record().c_str(), F_OK), -1);  // xdg-open was not needed
  if (shown.empty()) ADD_FAILURE() << run("cat '" + folder + "/mock.log'");
}

TEST_F(StandIns, OpeningWithoutXdgOpenFails) {
  setenv("PATH", bin.c_str(), 1);  // an empty folder only
  EXPECT_FALSE(LOpenURL("https://example.com/"));
}

// What the user is told when nothing opens: what it was and what to
// install, with the opener's last line.
TEST_F(StandIns, OpenFailureTexts) {
  const std::string sub = folder + "/My Videos";
  mkdir(sub.c_str(), 0700);
  std::ofstream(sub + "/clip.mp4") << "x";
  // Between them the rows show that only the last line with text in it is quoted, that a file URL
  // is shown as a readable path without %20, that empty output adds no line break, and that a web
  // address is cut before its query. Status -1 brings the advice to install xdg-utils.
  const struct {
    std::string url;
    int status;
    std::string output;
    std::vector<std::string> says;
    std::vector<std::string> leavesOut;
  } cases[] = {
      {"file://" + folder + "/My%20Videos", 3, "a: not found\nxdg-open: no method available\n\n",
       {"The folder \"" + sub + "\" could not be opened", "file manager", "\n\nxdg-open: no method available"},
       {"a: not found", "%20"}},
      {sub + "/clip.mp4", 4, "", {"The file \"" + sub + "/clip.mp4\" could not be opened", "kind of file"}, {"\n"}},
      {"https://example.com/share?text=long&id=1", 3, "w3m: not found",
       {"The web page https://example.com/share could not", "web browser", "w3m: not found"},
       {"?text"}},
      {"https://example.com/", -1, "", {"\"xdg-utils\"", "web browser"}, {}},
  };
  for (const auto& c : cases) {
    const std::string text = LOpenFailureText(c.url.c_str(), c.status, c.output);
    for (const std::string& part : c.says) EXPECT_NE(text.find(part), std::string::npos) << c.url << ": " << text;
    for (const std::string& part : c.leavesOut) EXPECT_EQ(text.find(part), std::string::npos) << c.url << ": " << text;
  }
  // A very long last line is cut, between characters.
  const std::string text = LOpenFailureText("https://example.com/", 3, std::string(400, 'x') + "\u00e9\u00e9");
  EXPECT_LT(text.size(), 600u);
  EXPECT_EQ(text.substr(text.size() - 3), "...");
}

// The opener's failure reaches the reporter on the main queue; nothing of
// what it wrote reaches our standard error or output.
class OpenFailures : public StandIns {
 protected:
  // The base class comes first because it makes the folder and PATH that the tests use. The queue
  // is made current before a reporter is set, since reports are delivered through it. Title and
  // text are joined into one string, so one check covers both.
  void SetUp() override {
    StandIns::SetUp();
    queue.MakeCurrent();
    LSetOpenFailureReporter([this](const std::string& title, const std::string& text) {
      reports.push_back(title + ": " + text);
    });
  }
  void TearDown() override {
    // The reporter holds a pointer to this fixture. It is taken away first, so that a late report
    // cannot reach the fixture after it is gone.
    LSetOpenFailureReporter({});
    StandIns::TearDown();
  }
  // Runs open with our standard output and error going to a file; what
  // was written there.
  std::string Quietly(const std::function<void()>& open) {
    // The list of reports must be empty on entry: the wait below ends as soon as it holds
    // something, so an old report would end it before the new one came. Tests that call this more
    // than once clear the list in between.
    const std::string caught = folder + "/terminal";
    // Text still buffered from before belongs to the real terminal; unflushed, it would land in
    // the file and be taken for the opener's output.
    fflush(stdout);
    fflush(stderr);
    const int saved[2] = {dup(1), dup(2)};
    const int file = ::open(caught.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Descriptors 1 and 2 themselves are replaced because a started program inherits them.
    // Redirecting only this process's C++ streams would miss what the opener writes.
    dup2(file, 1);
    dup2(file, 2);
    close(file);
    open();
    // The redirection stays in force until the report is in, since the opener runs on after open
    // has returned.
    const bool reported = queue.RunUntil([this] { return !reports.empty(); }, 20000);
    fflush(stdout);
    fflush(stderr);
    dup2(saved[0], 1);
    dup2(saved[1], 2);
    close(saved[0]);
    close(saved[1]);
    // Checked only after the descriptors are back, so that a failure message reaches the terminal
    // and not the caught file.
    EXPECT_TRUE(reported) << "no report";
    std::ifstream in(caught);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  LPollMainQueue queue;
  std::vector<std::string> reports;
};

TEST_F(OpenFailures, AFailingOpenerIsReportedNotPrinted) {
  // An opener that finds no program: many lines, then status 3.
  AddRecorder("xdg-open", 3,
              "i=0; while [ $i -lt 18 ]; do echo \"xdg-open: 882: browser$i: not found\" >&2; i=$((i+1)); done\n"
              "echo 'xdg-open: no method available' >&2\n");
  // LOpenURL answers true because the opener did start. Its exit status 3 comes later and is seen
  // only through the report.
  std::string terminal = Quietly([] { EXPECT_TRUE(LOpenURL("https://example.com/page")); });
  EXPECT_EQ(terminal, "");
  ASSERT_EQ(reports.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so a result of 0 means that
  // the report begins with this text.
  EXPECT_EQ(reports[0].rfind("Cannot Open Web Page: The web page https://example.com/page could not be opened", 0),
            0u)
      << reports[0];
  EXPECT_NE(reports[0].find("xdg-open: no method available"), std::string::npos) << reports[0];

  // A folder the file manager would show: said to be a folder.
  reports.clear();
  const char* bus = getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string savedBus = bus ? bus : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder + "/no-bus").c_str(), 1);
  terminal = Quietly([&] { LOpenFolder(bin.c_str()); });
  if (bus)
    setenv("DBUS_SESSION_BUS_ADDRESS", savedBus.c_str(), 1);
  else
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  EXPECT_EQ(terminal, "");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind("Cannot Open Folder: The folder \"" + bin + "\" could not be opened", 0), 0u)
      << reports[0];

  // Without xdg-open at all: the package to install.
  reports.clear();
  setenv("PATH", (folder + "/none").c_str(), 1);
  terminal = Quietly([] { EXPECT_FALSE(LOpenURL("https://example.com/")); });
  EXPECT_EQ(terminal, "");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("\"xdg-utils\""), std::string::npos) << reports[0];
}

TEST_F(OpenFailures, ASucceedingOpenerSaysNothing) {
  // Writes to standard error but exits with 0: the exit status, not the output, decides whether
  // there is a report.
  AddRecorder("xdg-open", 0, "echo 'opened' >&2\n");
  const std::string caught = folder + "/terminal";
  LOpenURL("https://example.com/");
  EXPECT_EQ(WaitForRecord(), (std::vector<std::string>{"https://example.com/"}));
  // The condition is never true, so the queue runs for its whole time limit and a wrong report has
  // a chance to arrive. The record alone proves little, because the script writes it before it
  // exits.
  queue.RunUntil([] { return false; }, 500);
  EXPECT_TRUE(reports.empty()) << reports.front();
}

// The real xdg-open on a desktop without any program for web pages or
// folders: no desktop entries (XDG_DATA_DIRS and the user's own folders
// empty), no mailcap rules, and none of the browsers it tries on PATH.
TEST_F(OpenFailures, TheDesktopsOpenerWithoutAnyProgram) {
  char opener[260];
  LWhich(opener, "xdg-open");
  if (!opener[0]) GTEST_SKIP() << "xdg-open is not installed";
  // PATH: every program of /usr/bin and /bin but the browsers xdg-open
  // tries, each a link of its own.
  static const char* const kBrowsers[] = {"x-www-browser", "firefox", "iceweasel", "seamonkey", "mozilla",
                                          "epiphany", "konqueror", "chromium", "chromium-browser", "google-chrome",
                                          "www-browser", "links2", "elinks", "links", "lynx", "w3m",
                                          "run-mailcap", "mimeopen", "gio", "kde-open", "gvfs-open"};
  const std::string farm = folder + "/farm";
  mkdir(farm.c_str(), 0700);
  // Where /bin is a link to /usr/bin, the second round finds each name already taken; symlink then
  // fails, its result is ignored and the first link stays. The check for a leading dot also skips
  // the entries "." and "..".
  for (const char* source : {"/usr/bin", "/bin"}) {
    DIR* dir = opendir(source);
    if (!dir) continue;
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name[0] == '.' || std::find(std::begin(kBrowsers), std::end(kBrowsers), name) != std::end(kBrowsers))
        continue;
      (void)symlink((std::string(source) + "/" + name).c_str(), (farm + "/" + name).c_str());
    }
    closedir(dir);
  }
  const std::string empty = folder + "/empty";
  mkdir(empty.c_str(), 0700);
  std::vector<std::pair<std::string, std::string>> saved;
  for (const char* name : {"PATH", "XDG_DATA_DIRS", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "HOME",
                           "BROWSER", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                           "GNOME_DESKTOP_SESSION_ID", "MAILCAPS", "DBUS_SESSION_BUS_ADDRESS"}) {
    const char* value = getenv(name);
    // A variable that was not set is saved as this one-byte marker, so the restoring loop can
    // unset it again instead of leaving it set to an empty text.
    saved.push_back({name, value ? value : std::string("\x01")});
    unsetenv(name);
  }
  setenv("PATH", farm.c_str(), 1);
  for (const char* name : {"XDG_DATA_DIRS", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "HOME"})
    setenv(name, empty.c_str(), 1);
  setenv("MAILCAPS", (empty + "/mailcap").c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder + "/no-bus").c_str(), 1);
  const std::string terminal = Quietly([] { EXPECT_TRUE(LOpenURL("https://example.com/")); });
  // The environment is put back before the first fatal assertion; otherwise a failure would leave
  // the later tests with an empty HOME and the reduced PATH.
  for (const auto& [name, value] : saved)
    if (value == "\x01")
      unsetenv(name.c_str());
    else
      setenv(name.c_str(), value.c_str(), 1);
  EXPECT_EQ(terminal, "");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("The web page https://example.com/ could not be opened"), std::string::npos)
      << reports[0];
  EXPECT_NE(reports[0].find("no method available"), std::string::npos) << reports[0];
}

TEST_F(StandIns, SoundPreferencesStartTheVolumeControlOnce) {
  // Each start adds a line to the count before it records its arguments.
  const std::string script = bin + "/pavucontrol";
  std::ofstream out(script);
  // The count is appended to, so a second start would show as a second line. The record is an
  // empty file that serves only as a signal: once it is there, the count has been written.
  out << "#!/bin/sh\necho \"started with $# arguments\" >> '" << folder << "/starts'\n"
      << ": > '" << record() << ".tmp'\n"
      << "mv '" << record() << ".tmp' '" << record() << "'\n";
  out.close();
  chmod(script.c_str(), 0755);
  ASSERT_TRUE(LOpenSoundPreferences());
  WaitForRecord();
  std::ifstream in(folder + "/starts");
  std::stringstream starts;
  starts << in.rdbuf();
  EXPECT_EQ(starts.str(), "started with 0 arguments\n");
}

TEST_F(StandIns, SoundPreferencesWithoutTheVolumeControl) {
  setenv("PATH", bin.c_str(), 1);  // an empty folder only
  EXPECT_FALSE(LOpenSoundPreferences());
  EXPECT_NE(std::string(LSoundPreferencesMissingText()).find("pavucontrol"), std::string::npos);
}

// Which desktop panel is started for the programs installed: the stand-ins
// record their own name and arguments.
TEST_F(StandIns, SoundPreferencesFallToTheDesktopsPanel) {
  // Each row leaves out the first program of the row before, so the table walks down the order of
  // preference. In the first row the volume control wins over three installed panels and is
  // started without arguments.
  const struct {
    std::vector<const char*> installed;
    std::vector<std::string> started;  // the name, then the arguments
  } cases[] = {
      {{"pavucontrol", "gnome-control-center", "kcmshell6", "systemsettings"}, {"pavucontrol"}},
      {{"gnome-control-center", "kcmshell6", "systemsettings"}, {"gnome-control-center", "sound"}},
      {{"kcmshell6", "systemsettings"}, {"kcmshell6", "kcm_pulseaudio"}},
      {{"systemsettings"}, {"systemsettings", "kcm_pulseaudio"}},
  };
  setenv("PATH", bin.c_str(), 1);  // the stand-ins only
  for (const auto& c : cases) {
    SCOPED_TRACE(c.started[0]);
    movra_testing::RemoveTree(bin);
    mkdir(bin.c_str(), 0700);
    unlink(record().c_str());
    for (const char* name : c.installed) {
      const std::string script = bin + "/" + name;
      std::ofstream out(script);
      out << "#!/bin/sh\nprintf '%s\\0' \"${0##*/}\" \"$@\" > '" << record() << ".tmp'\n"
          << "/bin/mv '" << record() << ".tmp' '" << record() << "'\n";
      out.close();
      chmod(script.c_str(), 0755);
    }
    ASSERT_TRUE(LOpenSoundPreferences());
    EXPECT_EQ(WaitForRecord(), c.started);
  }
}

TEST(OSUtils, SettingsPanesAreNotAvailable) {
  EXPECT_FALSE(LOpenMicrophonePrivacySettings());
  EXPECT_FALSE(LOpenCameraPrivacySettings());
  EXPECT_FALSE(LOpenScreenRecordingPrivacySettings());
  EXPECT_FALSE(LOpenAccessibilityPrivacySettings());
  EXPECT_FALSE(LKeyboardSettingsSetCheckbox());
  EXPECT_EQ(LKeyboardSettingsGetCheckbox(), -1);
  EXPECT_TRUE(LIsAccessibilityEnabled());
}

TEST(OSUtils, LoginNameFromTheEnvironmentElseThePasswordDatabase) {
  const struct passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr);
  // Copied at once, because getpwuid returns storage that a later password lookup in this process
  // may overwrite.
  const std::string database = entry->pw_name;
  struct Case {
    const char* logname;
    const char* user;
    std::string expected;
  };
  // An empty variable counts like an unset one: an empty LOGNAME passes on to USER, and when both
  // are empty the password database answers.
  const Case cases[] = {
      {"first.last", "other", "first.last"}, {"", "other", "other"}, {nullptr, "other", "other"},
      {nullptr, nullptr, database},          {"", "", database},
  };
  for (const Case& c : cases) {
    if (c.logname)
      setenv("LOGNAME", c.logname, 1);
    else
      unsetenv("LOGNAME");
    if (c.user)
      setenv("USER", c.user, 1);
    else
      unsetenv("USER");
    char name[64];
    LGetLoginName(name, sizeof name);
    EXPECT_EQ(name, c.expected) << (c.logname ? c.logname : "(unset)") << " / " << (c.user ? c.user : "(unset)");
  }
  // A name longer than the buffer is cut, never overrun.
  setenv("LOGNAME", "abcdefghij", 1);
  // Four bytes hold three letters and the closing NUL, so "abcdefghij" comes back as "abc".
  char small[4];
  LGetLoginName(small, sizeof small);
  EXPECT_STREQ(small, "abc");
}

TEST(OSUtils, ProgramPaths) {
  char real[PATH_MAX];
  ASSERT_NE(realpath("/proc/self/exe", real), nullptr);
  char exe[260];
  LGetAppBundlePath(exe, sizeof exe);
  EXPECT_STREQ(exe, real);
  // Eight bytes leave room for seven characters and the NUL. The check relies on the test
  // program's own path being at least that long.
  char small[8];
  LGetAppBundlePath(small, sizeof small);
  EXPECT_EQ(strlen(small), 7u);

  std::string folder = real;
  folder.erase(folder.rfind('/'));
  char bundle[260];
  LGetMainBundlePath(bundle, sizeof bundle);
  EXPECT_EQ(std::string(bundle), folder);
  char resources[260];
  LGetInstalledApplicationResourcesFolder(resources, sizeof resources);
  EXPECT_EQ(std::string(resources), folder + "/resources");
  LGetInstalledApplicationZAZResourcesFolder(resources);
  EXPECT_EQ(std::string(resources), folder + "/resources/resources");
}

TEST(OSUtils, DotAppBundles) {
  EXPECT_TRUE(LIsDotAppFile("/opt/Movra.app"));
  EXPECT_FALSE(LIsDotAppFile("/opt/Movra.APP"));
  EXPECT_FALSE(LIsDotAppFile("/opt/Movra.apps"));
  EXPECT_FALSE(LIsDotAppFile("/opt/Movra"));

  // A writable array, because mkdtemp replaces the X characters in place; afterwards pattern holds
  // the real folder name.
  char pattern[] = "/tmp/movra-app-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string app = std::string(pattern) + "/Tool.app";
  // The bundle gets a single file, so its first entry is the same whatever order the folder is
  // read in.
  ASSERT_EQ(system(("mkdir -p '" + app + "/Contents/MacOS' && touch '" + app + "/Contents/MacOS/Tool'").c_str()), 0);
  char out[260];
  LExpandDotAppToPointToExecutable(out, app.c_str());
  EXPECT_EQ(std::string(out), app + "/Contents/MacOS/Tool");
  // out still holds the path from the call before, so an empty result proves that a failure clears
  // it.
  LExpandDotAppToPointToExecutable(out, (std::string(pattern) + "/Missing.app").c_str());
  EXPECT_STREQ(out, "");
  system(("rm -rf '" + std::string(pattern) + "'").c_str());
}

TEST_F(StandIns, AdministratorCommandsGoThroughPkexec) {
  LAuthorizationSetUsePkexecAlways(true);
  // Acts like pkexec: it runs the command it was given and ends with that command's status. The
  // exit 0 that AddRecorder adds after it is not reached.
  AddRecorder("pkexec", 0, "\"$@\"\nexit $?\n");
  const char* argv[] = {"true", "a b", "$HOME", nullptr};
  int status = 99;
  EXPECT_EQ(LAuthorizationExecute(argv, true, "prompt", &status), 0);
  EXPECT_EQ(status, 0);
  std::vector<std::string> args = WaitForRecord();
  // The three are the program, "a b" and "$HOME". The name "true" was replaced by its full path,
  // the space did not split an argument, and the dollar sign was not expanded.
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[0][0], '/');  // the program's full path
  EXPECT_EQ(args[0].substr(args[0].rfind('/')), "/true");
  EXPECT_EQ(args[1], "a b");
  EXPECT_EQ(args[2], "$HOME");

  // The command's own status comes back; a failing command is a failure.
  const char* failing[] = {"false", nullptr};
  // The result 0 says only that the command ran to its end; its own failure is in status.
  // LRunCommandAsAdministrator looks at both, so it answers false for the same command.
  EXPECT_EQ(LAuthorizationExecute(failing, true, nullptr, &status), 0);
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(LRunCommandAsAdministrator(failing, true));
  EXPECT_TRUE(LRunCommandAsAdministrator(argv, true));
}

TEST_F(StandIns, DismissedPromptAndFailedAuthentication) {
  LAuthorizationSetUsePkexecAlways(true);
  const char* argv[] = {"true", nullptr};
  int status = 99;
  AddRecorder("pkexec", 126);
  EXPECT_EQ(LAuthorizationExecute(argv, true, nullptr, &status), 1);
  EXPECT_EQ(status, -1);
  AddRecorder("pkexec", 127);
  EXPECT_EQ(LAuthorizationExecute(argv, true, nullptr, &status), 2);
  EXPECT_EQ(status, -1);
  EXPECT_STREQ(LAuthorizationGetLastError(), "Authentication failed");
  EXPECT_FALSE(LRunCommandAsAdministrator(argv, true));
}

TEST_F(StandIns, WithoutPkexecAdministratorIsNotAvailable) {
  LAuthorizationSetUsePkexecAlways(true);
  setenv("PATH", bin.c_str(), 1);  // no pkexec in it
  // The full path needs no PATH search, so the failure can come only from the absence of pkexec.
  const char* argv[] = {"/bin/true", nullptr};
  int status = 99;
  EXPECT_FALSE(LAuthorizationIsAvailable());
  EXPECT_EQ(LAuthorizationExecute(argv, true, nullptr, &status), 2);
  EXPECT_EQ(status, -1);
  EXPECT_STREQ(LAuthorizationGetLastError(), "not available");
  // Here both the program and pkexec are absent. Only the result is checked, not which of the two
  // reasons is given.
  const char* missing[] = {"movra-no-such-program", nullptr};
  EXPECT_EQ(LAuthorizationExecute(missing, true, nullptr, &status), 2);
}
