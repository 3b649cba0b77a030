// Keeps a screen capture source's billboard rectangle in step with the
// program's live preview. The toolkit side (which observes the preview
// control and its window) reports the view's state here; this object turns
// it into the rectangle the capture thread blacks out.
#pragma once

#include <atomic>

#include "core/base/rectangle.h"

class LScreenCaptureCG;

// What the toolkit knows of the tracked preview view when it changes.
struct LBillboardViewState {
  bool windowVisible = false;  // the view's window is on screen
  bool viewHidden = false;     // the preview control is hidden
  bool miniaturizing = false;  // the change is the window being minimised
  LRectangle rectInPixels;     // the view's bounds in global pixels
};

class LScreenCaptureBillBoardUpdater {
 public:
  explicit LScreenCaptureBillBoardUpdater(LScreenCaptureCG* source) : m_source(source) {}

  // The billboard becomes the view's rectangle while the view is shown, and
  // empty otherwise (minimising, hidden control or window). Nothing happens
  // after Deinit.
  void UpdateBillboardRect(const LBillboardViewState& state);
  // Forgets the source; late notifications are ignored.
  void Deinit() { m_source.store(nullptr); }
  bool IsAttached() const { return m_source.load() != nullptr; }

 private:
  std::atomic<LScreenCaptureCG*> m_source;
};
