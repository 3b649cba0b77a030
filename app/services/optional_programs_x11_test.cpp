// The optional programs on the test X server, answered with the pointer and
// the keyboard (xdotool): the choice page of "Install Related Tools..."
// installing the ticked programs from the maker's hosts on 127.0.0.1, its
// "Skip" and Escape, the offer after a few exits, and the first-run
// wizard's language page.
// test-labels: x11 net
#include "app/services/optional_programs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/services/components.h"
#include "app/services/related_programs.h"
#include "app/services/services_common.h"
#include "app/services/services_test_support.h"
#include "core/settings/shared_settings.h"
#include "gui/controls/command_link.h"
#include "gui/paint/paint_control.h"
#include "gui/window/message_box.h"
#include "gui/window/views.h"
#include "gui/window/window.h"
#include "gui/window/window_test_app.h"

namespace {

using movra_services_testing::MakerServers;
using movra_services_testing::StubBrowser;

constexpr LProductInfo kTestProducts[] = {
    {"Alpha", "Alpha Editor", "alphaweb", "al"},
    {"Beta", "Beta Converter", "betaweb", "be"},
    {"Gamma", "Gamma Writer", "gammaweb", "ga"},
    {nullptr, nullptr, nullptr, nullptr},
};

constexpr LOptionalProgram kTestOptional[] = {
    {"Alpha Editor", "Alpha", "+alphaweb/index", "Edits your recordings."},
    {"Beta Converter", "Beta", "+betaweb/index", "Converts your recordings."},
    {"Gamma Writer", "Gamma", "gammaweb/index", "Writes your recordings onto discs."},
};

QWidget* TopWindow(const char* title) {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && top->windowTitle() == title) return top;
  return nullptr;
}

QWidget* FindControl(const char* title, int32_t id) {
  QWidget* top = TopWindow(title);
  if (!top) return nullptr;
  for (QWidget* widget : top->findChildren<QWidget*>())
    if (widget->property("movraTag").isValid() && LGetViewTag(widget) == id && widget->isVisible()) return widget;
  return nullptr;
}

std::string Text(QWidget* widget) {
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text().toStdString();
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text().toStdString();
  if (auto* link = dynamic_cast<LCommandLinkButton*>(LPaintControlFromView(widget))) return link->GetTitle();
  return widget ? std::string("<") + widget->metaObject()->className() + ">" : "<none>";
}

void Click(QWidget* widget) {
  ASSERT_NE(widget, nullptr) << "the control to click is not shown";
  LTestWaitUntilSteady(widget);
  const QPoint at = widget->mapToGlobal(QPoint(std::min(widget->width() / 2, 8), widget->height() / 2));
  LTestXdotool("mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
}

constexpr const char* kWizardTitle = "Optional Programs and Extras";

class OptionalProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp("xcb");
    home = movra_testing::MakeFreshHome("movra-optional");
    setenv("MOVRA_SECRET_SERVICE", "0", 1);
    LSettingSetDomain(kLSettingApplicationDomain);
    LProductTableSet(kTestProducts);
    LOptionalProgramsSet(kTestOptional, 3);
    ASSERT_TRUE(servers.Start());
    ASSERT_TRUE(browser.Install());
  }
  void TearDown() override {
    LProductTableSet(nullptr);
    LOptionalProgramsSet(nullptr, 0);
    LMessageBoxSetTestHook(nullptr);
    for (const char* title : {kWizardTitle, "Optional Extras for Movra", "Installing Movra v 13.03"})
      if (QWidget* top = TopWindow(title)) top->close();
  }
  // Runs the steps in the event loop once control id of the window titled
  // title shows; a failed step closes that window.
  static void Script(const char* title, int32_t id, const std::function<void()>& steps) {
    LTestScript([title, id] { return FindControl(title, id) != nullptr; }, {[title, steps] {
                  LTestWaitUntilSteady(TopWindow(title));
                  steps();
                  if (::testing::Test::HasFailure())
                    if (QWidget* top = TopWindow(title)) top->close();
                }});
  }
  // Publishes "<code>maci.zip" holding "<full name>.app" and its digest.
  void Publish(const std::string& code, const std::string& fullName) {
    const std::string zip = servers.folder + "/" + code + "maci.zip";
    movra_testing::ReadCommand(
        "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w'); "
        "z.writestr(sys.argv[2], '#!/bin/sh\\n'); z.close()\" '" +
        zip + "' '" + fullName + ".app'");
    servers.Put("/versions/related/" + code + "_mac.txt", "version=1.0&sha256=" + LSha256FileHex(zip.c_str()));
    servers.Put("/components/" + code + "maci.zip", movra_testing::ReadFile(zip));
  }
  void InstallFake(const char* fullName) {
    movra_testing::ReadCommand("mkdir -p '" + home + "/Applications'");
    movra_testing::WriteFile(home + "/Applications/" + fullName + ".app", "#!/bin/sh\n");
  }
  std::string home;
  MakerServers servers;
  StubBrowser browser;
};

