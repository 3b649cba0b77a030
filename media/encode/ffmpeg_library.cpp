#include "media/encode/ffmpeg_library.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/version.h>
#include <libswscale/swscale.h>
#include <libswscale/version.h>
}

namespace {

char g_folder[260];
LFFMPEGLibrary* g_library = nullptr;

// The folder in effect: the environment variable first, then the setting.
void EffectiveFolder(char* out260)
{
	const char* env = getenv("MOVRA_FFMPEG_DIR");
	const char* folder = (env && env[0] && strlen(env) < 260) ? env : g_folder;
	snprintf(out260, 260, "%s", folder);
}

void* OpenLibrary(const char* folder, const char* soname, char* error)
{
	char path[600];
	if (folder[0])
		snprintf(path, sizeof(path), "%s/%s", folder, soname);
	else
		snprintf(path, sizeof(path), "%s", soname);
	void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
	if (!handle && !error[0])
	{
		const char* why = dlerror();
		if (!why)
			why = path;
		size_t n = strlen(why);
		if (n > 259)
			n = 259;
		memcpy(error, why, n);
		error[n] = 0;
	}
	return handle;
}

// The prototypes of the headers, so that the bound pointers keep their types.
static_assert(sizeof(decltype(&::sws_scale)) == sizeof(LFFMPEGLibrary::SwsScaleFn), "sws_scale pointer");

} // namespace

std::recursive_mutex& LFFMPEGGetMutex()
{
	static std::recursive_mutex mutex;
	return mutex;
}

bool LFFMPEGSetLibraryFolder(const char* folder)
{
	if (!folder)
		folder = "";
	if (strlen(folder) >= sizeof(g_folder))
		return false;
	std::lock_guard<std::recursive_mutex> lock(LFFMPEGGetMutex());
	snprintf(g_folder, sizeof(g_folder), "%s", folder);
	return true;
}

void LFFMPEGGetLibraryFolder(char* out260)
{
	std::lock_guard<std::recursive_mutex> lock(LFFMPEGGetMutex());
	EffectiveFolder(out260);
}

LFFMPEGLibrary* LFFMPEGLibrary::Get()
{
	std::lock_guard<std::recursive_mutex> lock(LFFMPEGGetMutex());
	if (!g_library)
	{
		g_library = new LFFMPEGLibrary;
		g_library->Load();
	}
	return g_library;
}

void* LFFMPEGLibrary::FindSymbol(void* library, const char* name)
{
	if (!library || !name)
		return nullptr;
	return dlsym(library, name);
}

void LFFMPEGLibrary::Load()
{
	char folder[260];
	EffectiveFolder(folder);
	char avutilName[64], swscaleName[64];
	snprintf(avutilName, sizeof(avutilName), "libavutil.so.%d", LIBAVUTIL_VERSION_MAJOR);
	snprintf(swscaleName, sizeof(swscaleName), "libswscale.so.%d", LIBSWSCALE_VERSION_MAJOR);
	// libavutil first, so that libswscale's dependency resolves to this copy.
	avutil = OpenLibrary(folder, avutilName, error);
	if (avutil)
		swscale = OpenLibrary(folder, swscaleName, error);
	if (swscale)
	{
		// The entry points are called with the prototypes of the headers we
		// were compiled with; a library of another major version is refused.
		using VersionFn = unsigned (*)();
		VersionFn version = reinterpret_cast<VersionFn>(FindSymbol(swscale, "swscale_version"));
		if (!version || (version() >> 16) != LIBSWSCALE_VERSION_MAJOR)
		{
			snprintf(error, sizeof(error), "%s: not FFmpeg's libswscale %d", swscaleName, LIBSWSCALE_VERSION_MAJOR);
			dlclose(swscale);
			swscale = nullptr;
		}
	}
	if (swscale)
		sws_scale = reinterpret_cast<SwsScaleFn>(FindSymbol(swscale, "sws_scale"));
}

int LImageFormatToAVPixelFormat(int code)
{
	static const AVPixelFormat kTable[12] = {
		AV_PIX_FMT_BGRA,     // 0 B,G,R,A
		AV_PIX_FMT_BGR24,    // 1 B,G,R
		AV_PIX_FMT_RGB565LE, // 2 RGB565
		AV_PIX_FMT_RGB555LE, // 3 ARGB1555: FFmpeg has no 1-bit alpha layout; bit 15 is ignored
		AV_PIX_FMT_RGB555LE, // 4 RGB555
		AV_PIX_FMT_RGBA,     // 5 R,G,B,A
		AV_PIX_FMT_RGB24,    // 6 R,G,B
		AV_PIX_FMT_NONE,     // 7 32-bit without converters
		AV_PIX_FMT_YUYV422,  // 8 YUY2
		AV_PIX_FMT_YUV420P,  // 9 I420 video range
		AV_PIX_FMT_YUVJ420P, // 10 I420 full range
		AV_PIX_FMT_NV12,     // 11 NV12
	};
	if (code < 0 || code > 11)
		return AV_PIX_FMT_NONE;
	return kTable[code];
}

int LFFMPEG_sws_scale(SwsContext* context, const uint8_t* const srcPlanes[], const int srcStrides[], int firstRow,
                      int rowCount, uint8_t* const dstPlanes[], const int dstStrides[])
{
	if (!context || !srcPlanes || !srcStrides || !dstPlanes || !dstStrides || !srcPlanes[0] || !dstPlanes[0])
		return -1;
	LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
	if (!library->sws_scale)
		return -1;
	return library->sws_scale(context, srcPlanes, srcStrides, firstRow, rowCount, dstPlanes, dstStrides);
}
