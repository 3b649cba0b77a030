// The toolkit's window: an object bound to one native window (or, for an
// embedded panel, to one view inside another window) whose content view is
// the window's handle. Every window and dialog of the program derives from
// LWindow; LDialog adds creation from generation data and the modal run.
//
// Sizes and positions are device pixels (points times the backing scale of
// the window's screen), origin top left. Everything here runs on the main
// thread; other threads reach windows through command.h.
#pragma once

#include <cstdint>
#include <string>

#include "gui/window/layout_table.h"
#include "gui/window/window_types.h"

class QEventLoop;
class LCocoaWindowImpl;
class LMacWindowManager;
class LScrollView;
class LResizable;
class LKeyHandler;
struct LKeyToCommandMap;

// An item of a window's child list: objects that must die with the window
// derive from it; the window deletes them when it is destroyed.
class LWindowDeleteChildSafeListItemBase {
 public:
  LWindowDeleteChildSafeListItemBase() = default;
  virtual ~LWindowDeleteChildSafeListItemBase() = default;
  LWindowDeleteChildSafeListItemBase* next = nullptr;
};

class LWindowHandleBase {
 public:
  virtual ~LWindowHandleBase();
  LWindowHandle GetHandle() const { return m_contentView; }
  // Pushes an item at the head of the child list; the window owns it.
  void AddChild(LWindowDeleteChildSafeListItemBase* item);
  // Deletes every item of the child list, head first.
  void DeleteChildList();

 protected:
  LWindowHandle m_contentView = nullptr;
  bool m_closing = false;
  LWindowDeleteChildSafeListItemBase* m_childHead = nullptr;
};

// Window levels (the values of the system's level keys).
enum : int {
  kLWindowLevelNormal = 0,
  kLWindowLevelFloating = 3,
  kLWindowLevelModalPanel = 8,
  kLWindowLevelPopUpMenu = 101,
};

// Native style bits.
enum : uint32_t {
  kLWindowStyleBorderless = 0,
  kLWindowStyleTitled = 1,
  kLWindowStyleClosable = 2,
  kLWindowStyleMiniaturizable = 4,
  kLWindowStyleResizable = 8,
  kLWindowStyleTexturedBackground = 0x100,
};

class LWindow : public LWindowHandleBase {
 public:
  LWindow();
  ~LWindow() override;
  LWindow(const LWindow&) = delete;
  LWindow& operator=(const LWindow&) = delete;

  // Virtual operations, in the order of the window's operation table.
  virtual void OnCreate() {}
  virtual void OnWindowReady() {}
  virtual void OnDestroy() {}
  virtual bool OnOK() { return true; }
  virtual bool OnCancel() { return true; }
  virtual void UpdateControls() {}
  virtual void EndDialog(int32_t code);
  virtual void Close() { EndDialog(static_cast<int32_t>(kLCommandCancel)); }
  virtual void OnCommand(uint32_t command, uint32_t detail);
  // Opens the online help; the program installs the opener (none: nothing).
  virtual void OnHelp(uint32_t command, uint32_t detail);
  virtual void OnWindowRestored() {}
  virtual void OnWindowMinimized() {}
  virtual void OnWindowActivated() {}
  virtual void OnWindowDeactivated() {}
  virtual int32_t GetHotKeyIndex(uint32_t command) {
    (void)command;
    return -1;
  }
  virtual void SavePlacement(const char* section);
  // The main window's menu interface; windows without a menu ignore it.
  virtual void EnableMenuItem(uint32_t command, bool enable) { (void)command, (void)enable; }
  virtual void EnableMenuItems(const uint32_t* commands, bool enable) { (void)commands, (void)enable; }
  virtual void EnableMenuItemRange(uint32_t first, uint32_t last, bool enable) {
    (void)first, (void)last, (void)enable;
  }
  virtual void CheckMenuItem(uint32_t command, bool check) { (void)command, (void)check; }
  virtual void CheckMenuRadioItem(uint32_t first, uint32_t last, uint32_t checked) {
    (void)first, (void)last, (void)checked;
  }
  virtual void SetMenuItemTitle(uint32_t command, const char* title) { (void)command, (void)title; }
  virtual void SetMenuItemText(uint32_t command, const char* title) { SetMenuItemTitle(command, title); }
  virtual void RemoveMenuItem(uint32_t command) { (void)command; }
  virtual void InsertMenuItem(uint32_t before, uint32_t command, const char* title) {
    (void)before, (void)command, (void)title;
  }
  virtual void InsertMenuSeparator(uint32_t before) { (void)before; }
  virtual void InsertMenuSeparatorWithId(uint32_t before, uint32_t separator) { (void)before, (void)separator; }
  virtual void OnHorzScrollerChanged(int32_t value) { (void)value; }
  virtual void OnVertScrollerChanged(int32_t value) { (void)value; }

