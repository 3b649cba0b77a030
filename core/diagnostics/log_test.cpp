// The daily log, written from threads of this process, from a second
// process (the test binary run again with MOVRA_LOG_CHILD set) and against a
// foreign lock holder (Python's fcntl.flock).
#include "core/diagnostics/log.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/diagnostics/log_view.h"
#include "core/testing/test_support.h"
#include "core/threads/signal_object.h"

extern char** environ;

namespace {

constexpr int kThreads = 8;
constexpr int kLinesPerWriter = 400;
// Lines long enough that a torn write would show.
const std::string kPayload(180, 'p');

void WriteLines(const std::string& who) {
  for (int i = 0; i < kLinesPerWriter; i++) {
    std::string line = who + "-" + std::to_string(i) + " " + kPayload;
    LLogWrite(line.c_str());
  }
}

const int gChild = [] {
  if (const char* who = getenv("MOVRA_LOG_CHILD")) {
    WriteLines(who);
    _exit(0);
  }
  return 0;
}();

using movra_testing::ReadFile;

std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));  // a line without its end
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log finds its folder on first use: one data folder for the run.
    static std::string root = [] {
      const std::string folder = movra_testing::MakeRunFolder("movra-log-test");
      if (!folder.empty()) setenv("XDG_DATA_HOME", folder.c_str(), 1);
      return folder;
    }();
    ASSERT_FALSE(root.empty());
    root_ = root;
    LLogFile::SetClock(nullptr);
    char path[260];
    LLogGetFile().GetFilePath(path, time(nullptr));
    path_ = path;
    unlink(path_.c_str());
    // A new file for each test: reopen by changing the day.
    LLogFile::SetClock([]() -> time_t { return 86400 * 3; });
    LLogWrite("reopen");
    LLogFile::SetClock(nullptr);
    LLogGetFile().GetFilePath(path, 86400 * 3);
    unlink(path);
  }

  pid_t SpawnChild(const std::string& who) {
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) env.push_back(*e);
    env.push_back("MOVRA_LOG_CHILD=" + who);
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);
    return pid;
  }

  std::string root_;
  std::string path_;
};

bool IsDigits(const std::string& s, size_t from, size_t count) {
  if (from + count > s.size()) return false;
  for (size_t i = from; i < from + count; i++)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// "hh:mm:ss " at the start of a line.
bool HasTimePrefix(const std::string& line) {
  return line.size() >= 9 && IsDigits(line, 0, 2) && line[2] == ':' && IsDigits(line, 3, 2) && line[5] == ':' &&
         IsDigits(line, 6, 2) && line[8] == ' ';
}

// "hh:mm:ss who-n ppp...": who and n, false for any other shape.
bool ParseWriterLine(const std::string& line, std::string& who, int& number, size_t& payload) {
  if (!HasTimePrefix(line)) return false;
  size_t dash = line.find('-', 9);
  size_t space = line.find(' ', 9);
  if (dash == std::string::npos || space == std::string::npos || dash > space) return false;
  who = line.substr(9, dash - 9);
  if (who.empty() || !IsDigits(line, dash + 1, space - dash - 1) || space == dash + 1) return false;
  number = std::stoi(line.substr(dash + 1, space - dash - 1));
  payload = line.size() - space - 1;
  return line.find_first_not_of('p', space + 1) == std::string::npos;
}

TEST_F(LogTest, LinesFromEightThreadsAndTwoChildProcessesNeverInterleaveNorGoMissing) {
  pid_t first = SpawnChild("child1");
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) threads.emplace_back(WriteLines, "thread" + std::to_string(t));
  pid_t second = SpawnChild("child2");
  for (auto& t : threads) t.join();
  int status = 0;
  ASSERT_EQ(waitpid(first, &status, 0), first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(waitpid(second, &status, 0), second);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::string text = ReadFile(path_);
  ASSERT_FALSE(text.empty()) << path_;
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  std::map<std::string, std::set<int>> seen;
  size_t lines = 0;
  for (const std::string& line : SplitCrLf(text)) {
    std::string who;
    int number = -1;
    size_t payload = 0;
    ASSERT_TRUE(ParseWriterLine(line, who, number, payload)) << "torn or foreign line: " << line.substr(0, 80);
    EXPECT_EQ(payload, kPayload.size());
    EXPECT_TRUE(seen[who].insert(number).second) << "twice: " << who << "-" << number;
    lines++;
  }
  EXPECT_EQ(lines, static_cast<size_t>((kThreads + 2) * kLinesPerWriter));
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads + 2));
  for (auto& [who, numbers] : seen) EXPECT_EQ(numbers.size(), static_cast<size_t>(kLinesPerWriter)) << who;

  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LogTest, FileNameLineShapeAndTheWriteForms) {
  LLogWrite("");  // nothing
  LLogWrite("plain");
  LLogWrite("two ", "parts");
  LLogWrite("number ", -42);
  LLogWriteError("an error");
  LLogWrite("line\nbreak");
  std::string text = ReadFile(path_);
  std::vector<std::string> lines = SplitCrLf(text);
  ASSERT_EQ(lines.size(), 5u) << text;
  const char* expected[] = {"plain", "two parts", "number -42", "an error", "line\nbreak"};
  for (int i = 0; i < 5; i++) {
    ASSERT_GE(lines[i].size(), 9u);
    EXPECT_EQ(lines[i].substr(8, 1), " ");
    EXPECT_EQ(lines[i].substr(9), expected[i]);
  }
  // The name: local date, "Movra", an empty suffix.
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  char name[64];
  strftime(name, sizeof(name), "%Y-%m-%d Movra Log.txt", &local);
  EXPECT_EQ(path_, root_ + "/Movra/Logs/" + name);
}

