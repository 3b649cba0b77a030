// Snapshots written by the sink and checked by outside tools: PIL reads the
// PNG (size, colour, full opacity), ImageMagick's identify the JPEG quality;
// the self-naming counter, the private temporary file, the tint of paused
// frames and the notifications that carry the result.
#include "app/snapshot/snapshot_sink.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/settings/prefs.h"
#include "core/settings/settings.h"
#include "core/testing/planted_outputs.h"
#include "core/testing/test_support.h"
#include "core/threads/main_queue_poll.h"

using namespace movra_testing;

namespace {

// Keeps the frames it is given.
class KeepingSink : public LVideoSinkBase {
 public:
  // Copies the frame because the snapshot sink passes a reference to its own m_tinted, which the
  // next paused frame overwrites.
  bool WriteFrame(const LVideoFrame& frame) override {
    LVideoFrame copy;
    if (!copy.CopyFrom(frame)) return false;
    frames.push_back(std::move(copy));
    return true;
  }
  std::vector<LVideoFrame> frames;
};

class Results : public LQueuedNotifyDataHandler {
 public:
  // The call stands in this destructor's body, which runs while codes and paths still exist.
  ~Results() override { QueuedNotifyDataHandlerDestroy(); }
  void EvQueuedNotifyData(unsigned int code, const void* data, unsigned long length) override {
    codes.push_back(code);
    // The sender posts its whole 260-byte path array, so another length is recorded as an empty
    // path and fails the comparison in the test. Each notification adds one entry to both vectors,
    // which keeps their indexes in step.
    paths.push_back(data && length == 260 ? static_cast<const char*>(data) : "");
  }
  std::vector<unsigned> codes;
  std::vector<std::string> paths;
};

class Snapshots : public ::testing::Test {
 protected:
  void SetUp() override {
    m_home = MakeFreshHome("movra-snapshot");
    ASSERT_FALSE(m_home.empty());
    LSettingSetDomain(kLSettingApplicationDomain);
    LPrefsFlushCache();
    m_queue.MakeCurrent();
    // The folder is only named here, not made. The self-naming test expects its file to appear
    // there all the same, and the test with planted names relies on its own mkdir succeeding.
    ASSERT_TRUE(LUserSettingSetString("Settings", "SnapshotSaveLocation", (m_home + "/shots").c_str()));
  }
  void TearDown() override { RemoveTree(m_home); }

  // A B,G,R,A frame of one colour with alpha 0, as screen grabs come.
  static LVideoFrame MakeFrame(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    LVideoFrame frame;
    EXPECT_TRUE(frame.GetImage().Allocate(LImageFormat(kLPixelFormatBGRA32, width, height)));
    // Blue is the lowest byte and the top byte, alpha, stays 0: the colour (200, 30, 90) becomes
    // 0x00C81E5A. The zero alpha is what lets the PNG test tell an opaque copy from the raw frame.
    frame.GetImage().Fill(uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16);
    frame.SetTime(40);
    return frame;
  }

  // Runs the sink over one frame with a snapshot requested to path.
  void Snap(const char* path, const LVideoFrame& frame, KeepingSink*& downstream) {
    downstream = new KeepingSink;
    // The member keeps the downstream sink alive after the local snapshot sink is gone, so the
    // test may read downstream until the next Snap replaces it.
    m_keep = LVideoSinkPtr(downstream);
    LVideoSnapshotSinkToFile sink(m_keep, &m_results);
    sink.RequestSnapshot(path);
    ASSERT_TRUE(sink.WriteFrame(frame));
    // The request is used up inside WriteFrame, on this thread, while the result arrives only when
    // the queue is run below.
    EXPECT_FALSE(sink.IsSnapshotRequested());
    // Waits for a first entry in codes, so a test that calls Snap again must empty the vector
    // first or the wait ends at once on the old result.
    ASSERT_TRUE(m_queue.RunUntil([&] { return !m_results.codes.empty(); }, 30000));
    ASSERT_EQ(downstream->frames.size(), 1u);
  }

  std::string m_home;
  LVideoSinkPtr m_keep;
  LPollMainQueue m_queue;
  Results m_results;
};

TEST_F(Snapshots, PngIsOpaqueAndShowsTheFrame) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "SnapshotFormat", "1"));
  const std::string path = m_home + "/snap.png";
  KeepingSink* downstream = nullptr;
  const LVideoFrame frame = MakeFrame(64, 48, 200, 30, 90);
  Snap(path.c_str(), frame, downstream);
  EXPECT_EQ(m_results.codes[0], kSnapshotSavedNotify);
  EXPECT_EQ(m_results.paths[0], path);
  // The frame goes on unchanged.
  EXPECT_EQ(downstream->frames[0].GetImage().GetData()[3], 0);
  EXPECT_EQ(downstream->frames[0].GetTime(), 40);
  const std::string check =
      "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
      "print(im.format, im.size[0], im.size[1], im.convert('RGBA').getextrema()[3], "
      "sorted(set(im.convert('RGB').getdata())))\" " +
      path;
  // The alpha extremes (255, 255) show that every pixel was made opaque although the frame had
  // alpha 0, and the one-element colour set shows that PNG kept the colour exactly.
  EXPECT_EQ(ReadCommand(check), "PNG 64 48 (255, 255) [(200, 30, 90)]\n");
}

