// The recordings-duration reader: a thread that probes each video file of
// the recordings folder for its duration and hands the results to the main
// thread, where the recordings list writes them into its Duration column.
//
// Probing a damaged file can bring the program down, so the scan records in
// the settings which file it is probing ("Settings"/"VideoFileDuration")
// and that a scan runs ("DurationRead" "0", "1" once it completed); a scan
// that follows one that did not complete skips the file named there.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/threads/queued_notify.h"
#include "core/threads/thread.h"

struct MovraVideoDuration {
  std::string path;
  int64_t durationMs = 0;
};

// The list the results go to (the recordings list): rows of name (column
// 0) and extension with its dot (column 1); the duration goes to column 5.
class MovraDurationTable {
 public:
  virtual ~MovraDurationTable() = default;
  virtual bool IsAlive() = 0;
  virtual int GetRowCount() = 0;
  virtual std::string GetCellText(int row, int column) = 0;
  virtual void SetCellText(int row, int column, const std::string& text) = 0;
  virtual void Redraw() = 0;
};

// "%.2d:%.2d:%.2d.%.3d": hours (not limited to two digits), minutes,
// seconds, milliseconds.
std::string MovraFormatDuration(int64_t ms);

class MovraRecordingsVideoDurationThread : public LThread, private LThreadQueuedNotify {
 public:
  // table is not owned and must outlive the thread.
  explicit MovraRecordingsVideoDurationThread(MovraDurationTable* table);
  ~MovraRecordingsVideoDurationThread() override;

  // The file being recorded (skipped), "" when none; set by the owner.
  void SetRecordingPath(const std::string& path);
  // The folder to scan; "" (the default) is the default recordings folder.
  void SetFolder(const std::string& folder) { m_folder = folder; }
  // The scan itself (the thread's body); true when it completed.
  bool Scan();
  // On the main thread: the results into the table.
  void ApplyDurations();
  std::vector<MovraVideoDuration> GetResults();

 protected:
  void ThreadProc() override { Scan(); }

 private:
  void EvThreadQueuedNotify() override { ApplyDurations(); }

  MovraDurationTable* m_table;
  std::string m_folder;
  std::mutex m_lock;
  std::string m_recording;
  std::vector<MovraVideoDuration> m_results;  // newest first
};
