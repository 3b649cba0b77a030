// The upload pipeline against the cloud stand-ins of net/testdata on
// 127.0.0.1, with recordings made by "ffmpeg -f lavfi", the real progress
// dialogs and the message boxes answered through their test hook.
// test-labels: x11 ffmpeg net
#include "app/share/upload_pipeline.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/share/export_settings.h"
#include "app/share/share_checks.h"
#include "app/share/share_test_support.h"
#include "codecs/convert/video_conversion.h"
#include "core/files/file.h"
#include "core/settings/settings.h"
#include "gui/window/message_box.h"
#include "gui/window/progress_dialog.h"
#include "gui/window/window_test_app.h"
#include "media/encode/output_settings.h"
#include "net/cloud_retry.h"
#include "net/cloud_test_support.h"
#include "net/google_drive.h"
#include "net/google_oauth.h"
#include "net/vimeo.h"
#include "net/youtube.h"

namespace {

using namespace movra_cloud_testing;
using movra_share_testing::StartStandInSignedIn;
using movra_testing::ReadCommand;

// The path goes between single quotes in the shell command, so it must not hold one itself. The
// pipe keeps the 64 hex digits and drops the newline, so two results compare as bare digests.
std::string Sha256(const std::string& path) {
  return ReadCommand("sha256sum '" + path + "' | cut -c1-64 | tr -d '\\n'");
}

// Returns one "key=value" line for each entry, each with its newline, such as
// "width=640\nheight=480\n". The expected strings in the tests are written in that form, trailing
// newline included.
std::string Probe(const std::string& path, const char* stream, const char* entries) {
  return ReadCommand("ffprobe -v error -select_streams " + std::string(stream) + " -show_entries stream=" + entries +
                     " -of default=nw=1 '" + path + "'");
}

// The Caches folder's files.
std::set<std::string> CachedFiles() {
  char folder[260];
  LFile::GetTempFolder(folder);
  std::set<std::string> names;
  // A folder that cannot be opened gives an empty set. Only names starting with the seven
  // characters "upload-" count, so other files in the folder cannot disturb the before and after
  // comparisons.
  if (DIR* dir = opendir(folder)) {
    while (const dirent* entry = readdir(dir))
      if (strncmp(entry->d_name, "upload-", 7) == 0) names.insert(entry->d_name);
    closedir(dir);
  }
  return names;
}

// A job stopped once the conversion is past a point.
class StopAt : public ErrorJob {
 public:
  void SetStatus(const char* text, int line) override {
    if (line == 0 && text && !strcmp(text, "Exporting Video...")) converting = true;
  }
  // Fractions reported before the export step are dropped. Otherwise an earlier step that runs up
  // to 1.0 would stop the job before any conversion.
  void SetProgress(double fraction) override {
    if (converting) progress = fraction;
  }
  bool IsToStop() override { return progress >= stopAt || ErrorJob::IsToStop(); }
  bool converting = false;
  // A fraction that ends at 1 cannot reach the default of 2, so a job stops here only after a test
  // lowers stopAt, for instance to 0.5.
  double progress = 0, stopAt = 2;
};

class UploadPipelineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    LTestApp();
    // YouTube and Google Drive: one sign-in each through the stand-in's
    // consent page.
    s_services = new CloudStandIn;
    ASSERT_EQ(StartStandInSignedIn(*s_services, "movra-upload", s_media), "");
    // Two-second clips of 320x240 at 25 frames per second with noise as sound. The size and rate
    // differ from what the YouTube preset gives, so a converted copy can be told from its
    // recording.
    for (const char* name : {"a.mp4", "b.mp4"})
      ASSERT_EQ(Make(std::string(
                         "-f lavfi -i testsrc=s=320x240:r=25:d=2 -f lavfi -i anoisesrc=d=2:r=44100 -ac 2 -shortest ") +
                     "-c:v libx264 -pix_fmt yuv420p -c:a aac '" + s_media + "/" + name + "'"),
                "");
    ASSERT_EQ(Make("-f lavfi -i testsrc=s=64x48 -frames:v 1 '" + s_media + "/still.png'"), "");
    WriteComputerPresets(kComputerPresetsFolder);
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(s_services->Leaks(), "");
    delete s_services;
  }
  // A counter of the stand-in (0 before the first count).
  static int Count(const char* name) { return atoi(s_services->Seen(name).c_str()); }
  // Since ffmpeg prints errors only and they are sent to standard output, an empty result means
  // success, and a failed assertion shows the error text. The -nostdin flag keeps ffmpeg from
  // reading the test's own input.
  static std::string Make(const std::string& arguments) {
    return ReadCommand("ffmpeg -nostdin -v error -y " + arguments + " 2>&1");
  }
  void SetUp() override {
    // Puts back the answers earlier tests may have changed, such as yt_start_error. Faults and
    // drive_list_status are not named here, so a test that sets them clears them itself.
    s_services->Control(
        R"({"yt_polls": [{"processingDetails": {"processingStatus": "succeeded"}, "status": {"uploadStatus": "processed"}}],)"
        R"( "yt_start_error": false, "refresh_scope": ")" +
        std::string(kGoogleScopeDriveFile) + " " + kGoogleScopesYouTube + "\"}");
    // Some tests delete or replace the Dropbox token, so it is stored anew before each test.
    ASSERT_TRUE(LUserSettingSetPassword("DropboxV2", "Token", "sl.dropbox-test-token"));
    LMessageBoxSetTestHook([this](LMessageBoxInfo& info) {
      const std::string text = info.informativeText.data ? info.informativeText.data : "";
      // A box is recorded as its title, a bar and its text. A search such as "Uploading...|The
      // sign-in" therefore checks that both belong to the same box.
      boxes.push_back(std::string(info.messageText) + "|" + text);
      // The question about several files, the retry question: scripted.
      if (text.find("More than one file") != std::string::npos || !strcmp(info.messageText, "More than one file"))
        return eachFile ? 1 : 2;
      // The counter is lowered at every question: with retries at 2 the answers are 1, 1, 2, which
      // makes three attempts in all. With 0 the first answer is already 2, and the negative values
      // that follow keep giving 2.
      if (text == "Failed to upload." || !strcmp(info.messageText, "Failed to upload.")) return retries-- > 0 ? 1 : 2;
      return 1;
    });
  }
  // The hook holds this fixture's address, so it has to be gone before the fixture is destroyed.
  void TearDown() override { LMessageBoxSetTestHook({}); }

  // The boxes whose text holds part.
  int Boxes(const std::string& part) const {
    int n = 0;
    // Counts boxes rather than occurrences: a box that holds the part twice still adds one.
    for (const std::string& box : boxes) n += box.find(part) != std::string::npos;
    return n;
  }
  std::string AllBoxes() const {
    std::string all;
    for (const std::string& box : boxes) all += box + "\n";
    return all;
  }
  // The chooser: records its titles and sets the target.
  ChooseUploadDestinationFunction Chooser(int type, const std::function<void(ExportDialogSettings&)>& edit = {}) {
    // The edit function is captured by value because the returned chooser outlives the call that
    // made it. The type is set before edit runs, so edit sees it and may change it. Returning true
    // stands for a user who accepted the dialog.
    return [this, type, edit](LWindowHandle, ExportDialogSettings& settings, const char* title) {
      titles.push_back(title);
      settings.type = type;
      if (edit) edit(settings);
      return true;
    };
  }

  static CloudStandIn* s_services;
  static std::string s_media;
  std::vector<std::string> boxes, titles;
  // Answer to the question about several files: true opens the chooser for each file, false opens
  // it once for all of them.
  bool eachFile = false;
  // How many times the retry question is answered with another attempt before the upload is given
  // up.
  int retries = 0;
};
CloudStandIn* UploadPipelineTest::s_services;
std::string UploadPipelineTest::s_media;

