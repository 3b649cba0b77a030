#include "app/main/recording_recovery.h"

#include <sys/stat.h>

#include <QFile>
#include <QString>

#include "app/main/message_box.h"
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

constexpr const char* kClosed = "Movra was closed during a recording.";

}  // namespace

void RecoverInterruptedRecording(LWindow* owner, const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) {
    LMessageBoxOK(owner, (std::string(kClosed) + " Its file no longer exists.").c_str(), "File Corrupted");
    return;
  }
  RepairProgressDialog dialog(path);
  // Without a window (none could be made) the repair runs all the same.
  if (dialog.Run(owner ? owner->GetHandle() : nullptr) == 0 || !dialog.HasRun())
    dialog.result = LRepairRecording(path.c_str(), nullptr);
  const LRecordingRepairResult& r = dialog.result;
  if (r.status == kLRepairRecovered || r.status == kLRepairIntact) {
    const std::string text = std::string(kClosed) + " The recording was recovered up to " +
                             LFormatRecoveredTime(r.durationMs) + ".\n\n" + path;
    LMessageBoxOK(owner, text.c_str(), "Recording Recovered");
    return;
  }
  // Damaged beyond repair: kept, and moved only when the user says yes.
  std::string text = std::string(kClosed) + " Its file could not be repaired";
  if (!r.reason.empty()) text += " (" + r.reason + ")";
  text += " and was kept as it is:\n\n" + path + "\n\nMove it to the Trash?";
  LMessageBoxRequest request{text, "File Corrupted", "", {"Move to Trash", "Keep"}, 0, false};
  if (LShowMessageBox(owner, request) == 1) (void)QFile::moveToTrash(QString::fromStdString(path));
}
