// File-type groups and the open and save panels answered through the test
// hook (offscreen Qt).
#include "gui/window/file_panels.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <sys/stat.h>
#include <string>

#include "core/testing/test_support.h"
#include "gui/window/message_box.h"
#include "gui/window/window_test_app.h"

using Types = std::vector<std::string>;

namespace {

// ext may be null, for a filter without a default extension.
LFileFilterGroups Parse(const std::string& filter, const char* ext) {
  LFileFilterGroups g;
  LParseFileFilter(g, ext, filter.c_str());
  return g;
}

// Texts joined by NULs and ended by an empty text, as the program writes
// its filters.
std::string Filter(std::initializer_list<const char*> parts) {
  std::string f;
  // Each text gets its own NUL and the last push adds the empty text, so "A" and "*.a;" become A
  // NUL *.a; NUL NUL. The string keeps embedded NULs, and c_str() hands on all of them.
  for (const char* p : parts) f.append(p).push_back('\0');
  f.push_back('\0');
  return f;
}

const std::string kVideoAndAll = Filter({"Video files", "*.mp4;*.mov;", "All files", "*.*;"});

}  // namespace

TEST(FileFilter, GroupsTypesIndicesAndTheDefaultGroup) {
  LTestApp();
  // ".MOV" covers both the leading dot and the letter case in one go.
  const LFileFilterGroups g = Parse(kVideoAndAll, ".MOV");
  EXPECT_EQ(g.groups, (Types{"Video files", "All files"}));
  EXPECT_EQ(g.types, (Types{"mp4", "mov"}));
  EXPECT_EQ(g.indices, (std::vector<int>{0, -1}));
  EXPECT_EQ(g.defaultGroup, 1);
  EXPECT_GT(g.maxGroupNameWidth, 0);
  EXPECT_EQ(LFileFilterAllowedTypes(g, 0), (Types{"mp4", "mov"}));
  EXPECT_TRUE(LFileFilterAllowedTypes(g, 1).empty());  // all files
  // An all-files group lists no extension, so avi finds no default group although "All files"
  // would allow it.
  EXPECT_LT(Parse(kVideoAndAll, "avi").defaultGroup, 1);

  // A group before an all-files group allows every type to the end.
  const LFileFilterGroups before = Parse(Filter({"A", "*.a;", "All", "*.*;", "B", "*.b;"}), "b");
  // The types are a and b and group A starts at the first, so its list runs past the all-files
  // group to b.
  EXPECT_EQ(LFileFilterAllowedTypes(before, 0), (Types{"a", "b"}));
  EXPECT_EQ(before.defaultGroup, 3);

  // A group without any "*." pattern keeps its place: the next group still
  // allows its own types.
  const LFileFilterGroups odd = Parse(Filter({"Notes", "readme;", "Video", "*.mp4;"}), nullptr);
  EXPECT_EQ(odd.indices.size(), odd.groups.size());
  EXPECT_EQ(LFileFilterAllowedTypes(odd, 1), (Types{"mp4"}));
}

namespace {

// Answers the message boxes a panel raises and records their titles in order. The destructor
// removes both hooks, since they capture this object and the test's locals, which are gone after
// the test.
struct Answers {
  std::vector<std::string> titles;
  // The button reported to the code under test: 2 cancels the save below, 3 keeps the differing
  // extension.
  int answer = 2;
  Answers() {
    LMessageBoxSetTestHook([this](LMessageBoxInfo& info) {
      titles.emplace_back(info.messageText);
      return answer;
    });
  }
  ~Answers() {
    LMessageBoxSetTestHook(nullptr);
    LFileDialogSetTestHook(nullptr);
  }
};

}  // namespace

