// test-labels: ffmpeg
// The run-time FFmpeg table against Debian's FFmpeg 5.1: loading, the bound
// entries, the by-name calls, the codec-id table checked by FFmpeg's own
// names, and folders without (some of) the libraries, each in a new process
// because the table is made once per process.
#include "media/ffmpeg/ffmpeg_library.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/credits/credit_list.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "media/ffmpeg/codec_id.h"
#include "media/ffmpeg/ffmpeg_calls.h"

namespace {

// The five libraries must be in this folder: children pointed here are expected to load them, and
// the links made by Link lead here.
const char* kSystemFolder = "/usr/lib/x86_64-linux-gnu";

using movra_testing::MakeTempFolder;
using movra_testing::RemoveTree;

// A private settings store for this program, removed at its end.
struct PrivateSettings {
  // Only the parent process makes a folder. A child already has XDG_CONFIG_HOME from RunChild, so
  // here it keeps the store prepared for it and leaves folder empty. The object is defined before
  // g_childMode and so is built before it, as both are in one source file.
  PrivateSettings() {
    if (!getenv("MOVRA_TEST_FFMPEG_CHILD")) {
      folder = MakeTempFolder("movra-ffmpeg-settings");
      setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    }
  }
  ~PrivateSettings() { RemoveTree(folder); }
  std::string folder;
} g_privateSettings;

// Child modes: the table is made with the folder given through the
// environment, the setting or the settings store, and the child reports
// what it found through its exit status.
int CheckEmptyTable() {
  // Each check adds 0 or 1 to the count, so a result of 0 means that all of them held and a larger
  // one tells how many did not.
  LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  int failures = 0;
  for (int i = 0; i < kLFFMPEGLibraryCount; i++) failures += library->GetHandle(i) != nullptr;
  failures += library->CountBoundEntries() != 0;
  // With nothing loaded there must also be a reason in the error text.
  failures += library->error[0] == 0;
  // Every call answers its neutral value.
  failures += LFFMPEG_avcodec_find_encoder(AV_CODEC_ID_MPEG4) != nullptr;
  failures += LFFMPEG_avcodec_alloc_context3(nullptr) != nullptr;
  failures += LFFMPEG_avcodec_open2(nullptr, nullptr, nullptr) != -1;
  failures += LFFMPEG_avcodec_close(nullptr) != -1;
  // The neutral size is 16384, while a real 16x16 picture of this format takes 16 * 16 * 3 / 2 =
  // 384 bytes. The check therefore tells the fallback apart from a computed size.
  failures += LFFMPEG_avpicture_get_size(AV_PIX_FMT_YUV420P, 16, 16) != 16384;
  const AVRational half = LFFMPEG_av_d2q(0.5, 100);
  // The neutral fraction is 0/1, so a caller that divides by the denominator does not divide by
  // zero.
  failures += half.num != 0 || half.den != 1;
  failures += LFFMPEG_av_dict_set(nullptr, "a", "b", 0) != -1;
  failures += LFFMPEG_av_malloc(16) != nullptr;
  // A real float sample has 4 bytes; 2 is the answer given without libavutil.
  failures += LFFMPEG_av_get_bytes_per_sample(AV_SAMPLE_FMT_FLT) != 2;
  failures += LFFMPEG_avformat_alloc_context() != nullptr;
  failures += LFFMPEG_av_guess_format("mp4", nullptr, nullptr) != nullptr;
  failures += LFFMPEG_avio_open(nullptr, "/dev/null", 0) != -1;
  failures += LFFMPEG_avformat_write_header(nullptr, nullptr) != -1;
  failures += LFFMPEG_av_write_trailer(nullptr) != -1;
  failures += LFFMPEG_sws_getContext(16, 16, AV_PIX_FMT_BGRA, 8, 8, AV_PIX_FMT_BGRA, 0) != nullptr;
  failures += LFFMPEG_av_packet_alloc() != nullptr;
  failures += LFFMPEG_av_frame_alloc() != nullptr;
  // The value comes back unscaled. With libavutil present, 90 ticks of 1/90000 s would become 1
  // ms.
  failures += LFFMPEG_av_rescale_q(90, AVRational{1, 90000}, AVRational{1, 1000}) != 90;
  failures += LFFMPEGIsEncoderAvailable(kLCodecMPEG4);
  failures += LFFMPEG_avcodec_get_name(AV_CODEC_ID_H264)[0] != 0;
  uint8_t pixels[64] = {};
  const uint8_t* src[4] = {pixels};
  uint8_t* dst[4] = {pixels};
  const int strides[4] = {16};
  // The pixel buffer stands in for a context only so that no argument is null. The -1 then has to
  // come from the unbound sws_scale, and nothing reads the buffer as a context.
  failures += LFFMPEG_sws_scale(reinterpret_cast<SwsContext*>(pixels), src, strides, 0, 1, dst, strides) != -1;
  // These two give no result to count; the check is that they return at all.
  LFFMPEG_av_free(nullptr);
  LFFMPEG_avio_closep(nullptr);
  return failures;
}

// libavutil and libswscale alone: scaling works, the codec entries are null.
int CheckScalingOnly() {
  LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  int failures = 0;
  failures += library->avutil == nullptr || library->swscale == nullptr;
  failures += library->avcodec != nullptr || library->avformat != nullptr || library->swresample != nullptr;
  failures += library->sws_scale == nullptr || library->av_frame_alloc == nullptr;
  // One entry from each of the three absent libraries: libavcodec, libavformat and libswresample.
  failures +=
      library->avcodec_send_packet != nullptr || library->av_read_frame != nullptr || library->swr_convert != nullptr;
  failures += LFFMPEGIsEncoderAvailable(kLCodecMPEG4);
  // Halves a 4x2 picture to 2x1. At 4 bytes a pixel the input rows take 16 bytes and the output
  // row 8, which are the strides passed below.
  SwsContext* context = LFFMPEG_sws_getContext(4, 2, AV_PIX_FMT_BGRA, 2, 1, AV_PIX_FMT_BGRA, SWS_POINT);
  failures += context == nullptr;
  if (context) {
    uint8_t in[4 * 2 * 4];
    // The largest value is 31 * 7 = 217, so the ramp fits a byte without wrapping.
    for (int i = 0; i < int(sizeof(in)); i++) in[i] = uint8_t(i * 7);
    uint8_t out[2 * 4] = {};
    const uint8_t* src[4] = {in};
    uint8_t* dst[4] = {out};
    const int srcStrides[4] = {16};
    const int dstStrides[4] = {8};
    // The result is the number of rows written: two rows in give one row out.
    failures += LFFMPEG_sws_scale(context, src, srcStrides, 0, 2, dst, dstStrides) != 1;
    LFFMPEG_sws_freeContext(context);
  }
  return failures;
}

// Every library but libswresample: its five entries alone are null.
int CheckWithoutResampler() {
  LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  int failures = 0;
  failures += library->swresample != nullptr;
  failures += !library->avutil || !library->swscale || !library->avcodec || !library->avformat;
  // The five are the swr_ entries, which leaves 43 - 5 = 38 bound.
  failures += library->CountBoundEntries() != kLFFMPEGEntryCount - 5;
  // Comparing the two conditions with != counts a mismatch in either direction: an entry that is
  // null although its library loaded, or one that is bound although it belongs to libswresample.
  for (int i = 0; i < kLFFMPEGEntryCount; i++)
    failures += (library->GetEntry(i) == nullptr) != (LFFMPEGGetEntryInfo(i)->library == kLFFMPEGSWResample);
  failures += !LFFMPEGIsEncoderAvailable(kLCodecMPEG4);
  return failures;
}

// Threads that ask for the table at once all get the one table, loaded once.
int CheckConcurrentFirstUse() {
  // Runs in a fresh child, because the race exists only while the process has no table yet.
  constexpr int kThreads = 8;
  LFFMPEGLibrary* seen[kThreads] = {};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; i++)
    threads.emplace_back([&, i] {
      ready++;
      // Each thread spins here until all eight have counted themselves in. Without this barrier
      // the first thread could finish loading before the last one starts, and the calls would not
      // overlap.
      while (ready.load() < kThreads) {
      }
      // Each thread writes only its own slot, and the slots are read after the joins, so the array
      // needs no lock.
      seen[i] = LFFMPEGLibrary::Get();
    });
  for (std::thread& thread : threads) thread.join();
  int failures = 0;
  for (int i = 0; i < kThreads; i++) failures += seen[i] == nullptr || seen[i] != seen[0];
  // The test of seen[0] keeps a null table from being dereferenced; the loop above has already
  // counted that failure.
  failures += seen[0] && seen[0]->CountBoundEntries() != kLFFMPEGEntryCount;
  return failures;
}

