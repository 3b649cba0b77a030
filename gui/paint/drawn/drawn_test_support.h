// Shared by the drawn-control tests: a drawn dialog and a plain top-level
// container with the default character cell (8 x 17 pixels) that record the
// commands they receive.
#pragma once

#include <map>

#include "gui/paint/drawn/drawn_host.h"

namespace movra_drawn_testing {

template <typename Base>
class CommandRecorder : public Base {
 public:
  using Base::Base;
  int CharsToPixelsX(float c) override { return static_cast<int>(c * 8 + 0.5f); }
  int CharsToPixelsY(float c) override { return static_cast<int>(c * 17 + 0.5f); }
  void OnCommand(int32_t command, int32_t detail) override {
    ++commands[command];
    Base::OnCommand(command, detail);
  }
  std::map<int32_t, int> commands;
};

class DialogBase : public LDrawnDialog {
 public:
  void CreateControls() override {}
  void Layout() override {}
};

class BoardBase : public LDrawnControlContainer {
 public:
  BoardBase() : LDrawnControlContainer(LDrawnRootContainer(), 0, LDrawnRect(0, 0, 400, 300)) {}
};

// A drawn dialog without a window (commands to it still end it).
using Dialog = CommandRecorder<DialogBase>;
// A top-level container of 400 x 300 pixels.
using Board = CommandRecorder<BoardBase>;

}  // namespace movra_drawn_testing
