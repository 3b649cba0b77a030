// The related-programs dialog on the test X server, used with the pointer
// and the keyboard (xdotool): its tabs and tiles, a tile's page and the site
// search through a stand-in browser, starting an installed program from its
// button, a failed install, Tab and Escape, and its texts all shown whole.
// test-labels: x11 net
#include "app/services/related_programs_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <vector>
#include <string>

#include "app/services/related_programs.h"
#include "app/services/services_common.h"
#include "app/services/services_test_support.h"
#include "core/settings/settings.h"
#include "gui/theme/dark_style.h"
#include "gui/window/message_box.h"
#include "gui/window/views.h"
#include "gui/window/window_test_app.h"

namespace {

using movra_services_testing::MakerServers;
using movra_services_testing::StubBrowser;

constexpr LProductInfo kTestProducts[] = {
    {"Alpha", "Alpha Editor", "alphaweb", "al"},
    {"Beta", "Beta Converter", "betaweb", "be"},
    {"Scribra", "Scribe Player", "scribeweb", "sc"},
    {nullptr, nullptr, nullptr, nullptr},
};

constexpr LRelatedProgramInfo kTestPrograms[] = {
    {"Movra", "Movra Video Capture Software", "movra", "+capture", 1, "Records the screen."},
    {"Alpha", "Alpha Editor for videos", "alpha", "+alphaweb", 2,
     "Cuts and joins video clips, adds titles, transitions and effects, and writes the result in many formats."},
    {"Beta", "Beta Converter", "beta", "betaweb", 3, "Converts files."},
    {"Scribra", "Scribe Player", "scribe", "+scribeweb", 4, "Plays dictations slowly."},
    {"Gamma", "Gamma Tool", "gamma", "gammaweb", 5, "Does what tools do."},
};

constexpr LRelatedTask kTestTasks[] = {
    {"Popular", "Alpha", "Edit videos", 0},     {"Popular", "Beta", "Convert files", 0},
    {"Audio", "Gamma", "Cut sound", 0},         {"Dictation", "Scribra", "Transcribe", 0},
    {"Business", "Gamma", "Write invoices", 0}, {"Video", "Alpha", "Edit videos", 0},
    {"Video", "Movra", "Record the screen", 0}, {"Video", "Beta", "Convert videos", 0},
    {"Video", "Alpha", "Add titles", 0},        {"Video", "Nobody", "Nothing at all", 0},
};

QWidget* DialogWindow() {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && top->windowTitle() == "KOV Software Suite") return top;
  return nullptr;
}

QWidget* FindControl(int32_t id) {
  QWidget* top = DialogWindow();
  if (!top) return nullptr;
  for (QWidget* widget : top->findChildren<QWidget*>())
    if (widget->property("movraTag").isValid() && LGetViewTag(widget) == id && widget->isVisible()) return widget;
  return nullptr;
}