TEST_F(OptionalProgramsTest, TheTickedProgramsAreInstalledAfterNext) {
  Publish("al", "Alpha Editor");
  Publish("ga", "Gamma Writer");
  Script(kWizardTitle, kLOptionalBox, [] {
    auto control = [](int32_t id) { return FindControl(kWizardTitle, id); };
    EXPECT_EQ(Text(control(int32_t(kLCommandCancel))), "Skip All");
    ASSERT_NE(control(kLOptionalSelectAll), nullptr);
    EXPECT_EQ(Text(control(kLOptionalName + 2)), "Gamma Writer");
    EXPECT_EQ(Text(control(kLOptionalMaker + 1)), "by KOV Software");
    EXPECT_EQ(Text(control(kLOptionalDescription)), "Edits your recordings.");
    ASSERT_NE(control(int32_t(kLCommandOK)), nullptr);
    EXPECT_FALSE(control(int32_t(kLCommandOK))->isEnabled()) << "nothing ticked: no Next";
    // "Select all" ticks every box; ticking one off clears it again.
    Click(control(kLOptionalSelectAll));
    auto checked = [&](int32_t id) {
      auto* box = qobject_cast<QAbstractButton*>(control(id));
      return box && box->isChecked();
    };
    ASSERT_TRUE(LTestRunUntil([&] { return checked(kLOptionalBox + 1); }, 20000));
    EXPECT_TRUE(checked(kLOptionalBox) && checked(kLOptionalBox + 2));
    EXPECT_TRUE(control(int32_t(kLCommandOK))->isEnabled());
    Click(control(kLOptionalBox + 1));
    ASSERT_TRUE(LTestRunUntil([&] { return !checked(kLOptionalBox + 1); }, 20000));
    EXPECT_FALSE(checked(kLOptionalSelectAll));
    Click(control(int32_t(kLCommandOK)));
  });
  ShowOptionalProgramsWizard(nullptr);
  EXPECT_EQ(LRelatedChosenMask(), 5u);
  EXPECT_TRUE(IsRelatedProgramInstalled("Alpha"));
  EXPECT_TRUE(IsRelatedProgramInstalled("Gamma"));
  EXPECT_FALSE(IsRelatedProgramInstalled("Beta"));
  EXPECT_EQ(servers.CountRequests("GET /versions/related/be_mac.txt"), 0);
  char runs[260];
  _LSharedSettingGetString("Settings", "RelatedRuns", "", runs);
  EXPECT_STREQ(runs, "-1");
  // Everything installed: no wizard at all.
  InstallFake("Beta Converter");
  EXPECT_EQ(CountOfferableRelatedPrograms(), 0);
  ShowOptionalProgramsWizard(nullptr);
}

TEST_F(OptionalProgramsTest, OneProgramReadsSkipAndEscapeSkips) {
  InstallFake("Alpha Editor");
  InstallFake("Gamma Writer");
  ASSERT_TRUE(LSharedSettingSetString("Settings", "RelatedRuns", "3"));
  Script(kWizardTitle, kLOptionalBox, [] {
    EXPECT_EQ(Text(FindControl(kWizardTitle, int32_t(kLCommandCancel))), "Skip");
    EXPECT_EQ(FindControl(kWizardTitle, kLOptionalSelectAll), nullptr) << "one program: no \"Select all\"";
    EXPECT_EQ(Text(FindControl(kWizardTitle, kLOptionalName)), "Beta Converter");
    EXPECT_EQ(FindControl(kWizardTitle, kLOptionalName + 1), nullptr);
    QWidget* top = TopWindow(kWizardTitle);
    movra_testing::ReadCommand("xdotool windowactivate --sync " + std::to_string(top->winId()));
    ASSERT_TRUE(LTestRunUntil([&] { return QApplication::activeWindow() == top; }, 5000));
    LTestXdotool("key Escape");
  });
  // Escape closes the wizard as "Skip" does; a wizard still open long
  // after it is closed by its "Skip" so that the test ends.
  bool stuck = false;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    if (!TopWindow(kWizardTitle)) return;
    stuck = true;
    Click(FindControl(kWizardTitle, int32_t(kLCommandCancel)));
  });
  guard.start(15000);
  ShowOptionalProgramsWizard(nullptr);
  EXPECT_FALSE(stuck) << "Escape did not close the wizard";
  EXPECT_EQ(LRelatedChosenMask(), 0u);
  char runs[260];
  _LSharedSettingGetString("Settings", "RelatedRuns", "", runs);
  EXPECT_STREQ(runs, "0");
  EXPECT_EQ(servers.CountRequests("GET /versions/related/be_mac.txt"), 0);
}

