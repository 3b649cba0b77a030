// Shapes, dashes, fill rules, rounded rectangles and gradients drawn by the
// paint context into an image buffer, compared with the reference renderer's
// rendering of the same drawing written as SVG.
#include <gtest/gtest.h>

#include <functional>

#include "gui/paint/image_buffer_paint.h"
#include "gui/paint/paint_test_support.h"
#include "gui/paint/path_shape.h"
#include "media/image/image_buffer.h"

using namespace movra_paint_testing;

namespace {

// The image buffer and the SVG root element both take this size, so PSNR compares pictures of
// equal dimensions.
constexpr int kW = 200, kH = 120;

// One drawing written twice: as paint context calls and as the inside of an svg element. The test
// adds the root element and the white background, so svgBody leaves them out. A new case must
// describe the same geometry in both halves; where the two conventions differ, svgBody holds the
// converted numbers.
struct RenderCase {
  const char* name;
  std::function<void(LPaintContext&)> draw;
  const char* svgBody;
};

LGuiColorAlpha Rgb(int r, int g, int b, int a = 255) { return LGuiColorAlpha::FromBytes(r, g, b, a); }

// Returns an image that owns its pixels: copy() is a deep copy, needed because buffer and
// converted are destroyed when the function returns. The white fill matches the white rectangle
// the test puts behind each svgBody.
QImage Draw(const std::function<void(LPaintContext&)>& draw) {
  LImageBuffer buffer(LImageFormat(kLPixelFormatBGRA32, kW, kH), true);
  {
    // The inner scope destroys the paint context before the buffer is read below, so drawing has
    // ended by then.
    LImageBufferPaintContext pc(buffer);
    EXPECT_NE(pc.paint.context, nullptr);
    pc.paint.FillRect(LGuiSolidBrush(Rgb(255, 255, 255)), 0, 0, kW, kH);
    draw(pc.paint);
  }
  LImageBuffer converted;
  return LImageBufferWrapForReading(buffer, converted, false).copy();
}

const RenderCase kCases[] = {
    {"solid shapes",
     [](LPaintContext& pc) {
       pc.FillRect(LGuiSolidBrush(Rgb(200, 30, 40)), 10, 10, 80, 50);
       // The call takes a bounding box, the SVG a centre and radii: x 100 with width 90 gives cx
       // 145 and rx 45, y 20 with height 80 gives cy 60 and ry 40.
       pc.FillEllipse(LGuiSolidBrush(Rgb(20, 120, 220)), 100, 20, 90, 80);
       // The expected path has 0.5 added to each vertex coordinate, so (10, 110) is compared with
       // (10.5, 110.5). The rectangle and the ellipse in this case carry no such shift.
       pc.FillTriangle(LGuiSolidBrush(Rgb(30, 160, 60)), 10, 110, 60, 70, 90, 110);
     },
     R"svg(<rect x="10" y="10" width="80" height="50" fill="rgb(200,30,40)"/>
        <ellipse cx="145" cy="60" rx="45" ry="40" fill="rgb(20,120,220)"/>
        <path d="M10.5 110.5 L60.5 70.5 L90.5 110.5 Z" fill="rgb(30,160,60)"/>)svg"},
    {"dashes",
     [](LPaintContext& pc) {
       LGuiStrokeStyle dash;
       dash.dashStyle = kLGuiDashDash;
       // With this set, the reference lines use the very coordinates passed to the calls, with no
       // half-pixel shift.
       pc.exactPixels = true;
       // Dash lengths scale with the pen width. At width 4 the reference pattern is 12 on and 4
       // off, that is 3 widths and 1 width; the dash-dot line at width 6 gives 18 6 6 6, that is
       // 3, 1, 1 and 1 widths.
       pc.DrawLineWithPen(LGuiSolidBrush(Rgb(0, 0, 0)), &dash, 10, 20, 190, 20, 4);
       LGuiStrokeStyle dashDot;
       dashDot.dashStyle = kLGuiDashDashDot;
       pc.DrawLineWithPen(LGuiSolidBrush(Rgb(150, 0, 100)), &dashDot, 10, 50, 190, 50, 6);
       // At width 6 these are 30 6 6 6 pixels with the caps counted inside the dashes. SVG adds
       // round caps outside, 3 pixels at each end, so the reference shortens each dash by 6 and
       // lengthens each gap by 6: 24 12 0 12. Both patterns repeat every 48 pixels.
       const float custom[] = {5, 1, 1, 1};
       LGuiStrokeStyle roundDots;
       roundDots.dashStyle = kLGuiDashCustom;
       roundDots.customDashes = custom;
       roundDots.customDashCount = 4;
       roundDots.lineCap = kLGuiCapRound;
       pc.DrawLineWithPen(LGuiSolidBrush(Rgb(0, 90, 0)), &roundDots, 12, 90, 190, 90, 6);
     },
     R"svg(<line x1="10" y1="20" x2="190" y2="20" stroke="black" stroke-width="4" stroke-dasharray="12 4"/>
        <line x1="10" y1="50" x2="190" y2="50" stroke="rgb(150,0,100)" stroke-width="6"
              stroke-dasharray="18 6 6 6"/>
        <!-- the reference renderer draws no cap on a dash of length 0, so the dot is a very short dash -->
        <line x1="12" y1="90" x2="190" y2="90" stroke="rgb(0,90,0)" stroke-width="6" stroke-linecap="round"
              stroke-dasharray="24 12 0.01 11.99"/>)svg"},
    {"even-odd and winding fills",
     [](LPaintContext& pc) {
       for (int evenOdd = 0; evenOdd < 2; ++evenOdd) {
         LPathShape star;
         // The first pass fills by winding at cx 50, the second by even-odd at cx 150. The star's
         // edges cross each other, so its middle is filled in the first and stays a hole in the
         // second.
         star.nonZeroFill = evenOdd == 0;
         const float cx = 50 + 100 * evenOdd;
         star.MoveTo(cx, 10);
         star.LineTo(cx + 30, 100);
         star.LineTo(cx - 45, 45);
         star.LineTo(cx + 45, 45);
         star.LineTo(cx - 30, 100);
         star.Close();
         pc.FillPath(Rgb(60, 60, 180), star);
       }
     },
     R"svg(<path d="M50 10 L80 100 L5 45 L95 45 L20 100 Z" fill="rgb(60,60,180)" fill-rule="nonzero"/>
        <path d="M150 10 L180 100 L105 45 L195 45 L120 100 Z" fill="rgb(60,60,180)" fill-rule="evenodd"/>)svg"},
    {"round rectangles",
     [](LPaintContext& pc) {
       // The four flags choose the rounded corners. In the third call only the first and last are
       // true, and its reference path has arcs at the top left and bottom right. With all four
       // false, the radius of 20 has no effect.
       pc.FillRoundRect(LGuiColor::FromBytes(240, 140, 0), true, true, true, true, 10, 10, 90, 60, 20);
       pc.FillRoundRect(LGuiColor::FromBytes(0, 140, 140), false, false, false, false, 110, 10, 80, 60, 20);
       pc.FillRoundRect(LGuiColor::FromBytes(120, 0, 160), true, false, false, true, 20, 80, 160, 35, 12);
     },
     R"svg(<rect x="10" y="10" width="90" height="60" rx="20" fill="rgb(240,140,0)"/>
        <rect x="110" y="10" width="80" height="60" fill="rgb(0,140,140)"/>
        <path d="M32 80 H180 V103 A12 12 0 0 1 168 115 H20 V92 A12 12 0 0 1 32 80 Z" fill="rgb(120,0,160)"/>)svg"},
    {"linear and radial gradients",
     [](LPaintContext& pc) {
       // The axis runs from x 10 to 110, so the 0.3 stop lies at 10 + 0.3 * 100 = 40. The filled
       // rectangle spans 0 to 120, which also checks the 10 pixels beyond each end, where SVG by
       // default continues the end colours.
       LGuiLinearGradientBrush linear(10, 0, 110, 0);
       const LGuiColorAlpha colours[] = {Rgb(255, 0, 0), Rgb(255, 255, 0), Rgb(0, 0, 255)};
       const float positions[] = {0, 0.3f, 1};
       linear.SetStops(colours, positions, 3);
       pc.FillRect(linear, 0, 10, 120, 100);
       // The filled circle spans 125 to 195, exactly 35 either side of the centre. The stop order
       // is the reverse of SVG's, where offset 0 is the centre: black at position 0 here is
       // written at offset 1 in the reference.
       LGuiRadialGradientBrush radial(160, 60, 35, 35);
       const LGuiColorAlpha radialColours[] = {Rgb(0, 0, 0), Rgb(0, 255, 128)};
       const float radialPositions[] = {0, 1};  // outer edge, centre
       radial.SetStops(radialColours, radialPositions, 2);
       pc.FillEllipse(radial, 125, 25, 70, 70);
     },
     R"svg(<defs><linearGradient id="l" gradientUnits="userSpaceOnUse" x1="10" y1="0" x2="110" y2="0">
          <stop offset="0" stop-color="rgb(255,0,0)"/><stop offset="0.3" stop-color="rgb(255,255,0)"/>
          <stop offset="1" stop-color="rgb(0,0,255)"/></linearGradient>
        <radialGradient id="r" gradientUnits="userSpaceOnUse" cx="160" cy="60" r="35">
          <stop offset="0" stop-color="rgb(0,255,128)"/><stop offset="1" stop-color="rgb(0,0,0)"/></radialGradient></defs>
        <rect x="0" y="10" width="120" height="100" fill="url(#l)"/>
        <circle cx="160" cy="60" r="35" fill="url(#r)"/>)svg"},
    {"clips and transforms",
     [](LPaintContext& pc) {
       pc.Translate(100, 60);
       pc.Rotate(30);
       QPainterPath clip;
       clip.addEllipse(QPointF(0, 0), 50, 30);
       // The clip is given after the translation and rotation, so the ellipse turns with them, as
       // the clip inside the transformed SVG group does.
       pc.ClipToPath(clip);
       pc.FillRect(LGuiSolidBrush(Rgb(200, 0, 0)), -60, -40, 60, 80);
       pc.FillRect(LGuiSolidBrush(Rgb(0, 0, 200)), 0, -40, 60, 80);
       // This must drop the clip but keep the transform: in the reference the stroked rectangle
       // lies outside the clipped group, yet still inside the translated and rotated one.
       pc.RestoreAllStates();
       pc.StrokeRect(LGuiColor::FromBytes(0, 0, 0), -70, -45, 140, 90, 3);
     },
     R"svg(<defs><clipPath id="c"><ellipse cx="0" cy="0" rx="50" ry="30"/></clipPath></defs>
        <g transform="translate(100 60) rotate(30)"><g clip-path="url(#c)">
          <rect x="-60" y="-40" width="60" height="80" fill="rgb(200,0,0)"/>
          <rect x="0" y="-40" width="60" height="80" fill="rgb(0,0,200)"/></g>
          <rect x="-70" y="-45" width="140" height="90" fill="none" stroke="black" stroke-width="3"/></g>)svg"},
};

}  // namespace

