// The screen eyedropper: an invisible tool window that grabs the pointer
// and the keyboard (with the eyedropper cursor, image 340) once it is
// mapped, and hands the next button release anywhere on the screen to its
// owner as a point of the global screen space. Escape closes it without a
// pick. Main thread only.
#pragma once

#include <QWidget>
#include <functional>

#include "gui/paint/colour.h"

class LScreenEyedropper : public QWidget {
 public:
  // picked: the release point in global (Qt) coordinates; closed: the
  // window goes away (after a pick, Escape or Close).
  LScreenEyedropper(std::function<void(QPointF global)> picked, std::function<void()> closed);
  ~LScreenEyedropper() override;

  // Opens a new eyedropper window (it deletes itself when closed).
  static LScreenEyedropper* Open(std::function<void(QPointF global)> picked, std::function<void()> closed);
  // Releases the grabs and closes the window; no callback runs after it.
  void Cancel();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void TryGrab(int attempts);
  std::function<void(QPointF)> m_picked;
  std::function<void()> m_closed;
};

// The colour of the screen pixel at (x, y) of the global pixel space, from
// whichever display shows it. False outside every display.
bool LSampleScreenPixel(int x, int y, LGuiColor& colour);
