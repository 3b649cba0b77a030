#include "media/video/screen_damage_rects.h"

#include <algorithm>

namespace {

LRectangle LBounds(const LRectangle& a, const LRectangle& b) {
  return LRectangle(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                    std::max(a.bottom, b.bottom));
}

// Overlapping or sharing an edge (corners alone do not count).
bool LMeetsOrTouches(const LRectangle& a, const LRectangle& b) {
  const bool columns = a.left <= b.right && b.left <= a.right;
  const bool rows = a.top <= b.bottom && b.top <= a.bottom;
  const bool overlapColumns = a.left < b.right && b.left < a.right;
  const bool overlapRows = a.top < b.bottom && b.top < a.bottom;
  return (columns && overlapRows) || (rows && overlapColumns);
}

int64_t LArea(const LRectangle& r) { return int64_t(r.GetWidth()) * int64_t(r.GetHeight()); }

}  // namespace

void LScreenDamageRects::Add(const LRectangle& rect) {
  if (IsWhole() || rect.IsEmpty()) return;
  LRectangle merged = rect;
  // Every rectangle the new one meets joins it; the grown box may meet
  // others, so the walk starts again until none does.
  for (bool again = true; again;) {
    again = false;
    for (int i = 0; i < count; ++i) {
      if (LMeetsOrTouches(rects[i], merged)) {
        merged = LBounds(merged, rects[i]);
        rects[i] = rects[--count];
        again = true;
        break;
      }
    }
  }
  if (count < kMax) {
    rects[count++] = merged;
    return;
  }
  // Full: the pair (the new one among them) whose bounding box adds the
  // least area merges, and what the box then meets joins it.
  int bestA = -1, bestB = 0;
  int64_t bestCost = -1;
  for (int a = -1; a < count; ++a) {
    const LRectangle& ra = a < 0 ? merged : rects[a];
    for (int b = a + 1; b < count; ++b) {
      const int64_t cost = LArea(LBounds(ra, rects[b])) - LArea(ra) - LArea(rects[b]);
      if (bestCost < 0 || cost < bestCost) {
        bestCost = cost;
        bestA = a;
        bestB = b;
      }
    }
  }
  const LRectangle box = LBounds(bestA < 0 ? merged : rects[bestA], rects[bestB]);
  // Both rectangles of the pair leave the list; the box goes in through Add
  // (the new one, when it is not of the pair, too).
  const int high = std::max(bestA, bestB), low = std::min(bestA, bestB);
  rects[high] = rects[--count];
  if (low >= 0) rects[low] = rects[--count];
  Add(box);
  if (bestA >= 0) Add(merged);
}

void LScreenDamageRects::AddAll(const LScreenDamageRects& other) {
  if (other.IsWhole()) {
    SetWhole();
    return;
  }
  for (int i = 0; i < other.count; ++i) Add(other.rects[i]);
}

int64_t LScreenDamageRects::GetArea() const {
  if (IsWhole()) return -1;
  int64_t area = 0;
  for (int i = 0; i < count; ++i) area += LArea(rects[i]);
  return area;
}

void LScreenDamageRectHistory::Add(uint64_t serial, uint64_t since, const LScreenDamageRects& rects) {
  Entry& entry = m_entries[m_next];
  entry.serial = serial;
  entry.since = since;
  entry.rects = rects;
  m_next = (m_next + 1) % kFrames;
}

void LScreenDamageRectHistory::Renumber(uint64_t from, uint64_t to) {
  for (Entry& entry : m_entries) {
    if (entry.serial == from && from != 0) entry.serial = to;
  }
}

bool LScreenDamageRectHistory::RectsSince(uint64_t from, uint64_t to, LScreenDamageRects& rects) const {
  uint64_t at = to;
  for (int n = 0; n < kFrames && at != from; ++n) {
    const Entry* found = nullptr;
    for (const Entry& entry : m_entries) {
      if (entry.serial == at && entry.serial != 0) found = &entry;
    }
    if (!found || found->rects.IsWhole()) return false;
    rects.AddAll(found->rects);
    at = found->since;
  }
  return at == from;
}

void LScreenDamageRectHistory::Clear() {
  for (Entry& entry : m_entries) entry.serial = 0;
  m_next = 0;
}