void MoveTo(QWidget* widget, QPoint local) {
  ASSERT_NE(widget, nullptr);
  LTestWaitUntilSteady(widget);
  const QPoint at = widget->mapToGlobal(local);
  LTestXdotool("mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()));
}

void ClickAt(QWidget* widget, QPoint local) {
  MoveTo(widget, local);
  LTestXdotool("click 1");
}

// The tile of a program in the dialog's list.
const LRelatedProgramItem* Tile(LRelatedProgramsDialog& dialog, const char* shortName) {
  for (auto& item : dialog.ProgramList().Items())
    if (strcmp(item->program->shortName, shortName) == 0) return item.get();
  return nullptr;
}

std::string TabLabels() {
  std::string labels;
  if (QWidget* tabs = FindControl(101))
    if (auto* bar = tabs->findChild<QTabBar*>())
      for (int i = 0; i < bar->count(); ++i) labels += (i ? "," : "") + bar->tabText(i).toStdString();
  return labels;
}

void CloseDialog() {
  if (QWidget* top = DialogWindow()) top->close();
}

// Escape as a user presses it: once the dialog is where it stays and the X
// server's keyboard focus is on it (a window manager under load gives it the
// focus late), which is what decides where the key goes. The toolkit's own
// idea of the active window is not waited for: when a progress window comes
// and goes before a loaded window manager has focused it, the focus never
// leaves the dialog, and the toolkit may stay without an active window. The
// dialog's X window is its window handle's: the modal level's flags made a
// new one after the widget's id was taken. A dialog that Escape leaves open
// fails the test and is closed, so that its modal loop ends rather than the
// test hanging.
void PressEscapeInDialog() {
  QWidget* top = DialogWindow();
  ASSERT_NE(top, nullptr);
  LTestWaitUntilSteady(top);
  ASSERT_NE(top->windowHandle(), nullptr);
  const std::string id = std::to_string(top->windowHandle()->winId());
  std::string focus;
  auto hasKeyboard = [&] {
    focus = movra_testing::ReadCommand("xdotool getwindowfocus 2>/dev/null");
    focus.erase(focus.find_last_not_of("\n ") + 1);
    return focus == id && !QApplication::activePopupWidget();
  };
  if (!LTestRunUntil(hasKeyboard, 5000)) LTestXdotool("windowactivate --sync " + id);
  if (!LTestRunUntil(hasKeyboard, 10000)) {
    ADD_FAILURE() << "the keyboard focus stayed on window " << focus << ", not on the dialog's " << id;
    CloseDialog();
    return;
  }
  // The dialog takes the focus change in before the key comes.
  LRunLoopPumpEvents();
  LTestXdotool("key Escape");
  // The dialog's loop ends once this step has returned; a dialog still
  // shown a while later was not closed by the key.
  QTimer::singleShot(15000, [window = QPointer<QWidget>(top)] {
    if (!window || !window->isVisible()) return;
    ADD_FAILURE() << "Escape left the dialog open";
    window->close();
  });
}

class RelatedProgramsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp("xcb");
    LInstallDarkTheme();  // the program's own look
    home = movra_testing::MakeFreshHome("movra-related-dialog");
    setenv("MOVRA_SECRET_SERVICE", "0", 1);
    LSettingSetDomain(kLSettingApplicationDomain);
    LProductTableSet(kTestProducts);
    LRelatedTablesSet(kTestPrograms, int(std::size(kTestPrograms)), kTestTasks, int(std::size(kTestTasks)));
    ASSERT_TRUE(servers.Start());
    ASSERT_TRUE(browser.Install());
  }
  void TearDown() override {
    LProductTableSet(nullptr);
    LRelatedTablesSet(nullptr, 0, nullptr, 0);
    LMessageBoxSetTestHook(nullptr);
  }
  // Runs the dialog (no parent unless given); steps run in its event loop
  // once its list shows; a failed step closes it.
  void Run(LRelatedProgramsDialog& dialog, const std::function<void()>& steps, LWindow* parent = nullptr) {
    LTestScript([] { return FindControl(102) != nullptr && FindControl(106) != nullptr; }, {[steps] {
                  LTestWaitUntilSteady(DialogWindow());
                  steps();
                  if (::testing::Test::HasFailure()) CloseDialog();
                }});
    dialog.DoModal(parent);
  }
  // Makes "<full name>.app" an installed program that notes its start.
  std::string InstallFake(const char* fullName) {
    const std::string folder = home + "/Applications";
    movra_testing::ReadCommand("mkdir -p '" + folder + "'");
    const std::string marker = home + "/" + fullName + ".started";
    const std::string path = folder + "/" + fullName + ".app";
    movra_testing::WriteFile(path, "#!/bin/sh\ntouch '" + marker + "'\n");
    chmod(path.c_str(), 0700);
    return marker;
  }
  std::string Url(const std::string& path) const {
    return "https://localhost:" + std::to_string(servers.server.port) + path;
  }
  std::string home;
  MakerServers servers;
  StubBrowser browser;
};

