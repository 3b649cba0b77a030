/*
 * Implements the tree of drawn controls with its timers, handles, event routing, repainting and
 * focus walk. A container picks the child for an event by position, capture or focus and delivers
 * it in the child's coordinates, while commands and invalidated areas travel from child to parent.
 * Children are reached through handles; a stale handle resolves to a shared null control instead
 * of a null pointer. A child deleted during a delivery waits on the doomed list until the
 * outermost delivery of its container ends. The root container is its own parent, so upward walks
 * must stop at IsNullOrRoot.
 */
#include "gui/paint/drawn/drawn_control.h"

#include <QObject>
#include <QTimer>
#include <cmath>

// ---------------------------------------------------------------------------
// Clocks

LDrawnTimerClient::~LDrawnTimerClient() { LDrawnGetClock().KillAll(this); }

namespace {

// Keeps one single-shot QTimer for each armed pair of client and id. An entry lives exactly as
// long as its timer is armed, which is why IsArmed is a plain lookup.
class EventLoopClock : public LDrawnClock {
 public:
  void Arm(LDrawnTimerClient* client, int32_t id, uint32_t ms) override {
    // A missing entry is created here as a null pointer and filled below; an existing one is
    // reused, so arming again restarts the delay.
    QTimer*& timer = m_timers[{client, id}];
    if (!timer) {
      timer = new QTimer();
      timer->setSingleShot(true);
      QObject::connect(timer, &QTimer::timeout, [this, client, id] {
        // The entry goes before the client is called, so that the client may arm the same id again
        // from OnDrawnTimer without having the new timer removed.
        Kill(client, id);
        client->OnDrawnTimer(id);
      });
    }
    timer->start(static_cast<int>(ms));
  }
  void Kill(LDrawnTimerClient* client, int32_t id) override {
    auto it = m_timers.find({client, id});
    if (it == m_timers.end()) return;
    // Kill may run inside this timer's own timeout handler, so the object must survive until
    // control is back in the event loop; a direct delete would destroy the running handler and its
    // captures.
    it->second->deleteLater();
    it->second->stop();
    m_timers.erase(it);
  }
  bool IsArmed(LDrawnTimerClient* client, int32_t id) override { return m_timers.count({client, id}) != 0; }
  void KillAll(LDrawnTimerClient* client) override {
    // The map is ordered by client and then by id, so the client's timers lie side by side,
    // starting at the lowest possible id.
    for (auto it = m_timers.lower_bound({client, INT32_MIN}); it != m_timers.end() && it->first.first == client;) {
      it->second->stop();
      it->second->deleteLater();
      it = m_timers.erase(it);
    }
  }

 private:
  std::map<std::pair<LDrawnTimerClient*, int32_t>, QTimer*> m_timers;
};

LDrawnClock* g_clock = nullptr;

}  // namespace

LDrawnClock& LDrawnGetClock() {
  // Created on first use and never deleted, so controls destroyed late in the program can still
  // cancel their timers.
  static EventLoopClock* eventLoop = new EventLoopClock();
  return g_clock ? *g_clock : *eventLoop;
}

// The clock is not owned, and null brings back the event loop clock. Timers already armed stay
// with the clock they were armed on.
void LDrawnSetClock(LDrawnClock* clock) { g_clock = clock; }

void LDrawnManualClock::Arm(LDrawnTimerClient* client, int32_t id, uint32_t ms) { m_due[{client, id}] = m_now + ms; }

void LDrawnManualClock::Kill(LDrawnTimerClient* client, int32_t id) { m_due.erase({client, id}); }

bool LDrawnManualClock::IsArmed(LDrawnTimerClient* client, int32_t id) { return m_due.count({client, id}) != 0; }

void LDrawnManualClock::KillAll(LDrawnTimerClient* client) {
  for (auto it = m_due.begin(); it != m_due.end();) it = it->first.first == client ? m_due.erase(it) : std::next(it);
}

// Fires the due timers in order of time, with m_now set to each one's due time while its client
// runs. If a timer due at 500 arms another for 300 ms, Advance(1000) from 0 fires that one at 800
// and ends at 1000. A client that keeps arming with 0 ms would keep this from returning.
void LDrawnManualClock::Advance(uint64_t ms) {
  const uint64_t end = m_now + ms;
  for (;;) {
    // The search starts afresh in each round, because the client may have armed or killed timers
    // and made iterators invalid. Of two timers due together, the first in map order wins.
    auto first = m_due.end();
    for (auto it = m_due.begin(); it != m_due.end(); ++it)
      if (it->second <= end && (first == m_due.end() || it->second < first->second)) first = it;
    if (first == m_due.end()) break;
    // Client and id are copied out before the entry they come from is erased.
    const auto [client, id] = first->first;
    m_now = first->second;
    m_due.erase(first);
    client->OnDrawnTimer(id);
  }
  m_now = end;
}

// ---------------------------------------------------------------------------
// The null control and the root container

