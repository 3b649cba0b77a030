// LPaintContext: the drawing surface of every custom-drawn control, painter
// and overlay, over a QPainter borrowed for one painting pass.
//
// Coordinates are the context's own units: device pixels with the origin at
// the top left and y down. Lines, polylines and triangles go through pixel
// centres (+0.5) unless exact pixels is set. The base transform is the
// painter's transform at the start of the pass; transforms read and set here
// are relative to it. Saved states are counted so that RestoreAllStates
// returns the painter to the state it had at the start.
#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QTransform>
#include <cstdint>

#include "core/base/list.h"
#include "gui/paint/colour.h"
#include "gui/paint/gui_font.h"
#include "gui/paint/paint_types.h"
#include "core/base/rectangle.h"

class LGuiCocoaImage;
class LImageBuffer;
class LPathShape;
class QPainter;
class QWidget;

class LPaintContext {
 public:
  LPaintContext();
  virtual ~LPaintContext();
  LPaintContext(const LPaintContext&) = delete;
  LPaintContext& operator=(const LPaintContext&) = delete;

  // With a view, the view's size in device pixels; otherwise the paint
  // rectangle's size.
  virtual void GetSize(int& width, int& height) const;

  // Binds the painter (borrowed) and the view being painted (null for
  // off-screen contexts); the base transform becomes the painter's current
  // transform.
  void Begin(QPainter* painter, QWidget* view, const QRectF& paintRect);
  QPainter* GetPainter() const { return context; }
  QWidget* GetView() const { return view; }
  double GetBackingScale() const;

  LRectangle GetPaintRect() const;
  void SetFont(const LGuiFontDescription& description);
  void SetFont(const LGuiFont& font) {
    secondFont = this->font;
    this->font = font;
  }
  void SetPen(const LGuiSolidPen& pen);
  void SetAlpha(float alpha);
  float GetAlpha() const { return alpha; }
  void SetAntiAlias(bool on);
  void SetFillColor(const LGuiColorAlpha& colour);
  void SetStrokeColor(const LGuiColorAlpha& colour);
  void SetLineWidth(float width);

  void SaveState();
  void RestoreState();
  void RestoreAllStates();
  uint64_t GetSavedStateCount() const { return savedStates; }

  void Translate(float dx, float dy);
  void Rotate(float degrees);
  void Scale(float sx, float sy);
  void ConcatTransform(const LListableMatrix<float>& matrix);
  void ResetTransform();
  void SetTransform(const LListableMatrix<float>& matrix);
  void GetTransform(LListableMatrix<float>& out) const;
  void PushTransform();
  void PopTransform();

  void ClipToPath(const QPainterPath& path);
  void ClipToPath(const LPathShape& shape);
  void ClipToRect(float x, float y, float w, float h);
  void ExcludeClipPath(const QPainterPath& path);
  void ExcludeClipPath(const LPathShape& shape);

  void FillRect(const LGuiBrush& brush, float x, float y, float w, float h);
  void FillEllipse(const LGuiBrush& brush, float x, float y, float w, float h);
  void FillPath(const LGuiBrush& brush, const LPathShape& shape);
  void FillPath(const LGuiColor& colour, const LPathShape& shape);
  void FillRoundRect(const LGuiColor& colour, bool topLeft, bool topRight, bool bottomLeft, bool bottomRight, float x,
                     float y, float w, float h, float radius);
  void FillTriangle(const LGuiBrush& brush, int x1, int y1, int x2, int y2, int x3, int y3);
  void FillGradientRect(const LGuiColor& c1, const LGuiColor& c2, bool vertical, float x, float y, float w, float h);
  void FillVerticalGradient(const LGuiColor& top, const LGuiColor& bottom, float x, float y, float w, float h) {
    FillGradientRect(top, bottom, true, x, y, w, h);
  }
  void FillHorizontalGradient(const LGuiColor& left, const LGuiColor& right, float x, float y, float w, float h) {
    FillGradientRect(left, right, false, x, y, w, h);
  }
  void FillCheckerboard(int x, int y, int w, int h, int cell, const LGuiColor& colour1, const LGuiColor& colour2,
                        int offsetX, int offsetY);
  // Sets the pixels of the rectangle to transparent.
  void ClearRect(float x, float y, float w, float h);

  void DrawLine(int x1, int y1, int x2, int y2);
  void DrawLineWithPen(const LGuiBrush& brush, const LGuiStrokeStyle* style, float x1, float y1, float x2, float y2,
                       float width);
  void MoveTo(float x, float y);
  void DrawPolyline(const QPointF* points, int count);
  void StrokeRect(const QRectF& ltrb, const LGuiBrush& brush, const LGuiStrokeStyle* style, float width);
  void StrokeRect(float x, float y, float w, float h, const LGuiBrush& brush, const LGuiStrokeStyle* style,
                  float width) {
    StrokeRect(QRectF(QPointF(x, y), QPointF(x + w, y + h)), brush, style, width);
  }
  void StrokeRect(const LGuiColor& colour, float x, float y, float w, float h, float width);
  void StrokeEllipse(const LGuiBrush& brush, const LGuiStrokeStyle* style, float x, float y, float w, float h,
                     float width);
  void StrokePath(const LGuiBrush& brush, const LPathShape& shape, float width);
  void StrokePath(const LGuiBrush& brush, const LPathShape& shape, const LGuiStrokeStyle* style, float width);
  void ApplyStrokeStyle(const LGuiStrokeStyle* style, float width);