// Local times of 23:59:58 on 2031-01-31 and 00:00:02 on 2031-02-01, then
// 2031-02-28 (day number differs) and 2031-03-28 (same day of the month).
time_t gFakeNow = 0;

time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return mktime(&t);
}

TEST_F(LogTest, TheFirstLineOfANewDayGoesToANewFile) {
  LLogFile::SetClock([] { return gFakeNow; });
  struct Step {
    time_t when;
    const char* text;
    const char* file;
  } steps[] = {
      {LocalTime(2031, 1, 31, 23, 59, 58), "before midnight", "2031-01-31 Movra Log.txt"},
      {LocalTime(2031, 2, 1, 0, 0, 2), "after midnight", "2031-02-01 Movra Log.txt"},
      {LocalTime(2031, 2, 28, 12, 0, 0), "end of february", "2031-02-28 Movra Log.txt"},
      {LocalTime(2031, 3, 28, 12, 0, 0), "same day, next month", "2031-03-28 Movra Log.txt"},
  };
  for (const Step& s : steps) {
    gFakeNow = s.when;
    LLogWrite(s.text);
  }
  LLogFile::SetClock(nullptr);
  for (const Step& s : steps) {
    std::string path = root_ + "/Movra/Logs/" + s.file;
    std::string text = ReadFile(path);
    std::vector<std::string> lines = SplitCrLf(text);
    ASSERT_EQ(lines.size(), 1u) << path << ": " << text;
    EXPECT_EQ(lines[0].substr(9), s.text);
    unlink(path.c_str());
  }
  EXPECT_EQ(SplitCrLf(ReadFile(root_ + "/Movra/Logs/2031-01-31 Movra Log.txt")).size(), 0u);
}