namespace {

// The target of lookups that fail. It is one shared object, so callers test for it with
// IsNullOrRoot before they change or address a control.
class NullControl : public LDrawnControl {
 public:
  explicit NullControl(LDrawnControlContainer* root) : LDrawnControl(root, 0) {}
  void Paint(LPaintContext&) override {}
  void Invalidate() override {}
  void InvalidateChildArea(const LDrawnRect&) override {}
};

// Ends the parent chain by being its own parent. The overrides cut off calls that the base classes
// would pass to the parent without end, so a new method that forwards to the parent needs an
// override here as well.
class RootContainer : public LDrawnControlContainer {
 public:
  RootContainer() : LDrawnControlContainer(nullptr, 0) { parent = this; }
  LDrawnRect GetScreenRect() override { return LDrawnRect(); }
  void Invalidate() override {}
  void InvalidateChildArea(const LDrawnRect&) override {}
  void InvalidateChildAreaUnclipped(const LDrawnRect&) override {}
  void OnCommand(int32_t, int32_t) override {}
  int CharsToPixelsX(float) override { return 0; }
  int CharsToPixelsY(float) override { return 0; }
  float PointsToPixels(float) override { return 0; }
  bool CaptureMouse(uint64_t) override { return false; }
  bool ReleaseMouse() override { return false; }
  bool HasMouseCapture(uint64_t) override { return false; }
  void SetFocus(uint64_t, bool) override {}
  void ScrollIntoView(int, int, const LDrawnRect&) override {}
  int GetScrollX() override { return 0; }
  int GetScrollY() override { return 0; }
  void SetClipChildren(bool clip) override { clipChildren = clip; }
};

}  // namespace

LDrawnControlContainer* LDrawnRootContainer() {
  static RootContainer* root = new RootContainer();
  return root;
}

LDrawnControl* LDrawnNullControl() {
  static NullControl* null = new NullControl(LDrawnRootContainer());
  return null;
}

// ---------------------------------------------------------------------------
// Handle table

LDrawnControlRegistry::LDrawnControlRegistry(uint32_t initialCapacity)
    : m_entries(initialCapacity, Entry{nullptr, 0}), m_capacity(initialCapacity) {}

LDrawnControlRegistry::~LDrawnControlRegistry() = default;

LDrawnControlRegistry& LDrawnControlRegistry::Get() {
  static LDrawnControlRegistry* registry = new LDrawnControlRegistry();
  return *registry;
}

// Returns the slot index in the low 32 bits and the slot's generation above it: generation 2 in
// slot 5 gives 0x0000000200000005. Unused slots are taken before freed ones, which puts off the
// reuse of an index until the table is full. Index 0 is kept free, since it means that no slot was
// found and a handle of 0 means no control.
uint64_t LDrawnControlRegistry::Allocate(LDrawnControl* control) {
  uint32_t index = 0;
  if (m_next < m_capacity) {
    index = m_next;
  } else {
    // In a full table the search runs upward from the last reused slot, then over the slots below
    // it. If neither finds a free one the table doubles: 4 entries become 8, and the new control
    // gets index 4.
    for (uint32_t i = m_searchStart; i < m_highWater && !index; ++i)
      if (!m_entries[i].control) index = i;
    if (!index && m_searchStart >= 2)
      for (uint32_t i = 1; i < m_searchStart && !index; ++i)
        if (!m_entries[i].control) index = i;
    if (index) {
      m_searchStart = index;
    } else {
      index = m_capacity;
      m_capacity *= 2;
      m_entries.resize(m_capacity, Entry{nullptr, 0});
    }
  }
  m_entries[index].control = control;
  if (index > m_highWater) m_highWater = index;
  m_next = m_highWater + 1;
  return (static_cast<uint64_t>(m_entries[index].generation) << 32) | index;
}

// Raising the generation makes every older handle to the slot fail in Lookup, even after the slot
// has a new control. A handle that is stale or already freed is ignored.
void LDrawnControlRegistry::Free(uint64_t handle) {
  const uint32_t index = IndexOf(handle);
  if (index == 0 || index > m_highWater) return;
  Entry& entry = m_entries[index];
  if (entry.generation != static_cast<uint32_t>(handle >> 32) || !entry.control) return;
  entry.control = nullptr;
  ++entry.generation;
}

// Never returns a null pointer, so callers have to test the result with IsNullOrRoot. A slot in
// use counts only if its generation matches the handle's.
LDrawnControl* LDrawnControlRegistry::Lookup(uint64_t handle) const {
  const uint32_t index = IndexOf(handle);
  if (index == 0 || index > m_highWater) return LDrawnNullControl();
  const Entry& entry = m_entries[index];
  if (!entry.control || entry.generation != static_cast<uint32_t>(handle >> 32)) return LDrawnNullControl();
  return entry.control;
}

// ---------------------------------------------------------------------------
// Helpers

bool LDrawnAskBool(LDrawnControl* control, uint32_t id, bool fallback) {
  // Starting from the fallback covers a control that reports the message as handled but writes no
  // answer.
  bool answer = fallback;
  if (!control) return fallback;
  if (control->HandleMessage(LControlPropertyMessage(id, &answer)) != kLMsgHandled) return fallback;
  return answer;
}

bool LDrawnGetBounds(LDrawnControl* control, LDrawnRect& out) {
  return control && control->HandleMessage(LControlPropertyMessage(kLMsgGetBounds, &out, sizeof out)) == kLMsgHandled;
}

int LDrawnSetBounds(LDrawnControl* control, const LDrawnRect& r) {
  LDrawnRect copy = r;
  return control->HandleMessage(LControlPropertyMessage(kLMsgSetBounds, &copy, sizeof copy));
}

// Gives 0 when the control does not handle the question, as with a control without children asked
// for its first child; the focus walk ends its loop on that.
uint64_t LDrawnAskHandle(LDrawnControl* control, uint32_t id) {
  uint64_t h = 0;
  if (control->HandleMessage(LControlPropertyMessage(id, &h, sizeof h)) != kLMsgHandled) return 0;
  return h;
}

static LDrawnControl* Lookup(uint64_t h) { return LDrawnControlRegistry::Get().Lookup(h); }

// ---------------------------------------------------------------------------
// LDrawnControl

LDrawnControl::LDrawnControl(LDrawnControlContainer* parentContainer, int32_t controlId, const LDrawnRect& r)
    : rect(r), id(controlId), parent(parentContainer) {}

