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

#include "core/base/window_level.h"
#include "gui/window/layout_table.h"
#include "gui/window/window_types.h"

class QEventLoop;
class QDate;
class QTime;
struct LGuiColor;
struct LListFlags;
struct LVColDynamicGlobal;
class LCocoaListViewImpl;
class LVSelectionIterator;
class LGuiSolidBrush;
class LGuiCocoaImage;
class LGuiFont;
class LMenu;
struct LRGBColor;
struct LRectangle;
struct LKey;
struct LButtonStyle;
struct LTextInputFlags;
struct LStaticTextFlags;
struct LEditFlags;
struct LPaintControlHostFlags;
struct BubbleTip;
struct LToolTip;
struct LControlToolTipEntry;
template <typename T>
class LStringLongTemplate;
using LEditFilterFunction = bool (*)(LWindow* window, const char* text);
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
  // The window was hidden or shown again by the program (Show), not by
  // minimising: the window system's own unmapping of an icon is not told.
  virtual void OnWindowHidden() {}
  virtual void OnWindowShown() {}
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
  // Cuts the room right of and below the controls down to the margin they
  // keep at the left and the top, when there is more than that.
  void ShrinkToContents();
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
  // Button widths and the dialog button row (pixels).
  int GetButtonWidth(int32_t id) const;
  // The height of a row of push buttons: 1.23 character cells, and never less
  // than the buttons' text with its frame and a little air above and below.
  int GetButtonHeight() const;
  int GetTextWidth(const char* text) const;
  int GetCheckBoxWidthForText(const char* text) const;
  int GetCheckBoxWidth(int32_t id) const;
  void LayoutDialogButtonsWithExtra(int32_t extraId, int x, int y, int width, int height);
  // A distance of factor character cells: truncate(cell x factor + 0.5), in
  // single precision.
  static int CharCellPixels(float cell, float factor);

  // --- native controls (gui/controls; a program calling them links it) ---
  // Frame: geometry, focus, showing, text measuring, painted-control hosts.
  void SetControlRect(int32_t id, int x, int y, int width, int height) { MoveControl(id, x, y, width, height); }
  void SetControlPos(int32_t id, int x, int y);
  void OffsetControl(int32_t id, int dx, int dy);
  void SetControlWidth(int32_t id, int width);
  void SetControlHeight(int32_t id, int height);
  void GetControlSize(int32_t id, LRectangle* rect) const;
  void BringControlToFront(int32_t id);
  void SetControlFocus(int32_t id);
  void SetFocusView(LViewRef view);
  bool IsFocusView(LViewRef view) const;
  void ShowControlRange(int32_t first, int32_t last, bool show);
  int GetTextWidthInControlFont(int32_t id, const char* text) const;
  int GetControlTextWidth(int32_t id) const;
  void GetControlTextLong(int32_t id, char* out) const;
  void GetStaticTextLong(int32_t id, LStringLongTemplate<char>& out) const;
  int GetControlTitleWidth(int32_t id) const;
  int GetTextHeight(const char* text, int width) const;
  int GetTextHeightInControlFont(int32_t id, const char* text, int width) const;
  int GetControlTextHeight(int32_t id, int width) const;
  int GetControlTitleHeight(int32_t id, int width) const;
  int MeasureTextHeight(const LGuiFont& font, const char* text, int width) const;
  void GetControlFontMetrics(int32_t id, int* ascent, int* descent) const;
  int GetPushButtonWidthForText(const char* text) const;
  // Menus popped up at the mouse or at a point of this window (pixels).
  void PopupMenuAtMouse(LMenu* menu, bool rightAligned);
  void PopupMenuAt(LMenu* menu, int x, int y);
  void PopupMenuRightAlignedAt(LMenu* menu, int x, int y);
  LViewRef CreatePaintControlView(int32_t id);
  LViewRef CreatePaintControlHost(int32_t id, const LPaintControlHostFlags& flags);
  LViewRef CreatePaintControlHostAt(int32_t id, float x, float y, float width, float height,
                                    const LPaintControlHostFlags& flags);
  // Buttons and check boxes.
  LViewRef CreateButtonStyled(int32_t id, const char* text, LButtonStyle style);
  LViewRef CreateButtonNoText(int32_t id);
  LViewRef CreateImageButton(int32_t id, LButtonStyle style);
  LViewRef CreateButtonAt(int32_t id, const char* text, LButtonStyle style, float x, float y, float width,
                          float height, bool dropDown);
  LViewRef CreatePushButtonAt(int32_t id, const char* text, float x, float y, float width, float height);
  LViewRef CreatePushButton(int32_t id, const char* text);
  LViewRef CreateOKButtonAtNamed(float x, float y, float width, const char* text);
  LViewRef CreateOKButtonAt(float x, float y, float width);
  LViewRef CreateCancelButtonAt(float x, float y, float width);
  LViewRef CreateHelpButtonAt(float x, float y);
  void CreateOKCancelButtonsNamed(const char* okText);
  void CreateOKCancelHelpButtonsNamed(const char* okText);
  LViewRef CreateCoolButton(int32_t id);
  LViewRef CreateCoolButtonWithText(int32_t id, const char* text);
  LViewRef CreateCoolDropDownButtonWithText(int32_t id, const char* text);
  LViewRef CreateCoolDropDownButton(int32_t id);
  LViewRef CreateCheckBox(int32_t id, const char* text);
  LViewRef CreateCheckBoxAt(int32_t id, const char* text, float x, float y, float width, float height);
  void GetButtonText(int32_t id, char* out) const;
  void SetButtonImageResource(int32_t id, int resourceId);
  void SetButtonImage(int32_t id, const LGuiCocoaImage& image);
  void SetCheck(int32_t id, bool check);
  void SetButtonState(int32_t id, bool on);
  bool GetCheck(int32_t id) const;
  bool IsChecked(int32_t id) const { return GetCheck(id); }
  bool GetButtonState(int32_t id) const;
  int GetCheckState(int32_t id) const;
  int GetCancelButtonWidth() const;
  // Radio groups, group boxes, separators, image controls.
  LViewRef BeginRadioGroup();
  LViewRef CreateRadioButtonAt(int32_t id, const char* text, float x, float y, float width, float height);
  LViewRef CreateRadioButton(int32_t id, const char* text);
  LViewRef CreateRadioButtonNewGroup(int32_t id, const char* text);
  void CheckRadioButton(int32_t first, int32_t last, int32_t checked);
  LViewRef CreateGroupBox(int32_t id, const char* title);
  LViewRef CreateGroupBoxAtImpl(int32_t id, const char* title, float x, float y, float width, float height);
  LViewRef CreateGroupBoxAt(int32_t id, const char* title, int ignored, float x, float y, float width, float height);
  LViewRef CreateSeparatorAt(int32_t id, float x, float y, float width);
  LViewRef CreateImageControlAt(int32_t id, int resourceId, int x, int y, int width, int height);
  LViewRef CreateImageControl(int32_t id);
  LViewRef CreateImageControlEmptyAt(int32_t id, int x, int y, int width, int height);
  LViewRef CreateImageControlEmpty(int32_t id);
  void SetImageControlImage(int32_t id, const LGuiCocoaImage& image);
  void SetImageControlResource(int32_t id, int resourceId);
  // Tooltips, bubble tips, message boxes.
  void SetControlToolTip(int32_t id, const char* text, const LKeyToCommandMap* keys, int keyCount);
  void SetControlToolTips(const LControlToolTipEntry* entries, int count, const LKeyToCommandMap* keys,
                          int keyCount);
  void SetViewToolTip(LViewRef view, const char* text, const LKeyToCommandMap* keys, int keyCount);
  // The window's own bubble tip (made on first use, kept with the window).
  BubbleTip& GetBubbleTip();
  void ShowBubbleTip(BubbleTip& tip, int32_t id, const char* text);
  void SetBubbleTipText(BubbleTip& tip, const char* text);
  void ShowBubbleTipAtControl(BubbleTip& tip);
  void ShowBubbleTipAt(BubbleTip& tip, LViewRef control, const char* text, int x, int y, int ignored,
                       const char* title);
  void ShowBubbleTipAtPixel(BubbleTip& tip, int x, int y);
  void ShowToolTipAtPoint(const char* text, int x, int y);
  void ShowToolTipAtPixel(BubbleTip& tip, int x, int y);
  void HideBubbleTip(BubbleTip& tip);
  void ShowToolTip(LToolTip& tip, int ignored, const char* text, int x, int y);
  void SetToolTipText(LToolTip& tip, const char* text);
  void ShowToolTipAtScreenPixel(LToolTip& tip, int x, int y);
  void ShowToolTipAtControlPoint(LToolTip& tip, int32_t id, const char* text, int x, int y);
  void HideToolTip(LToolTip& tip);
  void MessageBoxCritical(const char* text, const char* caption);
  void MessageBoxCriticalApp(const char* text);
  void MessageBoxWarning(const char* text, const char* caption);
  void MessageBoxWarningApp(const char* text);
  void MessageBoxInfo(const char* text, const char* caption);
  bool GetGenDataFlag() const { return m_generated; }
  // The shared mouse capture for the mouse handler of the window's content
  // view (nothing without one); HasCapture: that handler holds it.
  void SetCapture();
  bool HasCapture() const;
  // Command-link buttons.
  LViewRef CreateCommandLinkButton(int32_t id, const char* title, const char* note);
  void GetCommandLinkButtonSize(int32_t id, int* width, int* height);
  // Pull-down lists.
  LViewRef CreatePullDownList(int32_t id);
  LViewRef CreatePullDownListAt(int32_t id, float x, float y, float width, float height);
  int AddPullDownListItem(int32_t id, const char* text);
  int AddPullDownListItemWithData(int32_t id, const char* text, uint64_t data);
  void AddPullDownListSeparator(int32_t id);
  void AddPullDownListItems(int32_t id, const char* const* texts);
  int InsertPullDownListItem(int32_t id, const char* text, int index);
  void DeletePullDownListItem(int32_t id, int index);
  void DeleteAllPullDownListItems(int32_t id);
  int FindPullDownListItem(int32_t id, const char* text) const;
  int FindPullDownListItemWithData(int32_t id, uint64_t data) const;
  int GetPullDownListCount(int32_t id) const;
  void SelectPullDownListItem(int32_t id, int index);
  void SelectPullDownListItemByText(int32_t id, const char* text);
  int GetPullDownListSelection(int32_t id) const;
  void GetPullDownListSelectedText(int32_t id, char* out) const;
  long GetPullDownListSelectedInt(int32_t id) const;
  void GetPullDownListItemText(int32_t id, int index, char* out) const;
  void SetPullDownListItemData(int32_t id, int index, uint64_t data);
  uint64_t GetPullDownListItemData(int32_t id, int index) const;
  void SetPullDownListItemKey(int32_t id, int index, LKey key);
  void SetPullDownListCommand(int32_t id, int32_t command);
  bool IsPullDownListMenuOpen(int32_t id) const;
  // Combo boxes.
  LViewRef CreateComboBoxAt(int32_t id, float x, float y, float width);
  void SetComboBoxNumeric(int32_t id);
  void SetComboBoxPrompt(int32_t id, const char* text);
  int AddComboBoxItem(int32_t id, const char* text);
  int AddComboBoxItemEx(int32_t id, const char* text, int image, int selectedImage, uint64_t data);
  int InsertComboBoxItem(int32_t id, int position, const char* text, int image, int selectedImage, uint64_t data);
  void AddComboBoxItems(int32_t id, const char* const* texts);
  void AddComboBoxSeparator(int32_t id);
  void DeleteComboBoxItem(int32_t id, int index);
  void DeleteAllComboBoxItems(int32_t id);
  int GetComboBoxCount(int32_t id) const;
  void GetComboBoxItemText(int32_t id, int index, char* out) const;
  void SetComboBoxItemData(int32_t id, int index, uint64_t data);
  uint64_t GetComboBoxItemData(int32_t id, int index) const;
  int FindComboBoxItem(int32_t id, const char* text) const;
  void SelectComboBoxItem(int32_t id, int index);
  int GetComboBoxSelection(int32_t id) const;
  void GetComboBoxText(int32_t id, char* out) const;
  void GetComboBoxTextTrimmed(int32_t id, char* out) const;
  void SetComboBoxText(int32_t id, const char* text);
  long GetComboBoxInt(int32_t id) const;
  void SetComboBoxInt(int32_t id, int value);
  void PasteComboBoxText(int32_t id, const char* text);
  void SelectComboBoxText(int32_t id, int first, int last);
  void SetComboBoxCommand(int32_t id, int32_t command);
  void SetKillFocusCommand(int32_t id, int32_t command);
  // Sliders and scroll bars.
  LViewRef CreateHorzScrollBar(int32_t id);
  LViewRef CreateVertScrollBar(int32_t id);
  void SetScrollBarRange(int32_t id, int minimum, int maximum);
  void SetScrollBarThumbSize(int32_t id, int size);
  void SetScrollBarPos(int32_t id, int position);
  int GetScrollBarPos(int32_t id) const;
  void SetScrollBarCommand(int32_t id, int32_t command);
  int GetVertScrollBarWidth() const;
  int GetHorzScrollBarHeight() const { return GetVertScrollBarWidth(); }
  LViewRef CreateTrackBar(int32_t id);
  LViewRef CreateTrackBarWithToolTip(int32_t id, const char* tip);
  LViewRef CreateTrackBarAt(int32_t id, const char* tip, float x, float y, float width, int minimum, int maximum);
  void SetTrackBarRange(int32_t id, int minimum, int maximum);
  void SetTrackBarPos(int32_t id, int position);
  int GetTrackBarPos(int32_t id) const;
  void SetTrackBarThumbSize(int32_t id, int size);
  void SetTrackBarCommand(int32_t id, int32_t command);
  // Rich text edit view.
  LViewRef CreateEditViewAt(int32_t id, const LEditFlags* flags, float x, float y, float width, float height);
  LViewRef CreateEditView(int32_t id);
  LViewRef CreateMultiLineEdit(int32_t id) { return CreateEditView(id); }
  LViewRef CreateEditViewDefault(int32_t id, const LEditFlags* flags);
  void SetEditViewText(int32_t id, const char* text) { SetEditText(id, text); }
  void SetEditViewTextLong(int32_t id, const LStringLongTemplate<char>& text);
  void GetEditViewText(int32_t id, char* out) const { GetEditTextBuf(id, out, 260); }
  void GetEditViewTextLong(int32_t id, LStringLongTemplate<char>& out) const { GetEditTextLong(id, out); }
  LViewRef GetEditView(int32_t id) const;
  // Text fields.
  LViewRef CreateStaticTextEmpty(int32_t id) { return CreateStaticText(id, ""); }
  LViewRef CreateStaticTextAligned(int32_t id, const char* text, const LStaticTextFlags& flags);
  LViewRef CreateStaticTextAt(int32_t id, const char* text, const LStaticTextFlags& flags, float x, float y,
                              float width, float height);
  LViewRef CreateStaticFrame(int32_t id, const char* text);
  void SetStaticText(int32_t id, const char* text);
  void SetStaticTextColor(int32_t id, const LGuiColor& colour);
  void SetStaticTextBackground(int32_t id, const LGuiSolidBrush& brush);
  LViewRef CreateEdit(int32_t id, const LTextInputFlags& flags);
  LViewRef CreateEditAt(int32_t id, const LTextInputFlags& flags, float x, float y, float width);
  char* GetEditTextBuf(int32_t id, char* buffer, int size) const;
  void GetEditTextTrimmed(int32_t id, char* out) const;
  void GetEditTextLong(int32_t id, LStringLongTemplate<char>& out) const;
  long GetEditInt(int32_t id) const;
  void SelectAllEditText(int32_t id);
  void SetChangeCommand(int32_t id, int32_t command);
  void SetEditFilter(int32_t id, LEditFilterFunction filter);
  void SetPasteCommand(int32_t id, int32_t command);
  bool HasEditFocus(int32_t id) const;
  void SetEditPrompt(int32_t id, const char* text);
  void SetEditViewPrompt(int32_t id, const char* text);
  // Number fields with steppers.
  LViewRef CreateInputUpDown(int32_t id, const LTextInputFlags& flags);
  LViewRef CreateInputUpDownAt(int32_t id, const LTextInputFlags& flags, float x, float y, float width);
  LViewRef GetInputUpDownView(int32_t id) const;
  void SetInputUpDownCommand(int32_t id, int32_t command);
  void SetInputUpDownRange(int32_t id, int minimum, int maximum, int step);
  void SetInputUpDownValue(int32_t id, int value);
  int GetInputUpDownValue(int32_t id) const;
  int GetInputUpDownRawValue(int32_t id) const;
  void GetInputUpDownRange(int32_t id, int* minimum, int* maximum) const;
  // Date and time pickers, hyperlinks.
  LViewRef CreateDateTime(int32_t id, const int* flags);
  LViewRef CreateDateTimeAt(int32_t id, const int* flags, const LPointRect& frame);
  void SetDateTimeDateOnly(int32_t id);
  void SetDateTimeTimeOnly(int32_t id);
  void SetDateTime(int32_t dateId, int32_t timeId, const int64_t* seconds);
  int64_t GetDateTime(int32_t dateId, int32_t timeId) const;
  void SetTimeOfDay(int32_t id, const int* seconds);
  LViewRef CreateHyperLink(int32_t id, const char* text);
  LViewRef CreateHyperLinkUnderlined(int32_t id, const char* text, const LStaticTextFlags* flags);
  LViewRef CreateHyperLinkAtImpl(int32_t id, const char* text, const char* url, int x, int y, int width, int height);
  LViewRef CreateHyperLinkAt(int32_t id, const char* text, const char* url, int x, int y, int width);
  LViewRef CreateHyperLinkAlignedImpl(int32_t id, const char* text, const char* url, int alignment, float x, float y,
                                      float width, float height);
  LViewRef CreateHyperLinkAligned(int32_t id, const char* text, const char* url, int alignment, float x, float y,
                                  float width);
  void SetHyperLinkURL(int32_t id, const char* url);
  void ClearHyperLinkURL(int32_t id) { SetHyperLinkURL(id, ""); }
  void SetHyperLinkColor(int32_t id, const LGuiColor& colour);
  // Tab views and progress bars.
  LViewRef CreateTabView(int32_t id);
  LViewRef CreateTabViewAt(int32_t id, float x, float y, float width, float height);
  void AddTabs(int32_t id, const char* const* labels);
  void InsertTab(int32_t id, const char* label, int index);
  void RemoveTab(int32_t id, int index);
  int GetTabCount(int32_t id) const;
  void RemoveAllTabs(int32_t id);
  int GetCurrentTab(int32_t id) const;
  void SelectTab(int32_t id, int index);
  char* GetTabLabel(int32_t id, int index, char* buffer) const;
  void SetTabCommand(int32_t id, int32_t command);
  LViewRef CreateProgressBar(int32_t id);
  LViewRef CreateProgressBarAt(int32_t id, float x, float y, float width);
  void SetProgressBarPos(int32_t id, double fraction);
  void StartProgressBarIndeterminate(int32_t id);
  void StopProgressBarIndeterminate(int32_t id);
  // List views (rows and data columns by number; see gui/controls/list_view.h).
  LViewRef CreateListViewDefault(int32_t id);
  LViewRef CreateListView(int32_t id, const LListFlags* flags);
  LViewRef CreateListViewAt(int32_t id, const LListFlags* flags, float x, float y, float width, float height);
  LCocoaListViewImpl* GetListView(int32_t id) const;
  void SetListViewColumns(int32_t id, const LVColDynamicGlobal* columns, const char* section);
  void SetListViewColumnsNoSave(int32_t id, const LVColDynamicGlobal* columns) {
    SetListViewColumns(id, columns, nullptr);
  }
  void DestroyListView(int32_t id);
  void DestroyListViewSaveColumns(int32_t id, const char* section);
  void ResizeListViewColumns(int32_t id, int count, int columnToStretch, int minWidthPixels);
  void SetListViewDefaultText(int32_t id, const char* text);
  void DeleteAllListViewRows(int32_t id);
  int AddListViewRow(int32_t id, const char* text, int image, uint64_t data);
  void SetListViewItemText(int32_t id, int row, int column, const char* text);
  char* GetListViewItemText(int32_t id, int row, int column, char* buffer) const;
  void SetListViewItemData(int32_t id, int row, uint64_t data);
  uint64_t GetListViewItemData(int32_t id, int row) const;
  int GetListViewRowCount(int32_t id) const;
  void SelectAllListViewRows(int32_t id);
  void DeselectAllListViewRows(int32_t id);
  void SelectListViewRow(int32_t id, int row);
  void SetListViewRowSelected(int32_t id, int row, bool selected);
  bool IsListViewRowSelected(int32_t id, int row) const;
  int GetListViewFirstSelected(int32_t id) const;
  int GetListViewSelection(int32_t id) const { return GetListViewFirstSelected(id); }
  int GetListViewSelectedCount(int32_t id) const;
  int FindListViewRow(int32_t id, int column, const char* text, int startRow) const;
  void DeleteListViewRowAt(int32_t id, LVSelectionIterator& iterator);
  void EnsureListViewRowVisible(int32_t id, int row);
  void SetListViewColumnWidth(int32_t id, int column, int widthPixels);
  // Widens a column so that every row's text in it shows whole.
  void FitListViewColumnToText(int32_t id, int column);
  void ShowListViewColumn(int32_t id, int column, bool show);
  void BeginListViewUpdate(int32_t id);
  void EndListViewUpdate(int32_t id);
  void SetListViewSelectionCommand(int32_t id, int32_t command);
  void SetListViewDoubleClickCommand(int32_t id, int32_t command);
  void SetRightClickCommand(int32_t id, int32_t command);
  void SetListViewBackgroundColor(int32_t id, const LGuiColor* colour);
  void RectPointsToPixels(const LPointRect& rect, int* x, int* y, int* width, int* height) const;

 protected:
  void LayoutDialogButtonRow(int32_t extraId, bool withExtra, int x, int y, int width, int height);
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
  // Whether the stored placement names the frame's corner (the window was
  // restored before it was shown) or the client area's.
  bool m_placedByFrame = true;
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
  // Made smaller to fit its controls once they are made (DoModalSized).
  bool m_shrinkToContents = false;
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
  // Creates the dialog at twice the given size (times the backing scale),
  // cut down to what its controls need once they are made (LWindow::
  // ShrinkToContents), and runs it.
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
