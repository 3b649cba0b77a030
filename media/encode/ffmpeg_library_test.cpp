// test-labels: ffmpeg
#include "media/encode/ffmpeg_library.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

// Checks the pixel format mapping, the process-wide library table and the choice of its folder.
// For the folder cases LoadInChild starts this program again with a marker variable set; there the
// constructor of g_childMode loads the table during static initialization and exits before main,
// so no test runs in the child. The exit status brings the result back: 0 when libswscale loaded,
// 3 when not.
TEST(FFmpegLibrary, PixelFormatsByName)
{
	EXPECT_EQ(LImageFormatToAVPixelFormat(0), AV_PIX_FMT_BGRA);
	EXPECT_EQ(LImageFormatToAVPixelFormat(1), AV_PIX_FMT_BGR24);
	EXPECT_EQ(LImageFormatToAVPixelFormat(2), AV_PIX_FMT_RGB565LE);
	EXPECT_EQ(LImageFormatToAVPixelFormat(3), AV_PIX_FMT_RGB555LE);
	EXPECT_EQ(LImageFormatToAVPixelFormat(4), AV_PIX_FMT_RGB555LE);
	EXPECT_EQ(LImageFormatToAVPixelFormat(5), AV_PIX_FMT_RGBA);
	EXPECT_EQ(LImageFormatToAVPixelFormat(6), AV_PIX_FMT_RGB24);
	EXPECT_EQ(LImageFormatToAVPixelFormat(7), AV_PIX_FMT_NONE);
	EXPECT_EQ(LImageFormatToAVPixelFormat(8), AV_PIX_FMT_YUYV422);
	EXPECT_EQ(LImageFormatToAVPixelFormat(9), AV_PIX_FMT_YUV420P);
	EXPECT_EQ(LImageFormatToAVPixelFormat(10), AV_PIX_FMT_YUVJ420P);
	EXPECT_EQ(LImageFormatToAVPixelFormat(11), AV_PIX_FMT_NV12);
	EXPECT_EQ(LImageFormatToAVPixelFormat(12), -1);
	EXPECT_EQ(LImageFormatToAVPixelFormat(-1), -1);
}

TEST(FFmpegLibrary, LoadsTheSystemLibraries)
{
	LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
	ASSERT_NE(library, nullptr);
	EXPECT_EQ(library, LFFMPEGLibrary::Get());
	ASSERT_NE(library->swscale, nullptr) << library->error;
	EXPECT_NE(library->sws_scale, nullptr);
	EXPECT_NE(LFFMPEGLibrary::FindSymbol(library->swscale, "sws_getContext"), nullptr);
	EXPECT_EQ(LFFMPEGLibrary::FindSymbol(library->swscale, "no_such_function"), nullptr);
	EXPECT_EQ(-1, LFFMPEG_sws_scale(nullptr, nullptr, nullptr, 0, 1, nullptr, nullptr));
}

// The folder comes from the environment before the setting; a folder without
// the libraries leaves the table empty. Each case runs in a new process
// (this program started again), because the table is created once per process.
namespace {

struct ChildMode
{
	// An unset variable means an ordinary test run. A set but empty one still means a child, only
	// without a folder setting.
	ChildMode()
	{
		const char* setting = getenv("MOVRA_TEST_FFMPEG_CHILD");
		if (!setting)
			return;
		// The setting has to come before Get, which reads the folder once while creating the
		// table.
		if (setting[0])
			LFFMPEGSetLibraryFolder(setting);
		_exit(LFFMPEGLibrary::Get()->swscale ? 0 : 3);
	}
} g_childMode;

int LoadInChild(const char* envFolder, const char* setting)
{
	char self[4096];
	// readlink adds no terminating zero, so one byte is kept free for it.
	const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
	if (n <= 0)
		return -1;
	self[n] = 0;
	const pid_t pid = fork();
	if (pid == 0)
	{
		if (envFolder)
			setenv("MOVRA_FFMPEG_DIR", envFolder, 1);
		else
			unsetenv("MOVRA_FFMPEG_DIR");
		// Set even without a setting: otherwise the child would run the whole suite and start
		// children of its own.
		setenv("MOVRA_TEST_FFMPEG_CHILD", setting ? setting : "", 1);
		char* argv[] = {self, nullptr};
		execv(self, argv);
		// Reached only when execv fails; 127 differs from both results of the child.
		_exit(127);
	}
	int status = 0;
	waitpid(pid, &status, 0);
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(FFmpegLibrary, FolderSettingAndEnvironment)
{
	EXPECT_EQ(3, LoadInChild("/nonexistent-movra-folder", nullptr));
	EXPECT_EQ(3, LoadInChild(nullptr, "/nonexistent-movra-folder"));
	EXPECT_EQ(0, LoadInChild(nullptr, "/usr/lib/x86_64-linux-gnu"));
	// The setting alone gives 3 above, so 0 here shows that the environment wins.
	EXPECT_EQ(0, LoadInChild("/usr/lib/x86_64-linux-gnu", "/nonexistent-movra-folder"));
	std::string tooLong(300, 'a');
	EXPECT_FALSE(LFFMPEGSetLibraryFolder(tooLong.c_str()));
}
