// Window levels, ordered as the system stacks them (the values of the
// system's level keys). Windows of the toolkit take one; the window list
// reports the level of every on-screen window.
#pragma once

enum LWindowLevel : int {
  kLWindowLevelNormal = 0,
  kLWindowLevelFloating = 3,
  kLWindowLevelTornOffMenu = 3,
  kLWindowLevelModalPanel = 8,
  kLWindowLevelUtility = 19,
  kLWindowLevelDock = 20,
  kLWindowLevelPopUpMenu = 101,
  kLWindowLevelHelp = 200,
  kLWindowLevelOther = 1000,
};