// The recording a.mp4 exported to a computer file with a preset.
std::string ExportWithPreset(const std::string& folder, const char* preset) {
  // The preset's name also names the output: "TV NTSC" becomes "TV NTSC.mp4" in the given folder.
  // The caller gets that path and removes the file.
  ExportDialogSettings settings("a");
  settings.type = kExportTypeComputer;
  strcpy(settings.computerPreset, preset);
  const std::string out = folder + "/" + preset + ".mp4";
  strcpy(settings.computerFilePath, out.c_str());
  VideoOutputSettings output;
  output.SetFormat(kLOutputFormatNone, "VideoOutput");
  // ApplyPreset comes after the type and the preset name are in the settings, and after the output
  // has its format, because it works from the first and fills in the second.
  settings.ApplyPreset(output);
  UploadJob job;
  {
    LProcessInterfaceVoid quiet;
    OpenVideoFileSources(&quiet, (folder + "/media/a.mp4").c_str(), job.source, job.sound, true);
  }
  // The job only points to the settings and the output. Both are declared before it, so they are
  // still alive when it is destroyed.
  job.settings = &settings;
  job.output = &output;
  ErrorJob ctx;
  EXPECT_EQ(ExportVideoFile(&ctx, &job), 0) << ctx.error << job.errorText;
  EXPECT_EQ(std::string(job.outputPath), out);
  return out;
}

long AudioBitRate(const std::string& path) {
  const std::string rate = Probe(path, "a:0", "bit_rate");
  // Skips the key's nine characters, so "bit_rate=128000\n" is read from the digits on and gives
  // 128000; strtol stops at the newline.
  return strtol(rate.c_str() + strlen("bit_rate="), nullptr, 10);
}

TEST_F(UploadPipelineTest, ExportWithTheYouTube720Preset) {
  const std::string out = ExportWithPreset(s_services->folder, "YouTube 720p");
  // The recording is 320x240 at 25 frames per second, so each of these values must come from the
  // preset and none can be carried over from the source.
  EXPECT_EQ(Probe(out, "v:0", "codec_name,width,height,r_frame_rate"),
            "codec_name=h264\nwidth=1280\nheight=720\nr_frame_rate=30000/1001\n");
  EXPECT_EQ(Probe(out, "a:0", "codec_name"), "codec_name=aac\n");
  // Noise takes what the encoder is allowed: 320 kbit/s against the 128 of
  // "TV NTSC".
  const std::string low = ExportWithPreset(s_services->folder, "TV NTSC");
  EXPECT_EQ(Probe(low, "v:0", "width,height"), "width=640\nheight=480\n");
  // Allows 112000 to 144000 bit/s, since an encoder meets its target only roughly.
  EXPECT_NEAR(double(AudioBitRate(low)), 128000.0, 16000.0);
  // A margin rather than a fixed rate: with the low file at 128000 the other has to exceed 147200.
  EXPECT_GT(AudioBitRate(out), AudioBitRate(low) * 1.15);
  unlink(out.c_str());
  unlink(low.c_str());
}