// A text logged again and again (a decoder's complaint about each damaged
// packet of one file, two complaints taking turns) is written 20 times a
// minute; the other lines all are; once the minute is over the count of
// each text's lines not written comes before the next line, and the text
// is written again.
TEST_F(LogTest, ATextLoggedAgainAndAgainIsWrittenAFewTimesAMinuteThenCounted) {
  LLogFile::SetClock([] { return gFakeNow; });
  const time_t start = LocalTime(2032, 5, 10, 12, 0, 0);
  gFakeNow = start;
  const std::string buffering = "[flac @ 0x55d0c0de] Error buffering data";
  const std::string residual = "[flac @ 0x55d0c0de] invalid residual";
  for (int i = 0; i < 5000; i++) {
    LLogWriteRepeating(buffering.c_str(), true);
    if (i % 2 == 0) LLogWriteRepeating(residual.c_str(), true);
    if (i % 100 == 0) LLogWrite(("progress " + std::to_string(i)).c_str());
    // A line not written as a repeating one is always written.
    if (i < 30) LLogWrite("the same plain line");
  }
  gFakeNow = start + 59;
  LLogWriteRepeating(buffering.c_str(), true);
  gFakeNow = start + 61;
  LLogWrite("a minute later");
  LLogWriteRepeating(buffering.c_str(), true);
  LLogFile::SetClock(nullptr);

  const std::string path = root_ + "/Movra/Logs/2032-05-10 Movra Log.txt";
  const std::string text = ReadFile(path);
  std::map<std::string, int> counts;
  std::vector<std::string> order;
  for (const std::string& line : SplitCrLf(text)) {
    ASSERT_GE(line.size(), 9u) << line;
    counts[line.substr(9)]++;
    order.push_back(line.substr(9));
  }
  EXPECT_EQ(counts[buffering], 21);
  EXPECT_EQ(counts[residual], 20);
  for (int i = 0; i < 5000; i += 100) EXPECT_EQ(counts["progress " + std::to_string(i)], 1) << i;
  EXPECT_EQ(counts["the same plain line"], 30);
  const std::string bufferingCount = "(the line \"" + buffering + "\" came 4981 more times in the minute from 12:00:00)";
  const std::string residualCount = "(the line \"" + residual + "\" came 2480 more times in the minute from 12:00:00)";
  EXPECT_EQ(counts[bufferingCount], 1);
  EXPECT_EQ(counts[residualCount], 1);
  // The counts come before the line that ended the minute; the text is
  // written again after it.
  ASSERT_GE(order.size(), 4u);
  EXPECT_EQ(std::set<std::string>(order.end() - 4, order.end() - 2),
            (std::set<std::string>{bufferingCount, residualCount}));
  EXPECT_EQ(order[order.size() - 2], "a minute later");
  EXPECT_EQ(order.back(), buffering);
  EXPECT_LT(text.size(), 16u * 1024) << "lines: " << order.size();
  unlink(path.c_str());
}

// FFmpeg's lines from a damaged file, in patterns a limit of one text alone
// lets through: over a simulated minute of 6,000 lines, the lines written
// stay within the limits, every line left out is told in a count once the
// minute is over, and the program's own lines all come through, those it
// writes itself and those of the recording it makes meanwhile (its
// encoder's and muxer's, in the group of what it writes).
struct FloodPattern {
  const char* name;
  // The text and source of the i-th line.
  std::string (*text)(int i);
  uintptr_t (*source)(int i);
  // Of the 6,000 lines, those the limits let through.
  int written;
};

// The objects FFmpeg logs with: the container of one opening and its
// decoders.
constexpr uintptr_t kFormat = 0x1000, kDecoder = 0x2000;
// The encoder and the muxer of a recording made meanwhile.
constexpr uintptr_t kEncoder = 0x9000, kMuxer = 0xa000;

std::string Prefixed(uintptr_t source, const std::string& text) {
  char prefix[64];
  snprintf(prefix, sizeof prefix, "[aac @ 0x%llx] ", static_cast<unsigned long long>(source));
  return prefix + text;
}