// Turns the test program into a child when MOVRA_TEST_FFMPEG_CHILD is set. The constructor of the
// global object runs before main, carries out the mode and ends the process, so no test runs in a
// child. Without the variable it does nothing and the tests run as usual.
struct ChildMode {
  ChildMode() {
    const char* mode = getenv("MOVRA_TEST_FFMPEG_CHILD");
    if (!mode) return;
    const char* setting = getenv("MOVRA_TEST_FFMPEG_SETTING");
    // The folder and the stored value have to be in place before any mode calls Get, since the
    // table takes its folder when it is created.
    if (setting) LFFMPEGSetLibraryFolder(setting);
    const char* stored = getenv("MOVRA_TEST_FFMPEG_STORED");
    // 100 lies above the cap of 99 used below, so a store that could not be written is not
    // mistaken for a count of failed checks.
    if (stored && !LUserSettingSetString(kLFFMPEGFolderSection, kLFFMPEGFolderKey, stored)) _exit(100);
    int status;
    // A mode that matches none of the four names falls through to the last branch and is run as
    // "loads".
    if (strcmp(mode, "empty") == 0)
      status = CheckEmptyTable();
    else if (strcmp(mode, "scaling") == 0)
      status = CheckScalingOnly();
    else if (strcmp(mode, "noresample") == 0)
      status = CheckWithoutResampler();
    else if (strcmp(mode, "threads") == 0)
      status = CheckConcurrentFirstUse();
    else  // "loads": 0 when every library loaded, 3 when libswscale did not
      status = LFFMPEGLibrary::Get()->swscale ? 0 : 3;
    // An exit status keeps only its low 8 bits, so 256 failures would read as 0 without the cap.
    // _exit also skips the destructors of global objects.
    _exit(status > 99 ? 99 : status);
  }
} g_childMode;