// "Install Related Tools..." closes by "Skip All" (pointer or keyboard),
// by its close box and by Escape, whatever keys went to the program
// before: an Escape pressed in another window of the program does not
// keep it open.
TEST_F(OptionalProgramsTest, TheWizardClosesEveryWay) {
  // Another window of the program, which takes an Escape first.
  QWidget other;
  other.setWindowTitle("another window");
  other.resize(240, 120);
  other.show();
  ASSERT_TRUE(LTestRunUntil([&] { return other.windowHandle() && other.windowHandle()->isExposed(); }, 10000));
  struct EscapeCount : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) ++count;
      return false;
    }
  } escapes;
  other.installEventFilter(&escapes);
  auto escapeElsewhere = [&] {
    const int before = escapes.count;
    LTestXdotool("windowactivate --sync " + std::to_string(other.winId()));
    LTestXdotool("key --window " + std::to_string(other.winId()) + " Escape");
    ASSERT_TRUE(LTestRunUntil([&] { return escapes.count > before; }, 10000)) << "the Escape reached the window";
  };
  auto closeBox = [] { movra_testing::ReadCommand(std::string("wmctrl -c '") + kWizardTitle + "'"); };
  const struct {
    const char* way;
    std::function<void()> close;
  } ways[] = {
      {"Skip All", [] { Click(FindControl(kWizardTitle, int32_t(kLCommandCancel))); }},
      {"Skip All by the keyboard",
       [] {
         QWidget* skip = FindControl(kWizardTitle, int32_t(kLCommandCancel));
         ASSERT_NE(skip, nullptr);
         QWidget* top = TopWindow(kWizardTitle);
         movra_testing::ReadCommand("xdotool windowactivate --sync " + std::to_string(top->winId()));
         ASSERT_TRUE(LTestRunUntil([&] { return QApplication::activeWindow() == top; }, 5000));
         skip->setFocus();
         ASSERT_TRUE(LTestRunUntil([&] { return skip->hasFocus(); }, 5000));
         LTestXdotool("key space");
       }},
      {"the close box", closeBox},
      {"Escape on the page",
       [&] {
         QWidget* top = TopWindow(kWizardTitle);
         movra_testing::ReadCommand("xdotool windowactivate --sync " + std::to_string(top->winId()));
         ASSERT_TRUE(LTestRunUntil([&] { return QApplication::activeWindow() == top; }, 5000));
         LTestXdotool("key Escape");
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.way);
    escapeElsewhere();
    ASSERT_TRUE(LSharedSettingSetString("Settings", "RelatedRuns", "3"));
    // A wizard still open long after is ended by the guard, so that the
    // test goes on (the step itself returns at once: the wizard's run
    // ends only once the step's own loop has returned).
    bool stuck = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
      QWidget* top = TopWindow(kWizardTitle);
      if (!top) return;
      stuck = true;
      for (QLabel* label : top->findChildren<QLabel*>())
        if (label->isVisible()) fprintf(stderr, "  shown: %s\n", label->text().toUtf8().constData());
      for (QWidget* child : top->findChildren<QWidget*>())
        if (auto* dialog = dynamic_cast<LDialog*>(LWindowFromHandle(child))) {
          dialog->EndDialog(int32_t(kLCommandCancel));
          break;
        }
    });
    Script(kWizardTitle, kLOptionalBox, [&] {
      way.close();
      guard.start(15000);
    });
    ShowOptionalProgramsWizard(nullptr);
    EXPECT_FALSE(stuck) << "the wizard stayed open";
    EXPECT_EQ(LRelatedChosenMask(), 0u);
    char runs[260];
    _LSharedSettingGetString("Settings", "RelatedRuns", "", runs);
    EXPECT_STREQ(runs, "0") << "skipped";
  }
}

