#include "app/main/stop_progress.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/window/window.h"
#include "media/video/video_recorder.h"

StopRecorderProgressDialog::StopRecorderProgressDialog(const char* title) : m_title(title ? title : "") {}

StopRecorderProgressDialog::~StopRecorderProgressDialog() { delete m_dialog; }

bool StopRecorderProgressDialog::IsToStop() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
  if (m_dialog) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return m_cancelled;
}

void StopRecorderProgressDialog::SetStatus(const char* text, int line) {
  m_status[line & 1] = text ? text : "";
  if (m_lines[line & 1]) m_lines[line & 1]->setText(QString::fromUtf8(m_status[line & 1].c_str()));
}

int StopRecorderProgressDialog::Run(LWindow* owner, MovraVideoRecorder* recorder) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
    QWidget* parent = owner && owner->GetHandle() ? owner->GetHandle()->window() : nullptr;
    m_dialog = new QDialog(parent);
    m_dialog->setWindowTitle(QString::fromUtf8(m_title.c_str()));
    m_dialog->setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(m_dialog);
    for (QLabel*& label : m_lines) {
      label = new QLabel(m_dialog);
      layout->addWidget(label);
    }
    auto* bar = new QProgressBar(m_dialog);
    layout->addWidget(bar);
    auto* cancel = new QPushButton("Cancel", m_dialog);
    layout->addWidget(cancel);
    QObject::connect(cancel, &QPushButton::clicked, [this] { Cancel(); });
    bar->setRange(0, 0);  // indeterminate
    m_dialog->show();
  }
  m_result = RunTask(recorder);
  if (m_dialog) m_dialog->hide();
  return m_result;
}

int StopRecorderProgressDialog::RunTask(MovraVideoRecorder* recorder) {
  if (recorder->IsRecording() || recorder->IsPaused()) {
    SetStatus("Waiting for recording to finish", 0);
    SetStatus("Writing audio to file", 1);
  } else {
    SetStatus("Waiting for playback to finish", 0);
  }
  const bool cancelledBefore = IsToStop();
  SetProgressIndeterminateOn();
  // The recorder is always stopped, even when a cancel came first: its
  // capture thread finishes and closes the output files before this returns.
  recorder->StopCapture();
  if (cancelledBefore) return 1;
  for (uint8_t pass = 0;; ++pass) {
    if (pass % 16 == 0 && IsToStop()) return 1;
    if (!recorder->IsRunning()) return 0;
  }
}
