/*
 * Loads and saves pictures in files and in memory by choosing a codec for each. File extensions
 * and image types are both mapped to one set of format numbers, 0 to 32, on which
 * DecodeImageStream and EncodeImageStream switch. The load job opens and locks the file and
 * decodes from a stream; the save job encodes into a temporary file and renames it over the
 * target. Jobs and codecs return 0 for done, 1 for stopped and 2 for failed, which the simpler
 * calls turn into bits per pixel or a bool. The resource folder is shared state behind a mutex.
 */
#include "codecs/image/image_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/files/output_file.h"
#include "core/files/file.h"
#include "core/files/file_stream.h"
#include "core/text/cstring.h"
#include "core/text/format.h"
#include "core/threads/flock_timed.h"
#include "core/threads/process_interface.h"
#include "media/image/image_buffer.h"

namespace {

struct ExtensionRow {
  const char* ext;
  int format;
};

// Extensions are in lower case with the dot, as GetImageFileFormatFromPath lowers the name before
// comparing. Several may share a number; 6 and 8 have none here.
const ExtensionRow kExtensions[] = {
    {".bmp", 0},  {".dng", 1},  {".gif", 2},  {".heic", 3}, {".heif", 3}, {".icns", 4},  {".jpg", 5},
    {".jpeg", 5}, {".jpe", 5},  {".jfif", 5}, {".pcx", 7},  {".png", 9},  {".pnm", 10},  {".pbm", 11},
    {".pgm", 12}, {".ppm", 13}, {".psd", 14}, {".ras", 15}, {".raw", 16}, {".cr2", 17},  {".crw", 17},
    {".erf", 18}, {".raf", 19}, {".dcr", 20}, {".kdc", 20}, {".mos", 21}, {".mrw", 22},  {".nef", 23},
    {".nrw", 23}, {".orf", 24}, {".rw2", 25}, {".pef", 26}, {".ptx", 26}, {".srw", 27},  {".arw", 28},
    {".srf", 28}, {".sr2", 28}, {".svg", 29}, {".tga", 30}, {".tif", 31}, {".tiff", 31}, {".wbmp", 32},
};

// Indexed by image type, so the order must match the type constants: type 0 gives 5 (.jpg), type
// 14 gives 31 (.tif).
const int kTypeToFormat[16] = {5, 0, 2, 4, 7, 9, 10, 11, 12, 13, 14, 15, 29, 30, 31, 32};

std::mutex g_resourceLock;
std::string g_resourceFolder;

// Removes a temporary file when the scope ends, unless released.
struct TempFile {
  // An empty path means there is nothing to remove; setting path[0] to 0 is how a scope releases
  // the file after a rename.
  char path[260] = {};
  ~TempFile() {
    if (path[0]) unlink(path);
  }
};

// Creates a unique file beside pattern's folder ("<folder>/<stem>XXXXXX"),
// with the mode files get under the process's umask.
bool MakeTempFile(char* path, const char* folder, const char* stem) {
  LFile::_MakeFilePath(path, folder, stem, "");
  const size_t n = strlen(path);
  // Six more characters and the terminator must fit in 260 bytes: a length of 253 passes, 254 does
  // not.
  if (n + 6 >= 260) return false;
  memcpy(path + n, "XXXXXX", 7);
  const int fd = mkstemps(path, 0);
  if (fd < 0) {
    path[0] = 0;
    return false;
  }
  // The umask can be read only by setting it, so it is put back at once. With 022 the file gets
  // 0644 instead of the 0600 of mkstemps, which would otherwise stay on the saved picture after
  // the rename.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  return true;
}

// Copies source to destination's folder under a temporary name and renames
// it over destination, so that destination is replaced whole or not at all.
bool CopyThenRename(const char* source, const char* destination) {
  char folder[260];
  LFile::_GetFolderFromPath(folder, destination);
  if (!folder[0]) strcpy(folder, ".");
  TempFile copy;
  if (!MakeTempFile(copy.path, folder, ".movra-save-")) return false;
  const int in = open(source, O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = LOpenOutputFile(copy.path, O_WRONLY | O_TRUNC, 0);
  if (out < 0) {
    close(in);
    return false;
  }
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const ssize_t got = read(in, buffer, sizeof buffer);
    // A signal may interrupt a read or write before any byte moves; that is no error, and the call
    // is repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    // write may take fewer bytes than asked, so the rest is sent from done on. A result of 0
    // counts as failure, or the loop might not end.
    for (ssize_t done = 0; done < got && ok;) {
      const ssize_t w = write(out, buffer + done, size_t(got - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0)
        ok = false;
      else
        done += w;
    }
    if (!ok) break;
  }
  close(in);
  // The data should be on disk before the rename, or a crash could leave the destination's name on
  // an incomplete file. close may also report a late write error.
  if (fsync(out) != 0) ok = false;
  if (close(out) != 0) ok = false;
  if (!ok || rename(copy.path, destination) != 0) return false;
  copy.path[0] = 0;
  return true;
}

// Turns a decoder's result into the job's: 1 (stopped) passes without an error, and a result of 0
// still fails if the image is not valid. A reason the decoder left in rec.error takes the place of
// the general text.
int FinishDecode(LProcessInterface& job, LImageDecodeJob& rec, int r) {
  if (r == 1) return 1;
  if (r == 2 || !rec.image->IsValid()) {
    job.SetError(rec.error.empty() ? "The image could not be loaded." : rec.error.c_str());
    return 2;
  }
  return 0;
}

}  // namespace

bool ImageFileFormatSupports(const int* format, int operation) {
  if (!format || *format < 0 || *format > 32) return false;
  if (operation == 2) return true;
  // Bit n answers for format n: bits 1 and 16 to 28, the formats DecodeRAW reads, are clear. The
  // constant is 64 bits wide because format 32 needs bit 32.
  if (operation == 3) return (0x1E000FFFDull >> *format) & 1;
  return false;
}

bool GetImageFileFormatFromPath(int& format, const char* path) {
  char ext[260];
  LFile::_GetFileExtensionFromPath(ext, path ? path : "");
  strlwr(ext);
  for (const ExtensionRow& row : kExtensions)
    if (strcmp(row.ext, ext) == 0) {
      format = row.format;
      return true;
    }
  // The load and save jobs ignore the return value and test for this -1.
  format = -1;
  return false;
}

bool IsLoadableImageFile(const char* path) {
  int format;
  return GetImageFileFormatFromPath(format, path);
}

int GetImageFileFormatFromImageType(int type) { return type >= 0 && type < 16 ? kTypeToFormat[type] : -1; }

// The job holds a pointer to target, which must outlive it. The path is copied: a null one becomes
// empty, and snprintf cuts one too long for the field.
LProcessLoadImageFile::LProcessLoadImageFile(const char* filePath, int timeoutMs, LImageBuffer& target)
    : lockTimeoutMs(timeoutMs), image(&target) {
  snprintf(path, sizeof path, "%s", filePath ? filePath : "");
}

// Source and options are held by pointer, so both must stay alive until the save has run.
LProcessSaveImageFile::LProcessSaveImageFile(const LImageBuffer& source, const char* filePath,
                                             const LImageSaveOptions& saveOptions, int timeoutMs)
    : image(&source), options(&saveOptions), lockTimeoutMs(timeoutMs) {
  snprintf(path, sizeof path, "%s", filePath ? filePath : "");
}

int DecodeImageStream(LProcessInterface& job, LImageDecodeJob& rec, int format) {
  if (job.IsToStop()) return 1;
  if (!rec.stream || !rec.stream->HasData() || !rec.image) return 2;
  rec.bitsPerPixel = 0;
  int r;
  switch (format) {
    case 0:
      r = DecodeBMP(job, rec);
      break;
    case 1:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
      r = DecodeRAW(job, rec);
      break;
    case 2:
    case 5:
    case 9:
    case 31:
      LImageCodecSetDecodingStatus(job, format == 2 ? "GIF" : format == 5 ? "JPEG" : format == 9 ? "PNG" : "TIFF");
      r = DecodeSystemImage(job, rec);
      break;
    case 3:
      r = DecodeSystemImage(job, rec);
      break;
    case 7:
      r = DecodePCX(job, rec);
      break;
    case 10:
    case 11:
    case 12:
    case 13:
      r = DecodePNM(job, rec);
      break;
    case 14:
      r = DecodePSD(job, rec);
      break;
    case 15:
      r = DecodeRAS(job, rec);
      break;
    case 30:
      r = DecodeTGA(job, rec);
      break;
    case 32:
      r = DecodeWBMP(job, rec);
      break;
    case 29:
      if (rec.image->IsValid()) return 0;
      job.SetError("The image could not be loaded.");
      return 2;
    default:
      return 2;
  }
  return FinishDecode(job, rec, r);
}

int EncodeImageStream(LProcessInterface& job, LImageEncodeJob& rec, int format) {
  if (!rec.image || !rec.image->IsValid() || !rec.stream || !rec.stream->IsAttached() || !rec.options) return 2;
  int (*encoder)(LProcessInterface&, LImageEncodeJob&) = nullptr;
  switch (format) {
    case 0:
      encoder = EncodeBMP;
      break;
    case 2:
      encoder = EncodeGIF;
      break;
    case 3:
      encoder = EncodeHEIF;
      break;
    case 5:
      encoder = EncodeJPEG;
      break;
    case 7:
      encoder = EncodePCX;
      break;
    case 9:
      encoder = EncodePNG;
      break;
    case 10:
    case 11:
    case 12:
    case 13:
      encoder = EncodePNM;
      break;
    case 14:
      encoder = EncodePSD;
      break;
    case 15:
      encoder = EncodeRAS;
      break;
    case 29:
      encoder = EncodeSVG;
      break;
    case 30:
      encoder = EncodeTGA;
      break;
    case 31:
      encoder = EncodeTIFF;
      break;
    case 32:
      encoder = EncodeWBMP;
      break;
    default:
      return 2;
  }
  const int r = encoder(job, rec);
  // A result of 1 means the job was stopped and sets no error.
  if (r == 2) job.SetError("The image could not be saved");
  return r;
}

int Process(LProcessInterface& job, LProcessLoadImageFile& rec) {
  if (job.IsToStop()) return 1;
  char name[260], shortName[260], text[260];
  LFile::_GetFileFromPath(name, rec.path);
  LFile::CompactFilePath(shortName, name, 40);
  tsprintf(text, "Loading %s", shortName);
  job.SetStatus(text, 0);
  if (!LFileExists(rec.path)) {
    job.SetError("The file could not be found.");
    return 2;
  }
  int format;
  GetImageFileFormatFromPath(format, rec.path);
  if (job.IsToStop()) return 1;
  if (format < 0 || format > 32) {
    job.SetError("The file type is not recognized.");
    return 2;
  }
  if (job.IsToStop()) return 1;
  // Never waiting on a named pipe; anything but a regular file is refused
  // with what it is.
  std::string refusal;
  const int fd = LOpenNamedFileForReading(rec.path, &refusal);
  if (fd < 0 && errno == EINVAL) {
    job.SetError(("The file could not be opened because " + refusal + ".").c_str());
    return 2;
  }
  // A shared lock lets several loads read one file at once and keeps out a holder of LOCK_EX.
  if (fd < 0 || flocktimed(fd, LOCK_SH | LOCK_NB, unsigned(rec.lockTimeoutMs)) != 0) {
    if (fd >= 0) close(fd);
    job.SetError("The file could not be opened.");
    return 2;
  }
  // Waiting for the lock may have taken time, so the stop is asked for again; from here on each
  // exit must close fd.
  if (job.IsToStop()) {
    close(fd);
    return 1;
  }
  job.SetProgress(0.1);
  int r;
  {
    // The inner block ends the reader and the stream before the descriptor they use is closed;
    // bitsPerPixel is copied out while decode still exists.
    LReadFileBuffered file(fd);
    LFileReadStream stream(file);
    LImageDecodeJob decode{&stream, rec.image, 0, {}};
    LProcessInterfaceSubProcess sub(job, 0.1, 0.9);
    r = DecodeImageStream(sub, decode, format);
    rec.bitsPerPixel = decode.bitsPerPixel;
  }
  close(fd);
  return r;
}

int LoadImageFile(LProcessInterface& job, LImageBuffer& image, const char* path, int lockTimeoutMs) {
  LProcessLoadImageFile rec(path, lockTimeoutMs, image);
  return Process(job, rec) == 0 ? rec.bitsPerPixel : 0;
}

int LoadImageFile(LImageBuffer& image, const char* path, int lockTimeoutMs) {
  LProcessInterfaceVoid job;
  return LoadImageFile(job, image, path, lockTimeoutMs);
}

int Process(LProcessInterface& job, LProcessSaveImageFile& rec) {
  char name[260], text[260];
  LFile::_GetFileFromPath(name, rec.path);
  tsprintf(text, "Saving %s", name);
  job.SetStatus(text, 0);
  int format;
  GetImageFileFormatFromPath(format, rec.path);
  if (format < 0 || format > 32) {
    job.SetError("The file type is not recognized.");
    return 2;
  }
  char folder[260];
  LFile::GetTempFolder(folder);
  // The picture is written under a temporary name. When a later step fails, temp removes that file
  // on return and the target stays as it was.
  TempFile temp;
  MakeTempFile(temp.path, folder, "0");
  const int fd = temp.path[0] ? LOpenOutputFile(temp.path, O_RDWR | O_CREAT, 0666) : -1;
  if (fd < 0 || flocktimed(fd, LOCK_EX | LOCK_NB, unsigned(rec.lockTimeoutMs)) != 0) {
    if (fd >= 0) close(fd);
    job.SetError("The file could not be opened.");
    return 2;
  }
  int r = ftruncate(fd, 0) == 0 ? 0 : 2;
  if (r == 0) {
    LFileDescriptorStream stream(fd);
    LImageEncodeJob encode{rec.image, rec.options, &stream};
    LProcessInterfaceSubProcess sub(job, 0.0, 1.0);
    r = EncodeImageStream(sub, encode, format);
  }
  // An error on close may be the first sign that data was not written; an earlier result of 1 or 2
  // is kept.
  if (close(fd) != 0 && r == 0) r = 2;
  if (r != 0) return r;
  if (rename(temp.path, rec.path) == 0) {
    temp.path[0] = 0;
    return 0;
  }
  // The temporary folder lies on another volume: copy beside the target and
  // rename there, so the target is replaced whole or not at all.
  if (errno == EXDEV && CopyThenRename(temp.path, rec.path)) return 0;
  job.SetError("File could not be written.");
  return 2;
}

bool SaveImageFile(const LImageBuffer& image, const char* path, const LImageSaveOptions& options, int lockTimeoutMs) {
  LProcessInterfaceVoid job;
  LProcessSaveImageFile rec(image, path, options, lockTimeoutMs);
  return Process(job, rec) == 0;
}

int LoadImageFromMemory(LImageBuffer& image, const void* data, uint64_t size, int type) {
  const int format = GetImageFileFormatFromImageType(type);
  if (format < 0 || data == nullptr || size == 0) return 0;
  LMemoryReadStream stream(data, size);
  LImageDecodeJob rec{&stream, &image, 0, {}};
  LProcessInterfaceVoid job;
  return DecodeImageStream(job, rec, format) == 0 ? rec.bitsPerPixel : 0;
}

// Returns 0 when written, -1 for a type outside the table and 2 for any other failure; the reason
// given to the job is dropped.
int SaveImageToMemory(const LImageBuffer& image, LSizedArray<uint8_t>& out, int type,
                      const LImageSaveOptions& options) {
  const int format = GetImageFileFormatFromImageType(type);
  if (format < 0) return -1;
  LMemoryWriteStream stream;
  stream.Attach(out);
  LImageEncodeJob rec{&image, &options, &stream};
  LProcessInterfaceVoid job;
  return EncodeImageStream(job, rec, format) == 0 ? 0 : 2;
}

int SaveImageToMemory(const LImageBuffer& image, LSizedArray<uint8_t>& out, int type) {
  const LImageSaveOptions options;
  return SaveImageToMemory(image, out, type, options);
}

void LImageSetResourceFolder(const char* folder) {
  std::lock_guard<std::mutex> hold(g_resourceLock);
  g_resourceFolder = folder ? folder : "";
}

int LoadResourceImage(LImageBuffer& image, int id, int type) {
  // The name serves as both folder and extension: id 12 of type 5 is png/12.png.
  const char* ext = type == 0    ? "jpg"
                    : type == 1  ? "bmp"
                    : type == 2  ? "gif"
                    : type == 5  ? "png"
                    : type == 14 ? "tiff"
                                 : nullptr;
  if (!ext) return 0;
  std::string folder;
  {
    // The folder is copied under the lock, so the file work below does not hold it.
    std::lock_guard<std::mutex> hold(g_resourceLock);
    folder = g_resourceFolder;
  }
  if (folder.empty()) {
    char exe[4096];
    // readlink adds no terminator, so one byte is kept for it. From /opt/app/viewer the folder
    // becomes /opt/app/resources.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return 0;
    exe[n] = 0;
    folder = std::string(exe, strrchr(exe, '/') ? size_t(strrchr(exe, '/') - exe) : 0) + "/resources";
  }
  char path[260];
  // A path that does not fit is refused, as a cut one could name another file.
  if (snprintf(path, sizeof path, "%s/%s/%d.%s", folder.c_str(), ext, id, ext) >= int(sizeof path)) return 0;
  if (!LFileExists(path)) return 0;
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size <= 0 || flocktimed(fd, LOCK_SH | LOCK_NB, 3000) != 0) {
    close(fd);
    return 0;
  }
  LSizedArray<uint8_t> block;
  if (!block.Allocate(uint64_t(st.st_size))) {
    close(fd);
    return 0;
  }
  LReadFileBuffered file(fd);
  // A short read, as when the file shrank after fstat, gives 0 instead of a partial picture.
  // Decoding needs just the block, so the descriptor and its lock are let go first.
  const bool whole = file.Read(block.data, static_cast<unsigned long>(block.count)) == block.count;
  close(fd);
  return whole ? LoadImageFromMemory(image, block.data, block.count, type) : 0;
}