LDrawnControl::~LDrawnControl() {
  // DeleteNow has already freed the handle, so the lookup then yields the null control and nothing
  // is freed twice. This catches controls destroyed in another way.
  if (registry && handle && registry->Lookup(handle) == this) registry->Free(handle);
}

bool LDrawnControl::IsNullOrRoot() const { return this == LDrawnNullControl() || this == LDrawnRootContainer(); }

// Separate from the constructor because OnCreate is virtual and must run on the finished object.
// The link to the parent and the handle come first, so OnCreate can use both. Being added at the
// tail puts the control above its earlier siblings.
void LDrawnControl::Register() {
  parent->children.AddTail(this);
  registry = &LDrawnControlRegistry::Get();
  handle = registry->Allocate(this);
  OnCreate();
}

// Climbs from this control to the nearest window host and sets the cursor there; without one
// nothing happens.
void LDrawnControl::SetHostCursor(int shape) {
  for (LDrawnControl* c = this; !c->IsNullOrRoot(); c = c->parent)
    if (c->IsWindowHost()) {
      c->ApplyCursor(shape);
      return;
    }
}

void LDrawnControl::NotifyCommand() { parent->OnCommand(id, 0); }
void LDrawnControl::NotifyCommand(int32_t detail) { parent->OnCommand(id, detail); }
int LDrawnControl::CharsToPixelsX(float chars) { return parent->CharsToPixelsX(chars); }
int LDrawnControl::CharsToPixelsY(float chars) { return parent->CharsToPixelsY(chars); }
float LDrawnControl::PointsToPixels(float points) { return parent->PointsToPixels(points); }

// The rectangle is relative to the parent, so the offsets of the ancestors add up on the way.
LDrawnRect LDrawnControl::GetScreenRect() {
  const LDrawnRect p = parent->GetScreenRect();
  return rect.Offset(p.left, p.top);
}

bool LDrawnControl::CaptureMouse(uint64_t h) { return parent->CaptureMouse(h); }
bool LDrawnControl::ReleaseMouse() { return parent->ReleaseMouse(); }
bool LDrawnControl::HasMouseCapture(uint64_t h) { return parent->HasMouseCapture(h); }
void LDrawnControl::SetFocus(uint64_t h, bool take) { parent->SetFocus(h, take); }

int LDrawnControl::HandleMessage(LControlPropertyMessage m) {
  switch (m.id) {
    case kLMsgSetCursor:
      SetHostCursor(0);  // the arrow
      return kLMsgHandled;
    case kLMsgGetBounds:
    case kLMsgGetVisibleBounds: {
      // The visible bounds are answered with their own result code, even when no block was
      // supplied, so a caller must not wait for kLMsgHandled.
      const int ok = m.id == kLMsgGetBounds ? kLMsgHandled : kLMsgVisibleBounds;
      LDrawnRect* out = m.GetBlock<LDrawnRect>(kLMsgBlockOut);
      if (!out) return m.id == kLMsgGetBounds ? kLMsgMalformed : kLMsgVisibleBounds;
      *out = rect;
      return ok;
    }
    case kLMsgGetHandle: {
      uint64_t* out = m.GetBlock<uint64_t>(kLMsgBlockOut);
      if (!out) return kLMsgMalformed;
      *out = handle;
      return kLMsgHandled;
    }
    case kLMsgSetBounds: {
      const LDrawnRect* in = m.GetBlock<LDrawnRect>(kLMsgBlockIn);
      if (!in) return kLMsgMalformed;
      if (*in == rect) return kLMsgHandled;
      // The old place is invalidated before the rectangle changes and the new one after it;
      // without the first call the old picture would stay behind. Equal bounds have returned above
      // without a repaint.
      if (!rect.IsEmpty()) Invalidate();
      rect = *in;
      if (!rect.IsEmpty()) Invalidate();
      return kLMsgHandled;
    }
    case kLMsgSetBackground:
      background = m.GetColor();
      Invalidate();
      return kLMsgHandled;
    case kLMsgSetSecondColour:
      secondColour = m.GetColor();
      return kLMsgHandled;
    case kLMsgGetVisible:
      m.PutBool(visible);
      return kLMsgHandled;
    case kLMsgHasTooltip:
      m.PutBool(false);
      return kLMsgHandled;
    case kLMsgSetVisible: {
      const bool v = m.GetBool();
      // Repaints on a real change only, and on hiding too, so that what lies beneath appears.
      if (v != visible) {
        visible = v;
        Invalidate();
      }
      return kLMsgHandled;
    }
    default:
      return kLMsgNotHandled;
  }
}

int LDrawnControl::HandleEvent(LDrawnEvent event) {
  (void)event;
  return 0;
}

void LDrawnControl::Invalidate() { parent->InvalidateChildArea(rect); }

// Takes an area in the parent's coordinates, unlike InvalidateChildArea, which expects it relative
// to this control and shifts it.
void LDrawnControl::InvalidateArea(const LDrawnRect& r) {
  if (!parent->IsNullOrRoot()) parent->InvalidateChildArea(r);
}

void LDrawnControl::InvalidateUnclipped() { parent->InvalidateChildAreaUnclipped(rect); }
void LDrawnControl::InvalidateAreaUnclipped(const LDrawnRect& r) { parent->InvalidateChildAreaUnclipped(r); }
void LDrawnControl::InvalidateChildArea(const LDrawnRect& r) {
  parent->InvalidateChildArea(r.Offset(rect.left, rect.top));
}
void LDrawnControl::InvalidateChildAreaUnclipped(const LDrawnRect& r) { InvalidateChildArea(r); }

// ---------------------------------------------------------------------------
// LDrawnControlContainer

