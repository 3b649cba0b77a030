// Text layout of the paint context against Qt's own layout of the same
// string in the pinned font, alignment, measuring and drawing off the main
// thread.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QTextLayout>
#include <cfloat>
#include <thread>

#include "gui/paint/image_buffer_paint.h"
#include "gui/paint/paint_test_support.h"
#include "media/image/image_buffer.h"

using namespace movra_paint_testing;

namespace {

// Checks measured sizes against a separate QTextLayout or QFontMetricsF calculation on the same
// QFont, and drawn text by its inked rows or its bytes in an image buffer. Expected values are
// computed at run time, so no pixel size is fixed here. Each test calls EnsureApplication first,
// because Qt's font classes need the application object.
const char kText[] = "The quick brown fox jumps over the lazy dog while the recorder keeps running";

// A face name longer than the field is cut and still terminated. Fields not set here keep their
// defaults.
LGuiFontDescription Description(const char* face, float points) {
  LGuiFontDescription d;
  snprintf(d.face, sizeof d.face, "%s", face);
  d.size = points;
  d.sizeUnit = kLGuiFontUnitPoints;
  return d;
}

// Lines and height of Qt's word-wrapped layout of text in width.
std::pair<int, double> QtLayout(const QString& text, const QFont& font, double width) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  // Wrap mode, design metrics and leading must match those of the paint context's layout, or the
  // heights compared below drift apart.
  option.setUseDesignMetrics(true);
  layout.setTextOption(option);
  layout.beginLayout();
  int lines = 0;
  double height = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLeadingIncluded(true);
    // A line is filled only when its width is set, so its height has to be read after this.
    line.setLineWidth(width);
    ++lines;
    height += line.height();
  }
  layout.endLayout();
  return {lines, height};
}

// First and last rows with ink (alpha above 0), -1 when none.
std::pair<int, int> InkRows(const LImageBuffer& buffer) {
  int first = -1, last = -1;
  for (int y = 0; y < buffer.GetHeight(); ++y) {
    // Rows are found by the stride, which may exceed 4 bytes times the width; alpha is the fourth
    // byte of each BGRA pixel.
    const uint8_t* row = buffer.GetData() + y * buffer.GetStride();
    for (int x = 0; x < buffer.GetWidth(); ++x)
      if (row[4 * x + 3] != 0) {
        // The first inked row is set once and the last one moves down with each hit, so ink in
        // rows 10 to 20 gives {10, 20}.
        if (first < 0) first = y;
        last = y;
        break;
      }
  }
  return {first, last};
}

}  // namespace

TEST(PaintText, PinnedFontsAreInstalled) {
  EnsureApplication();
  EXPECT_TRUE(QFontDatabase::hasFamily("DejaVu Sans"));
  EXPECT_TRUE(QFontDatabase::hasFamily("Liberation Sans"));
  LGuiFont unknown;
  unknown.Create("No Such Face", false, false, 0, 12);
  EXPECT_TRUE(unknown.IsSystemFont());
  unknown.Create(".AppleSystemUIFont", true, false, 0, 12);
  EXPECT_TRUE(unknown.IsSystemFont());
  // The same object has just held two system fonts, so this also shows that Create resets that
  // state.
  unknown.Create("Liberation Serif", false, false, 0, 12);
  EXPECT_FALSE(unknown.IsSystemFont());
}

TEST(PaintText, WrapAgreesWithQtLayout) {
  EnsureApplication();
  for (const char* face : {"DejaVu Sans", "Liberation Sans"}) {
    LTextMeasureContext measure(Description(face, 14), true);
    const QFont font = measure.font.GetQFont();
    const QFontMetricsF metrics(font);
    for (double width : {80.0, 150.0, 260.0}) {
      SCOPED_TRACE(std::string(face) + " width " + std::to_string(width));
      const auto [lines, qtHeight] = QtLayout(QString::fromUtf8(kText), font, width);
      // Makes sure the width really forces a wrap; otherwise the height comparison would prove
      // nothing about line breaking.
      EXPECT_GT(lines, 1);
      EXPECT_EQ(measure.GetWrappedHeight(kText, float(width)), int(std::ceil(qtHeight)));
    }
    // Unbounded: one line as wide as the text.
    float w = 0, h = 0;
    // An empty rectangle means unbounded, so the text stays on one line although the format may
    // wrap.
    LMeasureText(measure, w, h, kText, QRectF(0, 0, 0, 0), measure.format);
    EXPECT_NEAR(w, metrics.horizontalAdvance(QString::fromUtf8(kText)), 1.0);
    EXPECT_EQ(h, QtLayout(QString::fromUtf8(kText), font, 1.0e6).second);
  }
}