  // --- creation and life (window.cpp) ---
  bool CreateNativeWindow(int32_t width, int32_t height, uint32_t style, bool panel, LWindowHandle parentView);
  bool CreateDialogWindow(int32_t width, int32_t height, LWindowHandle parentView = nullptr);
  bool CreateResizableWindow(int32_t width, int32_t height, LWindowHandle parentView = nullptr);
  bool CreatePanelWindow(int32_t width, int32_t height, LWindowHandle parentView = nullptr);
  bool CreateBorderlessWindow(int32_t width, int32_t height, bool panel, LWindowHandle parentView = nullptr);
  // The content view of a window living inside parent's content view.
  LWindowHandle CreateEmbeddedContentView(LWindow* parent, bool horizontalScroller, bool verticalScroller);

  bool RunModal(LWindow* parent, int32_t mode);
  bool ShowModeless(LWindow* parent, int32_t mode, bool show);
  void ShowFirstTime(int32_t mode, bool show);
  void Destroy();
  bool IsWindow() const;
  bool WaitForClose(int32_t milliseconds);
  bool IsReady() const { return m_ready; }
  bool HasNativeWindow() const { return m_ownsNativeWindow; }
  bool IsClosing() const { return m_closing; }
  bool IsModal() const { return m_modal; }
  LWindow* GetRootWindow() const;
  LWindow* GetParentWindow() const;
  void SetHandleWindow(LWindow* window);

  // --- commands (command.cpp) ---
  bool SendCommand(uint32_t command);
  bool PostCommand(uint32_t command);
  bool SendCommandToOwner(uint32_t command);
  bool PostCommandToOwner(uint32_t command);

  // --- showing, levels, style, appearance (window_native.cpp) ---
  void Show(bool show);
  void ShowWindow() { Show(true); }
  void ShowMaximized(bool maximize);
  void SetNormalLevel();
  void SetModalPanelLevel();
  void BringToFront();
  bool IsResizable() const;
  void SetClosable(bool closable);
  void EnableZoomButton(bool enable);
  bool IsEnabled() const;
  bool IsFullScreen() const;
  void ToggleFullScreen();
  bool IsVisible() const;
  void Invalidate();
  bool UsesDarkTheme() const;
  void EnableDarkTheme();
  void DisableDarkTheme();
  void RestoreTitleBar();
  void UpdateTitleBarAppearance();
  void SetTitle(const char* text);
  const std::string& GetStoredTitle() const { return m_title; }
  void OnMinimize();
  void OnRestore() { OnWindowRestored(); }
  bool IsEmbeddedPanel() const { return !m_ownsNativeWindow && m_scrollView != nullptr; }
  void NotifyScrolled();
  LCocoaWindowImpl* GetNativeWindow() const { return m_nativeWindow; }
  LMacWindowManager* GetWindowManager() const { return m_windowManager; }
  bool IsDark() const { return m_dark; }
  bool IsGenerated() const { return m_generated; }
  bool AreModalChildrenAllowed() const { return m_modalChildrenAllowed; }
  void SetModalChildrenAllowed(bool allowed) { m_modalChildrenAllowed = allowed; }
  // The key handler of the content view (keys no control consumed).
  void AttachKeyHandler(LKeyHandler* handler);
  void DetachKeyHandler(LKeyHandler* handler);
  // Window accelerators: a key sends its command to the window unless the
  // focused text editor takes that key itself.
  void SetAccelerators(const LKeyToCommandMap* table, int count);