// What one child is started with; a null member means that this source of the folder is not given.
// The strings are borrowed and must stay valid until RunChild returns.
struct ChildOptions {
  const char* mode = "loads";
  const char* env = nullptr;      // MOVRA_FFMPEG_DIR
  const char* setting = nullptr;  // LFFMPEGSetLibraryFolder
  const char* stored = nullptr;   // the settings-store value
};

// Starts this program again in a child mode and returns its exit status, or -1 when it did not
// exit normally. A crash in a child thus fails the caller's comparison, as neither 0 nor 3 is -1.
int RunChild(const ChildOptions& options) {
  const std::string store = MakeTempFolder("movra-ffmpeg-child");
  const int status = movra_testing::RunSelf([&] {
    // A value inherited from the shell would win over the setting and the store, so it is removed
    // when the case gives none.
    if (options.env)
      setenv("MOVRA_FFMPEG_DIR", options.env, 1);
    else
      unsetenv("MOVRA_FFMPEG_DIR");
    // This variable is what makes g_childMode take over in the new process.
    setenv("MOVRA_TEST_FFMPEG_CHILD", options.mode, 1);
    if (options.setting) setenv("MOVRA_TEST_FFMPEG_SETTING", options.setting, 1);
    if (options.stored) setenv("MOVRA_TEST_FFMPEG_STORED", options.stored, 1);
    // Each child gets a store of its own.
    setenv("XDG_CONFIG_HOME", store.c_str(), 1);
  });
  // The store can go now, because RunSelf has returned the status of a child that has ended.
  RemoveTree(store);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Puts a link to one system library into a test folder under the file name the loader looks for.
// symlink does not check its target, so true means only that the link was made. The caller unlinks
// it.
bool Link(const std::string& folder, int library) {
  const char* name = LFFMPEGGetLibraryFileName(library);
  const std::string target = std::string(kSystemFolder) + "/" + name;
  return symlink(target.c_str(), (folder + "/" + name).c_str()) == 0;
}

}  // namespace

