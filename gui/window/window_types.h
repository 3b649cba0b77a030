// Small types shared by the window classes: the window handle (the content
// view of a window), the standard commands and pixel rectangles.
#pragma once

#include <cstdint>

class QWidget;
class LWindow;

// A window's handle is its content view; controls are its child views.
using LWindowHandle = QWidget *;
using LViewRef = QWidget *;

enum : uint32_t {
  kLCommandOK = 0x6F6B2020,      // 'ok  '
  kLCommandCancel = 0x6E6F7421,  // 'not!'
  kLCommandHelp = 0x61686C70,    // 'ahlp'
  kLCommandReady = 0x77726479,   // 'wrdy'
  kLCommandToggleToolbar = 9500,
};

// Message id that carries a command (data1 the command, data2 the detail).
constexpr int32_t kLMessageCommand = -1;

struct LPixelRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

struct LPixelPoint {
  int32_t x = 0;
  int32_t y = 0;
};

// A rectangle in points (x, y top left, y down) as the views keep it.
struct LPointRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool IsEmpty() const { return width <= 0 || height <= 0; }
  bool operator==(const LPointRect &) const = default;
};

// Where controls are made before the layout pass moves them (points).
constexpr LPointRect kLPlaceholderFrame{0, -300, 500, 30};