  // --- geometry and placement (window_geometry.cpp), pixels ---
  double GetBackingScale() const;
  void PixelsToPoints(double x, double y, double* px, double* py) const;
  void PointsToPixels(double x, double y, int* px, int* py) const;
  void GetSize(int* width, int* height) const;
  void GetSizeWithoutBottomBar(int* width, int* height) const;
  void GetWindowSize(int* width, int* height) const;
  void GetMinSize(int* width, int* height) const;
  void SetMinSize(int width, int height);
  void GetScreenPosition(int* x, int* y) const;
  void GetViewScreenPosition(LViewRef view, int* x, int* y) const;
  void GetWindowScreenRect(LPixelRect* rect) const;
  void ViewPointToScreen(LViewRef view, int point[2]) const;
  void ScreenPointToView(LViewRef view, int point[2]) const;
  void SetPosition(int x, int y);
  void MoveWindow(int x, int y, int width, int height, bool keepOnScreen = false);
  void ResizeWindow(int width, int height, bool animate);
  void SetClientSize(int width, int height);
  void CenterOnParent();
  void CenterOnScreen();
  void RestorePlacement(const char* section, int defaultWidth, int defaultHeight, int minimumWidth, int minimumHeight,
                        bool maximizedByDefault);
  void SetResizableHandler(LResizable* handler);
  int32_t GetPlacementState() const { return m_placementState; }
  // Sets a view's frame from a pixel rectangle of this window.
  void SetViewFrame(LViewRef view, int x, int y, int width, int height) const;
  // Character cell, pixels and points.
  float GetCharWidthPixels() const { return m_charWidthPixels; }
  float GetCharHeightPixels() const { return m_charHeightPixels; }
  float GetCharWidthPoints() const { return m_charWidthPoints; }
  float GetCharHeightPoints() const { return m_charHeightPoints; }
  void SetCharacterMetrics(float widthPixels, float heightPixels, float widthPoints, float heightPoints);

  // --- the few controls the windows of this layer need (window_controls.cpp) ---
  LViewRef CreateButton(int32_t id, const char* title);
  void CreateOKCancelHelpButtons();
  LViewRef CreateStaticText(int32_t id, const char* text);
  LViewRef CreateEdit(int32_t id, uint32_t flags);
  LViewRef CreateSeparator(int32_t id);
  void SetControlText(int32_t id, const char* text);
  void SetEditText(int32_t id, const char* text);
  // Copies at most 259 bytes and a NUL into out (260 bytes).
  void GetEditText(int32_t id, char* out) const;
  void SetEditMaxLength(int32_t id, int length);
  void EnableControl(int32_t id, bool enable);
  void ShowControl(int32_t id, bool show);
  void MoveControl(int32_t id, int x, int y, int width, int height);
  void GetControlRect(int32_t id, int* x, int* y, int* width, int* height) const;
  void SetDefaultButton(int32_t id);
  void SetCancelButton(int32_t id);
  void LayoutDialogButtons(int x, int y, int width, int height);
  LViewRef GetControlView(int32_t id) const;
  // Typed lookups: null when the id is unknown or names another kind.
  LViewRef GetButtonView(int32_t id) const;
  LViewRef GetStaticTextView(int32_t id) const;
  // The editor of the text field while that field is being edited.
  LViewRef GetFieldEditor(int32_t id) const;
  int32_t ControlIdAtPoint(int x, int y) const;
  bool SetFocusControl(int32_t id);

 protected:
  friend class LMacWindowManager;
  friend class LCocoaWindowImpl;
  friend class LDialog;
  friend class LModalWait;

  // Called by the window manager when the native window went away.
  void ForgetNativeWindow();