TEST(PaintText, EllipsisAgreesWithQtElision) {
  EnsureApplication();
  LTextMeasureContext measure(Description("DejaVu Sans", 13), true);
  const QFontMetricsF metrics(measure.font.GetQFont());
  const double lineHeight = QtLayout(QStringLiteral("A"), measure.font.GetQFont(), 1000).second;
  // One line, cut at the tail.
  LDrawTextFormat single{0, 0, 0, 3, 0, true, 0};
  float w = 0, h = 0;
  LMeasureText(measure, w, h, kText, QRectF(0, 0, 120, 40), single);
  const QString elided = metrics.elidedText(QString::fromUtf8(kText), Qt::ElideRight, 120);
  // Confirms that the reference itself was cut; if the whole text fitted, the widths would agree
  // without any trimming.
  EXPECT_TRUE(elided.endsWith(QChar(0x2026)));
  EXPECT_NEAR(w, metrics.horizontalAdvance(elided), 1.0);
  EXPECT_LE(w, 120.0f);
  // Wrapped into two lines that cannot hold it: the second line ends in an
  // ellipsis and the height is two lines.
  LDrawTextFormat wrapped{0, 0, 1, 3, 0, true, 0};
  // The spare 1 keeps rounding from dropping the second line but is too little for a third: with a
  // line height of 16 the limit is 33, and a third line would end at 48.
  LMeasureText(measure, w, h, kText, QRectF(0, 0, 150, 2 * lineHeight + 1), wrapped);
  EXPECT_DOUBLE_EQ(h, 2 * lineHeight);
  EXPECT_LE(w, 150.0f);
}

TEST(PaintText, PrefixAndVerticalAlignment) {
  EnsureApplication();
  LTextMeasureContext measure(Description("DejaVu Sans", 13), true);
  // The width starts at 1 so that a result of 0 must have been written by the call.
  float w = 1, h = 0;
  measure.MeasurePrefix("Movra", 0, w, h);
  EXPECT_EQ(w, 0.0f);
  EXPECT_GT(h, 0.0f);
  // The ö takes two bytes in UTF-8 but counts as one character, so a prefix of 2 ends after it
  // whether or not more text follows.
  EXPECT_FLOAT_EQ(measure.GetPrefixWidth("Mövra", 2), measure.GetPrefixWidth("Mö", 2));
  EXPECT_LT(measure.GetPrefixWidth("Mövra", 2), measure.GetPrefixWidth("Mövra", 5));

  // Bottom alignment puts the ink in the last line height of the rectangle.
  LImageBuffer top(LImageFormat(kLPixelFormatBGRA32, 200, 100), true),
      bottom(LImageFormat(kLPixelFormatBGRA32, 200, 100), true);
  // Both buffers start fully transparent, because InkRows takes any alpha above 0 as ink.
  for (auto* target : {&top, &bottom}) {
    const uint8_t clear[4] = {0, 0, 0, 0};
    target->Fill(clear);
    LImageBufferPaintContext pc(*target);
    pc.paint.DrawText("Level", 0, 0, 200, 100, 0, target == &top ? 0 : 2, 0, 0);
  }
  const auto inkTop = InkRows(top), inkBottom = InkRows(bottom);
  ASSERT_GE(inkTop.first, 0);
  ASSERT_GE(inkBottom.first, 0);
  // The text moves down by the free height: a line height of 16 in 100 rows gives 84. No font is
  // set for the drawing, while h comes from DejaVu Sans at 13 points, so this relies on the
  // starting font having the same line height.
  EXPECT_EQ(inkBottom.first - inkTop.first, int(std::lround(100 - h)));
}

TEST(PaintText, WorkerThreadDrawsTheSame) {
  EnsureApplication();
  // The context and its font are created inside the lambda, so each thread paints with its own
  // painter and shares only the constant text.
  auto draw = [](LImageBuffer& target) {
    const uint8_t white[4] = {255, 255, 255, 255};
    target.Fill(white);
    LImageBufferPaintContext pc(target);
    pc.paint.textColour = LGuiColorAlpha::FromBytes(10, 20, 200);
    pc.paint.SetFont(Description("Liberation Sans", 16));
    // Centred both ways, wrapped and trimmed, so the comparison covers those layout steps too.
    pc.paint.DrawText(kText, 4, 4, 230, 90, 1, 1, 1, 3);
  };
  const LImageFormat format(kLPixelFormatBGRA32, 240, 100);
  LImageBuffer main(format, true), worker(format, true);
  draw(main);
  std::thread thread([&] { draw(worker); });
  // The worker must have finished before its pixels are read. The main thread's drawing was done
  // before it started, so the two never draw at the same time.
  thread.join();
  ASSERT_GE(InkRows(main).first, 0);
  EXPECT_EQ(0, memcmp(main.GetData(), worker.GetData(), main.GetStride() * 100));
}
