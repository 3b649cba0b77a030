// The modal loops of the toolkit, and their end when the program leaves.
//
// Every modal loop (a dialog's or sheet's, a message box's, a pop-up
// menu's, a file or colour panel's, a modal session's wait) holds an
// LModalLoopScope while it runs, with what ends it as its Cancel would.
// LEndModalLoops ends them all, the innermost first; from then on a box,
// dialog, menu or panel that is about to open does not wait (IsToGiveWay)
// but ends at once as Cancel: the program is going away (a termination
// signal, the session's end) and nobody may be there to answer. A modal
// session's wait that begins later is the program's own work on the way
// out (a file finished, copied) and runs to its end.
#pragma once

#include <functional>

class LModalLoopScope {
 public:
  explicit LModalLoopScope(std::function<void()> cancel);
  ~LModalLoopScope();
  LModalLoopScope(const LModalLoopScope&) = delete;
  LModalLoopScope& operator=(const LModalLoopScope&) = delete;

  // True once the modal loops give way: the loop is not to run.
  static bool IsToGiveWay();

 private:
  friend void LEndModalLoops();
  std::function<void()> m_cancel;
  bool m_cancelled = false;
};

// Ends every running modal loop as Cancel (and closes the pop-up menus,
// the menu bar's too) and makes the boxes, dialogs and menus that would
// open later end at once. There is no way back: the program is leaving.
void LEndModalLoops();
// The modal loops running now (nested ones each count).
int LModalLoopCount();
