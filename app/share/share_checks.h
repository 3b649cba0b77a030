// The checks of the upload settings pages: YouTube titles, descriptions and
// keywords, the Vimeo resolution, description and password, and the name a
// file gets in a cloud account.
#pragma once

#include <cstdint>
#include <string>

class LProcessInterface;
class LUploadService;

// The number of bytes of text once '"', '&', '<' and '>' are written as
// XML entities.
size_t YouTubeLengthMeasure(const char* text);

// Each check answers true with the cleaned value in out, or false with the
// message for the user in error.
bool YouTubeCheckTitle(const char* title, std::string& error);
bool YouTubeCheckDescription(const char* text, std::string& out, std::string& error);
// Comma-separated keywords, trimmed and with runs of blanks made one;
// empty pieces are dropped.
bool YouTubeCheckKeywords(const char* text, std::string& out, std::string& error);

// A description cleaned up: one leading blank removed (allLeading: every
// one), each pair of adjacent blanks made one scanning forward, trailing
// blanks removed.
std::string CollapseBlanks(const char* text, bool allLeading);

struct VimeoResolution {
  const char* text;
  int32_t width, height;
  int32_t videoKbps, audioKbps;
};
inline constexpr VimeoResolution kVimeoResolutions[] = {
    {"4:3 Standard Definition", 640, 480, 512, 64},         {"16:9 Standard Definition", 640, 360, 512, 64},
    {"720p High Definition", 1280, 720, 1024, 64},          {"1080p High Definition", 1920, 1080, 2048, 64},
    {"2k High Definition", 2560, 1440, 2048, 64},           {"4k Ultra High Definition", 3840, 2160, 4096, 64},
    {"DCI 4k Ultra High Definition", 4096, 2160, 4096, 64},
};
// The automatic choice: the source's own size, with the bit rates of the
// last preset whose width the larger side of the source reaches.
VimeoResolution VimeoAutomaticResolution(int32_t sourceWidth, int32_t sourceHeight);
bool VimeoCheckDescription(const char* text, std::string& out, std::string& error);
// Privacy 3 (password) needs a password.
bool VimeoCheckPassword(int32_t privacy, const char* password, std::string& error);

// The name in the account: fileName with the extension of the local file
// (260 bytes); remotePath: that name in "Movra" for Google Drive, alone
// for Dropbox.
void CloudSaveNames(const char* fileName, const char* filePath, bool googleDrive, char* name, char* remotePath);

// Whether a name is free in the account. Only the service's own "not
// found" is free; a failure or a stop leaves it unknown, and nothing may
// then be written under that name.
enum class CloudNameState { Free, Taken, Unknown };
CloudNameState CloudSaveCheckName(LProcessInterface& job, LUploadService& service, const char* remotePath);