LDrawnControlContainer::LDrawnControlContainer(LDrawnControlContainer* parentContainer, int32_t controlId,
                                               const LDrawnRect& r)
    : LDrawnControl(parentContainer, controlId, r) {}

LDrawnControlContainer::~LDrawnControlContainer() {
  LDrawnGetClock().KillAll(this);
  // Both lists own their children, including those whose deletion was put off. The head moves on
  // before the delete because next is gone afterwards, and the null area means that nothing is
  // repainted.
  for (LList<LDrawnControl>* list : {&children, &doomed})
    while (LDrawnControl* child = list->head) {
      list->head = child->next;
      DeleteNow(child, nullptr);
    }
}

// Moves the origin to the container's corner so that children paint with their own rectangles, and
// undoes this at the end for the controls painted next. Children are painted in list order, later
// ones on top.
void LDrawnControlContainer::Paint(LPaintContext& ctx) {
  ctx.Translate(rect.left, rect.top);
  const QRectF savedRect = ctx.paintRect;
  const QRectF area = savedRect.translated(-rect.left, -rect.top);
  // Rounded outward so that partly covered pixels are painted in full: 10.4 to 20.6 becomes 10 to
  // 21.
  ctx.paintRect = QRectF(QPointF(std::floor(area.left()), std::floor(area.top())),
                         QPointF(std::ceil(area.right()), std::ceil(area.bottom())));
  const LDrawnRect dirty(ctx.paintRect.left(), ctx.paintRect.top(), ctx.paintRect.right(), ctx.paintRect.bottom());
  LDrawnControl* tooltip = GetTooltip();
  for (LDrawnControl* child = children.head; child; child = child->next) {
    // The tooltip is left for the end, where it is painted over all siblings and without the clip
    // of the loop.
    if (!child->visible || child == tooltip) continue;
    // Without clipping a child may draw beyond its rectangle, so that rectangle cannot be used to
    // skip it.
    if (!clipChildren) {
      child->Paint(ctx);
      continue;
    }
    const LDrawnRect& c = child->rect;
    if (c.right < dirty.left || c.left > dirty.right || c.bottom < dirty.top || c.top > dirty.bottom) continue;
    const LDrawnRect clip = c.Intersect(dirty);
    // Saved for each child, so that one child's clip does not narrow the next one's.
    ctx.SaveState();
    ctx.ClipToRect(clip.left, clip.top, clip.Width(), clip.Height());
    child->Paint(ctx);
    ctx.RestoreState();
  }
  if (!tooltip->IsNullOrRoot() && tooltip->visible) tooltip->Paint(ctx);
  ctx.paintRect = savedRect;
  ctx.Translate(-rect.left, -rect.top);
}

// Each level records which child has the capture and asks its own parent to capture for the
// container, so an event can follow the recorded handles down again.
bool LDrawnControlContainer::CaptureMouse(uint64_t h) {
  captureHandle = h;
  captured = true;
  return parent->CaptureMouse(handle);
}

bool LDrawnControlContainer::ReleaseMouse() {
  // Without a capture of its own the container leaves the parent alone, since the parent may hold
  // one for another child.
  if (!captured) return false;
  captureHandle = 0;
  captured = false;
  return parent->ReleaseMouse();
}

bool LDrawnControlContainer::HasMouseCapture(uint64_t h) { return captured && captureHandle == h; }

int LDrawnControlContainer::HandleMessage(LControlPropertyMessage m) {
  switch (m.id) {
    case kLMsgGetFirstChild:
    case kLMsgGetLastChild: {
      uint64_t* out = m.GetBlock<uint64_t>(kLMsgBlockOut);
      if (!out) return kLMsgBadChildRequest;
      LDrawnControl* pick = children.head;
      if (m.id == kLMsgGetLastChild)
        for (LDrawnControl* c = children.head; c; c = c->next) pick = c;
      *out = pick ? pick->handle : 0;
      return kLMsgHandled;
    }
    case kLMsgGetFocusedBounds: {
      LDrawnControl* focused = GetFocused();
      LDrawnRect* out = m.GetBlock<LDrawnRect>(kLMsgBlockOut);
      // Without a focused control the message still counts as handled and the block stays as it
      // was, so the sender should fill it beforehand.
      if (focused->IsNullOrRoot() || !out) return kLMsgHandled;
      *out = focused->rect;
      return kLMsgHandled;
    }
    case kLMsgToFocused: {
      LDrawnControl* focused = GetFocused();
      return focused->IsNullOrRoot() ? 0 : focused->HandleMessage(m);
    }
    case kLMsgSetBounds: {
      const float w = rect.Width(), h = rect.Height();
      const int result = LDrawnControl::HandleMessage(m);
      // Children are placed relative to the container, so a mere move needs no new layout.
      if (result == kLMsgHandled && (rect.Width() != w || rect.Height() != h)) OnLayout();
      return result;
    }
    case kLMsgSetEnabled:
      for (LDrawnControl* c = children.head; c; c = c->next) c->HandleMessage(m);
      return kLMsgHandled;
    default:
      return LDrawnControl::HandleMessage(m);
  }
}

// Counts nested deliveries so that a handler may delete its own control or a sibling while still
// running. Deleted children stay on the doomed list until the count is back at 0, and nothing may
// use the child after the flush. A handle that no longer resolves gives kLMsgMalformed.
int LDrawnControlContainer::DeliverEvent(uint64_t childHandle, LDrawnEvent event) {
  if (!childHandle) return 0;
  ++deliveryDepth;
  LDrawnControl* child = Lookup(childHandle);
  const int result = child->IsNullOrRoot() ? kLMsgMalformed : child->HandleEvent(event);
  --deliveryDepth;
  if (deliveryDepth == 0 && !doomed.IsEmpty()) FlushDoomed();
  return result;
}