// No source is opened for this job, so both refusals have to come before any media is read.
TEST_F(UploadPipelineTest, ExportStepRefusals) {
  ExportDialogSettings settings("a");
  VideoOutputSettings output;
  UploadJob job;
  job.settings = &settings;
  job.output = &output;
  ErrorJob ctx;
  settings.type = 8;
  // The steps return 0 for success, 1 for a cancelled run and 2 for a failure; the reason for this
  // failure is left in the job's errorText.
  EXPECT_EQ(ExportVideoFile(&ctx, &job), 2);
  EXPECT_STREQ(job.errorText, "Invalid export type.");
  settings.type = kExportTypeComputer;
  const std::string missing = s_services->folder + "/no-such-folder";
  strcpy(settings.computerFilePath, (missing + "/out.mp4").c_str());
  EXPECT_EQ(ExportVideoFile(&ctx, &job), 2);
  // The message names the folder without the file name. The same job is used for both refusals, so
  // the new text must also replace the earlier one.
  EXPECT_EQ(std::string(job.errorText), "The specified folder cannot be written to:\n" + missing);
}

TEST_F(UploadPipelineTest, FolderWritableCheckLeavesNothing) {
  const std::string folder = movra_testing::MakeTempFolder("movra-writable");
  EXPECT_TRUE(LIsFolderWritable(folder.c_str()));
  // The -A flag lists hidden names too, so a trial file left by the check would show even if its
  // name began with a dot.
  EXPECT_EQ(ReadCommand("ls -A '" + folder + "'"), "");
  EXPECT_FALSE(LIsFolderWritable((folder + "/missing").c_str()));
  // A second look after the check of a missing subfolder: asking about it must not create it.
  EXPECT_EQ(ReadCommand("ls -A '" + folder + "'"), "");
  EXPECT_FALSE(LIsFolderWritable(""));
  // Removing a folder works only while it is empty, which confirms once more that nothing was
  // left.
  EXPECT_EQ(rmdir(folder.c_str()), 0);
}

TEST_F(UploadPipelineTest, TemporaryOutputsArePrivateAndFresh) {
  char first[260], second[260];
  ASSERT_TRUE(MakeTemporaryExportFile(first, ".mp4"));
  // The second name is asked for while the first file still exists, so the two must differ.
  ASSERT_TRUE(MakeTemporaryExportFile(second, ".mp4"));
  EXPECT_STRNE(first, second);
  char caches[260];
  LFile::GetTempFolder(caches);
  // Calling rfind with position 0 looks at the start of the string only, so the result 0 means the
  // path begins with the folder and "/upload-".
  EXPECT_EQ(std::string(first).rfind(std::string(caches) + "/upload-", 0), 0u) << first;
  EXPECT_EQ(std::string(first).substr(strlen(first) - 4), ".mp4");
  struct stat info {};
  // The file exists as soon as the call returns. The name is reserved by creating the file, not
  // merely by choosing a name that looks free.
  ASSERT_EQ(stat(first, &info), 0);
  // The mask drops the file type bits. What remains must be read and write for the owner and
  // nothing for the group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  unlink(first);
  unlink(second);
}

TEST_F(UploadPipelineTest, CancelledConversionLeavesNoOutput) {
  ExportDialogSettings settings("a");
  settings.type = kExportTypeYouTube;
  VideoOutputSettings output;
  output.SetFormat(kLOutputFormatNone, "VideoOutput");
  settings.ApplyPreset(output);
  UploadJob job;
  {
    LProcessInterfaceVoid quiet;
    OpenVideoFileSources(&quiet, (s_media + "/a.mp4").c_str(), job.source, job.sound, true);
  }
  job.settings = &settings;
  job.output = &output;
  // The output exists before the conversion starts. The later check that it is gone therefore
  // proves that the cancelled export removed it, not that it was never made.
  ASSERT_TRUE(MakeTemporaryExportFile(settings.uploadFilePath, ".mp4"));
  StopAt ctx;
  // The stop comes at half of the conversion, when frames have already been processed.
  ctx.stopAt = 0.5;
  const int starts = Count("yt_start_count");
  EXPECT_EQ(ExportVideoFile(&ctx, &job), 1) << ctx.error << job.errorText;
  EXPECT_GE(ctx.progress, 0.5);
  EXPECT_FALSE(LFileExists(settings.uploadFilePath));
  // The export step alone must not begin an upload, so the counter of started uploads stands where
  // it was.
  EXPECT_EQ(Count("yt_start_count"), starts);
}