  void DrawImage(const LGuiCocoaImage& image, float x, float y);
  void DrawImageAtScale(const LGuiCocoaImage& image, float x, float y);
  void DrawImageAlpha(const LGuiCocoaImage& image, float x, float y, float alpha);
  void DrawImageInRect(const LGuiCocoaImage& image, float x, float y, float w, float h, float alpha);
  void DrawImageAlphaByte(const LGuiCocoaImage& image, float x, float y, float w, float h, bool useAlpha,
                          uint8_t alphaByte);
  void DrawImageBuffer(const LImageBuffer& buffer, float x, float y, float w, float h, float alpha);
  void DrawImageBufferAt(const LImageBuffer& buffer, float x, float y);
  void DrawImageBufferPart(const LImageBuffer& buffer, float dx, float dy, float dw, float dh, float sx, float sy);

  // Text (drawn with the font, text colour and outline of this context).
  void DrawTextFormatted(const char* text, int horizontal, int vertical, int wrap, int trimming, float x, float y,
                         float w, float h, bool transparent);
  void DrawText(const char* text, float x, float y, float w, float h, int horizontal, int vertical, int wrap,
                int trimming) {
    DrawTextFormatted(text, horizontal, vertical, wrap, trimming, x, y, w, h, false);
  }
  void DrawTextInRect(const char* text, float x, float y, float w, float h) { DrawText(text, x, y, w, h, 1, 1, 1, 1); }
  void DrawTextLeft(const char* text, float x, float y, float w, float h) { DrawText(text, x, y, w, h, 0, 1, 1, 1); }
  void DrawTextAt(const char* text, float x, float y, const LGuiColorAlpha* colour);
  void DrawTextAt(const char* text, float x, float y, const LGuiColor& colour) {
    const LGuiColorAlpha c(colour, 255);
    DrawTextAt(text, x, y, &c);
  }

  QPainter* context = nullptr;
  QWidget* view = nullptr;
  QRectF paintRect;
  LGuiFont font;
  LGuiColorAlpha textColour;
  LGuiColorAlpha outlineColour;
  LGuiColorAlpha thirdColour;
  float outlineWidth = 1.5f;
  float extra1 = 0, extra2 = 0;
  bool outlineOn = false;
  bool antiAlias = true;
  bool antiAliasPathLabels = true;
  float alpha = 1.0f;
  bool exactPixels = false;
  LList<LListableMatrix<float>> transformStack;
  uint64_t savedStates = 0;
  LGuiFont secondFont;
  QTransform baseTransform;

 private:
  float Half() const { return exactPixels ? 0.0f : 0.5f; }
  void FillWithBrush(const LGuiBrush& brush, const QPainterPath& path);
  void StrokeWithBrush(const LGuiBrush& brush, const QPainterPath& path, const LGuiStrokeStyle* style, float width);
  QPainterPath m_path;  // current path of MoveTo
};

// The QBrush a toolkit brush paints with (gradients carry their stops).
QBrush LGuiBrushToQBrush(const LGuiBrush& brush, const QTransform& patternToUser);
QColor LGuiColorToQColor(const LGuiColorAlpha& colour);
QColor LGuiColorToQColor(const LGuiColor& colour);

// Text format of the text engine.
struct LDrawTextFormat {
  int horizontal = 0;  // 0 left, 1 centre, 2 right, other natural
  int vertical = 0;    // 0 top, 1 centre, 2 bottom
  int wrap = 0;
  int trimming = 0;  // 0 none, 1 character, 2 word, 3 ellipsis
  int reserved = 0;
  bool drawing = false;
  float reservedFloat = 0;
};

// Size of text laid out with the context's font in the rectangle (left, top,
// right, bottom); a non-positive width or height measures unbounded.
void LMeasureText(const LPaintContext& context, float& width, float& height, const char* text, const QRectF& ltrb,
                  const LDrawTextFormat& format);
void LMeasureTextUnicode(const LPaintContext& context, float& width, float& height, const char16_t* text, int length,
                         const QRectF& ltrb, const LDrawTextFormat& format);
// Draws text into the rectangle (left, top, right, bottom).
void LDrawTextWithFormat(LPaintContext& context, const char* text, const QRectF& ltrb, const LDrawTextFormat& format,
                         bool transparent);

// A paint context over a 1 x 1 image, for measuring text without a view.
class LTextMeasureContext : public LPaintContext {
 public:
  LTextMeasureContext(const LGuiFontDescription& description, bool antiAlias);
  ~LTextMeasureContext() override;
  void MeasurePrefix(const char* text, int characters, float& width, float& height);
  float GetPrefixWidth(const char* text, int characters);
  float GetTextWidth(const char16_t* text, int length);
  int GetWrappedHeight(const char* text, float width);
  LDrawTextFormat format{0, 0, 1, 0, 0, false, 0};

 private:
  QImage* m_bitmap = nullptr;
  QPainter* m_painter = nullptr;
};
