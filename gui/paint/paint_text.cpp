// Text layout, measuring and drawing of the paint context over QTextLayout.
//
// Every call lays its text out afresh, so the same code serves the main
// thread and worker threads drawing into image buffers.
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <cfloat>
#include <cmath>
#include <vector>

#include "gui/paint/paint_context.h"

namespace {

// Breaks a string into lines with their tops, heights and natural widths, then either reports the
// size of that block or paints it in a rectangle. LayOut does the breaking for both, so a measured
// size agrees with what is drawn for the same font, format and rectangle. The UTF-8 calls convert
// to UTF-16 first, since layout positions count UTF-16 units. Drawing lays each kept line out once
// more, because trimming may have changed its text. The measuring context brings its own tiny
// image and painter, so text can be measured without a canvas, using the font and format it
// inherits.
struct VisualLine {
  QString text;
  double y = 0;  // top, relative to the text origin
  double height = 0;
  double width = 0;  // natural width
};

// Width is that of the widest kept line, height the bottom of the last one; both stay 0 when not
// even the first line fits.
struct Laid {
  std::vector<VisualLine> lines;
  double width = 0;
  double height = 0;
};

// Measures text on a practically endless line, so words never wrap. LayOut needs it after
// trimming, when the width from the first layout no longer belongs to the text.
double NaturalWidth(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  double width = 0;
  if (line.isValid()) {
    line.setLeadingIncluded(true);
    line.setLineWidth(1.0e7);
    width = line.naturalTextWidth();
  }
  layout.endLayout();
  return width;
}

// Lays text out in a container of width x height (each may be unbounded):
// with wrap, lines break by words (by characters for trimming 1) and the last
// line that fits ends in an ellipsis for trimming 3 when text is left over;
// without wrap, one line per paragraph, cut with an ellipsis for trimming 3.
Laid LayOut(const QString& text, const QFont& font, const LDrawTextFormat& format, double width, double height) {
  Laid out;
  // Zero, negative and NaN sizes fail the > 0 test and count as unbounded, just as FLT_MAX does.
  // Without a width limit, wrapping is off even if the format asks for it.
  const bool unboundedWidth = !(width > 0) || width >= FLT_MAX;
  const bool unboundedHeight = !(height > 0) || height >= FLT_MAX;
  const bool wrap = format.wrap != 0 && !unboundedWidth;
  QString prepared = text;
  // QTextLayout breaks a line at the separator, not at a newline. The swap is one character for
  // one, so layout positions also index the original text.
  prepared.replace(QChar('\n'), QChar::LineSeparator);
  QTextLayout layout(prepared, font);
  QTextOption option;
  option.setWrapMode(!wrap                  ? QTextOption::ManualWrap
                     : format.trimming == 1 ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                            : QTextOption::WordWrap);
  option.setUseDesignMetrics(true);
  layout.setTextOption(option);
  layout.setCacheEnabled(true);
  layout.beginLayout();
  double y = 0;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLeadingIncluded(true);
    if (wrap)
      line.setLineWidth(width);
    else
      line.setLineWidth(1.0e7);
    // The rejected line is already in the layout but not in out.lines, so the layout can hold one
    // line more than was kept. The 1e-3 absorbs rounding when lines fill the height exactly.
    if (!unboundedHeight && y + line.height() > height + 1e-3) break;
    VisualLine v;
    v.text = text.mid(line.textStart(), line.textLength());
    while (v.text.endsWith(QChar::LineSeparator) || v.text.endsWith(QChar('\n'))) v.text.chop(1);
    v.y = y;
    v.height = line.height();
    v.width = line.naturalTextWidth();
    out.lines.push_back(v);
    y += line.height();
  }
  layout.endLayout();
  // What is left over after the last line that fits.
  qsizetype consumed = 0;
  for (int i = 0; i < layout.lineCount(); ++i) {
    if (size_t(i) >= out.lines.size()) break;
    const QTextLine l = layout.lineAt(i);
    consumed = l.textStart() + l.textLength();
  }
  const bool leftOver = consumed < text.size();
  if (format.trimming == 3 && !out.lines.empty() && !unboundedWidth) {
    VisualLine& last = out.lines.back();
    // When wrapped text is left over, elision starts from everything after the last kept line's
    // start, so that line fills up to the edge. Without wrap it sees only its own paragraph.
    const QString rest =
        wrap && leftOver ? text.mid(layout.lineAt(int(out.lines.size()) - 1).textStart()).simplified() : last.text;
    if (leftOver || last.width > width) {
      const QFontMetricsF metrics(font);
      QString elided = metrics.elidedText(rest, Qt::ElideRight, width);
      if (leftOver && !elided.endsWith(QChar(0x2026))) {
        // The line fits but text follows it: make room for the ellipsis.
        elided = metrics.elidedText(rest + QChar(0x2026) + QChar(0x2026), Qt::ElideRight, width);
      }
      last.text = elided;
      // Alignment and the measured width must follow the shortened text.
      last.width = NaturalWidth(elided, font);
    }
  }
  for (const VisualLine& v : out.lines) out.width = std::max(out.width, v.width);
  out.height = y;
  if (!out.lines.empty()) out.height = out.lines.back().y + out.lines.back().height;
  return out;
}