// Without a host to download them from, "Install Related Tools..." says at
// once that the programs are not available, in a box that Escape closes:
// no wizard, no request, no error box afterwards. The first-run wizard has
// no programs page then.
TEST_F(OptionalProgramsTest, WithoutAHostTheProgramsAreNotAvailable) {
  for (const char* unset : {"UpdateHost", "CompanyWebHost"}) {
    SCOPED_TRACE(unset);
    servers.PointHostsHere();
    ASSERT_TRUE(LUserSettingSetString("Services", unset, ""));
    if (strcmp(unset, "CompanyWebHost") == 0) {
      ASSERT_TRUE(LUserSettingSetString("Services", "MainWebHost", ""));
    }
    unsetenv("MOVRA_TEST_ANSWERS");
    std::string shown;
    int boxes = 0;
    bool wizard = false, closed = false;
    LTestScript(
        [] {
          auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
          return box && box->isVisible();
        },
        {[&] {
          auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
          ++boxes;
          LTestWaitUntilSteady(box);
          shown = box->windowTitle().toStdString() + " | " + box->text().toStdString() + " | " +
                  box->informativeText().toStdString();
          wizard = FindControl(kWizardTitle, kLOptionalBox) != nullptr;
          movra_testing::ReadCommand("xdotool windowactivate --sync " + std::to_string(box->winId()));
          LTestRunUntil([&] { return QApplication::activeWindow() == box; }, 5000);
          LTestXdotool("key Escape");
          closed = LTestRunUntil([box = QPointer<QMessageBox>(box)] { return !box || !box->isVisible(); }, 10000);
          if (!closed && box) box->done(0);
        }});
    // A wizard shown in place of the box is closed after a while, so
    // that the test ends.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
      if (QWidget* top = TopWindow(kWizardTitle)) {
        wizard = true;
        top->close();
      }
    });
    guard.start(20000);
    ShowOptionalProgramsWizard(nullptr);
    setenv("MOVRA_TEST_ANSWERS", "fail", 1);
    EXPECT_EQ(boxes, 1);
    EXPECT_NE(shown.find("The optional programs are not available"), std::string::npos) << shown;
    EXPECT_NE(shown.find(unset), std::string::npos) << shown;
    EXPECT_FALSE(wizard);
    EXPECT_TRUE(closed) << "Escape did not close the box";
    EXPECT_EQ(TopWindow(kWizardTitle), nullptr);
    EXPECT_EQ(servers.CountRequests("GET /versions/related/"), 0);
  }
  // The first-run wizard: nothing to show in English without the programs.
  constexpr const char* kFirstRun = "Installing Movra v 13.03";
  bool firstRunShown = false;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    if (QWidget* top = TopWindow(kFirstRun)) {
      firstRunShown = true;
      top->close();
    }
  });
  guard.start(20000);
  uint32_t mask = 1;
  EXPECT_TRUE(RunFirstRunWizard(&mask));
  EXPECT_EQ(mask, 0u);
  EXPECT_FALSE(firstRunShown) << "the first-run wizard offered the programs";
}

// The X windows of the clients as the window manager stacks them, bottom
// first.
std::vector<unsigned long> StackingOrder() {
  const std::string text = movra_testing::ReadCommand("xprop -root _NET_CLIENT_LIST_STACKING");
  std::vector<unsigned long> order;
  for (size_t at = text.find("0x"); at != std::string::npos; at = text.find("0x", at + 2))
    order.push_back(strtoul(text.c_str() + at, nullptr, 16));
  return order;
}

// The window an X window is transient for (0: none).
unsigned long TransientFor(unsigned long window) {
  const std::string text = movra_testing::ReadCommand("xprop -id " + std::to_string(window) + " WM_TRANSIENT_FOR");
  const size_t at = text.find("# 0x");
  return at == std::string::npos ? 0 : strtoul(text.c_str() + at + 2, nullptr, 16);
}

