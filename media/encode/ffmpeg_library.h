// The FFmpeg libraries, loaded at run time.
//
// The process keeps one table of library handles and entry points, created on
// first use under the global FFmpeg mutex and kept until the process ends. The
// libraries are Debian's FFmpeg 5.1 (libavutil.so.57, libswscale.so.6); they
// are looked for in the folder given by LFFMPEGSetLibraryFolder (a setting),
// which the environment variable MOVRA_FFMPEG_DIR overrides; without either,
// the system's library search finds them. Entry points are bound by name with
// dlsym; nothing links against FFmpeg.
#pragma once

#include <cstdint>
#include <mutex>

struct SwsContext;
struct SwsFilter;

class LFFMPEGLibrary
{
public:
	using SwsGetContextFn = SwsContext* (*)(int, int, int, int, int, int, int, SwsFilter*, SwsFilter*, const double*);
	using SwsScaleFn = int (*)(SwsContext*, const uint8_t* const[], const int[], int, int, uint8_t* const[], const int[]);
	using SwsFreeContextFn = void (*)(SwsContext*);

	// Library handles; null when that library could not be loaded.
	void* avutil = nullptr;
	void* swscale = nullptr;

	// Bound entry points used across the program (null when missing).
	SwsScaleFn sws_scale = nullptr;

	// Why loading failed ("" when it did not).
	char error[260] = {};

	// The process-wide table, created on first use; never null.
	static LFFMPEGLibrary* Get();

	// Looks an entry point up in a library handle by name; null when absent.
	static void* FindSymbol(void* library, const char* name);

private:
	void Load();
};

// The global FFmpeg mutex (recursive).
std::recursive_mutex& LFFMPEGGetMutex();

// Folder holding the FFmpeg libraries; "" (the default) means the system's
// library search. Takes effect when the table is created, so it is set before
// the first use. Text longer than 259 bytes is refused (false).
bool LFFMPEGSetLibraryFolder(const char* folder);

// The folder that the table is (or will be) loaded from, into 260 bytes.
void LFFMPEGGetLibraryFolder(char* out260);

// FFmpeg pixel format of our pixel format code, by name: codes 0..11 are
// B,G,R,A; B,G,R; RGB565; ARGB1555 (read as RGB555, the nearest FFmpeg has:
// bit 15 is ignored); RGB555; R,G,B,A; R,G,B; (none); YUYV 4:2:2; YUV 4:2:0;
// full-range YUV 4:2:0; NV12. Any other code gives -1 (AV_PIX_FMT_NONE).
int LImageFormatToAVPixelFormat(int code);

// sws_scale through the table: the number of output rows, or -1 when an
// argument, a first plane address or the bound function is missing.
int LFFMPEG_sws_scale(SwsContext* context, const uint8_t* const srcPlanes[], const int srcStrides[], int firstRow,
                      int rowCount, uint8_t* const dstPlanes[], const int dstStrides[]);