QFont FontOf(const LPaintContext& context) {
  return context.font.GetQFont(context.context ? context.context->device() : nullptr);
}

}  // namespace

// The rectangle only limits the layout; its position has no effect. If either side is empty, both
// limits are dropped, so 150 x 0 measures unwrapped text. Null or empty text gives 0 x 0.
void LMeasureTextUnicode(const LPaintContext& context, float& width, float& height, const char16_t* text, int length,
                         const QRectF& ltrb, const LDrawTextFormat& format) {
  width = height = 0;
  if (!text || length <= 0) return;
  const QString s = QString::fromUtf16(text, length);
  double w = ltrb.right() - ltrb.left(), h = ltrb.bottom() - ltrb.top();
  if (!(w > 0) || !(h > 0)) w = h = 0;
  const Laid laid = LayOut(s, FontOf(context), format, w, h);
  width = float(laid.width);
  height = float(laid.height);
}

void LMeasureText(const LPaintContext& context, float& width, float& height, const char* text, const QRectF& ltrb,
                  const LDrawTextFormat& format) {
  width = height = 0;
  if (!text || !*text) return;
  const QString s = QString::fromUtf8(text);
  // The pointer refers to the buffer of s, which has to live until this call returns.
  LMeasureTextUnicode(context, width, height, reinterpret_cast<const char16_t*>(s.utf16()), int(s.size()), ltrb,
                      format);
}

