// The load/save front end: format numbers from extensions, the errors it
// reports, saving through a temporary file (across file systems too), the
// memory entry points and resource images; and the two byte streams.
#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

#include "codecs/image/bit_field_channel.h"
#include "codecs/image/codec_test_support.h"
#include "codecs/image/image_file.h"
#include "core/files/file.h"
#include "media/image/image_buffer.h"

namespace {

using codec_test::RecordingJob;

// Names starting with a dot are skipped, which drops "." and ".." along with hidden files. A
// folder that can't be opened counts as 0, so a cache folder that was never made passes as having
// no leftovers.
int CountEntries(const std::string& folder) {
  int n = 0;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') n++;
    closedir(d);
  }
  return n;
}

// Gives each test a temporary folder of its own and points the user cache into it, so that
// temporary files written by a save can be counted afterwards. TearDown removes the tree whatever
// the test left there.
class ImageFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = movra_testing::MakeTempFolder("image-file");
    cache_ = folder_ + "/cache";
    // Has to come before the first save of a test, as Leftovers looks for the temporary files
    // under this path.
    setenv("XDG_CACHE_HOME", cache_.c_str(), 1);
    // 60 bytes are 5 x 3 pixels of 4 bytes, each byte 0x7f. Every pixel therefore has the same
    // colour and a partial alpha, so the comparisons below also notice lost transparency.
    codec_test::FromRGBA(picture_, 5, 3, std::string(60, '\x7f'));
  }
  void TearDown() override {
    unsetenv("XDG_CACHE_HOME");
    movra_testing::RemoveTree(folder_);
  }
  // Temporary files left in the cache folder.
  int Leftovers() { return CountEntries(cache_ + "/Movra"); }

  std::string folder_, cache_;
  LImageBuffer picture_;
};

TEST_F(ImageFile, FormatNumbersFromExtensionsAndTypes) {
  struct Case {
    const char* path;
    int format;
  } cases[] = {{"a.bmp", 0},  {"/x/Y.JPG", 5}, {"a.jpe", 5},   {"a.heif", 3}, {"a.ICNS", 4},   {"a.svg", 29},
               {"a.sr2", 28}, {"a.tiff", 31},  {"a.wbmp", 32}, {"a.pbm", 11}, {"a.jpeg2", -1}, {"noext", -1}};
  for (const Case& c : cases) {
    // 99 is no format number, so the check for -1 proves that a failed lookup writes its output
    // and doesn't merely return false.
    int format = 99;
    EXPECT_EQ(GetImageFileFormatFromPath(format, c.path), c.format != -1) << c.path;
    EXPECT_EQ(format, c.format) << c.path;
    EXPECT_EQ(IsLoadableImageFile(c.path), c.format != -1) << c.path;
  }
  // The position is the image type and the value its file format number, so type 0 (JPEG) gives 5
  // and type 1 (BMP) gives 0. The two numberings differ and must not be mixed.
  const int types[] = {5, 0, 2, 4, 7, 9, 10, 11, 12, 13, 14, 15, 29, 30, 31, 32};
  for (int t = 0; t < 16; t++) EXPECT_EQ(GetImageFileFormatFromImageType(t), types[t]);
  EXPECT_EQ(GetImageFileFormatFromImageType(16), -1);
  EXPECT_EQ(GetImageFileFormatFromImageType(-1), -1);
}

