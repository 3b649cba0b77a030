// A small drop target for the drag tests: a window at the given place that
// takes one drop offering a URI list, writes the offered formats (one per
// line) and then the URI list into the output file, and quits. It prints
// "ready" once its window is shown and quits by itself after 30 seconds.
//
//   movra_gui_controls_drop_target OUTPUT X Y
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace {

class DropTarget : public QWidget {
 public:
  explicit DropTarget(const char* output) : m_output(output) {
    setAcceptDrops(true);
    setWindowTitle("drop target");
  }

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override {
    if (event->mimeData()->hasFormat("text/uri-list")) event->acceptProposedAction();
  }
  void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
  void dropEvent(QDropEvent* event) override {
    QFile file(m_output);
    if (file.open(QIODevice::WriteOnly)) {
      for (const QString& format : event->mimeData()->formats()) file.write(format.toUtf8() + "\n");
      file.write("--\n");
      file.write(event->mimeData()->data("text/uri-list"));
    }
    event->acceptProposedAction();
    QTimer::singleShot(0, qApp, &QApplication::quit);
  }

 private:
  QString m_output;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s OUTPUT X Y\n", argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  DropTarget target(argv[1]);
  target.setGeometry(std::atoi(argv[2]), std::atoi(argv[3]), 300, 200);
  target.show();
  QTimer::singleShot(0, [] {
    std::printf("ready\n");
    std::fflush(stdout);
  });
  QTimer::singleShot(30000, &app, &QApplication::quit);
  return app.exec();
}