TEST_F(UploadPipelineTest, FailedUploadIsRetriedAndTheCopyKept) {
  // Every attempt to start a YouTube upload now fails, while the conversion before it still works.
  // SetUp turns this off again for the next test.
  s_services->Control(R"({"yt_start_error": true})");
  ExportDialogSettings settings("a");
  settings.type = kExportTypeYouTube;
  VideoOutputSettings output;
  output.SetFormat(kLOutputFormatNone, "VideoOutput");
  settings.ApplyPreset(output);
  UploadJob job;
  {
    LProcessInterfaceVoid quiet;
    OpenVideoFileSources(&quiet, (s_media + "/a.mp4").c_str(), job.source, job.sound, true);
  }
  job.settings = &settings;
  job.output = &output;
  // Marks the uploaded file as a copy made by the conversion and not the user's recording.
  job.temporaryOutput = true;
  ASSERT_TRUE(MakeTemporaryExportFile(settings.uploadFilePath, ".mp4"));
  const int before = Count("yt_start_count");
  // Two retries follow the first attempt: three starts, three questions, and the third question is
  // answered with giving up.
  retries = 2;
  EXPECT_EQ(RunExportAndUpload(&job, nullptr), 2);
  EXPECT_EQ(Count("yt_start_count") - before, 3);
  // The bar in front ties the match to the start of the box's text. The later box, which begins
  // with "Failed to upload your video file", is thus not counted.
  EXPECT_EQ(Boxes("|Failed to upload."), 3) << AllBoxes();
  EXPECT_EQ(Boxes(std::string("Failed to upload your video file. A copy of your movie was saved here: \n") +
                  settings.uploadFilePath),
            1)
      << AllBoxes();
  EXPECT_TRUE(LFileExists(settings.uploadFilePath));
  // The kept file is the finished conversion: 1280 wide, against 320 in the recording.
  EXPECT_EQ(Probe(settings.uploadFilePath, "v:0", "width"), "width=1280\n");
  unlink(settings.uploadFilePath);
}

TEST_F(UploadPipelineTest, AllFilesToYouTubeConvertsEachIntoItsOwnCopy) {
  const std::vector<std::string> paths = {s_media + "/a.mp4", s_media + "/b.mp4"};
  const std::string shaA = Sha256(paths[0]), shaB = Sha256(paths[1]);
  std::vector<std::set<std::string>> copies;
  // Files already in the folder are noted first, so only those added by this run are judged.
  const std::set<std::string> cached = CachedFiles();
  // Runs whenever a progress dialog is shown. Dialogs with another title, such as those of the
  // conversion, are passed over, so one set is recorded for each upload at the moment it begins.
  LProgressDialog::shownHook = [&](LProgressDialog& dialog) {
    if (strcmp(dialog.title, "Uploading...") != 0) return;
    std::set<std::string> now = CachedFiles();
    for (const std::string& name : cached) now.erase(name);
    copies.push_back(now);
  };
  const int before = Count("yt_video_count");
  // With this setting on, the converted copy is deleted after a successful upload. The checks
  // below make sure that this touches the copies and not the recordings.
  ASSERT_TRUE(LUserSettingSetString(kExportDialogSection, "Upload_DeleteFile", "1"));
  // The chooser reserves an output of its own, as the upload wizard does.
  UploadSelectedFiles(paths, kExportTypeYouTube, nullptr,
                      Chooser(kExportTypeYouTube, [](ExportDialogSettings& settings) {
                        ASSERT_TRUE(MakeTemporaryExportFile(settings.uploadFilePath, ".mp4"));
                      }));
  // The hook refers to locals of this test, so it must not stay set when they go out of scope.
  LProgressDialog::shownHook = nullptr;
  // One title for two files: the choice made once is used for both.
  EXPECT_EQ(titles, std::vector<std::string>{"Multiple Files"});
  EXPECT_EQ(Count("yt_video_count") - before, 2);
  EXPECT_EQ(Boxes("Successfully uploaded 2 of 2 files"), 1) << AllBoxes();
  // Each upload had one copy of its own, and none is left.
  ASSERT_EQ(copies.size(), 2u);
  ASSERT_EQ(copies[0].size(), 1u);
  ASSERT_EQ(copies[1].size(), 1u);
  EXPECT_NE(*copies[0].begin(), *copies[1].begin());
  // The output reserved by the chooser has to be gone as well, not just the two copies seen during
  // the uploads.
  EXPECT_EQ(CachedFiles(), cached);
  EXPECT_EQ(Sha256(paths[0]), shaA);
  EXPECT_EQ(Sha256(paths[1]), shaB);
  // The recording is what the settings remember, never a copy.
  char stored[260];
  _LUserSettingGetString(kExportDialogSection, "Upload_FilePath", "", stored);
  // The files are handled in order, so the path remembered at the end is that of the second one.
  EXPECT_EQ(std::string(stored), paths[1]);
}