// Updates hover flags, cursor and tooltip for a move, then passes the move to the child under the
// pointer. Of overlapping children the last in the list is the candidate, as it is painted on top.
int LDrawnControlContainer::HoverTrack(const LDrawnEvent& event, int x, int y) {
  LDrawnControl* tooltip = GetTooltip();
  LDrawnControl* candidate = nullptr;
  bool someoneLeft = false;
  int scratch[3];
  for (LDrawnControl* c = children.head; c; c = c->next) {
    if (c == tooltip) continue;
    if (c->visible && c->rect.Contains(static_cast<float>(x), static_cast<float>(y))) {
      candidate = c;
    } else if (c->hover) {
      // The flag is cleared before the event, so the child sees its new state when it reacts.
      c->hover = false;
      someoneLeft = true;
      DeliverEvent(c->handle, LDrawnEvent(kLEvMouseLeave));
      if (c->id == tooltipOwnerId) HideTooltip();
    }
  }
  int result = 0;
  if (candidate) {
    const int dx = -static_cast<int>(candidate->rect.left), dy = -static_cast<int>(candidate->rect.top);
    if (!candidate->hover) {
      candidate->hover = true;
      candidate->HandleMessage(LControlPropertyMessage(kLMsgSetCursor, 0));
      // The delayed tooltip is arranged before the enter event, so a child that shows its tooltip
      // at once on entering has the last word.
      if (LDrawnAskBool(candidate, kLMsgHasTooltip)) {
        char text[260] = {};
        candidate->HandleMessage(LControlPropertyMessage(kLMsgGetTooltipText, text));
        ShowTooltip(text);
        tooltipOwnerId = candidate->id;
      }
      DeliverEvent(candidate->handle, LDrawnPointEvent(kLEvMouseEnter, x + dx, y + dy));
    }
    result = DeliverEvent(candidate->handle, LDrawnOffsetEvent(event, dx, dy, scratch));
  } else if (someoneLeft) {
    // The pointer went from a child to empty ground, so a cursor set for that child must be reset.
    HandleMessage(LControlPropertyMessage(kLMsgSetCursor, 0));
  }
  // Kept for the tooltip, which is placed from this position when its timer fires later.
  mouseX = x, mouseY = y;
  return result;
}

// Routes by kind: a leave goes to the children still marked as hovered, keys go to the focus, and
// mouse events go to the capture or to the child at the point. A return of 0 means that nobody
// took the event.
int LDrawnControlContainer::HandleEvent(LDrawnEvent event) {
  int scratch[3];
  if (event.id == kLEvMouseLeave) {
    for (LDrawnControl* c = children.head; c; c = c->next)
      if (c->hover) {
        c->hover = false;
        DeliverEvent(c->handle, event);
      }
    HideTooltip();
    return kLMsgHandled;
  }
  if (LDrawnIsKeyEvent(event.id)) return OnKeyDown(event);
  if (!LDrawnIsMouseEvent(event.id)) return 0;
  // A child with the capture gets mouse events wherever they happen, and hover tracking rests
  // meanwhile. If the container captured for itself, normal hit testing goes on.
  if (captured && captureHandle != handle) {
    LDrawnControl* child = Lookup(captureHandle);
    return DeliverEvent(captureHandle, LDrawnOffsetEvent(event, -static_cast<int>(child->rect.left),
                                                         -static_cast<int>(child->rect.top), scratch));
  }
  int x, y;
  LDrawnGetEventPoint(event, x, y);
  if (event.id == kLEvMouseMove) return HoverTrack(event, x, y);
  LDrawnControl* target = nullptr;
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  // No early exit: the last match is the topmost child.
  for (LDrawnControl* c = children.head; c; c = c->next)
    if (c->visible && c->rect.Contains(fx, fy)) target = c;
  if (!target) {
    // A near miss goes to the closest visible child within half a character, compared as squares.
    // With a half of 4 the limit is 16: a point 3 right of and 2 below a child gives 9 + 4 = 13
    // and hits, while 3 and 3 give 18 and miss.
    const float half = static_cast<float>(CharsToPixelsX(0.5f));
    float best = half * half;
    for (LDrawnControl* c = children.head; c; c = c->next) {
      if (!c->visible) continue;
      const float dx = fx < c->rect.left ? c->rect.left - fx : (fx > c->rect.right ? fx - c->rect.right : 0);
      const float dy = fy < c->rect.top ? c->rect.top - fy : (fy > c->rect.bottom ? fy - c->rect.bottom : 0);
      const float d = dx * dx + dy * dy;
      if (d <= best) best = d, target = c;
    }
  }
  if (!target) return 0;
  return DeliverEvent(target->handle, LDrawnOffsetEvent(event, -static_cast<int>(target->rect.left),
                                                        -static_cast<int>(target->rect.top), scratch));
}

// The child must already be off its list. Its handle is freed before OnDestroy, so lookups made
// from there on no longer find it.
void LDrawnControlContainer::DeleteNow(LDrawnControl* child, LDrawnRect* area) {
  if (area && child->visible && !child->rect.IsEmpty()) *area = area->Union(child->rect);
  if (child->registry) child->registry->Free(child->handle);
  child->OnDestroy();
  delete child;
}

void LDrawnControlContainer::DeleteChild(LDrawnControl* child) {
  // A child not in the list is ignored, which includes one already doomed, so a second call during
  // the same delivery does no harm.
  if (!children.Remove(child)) return;
  if (deliveryDepth > 0) {
    // Off the children list it is no longer painted or hit, but its handle stays valid until the
    // flush.
    doomed.AddTail(child);
    return;
  }
  LDrawnRect area;
  DeleteNow(child, &area);
  // Child rectangles are relative to this container while InvalidateArea expects the parent's
  // coordinates, hence the shift.
  if (!area.IsEmpty()) InvalidateArea(area.Offset(rect.left, rect.top));
}

