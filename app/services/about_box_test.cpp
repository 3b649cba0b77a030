// The about box under a real X server: its tabs, the licence text with the
// notices newest first, the keyboard (Tab, Escape) and a screenshot.
// test-labels: x11
#include "app/services/about_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "app/services/about_credits.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"

namespace {

TEST(AboutBox, ShowsTheAgreementAndTheNoticesNewestFirst) {
  const std::string home = movra_testing::MakeFreshHome("movra-about");
  setenv("MOVRA_SECRET_SERVICE", "0", 1);
  LSettingSetDomain(kLSettingApplicationDomain);
  LAboutRegisterCredit("Notice A", 0);
  LAboutRegisterCredit("Notice B", 0);
  int argc = 1;
  char name[] = "about_box_test";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  std::unique_ptr<QDialog> box(LAboutBoxCreate(nullptr));
  box->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get(), 30000));
  auto* tabs = box->findChild<QTabWidget*>("tabs");
  ASSERT_TRUE(tabs);
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(0), "About");
  EXPECT_EQ(tabs->tabText(1), "License Terms");
  const QString licence = box->findChild<QPlainTextEdit*>("licence")->toPlainText();
  const int agreement = licence.indexOf("MOVRA LICENCE AGREEMENT");
  const int b = licence.indexOf("Notice B"), a = licence.indexOf("Notice A");
  EXPECT_EQ(agreement, 0);
  EXPECT_GT(b, agreement);
  EXPECT_GT(a, b);
  EXPECT_TRUE(licence.contains("\n\n===================\n\nNotice B"));
  // No web page is set: the box offers no link.
  auto* link = box->findChild<QLabel*>("webPage");
  ASSERT_TRUE(link);
  EXPECT_FALSE(link->isVisible());
  EXPECT_EQ(LAboutGetDistributorUrl(), "");
  ASSERT_TRUE(LUserSettingSetString("Services", "ProjectPage", "https://example.org/movra"));
  EXPECT_EQ(LAboutGetDistributorUrl(), "https://example.org/movra");
  std::unique_ptr<QDialog> second(LAboutBoxCreate(nullptr));
  second->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(second.get(), 30000));
  EXPECT_TRUE(second->findChild<QLabel*>("webPage")->isVisible());
  second->close();
  QApplication::processEvents();
  if (const char* shot = getenv("MOVRA_ABOUT_SCREENSHOT")) box->grab().save(QString(shot) + ".about.png");
  // The keyboard reaches the tabs: Ctrl+Tab shows the licence.
  QTest::keyClick(tabs, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(tabs->currentIndex(), 1);
  QApplication::processEvents();
  if (const char* shot = getenv("MOVRA_ABOUT_SCREENSHOT")) box->grab().save(shot);
  // Escape closes it.
  QTest::keyClick(box.get(), Qt::Key_Escape);
  EXPECT_FALSE(box->isVisible());
  EXPECT_EQ(box->result(), QDialog::Rejected);
}

}  // namespace
