#include "core/diagnostics/log.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/diagnostics/log_view.h"
#include "core/files/file.h"
#include "core/text/format.h"
#include "core/base/string_long.h"
#include "core/threads/flock_timed.h"
#include "core/threads/lock_object.h"

namespace {

constexpr unsigned kLockMs = 500;

std::atomic<time_t (*)()> gClock{nullptr};
// Appends to a view under way on this thread (a view's handler may run
// inside one and take the view away).
thread_local int tViewAppends = 0;

time_t Now() {
  if (auto clock = gClock.load()) return clock();
  return time(nullptr);
}

// Writes all of line; false when the file refuses it.
bool WriteAll(int fd, const char* line, uint64_t length) {
  while (length) {
    ssize_t n = write(fd, line, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    line += n;
    length -= static_cast<uint64_t>(n);
  }
  return true;
}

uint64_t HashText(const char* text) {
  uint64_t h = 14695981039346656037ull;
  for (const char* c = text; *c; c++) h = (h ^ uint8_t(*c)) * 1099511628211ull;
  return h;
}

// "hh:mm:ss" of when, local time.
std::string ClockText(time_t when) {
  tm local;
  localtime_r(&when, &local);
  char text[32];
  tsprintf(text, "%.2d:%.2d:%.2d", local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

// The line that tells how many lines of a text the window from since left
// out.
std::string DroppedLine(const LLogFile::Repeat& r, time_t since) {
  char line[260];
  tsprintf(line, "(the line \"%s\" came %llu more times in the minute from %s)", r.text,
           static_cast<unsigned long long>(r.dropped), ClockText(since).c_str());
  return line;
}

// The line that tells how many other repeating lines it left out.
std::string OthersDroppedLine(uint64_t dropped, time_t since) {
  char line[260];
  tsprintf(line, "(%llu more lines of repeating messages were left out in the minute from %s)",
           static_cast<unsigned long long>(dropped), ClockText(since).c_str());
  return line;
}

}  // namespace

LLogFile::LLogFile() : lock(new LLockObject()) { enabled = true; }

LLogFile::~LLogFile() {
  lock->Lock();
  view = nullptr;
  enabled = false;
  if (fd >= 0) close(fd);
  fd = -1;
  lock->Unlock();
}

void LLogFile::SetClock(time_t (*clock)()) { gClock.store(clock); }

void LLogFile::SetView(LLogView* v) {
  // New lines go to the new view at once; appends of other threads that
  // took the old one before are waited for (they never wait for the
  // caller); this thread's own (a view's handler inside an append) are not.
  for (;;) {
    {
      LLockObjectScope scope(*lock);
      view = v;
      if (viewAppends - tViewAppends == 0) return;
    }
    LSleepMs(1);
  }
}

void LLogFile::GetFilePath(char* path, time_t when) {
  {
    LLockObjectScope scope(*lock);
    if (!folder[0]) LFile::GetUserDataFolderAppSubFolder("Logs", folder);
  }
  tm local;
  localtime_r(&when, &local);
  LFile::MakeFilePathF(path, folder, "%.4d-%.2d-%.2d Movra%s Log.txt", local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday, "");
}

bool LLogFile::Write(const char* text, bool error, bool repeating, const void* source, LLogRepeatGroup group) {
  if (!enabled || !text || !text[0]) return true;
  time_t now = Now();
  tm local;
  localtime_r(&now, &local);
  // The whole date, so that a month later on the same day of the month the
  // new file is still taken.
  int today = ((local.tm_year + 1900) * 100 + local.tm_mon + 1) * 100 + local.tm_mday;
  char timeText[32];
  tsprintf(timeText, "%.2d:%.2d:%.2d", local.tm_hour, local.tm_min, local.tm_sec);
  const uint64_t hash = HashText(text);

  LLogView* currentView;
  // The counts of texts whose minute is over, then the line unless its
  // text has had its lines for the minute.
  std::vector<std::string> texts;
  bool written;
  {
    LLockObjectScope scope(*lock);
    if (!enabled) return true;
    written = CountRepeat(texts, repeating ? text : nullptr, hash, source, group, now);
    if (written) texts.emplace_back(text);
    if (texts.empty()) return false;
    if (today != day) {
      if (fd >= 0) close(fd);
      fd = -1;
      day = today;
    }
    if (fd < 0) {
      char path[260];
      if (!folder[0]) LFile::GetUserDataFolderAppSubFolder("Logs", folder);
      // A folder that cannot be made shows as a file that cannot be opened:
      // the line is dropped, as the log has nowhere to report itself.
      if (!LFolderExists(folder)) (void)LFile::CreateFolderTree(folder);
      LFile::MakeFilePathF(path, folder, "%.4d-%.2d-%.2d Movra%s Log.txt", local.tm_year + 1900, local.tm_mon + 1,
                           local.tm_mday, "");
      fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }
    if (fd >= 0) {
      LStringLongTemplate<char> lines;
      for (const std::string& t : texts) (void)tsprintfappend(lines, "%s %s\r\n", timeText, t.c_str());
      // Other processes append to the same file: the lock is held for this
      // one write only. Should it not come within the time (a writer that
      // keeps the file locked), the lines are still appended whole.
      bool locked = flocktimed(fd, LOCK_EX | LOCK_NB, kLockMs) == 0;
      WriteAll(fd, lines.data, lines.length);
      if (locked) flock(fd, LOCK_UN);
    }
    currentView = view;
    if (currentView) viewAppends++;
  }
  if (currentView) {
    tViewAppends++;
    for (size_t i = 0; i < texts.size(); i++)
      LLogViewAppend(currentView, timeText, texts[i].c_str(), error && written && i + 1 == texts.size());
    tViewAppends--;
    LLockObjectScope scope(*lock);
    viewAppends--;
  }
  return written;
}

bool LLogFile::CountRepeat(std::vector<std::string>& counts, const char* text, uint64_t hash, const void* source,
                           LLogRepeatGroup group, time_t now) {
  if (windowOpen && (now < windowSince || now - windowSince >= kLLogRepeatSeconds)) {
    for (Repeat& r : repeats) {
      if (r.dropped > 0) counts.push_back(DroppedLine(r, windowSince));
      r.lines = 0;
      r.dropped = 0;
    }
    if (windowDropped > 0) counts.push_back(OthersDroppedLine(windowDropped, windowSince));
    for (Source& s : sources) s.lines = 0;
    windowOpen = false;
    for (uint32_t& lines : windowLines) lines = 0;
    windowDropped = 0;
  }
  // A line of any other kind is always written, after the counts.
  if (!text) return true;
  if (!windowOpen) {
    windowOpen = true;
    windowSince = now;
  }
  Repeat* slot = nullptr;
  for (Repeat& r : repeats)
    if (r.text[0] && r.hash == hash) slot = &r;
  Source* from = nullptr;
  for (Source& s : sources)
    if (s.last && s.key == source) from = &s;
  const uint64_t number = ++lineNumber;
  // A line left out is counted once, by the first limit it meets: its
  // text's, or else with the others.
  if (slot && slot->lines >= uint32_t(kLLogRepeatLines)) {
    slot->last = number;
    slot->dropped++;
    return false;
  }
  // (A group of no known kind counts with the others.)
  uint32_t& groupLines = windowLines[group == kLLogRepeatWriting ? kLLogRepeatWriting : kLLogRepeatOther];
  if ((from && from->lines >= uint32_t(kLLogRepeatSourceLines)) || groupLines >= uint32_t(kLLogRepeatAllLines)) {
    windowDropped++;
    return false;
  }
  if (!slot) {
    // A new text takes the slot of the one logged longest ago; what that
    // one left out is told with the others.
    slot = &repeats[0];
    for (Repeat& r : repeats)
      if (!r.text[0] || (slot->text[0] && r.last < slot->last)) slot = &r;
    windowDropped += slot->dropped;
    *slot = Repeat();
    slot->hash = hash;
    (void)tplsnprintf(slot->text, sizeof slot->text, "%s", text);
  }
  if (!from) {
    from = &sources[0];
    for (Source& s : sources)
      if (!s.last || (from->last && s.last < from->last)) from = &s;
    *from = Source();
    from->key = source;
  }
  slot->last = number;
  from->last = number;
  slot->lines++;
  from->lines++;
  groupLines++;
  return true;
}

// Built on first use, so that code running before main (static
// initialisers of other files) can log; torn down at exit.
LLogFile& LLogGetFile() {
  static LLogFile file;
  return file;
}

void LLogWrite(const char* text) { LLogGetFile().Write(text, false); }

void LLogWrite(const char* first, const char* second) {
  LStringLongTemplate<char> joined;
  sprintf(joined, "%s%s", first ? first : "", second ? second : "");
  LLogGetFile().Write(joined.data, false);
}

void LLogWrite(const char* text, int number) {
  char line[260];
  tsprintf(line, "%s%d", text ? text : "", number);
  LLogGetFile().Write(line, false);
}

void LLogWriteError(const char* text) { LLogGetFile().Write(text, true); }

bool LLogWriteRepeating(const char* text, bool error, const void* source, LLogRepeatGroup group) {
  return LLogGetFile().Write(text, error, true, source, group);
}
