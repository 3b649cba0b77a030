// Virtual key numbers by keyboard position, with the evdev code of the key in
// the same place. Print Screen, Scroll Lock and Pause sit where F13 to F15
// are on extended keyboards and take their numbers; the real F13 to F15 keys
// read as the same numbers.
#include "core/os/key_table.h"

namespace {

struct LKeyTableEntry {
  uint8_t virtualKey;
  uint16_t evdev;
};

constexpr LKeyTableEntry kKeyTable[] = {
    {0, 30},    // A
    {1, 31},    // S
    {2, 32},    // D
    {3, 33},    // F
    {4, 35},    // H
    {5, 34},    // G
    {6, 44},    // Z
    {7, 45},    // X
    {8, 46},    // C
    {9, 47},    // V
    {10, 86},   // the extra key beside left Shift on ISO keyboards
    {11, 48},   // B
    {12, 16},   // Q
    {13, 17},   // W
    {14, 18},   // E
    {15, 19},   // R
    {16, 21},   // Y
    {17, 20},   // T
    {18, 2},    // 1
    {19, 3},    // 2
    {20, 4},    // 3
    {21, 5},    // 4
    {22, 7},    // 6
    {23, 6},    // 5
    {24, 13},   // =
    {25, 10},   // 9
    {26, 8},    // 7
    {27, 12},   // -
    {28, 9},    // 8
    {29, 11},   // 0
    {30, 27},   // ]
    {31, 24},   // O
    {32, 22},   // U
    {33, 26},   // [
    {34, 23},   // I
    {35, 25},   // P
    {36, 28},   // Return
    {37, 38},   // L
    {38, 36},   // J
    {39, 40},   // '
    {40, 37},   // K
    {41, 39},   // ;
    {42, 43},   // backslash
    {43, 51},   // ,
    {44, 53},   // /
    {45, 49},   // N
    {46, 50},   // M
    {47, 52},   // .
    {48, 15},   // Tab
    {49, 57},   // Space
    {50, 41},   // `
    {51, 14},   // Delete (backspace)
    {53, 1},    // Escape
    {54, 97},   // right Command: right Ctrl
    {55, 29},   // Command: Ctrl
    {56, 42},   // Shift
    {57, 58},   // Caps Lock
    {58, 56},   // Option: Alt
    {59, 125},  // Control: Super
    {60, 54},   // right Shift
    {61, 100},  // right Option: right Alt (AltGr)
    {62, 126},  // right Control: right Super
    {64, 187},  // F17
    {65, 83},   // keypad .
    {67, 55},   // keypad *
    {69, 78},   // keypad +
    {71, 69},   // keypad Clear: Num Lock
    {72, 115},  // Volume Up
    {73, 114},  // Volume Down
    {74, 113},  // Mute
    {75, 98},   // keypad /
    {76, 96},   // keypad Enter
    {78, 74},   // keypad -
    {79, 188},  // F18
    {80, 189},  // F19
    {81, 117},  // keypad =
    {82, 82},   // keypad 0
    {83, 79},   // keypad 1
    {84, 80},   // keypad 2
    {85, 81},   // keypad 3
    {86, 75},   // keypad 4
    {87, 76},   // keypad 5
    {88, 77},   // keypad 6
    {89, 71},   // keypad 7
    {90, 190},  // F20
    {91, 72},   // keypad 8
    {92, 73},   // keypad 9
    {93, 124},  // Yen
    {94, 89},   // Ro
    {95, 121},  // keypad comma
    {96, 63},   // F5
    {97, 64},   // F6
    {98, 65},   // F7
    {99, 61},   // F3
    {100, 66},  // F8
    {101, 67},  // F9
    {102, 123}, // Eisu: Hanja
    {103, 87},  // F11
    {104, 122}, // Kana: Hangeul
    {105, 99},  // F13: Print Screen
    {106, 186}, // F16
    {107, 70},  // F14: Scroll Lock
    {109, 68},  // F10
    {110, 127}, // Menu (Compose)
    {111, 88},  // F12
    {113, 119}, // F15: Pause
    {114, 110}, // Help: Insert
    {115, 102}, // Home
    {116, 104}, // Page Up
    {117, 111}, // forward Delete
    {118, 62},  // F4
    {119, 107}, // End
    {120, 60},  // F2
    {121, 109}, // Page Down
    {122, 59},  // F1
    {123, 105}, // Left
    {124, 106}, // Right
    {125, 108}, // Down
    {126, 103}, // Up
};

// Keys that read as a virtual key without being its first place.
constexpr LKeyTableEntry kKeyTableAliases[] = {
    {105, 183},  // F13
    {107, 184},  // F14
    {113, 185},  // F15
    {114, 138},  // Help
};

constexpr uint32_t kEvdevToX = 8;

}  // namespace

uint32_t LKeyVirtualKeyToXKeyCode(uint32_t virtualKey) {
  for (const LKeyTableEntry& entry : kKeyTable) {
    if (entry.virtualKey == virtualKey) {
      return entry.evdev + kEvdevToX;
    }
  }
  return 0;
}

int LKeyXKeyCodeToVirtualKey(uint32_t keyCode) {
  if (keyCode < kEvdevToX) {
    return -1;
  }
  const uint32_t evdev = keyCode - kEvdevToX;
  for (const LKeyTableEntry& entry : kKeyTable) {
    if (entry.evdev == evdev) {
      return entry.virtualKey;
    }
  }
  for (const LKeyTableEntry& entry : kKeyTableAliases) {
    if (entry.evdev == evdev) {
      return entry.virtualKey;
    }
  }
  return -1;
}
