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
  RepairProgressDialog(const std::string& path, const std::string& writtenAs)
      : LProgressDialog("Repairing the recording"), m_path(path), m_writtenAs(writtenAs) {}
  unsigned RunTask() override {
    SetStatus(m_path.c_str(), 1);
    result = Repair(this);
    m_ran = true;
    return 1;
  }
  bool HasRun() const { return m_ran; }
  LRecordingRepairResult Repair(LProcessInterface* job) const {
    return LRepairRecording(m_path.c_str(), job, m_writtenAs == m_path ? nullptr : m_writtenAs.c_str());
  }

  LRecordingRepairResult result;

 private:
  std::string m_path;
  std::string m_writtenAs;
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

// What the start's box says of the recordings it handled: those now read
// (said once, here) and those kept for a later start (which the user may
// give up). A recovered recording's record goes once its box has been
// shown: a program that leaves first says it at its next start.
struct StartReport {
  std::vector<std::string> recovered;
  std::vector<LPendingRepair> recoveredEntries;
  std::vector<std::string> kept;
  std::vector<LPendingRepair> keptEntries;

  void Keep(const LPendingRepair& entry, const std::string& text) {
    kept.push_back(text);
    keptEntries.push_back(entry);
  }
};

// The record is given up: the journal (and a killed repair's copies) of
// the name it was written under go with it; the file stays as it is.
void GiveUp(const LPendingRepair& entry) {
  (void)LRemovePendingRepair(entry.id);
  (void)LRemoveRecordingJournal(entry.path);
}

// A recording whose file is not where it was written nor under another
// name in its folder: kept for a later start.
void KeepNotFound(const LPendingRepair& entry, StartReport& report) {
  report.Keep(entry, WhatHappened(entry) + " Its file is not in its folder now, under its name or another:\n\n" +
                         entry.path +
                         "\n\nIt needs its disk connected or mounted again (or the file put back in its folder).");
}

// The repair of one recording whose folder is there.
void RecoverOne(LWindow* owner, LPendingRepair entry, const LPendingRecoveryHost& host, StartReport& report) {
  const std::string happened = WhatHappened(entry);
  // Where the file is now: at its name, or renamed in its folder (found by
  // its identity), when its disk is there.
  const std::string path = LLocatePendingRecording(entry);
  if (path.empty()) {
    KeepNotFound(entry, report);
    return;
  }
  const bool renamed = path != entry.path;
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
    if (host.isLeaving()) return;
    if (answer == 3) {
      GiveUp(entry);
      return;
    }
    if (answer != 1) return;
  }
  // The try is counted, and on disk, before the repair begins: one that
  // never ends (a crash, a kill, a power cut) is known at the next start.
  entry.tries++;
  (void)LUpdatePendingRepair(entry);
  MovraEndStartupSyncHold();
  RepairProgressDialog dialog(path, entry.path);
  // Without a window (none could be made) the repair runs all the same.
  if (dialog.Run(owner ? owner->GetHandle() : nullptr) == 0 || !dialog.HasRun()) dialog.result = dialog.Repair(nullptr);
  const LRecordingRepairResult& r = dialog.result;
  entry.tries--;
  if (r.status == kLRepairRecovered || r.status == kLRepairIntact) {
    (void)LUpdatePendingRepair(entry);
    report.recoveredEntries.push_back(entry);
    report.recovered.push_back(happened + " The recording was recovered up to " + LFormatRecoveredTime(r.durationMs) +
                               (renamed ? ", under the name it was given since" : "") + ".\n\n" + path);
    return;
  }
  if (r.status == kLRepairLater || r.status == kLRepairCancelled) {
    // Kept as it is, for a later start, with what it waits for.
    (void)LUpdatePendingRepair(entry);
    std::string text = happened;
    if (r.status == kLRepairCancelled) {
      text += " Its repair was cancelled.";
    } else {
      text += " Its file cannot be repaired now";
      if (r.neededBytes > 0)
        text += ": it needs " + LFormatRoomNeeded(r.neededBytes) + " more free space on its disk";
      else if (!r.reason.empty())
        text += " (" + r.reason + ")";
      text += ".";
    }
    report.Keep(entry, text + " The file was kept as it is:\n\n" + path);
    return;
  }
  // (Gone between its look-up and its repair.)
  if (LReadFileIdentity(path).inode == 0) {
    (void)LUpdatePendingRepair(entry);
    KeepNotFound(entry, report);
    return;
  }
  // Damaged beyond repair: kept, and moved only when the user says yes;
  // either answer gives it up.
  GiveUp(entry);
  if (host.isLeaving()) return;
  std::string text = happened + " Its file could not be repaired";
  if (!r.reason.empty()) text += " (" + r.reason + ")";
  text += " and was kept as it is:\n\n" + path + "\n\nMove it to the Trash?";
  LMessageBoxRequest request{text, "File Corrupted", "", {"Move to Trash", "Keep"}, 0, false};
  if (LShowMessageBox(owner, request) == 1 && !host.isLeaving()) (void)QFile::moveToTrash(QString::fromStdString(path));
}

