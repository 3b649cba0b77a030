// The program log: one text file per day, "%.4d-%.2d-%.2d Movra%s Log.txt" in
// the "Logs" folder of the user's data folder, one line per call:
// "hh:mm:ss text\r\n". Any thread may log; logging never reports an error.
//
// The file is opened for appending and locked (flock, at most 500 ms) only
// around each write, so several processes (a second instance, a child
// process) can log into the same day's file without losing lines.
//
// A text written as one that may come again and again (LLogWriteRepeating:
// a decoder's complaint about each damaged packet of a file) is written at
// most kLLogRepeatLines times a minute; the rest of that minute's are
// counted, and the count is written as a line of its own with the first line
// logged after the minute. Other lines are always written.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

inline constexpr int kLLogRepeatLines = 20;
inline constexpr time_t kLLogRepeatSeconds = 60;

class LLockObject;
class LLogView;

class LLogFile {
 public:
  LLogFile();
  // Forgets the view, disables logging and closes the file.
  ~LLogFile();
  LLogFile(const LLogFile&) = delete;
  LLogFile& operator=(const LLogFile&) = delete;

  // repeating: the text may come again and again, and is limited so.
  void Write(const char* text, bool error, bool repeating = false);
  // Attaches a view (null: none). Returns once no append to the view it
  // replaces is under way, so that view may be destroyed then.
  void SetView(LLogView* view);
  // The file of the day of when (path: 260 bytes).
  void GetFilePath(char* path, time_t when);

  // Where the time comes from (for tests of the change of day); null
  // restores time().
  static void SetClock(time_t (*clock)());

  bool enabled = false;
  char folder[260] = {};  // found on first use
  int fd = -1;
  LLogView* view = nullptr;
  int viewAppends = 0;    // appends to a view under way outside the lock
  LLockObject* lock;      // never freed: threads may log during exit
  int day = 0;            // yyyymmdd of the open file, 0 at start

  // The texts logged lately, each with its lines of the current minute.
  struct Repeat {
    uint64_t hash = 0;
    time_t since = 0;     // the minute's start
    uint64_t last = 0;    // the number of its latest line (the slot of the oldest is reused)
    uint32_t lines = 0;   // lines of the minute
    uint64_t dropped = 0; // of those, not written
    char text[100] = {};  // its start, for the count's line
  };
  Repeat repeats[16];
  uint64_t lineNumber = 0;  // lines counted so far

 private:
  // Counts the line of text (its hash) at now (the lock held): false when
  // its minute has had its lines. The lines that tell what the minutes
  // now over did not write go to counts. A null text (a line that is not
  // limited) only has those counts given and is always written.
  bool CountRepeat(std::vector<std::string>& counts, const char* text, uint64_t hash, time_t now);
};

LLogFile& LLogGetFile();

void LLogWrite(const char* text);
void LLogWrite(const char* first, const char* second);
// "%s%d", at most 259 characters.
void LLogWrite(const char* text, int number);
void LLogWriteError(const char* text);
// A text that may come again and again (a library's complaint about each
// damaged packet of a file): at most kLLogRepeatLines of it a minute.
void LLogWriteRepeating(const char* text, bool error);