// Outside a delivery the children go at once and no repaint is asked for, so the caller has to
// invalidate, as OnDestroy does. Doomed children are repainted by the flush.
void LDrawnControlContainer::DeleteChildren() {
  if (deliveryDepth > 0) {
    while (LDrawnControl* child = children.head) {
      children.head = child->next;
      doomed.AddTail(child);
    }
    return;
  }
  while (LDrawnControl* child = children.head) {
    children.head = child->next;
    DeleteNow(child, nullptr);
  }
}

void LDrawnControlContainer::FlushDoomed() {
  LDrawnRect area;
  while (LDrawnControl* child = doomed.head) {
    doomed.head = child->next;
    DeleteNow(child, &area);
  }
  if (!area.IsEmpty()) InvalidateArea(area.Offset(rect.left, rect.top));
}

void LDrawnControlContainer::OnDestroy() {
  // The tooltip is hidden and its handle dropped before the children go, because it may be one of
  // them; the pending show timer is killed along with it.
  HideTooltip();
  tooltipHandle = 0;
  DeleteChildren();
  Invalidate();
}

void LDrawnControlContainer::InvalidateChildArea(const LDrawnRect& r) {
  if (r.IsEmpty()) return;
  LDrawnRect moved = r.Offset(rect.left, rect.top);
  // A container from 10 to 110 gets the child area 90 to 130, which becomes 100 to 140 in the
  // parent and is cut to 100 to 110.
  if (clipChildren) {
    if (moved.right < rect.left || moved.left > rect.right || moved.bottom < rect.top || moved.top > rect.bottom)
      return;
    moved = moved.Intersect(rect);
  }
  parent->InvalidateChildArea(moved);
}

void LDrawnControlContainer::InvalidateChildAreaUnclipped(const LDrawnRect& r) {
  // Skips the clip at this level only; a clipping parent still cuts the area to its own rectangle.
  parent->InvalidateChildArea(r.Offset(rect.left, rect.top));
}

void LDrawnControlContainer::OnCommand(int32_t command, int32_t detail) { parent->OnCommand(command, detail); }

void LDrawnControlContainer::ScrollIntoView(int direction, int change, const LDrawnRect& r) {
  parent->ScrollIntoView(direction, change, r.Offset(parent->rect.left, parent->rect.top));
}

int LDrawnControlContainer::GetScrollX() { return parent->GetScrollX(); }
int LDrawnControlContainer::GetScrollY() { return parent->GetScrollY(); }

void LDrawnControlContainer::SetClipChildren(bool clip) {
  clipChildren = clip;
  // Passed up because an ancestor that still clips would cut off the child as well. The setting
  // therefore changes the whole chain, not just this container.
  parent->SetClipChildren(clip);
}

// Keys go to the focused child alone; without one they are reported as not taken.
int LDrawnControlContainer::OnKeyDown(LDrawnEvent event) {
  if (GetFocused()->IsNullOrRoot()) return 0;
  return DeliverEvent(focusHandle, event);
}

// Looks at direct children only, and the first match wins if an id occurs twice.
LDrawnControl* LDrawnControlContainer::FindChild(int32_t childId) const {
  for (LDrawnControl* c = children.head; c; c = c->next)
    if (c->id == childId) return c;
  return nullptr;
}

int LDrawnControlContainer::SendControlMessage(int32_t childId, LControlPropertyMessage message) {
  LDrawnControl* child = FindChild(childId);
  return child ? child->HandleMessage(message) : 0;
}

void LDrawnControlContainer::MoveControl(int32_t childId, int x, int y, int width, int height) {
  LDrawnRect r(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + width),
               static_cast<float>(y + height));
  SendControlMessage(childId, LControlPropertyMessage(kLMsgSetBounds, &r, sizeof r));
}

void LDrawnControlContainer::ShowControl(int32_t childId, bool show) {
  SendControlMessage(childId, LControlPropertyMessage(kLMsgSetVisible, show ? 1 : 0));
}

LDrawnControl* LDrawnControlContainer::GetTooltip() const { return Lookup(tooltipHandle); }
LDrawnControl* LDrawnControlContainer::GetFocused() const { return Lookup(focusHandle); }

// Leaves a box that fits as it is, and otherwise flips it to the other side of the pointer. With
// height 300, pointer at 290, gap 20 and a box 18 high, the bottom would be 328, so the box goes
// to 252 to 270. The limit of 0 keeps the top left corner in view if there is no room there
// either.
LDrawnRect LDrawnControlContainer::FitTooltip(LDrawnRect r) {
  LDrawnRect area;
  HandleMessage(LControlPropertyMessage(kLMsgGetVisibleBounds, &area, sizeof area));
  const float w = area.Width(), h = area.Height();
  if (r.left >= 0 && r.top >= 0 && r.right <= w && r.bottom <= h) return r;
  const float gap = static_cast<float>(CharsToPixelsY(1.5f));
  if (r.bottom > h) {
    // Above the pointer: the whole box ends the gap above it.
    const float height = r.Height();
    r.top = std::max(0.0f, static_cast<float>(mouseY) - gap - height);
    r.bottom = r.top + height;
  }
  if (r.right > w) {
    const float width = r.Width();
    r.left = std::max(0.0f, static_cast<float>(mouseX) - gap - width);
    r.right = r.left + width;
  }
  return r;
}

