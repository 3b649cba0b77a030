// The maker's optional programs offered as extras: the page of the first-run
// wizard and of the "Install Related Tools..." wizard, the dialog offered
// once after a few exits, and the page that installs the chosen ones. Also
// the first-run wizard's language page, which offers the build of the
// user's own language.
#pragma once

#include <cstdint>
#include <string>

#include "gui/window/pages.h"

class LWindow;

// Rows whose program is missing (rows that need an administrator only for
// one); counting stops above 3.
int CountOfferableRelatedPrograms();
bool HasOfferableRelatedPrograms();
// The chosen rows, bit i for row i (process-wide).
uint32_t LRelatedChosenMask();
void LRelatedSetChosenMask(uint32_t mask);
// Installs the rows of mask, each in a progress dialog over parent (none:
// no parent); a failure asks once per run whether to try again, then opens
// the program's page once. How many were installed.
int InstallRelatedPrograms(uint32_t mask, LWindow* parent);
// Starts "<program> -installrelated <mask in hex>" as a process of its own
// (an argument vector); true when it started.
bool StartRelatedInstallProcess(uint32_t mask);
// The main window's "Install Related Tools...": nothing when no program is
// offerable; a box saying that they are not available when no host to
// download them from is set (LRelatedProgramsCanDownload); else the choice
// page, then the install page. Escape on the choice page skips, as "Skip"
// and the close box do.
void ShowOptionalProgramsWizard(LWindow* parent);
// The offer after the fourth counted exit: "Ask Me Later", "No Thanks" or
// OK with a choice, which installs the chosen programs.
void ShowOptionalExtrasDialog();

// The choice page (also one page of the first-run wizard).
class OptionalProgramsPage : public LWizardPage {
 public:
  void OnCreate() override;
  void OnPageShown() override;
  void OnPageHidden() override;
  void UpdateControls() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  bool OnOK() override;
  bool OnCancel() override;
  // How many programs the page lists (known before it is created).
  int ListedCount() const;
  // The page's height in wizard units: 202 for four programs, else 176.
  int PageHeight() const { return ListedCount() == 4 ? 202 : 176; }

 private:
  bool m_skipped = false;
  int m_rows[4] = {};
  int m_count = 0;
};

// Ids of the choice page's and dialog's controls.
enum : int32_t {
  kLOptionalIntro = 101,
  kLOptionalSelectAll = 103,
  kLOptionalAskLater = 123,
  kLOptionalNoThanks = 124,
  kLOptionalBox = 310,
  kLOptionalName = 330,
  kLOptionalDescription = 340,
  kLOptionalMaker = 390,
};

// The language page: offered when the user's language has a build of its
// own. Its link opens that build's download page and ends the first run.
struct LLanguageOffer {
  std::string code;      // the table's code ("DE")
  std::string question;  // "Möchten Sie ..."
  std::string link;      // the download link with the build's version
  std::string pageUrl;   // the build's download page
};
// The offer for a locale identifier ("de_DE"); false for none (English,
// Russian, Portuguese, Chinese, or a language without a build).
bool LLanguagePageOffer(const char* localeIdentifier, LLanguageOffer* offer);

class LanguageSelectionPage : public LWizardPage {
 public:
  explicit LanguageSelectionPage(const LLanguageOffer& offer) : m_offer(offer) {}
  void OnCreate() override;
  void OnPageShown() override;
  void OnPageHidden() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  bool OnCancel() override;
  // Left through the other language's link.
  bool leftForOtherLanguage = false;

 private:
  LLanguageOffer m_offer;
};

enum : int32_t { kLLanguageQuestion = 1001, kLLanguageDownload = 1002, kLLanguageContinue = 1003 };

// The first-run wizard: the language page and the optional programs page
// when they offer anything. False when the user left for another
// language's build (the first run ends the program). *mask: the programs
// chosen.
bool RunFirstRunWizard(uint32_t* mask);
