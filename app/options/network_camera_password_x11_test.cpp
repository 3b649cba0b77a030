// test-labels: x11
// The network camera dialog (the Options sheet with the camera's page) on
// the X server, answered with the pointer and the keyboard (xdotool), on a
// private session bus: without a keyring it says that a saved password
// stays in the settings file in a recoverable form, and unticking "Save
// password" keeps the password out of the file while this session still
// uses it; with a keyring there is no notice.
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

#include "app/options/options_dialog.h"
#include "app/options/options_video_page.h"
#include "core/settings/prefs.h"
#include "core/settings/setting_scramble.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/control_commands.h"
#include "gui/window/pages.h"
#include "gui/window/window_test_app.h"

namespace {

using movra_testing::ReadCommand;
using V = OptionsVideoPage;

QWidget* FindControl(int32_t id) { return LTestFindControl(id); }

void Click(int32_t id) { LTestClickControl(FindControl(id)); }

// Clicks a field and types text into it, replacing what it held.
void Type(int32_t id, const std::string& text) {
  Click(id);
  LTestRunUntil([&] {
    QWidget* field = FindControl(id);
    QWidget* focus = QApplication::focusWidget();
    return field && focus && (field == focus || field->isAncestorOf(focus));
  }, 3000);
  LTestXdotool("key --clearmodifiers ctrl+a BackSpace type '" + text + "'");
}

std::string Stored(const char* section, const char* key) {
  char value[260];
  _LUserSettingGetString(section, key, "<none>", value);
  return value;
}

// The open sheet.
LPropertySheet* OpenSheet() {
  for (QWidget* widget : QApplication::allWidgets()) {
    if (!widget->isVisible()) continue;
    if (auto* sheet = dynamic_cast<LPropertySheet*>(LWindowFromHandle(widget))) return sheet;
  }
  return nullptr;
}

class NetworkCameraPasswordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs the X server of the test services";
    LTestApp("xcb");
    m_home = movra_testing::MakeFreshHome("movra-camera-password");
    ASSERT_FALSE(m_home.empty());
    unsetenv("MOVRA_SECRET_SERVICE");
    unsetenv("MOVRA_PASSWORD_PHRASE");
    // A session bus of the test's own, with no keyring on it yet.
    ASSERT_TRUE(movra_testing::UsePrivateSessionBus(&m_bus));
    LSettingSetDomain(kLSettingApplicationDomain);
    LPrefsFlushCache();
  }
  void TearDown() override {
    // The keyring, when one ran, leaves with the bus.
    if (m_bus > 0) kill(m_bus, SIGTERM);
    LPrefsFlushCache();
  }
  std::string AllSettings() const { return ReadCommand("find '" + m_home + "/.config' -type f -exec cat {} +"); }

  // Shows the network camera dialog; script runs once its password field
  // shows. True when OK stored the values.
  bool Run(const std::function<void()>& script) {
    bool done = false;
    QTimer::singleShot(0, [&] {
      const bool ready = LTestRunUntil([] { return OpenSheet() && FindControl(V::kPassword); }, 5000);
      EXPECT_TRUE(ready);
      m_sheet = OpenSheet();
      if (ready) script();
      done = true;
      // Whatever the script left open is cancelled.
      if (m_sheet && m_sheet->IsModal()) m_sheet->SendCommand(kLCommandCancel);
    });
    bool changed = false;
    const bool stored = ShowOptionsDialog(nullptr, &changed, nullptr, kOptionsPageVideo, true);
    EXPECT_TRUE(done);
    return stored;
  }
  // Enters a camera as a user does and presses Return (OK).
  void EnterCamera(const char* password) {
    Type(V::kUrl, "http://cam.example:8080/video.mjpg");
    Type(V::kUser, "admin");
    Type(V::kPassword, password);
    LTestRunUntil([] { return false; }, 100);  // the last key events reach the field
    LTestXdotool("key Return");
    LTestRunUntil([&] { return !m_sheet->IsModal(); }, 5000);
  }
  bool Checked(int32_t id) {
    QWidget* widget = FindControl(id);
    return widget && widget->property("checked").toBool();
  }
  void Screenshot(const char* name) {
    const char* folder = getenv("MOVRA_SCREENSHOT_DIR");
    if (!folder) return;
    LTestWaitUntilSteady(FindControl(V::kPassword)->window());
    ReadCommand("import -window root '" + std::string(folder) + "/" + name + "' 2>&1");
  }

  std::string m_home;
  pid_t m_bus = -1;
  LPropertySheet* m_sheet = nullptr;
};

