// A 3GP recording with sound, made by the program itself: the screen of the
// test X server in a small rectangle with the sound server's 440 Hz sine
// input. libavcodec has no AMR narrow-band encoder, so the sound goes
// through the AMR encoder component the program ships; the file is read
// back with ffprobe and ffmpeg's own AMR decoder.
// test-labels: x11 pulse ffmpeg
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/main/main_window_test_support.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

std::string Trim(std::string s) {
  s.erase(s.find_last_not_of("\n ") + 1);
  return s;
}

bool WaitForPath(const std::string& path, double limit) {
  struct stat st;
  return WaitFor(limit, [&] { return stat(path.c_str(), &st) == 0; });
}

double Rms(const int16_t* s, size_t from, size_t count) {
  double sum = 0;
  for (size_t i = from; i < from + count; ++i) sum += double(s[i]) * s[i];
  return std::sqrt(sum / double(count));
}

TEST(Program3gpTest, ARecordingWithTheMicrophoneHasAmrSoundToItsEnd) {
  const std::string home = PrepareTestHome("movra-3gp");
  setenv("MOVRA_MESSAGE_BOXES", "fail", 1);
  // A rectangle of one of H.263's picture sizes, the encoder's size.
  StoreRecordingPresets({{"ScreenCaptureRight", "376"}, {"ScreenCaptureBottom", "344"}});
  ASSERT_TRUE(LUserSettingSetString("ScreenVideoSettings", "Format", ".3gp"));
  ASSERT_TRUE(LUserSettingSetString("ScreenVideoSettings", "3GP_Width", "176"));
  ASSERT_TRUE(LUserSettingSetString("ScreenVideoSettings", "3GP_Height", "144"));
  const std::string file = home + "/Videos/Movra/Untitled 1.3gp";

  pid_t program = StartProgram({"-record"});
  ASSERT_TRUE(WaitForPath(file, 60)) << "the recording did not start";
  RecordFor(4.0);
  EXPECT_EQ(RunLaterStart("-stop"), 0);
  EXPECT_EQ(RunLaterStart("-exit"), 0);
  ASSERT_EQ(WaitProgramExit(program, 60), 0) << "the program did not end well";
  ASSERT_TRUE(IsRecordingLogged(home, file)) << "the recording was not completed";

  EXPECT_EQ(Trim(ReadCommand("ffprobe -v error -show_entries format=format_name -of default=nw=1:nk=1 '" + file + "'")),
            "mov,mp4,m4a,3gp,3g2,mj2");
  EXPECT_EQ(Trim(ReadCommand("ffprobe -v error -select_streams a -show_entries stream=codec_name,sample_rate,channels "
                             "-of csv=p=0 '" + file + "'")),
            "amr_nb,8000,1");
  // ffmpeg's own decoder: nothing to complain about, the tone all along.
  int status = -1;
  const std::string complaints = ReadCommand("ffmpeg -v error -i '" + file + "' -f null - 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(complaints, "");
  const std::string pcm = ReadCommand("ffmpeg -v error -i '" + file + "' -vn -ac 1 -ar 8000 -f s16le -");
  const size_t samples = pcm.size() / 2;
  ASSERT_GE(samples, size_t(8000 * 3)) << "less than 3 s of sound";
  const int16_t* s = reinterpret_cast<const int16_t*>(pcm.data());
  EXPECT_NEAR(PeakFrequency(s, samples / 2 - 4000, 8000), 440, 2);
  EXPECT_NEAR(PeakFrequency(s, samples - 8000, 8000), 440, 2) << "the tone is not heard to the end";
  // Sound in the last quarter second, not silence padded on.
  EXPECT_GT(Rms(s, samples - 2000, 2000), 300);
  const double video = std::stod("0" + Trim(ReadCommand("ffprobe -v error -select_streams v -show_entries "
                                                        "stream=duration -of csv=p=0 '" + file + "'")));
  EXPECT_NEAR(double(samples) / 8000, video, 0.5);
}

}  // namespace