// Codes 3 and 4 share one FFmpeg format, while code 7 and the codes just outside 0..11 have none.
TEST(FFmpegLibrary, PixelFormatsByName) {
  const struct {
    int code;
    int av;
  } cases[] = {
      {0, AV_PIX_FMT_BGRA},     {1, AV_PIX_FMT_BGR24},   {2, AV_PIX_FMT_RGB565LE},  {3, AV_PIX_FMT_RGB555LE},
      {4, AV_PIX_FMT_RGB555LE}, {5, AV_PIX_FMT_RGBA},    {6, AV_PIX_FMT_RGB24},     {7, AV_PIX_FMT_NONE},
      {8, AV_PIX_FMT_YUYV422},  {9, AV_PIX_FMT_YUV420P}, {10, AV_PIX_FMT_YUVJ420P}, {11, AV_PIX_FMT_NV12},
      {12, AV_PIX_FMT_NONE},    {-1, AV_PIX_FMT_NONE},
  };
  for (const auto& c : cases) EXPECT_EQ(LImageFormatToAVPixelFormat(c.code), c.av) << c.code;
  // Pins the number itself, since callers may compare with -1 and not with the FFmpeg constant.
  EXPECT_EQ(LImageFormatToAVPixelFormat(12), -1);
}

TEST(FFmpegLibrary, ReversePixelFormatMap) {
  // Every code that maps comes back, except ARGB1555 (as RGB555) and NV12.
  for (int code = 0; code <= 11; code++) {
    const int av = LImageFormatToAVPixelFormat(code);
    // Code 3 comes back as 4, as both map to RGB555. Code 7 maps to no format and code 11 to NV12,
    // which has no way back, so both give -1; the other codes return to themselves.
    const int expected = code == 3 ? 4 : (code == 7 || code == 11) ? -1 : code;
    EXPECT_EQ(AVPixelFormatToLImageFormat(av), expected) << code;
  }
  EXPECT_EQ(AVPixelFormatToLImageFormat(AV_PIX_FMT_GRAY8), -1);
  // AV_PIX_FMT_NB is the number of formats and so one past the last valid value.
  EXPECT_EQ(AVPixelFormatToLImageFormat(AV_PIX_FMT_NB), -1);
}

