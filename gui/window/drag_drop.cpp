/*
 * Gives data formats their ids and leads a drag from enter to drop for a target. DragEntered
 * settles on a format or gathers the dragged files, and leaves its choice in m_foundType,
 * m_promised and m_files. PerformDrop builds the data from that state, so an enter has to come
 * before it. It does not clear the state itself: that is done by Reset, which DragExited calls
 * too.
 */
#include "gui/window/drag_drop.h"

#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <list>
#include <strings.h>

#include "gui/window/geometry.h"
#include "gui/window/promised_files.h"
#include "gui/window/window.h"

namespace {

struct Format {
  std::string name;
  uint32_t id;
};

std::list<Format>& Formats() {
  // Allocated once and never freed, so the registry stays usable while other static objects are
  // destroyed.
  static auto* formats = new std::list<Format>();
  return *formats;
}

// Starts at 1 because 0 means no format.
uint32_t g_nextId = 1;

std::string CutName(const char* name) {
  std::string text(name ? name : "");
  // Registering and looking up both use the cut name, so two names that differ only after byte 259
  // share one id. A null name counts as the empty name.
  if (text.size() > 259) text.resize(259);
  return text;
}

}  // namespace

uint32_t LRegisterClipboardFormat(const char* name) {
  const std::string text = CutName(name);
  for (const Format& format : Formats()) {
    if (format.name == text) return format.id;
  }
  const uint32_t id = g_nextId++;
  Formats().push_front({text, id});
  return id;
}

std::string LGetClipboardFormatName(uint32_t id) {
  if (id == 0) return "";
  if (id == kLClipboardFormatFiles) {
    // The file list is known under its own id as well.
    auto& formats = Formats();
    auto found =
        std::find_if(formats.begin(), formats.end(), [](const Format& f) { return f.name == kLFileListMimeType; });
    if (found != formats.end()) {
      // If the type was registered earlier under a plain number, say 5, its entry changes over:
      // from now on the name gives the files id, and 5 has no name any more.
      found->id = kLClipboardFormatFiles;
    } else {
      formats.push_front({kLFileListMimeType, kLClipboardFormatFiles});
    }
    return kLFileListMimeType;
  }
  for (const Format& format : Formats()) {
    if (format.id == id) return format.name;
  }
  return "";
}

LDropTarget::LDropTarget(uint32_t acceptedType, LWindow* window, LViewRef view)
    : m_acceptedType(acceptedType), m_window(window), m_view(view) {}

bool LDropTarget::FindAcceptedFlavor(const QMimeData& data) {
  m_foundType = 0;
  // Every format seen is registered; the first accepted one is chosen.
  for (const QString& format : data.formats()) {
    const QByteArray name = format.toUtf8();
    const uint32_t id = LRegisterClipboardFormat(name.constData());
    if (id != 0 && AcceptsType(id)) {
      m_foundType = id;
      return true;
    }
  }
  return false;
}

int LDropTarget::DragEntered(const QMimeData& data, double x, double y, LViewRef view) {
  if (!m_window || !m_window->IsWindow()) return 0;
  m_entered = true;
  // Files are collected at the enter whether the file list came as an
  // accepted format or as dropped URLs.
  if (!FindAcceptedFlavor(data) || m_foundType == kLClipboardFormatFiles) {
    m_files.clear();
    m_promised = false;
    if (!data.hasUrls()) {
      // The file of a Direct Save drag exists only once the drop has asked
      // the source to write it.
      if (!LPromisedFilesOffered(data)) return 0;
      m_promised = true;
    }
    for (const QUrl& url : data.urls()) {
      // One URL that is not a local file refuses the whole drag: two local files and a web address
      // give 0 and an empty list.
      if (!url.isLocalFile()) {
        m_files.clear();
        return 0;
      }
      m_files.push_back(url.toLocalFile().toStdString());
    }
    m_foundType = kLClipboardFormatFiles;
  }
  if (!AcceptsType(m_foundType)) return 0;
  OnDragEnter(GetDropPoint(x, y, view));
  return 1;
}

void LDropTarget::DragUpdated(double x, double y, LViewRef view) { OnDragOver(GetDropPoint(x, y, view)); }

void LDropTarget::DragExited() {
  // The hook runs before the reset, so the owner can still ask for the found type in it.
  OnDragLeave();
  Reset();
}

void LDropTarget::Reset() {
  m_entered = false;
  m_foundType = 0;
  m_promised = false;
  m_files.clear();
}

LPixelPoint LDropTarget::GetDropPoint(double x, double y, LViewRef view) const {
  if (!m_window || !m_window->GetHandle() || !view) return {};
  // The point goes up to the top-level widget and down again, because mapTo and mapFrom need an
  // ancestor and the view need not lie inside the content view.
  const QPointF local = view->mapTo(m_window->GetHandle()->window(), QPointF(x, y));
  const QPointF content = m_window->GetHandle()->mapFrom(m_window->GetHandle()->window(), local);
  const double scale = m_window->GetBackingScale();
  // Points become pixels, with the fraction cut off: (30.6, 40) at scale 2 gives (61, 80). The
  // toolbar height added below is already in pixels.
  LPixelPoint point{static_cast<int32_t>(content.x() * scale), static_cast<int32_t>(content.y() * scale)};
  if (m_window->HasNativeWindow()) point.y += LGetWindowToolbarHeightInPixels(m_window->GetHandle());
  return point;
}

bool LDropTarget::PerformDrop(const QMimeData& data, double x, double y, LViewRef view) {
  std::unique_ptr<LDropData> dropped;
  if (m_foundType == kLClipboardFormatFiles) {
    auto list = std::make_unique<LDropFileList>();
    if (m_promised) {
      LStringListTemplate<char> files;
      // Any result but 0 ends the drop without OnDrop being called.
      if (LPromisedFilesReceive(&data, m_window ? m_window->GetHandle() : nullptr, files) != 0) return false;
      for (uint64_t i = 0; i < files.GetCount(); ++i) list->paths.push_back(files[i]);
    } else if (!m_files.empty()) {
      list->paths = m_files;
      // Whole paths are compared. The stable sort leaves paths that differ only in case in the
      // order they were dragged.
      std::stable_sort(list->paths.begin(), list->paths.end(),
                       [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
    } else {
      // Nothing was collected at the enter, so the paths are read from the drop itself. Here other
      // URLs are skipped, and the order stays as delivered.
      for (const QUrl& url : data.urls()) {
        if (url.isLocalFile()) list->paths.push_back(url.toLocalFile().toStdString());
      }
    }
    dropped = std::move(list);
  } else {
    const std::string name = LGetClipboardFormatName(m_foundType);
    // The data at the drop is asked again, since it must still offer the format chosen at the
    // enter.
    if (name.empty() || !data.hasFormat(QString::fromStdString(name))) return false;
    const QByteArray bytes = data.data(QString::fromStdString(name));
    auto block = std::make_unique<LDropBytes>();
    block->bytes.assign(bytes.begin(), bytes.end());
    dropped = std::move(block);
  }
  // The pointer is passed by reference: an owner that moves from it keeps the data beyond this
  // call.
  OnDrop(m_foundType, dropped, GetDropPoint(x, y, view));
  // What the owner left in the pointer goes now.
  dropped.reset();
  return true;
}