TEST_F(UploadPipelineTest, AllFilesToDropboxKeepTheirOwnNames) {
  const std::vector<std::string> paths = {s_media + "/a.mp4", s_media + "/b.mp4"};
  const std::string shaA = Sha256(paths[0]);
  // Dropbox gets the recording itself and no converted copy, so the setting that deletes files
  // must have no effect here.
  ASSERT_TRUE(LUserSettingSetString(kExportDialogSection, "Upload_DeleteFile", "1"));
  UploadSelectedFiles(paths, kExportTypeDropbox, nullptr, Chooser(kExportTypeDropbox, [](ExportDialogSettings& s) {
                        strcpy(s.dropbox.fileName, "holiday.mp4");
                      }));
  EXPECT_EQ(titles.size(), 1u);
  EXPECT_EQ(Boxes("Successfully uploaded 2 of 2 files"), 1) << AllBoxes();
  const std::string stored = s_services->folder + "/dropbox/";
  // The name entered in the chooser applies to the first file. The second, for which no chooser
  // opened, is stored under its own name, and both arrive byte for byte.
  EXPECT_EQ(Sha256(stored + "holiday.mp4"), shaA);
  EXPECT_EQ(Sha256(stored + "b.mp4"), Sha256(paths[1]));
  // The user's recordings stay.
  EXPECT_EQ(Sha256(paths[0]), shaA);
  EXPECT_TRUE(LFileExists(paths[1].c_str()));

  // Again: the second name is taken now, so that file is refused rather
  // than written over.
  boxes.clear();
  titles.clear();
  eachFile = false;
  // The first file gets a new name and goes through. The second would be "b.mp4" again, which the
  // run above already stored.
  UploadSelectedFiles(paths, kExportTypeDropbox, nullptr, Chooser(kExportTypeDropbox, [](ExportDialogSettings& s) {
                        strcpy(s.dropbox.fileName, "second-run.mp4");
                      }));
  EXPECT_EQ(Boxes("Failed to upload " + paths[1]), 1) << AllBoxes();
  // When one choice covers all files, a failure ends the run without the closing count, although
  // the first file was uploaded.
  EXPECT_EQ(Boxes("Successfully uploaded"), 0) << AllBoxes();
}

TEST_F(UploadPipelineTest, FailuresStopAllFilesAndAreCountedInEachFile) {
  const std::vector<std::string> paths = {s_media + "/a.mp4", s_media + "/b.mp4"};
  // All files: no Dropbox sign-in, the first failure ends the run.
  ASSERT_TRUE(LUserSettingDeleteItem("DropboxV2", "Token"));
  UploadSelectedFiles(paths, kExportTypeDropbox, nullptr, Chooser(kExportTypeDropbox, [](ExportDialogSettings& s) {
                        strcpy(s.dropbox.fileName, "x-a.mp4");
                      }));
  EXPECT_EQ(Boxes("Failed to upload " + paths[0]), 1) << AllBoxes();
  // The second file was not even tried, since it would have failed for the same reason and added a
  // box of its own.
  EXPECT_EQ(Boxes("Failed to upload " + paths[1]), 0) << AllBoxes();
  EXPECT_EQ(Boxes("Successfully uploaded"), 0) << AllBoxes();
  EXPECT_EQ(Boxes("Uploading failed"), 0) << AllBoxes();

  // Each file: the user signs in before the second file.
  boxes.clear();
  titles.clear();
  eachFile = true;
  // Counts the chooser's calls. It is 0 for the first file, which fails without a token; at the
  // second call the value compared is 1, so the token is stored just before "y-b.mp4" is uploaded.
  int chosen = 0;
  UploadSelectedFiles(paths, kExportTypeDropbox, nullptr,
                      Chooser(kExportTypeDropbox, [&chosen](ExportDialogSettings& s) {
                        strcpy(s.dropbox.fileName, chosen == 0 ? "y-a.mp4" : "y-b.mp4");
                        if (chosen++ == 1) {
                          EXPECT_TRUE(LUserSettingSetPassword("DropboxV2", "Token", "sl.dropbox-2"));
                        }
                      }));
  EXPECT_EQ(titles, (std::vector<std::string>{"Upload  a.mp4", "Upload  b.mp4"}));
  EXPECT_EQ(Boxes("Failed to upload " + paths[0]), 1) << AllBoxes();
  // With a choice for each file, a failure does not end the run, and the closing count says how
  // many of them succeeded.
  EXPECT_EQ(Boxes("Successfully uploaded 1 of 2 files"), 1) << AllBoxes();
  EXPECT_TRUE(LFileExists((s_services->folder + "/dropbox/y-b.mp4").c_str()));
}