// Uses the table of the test process itself, not of a child, so the handles and the error text can
// be looked at directly.
TEST(FFmpegLibrary, LoadsTheSystemLibrariesAndBindsEveryEntry) {
  LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(library, LFFMPEGLibrary::Get());
  // Stops at the first missing library, because the checks below pass these handles to dlsym,
  // where a null handle would mean a search of the whole program.
  for (int i = 0; i < kLFFMPEGLibraryCount; i++)
    ASSERT_NE(library->GetHandle(i), nullptr) << LFFMPEGGetLibraryFileName(i) << ": " << library->error;
  EXPECT_STREQ(library->error, "");
  EXPECT_EQ(library->CountBoundEntries(), kLFFMPEGEntryCount);
  // Each entry is the function of its name in its own library, and the
  // table holds 43 different entry points.
  for (int i = 0; i < kLFFMPEGEntryCount; i++) {
    const LFFMPEGEntryInfo* info = LFFMPEGGetEntryInfo(i);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(library->GetEntry(i), dlsym(library->GetHandle(info->library), info->name)) << info->name;
    // Comparing each name with the earlier ones covers each pair once: 43 * 42 / 2 = 903
    // comparisons.
    for (int j = 0; j < i; j++) EXPECT_STRNE(info->name, LFFMPEGGetEntryInfo(j)->name);
  }
  // The nearest invalid indexes: 43 and -1 for entries, 5 for libraries.
  EXPECT_EQ(LFFMPEGGetEntryInfo(kLFFMPEGEntryCount), nullptr);
  EXPECT_EQ(library->GetEntry(-1), nullptr);
  EXPECT_EQ(library->GetHandle(kLFFMPEGLibraryCount), nullptr);
  // The named fields are the entries of the table.
  EXPECT_EQ(reinterpret_cast<void*>(library->sws_scale), dlsym(library->swscale, "sws_scale"));
  EXPECT_EQ(reinterpret_cast<void*>(library->avcodec_send_frame), dlsym(library->avcodec, "avcodec_send_frame"));
  EXPECT_EQ(reinterpret_cast<void*>(library->swr_alloc_set_opts2), dlsym(library->swresample, "swr_alloc_set_opts2"));
  EXPECT_NE(LFFMPEGLibrary::FindSymbol(library->swscale, "sws_getContext"), nullptr);
  EXPECT_EQ(LFFMPEGLibrary::FindSymbol(library->swscale, "no_such_function"), nullptr);
  EXPECT_EQ(LFFMPEGLibrary::FindSymbol(nullptr, "sws_scale"), nullptr);
  EXPECT_EQ(-1, LFFMPEG_sws_scale(nullptr, nullptr, nullptr, 0, 1, nullptr, nullptr));
}

// Walks the codec table up to its closing entry, whose id is kLCodecNone, and lets libavcodec
// confirm the number, name and media type of each entry.
TEST(FFmpegLibrary, CodecIdsMatchFFmpegNames) {
  int count = 0;
  for (const LCodecIdEntry* entry = LCodecIdGetTable(); entry->id != kLCodecNone; entry++, count++) {
    EXPECT_STREQ(LFFMPEG_avcodec_get_name(AVCodecID(entry->avCodecId)), entry->name) << entry->id;
    EXPECT_EQ(LCodecIdToAVCodecID(entry->id), entry->avCodecId);
    // The way back yields a single id, so this fails if two entries share one FFmpeg codec id.
    EXPECT_EQ(LCodecIdFromAVCodecID(entry->avCodecId), entry->id);
    // The codec's media type agrees with the table.
    auto descriptor = reinterpret_cast<decltype(&::avcodec_descriptor_get)>(
        LFFMPEGLibrary::FindSymbol(LFFMPEGLibrary::Get()->avcodec, "avcodec_descriptor_get"));
    ASSERT_NE(descriptor, nullptr);
    const AVCodecDescriptor* d = descriptor(AVCodecID(entry->avCodecId));
    ASSERT_NE(d, nullptr) << entry->name;
    EXPECT_EQ(d->type, entry->video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO) << entry->name;
  }
  // Guards the loop above, which would pass without checking anything if the table were empty.
  EXPECT_GE(count, 26);
  EXPECT_EQ(LCodecIdToAVCodecID(kLCodecNone), AV_CODEC_ID_NONE);
  EXPECT_EQ(LCodecIdToAVCodecID(12345), AV_CODEC_ID_NONE);
  EXPECT_EQ(LCodecIdFromAVCodecID(AV_CODEC_ID_NONE), kLCodecNone);
  EXPECT_STREQ(LCodecIdGetName(kLCodecHEVC), "hevc");
  EXPECT_STREQ(LCodecIdGetName(kLCodecAV1), "av1");
}

// Fixed answers come first: three codecs that must have an encoder, then the empty id and an
// unknown one, which must not. The loop then compares the answer with a direct search for each
// table entry.
TEST(FFmpegLibrary, EncoderAvailability) {
  EXPECT_TRUE(LFFMPEGIsEncoderAvailable(kLCodecMPEG4));
  EXPECT_TRUE(LFFMPEGIsEncoderAvailable(kLCodecAAC));
  EXPECT_TRUE(LFFMPEGIsEncoderAvailable(kLCodecMP2));
  EXPECT_FALSE(LFFMPEGIsEncoderAvailable(kLCodecNone));
  EXPECT_FALSE(LFFMPEGIsEncoderAvailable(4242));
  // Agrees with libavcodec for every codec of the table.
  for (const LCodecIdEntry* entry = LCodecIdGetTable(); entry->id != kLCodecNone; entry++)
    EXPECT_EQ(LFFMPEGIsEncoderAvailable(entry->id),
              LFFMPEG_avcodec_find_encoder(AVCodecID(entry->avCodecId)) != nullptr)
        << entry->name;
}