TEST_F(RelatedProgramsDialogTest, TheVideoTabListsItsProgramsAndATileOpensItsPage) {
  LRelatedProgramsDialog dialog("Video");
  Run(dialog, [&] {
    // No transcription program: no "Dictation" tab.
    EXPECT_EQ(TabLabels(), "Popular,Audio,Business,Video");
    EXPECT_EQ(dialog.CurrentTabLabel(), "Video");
    // Without a parent this program's own tile is there too; a task of a
    // program in no row adds nothing.
    ASSERT_EQ(dialog.ProgramList().Items().size(), 3u);
    EXPECT_STREQ(dialog.ProgramList().Items()[0]->program->shortName, "Alpha");
    EXPECT_EQ(dialog.ProgramList().Items()[0]->tasks.size(), 2u);
    EXPECT_STREQ(dialog.ProgramList().Items()[1]->program->shortName, "Movra");
    // Four rows, one for nobody: three distinct featured tasks.
    int featured = 0;
    for (auto& item : dialog.Featured().Items()) featured += int(item->tasks.size());
    EXPECT_LE(featured, 3);
    EXPECT_GE(featured, 2);

    // The pointer on Alpha's tile, off its button, then a click.
    const LRelatedProgramItem* alpha = Tile(dialog, "Alpha");
    ASSERT_NE(alpha, nullptr);
    QWidget* list = dialog.ProgramList().GetView();
    MoveTo(list, QPoint(alpha->hit.left() + 20, alpha->hit.center().y()));
    ASSERT_TRUE(LTestRunUntil([&] { return dialog.ProgramList().HotProgram() == alpha; }, 20000));
    EXPECT_FALSE(alpha->hot) << "only the button becomes hot";
    MoveTo(list, alpha->button.center());
    ASSERT_TRUE(LTestRunUntil([&] { return alpha->hot; }, 20000));
    ClickAt(list, QPoint(alpha->hit.left() + 20, alpha->hit.center().y()));
    ASSERT_TRUE(LTestRunUntil([&] { return !browser.Opened().empty(); }, 60000));
    LTestRunUntil([] { return false; }, 300);
    EXPECT_EQ(browser.Opened(), Url("/alphaweb/index.html?ref=kovsuite") + "\n");
    PressEscapeInDialog();
  });
  EXPECT_FALSE(dialog.IsWindow());
  char tab[260];
  _LUserSettingGetString("Settings", "SelectedTab", "", tab);
  EXPECT_STREQ(tab, "Video");
}

TEST_F(RelatedProgramsDialogTest, TheButtonStartsAnInstalledProgramAndCountsTheUse) {
  const std::string marker = InstallFake("Alpha Editor");
  LRelatedProgramsDialog dialog("Video");
  auto pressButton = [&](const char* name) {
    const LRelatedProgramItem* tile = Tile(dialog, name);
    ASSERT_NE(tile, nullptr);
    // The pointer comes onto the button, then clicks.
    MoveTo(dialog.ProgramList().GetView(), tile->button.center() - QPoint(6, 0));
    ClickAt(dialog.ProgramList().GetView(), tile->button.center());
  };
  Run(dialog, [&] {
    pressButton("Alpha");
    ASSERT_TRUE(LTestRunUntil([&] { return access(marker.c_str(), F_OK) == 0; }, 30000)) << "not started";
    unlink(marker.c_str());
    pressButton("Alpha");
    ASSERT_TRUE(LTestRunUntil([&] { return access(marker.c_str(), F_OK) == 0; }, 30000)) << "not started again";
    // The same program from another tab makes a second record.
    dialog.SelectTab(101, 0);
    ASSERT_TRUE(LTestRunUntil([&] { return dialog.CurrentTabLabel() == "Popular" && Tile(dialog, "Alpha"); }, 20000));
    LTestRunUntil([] { return false; }, 200);
    unlink(marker.c_str());
    pressButton("Alpha");
    ASSERT_TRUE(LTestRunUntil([&] { return access(marker.c_str(), F_OK) == 0; }, 30000));
    PressEscapeInDialog();
  });
  EXPECT_EQ(LUserSettingGetInt("SuiteUsage", "ar", 0), 3);
  EXPECT_EQ(LUserSettingGetInt("SuiteUsage", "ai", 0), 0);
  auto field = [](int n, const char* name) {
    char out[260] = {};
    LSharedSettingsRecord record(("SuiteUsage\\Links" + std::to_string(n)).c_str());
    record.GetString(name, out);
    return std::string(out);
  };
  EXPECT_EQ(field(1, "lk"), "Alpha");
  EXPECT_EQ(field(1, "lt"), "Video");
  EXPECT_EQ(field(1, "lf"), "");
  EXPECT_EQ(field(1, "lc"), "2");
  EXPECT_EQ(field(2, "lt"), "Popular");
  EXPECT_EQ(field(2, "lc"), "1");
  EXPECT_FALSE(LUserSettingTestExists("SuiteUsage\\Links3", "lk"));
}