TEST_F(Snapshots, JpegQualityFollowsTheSetting) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "SnapshotFormat", "0"));
  const struct {
    const char* level;
    int quality;
  } cases[] = {{"0", 100}, {"1", 70}, {"2", 40}, {"3", 10}};
  for (const auto& c : cases) {
    ASSERT_TRUE(LUserSettingSetString("Settings", "SnapshotQuality", c.level));
    EXPECT_EQ(SnapshotJpegQuality(), c.quality);
    const std::string path = m_home + "/q" + c.level + ".jpg";
    KeepingSink* downstream = nullptr;
    // Snap waits until codes is not empty; without this the second level would be judged by the
    // first level's notification.
    m_results.codes.clear();
    Snap(path.c_str(), MakeFrame(64, 48, 20, 120, 220), downstream);
    EXPECT_EQ(m_results.codes[0], kSnapshotSavedNotify);
    // JPEG stores no quality number; identify estimates %Q from the quantization tables, so this
    // checks what was really written and not just the setting.
    EXPECT_EQ(ReadCommand("identify -format '%m %w %h %Q' " + path), "JPEG 64 48 " + std::to_string(c.quality));
  }
}

TEST_F(Snapshots, SelfNamedSnapshotsCountOn) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "SnapshotFormat", "1"));
  ASSERT_TRUE(LUserSettingSetString("Settings", "SnapshotCount", "7"));
  KeepingSink* downstream = nullptr;
  Snap("", MakeFrame(16, 16, 1, 2, 3), downstream);
  const std::string expected = m_home + "/shots/Snapshot 7.png";
  EXPECT_EQ(m_results.paths[0], expected);
  // The default of 0 makes a count that was not stored show up as 0 instead of 8.
  EXPECT_EQ(LUserSettingGetInt("Settings", "SnapshotCount", 0), 8);
  struct stat st;
  EXPECT_EQ(stat(expected.c_str(), &st), 0);
}

