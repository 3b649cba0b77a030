// The program log: one text file per day, "%.4d-%.2d-%.2d Movra%s Log.txt" in
// the "Logs" folder of the user's data folder, one line per call:
// "hh:mm:ss text\r\n". Any thread may log; logging never reports an error.
//
// The file is opened for appending and locked (flock, at most 500 ms) only
// around each write, so several processes (a second instance, a child
// process) can log into the same day's file without losing lines.
//
// A text written as one that may come again and again (LLogWriteRepeating:
// a library's complaint about each damaged packet of a file, given with the
// object that complains) is limited in windows of kLLogRepeatSeconds, each
// opened by the first such line after the last one ended: one text is
// written at most kLLogRepeatLines times in a window, the lines of one
// source at most kLLogRepeatSourceLines times, and all such lines of one
// group together at most kLLogRepeatAllLines times, whatever their texts
// and sources. Each group has that allowance of its own: the lines about
// what the program writes (its recordings' encoders and muxers) are never
// left out for the lines of a damaged file being read. What
// is left out is counted, and once the window is over the counts come, with
// the first line logged after it, as lines of their own: one for each text
// that had its lines (at most 16), one for all the others. Other lines are
// always written.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

inline constexpr int kLLogRepeatLines = 20;
inline constexpr int kLLogRepeatSourceLines = 40;
inline constexpr int kLLogRepeatAllLines = 100;
inline constexpr time_t kLLogRepeatSeconds = 60;

// The groups of repeating lines, each with its own allowance of
// kLLogRepeatAllLines a window: the lines about what the program writes
// (a recording's encoders and muxer), and all others (the files it reads,
// their containers and decoders, and lines of no known kind).
enum LLogRepeatGroup { kLLogRepeatOther = 0, kLLogRepeatWriting = 1, kLLogRepeatGroups = 2 };

class LLockObject;
class LLogView;

class LLogFile {
 public:
  LLogFile();
  // Forgets the view, disables logging and closes the file.
  ~LLogFile();
  LLogFile(const LLogFile&) = delete;
  LLogFile& operator=(const LLogFile&) = delete;

  // repeating: the text may come again and again (from source, of group),
  // and is limited so. False when the line was left out for the limit.
  bool Write(const char* text, bool error, bool repeating = false, const void* source = nullptr,
             LLogRepeatGroup group = kLLogRepeatOther);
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

  // The repeating lines' window: its start, the lines it wrote of each
  // group and those it left out that no text's count below tells.
  bool windowOpen = false;
  time_t windowSince = 0;
  uint32_t windowLines[kLLogRepeatGroups] = {};
  uint64_t windowDropped = 0;
  // The texts logged lately, each with its lines of the window.
  struct Repeat {
    uint64_t hash = 0;
    uint64_t last = 0;     // the number of its latest line (the slot of the oldest is reused)
    uint32_t lines = 0;    // lines of the window
    uint64_t dropped = 0;  // left out for the text's limit
    char text[100] = {};   // its start, for the count's line
  };
  Repeat repeats[16];
  // The sources logged lately, each with its lines of the window.
  struct Source {
    const void* key = nullptr;
    uint64_t last = 0;  // 0: a free slot
    uint32_t lines = 0;
  };
  Source sources[16];
  uint64_t lineNumber = 0;  // lines counted so far

 private:
  // Counts the line of text (its hash) from source, of group, at now (the
  // lock held): false when it is left out. The lines that tell what a
  // window now over left out go to counts. A null text (a line that is not
  // limited) only has those counts given and is always written.
  bool CountRepeat(std::vector<std::string>& counts, const char* text, uint64_t hash, const void* source,
                   LLogRepeatGroup group, time_t now);
};

LLogFile& LLogGetFile();

void LLogWrite(const char* text);
void LLogWrite(const char* first, const char* second);
// "%s%d", at most 259 characters.
void LLogWrite(const char* text, int number);
void LLogWriteError(const char* text);
// A text that may come again and again (a library's complaint about each
// damaged packet of a file) from source (the object that complains; null
// is a source too), of group: limited as told above. False when the line
// was left out, so that a copy shown elsewhere (the terminal) can be held
// back too.
bool LLogWriteRepeating(const char* text, bool error, const void* source = nullptr,
                        LLogRepeatGroup group = kLLogRepeatOther);
