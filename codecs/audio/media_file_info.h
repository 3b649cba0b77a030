// The facts of a media file shown by the file information dialog: picture
// size, frame rate and video codec of the best video stream, and the count,
// codec, rate, bit rate and channels of the sound streams, with their texts.
#pragma once

#include <cstdint>
#include <string>

struct MediaFileInfo {
  int32_t width = 0, height = 0;
  double frameRate = 0;
  int32_t videoCodec = 0;  // the media information reader's video codec code
  int32_t audioStreams = 0;
  int32_t audioCodec = 0;  // 1..10 (GetAudioCodecName); 0 when not listed
  int32_t sampleRate = 0;
  int32_t bitRate = 0;
  uint8_t channels = 0;
};

// Whether the FFmpeg libraries could be loaded.
bool IsFFmpegComponentInstalled();
// False only when a reader opened without an input; the record is cleared
// first and stays zero where nothing could be read.
bool GetMediaFileInfo(MediaFileInfo& info, const char* path);
const char* GetVideoCodecName(int code);
// The index 1..10 of a sound codec (by the project's codec ids where it has
// them); 0 for any other.
int GetAudioCodecIndex(int avCodecId);
const char* GetAudioCodecName(int index);
// "<codec>, <rate> FPS" when the size is known; out unchanged otherwise.
void FormatVideoInfo(const MediaFileInfo& info, std::string& out);
// Appends " No audio stream", " <n> streams" or " <c> channel(s)(<codec>),
// <k> kHz[, <b> kbps]".
void FormatAudioInfo(const MediaFileInfo& info, std::string& out);
