// Fonts made from a view's font: family, size and the three-way style choices
// (as the view, off, on), and the system font when there is no view.
#include "gui/paint/gui_font.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "gui/window/window_test_app.h"

namespace {

TEST(GuiFontFromView, FamilySizeAndStylesFollowTheView) {
  LTestApp();
  QWidget view;
  QFont font(QStringLiteral("Liberation Serif"));
  font.setPixelSize(20);
  font.setBold(true);
  font.setUnderline(true);
  view.setFont(font);
  const double unit = LGuiFontGetSizeScale();

  LGuiFont family;
  family.CreateFromViewFamily(&view, 2 * unit, false, true);
  EXPECT_EQ(family.GetFamily(), "Liberation Serif");
  EXPECT_FALSE(family.IsSystemFont());
  EXPECT_NEAR(family.GetPointSize(), 22, 1e-6);  // 20 plus 2 points in toolkit units
  EXPECT_FALSE(family.IsBold());
  EXPECT_TRUE(family.IsUnderline());

  struct Case {
    int bold, italic, underline, strikeOut;
    bool wantBold, wantItalic, wantUnderline, wantStrikeOut;
  } cases[] = {
      {0, 0, 0, 0, true, false, true, false},  // as the view's font
      {1, 1, 1, 1, false, false, false, false},
      {2, 2, 2, 2, true, true, true, true},
      {1, 2, 0, 2, false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bold << c.italic << c.underline << c.strikeOut);
    LGuiFont made;
    made.CreateFromControlFont(&view, nullptr, c.bold, c.italic, c.underline, 1.5, c.strikeOut);
    EXPECT_EQ(made.GetFamily(), "Liberation Serif");
    EXPECT_NEAR(made.GetPointSize(), 30, 1e-6);
    EXPECT_EQ(made.IsBold(), c.wantBold);
    EXPECT_EQ(made.IsItalic(), c.wantItalic);
    EXPECT_EQ(made.IsUnderline(), c.wantUnderline);
    EXPECT_EQ(made.IsStrikeOut(), c.wantStrikeOut);
    // The QFont drawn with carries the same choices.
    const QFont q = made.GetQFont();
    EXPECT_EQ(q.bold(), c.wantBold);
    EXPECT_EQ(q.italic(), c.wantItalic);
  }
  // A face given by name wins over the view's family; an unknown one falls
  // back to the system font.
  LGuiFont named;
  named.CreateFromControlFont(&view, "Liberation Mono", 0, 0, 0, 1, 0);
  EXPECT_EQ(named.GetFamily(), "Liberation Mono");
  named.CreateFromControlFont(&view, "No Such Face", 0, 0, 0, 1, 0);
  EXPECT_TRUE(named.IsSystemFont());
}

TEST(GuiFontFromView, WithoutAViewTheSystemFontAndTheBackingScale) {
  LTestApp();
  LGuiFont none;
  none.CreateFromControlFont(nullptr, nullptr, 0, 2, 0, 2, 0);
  EXPECT_TRUE(none.IsSystemFont());
  EXPECT_EQ(none.GetFamily(), kLGuiSystemFontFamily);
  EXPECT_NEAR(none.GetPointSize(), 2 * kLGuiSystemFontSize, 1e-6);
  EXPECT_FALSE(none.IsBold());
  EXPECT_TRUE(none.IsItalic());
  LGuiFont family;
  family.CreateFromViewFamily(nullptr, 0, true, false);
  EXPECT_TRUE(family.IsSystemFont());
  EXPECT_NEAR(family.GetPointSize(), kLGuiSystemFontSize, 1e-6);
  EXPECT_TRUE(family.IsBold());

  // The scaled form ignores the view's own font: the system font times the
  // factor and the view's backing scale (1 offscreen).
  QWidget view;
  QFont font(QStringLiteral("Liberation Serif"));
  font.setPixelSize(40);
  font.setBold(true);
  view.setFont(font);
  LGuiFont scaled;
  scaled.CreateScaled(&view, nullptr, 0, 0, 0, 0.5, 0);
  EXPECT_TRUE(scaled.IsSystemFont());
  EXPECT_FALSE(scaled.IsBold());
  EXPECT_NEAR(scaled.GetPointSize(), kLGuiSystemFontSize * 0.5 * view.devicePixelRatioF(), 1e-6);
  LGuiFont system;
  system.CreateSystem(&view, 0, false, true);
  EXPECT_NEAR(system.GetPointSize(), kLGuiSystemFontSize * view.devicePixelRatioF(), 1e-6);
  EXPECT_TRUE(system.IsUnderline());
}

}  // namespace
