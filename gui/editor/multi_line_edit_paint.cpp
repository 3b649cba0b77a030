/*
 * Draws a multi-line edit model with QPainter and gives its hosts the matching Qt measurer, font,
 * clipboard and theme colour helpers. The model owns the layout: the painter reads line, run,
 * selection and caret rectangles from it and works out no line breaks or run positions itself. The
 * measurer and the painter must therefore get the same font, or the glyphs no longer fit the
 * measured runs. Painting goes from back to front, with the border last and outside the scrolled
 * coordinates.
 */
#include "gui/editor/multi_line_edit_paint.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "gui/theme/dark_primitives.h"
#include "gui/theme/theme_colours.h"
#include "gui/window/clipboard.h"

namespace {

QColor Q(const LGuiColor& c) { return QColor(c.GetRed8(), c.GetGreen8(), c.GetBlue8()); }

}  // namespace

LEditQtMeasurer::LEditQtMeasurer(const QFont& font) : m_metrics(font) {}

// Length counts bytes, so the caller must cut between UTF-8 characters; half a character would be
// measured as a replacement glyph. The height is the font's line height whatever the text, so an
// empty string has one too.
void LEditQtMeasurer::Measure(const char* text, size_t length, float& width, float& height) {
  width = float(m_metrics.horizontalAdvance(QString::fromUtf8(text, qsizetype(length))));
  height = float(m_metrics.height());
}

QFont LEditFontOfRecord(const LEditFontRecord& record, const QFont& base) {
  QFont font = base;
  if (record.name[0]) font.setFamily(QString::fromUtf8(record.name));
  // Qt rejects a pixel size of zero or less, hence the floor: 12.5 becomes 13 and 0.3 becomes 1.
  // The placeholder reads pixelSize() back, which would be -1 for a font sized in points.
  font.setPixelSize(std::max(1, int(std::lround(record.size))));
  return font;
}

// On failure text keeps its old value. A successful read without data gives an empty string and
// still returns true.
bool LEditGetClipboardText(std::string& text) {
  LStringLongTemplate<char> value;
  if (!LClipboardGetText(value)) return false;
  text = value.data ? value.data : "";
  return true;
}

void LEditSetClipboardText(const std::string& text) { LClipboardSetText(text.c_str()); }

void LEditApplyThemeColours(LMultiLineEditModel& edit) {
  // The selection keeps its focus colour.
  edit.textColor = LGetThemeTextColor();
  edit.backgroundColor = LGetThemeEditBackgroundColor();
  edit.disabledBackgroundColor = LGetThemeEditDisabledBackgroundColor();
  edit.borderColor = LGetThemeEditBorderColor();
  edit.placeholderColor = LGetThemePlaceholderTextColor();
}

