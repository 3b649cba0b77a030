#include "media/ffmpeg/ffmpeg_library.h"

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/pixfmt.h>
#include <libavutil/version.h>
#include <libswresample/version.h>
#include <libswscale/version.h>
}

#include "core/credits/credit_list.h"
#include "core/diagnostics/log.h"
#include "core/settings/settings.h"

const char* const kLFFMPEGCreditText =
    "This application may use the FFmpeg component.\r\nFFmpeg project under the LGPLv2.1\r\nhttps://ffmpeg.org/";

namespace {

using AVLogFormatLineFn = int (*)(void*, int, const char*, va_list, char*, int, int*);
std::atomic<AVLogFormatLineFn> g_formatLine{nullptr};

// The log's group of a message from object (an FFmpeg context, whose
// class says what it is): the lines of encoders and muxers are about what
// the program writes, its recordings; any other (a demuxer, a decoder, a
// scaler, none) is counted with the files it reads. (A container context
// calls itself a muxer until its input format is known: it is one only
// with an output format.)
LLogRepeatGroup GroupOf(void* object) {
  const AVClass* kind = object ? *static_cast<const AVClass* const*>(object) : nullptr;
  if (!kind) return kLLogRepeatOther;
  const AVClassCategory category = kind->get_category ? kind->get_category(object) : kind->category;
  if (category == AV_CLASS_CATEGORY_ENCODER) return kLLogRepeatWriting;
  if (category != AV_CLASS_CATEGORY_MUXER) return kLLogRepeatOther;
  if (kind->class_name && strcmp(kind->class_name, "AVFormatContext") == 0) {
    const auto* container = static_cast<const AVFormatContext*>(object);
    return container->oformat && !container->iformat ? kLLogRepeatWriting : kLLogRepeatOther;
  }
  return kLLogRepeatWriting;
}

// FFmpeg's messages: errors go to the terminal and the program log, the rest
// (the encoders' statistics at their close, muxer notes) to the log alone.
// A damaged file has a message for each of its packets, from its container
// and its decoders: what the log limits (by text, by the object that logs
// and over all of them) the terminal does not get either. A recording's
// encoders and muxer have the log's allowance of their own, which no file
// being read takes.
void LogCallback(void* object, int level, const char* format, va_list args) {
  if (level > AV_LOG_INFO) return;
  // A message may come in pieces; the context prefix starts each line.
  thread_local int printPrefix = 1;
  // Whether this thread's last piece was kept: a bare line end follows it.
  thread_local bool lastKept = true;
  char line[1024];
  line[0] = 0;
  const AVLogFormatLineFn formatLine = g_formatLine.load();
  if (formatLine) {
    (void)formatLine(object, level, format, args, line, int(sizeof line), &printPrefix);
  } else {
    (void)vsnprintf(line, sizeof line, format, args);
  }
  const bool error = level <= AV_LOG_ERROR;
  size_t length = strlen(line);
  while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) length--;
  if (length > 0) {
    const char end = line[length];
    line[length] = 0;
    lastKept = LLogWriteRepeating(line, error, object, GroupOf(object));
    line[length] = end;
  }
  if (error && lastKept) fputs(line, stderr);
}

// Only errors reach the terminal: the statistics libx264 and the AAC
// encoder print when they close would otherwise end every recording there.
void InstallLogCallback(void* avutil) {
  if (!avutil) return;
  auto setLevel = reinterpret_cast<void (*)(int)>(LFFMPEGLibrary::FindSymbol(avutil, "av_log_set_level"));
  auto setCallback = reinterpret_cast<void (*)(void (*)(void*, int, const char*, va_list))>(
      LFFMPEGLibrary::FindSymbol(avutil, "av_log_set_callback"));
  g_formatLine = reinterpret_cast<AVLogFormatLineFn>(LFFMPEGLibrary::FindSymbol(avutil, "av_log_format_line2"));
  if (setLevel) setLevel(setCallback ? AV_LOG_INFO : AV_LOG_ERROR);
  if (setCallback) setCallback(LogCallback);
}

char g_folder[260];
bool g_folderSet = false;
std::atomic<LFFMPEGLibrary*> g_library{nullptr};
int g_runningCodecs = 0;

struct LibraryFile {
  const char* soname;
  const char* versionFunction;
  unsigned major;
};