void LDrawnControlContainer::PlaceTooltip(LDrawnControl* tooltip) {
  LDrawnRect r;
  tooltip->HandleMessage(LControlPropertyMessage(kLMsgGetPreferredRect, &r, sizeof r));
  const float gap = static_cast<float>(CharsToPixelsY(1.5f));
  r = FitTooltip(r.Offset(static_cast<float>(mouseX) + gap, static_cast<float>(mouseY) + gap));
  LDrawnSetBounds(tooltip, r);
}

// A hidden tooltip appears after 500 ms, and a new call restarts that wait. A visible one takes
// the new text and moves at once.
void LDrawnControlContainer::ShowTooltip(const char* text) {
  LDrawnControl* tooltip = GetTooltip();
  if (tooltip->IsNullOrRoot()) return;
  tooltip->HandleMessage(LControlPropertyMessage(kLMsgSetText, text));
  if (!tooltip->visible)
    LDrawnGetClock().Arm(this, kLDrawnTooltipShowTimer, 500);
  else
    PlaceTooltip(tooltip);
}

void LDrawnControlContainer::HideTooltip() {
  // Stops a tooltip still waiting to appear, which would otherwise show up after the pointer has
  // left.
  LDrawnGetClock().Kill(this, kLDrawnTooltipShowTimer);
  LDrawnControl* tooltip = GetTooltip();
  if (!tooltip->IsNullOrRoot()) tooltip->HandleMessage(LControlPropertyMessage(kLMsgSetVisible, 0));
}

void LDrawnControlContainer::OnTimer(int32_t timerId) {
  // Timers fire once, so one that comes while the container is hidden is lost and not made up
  // later.
  if (!visible) return;
  if (timerId == kLDrawnTooltipShowTimer) {
    PlaceAndShowTooltip();
  } else if (timerId == kLDrawnTooltipHideTimer) {
    HideTooltip();
  }
}