// Empty when window is transient for owner (itself, or through the windows
// it belongs to) and the window manager stacks it and those windows above
// owner; else what the window system has.
std::string WhyNotAbove(unsigned long window, unsigned long owner) {
  std::vector<unsigned long> chain = {window};
  while (chain.size() < 6 && chain.back() != owner && chain.back() != 0) chain.push_back(TransientFor(chain.back()));
  const std::vector<unsigned long> order = StackingOrder();
  auto place = [&](unsigned long w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
  bool above = chain.back() == owner;
  for (size_t i = 0; above && i + 1 < chain.size(); ++i)
    above = place(chain[i]) < std::ptrdiff_t(order.size()) && place(chain[i]) > place(owner);
  if (above) return "";
  auto hex = [](unsigned long w) {
    char text[32];
    snprintf(text, sizeof text, " %#lx", w);
    return std::string(text);
  };
  std::string text = "transient for:";
  for (unsigned long w : chain) {
    const bool viewable =
        movra_testing::ReadCommand("xwininfo -id " + std::to_string(w) + " 2>&1").find("IsViewable") !=
        std::string::npos;
    text += hex(w) + (viewable ? "" : " (not shown)");
  }
  text += "; stacked, bottom first:";
  for (unsigned long w : order) text += hex(w);
  return text + "; the wizard:" + hex(owner);
}

// The install page's wizard: the window that shows its first line.
QWidget* InstallWizard() {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible()) continue;
    for (QWidget* widget : top->findChildren<QWidget*>())
      if (widget->property("movraTag").isValid() && LGetViewTag(widget) == 49602) return top;
  }
  return nullptr;
}

// Every box of the install stands above the wizard, also those of the
// progress window that "Try Again" opens: each is transient for the wizard
// (itself or through the progress window it belongs to), and the window
// manager stacks it, and that window, above the wizard.
TEST_F(OptionalProgramsTest, EveryBoxOfTheInstallStandsAboveTheWizard) {
  // Only the second program is offered, and nothing is published: its
  // download fails on every host.
  InstallFake("Alpha Editor");
  InstallFake("Gamma Writer");
  unsetenv("MOVRA_TEST_ANSWERS");
  struct Box {
    std::string text;
    std::string whyNotAbove;
  };
  std::vector<Box> boxes;
  QTimer answer;
  answer.setInterval(50);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box->property("movraTestSeen").isValid()) return;
    box->setProperty("movraTestSeen", true);
    Box seen{box->informativeText().toStdString(), "no wizard"};
    // (A toolkit window's own id may be one its native window had before.)
    if (QWidget* wizard = InstallWizard()) {
      const unsigned long owner = wizard->windowHandle()->winId();
      LTestRunUntil(
          [&] {
            seen.whyNotAbove = WhyNotAbove(box->windowHandle()->winId(), owner);
            return seen.whyNotAbove.empty();
          },
          10000);
    }
    boxes.push_back(seen);
    // "Try Again" when asked; the only button of the others.
    for (QAbstractButton* button : box->buttons())
      if (button->text() == "Try Again" || box->buttons().size() == 1) {
        button->click();
        break;
      }
  });
  answer.start();
  Script(kWizardTitle, kLOptionalBox, [] {
    Click(FindControl(kWizardTitle, kLOptionalBox));
    ASSERT_TRUE(LTestRunUntil([] { return FindControl(kWizardTitle, int32_t(kLCommandOK))->isEnabled(); }, 20000));
    Click(FindControl(kWizardTitle, int32_t(kLCommandOK)));
  });
  // A wizard still open long after is closed, so that the test ends.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] {
    if (QWidget* top = TopWindow(kWizardTitle)) top->close();
  });
  guard.start(180000);
  ShowOptionalProgramsWizard(nullptr);
  answer.stop();
  setenv("MOVRA_TEST_ANSWERS", "fail", 1);
  // The progress window's failure, "Try Again", the second progress
  // window's failure, and the way to the website.
  const char* const expected[] = {"Download failed", "Automatic download", "Download failed", "Automatic download"};
  ASSERT_EQ(boxes.size(), 4u);
  for (size_t i = 0; i < boxes.size(); ++i) {
    SCOPED_TRACE(boxes[i].text);
    EXPECT_EQ(boxes[i].text.rfind(expected[i], 0), 0u);
    EXPECT_EQ(boxes[i].whyNotAbove, "");
  }
  EXPECT_FALSE(IsRelatedProgramInstalled("Beta"));
  EXPECT_TRUE(browser.WaitForLines(1));
}