TEST_F(RelatedProgramsDialogTest, AMissingProgramThatCannotBeInstalledSendsTheUserToTheSite) {
  // The maker's servers publish nothing: both hosts answer 404.
  std::string asked;
  LMessageBoxSetTestHook([&](LMessageBoxInfo& info) {
    asked = info.informativeText.GetText();
    return 1;
  });
  LRelatedProgramsDialog dialog("Video");
  Run(dialog, [&] {
    const LRelatedProgramItem* beta = Tile(dialog, "Beta");
    ASSERT_NE(beta, nullptr);
    EXPECT_FALSE(beta->installed);
    ClickAt(dialog.ProgramList().GetView(), beta->button.center());
    ASSERT_TRUE(LTestRunUntil([&] { return !asked.empty(); }, 60000));
    PressEscapeInDialog();
  });
  EXPECT_EQ(asked, std::string("Movra Video Capture Software cannot launch the program required to perform the "
                               "selected task. Please go to ") +
                       Url("/software/index.html") + " to download it and try again.");
  EXPECT_EQ(LUserSettingGetInt("SuiteUsage", "ai", 0), 1);
  EXPECT_GE(servers.CountRequests("GET /versions/related/be_mac.txt"), 2);
  EXPECT_FALSE(IsRelatedProgramInstalled("Beta"));
}

TEST_F(RelatedProgramsDialogTest, SearchTabAndEscapeFromTheKeyboard) {
  LRelatedProgramsDialog dialog("");
  ASSERT_TRUE(LUserSettingSetString("Settings", "SelectedTab", "Business"));
  Run(dialog, [&] {
    EXPECT_EQ(dialog.CurrentTabLabel(), "Business") << "the stored tab when the opener names none";
    auto* field = qobject_cast<QLineEdit*>(FindControl(105));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->placeholderText().toStdString(), "Search for more software");
    ASSERT_TRUE(LTestRunUntil([] { return DialogWindow() && DialogWindow()->isActiveWindow(); }, 20000));
    ASSERT_TRUE(LTestRunUntil([&] { return field->hasFocus(); }, 20000)) << "the search field takes the focus";
    // Return with nothing typed: a bubble tip and no page.
    LTestXdotool("key Return");
    LTestRunUntil([] { return false; }, 300);
    EXPECT_TRUE(dialog.IsWindow());
    EXPECT_EQ(browser.Opened(), "");
    LTestXdotool("type --delay 20 ' screen recorder  '");
    ASSERT_TRUE(LTestRunUntil([&] { return field->text() == " screen recorder  "; }, 20000));
    LTestXdotool("key Return");
    ASSERT_TRUE(LTestRunUntil([&] { return !browser.Opened().empty(); }, 60000));
    EXPECT_EQ(
        browser.Opened(),
        Url("/cgi-bin/search.exe?q=screen%20recorder&site=localhost:" + std::to_string(servers.server.port)) + "\n");
    EXPECT_TRUE(dialog.IsWindow()) << "Return searches instead of closing";
    // Tab moves the focus on to the next control.
    LTestXdotool("key Tab");
    ASSERT_TRUE(LTestRunUntil([&] { return QApplication::focusWidget() && !field->hasFocus(); }, 20000));
    EXPECT_EQ(QApplication::focusWidget()->window(), DialogWindow());
    PressEscapeInDialog();
  });
  EXPECT_FALSE(dialog.IsWindow());
}

TEST_F(RelatedProgramsDialogTest, WithTheTranscriptionProgramDictationIsATabAndAParentHidesThisProgram) {
  (void)InstallFake("Scribe Player");
  LWindow parent;
  ASSERT_TRUE(parent.CreateDialogWindow(300, 200));
  ASSERT_TRUE(parent.ShowModeless(nullptr, 2, true));
  ASSERT_TRUE(LTestRunUntil([&] { return parent.IsReady(); }));
  LTestScript([] { return FindControl(102) != nullptr; }, {[] {
                EXPECT_EQ(TabLabels(), "Popular,Audio,Dictation,Business,Video");
                PressEscapeInDialog();
              }});
  ShowRelatedProgramsDialog(&parent, "Video");
  EXPECT_EQ(LUserSettingGetInt("SuiteUsage", "oi", 0), 1);
  EXPECT_EQ(LUserSettingGetInt("SuiteUsage", "oe", 0), 0);

  LRelatedProgramsDialog dialog("Video");
  Run(
      dialog,
      [&] {
        EXPECT_EQ(Tile(dialog, "Movra"), nullptr);
        ASSERT_EQ(dialog.ProgramList().Items().size(), 2u);
        for (auto& item : dialog.Featured().Items()) EXPECT_STRNE(item->program->shortName, "Movra");
        PressEscapeInDialog();
      },
      &parent);
  parent.Destroy();
}