// A failed upload's box says what happened: the server's answer, or the
// sign-in that is missing.
TEST_F(UploadPipelineTest, FailedUploadsSayWhatHappened) {
  const std::vector<std::string> paths = {s_media + "/a.mp4"};
  // A retry_after of 0 lets the retries follow without a pause, and nine busy answers outlast
  // them, so the last answer is what the user gets to read.
  s_services->Control(R"({"faults": [{"method": "POST", "path": "/2/files/upload", "status": 503, "retry_after": "0",)"
                      R"( "times": 9, "body": {"error_summary": "too_many_write_operations/"}}]})");
  UploadSelectedFiles(paths, kExportTypeDropbox, nullptr, Chooser(kExportTypeDropbox, [](ExportDialogSettings& s) {
                        strcpy(s.dropbox.fileName, "busy.mp4");
                      }));
  // Removes whatever is left of the nine faults, so they cannot reach a later upload.
  s_services->Control(R"({"faults": []})");
  EXPECT_EQ(Boxes("Uploading...|The file could not be uploaded to Dropbox.\n\nThe server answered 503: "
                  "{\"error_summary\": \"too_many_write_operations/\"}"),
            1)
      << AllBoxes();
  EXPECT_EQ(Boxes("Failed to upload " + paths[0]), 1) << AllBoxes();
  // The second half looks for the same "Failed to upload" box, which has to be counted from zero.
  boxes.clear();
  ASSERT_TRUE(LUserSettingDeleteItem("DropboxV2", "Token"));
  UploadSelectedFiles(paths, kExportTypeDropbox, nullptr, Chooser(kExportTypeDropbox, [](ExportDialogSettings& s) {
                        strcpy(s.dropbox.fileName, "signed-out.mp4");
                      }));
  EXPECT_EQ(Boxes("Uploading...|The sign-in to Dropbox is not valid. Please sign in to Dropbox again."), 1)
      << AllBoxes();
  EXPECT_EQ(Boxes("Failed to upload " + paths[0]), 1) << AllBoxes();
}

// While a busy service is waited for, the progress window says so, and
// Cancel (confirmed) ends the wait at once.
TEST_F(UploadPipelineTest, TheProgressWindowShowsTheWaitAndCancelEndsIt) {
  // The service asks for a minute's wait, far longer than the test allows, so only Cancel can end
  // the upload in time.
  s_services->Control(R"({"faults": [{"method": "POST", "path": "/2/files/upload", "status": 503, "retry_after": "60"}]})");
  std::string shown;
  int64_t cancelled = 0;
  // Owned outside the hook, because the timer has to go on firing after the hook has returned and
  // while the upload runs.
  std::unique_ptr<QTimer> watch;
  // The window's second line is read as the user sees it until the wait
  // shows, then Cancel is pressed.
  LProgressDialog::shownHook = [&](LProgressDialog& dialog) {
    if (strcmp(dialog.title, "Uploading...") != 0) return;
    watch = std::make_unique<QTimer>();
    QObject::connect(watch.get(), &QTimer::timeout, [&dialog, &shown, &cancelled, &watch] {
      auto* label = qobject_cast<QLabel*>(dialog.GetControlView(kLProgressLine1));
      const std::string text = label ? label->text().toStdString() : "";
      if (text.find("Waiting to retry") == std::string::npos) return;
      // Stopped before Cancel is sent. The timer could otherwise fire again while the command is
      // handled and cancel a second time.
      watch->stop();
      // A picture is saved only if this variable names a folder. It is taken before Cancel, while
      // the waiting text is still on the window.
      if (const char* folder = getenv("MOVRA_TEST_SCREENSHOTS")) {
        EXPECT_TRUE(dialog.GetHandle()->window()->grab().save(QString(folder) + "/upload_waiting_to_retry.png"));
      }
      shown = text;
      cancelled = LMonotonicMs();
      dialog.SendCommand(kLCommandCancel);
    });
    watch->start(20);
  };
  const std::vector<std::string> paths = {s_media + "/a.mp4"};
  UploadSelectedFiles(paths, kExportTypeDropbox, nullptr, Chooser(kExportTypeDropbox, [](ExportDialogSettings& s) {
                        strcpy(s.dropbox.fileName, "cancelled.mp4");
                      }));
  // Read straight after the upload returns, so the checks and the cleanup do not add to the
  // measured time.
  const int64_t ended = LMonotonicMs();
  LProgressDialog::shownHook = nullptr;
  // The timer's function refers to the dialog, which belongs to the upload that has just ended, so
  // the timer is dropped along with the hook.
  watch.reset();
  s_services->Control(R"({"faults": []})");
  EXPECT_EQ(shown, "Waiting to retry (60 s, answer 503)");
  ASSERT_GT(cancelled, 0);
  // The upload ended long before the minute it was to wait (the boxes
  // after it are answered at once).
  EXPECT_LT(ended - cancelled, 5000);
  // The test hook answers the confirmation with 1, which lets the cancellation go ahead.
  EXPECT_EQ(Boxes("Confirm Cancel|Are you sure you want to cancel the operation?"), 1) << AllBoxes();
  EXPECT_EQ(Boxes("Uploading canceled|Uploading canceled"), 1) << AllBoxes();
  EXPECT_FALSE(LFileExists((s_services->folder + "/dropbox/cancelled.mp4").c_str()));
}

