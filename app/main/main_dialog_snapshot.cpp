// Snapshots of the main window: the Snapshot command and its delayed form,
// the picture of the live capture (saved by the display sink's snapshot
// sink on the capture thread) or of the screen (saved here), the move of
// the private temporary file to its final name, and the notification.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/main/live_preview.h"
#include "app/main/main_dialog.h"
#include "app/main/message_box.h"
#include "app/options/app_settings.h"
#include "app/snapshot/snapshot_sink.h"
#include "core/files/file.h"
#include "core/settings/settings.h"
#include "media/video/screen_capture.h"

namespace {

bool SettingOn(const char* key, int defaultValue) { return LUserSettingGetInt("Settings", key, defaultValue) != 0; }

const char* FileNamePart(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

LVideoSinkPtr MainDialog::WrapDisplaySinkForSnapshots(const LVideoSinkPtr& sink) {
  auto* snapshot = new LVideoSnapshotSinkToFile(sink, this);
  LVideoSinkPtr handle(snapshot);
  std::lock_guard<std::mutex> lock(m_snapshotLock);
  m_snapshotSinkHandle = handle;
  m_snapshotSink = snapshot;
  return handle;
}

LVideoSnapshotSinkToFile* MainDialog::GetLiveSnapshotSink() {
  std::lock_guard<std::mutex> lock(m_snapshotLock);
  // Only this window's handle left: the chain that wrote into it has ended.
  if (!m_snapshotSink || m_snapshotSink->GetRefCount() < 2 || !m_recorder.IsRunning()) return nullptr;
  return m_snapshotSink;
}

void MainDialog::TakeSnapshot() {
  // Not while a dialog of the program holds the window. Another window of
  // the program in front (the floating controls, the recordings list, the
  // webcam's window) does not: the snapshot is taken all the same.
  if (!IsWindow() || QApplication::activeModalWidget()) return;
  if (CaptureModeNow() == 0 && IsMainWindowOverCaptureArea() && IsVisible() && !m_snapshotRetry) {
    // The window would be in its own picture: it steps aside first.
    Show(false);
    m_snapshotRetry = true;
    SetTimer(22, 500);
    return;
  }
  CaptureSnapshot();
}

bool MainDialog::GrabSnapshotFromScreen(LImageBuffer& image) {
  LRectangle rect = LGetGlobalCaptureRect();
  if (rect.IsEmpty()) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return false;
    const QRect g = screen->geometry();
    const double scale = screen->devicePixelRatio();
    rect = LRectangle(int(g.left() * scale), int(g.top() * scale), int((g.left() + g.width()) * scale),
                      int((g.top() + g.height()) * scale));
  }
  image.Release();
  return LGrabDisplayRect(0, rect, image);
}

void MainDialog::CaptureSnapshot() {
  char temporary[260];
  MakeTempSnapshotPath(temporary);
  if (SettingsGetRecordWebcamSeparately() && m_webcamRecorder->HasSnapshotSink()) {
    // The webcam's own picture too: its recorder saves its next frame and
    // moves it to a name of its own.
    char webcamTemporary[260];
    MakeTempSnapshotPath(webcamTemporary);
    char name[260] = {};
    if (!PrepareOutputFile(name, SnapshotExtension()) || !name[0]) return;
    // Named like the webcam's recording, so that it never takes the name
    // the screen's snapshot gets.
    char webcamFinal[260];
    if (!MakeWebcamSiblingPath(name, webcamFinal)) return;
    m_webcamRecorder->SetSnapshotPath(webcamFinal);
    m_webcamRecorder->RequestSnapshot(webcamTemporary);
  }
  LVideoSnapshotSinkToFile* sink = IsPaused() ? nullptr : GetLiveSnapshotSink();
  if (sink) {
    // The next frame at the display sink is saved on the capture thread;
    // notification 540 or 541 follows.
    sink->RequestSnapshot(temporary);
    if (SettingOn("SnapshotFlash", 1)) {
      m_snapshotFlash = true;
      if (m_preview) m_preview->SetDimmed(true);
      SetTimer(7, 800);
    }
    return;
  }
  LImageBuffer image;
  const bool grabbed = GrabSnapshotFromScreen(image);
  if (m_snapshotRetry) {
    Show(true);
    BringToFront();
    m_snapshotRetry = false;
  }
  if (!temporary[0]) NameSnapshotFile(temporary);
  const bool saved = grabbed && SaveSnapshotBySettings(temporary, image);
  const bool quiet = (IsRecording() || IsPaused()) && CaptureModeNow() == 0;
  if (saved) {
    char final[260];
    if (ConfirmSnapshotOverwrite(temporary, final)) {
      SendToRelatedEditor(final);
      if (!quiet) OnSnapshotTaken(final, true);
      m_snapshotFromHotKey = false;
    }
  } else {
    if (!quiet) OnSnapshotTaken(temporary, false);
    m_snapshotFromHotKey = false;
  }
  if (SettingOn("SnapshotTone", 1)) PlayTone(757);
}

bool MainDialog::ConfirmSnapshotOverwrite(const char* temporary, char* finalPath) {
  finalPath[0] = 0;
  char path[260];
  if (!PrepareOutputFile(path, SnapshotExtension()) || !path[0]) return false;
  if (LFileExists(path) && SettingsReadFlagDefaultOff("Settings", "SnapshotOverwrite")) {
    char text[520];
    snprintf(text, sizeof(text), "Snapshot file %s already exists.\nDo you want to overwrite it?", FileNamePart(path));
    if (!LMessageBoxAsk(this, text, "Overwrite snapshot", "Overwrite", "Cancel")) return false;
  }
  if (!LFile::CopyFile(temporary, path)) return false;
  unlink(temporary);  // a copy left over in the private caches folder harms nothing
  snprintf(finalPath, 260, "%s", path);
  RefreshRecordingsList();
  return true;
}

void MainDialog::OnSnapshotTaken(const char* path, bool saved) {
  if (IsFullScreen() || m_automaticStop || !path || !path[0]) return;
  snprintf(m_notifyTarget, sizeof(m_notifyTarget), "%s", path);
  if (!saved) {
    m_notifyTargetFlag = false;
    Notify(FileNamePart(path), "Snapshot Failed", 5);
    return;
  }
  m_notifyTargetFlag = true;
  char text[600];
  snprintf(text, sizeof(text), "%s", "Click here to view this snapshot.");
  char key[260] = {};
  if ((m_actionFromHotKey || m_snapshotFromHotKey) && GetHotKeyTextForCommand(key, 4) && key[0])
    snprintf(text, sizeof(text), "[HotKey %s] %s", key, "Click here to view this snapshot.");
  Notify(text, "Snapshot Taken", 5);
}

void MainDialog::OnSnapshotNotify(unsigned code, const void* data, unsigned long length) {
  char temporary[260] = {};
  if (data && length > 0) snprintf(temporary, sizeof(temporary), "%.*s", int(length), static_cast<const char*>(data));
  const bool quiet = (IsRecording() || IsPaused()) && CaptureModeNow() == 0;
  if (code == kSnapshotSavedNotify) {
    if (SettingOn("SnapshotTone", 1)) PlayTone(757);
    if (m_snapshotRetry) {
      Show(true);
      BringToFront();
      m_snapshotRetry = false;
    }
    char final[260];
    if (ConfirmSnapshotOverwrite(temporary, final)) {
      SendToRelatedEditor(final);
      if (!quiet) OnSnapshotTaken(final, true);
    }
  } else if (!quiet) {
    OnSnapshotTaken(temporary, false);
  }
  m_snapshotFromHotKey = false;
}

void MainDialog::OnSnapshotTimer(int32_t id) {
  if (id == 7) {
    m_snapshotFlash = false;
    if (m_preview) m_preview->SetDimmed(false);
  } else if (id == 22) {
    if (IsVisible()) {
      SetTimer(22, 500);
      return;
    }
    CaptureSnapshot();
  }
}
