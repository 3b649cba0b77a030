/*
 * Exercises the recordings log against real files and child processes, each fixture test in a
 * fresh temporary folder. Entries mostly go in through the fixture's append helper and are checked
 * along two paths: read back with the log's own parser, and queried with xmllint, which shares no
 * code with the writer and so catches output that only the log's parser would accept. The failure
 * tests snapshot the file first and compare its bytes afterwards, since a refused change must
 * leave the old list untouched.
 */
#include "app/main/recordings_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/files/file_times.h"
#include "gtest/gtest.h"

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Runs a command and gives its standard output.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

// The members are set in SetUp, and a test may point m_log elsewhere before it appends. m_mounted
// stays empty unless a test really mounted something, which is how TearDown knows whether to
// detach.
class RecordingsLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/recordings-log-XXXXXX";
    ASSERT_TRUE(mkdtemp(name));
    m_folder = name;
    m_log = m_folder + "/recordings.log";
  }
  void TearDown() override {
    // The mount has to go before the folder: rm cannot remove a directory that is still a mount
    // point. MNT_DETACH lets the detach succeed even if a descriptor inside is still open.
    if (!m_mounted.empty()) umount2(m_mounted.c_str(), MNT_DETACH);
    Shell("rm -rf '" + m_folder + "'");
  }

  // xmllint's answer for an XPath over the log wrapped in a root element
  // (the log itself has none); "not well-formed" when xmllint refuses it.
  std::string XPath(const std::string& expression) {
    const std::string wrapped = m_folder + "/wrapped.xml";
    WriteFile(wrapped, "<log>" + ReadFile(m_log) + "</log>");
    // The expression stands between single quotes for the shell, so string literals inside an
    // XPath must use double quotes. Shell drops the exit status, hence the echoed text as the sign
    // of failure.
    const std::string out =
        Shell("xmllint --xpath '" + expression + "' '" + wrapped + "' 2>/dev/null || echo 'not well-formed'");
    // For output that is empty or only line breaks, find_last_not_of gives npos, and npos + 1
    // wraps to 0, so the result is an empty string.
    return out.substr(0, out.find_last_not_of('\n') + 1);
  }

  bool Append(const char* path, int64_t ms, const char* device = "Screen") {
    char duration[32];
    LRecordingsLogFormatDuration(ms, duration);
    return LRecordingsLogAppend(m_log.c_str(), {path, "2026-01-02 03:04:05", device, duration}, 10000);
  }

  std::string m_folder, m_log, m_mounted;
};

TEST_F(RecordingsLogTest, DurationsAreHoursMinutesSecondsAndMilliseconds) {
  // 3723004 ms splits as 1 h (3600000), 2 min (120000), 3 s (3000) and 4 ms. The 100-hour case
  // shows that two digits are a minimum for the hours, not a limit.
  const struct {
    int64_t ms;
    const char* text;
  } cases[] = {{3250, "00:00:03.250"},       {3723004, "01:02:03.004"}, {0, "00:00:00.000"},
               {59999, "00:00:59.999"},      {3600000, "01:00:00.000"}, {100 * 3600000LL, "100:00:00.000"},
               {600000 / 30, "00:00:20.000"}};  // ten minutes of time-lapse at exposure 1.0 and 30 fps
  for (const auto& c : cases) {
    char out[32];
    LRecordingsLogFormatDuration(c.ms, out);
    EXPECT_STREQ(out, c.text) << c.ms;
  }
}