const FloodPattern kFloodPatterns[] = {
    {"one text again and again", [](int) { return std::string("Error decoding AAC frame"); },
     [](int) { return kDecoder; }, kLLogRepeatLines},
    {"40 texts in turn", [](int i) { return "channel element " + std::to_string(i % 40) + ".0 is not allocated"; },
     [](int) { return kDecoder; }, kLLogRepeatSourceLines},
    {"17 texts in turn from no object",
     [](int i) { return "Number of bands (" + std::to_string(45 + i % 17) + ") exceeds limit (44)."; },
     [](int) { return uintptr_t(0); }, kLLogRepeatSourceLines},
    {"one text between varying ones",
     [](int i) {
       return i % 2 ? "Reserved bit set at " + std::to_string(i) : std::string("Prediction is not allowed");
     },
     [](int) { return kDecoder; }, kLLogRepeatSourceLines},
    {"a packet's time in the text",
     [](int i) { return "Packet corrupt (stream = 0, dts = " + std::to_string(i * 1024) + ")"; },
     [](int) { return kFormat; }, kLLogRepeatSourceLines},
    {"the container and three decoders, each time another text",
     [](int i) { return "Invalid data at " + std::to_string(i); },
     [](int i) { return i % 4 == 0 ? kFormat : kDecoder + uintptr_t(i % 4); }, kLLogRepeatAllLines},
    {"40 objects in turn", [](int i) { return "Reserved bit set at " + std::to_string(i); },
     [](int i) { return kDecoder + uintptr_t(i % 40) * 16; }, kLLogRepeatAllLines},
};

void PrintTo(const FloodPattern& pattern, std::ostream* out) { *out << pattern.name; }

class LogFloodTest : public LogTest, public ::testing::WithParamInterface<FloodPattern> {};

TEST_P(LogFloodTest, WritesBoundedLinesAMinuteAndCountsTheRest) {
  const FloodPattern& pattern = GetParam();
  constexpr int kLines = 6000;
  LLogFile::SetClock([] { return gFakeNow; });
  const time_t start = LocalTime(2032, 6, 14, 9, 30, 0);
  std::set<std::string> sent, recording;
  int own = 0;
  int kept = 0;
  for (int i = 0; i < kLines; i++) {
    gFakeNow = start + time_t(i) * (kLLogRepeatSeconds - 1) / kLines;
    const std::string line = Prefixed(pattern.source(i), pattern.text(i));
    sent.insert(line);
    kept += LLogWriteRepeating(line.c_str(), true, reinterpret_cast<const void*>(pattern.source(i)));
    if (i % 200 == 0) {
      LLogWrite(("own line " + std::to_string(i)).c_str());
      own++;
      // The recording's encoder and muxer, each a line now and then.
      const uintptr_t source = i % 400 ? kMuxer : kEncoder;
      const std::string line = Prefixed(source, "recording note " + std::to_string(i));
      recording.insert(line);
      EXPECT_TRUE(LLogWriteRepeating(line.c_str(), i % 400 != 0, reinterpret_cast<const void*>(source),
                                     kLLogRepeatWriting))
          << line;
    }
  }
  gFakeNow = start + kLLogRepeatSeconds + 1;
  LLogWrite("after the minute");
  const std::string again = Prefixed(pattern.source(0), pattern.text(0));
  EXPECT_TRUE(LLogWriteRepeating(again.c_str(), true, reinterpret_cast<const void*>(pattern.source(0))));
  LLogFile::SetClock(nullptr);

  const std::string path = root_ + "/Movra/Logs/2032-06-14 Movra Log.txt";
  const std::vector<std::string> lines = SplitCrLf(ReadFile(path));
  unlink(path.c_str());
  const std::regex textCount("\\(the line \"(.*)\" came ([0-9]+) more times in the minute from 09:30:00\\)");
  const std::regex othersCount(
      "\\(([0-9]+) more lines of repeating messages were left out in the minute from 09:30:00\\)");
  std::map<std::string, int> written;
  int ownWritten = 0;
  size_t recordingWritten = 0;
  std::vector<size_t> countAt;
  uint64_t counted = 0;
  bool after = false;
  for (size_t n = 0; n < lines.size(); n++) {
    ASSERT_TRUE(HasTimePrefix(lines[n])) << lines[n];
    const std::string text = lines[n].substr(9);
    if (text == "after the minute") {
      after = true;
      continue;
    }
    if (after) {
      // The minute after: the budget is whole again.
      EXPECT_EQ(n + 1, lines.size()) << text;
      EXPECT_EQ(text, again);
      continue;
    }
    std::smatch match;
    if (text.rfind("own line ", 0) == 0) {
      ownWritten++;
    } else if (recording.count(text)) {
      recordingWritten++;
    } else if (sent.count(text)) {
      written[text]++;
    } else if (std::regex_match(text, match, textCount)) {
      // A text's count: the text had all its lines.
      EXPECT_EQ(written[match[1]], kLLogRepeatLines) << text;
      counted += std::stoull(match[2]);
      countAt.push_back(n);
    } else {
      ASSERT_TRUE(std::regex_match(text, match, othersCount)) << text;
      counted += std::stoull(match[1]);
      countAt.push_back(n);
    }
  }
  int writtenAll = 0, mostOfOneText = 0;
  for (const auto& [text, count] : written) {
    writtenAll += count;
    mostOfOneText = std::max(mostOfOneText, count);
  }
  EXPECT_LE(mostOfOneText, kLLogRepeatLines);
  EXPECT_EQ(ownWritten, own);
  EXPECT_EQ(recordingWritten, recording.size());
  EXPECT_EQ(writtenAll, pattern.written);
  EXPECT_EQ(kept, pattern.written);
  EXPECT_LE(writtenAll, kLLogRepeatAllLines);
  EXPECT_EQ(counted, uint64_t(kLines - writtenAll));
  // One count for each text that had its lines, one for the rest, together
  // once the minute is over, before its next line.
  ASSERT_TRUE(after);
  ASSERT_FALSE(countAt.empty());
  EXPECT_LE(countAt.size(), 17u);
  const size_t afterAt = lines.size() - 2;
  EXPECT_EQ(countAt.front(), afterAt - countAt.size());
  EXPECT_EQ(countAt.back(), afterAt - 1);
}