TEST_F(OptionalProgramsTest, TheOfferAfterAFewExits) {
  constexpr const char* kTitle = "Optional Extras for Movra";
  // "No Thanks": never again.
  Script(kTitle, kLOptionalNoThanks, [] {
    EXPECT_FALSE(FindControl(kTitle, int32_t(kLCommandOK))->isEnabled());
    EXPECT_TRUE(FindControl(kTitle, kLOptionalAskLater)->isEnabled());
    Click(FindControl(kTitle, kLOptionalNoThanks));
  });
  ShowOptionalExtrasDialog();
  char runs[260];
  _LSharedSettingGetString("Settings", "RelatedRuns", "", runs);
  EXPECT_STREQ(runs, "-1");
  // Closed with Escape: asked again later.
  Script(kTitle, kLOptionalNoThanks, [] { LTestXdotool("key Escape"); });
  ShowOptionalExtrasDialog();
  _LSharedSettingGetString("Settings", "RelatedRuns", "", runs);
  EXPECT_STREQ(runs, "0");
  // A choice and OK: the chosen program installs.
  Publish("be", "Beta Converter");
  Script(kTitle, kLOptionalNoThanks, [] {
    Click(FindControl(kTitle, kLOptionalBox + 1));
    ASSERT_TRUE(LTestRunUntil([] { return FindControl(kTitle, int32_t(kLCommandOK))->isEnabled(); }, 20000));
    EXPECT_FALSE(FindControl(kTitle, kLOptionalNoThanks)->isEnabled());
    Click(FindControl(kTitle, int32_t(kLCommandOK)));
  });
  ShowOptionalExtrasDialog();
  EXPECT_EQ(LRelatedChosenMask(), 2u);
  EXPECT_TRUE(IsRelatedProgramInstalled("Beta"));
  _LSharedSettingGetString("Settings", "RelatedRuns", "", runs);
  EXPECT_STREQ(runs, "-1");
}

TEST(LanguagePage, OfferedForLanguagesWithABuildOfTheirOwn) {
  struct Case {
    const char* locale;
    const char* link;
  } cases[] = {
      {"de_DE", "Auf Deutsch (V 10.16) herunterladen und installieren"},
      {"ja_JP", "日本語版をダウンロードしてインストールする (v 10.17)"},
      {"fr_CA", "Télécharger et installer en français (v 10.19)"},
      {"nl", "Downloaden en installeren in het Nederlands (v 10.18)"},
      {"en_US", nullptr},
      {"ru_RU", nullptr},
      {"pt_BR", nullptr},
      {"zh_CN", nullptr},
      {"sv_SE", nullptr},  // a build, but no texts
      {"", nullptr},
  };
  for (const Case& c : cases) {
    LLanguageOffer offer;
    ASSERT_EQ(LLanguagePageOffer(c.locale, &offer), c.link != nullptr) << c.locale;
    if (c.link) {
      EXPECT_EQ(offer.link, c.link) << c.locale;
    }
  }
}

TEST_F(OptionalProgramsTest, TheFirstRunWizardOffersTheLanguageThenThePrograms) {
  constexpr const char* kTitle = "Installing Movra v 13.03";
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  // "Continue installing English", then a program chosen.
  Script(kTitle, kLLanguageContinue, [] {
    EXPECT_EQ(Text(FindControl(kTitle, kLLanguageQuestion)),
              "Möchten Sie die deutsche Version von Movra herunterladen und installieren?");
    EXPECT_EQ(Text(FindControl(kTitle, kLLanguageDownload)), "Auf Deutsch (V 10.16) herunterladen und installieren");
    EXPECT_EQ(Text(FindControl(kTitle, kLLanguageContinue)), "Continue installing English (v 13.03)");
    Click(FindControl(kTitle, kLLanguageContinue));
    ASSERT_TRUE(LTestRunUntil([] { return FindControl(kTitle, kLOptionalBox) != nullptr; }, 20000));
    Click(FindControl(kTitle, kLOptionalBox + 2));
    ASSERT_TRUE(LTestRunUntil([] { return FindControl(kTitle, int32_t(kLCommandOK))->isEnabled(); }, 20000));
    Click(FindControl(kTitle, int32_t(kLCommandOK)));
  });
  uint32_t mask = 0;
  EXPECT_TRUE(RunFirstRunWizard(&mask));
  EXPECT_EQ(mask, 4u);
  EXPECT_EQ(browser.Opened(), "");

  // The German link: its page in the browser, and the first run ends.
  Script(kTitle, kLLanguageDownload, [] { Click(FindControl(kTitle, kLLanguageDownload)); });
  EXPECT_FALSE(RunFirstRunWizard(&mask));
  EXPECT_EQ(mask, 0u);
  ASSERT_TRUE(LTestRunUntil([&] { return !browser.Opened().empty(); }, 60000));
  EXPECT_EQ(browser.Opened(), "https://localhost:" + std::to_string(servers.server.port) + "/capture/de/index.html\n");
  setenv("LC_ALL", "C.UTF-8", 1);
}

}  // namespace