// Takes one MPEG-4 encoder through its whole life: allocate, open, encode a frame, close and free.
// The running-codec count may change only at open and at the first close.
TEST(FFmpegLibrary, RunningCodecCountFollowsOpenAndClose) {
  const AVCodec* codec = LFFMPEG_avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  ASSERT_NE(codec, nullptr);
  AVCodecContext* context = LFFMPEG_avcodec_alloc_context3(codec);
  ASSERT_NE(context, nullptr);
  // The encoder needs the picture size, pixel format and time base before it is opened.
  context->width = 64;
  context->height = 48;
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  context->time_base = AVRational{1, 25};
  // The count belongs to the whole process, so the test compares with its value at this point and
  // not with zero.
  const int before = LFFMPEGGetRunningCodecCount();
  ASSERT_EQ(0, LFFMPEG_avcodec_open2(context, codec, nullptr));
  EXPECT_EQ(LFFMPEGGetRunningCodecCount(), before + 1);

  // One frame through the send/receive calls of the table.
  LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  AVFrame* frame = LFFMPEG_av_frame_alloc();
  ASSERT_NE(frame, nullptr);
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = 64;
  frame->height = 48;
  // The buffers are sized from format, width and height, so those have to be set first. Alignment
  // 0 lets FFmpeg choose one that suits the processor.
  ASSERT_EQ(0, library->av_frame_get_buffer(frame, 0));
  // Rows may be padded beyond the 64 pixels, so the fill uses linesize. 4:2:0 halves the chroma
  // height: 48 rows for plane 0 and 24 for planes 1 and 2.
  for (int plane = 0; plane < 3; plane++)
    memset(frame->data[plane], 128, size_t(frame->linesize[plane]) * (plane ? 24 : 48));
  frame->pts = 0;
  EXPECT_EQ(0, library->avcodec_send_frame(context, frame));
  // A null frame marks the end of the input, so the encoder has to hand out what it holds and the
  // receive call below cannot ask for more frames first.
  EXPECT_EQ(0, library->avcodec_send_frame(context, nullptr));
  AVPacket* packet = LFFMPEG_av_packet_alloc();
  ASSERT_NE(packet, nullptr);
  ASSERT_EQ(0, library->avcodec_receive_packet(context, packet));
  EXPECT_GT(packet->size, 0);
  // The first picture has no earlier one to refer to, so it must be a key frame.
  EXPECT_TRUE(packet->flags & AV_PKT_FLAG_KEY);
  library->av_packet_unref(packet);
  // Freeing goes through the address of the pointer, which is set to null; the same holds for the
  // frame and the context.
  LFFMPEG_av_packet_free(&packet);
  EXPECT_EQ(packet, nullptr);
  LFFMPEG_av_frame_free(&frame);

  EXPECT_EQ(0, LFFMPEG_avcodec_close(context));
  EXPECT_EQ(LFFMPEGGetRunningCodecCount(), before);
  // A second close finds nothing open and leaves the count alone.
  LFFMPEG_avcodec_close(context);
  EXPECT_EQ(LFFMPEGGetRunningCodecCount(), before);
  // Closing leaves the context structure allocated, so it still has to be freed.
  LFFMPEG_avcodec_free_context(&context);
  EXPECT_EQ(context, nullptr);
}