void LDrawTextWithFormat(LPaintContext& context, const char* text, const QRectF& ltrb, const LDrawTextFormat& format,
                         bool) {
  QPainter* p = context.context;
  if (!p || !text || !*text) return;
  const double w = ltrb.right() - ltrb.left(), h = ltrb.bottom() - ltrb.top();
  // Unlike measuring, drawing treats an empty rectangle as nothing to draw.
  if (!(w > 0) || !(h > 0)) return;
  const QFont font = FontOf(context);
  const Laid laid = LayOut(QString::fromUtf8(text), font, format, w, h);
  // Alignment and clipping need both sides finite: with an unbounded height, even horizontal
  // alignment falls back to the left edge.
  const bool bounded = w < FLT_MAX && h < FLT_MAX;
  double offset = 0;
  if (bounded && format.vertical == 2) offset = h - laid.height;
  if (bounded && format.vertical == 1) offset = (h - laid.height) / 2;
  p->save();
  p->setRenderHint(QPainter::Antialiasing, true);
  p->setRenderHint(QPainter::TextAntialiasing, true);
  if (bounded) p->setClipRect(QRectF(ltrb.left(), ltrb.top(), w, h), Qt::IntersectClip);
  const QColor colour = LGuiColorToQColor(context.textColour);
  const QFontMetricsF metrics(font);
  for (const VisualLine& line : laid.lines) {
    double x = ltrb.left();
    // An untrimmed line may be wider than the rectangle. Centred, 140 in a width of 100 starts 20
    // to the left, and the clip cuts 20 off each end.
    if (bounded && format.horizontal == 1) x += (w - line.width) / 2;
    if (bounded && format.horizontal == 2) x += w - line.width;
    const double top = ltrb.top() + offset + line.y;
    if (context.outlineOn) {
      QPainterPath path;
      // addText wants the baseline, not the top. With a line height of 20, a font height of 16 and
      // an ascent of 12, it lies 2 + 12 = 14 below the top.
      path.addText(QPointF(x, top + metrics.ascent() + (line.height - metrics.height()) / 2), font, line.text);
      p->fillPath(path, colour);
      // The outline width is a percentage of the font's size, as the text
      // system this drawing follows has it.
      QPen pen(LGuiColorToQColor(context.outlineColour),
               std::fabs(context.outlineWidth) * context.font.GetPointSize() / 100.0);
      pen.setJoinStyle(Qt::RoundJoin);
      p->strokePath(path, pen);
      continue;
    }
    // Uses the same design metrics and leading as LayOut, so the glyphs take up the width and
    // height that alignment was computed from.
    QTextLayout layout(line.text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::ManualWrap);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine l = layout.createLine();
    if (l.isValid()) {
      l.setLeadingIncluded(true);
      l.setLineWidth(1.0e7);
      l.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
    p->setPen(colour);
    layout.draw(p, QPointF(x, top));
  }
  p->restore();
}

void LPaintContext::DrawTextFormatted(const char* text, int horizontal, int vertical, int wrap, int trimming, float x,
                                      float y, float w, float h, bool transparent) {
  if (!text || !*text || !(w > 0) || !(h > 0)) return;
  const LDrawTextFormat format{horizontal, vertical, wrap, trimming, 0, true, 0};
  // The far corner is added in double: 16777216 + 1 would round back to 16777216 in float.
  LDrawTextWithFormat(*this, text, QRectF(QPointF(x, y), QPointF(double(x) + w, double(y) + h)), format, transparent);
}

void LPaintContext::DrawTextAt(const char* text, float x, float y, const LGuiColorAlpha* colour) {
  // The colour is stored in the context and stays in force for later text.
  if (colour) textColour = *colour;
  const LDrawTextFormat format{0, 0, 0, 0, 0, true, 0};
  // Adding x to FLT_MAX and subtracting it again leaves FLT_MAX in double for ordinary
  // coordinates, so the text counts as unbounded: no wrap, clip or alignment, though newlines
  // still break lines.
  LDrawTextWithFormat(*this, text, QRectF(x, y, FLT_MAX, FLT_MAX), format, true);
}

LTextMeasureContext::LTextMeasureContext(const LGuiFontDescription& description, bool aa) {
  // One pixel is enough, since measuring paints nothing; the painter only supplies the device the
  // font is made for.
  m_bitmap = new QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
  m_bitmap->fill(Qt::transparent);
  m_painter = new QPainter(m_bitmap);
  Begin(m_painter, nullptr, QRectF(0, 0, 1, 1));
  SetFont(description);
  SetAntiAlias(aa);
}

LTextMeasureContext::~LTextMeasureContext() {
  // The base class destructor runs after this body and must not find a dangling painter. The
  // painter goes before the image, as a QPainter may not outlive its device.
  context = nullptr;
  delete m_painter;
  delete m_bitmap;
}

void LTextMeasureContext::MeasurePrefix(const char* text, int characters, float& width, float& height) {
  width = height = 0;
  const QRectF unbounded(0, 0, FLT_MAX, FLT_MAX);
  // An empty prefix still has a line's height, taken from "A", which gives a caret its size. This
  // precedes the null check, so null text gets that height too.
  if (characters == 0) {
    LMeasureText(*this, width, height, "A", unbounded, format);
    width = 0;
    return;
  }
  if (!text) return;
  const QString all = QString::fromUtf8(text);
  // Characters are counted as code points, so a surrogate pair is never split; a count past the
  // end takes the whole text.
  const QList<uint> codes = all.toUcs4();
  const QString prefix = QString::fromUcs4(reinterpret_cast<const char32_t*>(codes.constData()),
                                           std::min<qsizetype>(characters, codes.size()));
  LMeasureTextUnicode(*this, width, height, reinterpret_cast<const char16_t*>(prefix.utf16()), int(prefix.size()),
                      unbounded, format);
}

float LTextMeasureContext::GetPrefixWidth(const char* text, int characters) {
  float w = 0, h = 0;
  MeasurePrefix(text, characters, w, h);
  return w;
}

float LTextMeasureContext::GetTextWidth(const char16_t* text, int length) {
  if (length == 0 || !m_bitmap) return 0;
  float w = 0, h = 0;
  LMeasureTextUnicode(*this, w, h, text, length, QRectF(0, 0, FLT_MAX, FLT_MAX), format);
  return w;
}

// Wraps only if the context's format asks for it. The height is rounded up so the last line is not
// cut: 40.2 gives 41. A width of 0 counts as unbounded.
int LTextMeasureContext::GetWrappedHeight(const char* text, float width) {
  if (!m_bitmap) return 0;
  float w = 0, h = 0;
  LMeasureText(*this, w, h, text, QRectF(0, 0, width, FLT_MAX), format);
  return int(std::ceil(h));
}