TEST_F(UploadPipelineTest, ImageForVimeoIsRefusedAndTheChooserOpensAgain) {
  const std::vector<std::string> paths = {s_media + "/still.png", s_media + "/a.mp4"};
  // Without a sign-in the video's upload is bound to fail, which leaves its converted copy to be
  // checked below.
  ASSERT_TRUE(VimeoClearAuth());
  const std::set<std::string> cached = CachedFiles();
  UploadSelectedFiles(paths, kExportTypeVimeo, nullptr, Chooser(kExportTypeVimeo, [](ExportDialogSettings& s) {
                        s.vimeoWidth = 320;
                        s.vimeoHeight = 240;
                        s.vimeoVideoBitrate = 512;
                        s.vimeoAudioBitrate = 128;
                      }));
  // The first title belongs to the choice that the image made useless, the second to the choice
  // made again for the video.
  EXPECT_EQ(titles, (std::vector<std::string>{"Multiple Files", "Multiple Files"}));
  EXPECT_EQ(Boxes(paths[0] + " upload failed.\n Vimeo does not accept image files."), 1) << AllBoxes();
  // Not signed in to Vimeo: the video's upload fails after its conversion.
  EXPECT_EQ(Boxes("Failed to upload " + paths[1]), 1) << AllBoxes();
  // The failed upload's copy is kept.
  std::set<std::string> added = CachedFiles();
  for (const std::string& name : cached) added.erase(name);
  // One file was added, by the video's conversion. The refused image left no copy behind.
  EXPECT_EQ(added.size(), 1u);
  char caches[260];
  LFile::GetTempFolder(caches);
  for (const std::string& name : added) unlink((std::string(caches) + "/" + name).c_str());
}

TEST_F(UploadPipelineTest, DirectGoogleDriveUploadKeepsTheRecording) {
  const std::vector<std::string> paths = {s_media + "/b.mp4"};
  const std::string sha = Sha256(paths[0]);
  ASSERT_TRUE(LUserSettingSetString(kExportDialogSection, "Upload_DeleteFile", "1"));
  UploadSelectedFiles(paths, kExportTypeGoogleDrive, nullptr,
                      Chooser(kExportTypeGoogleDrive,
                              [](ExportDialogSettings& s) { strcpy(s.googleDrive.fileName, "drive-clip.mp4"); }));
  // A single file is named in the chooser's title, where several would give "Multiple Files".
  EXPECT_EQ(titles, std::vector<std::string>{"Upload  b.mp4"});
  EXPECT_EQ(Boxes("Successfully uploaded 1 of 1 files"), 1) << AllBoxes();
  EXPECT_EQ(Sha256(paths[0]), sha);
  const std::string uploads = s_services->SeenText();
  EXPECT_NE(uploads.find("drive-clip.mp4"), std::string::npos);
  EXPECT_NE(uploads.find(sha), std::string::npos);
}

}  // namespace

