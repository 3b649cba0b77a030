/*
 * Drives the toggle command and the validation on one dialog, first without a toolbar and then
 * with one added to its native window.
 */
#include "gui/window/native_toolbar.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QToolBar>
#include <functional>

#include "gui/window/window_manager.h"
#include "gui/window/window_test_app.h"

TEST(NativeToolbar, ToggleCommandAndValidation) {
  LTestApp();
  LDialog window;
  ASSERT_TRUE(window.CreateDialogWindow(300, 200));
  window.Show(true);
  // Without a toolbar the command changes nothing.
  window.SendCommand(kLCommandToggleToolbar);
  EXPECT_EQ(LWindowGetNativeToolbar(window.GetHandle()), nullptr);
  EXPECT_TRUE(window.IsWindow());

  // As a child of the native window it is found by the lookup and deleted by Qt along with its
  // parent.
  auto* toolbar = new QToolBar(window.GetNativeWindow());
  QAction* record = toolbar->addAction("Record");
  bool canRecord = false;
  // The type must be exactly std::function<bool()> for the validation to find it. It holds
  // canRecord by reference, so a change takes effect at the next validation.
  record->setProperty("movraValidate", QVariant::fromValue(std::function<bool()>([&] { return canRecord; })));
  toolbar->show();
  ASSERT_TRUE(LWindowIsNativeToolbarVisible(window.GetHandle()));
  window.SendCommand(kLCommandToggleToolbar);
  EXPECT_FALSE(LWindowIsNativeToolbarVisible(window.GetHandle()));
  window.SendCommand(kLCommandToggleToolbar);
  EXPECT_TRUE(LWindowIsNativeToolbarVisible(window.GetHandle()));

  LWindowValidateNativeToolbar(window.GetHandle());
  EXPECT_FALSE(record->isEnabled());
  canRecord = true;
  LWindowValidateNativeToolbar(window.GetHandle());
  EXPECT_TRUE(record->isEnabled());
  window.Destroy();
}