TEST_F(RecordingsLogTest, AnEntryIsWrittenInTheLogsLayout) {
  ASSERT_TRUE(Append("/v/a & <b>.mp4", 3250));
  EXPECT_EQ(ReadFile(m_log),
            "<Recording><FileName>/v/a &amp; &lt;b&gt;.mp4</FileName>\n"
            "<FileTime>2026-01-02 03:04:05</FileTime>\n"
            "<Device>Screen</Device>\n"
            "<Duration>00:00:03.250</Duration>\n"
            "</Recording>\n");
  EXPECT_EQ(XPath("string(//Recording/FileName)"), "/v/a & <b>.mp4");
  EXPECT_EQ(XPath("string(//Recording/Duration)"), "00:00:03.250");
  // An empty text is an empty-element tag without a line break.
  ASSERT_TRUE(LRecordingsLogAppend(m_log.c_str(), {"/v/c.mp4", "", "Cam", "00:00:01.000"}, 1000));
  EXPECT_NE(ReadFile(m_log).find("<FileName>/v/c.mp4</FileName>\n<FileTime/><Device>Cam</Device>\n"),
            std::string::npos);
  struct stat info;
  ASSERT_EQ(stat(m_log.c_str(), &info), 0);
  // The mode is that of the temporary file renamed into place, which is set to 0600 whatever the
  // umask is.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(RecordingsLogTest, TheSamePathTwiceLeavesOneEntryAtTheEnd) {
  ASSERT_TRUE(Append("/v/a.mp4", 1000));
  ASSERT_TRUE(Append("/v/b.mp4", 2000));
  ASSERT_TRUE(Append("/v/a.mp4", 3000));
  std::vector<LRecordingsLogEntry> entries;
  ASSERT_TRUE(LRecordingsLogRead(m_log.c_str(), entries));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].fileName, "/v/b.mp4");
  EXPECT_EQ(entries[1].fileName, "/v/a.mp4");
  EXPECT_EQ(entries[1].duration, "00:00:03.000");
  EXPECT_EQ(XPath("count(//Recording)"), "2");
}

TEST_F(RecordingsLogTest, OnlyTheFirstOfTwoEarlierEntriesIsReplacedAndOtherElementsStay) {
  // Other carries an attribute, so it takes the general XML writer's route instead of the log's
  // own layout. Of the two equal paths only the 1.000 s entry goes, leaving 2.000 and then the new
  // 3.000.
  WriteFile(m_log,
            "<Recording><FileName>/v/a.mp4</FileName>\n<Duration>00:00:01.000</Duration>\n</Recording>\n"
            "<Other kind=\"x\">kept &amp; here</Other>\n"
            "<Recording><FileName>/v/a.mp4</FileName>\n<Duration>00:00:02.000</Duration>\n</Recording>\n");
  ASSERT_TRUE(Append("/v/a.mp4", 3000));
  std::vector<LRecordingsLogEntry> entries;
  ASSERT_TRUE(LRecordingsLogRead(m_log.c_str(), entries));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].duration, "00:00:02.000");
  EXPECT_EQ(entries[1].duration, "00:00:03.000");
  EXPECT_EQ(XPath("string(//Other)"), "kept & here");
  EXPECT_EQ(XPath("string(//Other/@kind)"), "x");
}

TEST_F(RecordingsLogTest, ADamagedListNeverHidesTheNewEntry) {
  // A stray "<!" before the entries and an unclosed comment after them: the
  // reader would take everything after either as part of them.
  const char* const damaged[] = {
      "<!<Recording><FileName>/v/a.mp4</FileName>\n</Recording>\n",
      "<Recording><FileName>/v/a.mp4</FileName>\n</Recording>\n<!-- open",
      "<?pi <Recording><FileName>/v/b.mp4</FileName>\n</Recording>\n",
  };
  for (const char* text : damaged) {
    SCOPED_TRACE(text);
    std::vector<LRecordingsLogEntry> before;
    // How many entries survive the damage is for the parser to say, so the expected count is
    // measured rather than written down. The new path occurs in none of the texts, so nothing is
    // removed and the count must grow by exactly one.
    LRecordingsLogParse(text, before);
    std::string changed;
    ASSERT_TRUE(LRecordingsLogChangeText(text, {"/v/new.mp4", "", "Screen", "00:00:01.000"}, changed));
    std::vector<LRecordingsLogEntry> after;
    LRecordingsLogParse(changed.c_str(), after);
    ASSERT_EQ(after.size(), before.size() + 1) << changed;
    EXPECT_EQ(after.back().fileName, "/v/new.mp4");
    WriteFile(m_log, changed);
    EXPECT_EQ(XPath("count(/log/Recording)"), std::to_string(after.size())) << changed;
  }
}

