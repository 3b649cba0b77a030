// Drawn controls: lightweight controls painted by the program inside one
// native view. LDrawnControl is the base, LDrawnControlContainer holds
// children (painting order = list order, last is topmost), and every control
// is named by a 64-bit handle into one table (LDrawnControlRegistry).
//
// Handles: the low 32 bits are the table index, the high 32 bits the slot's
// generation, which grows each time the slot is freed. Handle 0, a handle
// past the table's high-water mark and a handle whose generation no longer
// matches its slot read as the null control, so a stale handle can never
// reach a control that later took its slot.
//
// Coordinates are device pixels as floats; a control's rectangle is in its
// parent's content space. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/base/list.h"
#include "gui/paint/drawn/drawn_message.h"
#include "gui/paint/paint_context.h"
#include "gui/theme/theme_colours.h"

template <typename T>
struct LBoundingBox2T {
  T left = 0, top = 0, right = 0, bottom = 0;
  LBoundingBox2T() = default;
  LBoundingBox2T(T l, T t, T r, T b) : left(l), top(t), right(r), bottom(b) {}
  T Width() const { return right - left; }
  T Height() const { return bottom - top; }
  bool IsEmpty() const { return right - left <= 0 || bottom - top <= 0; }
  bool Contains(T x, T y) const { return x >= left && x <= right && y >= top && y <= bottom; }
  LBoundingBox2T Offset(T dx, T dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  LBoundingBox2T Union(const LBoundingBox2T& o) const {
    if (IsEmpty()) return o;
    if (o.IsEmpty()) return *this;
    return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
  }
  LBoundingBox2T Intersect(const LBoundingBox2T& o) const {
    return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
  }
  bool operator==(const LBoundingBox2T& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};
using LDrawnRect = LBoundingBox2T<float>;

// Message ids every drawn control knows (the controls' own are beside them).
enum : uint32_t {
  kLMsgSetCursor = 0x06000103,
  kLMsgReset = 0x06000102,
  kLMsgFocusLost = 0x06000401,
  kLMsgFocusGained = 0x06000402,
  kLMsgGetTooltipText = 0x08000401,
  kLMsgGetText = 0x08000402,
  kLMsgSetText = 0x0A000401,
  kLMsgSetTooltipText = 0x0A000402,
  kLMsgGetTextWidth = 0x0C000404,
  kLMsgSetHAlign = 0x0E000403,
  kLMsgSetVAlign = 0x0E000404,
  kLMsgSetWrap = 0x0E00040A,
  kLMsgSetTrimming = 0x0E00040B,
  kLMsgGetPreferredRect = 0x10000101,
  kLMsgGetBounds = 0x10000102,
  kLMsgGetHandle = 0x10000104,
  kLMsgGetFirstChild = 0x10000107,
  kLMsgGetLastChild = 0x10000108,
  kLMsgGetVisibleBounds = 0x10000109,
  kLMsgGetFocusedBounds = 0x1000010A,
  kLMsgToFocused = 0x1000010B,
  kLMsgGetWindow = 0x1000010C,
  kLMsgGetPaintControl = 0x1000010D,
  kLMsgGetFont = 0x10000402,
  kLMsgSetBounds = 0x12000101,
  kLMsgSetFont = 0x12000401,
  kLMsgSetBackground = 0x16000101,
  kLMsgSetSecondColour = 0x16000104,
  kLMsgSetStrongTextColour = 0x16000103,
  kLMsgSetTextColour = 0x16000402,
  kLMsgGetVisible = 0x18000101,
  kLMsgCanTakeFocus = 0x18000102,
  kLMsgWantsReturn = 0x18000105,
  kLMsgWantsTab = 0x18000106,
  kLMsgWantsArrows = 0x18000107,
  kLMsgHasTooltip = 0x18000401,
  kLMsgGetEnabled = 0x18000403,
  kLMsgIsTabStop = 0x18000404,
  kLMsgShowsFocusCue = 0x18000405,
  kLMsgSetVisible = 0x1A000101,
  kLMsgSetEnabled = 0x1A000405,
  kLMsgSetLineHeight = 0x1E000401,
  kLMsgGetLongText = 0x24000401,
  kLMsgSetLongText = 0x26000401,
};

// Command ids of dialogs.
enum : int32_t {
  kLDrawnOK = 0x6F6B2020,      // 'ok  '
  kLDrawnCancel = 0x6E6F7421,  // 'not!'
  kLDrawnHelp = 0x61686C70,    // 'ahlp'
};

// Timer ids of containers.
enum : int32_t { kLDrawnTooltipShowTimer = 1000, kLDrawnTooltipHideTimer = 1001 };

class LDrawnControl;
class LDrawnControlContainer;

// The clock of drawn controls' timers (tooltip, caret blink, scroll-bar
// repeat): one-shot timers by (client, id), re-armed by arming again. The
// default runs on the main event loop; tests install a manual one.
class LDrawnTimerClient {
 public:
  virtual ~LDrawnTimerClient();
  virtual void OnDrawnTimer(int32_t id) = 0;
};

class LDrawnClock {
 public:
  virtual ~LDrawnClock() = default;
  virtual void Arm(LDrawnTimerClient* client, int32_t id, uint32_t ms) = 0;
  virtual void Kill(LDrawnTimerClient* client, int32_t id) = 0;
  virtual bool IsArmed(LDrawnTimerClient* client, int32_t id) = 0;
  // Every timer of the client (it is going away).
  virtual void KillAll(LDrawnTimerClient* client) = 0;
};

// The clock in use; LDrawnSetClock(nullptr) returns to the event loop's.
LDrawnClock& LDrawnGetClock();
void LDrawnSetClock(LDrawnClock* clock);

// A clock that only moves when told: Advance fires, in time order, every
// timer due within the step (timers armed while firing included).
class LDrawnManualClock : public LDrawnClock {
 public:
  void Arm(LDrawnTimerClient* client, int32_t id, uint32_t ms) override;
  void Kill(LDrawnTimerClient* client, int32_t id) override;
  bool IsArmed(LDrawnTimerClient* client, int32_t id) override;
  void KillAll(LDrawnTimerClient* client) override;
  void Advance(uint64_t ms);
  uint64_t Now() const { return m_now; }

 private:
  uint64_t m_now = 0;
  std::map<std::pair<LDrawnTimerClient*, int32_t>, uint64_t> m_due;
};

class LDrawnControlRegistry {
 public:
  explicit LDrawnControlRegistry(uint32_t initialCapacity = 1024);
  ~LDrawnControlRegistry();
  LDrawnControlRegistry(const LDrawnControlRegistry&) = delete;
  LDrawnControlRegistry& operator=(const LDrawnControlRegistry&) = delete;

  // The one table of the program.
  static LDrawnControlRegistry& Get();

  uint64_t Allocate(LDrawnControl* control);
  // The slot becomes the null entry and its generation moves on.
  void Free(uint64_t handle);
  // The control of a handle; the null control for every handle that names
  // no living control.
  LDrawnControl* Lookup(uint64_t handle) const;
  uint32_t GetCapacity() const { return m_capacity; }
  uint32_t GetHighWater() const { return m_highWater; }

  static uint32_t IndexOf(uint64_t handle) { return static_cast<uint32_t>(handle); }

 private:
  struct Entry {
    LDrawnControl* control;
    uint32_t generation;
  };
  std::vector<Entry> m_entries;
  uint32_t m_next = 1;
  uint32_t m_highWater = 1;
  uint32_t m_searchStart = 1;
  uint32_t m_capacity;
};

class LDrawnControl {
 public:
  LDrawnControl(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& rect = LDrawnRect());
  virtual ~LDrawnControl();
  LDrawnControl(const LDrawnControl&) = delete;
  LDrawnControl& operator=(const LDrawnControl&) = delete;

  virtual void Paint(LPaintContext& context) = 0;
  virtual void NotifyCommand();
  virtual void NotifyCommand(int32_t detail);
  virtual int CharsToPixelsX(float chars);
  virtual int CharsToPixelsY(float chars);
  virtual float PointsToPixels(float points);
  virtual LDrawnRect GetScreenRect();
  virtual bool CaptureMouse(uint64_t handle);
  virtual bool ReleaseMouse();
  virtual bool HasMouseCapture(uint64_t handle);
  virtual void SetFocus(uint64_t handle, bool take);
  virtual int HandleMessage(LControlPropertyMessage message);
  virtual int HandleEvent(LDrawnEvent event);
  virtual void OnCreate() {}
  virtual void OnDestroy() {}
  virtual void Invalidate();
  virtual void InvalidateArea(const LDrawnRect& rectInParent);
  virtual void InvalidateUnclipped();
  virtual void InvalidateAreaUnclipped(const LDrawnRect& rectInParent);
  virtual void InvalidateChildArea(const LDrawnRect& rectInOwnSpace);
  virtual void InvalidateChildAreaUnclipped(const LDrawnRect& rectInOwnSpace);
  virtual bool IsContainer() const { return false; }
  virtual bool IsWindowHost() const { return false; }
  // A window host shows the cursor (a Qt::CursorShape) over its view.
  virtual void ApplyCursor(int shape) { (void)shape; }
  // Asks the nearest window host above to show the cursor.
  void SetHostCursor(int shape);

  // True for the null control and the root container.
  bool IsNullOrRoot() const;

  // Appends to the parent, registers, calls OnCreate (the factories' tail).
  void Register();

  LDrawnControl* next = nullptr;
  uint64_t handle = 0;
  LDrawnControlRegistry* registry = nullptr;
  LDrawnRect rect;
  int32_t id = 0;
  LDrawnControlContainer* parent = nullptr;
  bool hover = false;
  bool visible = true;
  LGuiColor background{0xff00, 0xff00, 0xff00};
  LGuiColor secondColour{0xff00, 0xff00, 0xff00};
};

// Builds a control of type T and makes it a child of parent (the factory of
// every drawn control).
template <typename T, typename... Args>
T* LDrawnCreate(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& rect, Args&&... args) {
  T* control = new T(parent, id, rect, static_cast<Args&&>(args)...);
  control->Register();
  return control;
}

class LDrawnControlContainer : public LDrawnControl, public LDrawnTimerClient {
 public:
  LDrawnControlContainer(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& rect = LDrawnRect());
  ~LDrawnControlContainer() override;

  void Paint(LPaintContext& context) override;
  bool CaptureMouse(uint64_t h) override;
  bool ReleaseMouse() override;
  bool HasMouseCapture(uint64_t h) override;
  int HandleMessage(LControlPropertyMessage message) override;
  int HandleEvent(LDrawnEvent event) override;
  void OnDestroy() override;
  void InvalidateChildArea(const LDrawnRect& rect) override;
  void InvalidateChildAreaUnclipped(const LDrawnRect& rect) override;
  bool IsContainer() const override { return true; }

  virtual void OnCommand(int32_t command, int32_t detail);
  virtual void ScrollIntoView(int direction, int change, const LDrawnRect& rect);
  virtual int GetScrollX();
  virtual int GetScrollY();
  virtual void OnIntegerHook(int value) { (void)value; }
  virtual void ShowTooltipFor(int32_t childId, const char* text);
  virtual void OnTimer(int32_t id);
  virtual void OnLayout() {}
  virtual int OnKeyDown(LDrawnEvent event);
  virtual void SetClipChildren(bool clip);

  void OnDrawnTimer(int32_t timerId) override { OnTimer(timerId); }

  // Delivers an event to a child by handle, holding deletions until the
  // outermost delivery returns.
  int DeliverEvent(uint64_t childHandle, LDrawnEvent event);
  // Removes a child: deleted now, or kept until the delivery ends.
  void DeleteChild(LDrawnControl* child);
  void DeleteChildren();
  // The first child with the id; its HandleMessage result, 0 without one.
  int SendControlMessage(int32_t childId, LControlPropertyMessage message);
  LDrawnControl* FindChild(int32_t childId) const;
  // The tooltip: text shown after the hover delay (at once when visible).
  void ShowTooltip(const char* text);
  void HideTooltip();
  // Shows the child's tooltip at (x, y) relative to the child for 5 s.
  void ShowTooltipTimed(int32_t childId, int x, int y);
  // Places the hidden tooltip by the mouse position and shows it.
  void PlaceAndShowTooltip();
  // Keyboard focus traversal from the focused control (LDrawnMoveFocus):
  // 1 when the focus moved.
  int TraverseFocus(bool forward, bool arrowMode);
  LDrawnControl* GetTooltip() const;
  LDrawnControl* GetFocused() const;

  // What the layout tables ask of their window.
  float GetCharWidthPixels() { return static_cast<float>(CharsToPixelsX(1.0f)); }
  float GetCharHeightPixels() { return static_cast<float>(CharsToPixelsY(1.0f)); }
  void MoveControl(int32_t childId, int x, int y, int width, int height);
  void ShowControl(int32_t childId, bool show);

  LList<LDrawnControl> children;
  LList<LDrawnControl> doomed;
  int deliveryDepth = 0;
  uint64_t captureHandle = 0;
  bool captured = false;
  uint64_t focusHandle = 0;
  bool focusCue = false;
  int lineStep = 20;
  bool clipChildren = true;
  int32_t tooltipOwnerId = -1;
  uint64_t tooltipHandle = 0;
  int mouseX = 0, mouseY = 0;

 protected:
  void PlaceTooltip(LDrawnControl* tooltip);
  LDrawnRect FitTooltip(LDrawnRect r);
  void FlushDoomed();
  void DeleteNow(LDrawnControl* child, LDrawnRect* area);
  int HoverTrack(const LDrawnEvent& event, int x, int y);
};

// Walks up from a control to the first ancestor that answers the window
// query.
class LWindow;
LWindow* LDrawnGetOwnerWindow(LDrawnControl* control);
// A dialog's tooltip for its child: at (x, y) relative to the child, hidden
// after 5 s; and the placing of a hidden tooltip by the mouse position.
inline void LDrawnDialogShowTooltipFor(LDrawnControlContainer* dialog, int32_t childId, int x, int y) {
  dialog->ShowTooltipTimed(childId, x, y);
}
inline void LDrawnDialogPlaceTooltip(LDrawnControlContainer* dialog) { dialog->PlaceAndShowTooltip(); }
LDrawnControl* LDrawnNullControl();
LDrawnControlContainer* LDrawnRootContainer();
// The handle of a control's parent; 0 for the null control, the root and a
// control whose parent is the root.
uint64_t LDrawnParentHandle(uint64_t handle);

// Keyboard focus traversal (Tab: forward, wrapping; arrows: no wrap, tab
// stops only). Returns true when the focus moved.
bool LDrawnMoveFocus(LDrawnControlContainer* dialog, bool forward, bool arrowMode);
uint64_t LDrawnNextFocusCandidate(uint64_t& current, bool noWrap);
uint64_t LDrawnPreviousFocusCandidate(uint64_t& current, bool noWrap);
uint64_t LDrawnFirstFocusCandidate(uint64_t handle);
uint64_t LDrawnLastFocusCandidate(uint64_t handle);
uint64_t LDrawnNextSiblingHandle(uint64_t handle);
uint64_t LDrawnPreviousSiblingHandle(uint64_t handle);

// Message helpers.
bool LDrawnAskBool(LDrawnControl* control, uint32_t id, bool fallback = false);
bool LDrawnGetBounds(LDrawnControl* control, LDrawnRect& out);
int LDrawnSetBounds(LDrawnControl* control, const LDrawnRect& r);
uint64_t LDrawnAskHandle(LDrawnControl* control, uint32_t id);

// Theme colours of the drawn controls: the theme's (gui/theme/theme_colours.h)
// and these greys of the same setting.
LGuiColor LDrawnThemeGrey(int light, int dark);
LGuiColor LGetThemeEditDisabledColor();
LGuiColor LGetThemeScrollBorderColor();
LGuiColor LGetThemeControlFaceColor();
LGuiColor LGetThemeStrongTextColor();
LGuiColor LGetThemeControlShadowColor();
LGuiColor LGetThemePlaceholderColor();