TEST_F(ImageFile, LoadReportsWhatWentWrong) {
  const std::string bmp = folder_ + "/p.bmp";
  ASSERT_TRUE(SaveImageFile(picture_, bmp.c_str(), LImageSaveOptions(), 3000));
  movra_testing::WriteFile(folder_ + "/p.xyz", "x");
  movra_testing::WriteFile(folder_ + "/p.icns", "icns");
  movra_testing::WriteFile(folder_ + "/p.svg", "<svg/>");
  movra_testing::WriteFile(folder_ + "/bad.bmp", "BM not a bitmap at all");
  struct Case {
    const char* name;
    int result;
    const char* error;
  } cases[] = {{"missing.bmp", 2, "The file could not be found."},
               {"p.xyz", 2, "The file type is not recognized."},
               {"p.icns", 2, ""},
               {"p.svg", 2, "The image could not be loaded."},
               {"bad.bmp", 2, "The image could not be loaded."},
               {"p.bmp", 0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingJob job;
    LImageBuffer image;
    LProcessLoadImageFile rec((folder_ + "/" + c.name).c_str(), 3000, image);
    EXPECT_EQ(Process(job, rec), c.result);
    EXPECT_EQ(job.error, c.error);
  }
  // Status lines one level lower per stage; progress starts at 0.1.
  RecordingJob job;
  LImageBuffer image;
  LProcessLoadImageFile rec(bmp.c_str(), 3000, image);
  ASSERT_EQ(Process(job, rec), 0);
  EXPECT_EQ(rec.bitsPerPixel, 32);
  // The number before the colon is the nesting level: the front end reports at 0, the BMP reader
  // at 1 and the DIB reader it uses at 2.
  EXPECT_EQ(job.status, (std::vector<std::string>{"0:Loading p.bmp", "1:Decoding BMP image", "2:Decoding DIB image"}));
  ASSERT_FALSE(job.progress.empty());
  EXPECT_DOUBLE_EQ(job.progress.front(), 0.1);
  EXPECT_DOUBLE_EQ(job.progress.back(), 1.0);
  // An SVG into a buffer that already holds a picture leaves it as it was.
  const std::string before = codec_test::Pixels(image);
  // The 0 here is a count of bits per pixel and means that nothing was loaded. The 0 expected from
  // Process two lines on means done, although in the table above the same SVG gave 2 with an empty
  // buffer.
  EXPECT_EQ(LoadImageFile(image, (folder_ + "/p.svg").c_str(), 3000), 0);
  LProcessLoadImageFile svg((folder_ + "/p.svg").c_str(), 3000, image);
  EXPECT_EQ(Process(job, svg), 0);
  EXPECT_EQ(codec_test::Pixels(image), before);
  // A bitmap named .ppm: the anymap reader follows the file's magic.
  movra_testing::WriteFile(folder_ + "/bits.ppm", "P1\n2 1\n1 0\n");
  // The P1 magic wins over the .ppm extension, so the result is 1 bit per pixel.
  EXPECT_EQ(LoadImageFile(image, (folder_ + "/bits.ppm").c_str(), 3000), 1);
  // A stop request before anything happens.
  RecordingJob stopped(0);
  LProcessLoadImageFile again(bmp.c_str(), 3000, image);
  // Process answers 1 for the stop although the file is there and loaded fine above.
  EXPECT_EQ(Process(stopped, again), 1);
}

TEST_F(ImageFile, SavesReplaceTheTargetWholeOrNotAtAll) {
  const std::string target = folder_ + "/out.bmp";
  movra_testing::WriteFile(target, "old content");
  // A failing writer leaves the old file and no temporary file.
  LImageSaveOptions bad;
  // Mode 9 is refused by the BMP writer, which makes the save fail after the target has been given
  // its old content.
  bad.bmpMode = 9;
  RecordingJob job;
  LProcessSaveImageFile failing(picture_, target.c_str(), bad, 3000);
  EXPECT_EQ(Process(job, failing), 2);
  EXPECT_EQ(job.error, "The image could not be saved");
  // The old text survives because the writer's output goes to a temporary file and reaches the
  // target only after the writer succeeds.
  EXPECT_EQ(movra_testing::ReadFile(target), "old content");
  EXPECT_EQ(Leftovers(), 0);
  // A format without a writer: no message, no file.
  RecordingJob raw;
  const LImageSaveOptions defaults;
  LProcessSaveImageFile dng(picture_, (folder_ + "/x.dng").c_str(), defaults, 3000);
  EXPECT_EQ(Process(raw, dng), 2);
  // A missing writer is told apart from a failing one only by the empty message, as both return 2.
  EXPECT_EQ(raw.error, "");
  EXPECT_FALSE(LFileExists((folder_ + "/x.dng").c_str()));
  // A folder that does not exist.
  RecordingJob nowhere;
  LProcessSaveImageFile lost(picture_, (folder_ + "/no/such/x.bmp").c_str(), defaults, 3000);
  EXPECT_EQ(Process(nowhere, lost), 2);
  // The message differs from that of a failing writer: here the picture can be encoded, but the
  // target's folder isn't there to receive it. The temporary file must be gone in this case too.
  EXPECT_EQ(nowhere.error, "File could not be written.");
  EXPECT_EQ(Leftovers(), 0);
  // A good save replaces the old file.
  ASSERT_TRUE(SaveImageFile(picture_, target.c_str(), LImageSaveOptions(), 3000));
  LImageBuffer back;
  EXPECT_EQ(LoadImageFile(back, target.c_str(), 3000), 32);
  EXPECT_EQ(codec_test::Pixels(back), codec_test::Pixels(picture_));
  EXPECT_EQ(Leftovers(), 0);
}

TEST_F(ImageFile, SaveAcrossFileSystemsCopiesBesideTheTargetAndRenames) {
  struct stat shm, tmp;
  // A rename can't cross file systems, so the test needs the cache and the target on different
  // devices. Where /dev/shm is missing or on the same device there is nothing to try, and the test
  // is skipped.
  if (stat("/dev/shm", &shm) != 0 || stat(folder_.c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev)
    GTEST_SKIP() << "no second file system";
  const std::string otherCache = movra_testing::MakeTempFolder("../dev/shm/image-file-cache");
  ASSERT_FALSE(otherCache.empty());
  // Replaces the path set by SetUp for this test only; TearDown clears the variable.
  setenv("XDG_CACHE_HOME", otherCache.c_str(), 1);
  const std::string target = folder_ + "/far.png";
  movra_testing::WriteFile(target, "old");
  EXPECT_TRUE(SaveImageFile(picture_, target.c_str(), LImageSaveOptions(), 3000));
  LImageBuffer back;
  EXPECT_GT(LoadImageFile(back, target.c_str(), 3000), 0);
  EXPECT_EQ(codec_test::Pixels(back), codec_test::Pixels(picture_));
  // Two places could keep a stray file: the cache, which held the temporary file, and the target's
  // folder, which held the copy before its rename. This line checks the first and the next line
  // the second.
  EXPECT_EQ(CountEntries(otherCache + "/Movra"), 0);
  EXPECT_EQ(CountEntries(folder_), 1);  // the target alone (the cache folder was not made)
  // This folder lies outside folder_, so TearDown doesn't reach it.
  movra_testing::RemoveTree(otherCache);
}

TEST_F(ImageFile, MemoryEntryPointsAndResourceImages) {
  LImageBuffer image;
  const char data[4] = {'B', 'M', 0, 0};
  // Null data, a size of zero and type 16, one past the last, all give 0 bits per pixel. Saving
  // with the same bad type gives -1 instead, because 0 means done there.
  EXPECT_EQ(LoadImageFromMemory(image, nullptr, 4, kLImageTypeBMP), 0);
  EXPECT_EQ(LoadImageFromMemory(image, data, 0, kLImageTypeBMP), 0);
  EXPECT_EQ(LoadImageFromMemory(image, data, 4, 16), 0);
  LSizedArray<uint8_t> out;
  EXPECT_EQ(SaveImageToMemory(picture_, out, 16), -1);
  ASSERT_EQ(SaveImageToMemory(picture_, out, kLImageTypeTGA), 0);
  EXPECT_EQ(LoadImageFromMemory(image, out.data, out.count, kLImageTypeTGA), 8);  // one colour: mapped
  EXPECT_EQ(codec_test::Pixels(image), codec_test::Pixels(picture_));

  LImageSetResourceFolder(folder_.c_str());
  // Resource pictures are looked up as <ext>/<id>.<ext>, so picture 7 has to be png/7.png. Id 8
  // then fails for want of a file, and ICNS because there is no such picture for that type.
  ASSERT_EQ(mkdir((folder_ + "/png").c_str(), 0700), 0);
  ASSERT_TRUE(SaveImageFile(picture_, (folder_ + "/png/7.png").c_str(), LImageSaveOptions(), 3000));
  EXPECT_EQ(LoadResourceImage(image, 7, kLImageTypePNG), 32);
  EXPECT_EQ(LoadResourceImage(image, 8, kLImageTypePNG), 0);
  EXPECT_EQ(LoadResourceImage(image, 7, kLImageTypeICNS), 0);
  // The folder is state of the whole program. Null drops the setting, so later tests aren't left
  // with a folder that TearDown removes.
  LImageSetResourceFolder(nullptr);
}

// Camera raw names go to the raw path, which on the main thread decodes on a
// worker (the system decoder also reads other formats under a raw name).
TEST_F(ImageFile, RawNamesDecodeOnAWorkerThreadFromTheMainThread) {
  const std::string png = folder_ + "/p.png", raw = folder_ + "/p.dng";
  ASSERT_TRUE(SaveImageFile(picture_, png.c_str(), LImageSaveOptions(), 3000));
  // Camera raw formats have no writer, so the picture is saved as PNG and renamed to get a
  // decodable file with a raw name.
  ASSERT_EQ(rename(png.c_str(), raw.c_str()), 0);
  RecordingJob job;
  LImageBuffer image;
  LProcessLoadImageFile rec(raw.c_str(), 3000, image);
  ASSERT_EQ(Process(job, rec), 0);
  EXPECT_EQ(codec_test::Pixels(image), codec_test::Pixels(picture_));
  EXPECT_EQ(job.status.at(1), "1:Decoding RAW image");

  // A caller that gives up while the worker runs: 1, once the worker ended.
  struct GivingUp : RecordingJob {
    // A result of 1 from the wait stands for a stop request, which makes the caller give up while
    // the worker may still be decoding.
    int ProcessWaitSignalForever(LSignalObjectRef) override { return 1; }
  } stopping;
  LImageBuffer other;
  LProcessLoadImageFile again(raw.c_str(), 3000, other);
  EXPECT_EQ(Process(stopping, again), 1);
  EXPECT_EQ(stopping.status.back(), "1:Waiting for the process to stop");
}

TEST(ImageStreams, MemoryStreamsGrowSeekAndClamp) {
  LSizedArray<uint8_t> array;
  ASSERT_TRUE(array.Allocate(3));
  LMemoryWriteStream w;
  ASSERT_TRUE(w.Attach(array));
  // Attaching empties the array's count, so the three bytes allocated before don't appear as
  // content.
  EXPECT_EQ(array.count, 0u);
  const std::string hundred(100, 'a');
  ASSERT_TRUE(w.Write(hundred.data(), 100));
  // The first write needs more than the array holds and gets exactly the 100 bytes required. The
  // next one needs 101 and gets 150, half as much again, so that small writes don't reallocate
  // each time.
  EXPECT_EQ(w.GetCapacity(), 100u);
  ASSERT_TRUE(w.Write("b", 1));
  EXPECT_EQ(w.GetCapacity(), 150u);
  w.Seek(2);
  ASSERT_TRUE(w.Write("wxyz", 4));
  // Tell stays at 6, where the write of 4 bytes at position 2 ended. A seek to exactly the length,
  // 101, is accepted.
  w.Seek(500);  // beyond the length: ignored
  EXPECT_EQ(w.Tell(), 6u);
  w.Seek(101);
  EXPECT_EQ(array.count, 101u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(array.data), 8), "aawxyzaa");
  EXPECT_FALSE(w.Write(nullptr, 1));

  const uint8_t bytes[5] = {1, 2, 3, 4, 5};
  LMemoryReadStream r(bytes, 5);
  uint8_t four[4];
  r.Seek(2);
  // Only 3 bytes are left after position 2, so a read of 4 returns 3 and doesn't fail.
  EXPECT_EQ(r.Read(four, 4), 3u);
  EXPECT_EQ(r.remaining, 0u);
  // The reading stream clamps a far seek to its end, unlike the writing stream, which ignores it.
  r.Seek(99);
  EXPECT_EQ(r.Tell(), 5u);
  EXPECT_EQ(r.Read(four, 1), 0u);

  LFileDescriptorStream closed;
  EXPECT_FALSE(closed.Write("x", 1));
}

TEST(BitFieldChannel, ExtractScalesWithRounding) {
  struct Case {
    uint32_t mask, pixel;
    int value, low, high;
  } cases[] = {{0x00F0, 0x00A0, 170, 4, 7},      {0x07E0, 63u << 5, 255, 5, 10}, {0x07E0, 32u << 5, 130, 5, 10},
               {0x7C00, 16u << 10, 132, 10, 14}, {0x8000, 0x8000, 255, 15, 15},  {0x0F0F, 0x0F00, 240, 0, 11}};
  for (const Case& c : cases) {
    LBitFieldChannel ch;
    ch.SetMask(c.mask);
    EXPECT_EQ(ch.lowestBit, c.low);
    EXPECT_EQ(ch.highestBit, c.high);
    EXPECT_EQ(ch.Extract(c.pixel), c.value) << std::hex << c.mask;
  }
  LBitFieldChannel empty;
  empty.SetMask(0);
  // 33 lies beyond the bits of a 32-bit mask, so it can't be taken for a real position.
  EXPECT_EQ(empty.lowestBit, 33);
  EXPECT_FALSE(empty.IsSet());
}

TEST(ImageFileFormatSupports, ReadsEveryFormatAndWritesAllButCameraRaw) {
  // The loop runs one number past the known range at both ends, so -1 and 33 check the limits.
  for (int format = -1; format <= 33; ++format) {
    const bool known = format >= 0 && format <= 32;
    const bool raw = format == 1 || (format >= 16 && format <= 28);
    EXPECT_EQ(ImageFileFormatSupports(&format, 2), known) << format;
    EXPECT_EQ(ImageFileFormatSupports(&format, 3), known && !raw) << format;
    EXPECT_FALSE(ImageFileFormatSupports(&format, 1)) << format;
  }
  EXPECT_FALSE(ImageFileFormatSupports(nullptr, 2));
}

}  // namespace