TEST_F(RecordingsLogTest, TwoProcessesAppendingAtOnceKeepEveryEntry) {
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      bool ok = true;
      for (int i = 0; i < 50; ++i) {
        const std::string path = "/v/p" + std::to_string(c) + "-" + std::to_string(i) + ".mp4";
        // Append stands on the left of && so that it still runs after an earlier failure.
        ok = Append(path.c_str(), 1000 + i) && ok;
      }
      // _exit skips the destructors and the test framework's own ending in the child; the folder
      // is still in use by the parent and the other child.
      _exit(ok ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Two writers with 50 distinct paths each give 100. If the lock did not span both read and
  // rename, one writer would overwrite the other's entry and the count would fall short.
  EXPECT_EQ(XPath("count(/log/Recording)"), "100");
  EXPECT_EQ(XPath("count(/log/Recording[FileName and FileTime and Device and Duration])"), "100");
  EXPECT_EQ(XPath("count(/log/Recording[starts-with(FileName, \"/v/p1-\")])"), "50");
}

TEST_F(RecordingsLogTest, ALockHeldPastTheTimeOutChangesNothing) {
  ASSERT_TRUE(Append("/v/a.mp4", 1000));
  const std::string before = ReadFile(m_log);
  // Opened without O_CREAT: the first append has left the lock file behind. flock belongs to the
  // open file description, so this descriptor shuts out the one the append opens, even within one
  // process.
  const int fd = open((m_log + ".lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  std::string error;
  EXPECT_FALSE(LRecordingsLogAppend(m_log.c_str(), {"/v/b.mp4", "", "Screen", "00:00:01.000"}, 200, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ReadFile(m_log), before);
  close(fd);
}

TEST_F(RecordingsLogTest, AWriteIntoAFullFileSystemLeavesTheOldListWhole) {
  const std::string mount = m_folder + "/small";
  ASSERT_EQ(mkdir(mount.c_str(), 0700), 0);
  // Mounting needs privileges, so the test is skipped where it is refused. The :: is needed
  // because the local string named mount hides the function.
  if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
    GTEST_SKIP() << "tmpfs cannot be mounted here";
  m_mounted = mount;
  m_log = mount + "/recordings.log";
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(Append(("/v/" + std::to_string(i) + ".mp4").c_str(), 1000 + i));
  const std::string before = ReadFile(m_log);
  // Fill what is left of the file system.
  Shell("dd if=/dev/zero of='" + mount + "/filler' bs=4k 2>/dev/null");
  std::string error;
  EXPECT_FALSE(LRecordingsLogAppend(m_log.c_str(), {"/v/new.mp4", "", "Screen", "00:00:01.000"}, 1000, &error));
  EXPECT_NE(error.find("No space left"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(m_log), before);
  // No temporary file is left behind.
  EXPECT_EQ(Shell("ls -A '" + mount + "'"), "filler\nrecordings.log\nrecordings.log.lock\n");
}

TEST_F(RecordingsLogTest, APathXmlCannotCarryIsRefusedWithoutTouchingTheFile) {
  ASSERT_TRUE(Append("/v/a.mp4", 1000));
  const std::string before = ReadFile(m_log);
  // XML 1.0 cannot hold U+0001 even as a character reference, so the change is refused before any
  // temporary file is made.
  EXPECT_FALSE(Append("/v/\x01.mp4", 1000));
  EXPECT_EQ(ReadFile(m_log), before);
}

TEST_F(RecordingsLogTest, CreationTimesAreSixtyFourBitAndLocal) {
  const std::string file = m_folder + "/f.mp4";
  WriteFile(file, "x");
  LFileTime made;
  ASSERT_TRUE(LGetFileCreationTime(file.c_str(), &made));
  EXPECT_LE(std::llabs(made.seconds - int64_t(time(nullptr))), 5);
  char text[32];
  setenv("TZ", "UTC", 1);
  // localtime_r is not required to look at TZ again by itself, so tzset makes the new zone take
  // effect.
  tzset();
  LRecordingsLogFormatFileTime(file.c_str(), text);
  // Ten characters of date, a space and eight of time make 19.
  EXPECT_EQ(strlen(text), 19u) << text;
  // The buffer still holds the previous result, so this also shows that a failure clears it.
  LRecordingsLogFormatFileTime((m_folder + "/missing").c_str(), text);
  EXPECT_STREQ(text, "");
  EXPECT_FALSE(LGetFileCreationTime((m_folder + "/missing").c_str(), &made));
}

}  // namespace