// Calls the functions that are looked up by name with all libraries present. Several of them are
// also called in CheckEmptyTable, where the same wrappers must give their neutral values.
TEST(FFmpegLibrary, ByNameCalls) {
  EXPECT_EQ(LFFMPEG_avpicture_get_size(AV_PIX_FMT_YUV420P, 16, 16), 16 * 16 * 3 / 2);
  // For a format without a size the fourth argument is returned as the answer.
  EXPECT_EQ(LFFMPEG_avpicture_get_size(AV_PIX_FMT_NONE, 16, 16, 99), 99);
  // 1000 is the largest numerator or denominator allowed; 1/3 is the closest fraction within it.
  const AVRational third = LFFMPEG_av_d2q(1.0 / 3.0, 1000);
  EXPECT_EQ(third.num, 1);
  EXPECT_EQ(third.den, 3);
  EXPECT_EQ(LFFMPEG_av_get_bytes_per_sample(AV_SAMPLE_FMT_FLT), 4);
  // 90000 ticks of 1/90000 s are one second, which is 1000 ms.
  EXPECT_EQ(LFFMPEG_av_rescale_q(90000, AVRational{1, 90000}, AVRational{1, 1000}), 1000);
  AVDictionary* options = nullptr;
  // The first set call creates the dictionary, which is why it takes the address of a null
  // pointer.
  EXPECT_EQ(0, LFFMPEG_av_dict_set(&options, "preset", "fast", 0));
  EXPECT_NE(options, nullptr);
  LFFMPEG_av_dict_free(&options);
  EXPECT_EQ(options, nullptr);
  // No short name is given, so the format has to be found from the ".mp4" ending.
  const AVOutputFormat* mp4 = LFFMPEG_av_guess_format(nullptr, "clip.mp4", nullptr);
  ASSERT_NE(mp4, nullptr);
  EXPECT_STREQ(mp4->name, "mp4");
  AVFormatContext* format = LFFMPEG_avformat_alloc_context();
  ASSERT_NE(format, nullptr);
  // The new stream belongs to the format context and is freed with it below.
  EXPECT_NE(LFFMPEG_avformat_new_stream(format, nullptr), nullptr);
  EXPECT_EQ(format->nb_streams, 1u);
  LFFMPEG_avformat_free_context(format);
  void* block = LFFMPEG_av_malloc(64);
  ASSERT_NE(block, nullptr);
  LFFMPEG_av_freep(&block);
  EXPECT_EQ(block, nullptr);
  // A zeroed frame on the stack is enough here: the call reads one field, and the frame owns no
  // buffers to release.
  AVFrame frame{};
  frame.best_effort_timestamp = 1234;
  EXPECT_EQ(LFFMPEG_av_frame_get_best_effort_timestamp(&frame), 1234);
  EXPECT_EQ(LFFMPEG_av_frame_get_best_effort_timestamp(nullptr), AV_NOPTS_VALUE);
}

// Looks through the registered credits for the exact text, then checks its opening lines and that
// more text follows them.
TEST(FFmpegLibrary, CreditIsRegisteredAtStart) {
  bool found = false;
  char text[512];
  for (int i = 0; i < LAboutGetCreditCount(); i++)
    if (LAboutGetCredit(i, text, sizeof(text)) && strcmp(text, kLFFMPEGCreditText) == 0) found = true;
  EXPECT_TRUE(found);
  const char* start = "This application may use the FFmpeg component.\r\nFFmpeg project under the LGPLv2.1\r\n";
  EXPECT_EQ(strncmp(kLFFMPEGCreditText, start, strlen(start)), 0);
  EXPECT_GT(strlen(kLFFMPEGCreditText), strlen(start));
}