// Loading order: each library after the ones it depends on.
const LibraryFile kLibraries[kLFFMPEGLibraryCount] = {
    {"libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR), "avutil_version", LIBAVUTIL_VERSION_MAJOR},
    {"libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR), "swscale_version", LIBSWSCALE_VERSION_MAJOR},
    {"libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR), "swresample_version", LIBSWRESAMPLE_VERSION_MAJOR},
    {"libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR), "avcodec_version", LIBAVCODEC_VERSION_MAJOR},
    {"libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR), "avformat_version", LIBAVFORMAT_VERSION_MAJOR},
};

const LFFMPEGEntryInfo kEntries[kLFFMPEGEntryCount] = {
    {"av_read_frame", kLFFMPEGAVFormat},
    {"av_write_frame", kLFFMPEGAVFormat},
    {"av_interleaved_write_frame", kLFFMPEGAVFormat},
    {"avcodec_send_packet", kLFFMPEGAVCodec},
    {"avcodec_receive_frame", kLFFMPEGAVCodec},
    {"av_frame_alloc", kLFFMPEGAVUtil},
    {"av_freep", kLFFMPEGAVUtil},
    {"av_free", kLFFMPEGAVUtil},
    {"av_seek_frame", kLFFMPEGAVFormat},
    {"avcodec_flush_buffers", kLFFMPEGAVCodec},
    {"av_rescale", kLFFMPEGAVUtil},
    {"av_rescale_rnd", kLFFMPEGAVUtil},
    {"av_frame_free", kLFFMPEGAVUtil},
    {"swr_alloc", kLFFMPEGSWResample},
    {"swr_alloc_set_opts2", kLFFMPEGSWResample},
    {"swr_init", kLFFMPEGSWResample},
    {"swr_free", kLFFMPEGSWResample},
    {"swr_convert", kLFFMPEGSWResample},
    {"av_samples_alloc", kLFFMPEGAVUtil},
    {"av_samples_get_buffer_size", kLFFMPEGAVUtil},
    {"av_get_alt_sample_fmt", kLFFMPEGAVUtil},
    {"av_channel_layout_default", kLFFMPEGAVUtil},
    {"av_channel_layout_from_mask", kLFFMPEGAVUtil},
    {"avcodec_send_frame", kLFFMPEGAVCodec},
    {"avcodec_receive_packet", kLFFMPEGAVCodec},
    {"av_packet_ref", kLFFMPEGAVCodec},
    {"av_packet_unref", kLFFMPEGAVCodec},
    {"av_frame_unref", kLFFMPEGAVUtil},
    {"avcodec_encode_subtitle", kLFFMPEGAVCodec},
    {"avcodec_decode_subtitle2", kLFFMPEGAVCodec},
    {"avsubtitle_free", kLFFMPEGAVCodec},
    {"sws_scale", kLFFMPEGSWScale},
    {"av_image_fill_arrays", kLFFMPEGAVUtil},
    {"av_image_copy", kLFFMPEGAVUtil},
    {"av_fast_realloc", kLFFMPEGAVUtil},
    {"av_rescale_q", kLFFMPEGAVUtil},
    {"av_packet_alloc", kLFFMPEGAVCodec},
    {"av_packet_free", kLFFMPEGAVCodec},
    {"av_opt_set_int", kLFFMPEGAVUtil},
    {"avcodec_parameters_from_context", kLFFMPEGAVCodec},
    {"avcodec_parameters_to_context", kLFFMPEGAVCodec},
    {"av_frame_get_buffer", kLFFMPEGAVUtil},
    {"av_packet_rescale_ts", kLFFMPEGAVCodec},
};

// The entries are the first 43 pointer-sized fields of the table, in the
// order of kEntries.
static_assert(offsetof(LFFMPEGLibrary, av_packet_rescale_ts) == (kLFFMPEGEntryCount - 1) * sizeof(void*),
              "entry fields and table differ");
static_assert(offsetof(LFFMPEGLibrary, avformat) == kLFFMPEGEntryCount * sizeof(void*), "handles follow the entries");
static_assert(sizeof(decltype(&::sws_scale)) == sizeof(LFFMPEGLibrary::SwsScaleFn), "sws_scale pointer");

void CopyError(char* error, const char* text) {
  if (error[0]) return;
  size_t n = strlen(text);
  if (n > 259) n = 259;
  memcpy(error, text, n);
  error[n] = 0;
}

// The folder in effect: the environment variable, the folder set by the
// program, the settings store.
void EffectiveFolder(char* out260) {
  out260[0] = 0;
  const char* env = getenv("MOVRA_FFMPEG_DIR");
  if (env && env[0] && strlen(env) < 260) {
    snprintf(out260, 260, "%s", env);
    return;
  }
  if (g_folderSet) {
    snprintf(out260, 260, "%s", g_folder);
    return;
  }
  char stored[260] = {};
  _LUserSettingGetString(kLFFMPEGFolderSection, kLFFMPEGFolderKey, "", stored);
  snprintf(out260, 260, "%s", stored);
}

bool IsOwnSymbol(void* handle, void* symbol) {
  struct link_map* map = nullptr;
  Dl_info info;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !dladdr(symbol, &info) || !info.dli_fname) return false;
  return strcmp(info.dli_fname, map->l_name) == 0;
}

void* OpenLibrary(const char* folder, const LibraryFile& file, char* error) {
  char path[600];
  if (folder[0]) {
    const size_t n = strlen(folder);
    snprintf(path, sizeof(path), "%s%s%s", folder, folder[n - 1] == '/' ? "" : "/", file.soname);
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
      char text[700];
      snprintf(text, sizeof(text), "%s: no such library file", path);
      CopyError(error, text);
      return nullptr;
    }
  } else
    snprintf(path, sizeof(path), "%s", file.soname);
  void* handle = dlopen(path, RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    CopyError(error, why ? why : path);
    return nullptr;
  }
  // The entry points are called with the prototypes of the headers we were
  // compiled with; a library of another major version is refused.
  // dlsym also searches the object's dependencies, so the function must be
  // the opened object's own.
  using VersionFn = unsigned (*)();
  auto version = reinterpret_cast<VersionFn>(dlsym(handle, file.versionFunction));
  if (version && !IsOwnSymbol(handle, reinterpret_cast<void*>(version))) version = nullptr;
  if (!version || (version() >> 16) != file.major) {
    char text[300];
    snprintf(text, sizeof(text), "%s: not FFmpeg's major version %u", file.soname, file.major);
    CopyError(error, text);
    dlclose(handle);
    return nullptr;
  }
  return handle;
}

void RegisterCredit() { LAboutRegisterCredit(kLFFMPEGCreditText, 0); }

struct CreditAtStart {
  CreditAtStart() { RegisterCredit(); }
} g_creditAtStart;

}  // namespace

std::recursive_mutex& LFFMPEGGetMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

bool LFFMPEGSetLibraryFolder(const char* folder) {
  if (!folder) folder = "";
  if (strlen(folder) >= sizeof(g_folder)) return false;
  std::lock_guard<std::recursive_mutex> lock(LFFMPEGGetMutex());
  snprintf(g_folder, sizeof(g_folder), "%s", folder);
  g_folderSet = true;
  return true;
}

void LFFMPEGGetLibraryFolder(char* out260) {
  std::lock_guard<std::recursive_mutex> lock(LFFMPEGGetMutex());
  EffectiveFolder(out260);
}

int LFFMPEGGetRunningCodecCount() {
  std::lock_guard<std::recursive_mutex> lock(LFFMPEGGetMutex());
  return g_runningCodecs;
}

void LFFMPEGAddRunningCodec(int delta) {
  std::lock_guard<std::recursive_mutex> lock(LFFMPEGGetMutex());
  g_runningCodecs += delta;
  if (g_runningCodecs < 0) g_runningCodecs = 0;
}

LFFMPEGLibrary* LFFMPEGLibrary::Get() {
  LFFMPEGLibrary* library = g_library.load(std::memory_order_acquire);
  if (library) return library;
  std::lock_guard<std::recursive_mutex> lock(LFFMPEGGetMutex());
  library = g_library.load(std::memory_order_relaxed);
  if (!library) {
    library = new LFFMPEGLibrary;
    library->Load();
    g_library.store(library, std::memory_order_release);
  }
  return library;
}

void* LFFMPEGLibrary::FindSymbol(void* library, const char* name) {
  if (!library || !name) return nullptr;
  return dlsym(library, name);
}

void* LFFMPEGLibrary::GetHandle(int library) const {
  switch (library) {
    case kLFFMPEGAVUtil:
      return avutil;
    case kLFFMPEGSWScale:
      return swscale;
    case kLFFMPEGSWResample:
      return swresample;
    case kLFFMPEGAVCodec:
      return avcodec;
    case kLFFMPEGAVFormat:
      return avformat;
    default:
      return nullptr;
  }
}

void* LFFMPEGLibrary::GetEntry(int index) const {
  if (index < 0 || index >= kLFFMPEGEntryCount) return nullptr;
  void* entry;
  memcpy(&entry, reinterpret_cast<const char*>(this) + index * sizeof(void*), sizeof(entry));
  return entry;
}

int LFFMPEGLibrary::CountBoundEntries() const {
  int count = 0;
  for (int i = 0; i < kLFFMPEGEntryCount; i++) count += GetEntry(i) != nullptr;
  return count;
}

void LFFMPEGLibrary::Load() {
  char folder[260];
  EffectiveFolder(folder);
  if (folder[0] && folder[0] != '/') {
    // A relative folder would name different libraries in every working
    // directory.
    char text[320];
    snprintf(text, sizeof(text), "%s: the FFmpeg folder must be an absolute path", folder);
    CopyError(error, text);
    return;
  }
  void* handles[kLFFMPEGLibraryCount] = {};
  for (int i = 0; i < kLFFMPEGLibraryCount; i++) {
    // Every library needs libavutil; without it the others would pull in
    // whatever copy the system's search finds.
    if (i > kLFFMPEGAVUtil && !handles[kLFFMPEGAVUtil]) break;
    // libavformat needs libavcodec.
    if (i == kLFFMPEGAVFormat && !handles[kLFFMPEGAVCodec]) break;
    handles[i] = OpenLibrary(folder, kLibraries[i], error);
  }
  avutil = handles[kLFFMPEGAVUtil];
  swscale = handles[kLFFMPEGSWScale];
  swresample = handles[kLFFMPEGSWResample];
  avcodec = handles[kLFFMPEGAVCodec];
  avformat = handles[kLFFMPEGAVFormat];
  Bind();
  InstallLogCallback(avutil);
  // FFmpeg 5.1 registers its codecs and formats itself and locks codec
  // opening internally: the old registration and lock-manager calls have
  // no successor to make.
}

void LFFMPEGLibrary::Bind() {
  for (int i = 0; i < kLFFMPEGEntryCount; i++) {
    void* entry = FindSymbol(GetHandle(kEntries[i].library), kEntries[i].name);
    memcpy(reinterpret_cast<char*>(this) + i * sizeof(void*), &entry, sizeof(entry));
  }
}

const LFFMPEGEntryInfo* LFFMPEGGetEntryInfo(int index) {
  if (index < 0 || index >= kLFFMPEGEntryCount) return nullptr;
  return &kEntries[index];
}

const char* LFFMPEGGetLibraryFileName(int library) {
  if (library < 0 || library >= kLFFMPEGLibraryCount) return "";
  return kLibraries[library].soname;
}

int LImageFormatToAVPixelFormat(int code) {
  static const AVPixelFormat kTable[12] = {
      AV_PIX_FMT_BGRA,      // 0 B,G,R,A
      AV_PIX_FMT_BGR24,     // 1 B,G,R
      AV_PIX_FMT_RGB565LE,  // 2 RGB565
      AV_PIX_FMT_RGB555LE,  // 3 ARGB1555: FFmpeg has no 1-bit alpha layout; bit 15 is ignored
      AV_PIX_FMT_RGB555LE,  // 4 RGB555
      AV_PIX_FMT_RGBA,      // 5 R,G,B,A
      AV_PIX_FMT_RGB24,     // 6 R,G,B
      AV_PIX_FMT_NONE,      // 7 32-bit without converters
      AV_PIX_FMT_YUYV422,   // 8 YUY2
      AV_PIX_FMT_YUV420P,   // 9 I420 video range
      AV_PIX_FMT_YUVJ420P,  // 10 I420 full range
      AV_PIX_FMT_NV12,      // 11 NV12
  };
  if (code < 0 || code > 11) return AV_PIX_FMT_NONE;
  return kTable[code];
}

int AVPixelFormatToLImageFormat(int format) {
  switch (format) {
    case AV_PIX_FMT_YUV420P:
      return 9;
    case AV_PIX_FMT_YUYV422:
      return 8;
    case AV_PIX_FMT_RGB24:
      return 6;
    case AV_PIX_FMT_BGR24:
      return 1;
    case AV_PIX_FMT_YUVJ420P:
      return 10;
    case AV_PIX_FMT_RGBA:
      return 5;
    case AV_PIX_FMT_BGRA:
      return 0;
    case AV_PIX_FMT_RGB565LE:
      return 2;
    case AV_PIX_FMT_RGB555LE:
      return 4;
    default:
      return -1;
  }
}

int LFFMPEG_sws_scale(SwsContext* context, const uint8_t* const srcPlanes[], const int srcStrides[], int firstRow,
                      int rowCount, uint8_t* const dstPlanes[], const int dstStrides[]) {
  if (!context || !srcPlanes || !srcStrides || !dstPlanes || !dstStrides || !srcPlanes[0] || !dstPlanes[0]) return -1;
  LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  if (!library->sws_scale) return -1;
  return library->sws_scale(context, srcPlanes, srcStrides, firstRow, rowCount, dstPlanes, dstStrides);
}
