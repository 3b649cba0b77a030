// Drag and drop: data formats by small integer ids, drop targets that find
// a format they accept (or the dropped files) and hand the data to their
// owner with the drop point in window pixels.
//
// A format's name is its MIME type. The id 'hfs ' stands for a list of
// files (the URI list of local files); other ids are given out by the
// registry from 1 upwards, for the life of the process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/window/window_types.h"

class QMimeData;

constexpr uint32_t kLClipboardFormatFiles = 0x68667320;  // 'hfs '
constexpr const char* kLFileListMimeType = "text/uri-list";

// The id of a format name, registering it with the next id when unknown.
// Main thread only.
uint32_t LRegisterClipboardFormat(const char* name);
// The name of an id: "" for 0 and unknown ids; the file-list type for 'hfs '.
std::string LGetClipboardFormatName(uint32_t id);

class LDropData {
 public:
  virtual ~LDropData() = default;
};

class LDropFileList : public LDropData {
 public:
  std::vector<std::string> paths;
};

class LDropBytes : public LDropData {
 public:
  std::vector<uint8_t> bytes;
};

class LDropTarget {
 public:
  LDropTarget(uint32_t acceptedType, LWindow* window, LViewRef view);
  virtual ~LDropTarget() = default;

  // The owner's hooks.
  virtual bool AcceptsType(uint32_t id) { return id == m_acceptedType; }
  virtual void OnDragEnter(const LPixelPoint& point) { (void)point; }
  virtual void OnDragOver(const LPixelPoint& point) { (void)point; }
  virtual void OnDragLeave() {}
  // The owner takes the data out of the pointer; what is left is deleted.
  virtual void OnDrop(uint32_t id, std::unique_ptr<LDropData>& data, const LPixelPoint& point) = 0;

  uint32_t GetType() const { return m_acceptedType; }
  uint32_t GetFoundType() const { return m_foundType; }
  LWindow* GetWindow() const { return m_window; }

  // Called by the views. point is the dragging location in the view's
  // coordinates (points). Answers 1 (copy) or 0 (none).
  int DragEntered(const QMimeData& data, double x, double y, LViewRef view);
  void DragUpdated(double x, double y, LViewRef view);
  void DragExited();
  bool PerformDrop(const QMimeData& data, double x, double y, LViewRef view);
  void Reset();
  bool FindAcceptedFlavor(const QMimeData& data);
  LPixelPoint GetDropPoint(double x, double y, LViewRef view) const;

 private:
  uint32_t m_acceptedType = 0;
  LWindow* m_window = nullptr;
  LViewRef m_view = nullptr;
  uint32_t m_foundType = 0;
  bool m_entered = false;
  // A drag whose file the source writes only at the drop (Direct Save).
  bool m_promised = false;
  std::vector<std::string> m_files;
};

// A view's plain drop handler: takes any drag as a copy.
class LDragDropHandler {
 public:
  virtual ~LDragDropHandler() = default;
  virtual void OnDragDrop(const QMimeData& data, LViewRef view) = 0;
};

// A view's drag source: its window, its view and the drag session it
// started (none at first).
class LDragSource {
 public:
  virtual ~LDragSource() = default;
  // Called when a dragging session ended: the current session is forgotten
  // when it is that session or when none is set; another one is kept.
  void EndSession(const void* session) {
    if (!currentSession || currentSession == session) currentSession = nullptr;
  }

  LWindow* window = nullptr;
  LViewRef view = nullptr;
  const void* currentSession = nullptr;
};