namespace {

// A Google Drive upload whose token renewal meets a busy or refused token
// endpoint: a busy one is tried again, and the user is asked to sign in
// again only when the endpoint refused the sign-in itself; otherwise the
// upload's error says what happened, and the sign-in stays.
TEST_F(UploadPipelineTest, TokenRenewalFailuresSayWhatHappened) {
  // These limits hold for the whole process, so the old ones are kept here and put back at the
  // end.
  const LCloudRetryLimits defaults = LCloudRetryGetDefaultLimits();
  LCloudRetryLimits quick = defaults;
  // The first pause between attempts shrinks to 10 ms, so the cases with a busy endpoint do not
  // slow the test.
  quick.firstDelayMs = 10;
  LCloudRetrySetDefaultLimits(quick);
  const std::vector<std::string> keys = {"AccessToken", "RefreshToken"};
  std::vector<std::string> stored;
  // The refused sign-in below erases what is stored for Google Drive. Tokens, scopes and expiry
  // are saved here and written back at the end, as later tests need the same sign-in.
  for (const std::string& key : keys) stored.push_back(Password(kGoogleDriveAuthCache, key.c_str()));
  LStringLongTemplate<char> scopes, expires;
  _LUserSettingGetString(kGoogleDriveAuthCache, "Scopes", "", scopes);
  _LUserSettingGetString(kGoogleDriveAuthCache, "AccessTokenExpires", "", expires);
  // Entry 1 is the refresh token. Without one there would be nothing to renew and the cases would
  // test something else.
  ASSERT_FALSE(stored[1].empty());
  Server selfSigned;
  ASSERT_TRUE(StartStandIn(selfSigned, s_services->folder, "self"));
  const std::string selfHost = "localhost:" + std::to_string(selfSigned.port);
  const std::string accounts = LCloudEndpointKey(LCloudEndpoint::GoogleAccounts);
  const std::string clip = s_media + "/a.mp4";
  struct Case {
    const char* control;
    bool refusedCertificate;
    int result;
    // This text also decides whether the sign-in should be gone: the check looks for "sign in"
    // with a space. "The sign-in could not be renewed" has a hyphen and does not match, while
    // "Please sign in to Google Drive again" does.
    std::string error;  // how the error starts
  } cases[] = {
      {R"({"faults": [{"method": "POST", "path": "/o/oauth2/token", "status": 503, "retry_after": "0", "times": 2}]})",
       false, 0, ""},
      {R"({"refresh": "503"})", false, 2, "The sign-in could not be renewed.\n\nThe server answered 503: busy"},
      {R"({"refresh": "ok"})", true, 2,
       "The sign-in could not be renewed.\n\nThe certificate of " + selfHost +
           " was refused (self-signed certificate)."},
      {R"({"refresh": "invalid_grant"})", false, 2,
       "The sign-in to Google Drive is not valid. Please sign in to Google Drive again."},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    s_services->Control(c.control);
    if (c.refusedCertificate) {
      // Sends the renewal to the server with the self-signed certificate for this case only.
      ASSERT_TRUE(LUserSettingSetString(kLCloudSettingsSection, accounts.c_str(), ("https://" + selfHost).c_str()));
    }
    ExportDialogSettings settings("a");
    settings.type = kExportTypeGoogleDrive;
    strcpy(settings.uploadFilePath, clip.c_str());
    // The number gives each case its own remote name, "renewal-1.mp4" to "renewal-4.mp4".
    snprintf(settings.googleDrive.fileName, sizeof settings.googleDrive.fileName, "renewal-%d.mp4", ++n);
    UploadTask task;
    task.settings = &settings;
    ErrorJob upload;
    EXPECT_EQ(UploadExportedFile(&upload, &task), c.result) << upload.error;
    if (c.result == 0) {
      EXPECT_EQ(upload.error, "");
    } else {
      // Compares the beginning only, since more detail may follow the expected text.
      EXPECT_EQ(upload.error.rfind(c.error, 0), 0u) << upload.error;
    }
    // Signed out only by the refusal of the sign-in itself.
    EXPECT_EQ(Password(kGoogleDriveAuthCache, "RefreshToken").empty(), c.error.find("sign in") != std::string::npos);
    ASSERT_TRUE(LUserSettingSetString(kLCloudSettingsSection, accounts.c_str(), s_services->Url("").c_str()));
    s_services->Control(R"({"refresh": "ok", "faults": []})");
  }
  // YouTube's renewal is the same: a busy endpoint is no reason to sign in again.
  s_services->Control(R"({"refresh": "503"})");
  ExportDialogSettings youTube("a");
  youTube.type = kExportTypeYouTube;
  strcpy(youTube.uploadFilePath, clip.c_str());
  UploadTask task;
  task.settings = &youTube;
  ErrorJob upload;
  EXPECT_EQ(UploadExportedFile(&upload, &task), 2);
  EXPECT_EQ(upload.error.rfind("The sign-in could not be renewed.\n\nThe server answered 503: busy", 0), 0u)
      << upload.error;
  // The busy answer must leave the stored YouTube sign-in alone.
  EXPECT_NE(Password(kYouTubeAuthCache, "RefreshToken"), "");
  s_services->Control(R"({"refresh": "ok"})");
  for (size_t i = 0; i < keys.size(); ++i)
    ASSERT_TRUE(LUserSettingSetPassword(kGoogleDriveAuthCache, keys[i].c_str(), stored[i].c_str()));
  ASSERT_TRUE(LUserSettingSetString(kGoogleDriveAuthCache, "Scopes", scopes.GetText()));
  ASSERT_TRUE(LUserSettingSetString(kGoogleDriveAuthCache, "AccessTokenExpires", expires.GetText()));
  LCloudRetrySetDefaultLimits(defaults);
}

TEST_F(UploadPipelineTest, CloudNameCheckNeverWritesOverAFileThatMayExist) {
  char name[260], remote[260];
  const std::string clip = s_media + "/a.mp4";
  // The typed name has no extension. It is taken from the clip, so "holiday" with "a.mp4" becomes
  // "Movra/holiday.mp4".
  CloudSaveNames("holiday", clip.c_str(), true, name, remote);
  ASSERT_STREQ(remote, "Movra/holiday.mp4");
  GoogleDriveService drive;
  ErrorJob job;
  EXPECT_EQ(CloudSaveCheckName(job, drive, remote), CloudNameState::Free) << job.error;
  char link[260] = {};
  // The same name is checked before and after a real upload, so the change from Free to Taken can
  // only come from the file now stored there.
  ASSERT_EQ(drive.UploadFile(job, remote, clip.c_str(), link, true, nullptr), 0) << job.error;
  EXPECT_EQ(CloudSaveCheckName(job, drive, remote), CloudNameState::Taken) << job.error;

  // A search the service cannot answer: the state is unknown, and the
  // upload step refuses the name without sending the file.
  s_services->Control(R"({"drive_list_status": 500})");
  EXPECT_EQ(CloudSaveCheckName(job, drive, "Movra/other.mp4"), CloudNameState::Unknown);
  ExportDialogSettings settings("a");
  settings.type = kExportTypeGoogleDrive;
  strcpy(settings.uploadFilePath, clip.c_str());
  strcpy(settings.googleDrive.fileName, "other.mp4");
  UploadTask task;
  task.settings = &settings;
  // Has the upload step look the name up before it sends anything; an unknown answer then counts
  // as a refusal.
  task.checkNameFree = true;
  ErrorJob upload;
  EXPECT_EQ(UploadExportedFile(&upload, &task), 2);
  EXPECT_EQ(upload.error, "Could not find out whether a file with this name already exists.");
  s_services->Control(R"({"drive_list_status": 0})");
  const std::string after = s_services->SeenText();
  EXPECT_EQ(after.find("other.mp4"), std::string::npos) << after;
}

}  // namespace
