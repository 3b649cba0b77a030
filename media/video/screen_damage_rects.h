// The screen source's own record of what changed, in rectangles rather than
// the rows a frame lists: a kept picture is brought up to date by copying
// only the changed columns of the changed rows.
#pragma once

#include <cstdint>

#include "core/base/rectangle.h"

// Changed rectangles of a picture (image pixels). Rectangles that overlap or
// touch merge into their bounding box, so the list never counts a pixel
// twice; past kMax rectangles the pair whose bounding box adds the least
// area merges. Whole: everything changed.
struct LScreenDamageRects {
  static constexpr int kMax = 16;
  LRectangle rects[kMax];
  int count = 0;  // rectangles in use; -1: whole

  bool IsWhole() const { return count < 0; }
  void SetWhole() { count = -1; }
  void Clear() { count = 0; }
  // Adds a rectangle (empty ones add nothing; nothing is added to a whole list).
  void Add(const LRectangle& rect);
  // Adds every rectangle of other; whole when other is.
  void AddAll(const LScreenDamageRects& other);
  // The pixels covered (the rectangles do not overlap); -1 when whole.
  int64_t GetArea() const;
};

// The rectangles changed from frame to frame of one source, so that a
// picture kept from an older frame can be brought up to date: the union of
// the lists from one frame number to a later one, following each list back
// to the frame it counts from.
class LScreenDamageRectHistory {
 public:
  // Enough for a picture that every frame of the reader's queue passed by.
  static constexpr int kFrames = 64;
  // Keeps the rectangles changed between frames `since` and `serial` (a
  // whole list ends every way back through it); the oldest kept list goes.
  void Add(uint64_t serial, uint64_t since, const LScreenDamageRects& rects);
  // Frame `from` shown again as frame `to` with nothing changed: its list
  // goes on under the new number (a picture kept from before `from` still
  // follows back to its own frame), and no kept list goes for it.
  void Renumber(uint64_t from, uint64_t to);
  // Adds the rectangles changed from frame `from` to frame `to`; false when
  // a list on the way is whole or no longer kept.
  bool RectsSince(uint64_t from, uint64_t to, LScreenDamageRects& rects) const;
  void Clear();

 private:
  struct Entry {
    uint64_t serial = 0, since = 0;
    LScreenDamageRects rects;
  };
  Entry m_entries[kFrames];
  int m_next = 0;
};