// The current tab's label reads clearly on the screen: its white letters
// stand out from the dark face the program's style gives a selected tab.
TEST_F(RelatedProgramsDialogTest, TheCurrentTabLabelStandsOutFromItsFace) {
  LRelatedProgramsDialog dialog("Video");
  Run(dialog, [&] {
    QWidget* tabs = FindControl(101);
    ASSERT_NE(tabs, nullptr);
    auto* bar = tabs->findChild<QTabBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->tabText(bar->currentIndex()), "Video");
    const QRect tab = bar->tabRect(bar->currentIndex());
    const QPoint at = bar->mapToGlobal(tab.topLeft());
    ASSERT_TRUE(LTestRunUntil([&] { return bar->isVisible(); }, 20000));
    const QImage shot =
        QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), tab.width(), tab.height()).toImage();
    ASSERT_FALSE(shot.isNull());
    // The face is what most pixels show, the letters the brightest ones.
    std::vector<int> lightness;
    for (int y = 2; y < shot.height() - 2; ++y)
      for (int x = 2; x < shot.width() - 2; ++x) lightness.push_back(qGray(shot.pixel(x, y)));
    ASSERT_FALSE(lightness.empty());
    std::sort(lightness.begin(), lightness.end());
    const int face = lightness[lightness.size() / 2];
    const int letters = lightness.back();
    EXPECT_LT(face, 128) << "a selected tab has a dark face";
    EXPECT_GE(letters - face, 100) << "face " << face << ", letters " << letters;
    PressEscapeInDialog();
  });
}

// Every text of the dialog is shown whole: the native controls are wide
// enough for their texts, and the painted tiles and featured rows lie
// inside their controls.
TEST_F(RelatedProgramsDialogTest, NoTextIsCutOff) {
  LRelatedProgramsDialog dialog("Video");
  Run(dialog, [&] {
    QWidget* top = DialogWindow();
    ASSERT_NE(top, nullptr);
    for (QWidget* widget : top->findChildren<QWidget*>()) {
      if (!widget->isVisible()) continue;
      QString text;
      if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
      if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
      if (text.isEmpty() || text.contains('<')) continue;
      EXPECT_LE(widget->fontMetrics().horizontalAdvance(text), widget->width()) << text.toStdString();
      const QRect inTop(widget->mapTo(top, QPoint(0, 0)), widget->size());
      EXPECT_TRUE(top->rect().contains(inTop)) << text.toStdString() << " lies outside the window";
    }
    // The painted lists: every tile's button inside the list, every
    // featured row inside the panel.
    QWidget* list = dialog.ProgramList().GetView();
    for (auto& item : dialog.ProgramList().Items()) {
      EXPECT_TRUE(QRect(0, 0, list->width(), list->height()).contains(item->button)) << item->program->shortName;
      EXPECT_GE(item->button.left(), 200) << "the title has room left of the button";
    }
    const QWidget* featured = dialog.Featured().GetView();
    int rows = 0;
    for (auto& item : dialog.Featured().Items())
      for (auto& task : item->tasks) {
        ++rows;
        EXPECT_TRUE(QRect(0, 0, featured->width(), featured->height()).contains(task->hit)) << task->task->taskText;
      }
    EXPECT_GE(rows, 2);
    if (const char* folder = getenv("MOVRA_TEST_SHOTS"))
      movra_testing::ReadCommand("import -window root '" + std::string(folder) + "/related_programs.png' 2>&1");
    PressEscapeInDialog();
  });
}

TEST(RelatedProgramsFeatured, PicksAtMostThreeDistinctRows) {
  EXPECT_TRUE(LRelatedPickFeatured(0).empty());
  EXPECT_EQ(LRelatedPickFeatured(2).size(), 2u);
  for (int round = 0; round < 50; ++round) {
    std::vector<int> picked = LRelatedPickFeatured(10);
    ASSERT_EQ(picked.size(), 3u);
    std::sort(picked.begin(), picked.end());
    EXPECT_TRUE(std::unique(picked.begin(), picked.end()) == picked.end());
    EXPECT_LT(picked.back(), 10);
  }
}

}  // namespace
