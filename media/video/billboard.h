// Keeps a screen capture source's billboard rectangle in step with the
// program's live preview. The toolkit side (which observes the preview
// control and its window) reports the view's state here; this object turns
// it into the rectangle the capture thread blacks out.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/base/rectangle.h"

class LScreenCaptureCG;

// What the toolkit knows of the tracked preview view when it changes.
struct LBillboardViewState {
  bool windowVisible = false;  // the view's window is on screen
  bool viewHidden = false;     // the preview control is hidden
  bool miniaturizing = false;  // the change is the window being minimised
  LRectangle rectInPixels;     // the view's bounds in global pixels
  int32_t windowNumber = 0;    // the view's window (0 unknown): windows above it show through
};

// The program's side: the main window reports its preview view here
// whenever the view or its window moves, changes size, shows or hides
// (main thread). Every live updater takes the state at once, and one made
// later starts from the last state reported.
void LReportBillboardViewState(const LBillboardViewState& state);

class LScreenCaptureBillBoardUpdater {
 public:
  // Registers with the reports above and takes the last one.
  explicit LScreenCaptureBillBoardUpdater(LScreenCaptureCG* source);
  ~LScreenCaptureBillBoardUpdater();
  LScreenCaptureBillBoardUpdater(const LScreenCaptureBillBoardUpdater&) = delete;
  LScreenCaptureBillBoardUpdater& operator=(const LScreenCaptureBillBoardUpdater&) = delete;

  // The billboard becomes the view's rectangle while the view is shown, and
  // empty otherwise (minimising, hidden control or window). Nothing happens
  // after Deinit.
  void UpdateBillboardRect(const LBillboardViewState& state);
  // Forgets the source (waiting for a report being applied to it); late
  // notifications are ignored.
  void Deinit();
  bool IsAttached() const { return m_source.load() != nullptr; }

 private:
  std::atomic<LScreenCaptureCG*> m_source;
};