TEST_F(NetworkCameraPasswordTest, WithoutAKeyringTheUserIsToldAndMayKeepThePasswordOutOfTheFile) {
  ASSERT_TRUE(LUserSettingPasswordsStayInFile());
  EXPECT_TRUE(Run([&] {
    QWidget* notice = FindControl(V::kPasswordNotice);
    ASSERT_NE(notice, nullptr) << "no notice beside the password";
    EXPECT_EQ(qobject_cast<QLabel*>(notice)->text().toStdString(), kLSettingPasswordFileNotice);
    // Below the password row, above the links.
    EXPECT_GE(notice->geometry().top(), FindControl(V::kPassword)->geometry().bottom());
    EXPECT_LE(notice->geometry().bottom(), FindControl(V::kDevicesLink)->geometry().top());
    EXPECT_TRUE(Checked(V::kSavePassword));
    Click(V::kSavePassword);
    LTestRunUntil([&] { return !Checked(V::kSavePassword); }, 3000);
    EXPECT_FALSE(Checked(V::kSavePassword));
    Screenshot("camera_password_notice.png");
    EnterCamera("s3cret cam");
  }));
  // Nothing of it in the file, plain or scrambled: its keys say "not
  // saved". This session reads it.
  LPrefsFlushCache();
  EXPECT_EQ(Stored("Settings", "__IPcamPassword"), kLSettingNotSavedMarker);
  EXPECT_EQ(Stored("NetworkCamera", "__Password 1"), kLSettingNotSavedMarker);
  LStringLongTemplate<char> scrambled;
  LSettingEncrypt(scrambled, "s3cret cam");
  const std::string file = AllSettings();
  EXPECT_EQ(file.find("s3cret"), std::string::npos);
  EXPECT_EQ(file.find(scrambled.GetText()), std::string::npos);
  char password[260];
  OptionsGetNetworkCameraPassword(password);
  EXPECT_STREQ(password, "s3cret cam");
  const std::vector<NetworkCameraCredentials> cameras = LoadNetworkCameras();
  ASSERT_EQ(cameras.size(), 1u);
  EXPECT_EQ(cameras[0].password, "s3cret cam");
  EXPECT_FALSE(cameras[0].savePassword);

  // Opened again the choice stays; ticked, the password is saved.
  EXPECT_TRUE(Run([&] {
    EXPECT_FALSE(Checked(V::kSavePassword));
    Click(V::kSavePassword);
    LTestRunUntil([&] { return Checked(V::kSavePassword); }, 3000);
    EnterCamera("s3cret cam");
  }));
  EXPECT_TRUE(LUserSettingTestPasswordSaved("Settings", "IPcamPassword"));
  EXPECT_NE(Stored("Settings", "__IPcamPassword"), kLSettingNotSavedMarker);
  EXPECT_NE(Stored("Settings", "__IPcamPassword"), "<none>");
  ASSERT_EQ(LoadNetworkCameras().size(), 1u);
  EXPECT_TRUE(LoadNetworkCameras()[0].savePassword);
  LPrefsFlushCache();
  OptionsGetNetworkCameraPassword(password);
  EXPECT_STREQ(password, "s3cret cam");
}

TEST_F(NetworkCameraPasswordTest, WithAKeyringThereIsNoNotice) {
  ASSERT_TRUE(movra_testing::StartUnlockedKeyring([] { return !LUserSettingPasswordsStayInFile(); }))
      << "the keyring daemon did not come up";
  EXPECT_TRUE(Run([&] {
    EXPECT_EQ(FindControl(V::kPasswordNotice), nullptr);
    EXPECT_TRUE(Checked(V::kSavePassword));
    Screenshot("camera_password_keyring.png");
    EnterCamera("keyring cam");
  }));
  LPrefsFlushCache();
  EXPECT_EQ(Stored("Settings", "__IPcamPassword"), kLSettingSecretServiceMarker);
  EXPECT_EQ(Stored("NetworkCamera", "__Password 1"), kLSettingSecretServiceMarker);
  EXPECT_EQ(AllSettings().find("keyring cam"), std::string::npos);
}

}  // namespace
