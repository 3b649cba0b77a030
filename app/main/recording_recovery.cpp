#include "app/main/recording_recovery.h"

#include <sys/stat.h>

#include <QFile>
#include <QString>
#include <cstdio>
#include <vector>

#include "app/main/app_entry.h"
#include "app/main/message_box.h"
#include "app/main/pending_repairs.h"
#include "gui/window/modal_loops.h"
#include "gui/window/progress_dialog.h"
#include "media/encode/recording_repair.h"

namespace {

class RepairProgressDialog : public LProgressDialog {
 public:
  explicit RepairProgressDialog(const std::string& path) : LProgressDialog("Repairing the recording"), m_path(path) {}
  unsigned RunTask() override {
    SetStatus(m_path.c_str(), 1);
    result = LRepairRecording(m_path.c_str(), this);
    m_ran = true;
    return 1;
  }
  bool HasRun() const { return m_ran; }

  LRecordingRepairResult result;

 private:
  std::string m_path;
  bool m_ran = false;
};

// What left the recording to this start.
std::string WhatHappened(const LPendingRepair& entry) {
  switch (entry.cause) {
    case kLPendingDiskFull:
      return "A recording stopped because the disk was full.";
    case kLPendingUnfinished:
      return "A recording's file could not be completed when it stopped" +
             (entry.reason.empty() ? std::string(".") : " (" + entry.reason + ").");
    default:
      return "Movra was closed during a recording.";
  }
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The repair of one recording whose folder is there.
void RecoverOne(LWindow* owner, LPendingRepair entry) {
  const std::string& path = entry.path;
  const std::string happened = WhatHappened(entry);
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    (void)LRemovePendingRepair(entry.id);
    LMessageBoxOK(owner, (happened + " Its file no longer exists.\n\n" + path).c_str(), "File Corrupted");
    return;
  }
  if (entry.tries >= kLRepairTriesBeforeAsking) {
    // Repairs that never ended (the program crashed or was killed during
    // each): the user says whether to go on; a closed box waits for the
    // next start.
    const std::string text = happened + " Its repair was begun " + std::to_string(entry.tries) +
                             " times and never ended (Movra was closed or crashed during it):\n\n" + path +
                             "\n\nTry to repair it again now, give it up (the file is kept as it is), or try again "
                             "at the next start?";
    // (Later is the box's Cancel: a closed box, or one the program's end
    // gives way to, answers it.)
    LMessageBoxRequest request{text, "Repair Not Finished", "", {"Try Again", "Later", "Give Up"}, 0, false};
    const int answer = LShowMessageBox(owner, request);
    if (answer == 3) {
      (void)LRemovePendingRepair(entry.id);
      return;
    }
    if (answer != 1) return;
  }
  // The try is counted, and on disk, before the repair begins: one that
  // never ends (a crash, a kill, a power cut) is known at the next start.
  entry.tries++;
  (void)LUpdatePendingRepair(entry);
  MovraEndStartupSyncHold();
  RepairProgressDialog dialog(path);
  // Without a window (none could be made) the repair runs all the same.
  if (dialog.Run(owner ? owner->GetHandle() : nullptr) == 0 || !dialog.HasRun())
    dialog.result = LRepairRecording(path.c_str(), nullptr);
  const LRecordingRepairResult& r = dialog.result;
  entry.tries--;
  if (r.status == kLRepairRecovered || r.status == kLRepairIntact) {
    (void)LRemovePendingRepair(entry.id);
    const std::string text =
        happened + " The recording was recovered up to " + LFormatRecoveredTime(r.durationMs) + ".\n\n" + path;
    LMessageBoxOK(owner, text.c_str(), "Recording Recovered");
    return;
  }
  if (r.status == kLRepairLater || r.status == kLRepairCancelled) {
    // Kept as it is, for the next start.
    (void)LUpdatePendingRepair(entry);
    std::string text = happened;
    if (r.status == kLRepairCancelled) {
      text += " Its repair was cancelled.";
    } else {
      text += " Its file cannot be repaired now";
      if (r.neededBytes > 0)
        text += ": it needs " + LFormatRoomNeeded(r.neededBytes) + " of free space on its disk";
      else if (!r.reason.empty())
        text += " (" + r.reason + ")";
      text += ".";
    }
    text += " The file was kept as it is:\n\n" + path + "\n\nMovra tries again at its next start.";
    LMessageBoxOK(owner, text.c_str(), "Recording Not Repaired Yet");
    return;
  }
  // Damaged beyond repair: kept, and moved only when the user says yes;
  // either answer gives it up.
  (void)LRemovePendingRepair(entry.id);
  std::string text = happened + " Its file could not be repaired";
  if (!r.reason.empty()) text += " (" + r.reason + ")";
  text += " and was kept as it is:\n\n" + path + "\n\nMove it to the Trash?";
  LMessageBoxRequest request{text, "File Corrupted", "", {"Move to Trash", "Keep"}, 0, false};
  if (LShowMessageBox(owner, request) == 1) (void)QFile::moveToTrash(QString::fromStdString(path));
}

}  // namespace

std::string LFormatRoomNeeded(int64_t bytes) {
  char text[64];
  if (bytes >= 1000 * 1000)
    snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1e6);
  else
    snprintf(text, sizeof text, "%lld KB", (long long)((bytes + 999) / 1000));
  return text;
}

void RecoverPendingRecordings(LWindow* owner) {
  std::vector<std::string> absent;
  for (const LPendingRepair& entry : LReadPendingRepairs()) {
    // The program is leaving: what is left waits for the next start.
    if (LModalLoopScope::IsToGiveWay()) return;
    // A folder on a disk that is not there now (not mounted, renamed):
    // kept for a later start.
    if (!IsFolder(FolderOf(entry.path))) {
      absent.push_back(entry.path);
      continue;
    }
    RecoverOne(owner, entry);
  }
  if (absent.empty()) return;
  std::string text = absent.size() == 1 ? "A recording to repair is in a folder that is not there now:\n\n"
                                        : "Recordings to repair are in folders that are not there now:\n\n";
  for (const std::string& path : absent) text += path + "\n";
  text += absent.size() == 1
              ? "\nMovra repairs it at a later start once its folder is back (its disk connected or mounted again)."
              : "\nMovra repairs them at a later start once their folders are back (their disks connected or mounted "
                "again).";
  LMessageBoxOK(owner, text.c_str(), absent.size() == 1 ? "Recording Not Repaired Yet" : "Recordings Not Repaired Yet");
}