INSTANTIATE_TEST_SUITE_P(Patterns, LogFloodTest, ::testing::ValuesIn(kFloodPatterns),
                         [](const ::testing::TestParamInfo<FloodPattern>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; c++)
                             if (isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

// Another process holds the file's lock for a while: our lines wait at most
// the lock time each and are not lost.
TEST_F(LogTest, ALockHeldByAnotherProcessLosesNoLine) {
  LLogWrite("opened");
  std::string ready = root_ + "/locked";
  std::string script =
      "import fcntl, sys, time, os\n"
      "f = open(sys.argv[1], 'ab')\n"
      "fcntl.flock(f, fcntl.LOCK_EX)\n"
      "f.write(b'00:00:00 from python\\r\\n'); f.flush()\n"
      "open(sys.argv[2], 'w').close()\n"
      "time.sleep(1.2)\n"
      "fcntl.flock(f, fcntl.LOCK_UN)\n";
  pid_t pid = -1;
  char python[] = "/usr/bin/python3";
  char dashC[] = "-c";
  std::vector<char*> argv = {python, dashC, script.data(), path_.data(), ready.data(), nullptr};
  ASSERT_EQ(posix_spawn(&pid, python, nullptr, nullptr, argv.data(), environ), 0);
  struct stat st;
  for (int i = 0; i < 2000 && stat(ready.c_str(), &st) != 0; i++) usleep(10 * 1000);
  ASSERT_EQ(stat(ready.c_str(), &st), 0);
  for (int i = 0; i < 3; i++) LLogWrite(("while locked " + std::to_string(i)).c_str());
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  LLogWrite("after");
  std::vector<std::string> lines = SplitCrLf(ReadFile(path_));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].substr(9), "opened");
  EXPECT_EQ(lines[1].substr(9), "from python");
  for (int i = 0; i < 3; i++) EXPECT_EQ(lines[2 + i].substr(9), "while locked " + std::to_string(i));
  EXPECT_EQ(lines[5].substr(9), "after");
}

class TestView : public LLogView {
 public:
  void EvThreadQueuedNotify() override { notified++; }
  int notified = 0;
};

