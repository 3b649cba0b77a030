/*
 * Scans a folder on a worker thread, probes its video files for their length and puts the lengths
 * into a table on the main thread. Scan collects into m_results under m_lock and posts a
 * notification once it has completed; that notification runs ApplyDurations, which works on a copy
 * of the results. Two settings written along the way let the next scan recognise one that was cut
 * short.
 */
#include "app/library/duration_thread.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "app/options/output_naming.h"
#include "codecs/audio/ffmpeg_indexed_reader.h"
#include "codecs/audio/ffmpeg_input.h"
#include "core/files/file.h"
#include "core/settings/settings.h"

std::string MovraFormatDuration(int64_t ms) {
  // Each field is the whole count of its unit modulo the next larger one, except hours, which keep
  // growing. 3723456 ms gives 1 hour, 62 % 60 = 2 minutes, 3723 % 60 = 3 seconds and 456 ms:
  // "01:02:03.456".
  char text[64];
  snprintf(text, sizeof(text), "%.2d:%.2d:%.2d.%.3d", int(ms / 3600000), int(ms / 60000 % 60), int(ms / 1000 % 60),
           int(ms % 1000));
  return text;
}

MovraRecordingsVideoDurationThread::MovraRecordingsVideoDurationThread(MovraDurationTable* table)
    : LThread("recording durations"), m_table(table) {}

MovraRecordingsVideoDurationThread::~MovraRecordingsVideoDurationThread() {
  // The thread must end first, since a scan still running could post a notification after the
  // queue side was torn down.
  StopAndWait();
  ThreadQueuedNotifyDestroy();
}

void MovraRecordingsVideoDurationThread::SetRecordingPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_recording = path;
}

std::vector<MovraVideoDuration> MovraRecordingsVideoDurationThread::GetResults() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_results;
}

bool MovraRecordingsVideoDurationThread::Scan() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_results.clear();
  }
  // Read without the lock, so SetFolder belongs before Start.
  std::string folder = m_folder;
  if (folder.empty()) {
    char path[1040] = {};
    SettingsGetDefaultRecordFolder(path);
    folder = path;
  }
  if (!LFolderExists(folder.c_str())) return false;
  std::string recording;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    recording = m_recording;
  }
  char marker[16] = {}, suspect[1040] = {};
  _LUserSettingGetString("Settings", "DurationRead", "", marker);
  // The old marker has to be read before the next write replaces it with "0". After a completed
  // scan suspect stays empty and matches no path, as each path holds a slash.
  if (marker[0] == '0') _LUserSettingGetString("Settings", "VideoFileDuration", "", suspect);
  // Each return from here until the "1" is written leaves "0" behind, so a scan that was merely
  // asked to stop also makes the next one skip the file named last.
  if (!LUserSettingSetString("Settings", "DurationRead", "0")) return false;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  bool completed = true;
  while (struct dirent* entry = readdir(dir)) {
    if (IsToStop()) {
      completed = false;
      break;
    }
    const char* name = entry->d_name;
    if (name[0] == '.' || strncmp(name, "__MACOSX", 8) == 0) continue;
    const std::string path = folder + "/" + name;
    if (!recording.empty() && path == recording) continue;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || st.st_size == 0 || !S_ISREG(st.st_mode)) continue;
    const char* dot = strrchr(name, '.');
    if (!dot || (strcasecmp(dot, ".mts") != 0 && !IsVideoFileExtension(dot))) continue;
    // Written before the probe: should it bring the program down, the next
    // scan skips this file.
    (void)LUserSettingSetString("Settings", "VideoFileDuration", path.c_str());
    if (path == suspect) continue;
    const int64_t d = LFFMPEGGetFileDurationMs(path.c_str());
    if (d <= 0) continue;
    // Taken only after the probe, so GetResults and SetRecordingPath do not wait while a slow file
    // is read.
    std::lock_guard<std::mutex> lock(m_lock);
    bool found = false;
    for (MovraVideoDuration& result : m_results)
      if (result.path == path) {
        result.durationMs = d;
        found = true;
      }
    if (!found) m_results.insert(m_results.begin(), MovraVideoDuration{path, d});
  }
  closedir(dir);
  if (!completed) return false;
  if (!LUserSettingSetString("Settings", "DurationRead", "1")) return false;
  PostQueueNotify();
  return true;
}

void MovraRecordingsVideoDurationThread::ApplyDurations() {
  if (!m_table || !m_table->IsAlive()) return;
  for (const MovraVideoDuration& result : GetResults()) {
    const size_t slash = result.path.rfind('/');
    const std::string file = result.path.substr(slash == std::string::npos ? 0 : slash + 1);
    // Splits at the last dot to match the table's two columns: "a.b.mkv" becomes "a.b" and ".mkv".
    // Without a dot the whole name is kept and the extension is empty.
    const size_t dot = file.rfind('.');
    const std::string name = file.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : file.substr(dot);
    if (name.empty()) continue;
    for (int row = 0; row < m_table->GetRowCount(); row++) {
      if (m_table->GetCellText(row, 0) != name || m_table->GetCellText(row, 1) != extension) continue;
      m_table->SetCellText(row, 5, MovraFormatDuration(result.durationMs));
      break;
    }
  }
  m_table->Redraw();
}