  LCocoaWindowImpl* m_nativeWindow = nullptr;
  LMacWindowManager* m_windowManager = nullptr;
  bool m_panel = false;
  bool m_ownsNativeWindow = false;
  bool m_horzScroller = false;
  bool m_vertScroller = false;
  LScrollView* m_scrollView = nullptr;
  bool m_ready = false;
  float m_charWidthPixels = 8;
  float m_charHeightPixels = 17;
  float m_charWidthPoints = 8;
  float m_charHeightPoints = 17;
  int32_t m_placementState = 0;
  bool m_dark = true;
  std::string m_title;
  bool m_generated = false;
  bool m_modalChildrenAllowed = true;
  bool m_modal = false;
  uint32_t m_spare = 0;
  // The loop of RunModal and the code that ended it.
  QEventLoop* m_modalLoop = nullptr;
  int32_t m_modalCode = static_cast<int32_t>(kLCommandCancel);
  uint32_t m_style = 0;
  bool m_titleLabelShown = false;
};

// The record a dialog is generated from.
class LDialogGenData {
 public:
  using CreateControlsFn = void (*)(LWindow* window, unsigned a, unsigned b, int withNativeWindow);

  LDialogGenData(const char* title, int32_t width, int32_t height, CreateControlsFn callback, bool closable);
  LDialogGenData(const LDialogGenData& other);
  LDialogGenData& operator=(const LDialogGenData& other);

  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }
  const char* GetTitle() const { return m_title; }
  bool IsClosable() const { return m_closable; }
  void CreateControls(LWindow* window) const;
  void CreatePanelControls(LWindow* window) const;

 private:
  int32_t m_width = 0;
  int32_t m_height = 0;
  char m_title[260] = {};
  bool m_closable = true;
  CreateControlsFn m_callback = nullptr;
};

class LDialog : public LWindow {
 public:
  LDialog();
  ~LDialog() override;

  virtual bool Run(LWindow* parent, int32_t mode);
  virtual void Layout(int32_t x, int32_t y, int32_t width, int32_t height);
  virtual int32_t GetBottomMargin();
  // The minimum size in pixels the dialog's contents need; the layout table
  // of a derived dialog answers it (0 by 0 without one).
  virtual void MeasureContents(int* minWidth, int* minHeight);

  bool CreateFromGenData(const LDialogGenData& data);
  bool DoModal(LWindowHandle parent, const LDialogGenData& data);
  bool DoModalSized(LWindowHandle parent, int32_t width, int32_t height);
  bool DoModalSizedChars(LWindowHandle parent, float width, float height);
  bool DoModalBorderless(LWindowHandle parent, int32_t width, int32_t height);
  void SetDialogPanel(bool panel) { m_dialogPanel = panel; }
  // The row and column table the dialog's controls are placed by; Layout
  // runs it whenever it has rows.
  LGUILayoutRootTableTemplate<LWindow>& GetLayoutTable() { return m_layout; }

 protected:
  bool m_dialogPanel = false;
  LGUILayoutDialogTableTemplate<LWindow> m_layout;
};

// Whether the control's view is visible (the layout tables ask it).
bool LGUILayoutIsControlVisible(LWindow* window, int32_t controlId);

// A dialog whose OK button shows a caption of its own.
class LOkCaptionDialog : public LDialog {
 public:
  void SetOkCaption(const char* caption);
  void OnCreate() override;

 private:
  char m_okCaption[260] = "OK";
};

// --- handles ---
LWindow* LWindowFromHandle(LViewRef view);
bool LIsWindowHandle(LWindowHandle handle);

// --- states and front (window_native.cpp) ---
void LSetWindowTopMost(LViewRef view);
void LBringWindowToFront(LViewRef view);
void LShowWindowTopMost(LViewRef view);
void LActivateAndShowWindow(LViewRef view);
void LSetWindowEnabled(LViewRef view, bool enabled);
bool LIsViewEnabled(LViewRef view);
bool LIsViewVisible(LViewRef view);
bool LIsWindowVisible(LViewRef view);
bool LIsWindowOnScreen(LViewRef view);
// The window's title; returns the copied length (truncated to size - 1).
int LGetWindowTitle(LViewRef view, char* buffer, int size);
// The native window level of a view's window.
int LGetWindowLevel(LViewRef view);

// The opener of online help topics; installed by the program.
using LOnlineHelpOpener = void (*)(const char* topic);
void LSetOnlineHelpOpener(LOnlineHelpOpener opener);
// Opens a help topic through the installed opener (nothing without one).
void LOpenOnlineHelp(const char* topic);