TEST(PaintContextRender, MatchesTheReferenceRenderer) {
  EnsureApplication();
  const std::string folder = movra_testing::MakeTempFolder("paint-render");
  ASSERT_FALSE(folder.empty());
  int index = 0;
  for (const RenderCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kW) + "\" height=\"" +
                            std::to_string(kH) + "\"><rect width=\"100%\" height=\"100%\" " + "fill=\"white\"/>" +
                            c.svgBody + "</svg>";
    // index names the files of a case and is already advanced afterwards, so the save below uses
    // index - 1: the third case gives case2 and ours2.png.
    const QImage reference = RenderSVG(folder, "case" + std::to_string(index++), svg);
    // A missing reference ends the whole test here, skipping the remaining cases and the folder
    // removal at the end.
    ASSERT_FALSE(reference.isNull()) << "rsvg-convert failed";
    const QImage ours = Draw(c.draw);
    const double psnr = PSNR(ours, reference);
    // For 8-bit channels 35 dB means a root mean square error of about 4.5 levels, which leaves
    // room for differing antialiasing at edges. A case below it does not stop the loop, so later
    // cases still run.
    EXPECT_GE(psnr, 35.0);
    if (psnr < 35.0) ours.save(QString::fromStdString(folder + "/ours" + std::to_string(index - 1) + ".png"));
  }
  // After a failure the folder stays, so the picture saved above can be inspected.
  if (!HasFailure()) movra_testing::RemoveTree(folder);
}