// Checks the order of the folder sources: environment, then the program's setting, then the
// settings store. Each case runs in its own child, where 0 means that libswscale loaded and 3 that
// it did not.
TEST(FFmpegLibrary, FolderSettingAndEnvironment) {
  ChildOptions options;
  options.env = "/nonexistent-movra-folder";
  // The system's search would have found the libraries, so 3 also shows that a folder without them
  // is not followed by that search.
  EXPECT_EQ(3, RunChild(options));
  options = ChildOptions{};
  options.setting = "/nonexistent-movra-folder";
  EXPECT_EQ(3, RunChild(options));
  options.setting = kSystemFolder;
  EXPECT_EQ(0, RunChild(options));
  // The environment comes before the folder set by the program.
  options.env = kSystemFolder;
  options.setting = "/nonexistent-movra-folder";
  EXPECT_EQ(0, RunChild(options));
  // The settings store: a folder without libraries, then the system's.
  options = ChildOptions{};
  options.stored = "/nonexistent-movra-folder";
  EXPECT_EQ(3, RunChild(options));
  options.stored = kSystemFolder;
  EXPECT_EQ(0, RunChild(options));
  // A folder set by the program comes before the stored one.
  options.setting = "/nonexistent-movra-folder";
  EXPECT_EQ(3, RunChild(options));
  // Relative folders are refused.
  options = ChildOptions{};
  // The system folder without its leading slash. The result 3 shows that a relative folder is not
  // replaced by the system's search either.
  options.setting = "usr/lib/x86_64-linux-gnu";
  EXPECT_EQ(3, RunChild(options));
  // 300 characters are over the limit of 259. The call is made in the test process itself, whose
  // folder stays as it was because the text is refused.
  std::string tooLong(300, 'a');
  EXPECT_FALSE(LFFMPEGSetLibraryFolder(tooLong.c_str()));
}

TEST(FFmpegLibrary, ConcurrentFirstUseMakesOneTable) {
  ChildOptions options;
  options.mode = "threads";
  EXPECT_EQ(0, RunChild(options));
}

// The folder exists but holds nothing, and it reaches the child through the settings store. All
// five handles must be null and the wrappers must give their neutral answers.
TEST(FFmpegLibrary, EmptyFolderDisablesEverything) {
  const std::string folder = MakeTempFolder("movra-ffmpeg-empty");
  ASSERT_FALSE(folder.empty());
  ChildOptions options;
  options.mode = "empty";
  options.stored = folder.c_str();
  EXPECT_EQ(0, RunChild(options));
  rmdir(folder.c_str());
}

// Builds a folder of links step by step and starts a new child after each change, as a table
// already made would not notice it.
TEST(FFmpegLibrary, MissingLibrariesDisableOnlyTheirFeatures) {
  const std::string folder = MakeTempFolder("movra-ffmpeg-partial");
  ASSERT_FALSE(folder.empty());
  ASSERT_TRUE(Link(folder, kLFFMPEGAVUtil));
  ASSERT_TRUE(Link(folder, kLFFMPEGSWScale));
  ChildOptions options;
  options.mode = "scaling";
  options.setting = folder.c_str();
  EXPECT_EQ(0, RunChild(options));
  // Without libswresample the rest binds.
  ASSERT_TRUE(Link(folder, kLFFMPEGAVCodec));
  ASSERT_TRUE(Link(folder, kLFFMPEGAVFormat));
  options.mode = "noresample";
  EXPECT_EQ(0, RunChild(options));
  unlink((folder + "/" + LFFMPEGGetLibraryFileName(kLFFMPEGAVCodec)).c_str());
  unlink((folder + "/" + LFFMPEGGetLibraryFileName(kLFFMPEGAVFormat)).c_str());
  // A file of that name that is not the library it names is refused, and
  // libswscale is not loaded without its libavutil.
  const std::string avutil = folder + "/" + LFFMPEGGetLibraryFileName(kLFFMPEGAVUtil);
  unlink(avutil.c_str());
  ASSERT_EQ(0, symlink((std::string(kSystemFolder) + "/" + LFFMPEGGetLibraryFileName(kLFFMPEGSWResample)).c_str(),
                       avutil.c_str()));
  options.mode = "empty";
  // The link to libswscale is still in the folder, yet this mode demands that no handle at all is
  // set.
  EXPECT_EQ(0, RunChild(options));
  unlink(avutil.c_str());
  unlink((folder + "/" + LFFMPEGGetLibraryFileName(kLFFMPEGSWScale)).c_str());
  // rmdir removes only an empty folder, so each link is unlinked before this.
  rmdir(folder.c_str());
}