// The records of the recovered recordings go as their box is shown.
void ForgetRecovered(const StartReport& report) {
  for (const LPendingRepair& entry : report.recoveredEntries) (void)LRemovePendingRepair(entry.id);
}

// The one box of the start: every recording recovered, and every one kept
// with what it needs; Later keeps those, Give Up drops their records.
void ShowStartReport(LWindow* owner, const StartReport& report) {
  if (report.recovered.empty() && report.kept.empty()) return;
  std::string text;
  for (const std::string& said : report.recovered) text += (text.empty() ? "" : "\n\n") + said;
  for (const std::string& said : report.kept) text += (text.empty() ? "" : "\n\n") + said;
  if (report.kept.empty()) {
    ForgetRecovered(report);
    LMessageBoxOK(owner, text.c_str(), report.recovered.size() == 1 ? "Recording Recovered" : "Recordings Recovered");
    return;
  }
  const bool one = report.kept.size() == 1;
  text += one ? "\n\nMovra tries again at its next start. Give Up forgets this recording: its file stays as it is, "
                "and what Movra kept to repair it is removed."
              : "\n\nMovra tries again at its next start. Give Up forgets these " + std::to_string(report.kept.size()) +
                    " recordings: their files stay as they are, and what Movra kept to repair them is removed.";
  // (Later is the default and what a closed box answers.)
  LMessageBoxRequest request{
      text, one ? "Recording Not Repaired Yet" : "Recordings Not Repaired Yet", "", {"Later", "", "Give Up"}, 0, false};
  ForgetRecovered(report);
  if (LShowMessageBox(owner, request) != 3) return;
  for (const LPendingRepair& entry : report.keptEntries) GiveUp(entry);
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

void RecoverPendingRecordings(LWindow* owner, const LPendingRecoveryHost& host) {
  StartReport report;
  for (const LPendingRepair& entry : LReadPendingRepairs()) {
    // The program is leaving: what is left waits for the next start.
    if (host.isLeaving() || LModalLoopScope::IsToGiveWay()) return;
    // A recording began meanwhile: the rest wait for the next start.
    if (host.isRecording()) break;
    // A folder on a disk that is not there now (not mounted, renamed):
    // kept for a later start.
    if (!IsFolder(FolderOf(entry.path))) {
      report.Keep(entry, WhatHappened(entry) + " Its file is in a folder that is not there now:\n\n" + entry.path +
                             "\n\nIt needs its folder back (its disk connected or mounted again).");
      continue;
    }
    RecoverOne(owner, entry, host, report);
  }
  if (host.isLeaving() || LModalLoopScope::IsToGiveWay()) return;
  ShowStartReport(owner, report);
}
