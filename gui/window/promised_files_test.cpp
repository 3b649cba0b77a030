/*
 * Checks the receiving and moving code on real temporary folders, without an X server or a window.
 * Job takes the place of the progress dialog: it answers waits at once and keeps the error texts,
 * so a test can count the waits and read the reports.
 */
#include "gui/window/promised_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QMimeData>
#include <QUrl>

#include "core/testing/test_support.h"

using namespace movra_testing;

namespace {

// Passes its waits at once and records what the step reports.
struct Job : LProcessInterfaceVoid {
  bool stop = false;
  int waits = 0;
  std::vector<std::string> errors;
  bool IsToStop() override { return stop; }
  // Counts the call, then answers with stop, so raising stop also ends a wait.
  bool ProcessWait(unsigned) override { return ++waits, stop; }
  void SetError(const char* text) override { errors.emplace_back(text); }
};

}  // namespace

// Without a drop, or with a drop that offers plain files, nothing is
// promised.
TEST(PromisedFiles, OnlyADirectSaveDropPromisesFiles) {
  LStringListTemplate<char> files;
  // A leftover entry shows that the list is emptied even when the drop is turned away.
  files.Add("stale");
  EXPECT_EQ(LPromisedFilesReceive(nullptr, nullptr, files), 2);
  EXPECT_EQ(files.GetCount(), 0u);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/tmp/a.png")});
  EXPECT_FALSE(LPromisedFilesOffered(data));
  EXPECT_EQ(LPromisedFilesReceive(&data, nullptr, files), 2);
  data.setData("XdndDirectSave0", "");
  EXPECT_TRUE(LPromisedFilesOffered(data));
}

TEST(PromisedFiles, WaitsForTheFilesThenMovesThemRenamingDuplicates) {
  const std::string source = MakeTempFolder("promised"), destination = MakeTempFolder("dest");
  WriteFile(source + "/clip.mov", "movie");
  WriteFile(source + "/photo.jpg", "picture");
  // Forces the renaming of one file, while photo.jpg keeps its own name.
  WriteFile(destination + "/clip.mov", "older");
  LPromisedFilesJob record;
  record.folder = source;
  record.destination = destination;
  record.expectedCount = 2;
  Job job;
  EXPECT_EQ(LPromisedFilesWaitAndMove(job, record), 0);
  EXPECT_EQ(job.waits, 1);  // one pass saw them arrive, the next saw nothing change
  ASSERT_EQ(record.files.size(), 2u);
  std::vector<std::string> paths{record.files[0].path, record.files[1].path};
  // readdir() promises no order, so the paths are sorted before they are compared.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{destination + "/clip_0.mov", destination + "/photo.jpg"}));
  EXPECT_EQ(ReadFile(destination + "/clip.mov"), "older");
  EXPECT_EQ(ReadFile(destination + "/clip_0.mov"), "movie");
  ASSERT_EQ(job.errors.size(), 1u);
  EXPECT_EQ(job.errors[0], "\"clip.mov\" already exists in the target folder. It will be renamed to \"clip_0.mov\"");
  EXPECT_NE(access(source.c_str(), F_OK), 0);  // the emptied folder is removed
  RemoveTree(destination);
}

TEST(PromisedFiles, StoppingDeletesTheFolder) {
  const std::string source = MakeTempFolder("promised");
  WriteFile(source + "/clip.mov", "movie");
  LPromisedFilesJob record;
  record.folder = source;
  record.expectedCount = 3;  // never complete
  Job job;
  // Set before the call, so no pass runs and control goes straight to the cleanup, which must
  // delete a folder that still holds a file.
  job.stop = true;
  EXPECT_EQ(LPromisedFilesWaitAndMove(job, record), 1);
  EXPECT_TRUE(record.files.empty());
  EXPECT_NE(access(source.c_str(), F_OK), 0);
}
