// Brushes, pens, stroke styles, transforms and font descriptions that the
// paint context takes from its callers for each call.
#pragma once

#include <algorithm>
#include <cstdint>

#include <QImage>
#include <QTransform>

#include "gui/paint/colour.h"

// A 4 x 4 float matrix (identity by default) that can sit on an intrusive
// list. A 2-D affine transform {a, b, c, d, tx, ty} lives in elements 0, 1,
// 4, 5, 12 and 13.
template <typename T>
struct LListableMatrix {
  T m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  LListableMatrix* next = nullptr;

  LListableMatrix() = default;
  LListableMatrix(const LListableMatrix& o) { std::copy(o.m, o.m + 16, m); }
  LListableMatrix& operator=(const LListableMatrix& o) {
    std::copy(o.m, o.m + 16, m);
    return *this;
  }
  virtual ~LListableMatrix() = default;

  static LListableMatrix FromAffine(double a, double b, double c, double d, double tx, double ty) {
    LListableMatrix out;
    out.m[0] = T(a), out.m[1] = T(b), out.m[4] = T(c), out.m[5] = T(d), out.m[12] = T(tx), out.m[13] = T(ty);
    return out;
  }
  static LListableMatrix FromTransform(const QTransform& t) {
    return FromAffine(t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy());
  }
  QTransform ToTransform() const { return QTransform(m[0], m[1], m[4], m[5], m[12], m[13]); }
  // Determinant of the upper-left 3 x 3 part.
  double Determinant3() const {
    return double(m[0]) * (double(m[5]) * m[10] - double(m[6]) * m[9]) -
           double(m[1]) * (double(m[4]) * m[10] - double(m[6]) * m[8]) +
           double(m[2]) * (double(m[4]) * m[9] - double(m[5]) * m[8]);
  }
};

enum LGuiBrushKind { kLGuiBrushSolid = 0, kLGuiBrushLinear = 1, kLGuiBrushRadial = 2, kLGuiBrushPattern = 3 };

class LGuiBrush {
 public:
  virtual ~LGuiBrush() = default;
  int kind = kLGuiBrushSolid;
  LGuiColorAlpha colour;

 protected:
  LGuiBrush(int k, const LGuiColorAlpha& c) : kind(k), colour(c) {}
};

class LGuiSolidBrush : public LGuiBrush {
 public:
  explicit LGuiSolidBrush(const LGuiColorAlpha& c = LGuiColorAlpha()) : LGuiBrush(kLGuiBrushSolid, c) {}
};

enum { kLGuiGradientMaxStops = 20 };

class LGuiGradientBrush : public LGuiBrush {
 public:
  LGuiColorAlpha stopColours[kLGuiGradientMaxStops];
  float stopPositions[kLGuiGradientMaxStops] = {};
  uint64_t stopCount = 0;

  // Copies 1 to 20 stops; any other count leaves the brush unchanged.
  void SetStops(const LGuiColorAlpha* colours, const float* positions, uint64_t count) {
    if (count < 1 || count > kLGuiGradientMaxStops) return;
    for (uint64_t i = 0; i < count; ++i) stopColours[i] = colours[i], stopPositions[i] = positions[i];
    stopCount = count;
  }

 protected:
  using LGuiBrush::LGuiBrush;
};

class LGuiLinearGradientBrush : public LGuiGradientBrush {
 public:
  LGuiLinearGradientBrush() : LGuiGradientBrush(kLGuiBrushLinear, LGuiColorAlpha()) {}
  LGuiLinearGradientBrush(float x0, float y0, float x1, float y1)
      : LGuiGradientBrush(kLGuiBrushLinear, LGuiColorAlpha()), startX(x0), startY(y0), endX(x1), endY(y1) {}
  float startX = 0, startY = 0, endX = 0, endY = 0;
  int extend = 1;  // carried for the callers
};

class LGuiRadialGradientBrush : public LGuiGradientBrush {
 public:
  LGuiRadialGradientBrush() : LGuiGradientBrush(kLGuiBrushRadial, LGuiColorAlpha()) {}
  LGuiRadialGradientBrush(float cx, float cy, float rx, float ry)
      : LGuiGradientBrush(kLGuiBrushRadial, LGuiColorAlpha()), centerX(cx), centerY(cy), radiusX(rx), radiusY(ry) {}
  float centerX = 0, centerY = 0;
  float focusX = 0, focusY = 0;  // carried for the callers
  float radiusX = 0, radiusY = 0;
};

class LGuiCocoaImage;

class LGuiPatternBrush : public LGuiBrush {
 public:
  LGuiPatternBrush() : LGuiBrush(kLGuiBrushPattern, LGuiColorAlpha()) {}
  QImage image;  // shared, not copied
  QTransform patternTransform;
};

struct LGuiSolidPen {
  bool dashed = false;
  LGuiColor colour;
  int width = 1;
};

enum LGuiLineCap { kLGuiCapButt = 0, kLGuiCapSquare = 1, kLGuiCapRound = 2 };
enum LGuiLineJoin { kLGuiJoinMiter = 0, kLGuiJoinBevel = 1, kLGuiJoinRound = 2 };
enum LGuiDashStyle {
  kLGuiDashSolid = 0,
  kLGuiDashDash = 1,
  kLGuiDashDot = 2,
  kLGuiDashDashDot = 3,
  kLGuiDashDashDotDot = 4,
  kLGuiDashCustom = 5
};

struct LGuiStrokeStyle {
  int lineCap = kLGuiCapButt;
  int unused = 0;
  int dashCap = 0;  // 1: round dashes
  int lineJoin = kLGuiJoinMiter;
  int dashStyle = kLGuiDashSolid;
  const float* customDashes = nullptr;  // multiples of the line width
  uint64_t customDashCount = 0;
  float miterLimit = 10;
  float dashOffset = 0;
};

enum LGuiFontStyle { kLGuiFontBold = 1, kLGuiFontItalic = 2, kLGuiFontUnderline = 4, kLGuiFontStrikeOut = 8 };
enum LGuiFontUnit {
  kLGuiFontUnitSystemRelative = 0,
  kLGuiFontUnitPoints = 1,
  kLGuiFontUnitToolkit = 2,
  kLGuiFontUnitMillimetres = 3,
  kLGuiFontUnitPixels = 4
};

struct LGuiFontDescription {
  char face[260] = {};
  float size = 1;
  int sizeUnit = kLGuiFontUnitSystemRelative;
  float scale = 1;  // set by the controls, not read by the context
  int style = 0;
};