void LPaintMultiLineEditBody(QPainter& painter, const LMultiLineEditModel& edit, const QFont& font, const QRectF& dirty,
                         float charWidth, float charHeight) {
  const LEditRect& rect = edit.GetRect();
  const float w = rect.Width(), h = rect.Height();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.fillRect(QRectF(0, 0, w, h), Q(edit.IsEnabled() ? edit.backgroundColor : edit.disabledBackgroundColor));

  // The text, in content coordinates.
  painter.save();
  painter.setClipRect(QRectF(0, 0, w, h), Qt::IntersectClip);
  const float offset = float(edit.GetVerticalOffset());
  painter.translate(0, offset);
  // The painter is shifted by the offset, so the dirty area moves the other way to reach content
  // coordinates: with an offset of -40, a dirty top of 10 becomes 50.
  const LEditRect area{float(dirty.left()), float(dirty.top()) - offset, float(dirty.right()),
                       float(dirty.bottom()) - offset};
  for (const LDrawnEditSelectionRect& s : edit.GetSelectionRects()) {
    painter.fillRect(QRectF(QPointF(s.rect.x0, s.rect.y0), QPointF(s.rect.x1, s.rect.y1)), Q(edit.selectionColor));
  }
  painter.setFont(font);
  const std::string& text = edit.GetText();
  if (text.empty() && !edit.GetPlaceholderText().empty()) {
    LGuiFont placeholderFont;
    placeholderFont.Create(font.family().toUtf8().constData(), false, false, 0, font.pixelSize());
    LDrawTextFormat format =
        LCGTextFormat(edit.textFormat[0], edit.textFormat[1], edit.textFormat[2] == 0, edit.textFormat[3]);
    LCGDrawText(painter, LRectangle(int(2 * charWidth), int(charHeight), int(w), int(h)),
                edit.GetPlaceholderText().c_str(), edit.placeholderColor, format, &placeholderFont);
  }
  const QFontMetricsF metrics(font);
  const uint64_t selStart = edit.SelectionStart(), selStop = edit.SelectionStop();
  const auto& lines = edit.GetLines();
  for (size_t i = 0; i < lines.size(); ++i) {
    const LDrawnEditLine& line = lines[i];
    // Skipped lines still count in i, because selection rectangles name their line by its index.
    if (!line.rect.Meets(area) && !(line.rect.IsEmpty() && area.Meets(line.rect))) continue;
    // Joins this line's selection rectangles into one clip shape, used below for runs that are
    // only partly selected.
    QPainterPath shape;
    for (const LDrawnEditSelectionRect& s : edit.GetSelectionRects()) {
      if (s.line != i) continue;
      shape.moveTo(s.rect.x0, s.rect.y0);
      shape.lineTo(s.rect.x1, s.rect.y0);
      shape.lineTo(s.rect.x1, s.rect.y1);
      shape.lineTo(s.rect.x0, s.rect.y1);
      shape.closeSubpath();
    }
    for (const LDrawnEditRun& run : line.runs) {
      if (run.start >= text.size()) continue;
      const unsigned char first = static_cast<unsigned char>(text[run.start]);
      // Tabs and line breaks take up room in the layout but have no glyph to draw. The first byte
      // is enough to tell, as they form runs of their own.
      if (first == '\t' || first == '\n' || first == '\r') continue;
      const QString chars = QString::fromUtf8(text.data() + run.start, qsizetype(run.length));
      // drawText at a point takes the baseline, not the top: a run top of 16 with an ascent of 12
      // gives 28.
      const QPointF baseline(run.rect.x0, run.rect.y0 + metrics.ascent());
      const uint64_t runEnd = run.start + run.length;
      // For a run of bytes 3 to 8, a selection of 2 to 9 is inside and 5 to 9 cuts it, while 8 to
      // 10 does neither, since runEnd is exclusive.
      const bool inside = selStart <= run.start && runEnd <= selStop && selStart != selStop;
      const bool cut = selStart != selStop &&
                       ((selStart >= run.start && selStart < runEnd) || (selStop >= run.start && selStop < runEnd));
      if (inside) {
        painter.setPen(QColor(255, 255, 255));
        painter.drawText(baseline, chars);
      } else if (cut) {
        // A cut run is drawn whole twice at the same baseline, once per colour, so its glyphs keep
        // their places; drawing it in pieces could change kerning or joined letters. The restore
        // between the passes is needed because clips intersect: the second would otherwise be left
        // with nothing.
        painter.save();
        QPainterPath outside;
        // Two extra pixels on each side keep glyph parts that overhang the run's measured width.
        outside.addRect(QRectF(QPointF(run.rect.x0 - 2, run.rect.y0), QPointF(run.rect.x1 + 2, run.rect.y1)));
        painter.setClipPath(outside.subtracted(shape), Qt::IntersectClip);
        painter.setPen(Q(edit.textColor));
        painter.drawText(baseline, chars);
        painter.restore();
        painter.save();
        painter.setClipPath(shape, Qt::IntersectClip);
        painter.setPen(QColor(255, 255, 255));
        painter.drawText(baseline, chars);
        painter.restore();
      } else {
        painter.setPen(Q(edit.textColor));
        painter.drawText(baseline, chars);
      }
    }
  }
  if (edit.IsCaretVisible()) {
    const LEditRect& c = edit.GetCaretRect();
    painter.fillRect(QRectF(QPointF(c.x0, c.y0), QPointF(c.x1, c.y1)), Q(edit.textColor));
  }
  painter.restore();
  painter.restore();
}

void LPaintMultiLineEditBorder(QPainter& painter, const LMultiLineEditModel& edit) {
  const LEditRect& rect = edit.GetRect();
  const float w = rect.Width(), h = rect.Height();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(Q(edit.borderColor), 1));
  painter.setBrush(Qt::NoBrush);
  // A pen is centred on its path, so the half pixel keeps the stroke inside the control: at a
  // width of 100 the path runs from 0.5 to 98.5.
  painter.drawRect(QRectF(QPointF(0.5, 0.5), QPointF(w - 1.5, h - 1.5)));
  painter.restore();
}

void LPaintMultiLineEdit(QPainter& painter, const LMultiLineEditModel& edit, const QFont& font, const QRectF& dirty,
                         float charWidth, float charHeight) {
  // The body clips its text to the full rectangle, not to the inside of the border, so the border
  // has to be drawn over it.
  LPaintMultiLineEditBody(painter, edit, font, dirty, charWidth, charHeight);
  LPaintMultiLineEditBorder(painter, edit);
}