TEST_F(LogTest, AViewKeepsTheNewestTextFromACharacterBoundary) {
  TestView view;
  LLogGetFile().SetView(&view);
  // Lines of two-byte characters, so that the cut at 2048 falls inside one.
  std::string accented;
  for (int i = 0; i < 60; i++) accented += "\xc3\xa9";
  for (int i = 0; i < 60; i++) LLogWrite((std::to_string(i) + " " + accented).c_str());
  LLogWriteError("the last line");
  LLogGetFile().SetView(nullptr);

  char text[LLogView::kSize];
  view.GetText(text);
  size_t length = strlen(text);
  EXPECT_LT(length + 260, LLogView::kSize + 260);
  EXPECT_NE(static_cast<unsigned char>(text[0]) & 0xC0, 0x80u) << "starts inside a character";
  std::string kept(text);
  EXPECT_EQ(kept.substr(kept.size() - strlen("the last line\n")), "the last line\n");
  EXPECT_NE(kept.find("\t59 " + accented + "\n"), std::string::npos);
  EXPECT_EQ(kept.find("\t0 "), std::string::npos);
  // After the first (cut) line, whole lines "hh:mm:ss\tn text\n".
  size_t at = kept.find('\n') + 1;
  size_t whole = 0;
  while (at < kept.size()) {
    size_t end = kept.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    std::string one = kept.substr(at, end - at);
    std::string spaced = one;
    spaced[8] = ' ';
    EXPECT_TRUE(HasTimePrefix(spaced) && one[8] == '\t') << one;
    if (one.substr(9) != "the last line") {
      size_t space = one.find(' ', 9);
      EXPECT_TRUE(space != std::string::npos && IsDigits(one, 9, space - 9)) << one;
      EXPECT_EQ(one.substr(space + 1), accented);
    }
    whole++;
    at = end + 1;
  }
  EXPECT_GT(whole, 10u);
  double r, g, b;
  view.GetColor(r, g, b);
  EXPECT_DOUBLE_EQ(r, 246 / 255.0);
  EXPECT_DOUBLE_EQ(g, 40 / 255.0);
  EXPECT_DOUBLE_EQ(b, 80 / 255.0);
  // Every append woke the view (on the main thread, at once, without a queue).
  EXPECT_EQ(view.notified, 61);
}

// Taking the view away waits for an append to it that is under way, so the
// owner may destroy the view as soon as SetView returns.
TEST_F(LogTest, AViewTakenAwayIsNoLongerUsedOnceSetViewReturns) {
  auto* view = new TestView;
  LLogGetFile().SetView(view);
  view->lock.Lock();  // holds the writer inside its append
  std::thread writer([] { LLogWrite("to a view that goes away"); });
  for (int i = 0; i < 3000 && ReadFile(path_).find("to a view that goes away") == std::string::npos; i++)
    usleep(10 * 1000);
  ASSERT_NE(ReadFile(path_).find("to a view that goes away"), std::string::npos);
  LSignalObject detached;
  std::thread detacher([&] {
    LLogGetFile().SetView(nullptr);
    detached.Signal();
  });
  // SetView cannot return while the append it waits for is held here; if it
  // does, the view is destroyed at once, as an owner would.
  const bool early = detached.WaitSignal(300);
  view->lock.Unlock();
  if (!early) detached.WaitSignal(LWaitForever);
  delete view;  // the writer must be done with it by now
  detacher.join();
  writer.join();
  LLogWrite("after the view");
  EXPECT_NE(ReadFile(path_).find("after the view"), std::string::npos);
}

// A view whose handler (run inside the append on the main thread) takes
// itself away does not wait for its own append.
TEST_F(LogTest, AViewMayTakeItselfAwayFromItsHandler) {
  struct LeavingView : LLogView {
    void EvThreadQueuedNotify() override {
      notified++;
      LLogGetFile().SetView(nullptr);
    }
    int notified = 0;
  } view;
  LLogGetFile().SetView(&view);
  LLogWrite("the view leaves");  // this thread is the main thread: delivered inside
  LLogWrite("nobody sees this");
  EXPECT_EQ(view.notified, 1);
  char text[LLogView::kSize];
  view.GetText(text);
  EXPECT_NE(strstr(text, "the view leaves"), nullptr);
  EXPECT_EQ(strstr(text, "nobody sees this"), nullptr);
}

}  // namespace