// The three runs share path and dir, so their order matters: each later proposal is built from
// what the run before left in path.
TEST(FilePanels, SaveProposesUntitledAndChecksTheChosenExtension) {
  LTestApp();
  const std::string folder = movra_testing::MakeTempFolder("panels");
  Answers answers;
  std::string proposed, chosenName = "clip", label;
  LFileDialogSetTestHook([&](QFileDialog& d) {
    // Read before selectFile replaces the proposed name by the answer.
    proposed = QFileInfo(d.selectedFiles().value(0)).fileName().toStdString();
    label = d.labelText(QFileDialog::FileType).toStdString();
    d.selectFile(QString::fromStdString(folder + "/" + chosenName));
    return true;
  });
  const std::string oneType = Filter({"Movie", "*.mp4;"});
  char path[260] = "", dir[260];
  snprintf(dir, sizeof dir, "%s", folder.c_str());
  // No extension: "Cancel" answers false and leaves path alone.
  EXPECT_FALSE(LFileSaveDialogNoTypeResult(nullptr, path, "Save", dir, oneType.c_str(), "mp4"));
  EXPECT_EQ(proposed, "Untitled.mp4");
  EXPECT_EQ(label, "Format:");
  EXPECT_STREQ(path, "");
  EXPECT_EQ(answers.titles, (Types{"Selection Has No File Extension"}));

  // The default extension in another case asks nothing.
  chosenName = "clip.MP4";
  EXPECT_TRUE(LFileSaveDialogNoTypeResult(nullptr, path, "Save", dir, oneType.c_str(), ".mp4"));
  EXPECT_EQ(std::string(path), folder + "/clip.MP4");
  EXPECT_EQ(proposed, "Untitled.mp4");  // the cancelled run left path empty
  EXPECT_EQ(answers.titles.size(), 1u);

  // Another extension with a one-type filter: the third button keeps it.
  chosenName = "clip.mov";
  answers.answer = 3;
  int group = -1;
  EXPECT_TRUE(LFileSaveDialog(nullptr, path, "Save", dir, oneType.c_str(), "mp4", &group));
  EXPECT_EQ(proposed, "clip.mp4");  // the name of path with the default extension
  EXPECT_EQ(answers.titles.back(), "Selection Has Different File Extension");
  EXPECT_EQ(std::string(path), folder + "/clip.mov");
  // The only group is number 1; the -1 set before shows that the call wrote it.
  EXPECT_EQ(group, 1);
  movra_testing::RemoveTree(folder);
}

TEST(FilePanels, OpenReportsTheChosenGroup) {
  LTestApp();
  const std::string folder = movra_testing::MakeTempFolder("open");
  movra_testing::WriteFile(folder + "/a.mov", "x");
  Answers answers;
  std::string label;
  QStringList filters;
  LFileDialogSetTestHook([&](QFileDialog& d) {
    label = d.labelText(QFileDialog::FileType).toStdString();
    filters = d.nameFilters();
    // Index 1 of the list is "All files", which the panel reports as group 2, counted from 1.
    d.selectNameFilter(filters.value(1));
    d.selectFile(QString::fromStdString(folder + "/a.mov"));
    return true;
  });
  char path[260] = "", dir[260] = "";
  int group = 0;
  EXPECT_TRUE(LFileOpenDialog(nullptr, path, "Open", dir, kVideoAndAll.c_str(), "mp4", nullptr, &group));
  EXPECT_EQ(label, "Enable:");
  EXPECT_EQ(filters, (QStringList{"Video files (*.mp4 *.mov)", "All files (*)"}));
  EXPECT_EQ(group, 2);
  EXPECT_EQ(std::string(path), folder + "/a.mov");
  // dir went in empty and comes back as the folder of the chosen file.
  EXPECT_EQ(std::string(dir), folder);
  movra_testing::RemoveTree(folder);
}

TEST(FilePanels, FolderOrDesktopAndTheApplicationFilter) {
  LTestApp();
  const std::string home = movra_testing::MakeTempFolder("desk");
  const std::string desktop = home + "/Desk";
  mkdir(desktop.c_str(), 0700);
  // Points the Desktop folder at a temporary one that exists, so the fallback is checked without
  // the user's own folder.
  setenv("XDG_DESKTOP_DIR", desktop.c_str(), 1);
  Answers answers;
  std::string directory;
  QStringList filters;
  LFileDialogSetTestHook([&](QFileDialog& d) {
    directory = d.directory().absolutePath().toStdString();
    filters = d.nameFilters();
    // Answers as a cancelled panel: the test looks at how each panel was set up.
    return false;
  });
  char path[260] = "/no/such/folder/clip.mov";
  EXPECT_FALSE(LFileOpenDialogFolderOrDesktop(nullptr, path, "Open", "mov", nullptr));
  EXPECT_EQ(directory, desktop);
  EXPECT_STREQ(path, "/no/such/folder/clip.mov");  // cancelled: unchanged

  // This folder exists while clip.mov does not, so the folder part alone decides where the panel
  // starts.
  snprintf(path, sizeof path, "%s/clip.mov", home.c_str());
  EXPECT_FALSE(LFileSaveDialogFolderOrDesktop(nullptr, path, "Save", "mov"));
  EXPECT_EQ(directory, home);

  char folder[260] = "";
  EXPECT_FALSE(LFileOpenApplicationDialog(nullptr, path, "Choose", folder, nullptr));
  EXPECT_EQ(filters,
            (QStringList{"Application (*.app)", "Script (*.sh *.bash *.script *.scpt)", "Unix application (*)"}));
  // The environment belongs to the whole process, and later tests must not inherit this folder.
  // The checks above are EXPECTs, so a failed one still gets here.
  unsetenv("XDG_DESKTOP_DIR");
  movra_testing::RemoveTree(home);
}
