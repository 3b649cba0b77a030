// The one door through which still images are loaded and saved: file
// extensions to format numbers, loading a file through the reader of its
// format, saving through the writer of its format by way of a temporary
// file, and the same over memory blocks.
#pragma once

#include <cstdint>

#include "codecs/image/image_codec.h"

class LImageBuffer;
class LProcessInterface;

// Image file format numbers; -1 none.
enum LImageFileFormat : int {
  kLImageFileNone = -1,
  kLImageFileBMP = 0,
  kLImageFileDNG = 1,
  kLImageFileGIF = 2,
  kLImageFileHEIF = 3,
  kLImageFileICNS = 4,
  kLImageFileJPEG = 5,
  kLImageFilePCX = 7,
  kLImageFilePNG = 9,
  kLImageFilePNM = 10,
  kLImageFilePBM = 11,
  kLImageFilePGM = 12,
  kLImageFilePPM = 13,
  kLImageFilePSD = 14,
  kLImageFileRAS = 15,
  kLImageFileRAW = 16,
  kLImageFileSVG = 29,
  kLImageFileTGA = 30,
  kLImageFileTIFF = 31,
  kLImageFileWBMP = 32,
};

// Image type index of the memory entry points and resource images.
enum LImageType : int {
  kLImageTypeJPEG = 0,
  kLImageTypeBMP = 1,
  kLImageTypeGIF = 2,
  kLImageTypeICNS = 3,
  kLImageTypePCX = 4,
  kLImageTypePNG = 5,
  kLImageTypePNM = 6,
  kLImageTypePBM = 7,
  kLImageTypePGM = 8,
  kLImageTypePPM = 9,
  kLImageTypePSD = 10,
  kLImageTypeRAS = 11,
  kLImageTypeSVG = 12,
  kLImageTypeTGA = 13,
  kLImageTypeTIFF = 14,
  kLImageTypeWBMP = 15,
};

bool GetImageFileFormatFromPath(int& format, const char* path);
// Whether the system handles image file format `format` for an operation:
// 2 (read) every format 0..32, 3 (write) every one but the camera RAW
// family (1 and 16..28); false for other formats and operations.
bool ImageFileFormatSupports(const int* format, int operation);
bool IsLoadableImageFile(const char* path);
int GetImageFileFormatFromImageType(int type);

struct LProcessLoadImageFile {
  char path[260];
  int lockTimeoutMs;
  LImageBuffer* image;
  int bitsPerPixel = 0;
  LProcessLoadImageFile(const char* filePath, int timeoutMs, LImageBuffer& target);
};

struct LProcessSaveImageFile {
  const LImageBuffer* image;
  char path[260];
  const LImageSaveOptions* options;
  int lockTimeoutMs;
  LProcessSaveImageFile(const LImageBuffer& source, const char* filePath, const LImageSaveOptions& saveOptions,
                        int timeoutMs);
};

// 0 done, 1 stopped, 2 failed (the reason through SetError).
int Process(LProcessInterface& job, LProcessLoadImageFile& rec);
int Process(LProcessInterface& job, LProcessSaveImageFile& rec);

// Bits per pixel, or 0 on cancel or failure.
int LoadImageFile(LProcessInterface& job, LImageBuffer& image, const char* path, int lockTimeoutMs);
int LoadImageFile(LImageBuffer& image, const char* path, int lockTimeoutMs);
bool SaveImageFile(const LImageBuffer& image, const char* path, const LImageSaveOptions& options, int lockTimeoutMs);

// Bits per pixel, or 0 (type out of range, no data, decoding failed).
int LoadImageFromMemory(LImageBuffer& image, const void* data, uint64_t size, int type);
// 0 done, 2 failed, -1 type out of range. out is emptied first.
int SaveImageToMemory(const LImageBuffer& image, LSizedArray<uint8_t>& out, int type, const LImageSaveOptions& options);
int SaveImageToMemory(const LImageBuffer& image, LSizedArray<uint8_t>& out, int type);

// Numbered pictures of the program's resource folder
// (<resources>/<ext>/<id>.<ext>); bits per pixel or 0.
int LoadResourceImage(LImageBuffer& image, int id, int type);
// The resource folder: <folder of the executable>/resources unless set.
void LImageSetResourceFolder(const char* folder);

// The dispatches by format number: 0, 1 or 2.
int DecodeImageStream(LProcessInterface& job, LImageDecodeJob& rec, int format);
int EncodeImageStream(LProcessInterface& job, LImageEncodeJob& rec, int format);
