// What the benchmarks that run the program itself share: a private home with
// the settings of a first user who answered the one-time prompts, recording
// the whole 1920 x 1080 screen at 30 frames a second, and child processes.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "bench/bench_process.h"
#include "core/settings/settings.h"

namespace movra_bench {

// Makes a private folder under /tmp the home (and XDG folders) of this
// process and of the programs it starts, with the recording presets stored:
// the folder, or "" when it cannot be made.
inline std::string PrepareProgramHome(const char* stem) {
  std::string pattern = std::string("/tmp/") + stem + "-XXXXXX";
  if (!mkdtemp(pattern.data())) return "";
  const std::string home = pattern;
  setenv("HOME", home.c_str(), 1);
  const struct {
    const char* variable;
    const char* folder;
  } folders[] = {{"XDG_CONFIG_HOME", ".config"}, {"XDG_DATA_HOME", ".local/share"}, {"XDG_CACHE_HOME", ".cache"},
                 {"XDG_VIDEOS_DIR", "Videos"},   {"XDG_PICTURES_DIR", "Pictures"},  {"XDG_RUNTIME_DIR", "run"}};
  for (const auto& f : folders) {
    const std::string path = home + "/" + f.folder;
    mkdir(path.c_str(), 0700);
    setenv(f.variable, path.c_str(), 1);
  }
  setenv("MOVRA_SECRET_SERVICE", "0", 1);
  LSettingSetDomain(kLSettingApplicationDomain);
  const struct {
    const char* key;
    const char* value;
  } presets[] = {{"WarnGameCapture", "0"},       {"WarnMinimizingMovra", "0"},   {"WarnShortMovie", "1"},
                 {"CaptureMode", "0"},           {"DisplayCountdownTimer", "0"}, {"ScreenCaptureFPS", "30"},
                 {"ScreenCaptureLeft", "0"},     {"ScreenCaptureTop", "0"},      {"ScreenCaptureRight", "1920"},
                 {"ScreenCaptureBottom", "1080"}};
  for (const auto& p : presets)
    if (!LUserSettingSetString("Settings", p.key, p.value)) return "";
  const std::string videos = home + "/Videos/Movra";
  if (!LUserSettingSetString("FindPlay", "DefaultRecordFolder", videos.c_str())) return "";
  // Past the ninth start, whose exit asks for a rating (one of the one-time
  // prompts): rounds of starts and exits never wait on it.
  if (!LUserSettingSetString("Settings", "Runs", "20")) return "";
  mkdir((home + "/Videos").c_str(), 0700);
  mkdir(videos.c_str(), 0700);
  return home;
}

}  // namespace movra_bench
