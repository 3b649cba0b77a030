// What the trim tests share: movies of the indexed kinds made by FFmpeg's
// command-line tool, red, green, blue and white for one second each at 25
// pictures a second in one long group of pictures with B pictures (a reader
// that cannot place these files by time lands on the key picture or on
// none), grainy so that each picture starts a packet of its own (with its
// byte position) in a program stream, as those of cameras and discs do;
// and the colour in the middle of a B,G,R,A picture.
#pragma once

#include <cstdint>
#include <string>

#include "core/testing/test_support.h"
#include "media/image/image_buffer.h"

namespace movra_trim_testing {

struct IndexedKind {
  const char* name;   // the file name, whose extension makes it indexed
  const char* codec;  // FFmpeg's output options
};
inline constexpr IndexedKind kIndexedKinds[] = {{"clip.m2ts", "-c:v libx264 -pix_fmt yuv420p -bf 2 -f mpegts"},
                                                {"clip.mpg", "-c:v mpeg2video -q:v 4 -bf 2 -f mpeg"}};

// Makes the four-second movie at path; FFmpeg's messages when it failed,
// else empty.
inline std::string MakeColourSeconds(const std::string& path, const IndexedKind& kind) {
  int status = 0;
  const std::string out = movra_testing::ReadCommand(
      "ffmpeg -nostdin -v error -f lavfi -i color=red:s=320x240:r=25:d=1 -f lavfi -i color=lime:s=320x240:r=25:d=1 "
      "-f lavfi -i color=blue:s=320x240:r=25:d=1 -f lavfi -i color=white:s=320x240:r=25:d=1 "
      "-filter_complex '[0][1][2][3]concat=n=4,noise=alls=12:allf=t' -g 100 " +
          std::string(kind.codec) + " -y '" + path + "' 2>&1",
      &status);
  return status == 0 ? "" : out.empty() ? "ffmpeg failed" : out;
}

// The colour presented at ms in those movies.
inline const char* ColourAt(int64_t ms) {
  static const char* const kColours[] = {"red", "green", "blue", "white"};
  return kColours[ms / 1000 > 3 ? 3 : ms < 0 ? 0 : ms / 1000];
}

// "red", "green", "blue", "white" or "other" in the middle of a B,G,R,A
// picture; empty when it has none.
inline std::string MiddleColour(const LImageBuffer& image) {
  if (!image.IsValid() || image.GetFormat().GetPixelFormat() != kLPixelFormatBGRA32) return "";
  const uint8_t* p = image.GetData() + uint64_t(image.GetHeight() / 2) * image.GetStride() + image.GetWidth() / 2 * 4;
  const int b = p[0], g = p[1], r = p[2];
  if (r > 200 && g > 200 && b > 200) return "white";
  if (r > 200 && g < 60 && b < 60) return "red";
  if (g > 100 && r < 60 && b < 60) return "green";
  if (b > 200 && r < 60 && g < 60) return "blue";
  return "other";
}

}  // namespace movra_trim_testing
