// Drawn scroll bars (an arrow at each end, a track and a thumb; arrows
// repeat while held: once at once, again after 0.5 s, then every 40 ms), the
// fill box of the corner between two bars, the separator line, and the
// scroll view that shows its children through a scrolled window.
//
// A bar scrolls nothing itself: every action is sent to its parent as
// OnCommand(bar id, 0); the parent reads the bar's state (0x10000103) and
// answers with the new position (0x0E000101).
#pragma once

#include "gui/paint/drawn/drawn_control.h"

enum : uint32_t {
  kLMsgScrollBarState = 0x10000103,
  kLMsgScrollBarSetPosition = 0x0E000101,
  kLMsgScrollBarContentLength = 0x1E000101,
  kLMsgGetYOffset = 0x0C000102,
  kLMsgGetXOffset = 0x0C000103,
  kLMsgSetYOffset = 0x0E000102,
  kLMsgSetXOffset = 0x0E000103,
  kLMsgScrollNotifier = 0x10000401,
  kLMsgWheelToChildrenFirst = 0x1A000102,
  kLMsgSetLineColour = 0x16000102,
};

enum : int32_t { kLDrawnRepeatTimer = 1 };

// Parts of a bar.
enum : int {
  kLScrollNone = 0,
  kLScrollThumb = 1,
  kLScrollBack = 2,
  kLScrollForward = 4,
  kLScrollTrackBefore = 6,
  kLScrollTrackAfter = 8,
};

struct LDrawnScrollBarState {
  int pressedPart;
  float contentLength;
  float barLength;
  float position;
  float fraction;
};
static_assert(sizeof(LDrawnScrollBarState) == 20, "the bar state is 20 bytes");

class LDrawnScrollBar : public LDrawnControl, public LDrawnTimerClient {
 public:
  LDrawnScrollBar(LDrawnControlContainer* parent, int32_t id, bool vertical);
  ~LDrawnScrollBar() override;
  void Paint(LPaintContext& context) override;
  int HandleMessage(LControlPropertyMessage message) override;
  int HandleEvent(LDrawnEvent event) override;
  void OnDrawnTimer(int32_t timerId) override;

  virtual void OnRepeatTick();
  virtual void OnPress(float x, float y);
  virtual void OnMouseMove(float x, float y);
  virtual void Layout();
  virtual void SetPosition(int position);

  float contentLength = 0;
  float thumbFraction = 1;
  float arrowSize = 0;
  float position = 0;
  float barLength = 0;
  float fraction = 0;
  float ratio = 1;
  bool canScrollBack = false;
  bool canScrollForward = true;
  int hoveredPart = 3;  // 0 thumb, 1 back arrow, 2 forward arrow, 3 none
  LDrawnRect backArrow, forwardArrow, thumb, thumbAtPress;
  float pressX = 0, pressY = 0;
  int pressedPart = kLScrollNone;

 protected:
  // A rectangle from start to end along the bar, across its whole width.
  LDrawnRect Along(float start, float end) const;
  float Start(const LDrawnRect& r) const { return m_vertical ? r.top : r.left; }
  float End(const LDrawnRect& r) const { return m_vertical ? r.bottom : r.right; }
  void InvalidateLocal(const LDrawnRect& r);
  void ArmRepeat(uint32_t ms);
  void Release();
  bool m_vertical;
};

class LDrawnVerticalScrollBar : public LDrawnScrollBar {
 public:
  LDrawnVerticalScrollBar(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& rect = LDrawnRect())
      : LDrawnScrollBar(parent, id, true) {
    this->rect = rect;
  }
};

class LDrawnHorizontalScrollBar : public LDrawnScrollBar {
 public:
  LDrawnHorizontalScrollBar(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& rect = LDrawnRect())
      : LDrawnScrollBar(parent, id, false) {
    this->rect = rect;
  }
};

class LDrawnFillBox : public LDrawnControl {
 public:
  LDrawnFillBox(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& rect);
  static LDrawnFillBox* Create(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& rect) {
    return LDrawnCreate<LDrawnFillBox>(parent, id, rect);
  }
  void Paint(LPaintContext& context) override;
};

// A horizontal line across the vertical middle, between two insets.
class LDrawnSeparator : public LDrawnFillBox {
 public:
  LDrawnSeparator(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& rect)
      : LDrawnFillBox(parent, id, rect) {}
  static LDrawnSeparator* Create(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& rect) {
    return LDrawnCreate<LDrawnSeparator>(parent, id, rect);
  }
  void Paint(LPaintContext& context) override;
  int HandleMessage(LControlPropertyMessage message) override;

  LGuiColor lineColour = LGuiColor::FromBytes(128, 128, 128);
  int leftInset = 0;
  int rightInset = 0;
};

class LDrawnScrollView : public LDrawnControlContainer {
 public:
  LDrawnScrollView(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& rect);
  ~LDrawnScrollView() override;
  static LDrawnScrollView* Create(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& rect) {
    return LDrawnCreate<LDrawnScrollView>(parent, id, rect);
  }
  void Paint(LPaintContext& context) override;
  int HandleMessage(LControlPropertyMessage message) override;
  int HandleEvent(LDrawnEvent event) override;
  void OnCreate() override;
  void OnDestroy() override;
  void InvalidateChildArea(const LDrawnRect& rect) override;
  void OnCommand(int32_t command, int32_t detail) override;
  void ScrollIntoView(int direction, int change, const LDrawnRect& rect) override;
  int GetScrollX() override { return parent->GetScrollX() + xOffset; }
  int GetScrollY() override { return parent->GetScrollY() + yOffset; }
  void OnIntegerHook(int value) override { verticalOffsetSettable = value != 0; }
  void ShowTooltipFor(int32_t childId, const char* text) override;
  void OnLayout() override;
  virtual float ChooseBars();
  virtual void ComputeContentRect();

  void UpdateBars();
  void SetYOffset(int value);
  void SetXOffset(int value);
  // The view's rectangle less the shown bars.
  LDrawnRect GetClientRect() const;
  float Thickness() { return static_cast<float>(CharsToPixelsX(3.0f)); }

  LDrawnRect contentRect;
  int extraBottom = 0;
  bool verticalShown = false;
  bool horizontalShown = false;
  LDrawnScrollBar* verticalBar = nullptr;
  LDrawnScrollBar* horizontalBar = nullptr;
  LDrawnFillBox* corner = nullptr;
  int xOffset = 0;
  int yOffset = 0;
  uint64_t verticalHandle = 0, horizontalHandle = 0, cornerHandle = 0;
  int lastScrollDirection = 0;
  int lastNotifyingChild = 0;
  bool wheelToChildrenFirst = false;
  bool verticalOffsetSettable = true;

 protected:
  void ApplyBarAction(bool vertical);
  int DeliverToBar(LDrawnScrollBar* bar, const LDrawnEvent& event);
  int DeliverToContent(const LDrawnEvent& event);
  bool BarsAlive() const;
  void ReleaseBars();
  float m_clientWidth = 0;
};
