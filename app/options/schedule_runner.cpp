// The main window's scheduled tasks and their check.
#include "app/options/schedule_runner.h"

#include <cstdio>
#include <memory>
#include <string>

#include "core/text/text_conversions.h"

// Keeps the active tasks in memory and, at each check, has the host start or stop a recording as
// the clock enters or leaves a task's window. One check makes at most one start attempt or stop
// and then returns. Two flags carry the state of a task: started while its recording runs, and
// startFailed after a failed start or an ended recording, which bars another start until a check
// finds the window over.
void FormatScheduleRunDuration(int64_t ms, char* out) { LFormatTimeHMS(ms, out, 260); }

void ScheduleRunner::LoadScheduledTasks(ScheduleRunnerHost& host, const char* folder) {
  char path[260];
  if (folder)
    snprintf(path, sizeof path, "%s", folder);
  else
    GetScheduleTaskFolder(path);
  LFileStoreDataStoreAppFolder store(path);
  std::string running;
  // This must come before the list is cleared, since the started flag lives only in the old
  // entries. The running task is found again by its name.
  for (const ScheduledTaskHelper& task : tasks) {
    if (!task.started) continue;
    if (store.RecordExists(task.name.c_str()))
      running = task.name;
    else
      host.StopScheduledTask();
  }
  tasks.clear();
  LFileStoreDataRecord record;
  std::unique_ptr<LFileStoreDataRecordEnumerator> records(store.EnumerateRecords(record));
  for (; record.IsAttached(); records->Next(record)) {
    ScheduledTaskHelper task(record);
    if (!task.active) continue;
    // Without carrying the flag over, later checks would not know that the recording belongs to
    // this task and would not stop it at its end.
    task.started = !running.empty() && task.name == running;
    tasks.push_back(task);
  }
}

void ScheduleRunner::CheckScheduledRecordings(ScheduleRunnerHost& host) {
  for (ScheduledTaskHelper& task : tasks) {
    const bool stop = task.IsTimeToStop(m_clock);
    // The window is over, so the bar is lifted for the next one. A task stopped below gets this at
    // a later check, because the stop returns first.
    if (!task.started && stop) task.startFailed = false;
    if (task.started && stop) {
      host.StopScheduledTask();
      task.started = false;
      task.startFailed = true;
      return;
    }
    if (host.IsRecording() && task.IsStartingWithin(5, m_clock)) host.SetAutomaticStop();
    // A due task held back by another recording is tried again at each check and starts late if
    // its window is still open.
    if (host.IsRecording() || task.started || task.startFailed || !task.IsTimeToStart(m_clock)) continue;
    // This is the planned length even for a late start; the stop test above still goes by the end
    // of the window.
    const int64_t duration = task.GetDurationMs(m_clock);
    const char* title = task.title.empty() ? task.name.c_str() : task.title.c_str();
    char text[640];
    // Set before the call, so the task already counts as running while the host starts it, and
    // taken back on failure.
    task.started = true;
    if (!host.StartScheduledRecording(task, duration)) {
      task.started = false;
      task.startFailed = true;
      snprintf(text, sizeof text, "Your scheduled recording '%s' has failed to start", title);
      host.ShowScheduleNotice(text, "Recording Failed");
      return;
    }
    char length[260];
    FormatScheduleRunDuration(duration, length);
    snprintf(text, sizeof text, "Your scheduled recording '%s' has now started - Duration: %s", title, length);
    host.ShowScheduleNotice(text, "");
    return;
  }
}

void ScheduleRunner::OnScheduledRecordingEnded() {
  for (ScheduledTaskHelper& task : tasks)
    if (task.started) {
      task.started = false;
      // Marks the window as used up, although nothing failed: otherwise the next check would start
      // the task again at once.
      task.startFailed = true;
    }
}

bool ScheduleRunner::HasScheduledTaskLongerThan(int64_t ms) const {
  for (const ScheduledTaskHelper& task : tasks)
    if (task.GetDurationMs(m_clock) > ms) return true;
  return false;
}

const ScheduledTaskHelper* ScheduleRunner::GetRunningTask() const {
  for (const ScheduledTaskHelper& task : tasks)
    if (task.started) return &task;
  return nullptr;
}