// Shows the tooltip at once, shifted by the child's centre: bounds from (200, 100) to (224, 124)
// give (212, 112). It is not fitted to the visible area, and no hide timer is armed.
void LDrawnControlContainer::ShowTooltipFor(int32_t childId, const char* text) {
  LDrawnControl* child = FindChild(childId);
  LDrawnControl* tooltip = GetTooltip();
  if (!child || tooltip->IsNullOrRoot()) return;
  LDrawnRect bounds;
  LDrawnGetBounds(child, bounds);
  tooltip->HandleMessage(LControlPropertyMessage(kLMsgSetText, text));
  LDrawnRect r;
  tooltip->HandleMessage(LControlPropertyMessage(kLMsgGetPreferredRect, &r, sizeof r));
  LDrawnSetBounds(tooltip, r.Offset((bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2));
  tooltip->HandleMessage(LControlPropertyMessage(kLMsgSetVisible, 1));
}

void LDrawnControlContainer::PlaceAndShowTooltip() {
  LDrawnControl* tooltip = GetTooltip();
  if (tooltip->IsNullOrRoot() || tooltip->visible) return;
  // Placed while still hidden, so that it does not flash up at its former position.
  PlaceTooltip(tooltip);
  tooltip->HandleMessage(LControlPropertyMessage(kLMsgSetVisible, 1));
}

int LDrawnControlContainer::TraverseFocus(bool forward, bool arrowMode) {
  return LDrawnMoveFocus(this, forward, arrowMode) ? 1 : 0;
}

// The point is relative to the child and is stored as the pointer position, from which the tooltip
// is placed: (0, 12) in a child at (200, 100) becomes (200, 112).
void LDrawnControlContainer::ShowTooltipTimed(int32_t childId, int x, int y) {
  LDrawnControl* child = FindChild(childId);
  if (!child || !LDrawnAskBool(child, kLMsgHasTooltip)) return;
  mouseX = x + static_cast<int>(child->rect.left);
  mouseY = y + static_cast<int>(child->rect.top);
  char text[260] = {};
  child->HandleMessage(LControlPropertyMessage(kLMsgGetTooltipText, text));
  LDrawnControl* tooltip = GetTooltip();
  if (tooltip->IsNullOrRoot()) return;
  // PlaceAndShowTooltip does nothing for a visible tooltip, so it is hidden first to be placed
  // anew.
  if (tooltip->visible) HideTooltip();
  tooltip->HandleMessage(LControlPropertyMessage(kLMsgSetText, text));
  PlaceAndShowTooltip();
  // Recorded so that hover tracking hides the tooltip when the pointer leaves this child.
  tooltipOwnerId = childId;
  LDrawnGetClock().Arm(this, kLDrawnTooltipHideTimer, 5000);
}

// ---------------------------------------------------------------------------
// Tree walks and focus traversal

LWindow* LDrawnGetOwnerWindow(LDrawnControl* control) {
  // The control itself is asked first, then its ancestors; the nearest one that supplies a window
  // wins.
  for (LDrawnControl* c = control; c && !c->IsNullOrRoot(); c = c->parent) {
    LWindow* window = nullptr;
    // The message carries the pointer itself.
    // NOLINTNEXTLINE(bugprone-sizeof-expression)
    const LControlPropertyMessage message(kLMsgGetWindow, &window, sizeof window);
    if (c->HandleMessage(message) == kLMsgHandled && window) return window;
  }
  return nullptr;
}

uint64_t LDrawnParentHandle(uint64_t h) {
  LDrawnControl* c = Lookup(h);
  // A control directly under the root counts as having no parent, which ends the climb in the
  // focus walk.
  if (c->IsNullOrRoot() || c->parent->IsNullOrRoot()) return 0;
  return c->parent->handle;
}

// Finds the neighbour by walking the parent's list, and gives 0 at either end or for a stale
// handle.
static uint64_t SiblingHandle(uint64_t h, bool after) {
  LDrawnControl* c = Lookup(h);
  if (c->IsNullOrRoot()) return 0;
  LDrawnControl* previous = nullptr;
  for (LDrawnControl* s = c->parent->children.head; s; previous = s, s = s->next)
    if (s == c) return after ? (s->next ? s->next->handle : 0) : (previous ? previous->handle : 0);
  return 0;
}

uint64_t LDrawnNextSiblingHandle(uint64_t h) { return SiblingHandle(h, true); }
uint64_t LDrawnPreviousSiblingHandle(uint64_t h) { return SiblingHandle(h, false); }

// Searches depth first for a control that can take the focus, asking the control itself before its
// children. The query also sets the direction: the first child leads forward, the last child
// backward. Hidden controls are not searched inside.
static uint64_t EdgeFocusCandidate(uint64_t h, uint32_t childQuery) {
  LDrawnControl* c = Lookup(h);
  if (c->IsNullOrRoot()) return 0;
  if (LDrawnAskBool(c, kLMsgCanTakeFocus)) return h;
  if (!c->visible) return 0;
  // A child without a candidate (a hidden tooltip first in the list) passes
  // the search on to its neighbour, so Tab still wraps around.
  const bool first = childQuery == kLMsgGetFirstChild;
  for (uint64_t child = LDrawnAskHandle(c, childQuery); child; child = SiblingHandle(child, first))
    if (const uint64_t found = EdgeFocusCandidate(child, childQuery)) return found;
  return 0;
}

uint64_t LDrawnFirstFocusCandidate(uint64_t h) { return EdgeFocusCandidate(h, kLMsgGetFirstChild); }
uint64_t LDrawnLastFocusCandidate(uint64_t h) { return EdgeFocusCandidate(h, kLMsgGetLastChild); }

// Tries the siblings in the given direction, then those of each ancestor, and at the top starts
// again from the other end. With children A, a panel holding B and C, and D, the step forward from
// C climbs to the panel and finds D, and from D it wraps to A. With noWrap the end gives 0 and
// current keeps its value.
static uint64_t StepFocusCandidate(uint64_t& current, bool noWrap, bool forward) {
  uint64_t c = current;
  while (LDrawnParentHandle(c)) {
    for (uint64_t s = SiblingHandle(c, forward); s; s = SiblingHandle(s, forward)) {
      const uint64_t found = forward ? LDrawnFirstFocusCandidate(s) : LDrawnLastFocusCandidate(s);
      if (found) return current = found;
    }
    c = LDrawnParentHandle(c);
  }
  if (noWrap) return 0;
  current = forward ? LDrawnFirstFocusCandidate(c) : LDrawnLastFocusCandidate(c);
  return current;
}

uint64_t LDrawnNextFocusCandidate(uint64_t& current, bool noWrap) { return StepFocusCandidate(current, noWrap, true); }
uint64_t LDrawnPreviousFocusCandidate(uint64_t& current, bool noWrap) {
  return StepFocusCandidate(current, noWrap, false);
}

bool LDrawnMoveFocus(LDrawnControlContainer* dialog, bool forward, bool arrowMode) {
  LDrawnControl* focused = dialog->GetFocused();
  // Without a focused control the walk starts at the dialog itself.
  uint64_t current = focused->IsNullOrRoot() ? dialog->handle : dialog->focusHandle;
  uint64_t candidate = 0;
  for (;;) {
    // In arrow mode the walk goes on past candidates that are not tab stops; since it does not
    // wrap there, the loop is sure to end.
    candidate = StepFocusCandidate(current, arrowMode, forward);
    if (!candidate || !arrowMode || LDrawnAskBool(Lookup(candidate), kLMsgIsTabStop)) break;
  }
  if (!candidate) {
    // With nowhere to go the focus stays, but the first such attempt turns the focus indicator on
    // and repaints the focused control to show it.
    if (dialog->focusCue || focused->IsNullOrRoot() || !LDrawnAskBool(focused, kLMsgShowsFocusCue)) return false;
    dialog->focusCue = true;
    focused->Invalidate();
    return false;
  }
  // Turned on before the focus moves, so the flag is already set when the new control gets the
  // focus.
  if (LDrawnAskBool(Lookup(candidate), kLMsgShowsFocusCue)) dialog->focusCue = true;
  dialog->SetFocus(candidate, true);
  return true;
}

// ---------------------------------------------------------------------------
// Theme colours of the drawn controls the theme does not name (the rest
// are the theme's own).

LGuiColor LDrawnThemeGrey(int light, int dark) {
  // Takes the light value first: LDrawnThemeGrey(200, 64) is 64 in all three channels under the
  // dark theme and 200 otherwise.
  return LGuiColor::FromBytes(LIsDarkThemeEnabled() ? dark : light, LIsDarkThemeEnabled() ? dark : light,
                              LIsDarkThemeEnabled() ? dark : light);
}
LGuiColor LGetThemeEditDisabledColor() { return LDrawnThemeGrey(200, 64); }
LGuiColor LGetThemeScrollBorderColor() { return LDrawnThemeGrey(173, 32); }
LGuiColor LGetThemeControlFaceColor() {
  // The light colour is not a pure grey, so the helper serves the dark branch only and gets 48 for
  // both values.
  return LIsDarkThemeEnabled() ? LDrawnThemeGrey(48, 48) : LGuiColor::FromBytes(212, 208, 200);
}
LGuiColor LGetThemeStrongTextColor() { return LDrawnThemeGrey(16, 235); }
LGuiColor LGetThemeControlShadowColor() { return LDrawnThemeGrey(128, 135); }
LGuiColor LGetThemePlaceholderColor() { return LDrawnThemeGrey(130, 205); }
