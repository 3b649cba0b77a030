// LRectangle: left, top, right, bottom; right and bottom are exclusive.
#pragma once

#include <cstdint>

struct LRectangle {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  LRectangle() = default;
  LRectangle(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}

  int32_t GetWidth() const { return right - left; }
  int32_t GetHeight() const { return bottom - top; }
  // Swaps top and bottom when bottom < top, then left and right when right < left.
  void Normalize() {
    if (bottom < top) {
      const int32_t t = top;
      top = bottom;
      bottom = t;
    }
    if (right < left) {
      const int32_t l = left;
      left = right;
      right = l;
    }
  }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool Contains(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
  void Offset(int32_t dx, int32_t dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
  }
  // Intersection with other; false (and an empty rectangle) when they do not meet.
  bool Intersect(const LRectangle& other) {
    left = left > other.left ? left : other.left;
    top = top > other.top ? top : other.top;
    right = right < other.right ? right : other.right;
    bottom = bottom < other.bottom ? bottom : other.bottom;
    if (IsEmpty()) {
      *this = LRectangle();
      return false;
    }
    return true;
  }
  bool operator==(const LRectangle& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};
