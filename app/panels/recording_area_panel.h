// The recording area strip of the main window: what a screen recording
// captures (the desktop or a display, an application window, a rectangle
// drawn with the mouse) with the ten most recent choices, and the options
// to show the cursor and to let the area follow it. The panel keeps its
// choices in the settings store only. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/base/rectangle.h"
#include "gui/window/panels.h"
#include "gui/window/window_background.h"
#include "media/video/window_list.h"

class QTimer;

enum : int {
  kAreaCmdWholeDesktop = 8001,
  kAreaCmdChooseWindow = 8002,
  kAreaCmdDraw = 8003,
  kAreaCmdFollowCursor = 8007,
  kAreaCtlModeLabel = 8008,
  kAreaCmdShowCursor = 8010,
  kAreaCmdReset = 8020,
  kAreaCmdPrevious = 8021,
  kAreaCmdPreviousMenu = 8022,
  kAreaCmdPreviousFirst = 8100,  // 8100..8109: entry 1..10
  kAreaCmdDisplayFirst = 8110,   // 8110 + n: display n
  kAreaCmdThisDisplay = 8121,
  kAreaCmdDisplayMenu = 8122,
  kAreaCmdDrawOnDisplayMenu = 8127,
  kAreaCtlOptionsLabel = 8128,
  // The fallback items of the previous-selections menu (display n).
  kAreaCmdFallbackDisplayFirst = 8130,
  // The optional effects row: its label and the four effect buttons (the
  // output panel's commands of the same effects).
  kAreaCtlEffectsLabel = 137,
  kAreaCmdColorEffects = 125,
  kAreaCmdTextCaption = 126,
  kAreaCmdWatermark = 129,
  kAreaCmdWebcamOverlay = 135,
  kAreaCmdGreenScreen = 138,
};

// What the panel asks of the main window; an unset entry does nothing.
struct RecordingAreaPanelActions {
  // Message 1: the capture area changed; detail 0 option or stored area
  // re-applied, 1 a rectangle or display chosen, 2 a window chosen.
  std::function<void(int detail)> areaChanged;
  // Messages 6 and 7: hide the main window (ending its preview) and show
  // it again.
  std::function<void()> hideMainWindow;
  std::function<void()> showMainWindow;
  // Commands to the main window (2017 after a whole-display choice, 2019
  // toggle follow cursor).
  std::function<void(int command)> sendCommand;
  // The main window's native window and whether it is the active window.
  std::function<QWidget*()> mainWindow;
  // A message box with one button, and one with a do-not-show-again box.
  std::function<void(const char* text, const char* title, const char* button)> showMessage;
  std::function<void(const char* text, const char* title, const char* checkText, bool* ticked, const char* button)>
      showDontShowAgain;
  // Opens or toggles an effect section (kAreaCmdColorEffects,
  // kAreaCmdTextCaption, kAreaCmdGreenScreen, kAreaCmdWebcamOverlay; the
  // watermark runs its dialog); the section open now (the effect panel's
  // 0 none, 1 colour, 2 caption, 3 webcam, 4 green screen).
  std::function<void(int command)> showEffectSection;
  std::function<int()> openEffectSection;
  // The list of previous selections changed: the main window's menus show
  // it again.
  std::function<void()> selectionsChanged;
};

class RecordingAreaSelectPanel : public LEmbeddedWindow {
 public:
  RecordingAreaSelectPanel();
  ~RecordingAreaSelectPanel() override;

  void CreateInParent(LWindow* parentWindow, const RecordingAreaPanelActions& actions);
  void OnCreate() override;
  void OnWindowReady() override;
  void OnDestroy() override;
  void UpdateControls() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void Layout(int32_t x, int32_t y, int32_t width, int32_t height) override;
  int GetPreferredHeight() const;

  void SelectDisplay(int n);
  void ReapplyStoredArea();
  void AddCurrentSelection();
  void AddCurrentSelectionAndReset();
  void SetAreaPreset(int index) { m_preset = index; }
  void UpdateSelectionText();
  // The label of a window entry ("owner - title") and its number; -1 and
  // an empty label for any other text. A changed title is written back
  // under key in "Selections".
  int GetSelectionLabel(const char* key, const char* text, std::string& label);
  // What a menu of previous selections shows for an entry: the window
  // label above, "owner - title" as stored for a window that is gone, the
  // text itself for anything else; shortened in the middle to fit a menu.
  std::string GetSelectionMenuTitle(const char* key, const char* text);
  // The window list the labels are read from, as the screen has it now.
  void RefreshWindowList() { m_windows.Refresh(); }
  void ApplyPreviousSelection(int index);
  void DrawArea();
  void ChooseWindow();
  // The part of ChooseWindow after the selector: the window becomes the
  // capture area (number 0: the previous choice stays).
  void ApplyChosenWindow(int32_t number);
  void ShowDisplayMenu();
  void ShowPreviousSelectionsMenu();

  void SetRecording(bool recording) { m_recording = recording; }
  // The optional effects row fits left of the recording options.
  bool IsEffectsRowShown() const { return m_effectsRowShown; }
  // The tip that previous choices are kept under "Previous" (first run).
  void ShowSavedHereTip();
  bool IsSavedHereTipPending() const { return m_savedHereTip; }
  bool IsBusy() const { return m_busy; }
  const char* GetSelectionText() const { return m_selection; }
  const LRectangle& GetFullScreenRect() const { return m_fullScreen; }
  // The previous-selections menu's items as last built (tests).
  struct MenuItem {
    int command;
    std::string title;
  };
  std::vector<MenuItem> BuildPreviousSelectionsMenu();
  std::vector<MenuItem> BuildDisplayMenu() const;

 private:
  void StoreWindowArea(int32_t number, const char* owner);
  void ClearWindowArea();
  int DisplayOfMainWindow() const;
  void LayoutEffectsRow(int x, int top, int optionsLeft, double ux, int b, int h, int t, int r);

  LWindowBackground m_background;
  RecordingAreaPanelActions m_actions;
  LWindowListManager m_windows;
  LRectangle m_fullScreen;
  char m_selection[260] = {};
  bool m_followCursor = false;
  bool m_recording = false;
  bool m_busy = false;
  bool m_drawOnDisplayMode = false;
  int m_drawDisplay = 0;
  int m_preset = 8;
  bool m_created = false;
  bool m_savedHereTip = false;
  bool m_tipShown = false;
  std::unique_ptr<QTimer> m_tipTimer;
  bool m_effectsRowShown = false;
  int m_effectImageSize = 0;
};
