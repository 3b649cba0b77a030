// test-labels: x11
// The Edit Colors dialog as the X server shows it: its buttons clear of the
// swatches and every other control with room for their text, and arrows on
// the step buttons of its number fields.
#include <gtest/gtest.h>

#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTimer>
#include <string>
#include <vector>

#include "core/settings/prefs.h"
#include "core/testing/test_support.h"
#include "gui/paint/colour_picker_dialog.h"
#include "gui/window/layout_test_support.h"
#include "gui/window/window_test_app.h"

namespace {

class EditColorsDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs the X server of the test services";
    LTestApp("xcb");
    config_ = movra_testing::MakeTempFolder("paint-edit-colours");
    ASSERT_FALSE(config_.empty());
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    LPrefsFlushCache();
  }
  void TearDown() override {
    if (!config_.empty()) movra_testing::RemoveTree(config_);
  }

  // Opens the dialog as the program does, runs check once it is on the
  // screen, and closes it.
  void WithDialog(const std::function<void(LColorPickerDialogAdvanced&)>& check) {
    LColorPickerDialogAdvanced dialog(LGuiColor::FromBytes(40, 90, 160));
    QTimer::singleShot(0, [&] {
      if (LTestRunUntil([&] { return dialog.IsReady(); }) && LTestWaitUntilPlaced(dialog)) {
        LTestRunUntil([] { return false; }, 200);  // the first painting
        if (const char* shots = getenv("MOVRA_TEST_SCREENSHOTS"))
          LTestScreenImage(dialog.GetNativeWindow()).save(QString(shots) + "/edit_colors.png");
        check(dialog);
      } else {
        ADD_FAILURE() << "the dialog did not show";
      }
      dialog.EndDialog(int32_t(kLCommandCancel));
    });
    EXPECT_FALSE(dialog.DoModal(nullptr));
  }

  std::string config_;
};

}  // namespace

TEST_F(EditColorsDialog, ButtonsOverlapNothingAndHoldTheirText) {
  WithDialog([](LColorPickerDialogAdvanced& dialog) {
    for (int id : {int(kLCommandOK), int(kLCommandCancel), int(kLCommandHelp), int(kLColorSetToSwatchId)})
      ASSERT_NE(dialog.GetControlView(id), nullptr) << id;
    const std::vector<std::string> faults = LTestButtonLayoutFaults(dialog.GetHandle());
    for (const std::string& fault : faults) ADD_FAILURE() << fault;
    // The second row of swatches ends above the buttons.
    const QRect lastSwatch = dialog.GetControlView(int(kLColorFirstSwatchId) + int(kLColorSwatchCount) - 1)->geometry();
    EXPECT_LT(lastSwatch.bottom(), dialog.GetControlView(int(kLCommandOK))->geometry().top());
  });
}

TEST_F(EditColorsDialog, NumberFieldsShowTheirStepArrows) {
  WithDialog([](LColorPickerDialogAdvanced& dialog) {
    for (int i = 0; i < 6; ++i) {
      auto* field = qobject_cast<QSpinBox*>(dialog.GetControlView(2005 + 6 * i));
      ASSERT_NE(field, nullptr) << i;
      QStyleOptionSpinBox option;
      option.initFrom(field);
      option.buttonSymbols = field->buttonSymbols();
      option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxFrame;
      option.frame = field->hasFrame();
      option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
      const QRect up = field->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, field);
      const QRect down = field->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxDown, field);
      ASSERT_FALSE(up.isEmpty()) << i;
      ASSERT_FALSE(down.isEmpty()) << i;
      const QImage shown = LTestScreenImage(field);
      // An arrow is a mark of several pixels on each button's face.
      EXPECT_GE(LTestMarkPixels(shown, up.adjusted(1, 1, -1, -1)), 4) << "up arrow of field " << i;
      EXPECT_GE(LTestMarkPixels(shown, down.adjusted(1, 1, -1, -1)), 4) << "down arrow of field " << i;
    }
  });
}