// In a snapshot folder that others can write, the count passes over names
// that hold a named pipe, a link, a folder or another user's file; the
// user's own snapshot of a name is replaced as before.
TEST_F(Snapshots, SelfNamedSnapshotsPassOverNamesThatOthersHold) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "SnapshotFormat", "1"));
  ASSERT_TRUE(LUserSettingSetString("Settings", "SnapshotCount", "7"));
  const std::string shots = m_home + "/shots/Snapshot ";
  ASSERT_EQ(mkdir((m_home + "/shots").c_str(), 0777), 0);
  PlantedPipe pipe(shots + "7.png");
  // The link's target does not exist, so a check that follows links would take the name for free.
  ASSERT_EQ(symlink((m_home + "/nowhere").c_str(), (shots + "8.png").c_str()), 0);
  ASSERT_EQ(mkdir((shots + "9.png").c_str(), 0755), 0);
  const bool theirs = PlantOtherUsersFile(shots + "10.png", "theirs");
  // If the other user's file cannot be planted, a folder takes name 10, so that the count still
  // has to reach 11.
  if (!theirs) {
    ASSERT_EQ(mkdir((shots + "10.png").c_str(), 0755), 0);
  }
  WriteFile(shots + "11.png", "my old snapshot");
  KeepingSink* downstream = nullptr;
  Snap("", MakeFrame(16, 16, 1, 2, 3), downstream);
  EXPECT_EQ(m_results.codes[0], kSnapshotSavedNotify);
  EXPECT_EQ(m_results.paths[0], shots + "11.png");
  EXPECT_EQ(LUserSettingGetInt("Settings", "SnapshotCount", 0), 12);
  // A PNG file starts with the byte 0x89 followed by "PNG", hence position 1. The old text in the
  // file holds no "PNG", so a match proves that it was replaced.
  EXPECT_EQ(ReadFile(shots + "11.png").find("PNG"), 1u);
  EXPECT_EQ(pipe.Received(), "");
  EXPECT_TRUE(pipe.IsAtItsName());
  struct stat st;
  // Uses lstat because stat would follow the link to its missing target and fail.
  ASSERT_EQ(lstat((shots + "8.png").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // The skip stands near the end so that the checks above have already run; only the one that
  // needs a real file of another user is left out.
  if (!theirs) GTEST_SKIP() << "only root can give a file away: a folder stood for the other user's file";
  EXPECT_TRUE(IsOtherUsersFileUntouched(shots + "10.png", "theirs"));
}

TEST_F(Snapshots, AFileThatCannotBeWrittenIsReported) {
  KeepingSink* downstream = nullptr;
  // The parent folders do not exist, so the save fails. Snap still expects one frame downstream: a
  // failed snapshot does not hold up the picture.
  Snap((m_home + "/missing/folder/x.png").c_str(), MakeFrame(16, 16, 1, 2, 3), downstream);
  EXPECT_EQ(m_results.codes[0], kSnapshotFailedNotify);
}

TEST_F(Snapshots, TheTemporaryFileIsPrivate) {
  for (const char* format : {"1", "0"}) {
    ASSERT_TRUE(LUserSettingSetString("Settings", "SnapshotFormat", format));
    char path[260];
    MakeTempSnapshotPath(path);
    ASSERT_NE(path[0], 0);
    const std::string text = path;
    // A search that may only match at position 0 is a test for the prefix.
    EXPECT_EQ(text.rfind(m_home + "/.cache/", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 4), format[0] == '1' ? ".png" : ".jpg");
    struct stat st;
    ASSERT_EQ(stat(path, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    char again[260];
    // The first file still exists at this point, so the second call has to find another name.
    MakeTempSnapshotPath(again);
    EXPECT_STRNE(again, path);
  }
}

TEST(SnapshotTint, TableAndPixelFormats) {
  LTintTable table;
  BuildTintTable(table, 0.3);
  EXPECT_EQ(table.entries[0][0], 178);
  EXPECT_EQ(table.entries[100][1], 208);
  EXPECT_EQ(table.entries[255][2], 255);

  // A black RGB555 pixel takes 22 in each 5-bit channel and keeps bit 15.
  LImageBuffer image;
  ASSERT_TRUE(image.Allocate(LImageFormat(kLPixelFormatRGB555, 2, 1)));
  const uint16_t pixels[2] = {0x0000, 0x8000};
  memcpy(image.GetWritableData(), pixels, 4);
  // Both pixels start with zero colour bits, and entry 0 of the table is 178, which gives 178 >> 3
  // = 22 in 5 bits.
  EXPECT_EQ(TintImage(image, table), 0);
  uint16_t out[2];
  memcpy(out, image.GetData(), 4);
  EXPECT_EQ(out[0], (22 << 10) | (22 << 5) | 22);
  EXPECT_EQ(out[1], 0x8000 | (22 << 10) | (22 << 5) | 22);

  LImageBuffer bgra;
  ASSERT_TRUE(bgra.Allocate(LImageFormat(kLPixelFormatBGRA32, 1, 1)));
  bgra.Fill(0x80006400u);  // B 0, G 100, R 0, A 128
  EXPECT_EQ(TintImage(bgra, table), 0);
  EXPECT_EQ(bgra.GetData()[0], 178);
  EXPECT_EQ(bgra.GetData()[1], 208);
  EXPECT_EQ(bgra.GetData()[3], 128);

  LImageBuffer i420;
  ASSERT_TRUE(i420.Allocate(LImageFormat(kLPixelFormatI420, 2, 2)));
  // Planar YUV has no blue, green and red bytes to look up, so the code itself comes back instead
  // of 0.
  EXPECT_EQ(TintImage(i420, table), kLPixelFormatI420);
  LImageBuffer empty;
  // An image that was not allocated is refused with 2 before its format is looked at.
  EXPECT_EQ(TintImage(empty, table), 2);
}

TEST_F(Snapshots, PausedFramesGoDownstreamWashedOut) {
  auto* downstream = new KeepingSink;
  const LVideoSinkPtr keep{downstream};
  std::atomic<bool> paused{true};
  LVideoSnapshotSinkToFile sink(keep, &m_results, &paused);
  const LVideoFrame frame = MakeFrame(4, 4, 0, 0, 0);
  ASSERT_TRUE(sink.WriteFrame(frame));
  // The sink holds a pointer to this flag and reads it for each frame, so the change takes effect
  // without a call to the sink.
  paused = false;
  ASSERT_TRUE(sink.WriteFrame(frame));
  ASSERT_EQ(downstream->frames.size(), 2u);
  EXPECT_EQ(downstream->frames[0].GetImage().GetData()[0], 178);
  // The flag value is set only on the tinted copy, so it also shows which path the frame took.
  EXPECT_EQ(downstream->frames[0].GetFlags(), 1);
  EXPECT_EQ(downstream->frames[1].GetImage().GetData()[0], 0);
  EXPECT_EQ(frame.GetImage().GetData()[0], 0) << "the caller's frame is not touched";
}

}  // namespace
