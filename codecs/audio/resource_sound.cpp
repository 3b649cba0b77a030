#include "codecs/audio/resource_sound.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "codecs/audio/wav_file.h"
#include "core/os/os_utils.h"
#include "core/threads/main_queue.h"
#include "media/sound/sound_limiter.h"
#include "media/sound/sound_player_llca.h"

#ifndef MOVRA_SOURCE_SOUND_DIR
#define MOVRA_SOURCE_SOUND_DIR ""
#endif

namespace {

std::mutex g_lock;
std::string g_folder;
std::function<void(const std::function<bool()>&)> g_mainWait;

bool IsFolder(const char* path) {
  struct stat st;
  return path[0] && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Plays the source to the default output and waits (through job, which may
// end it early) until the sound server has taken all of it.
bool PlaySource(LSoundSource source, LProcessInterface* job) {
  if (source->GetError() != LSoundErrorNone) return false;
  if (source->GetPeakBound() > kLSoundPCM16Bound) LSoundSourceLimitAmplitude(kLSoundPCM16Bound).Apply(source, source);
  LSignalObject data, quit;
  LSoundPlayerLLCA player(&data, &quit);
  if (!player.Open(source, 0, nullptr)) return false;
  auto remaining = [&] { return source->GetLength() - source->GetPosition(); };
  while (player.HasRoom() && remaining() > 0) player.Fill(remaining());
  data.Signal();
  player.StartOrPause();
  if (!(player.GetState() & LSoundPlayerStatePlaying)) {
    player.Stop();
    return false;
  }
  const LSignalObjectRef consumed = player.GetRing().GetConsumedSignal().Ref();
  while (!(job && job->IsToStop()) && (remaining() > 0 || player.GetRing().GetBufferedFrames() > 0)) {
    // Reset before looking, so that a take after the look ends the wait.
    consumed.Reset();
    if (remaining() > 0 && player.HasRoom()) {
      player.Fill(remaining());
      continue;
    }
    if (job)
      job->ProcessWaitSignal(consumed, 100);
    else
      (void)consumed.WaitSignal(100);
  }
  // The server still holds about one buffer of the end (some 100 ms).
  if (job)
    job->ProcessWait(200);
  else
    usleep(200000);
  player.Stop();
  return true;
}

// Plays on a thread of its own while the main thread keeps its events going.
class PlayOnThread : public LThread {
 public:
  explicit PlayOnThread(std::string path) : LThread("LPlayResourceSound"), m_path(std::move(path)) {}
  ~PlayOnThread() override { StopAndWait(); }
  std::atomic<bool> done{false};
  std::atomic<bool> played{false};

 protected:
  void ThreadProc() override {
    LSoundSource source;
    OpenWavSoundSource(source, m_path.c_str());
    played = PlaySource(source, this);
    done = true;
  }

 private:
  std::string m_path;
};

}  // namespace

void LSetResourceSoundFolder(const char* folder) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_folder = folder ? folder : "";
}

void LGetResourceSoundFolder(char* out, unsigned long size) {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_folder.empty()) {
      snprintf(out, size, "%s", g_folder.c_str());
      return;
    }
  }
  char resources[1024] = {};
  LGetInstalledApplicationResourcesFolder(resources, sizeof resources);
  std::string installed = std::string(resources) + "/wav";
  snprintf(out, size, "%s", resources[0] && IsFolder(installed.c_str()) ? installed.c_str() : MOVRA_SOURCE_SOUND_DIR);
}

void LSetResourceSoundMainThreadWait(std::function<void(const std::function<bool()>& done)> wait) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_mainWait = std::move(wait);
}

bool LPlayResourceSoundFile(const char* path) {
  struct stat st;
  if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::function<void(const std::function<bool()>&)> wait;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    wait = g_mainWait;
  }
  LMainQueue* queue = LGetCurrentMainQueue();
  if (wait && queue && queue->IsQueueThread()) {
    PlayOnThread player(path);
    if (!player.Start(LThreadPriorityNormal)) return false;
    wait([&] { return player.done.load(); });
    player.StopAndWait();
    return player.played.load();
  }
  LSoundSource source;
  OpenWavSoundSource(source, path);
  return PlaySource(source, nullptr);
}

bool LPlayResourceSoundByName(const char* name) {
  // A name is one file of the folder, never a path out of it.
  if (!name || !*name || strchr(name, '/') || !strcmp(name, ".") || !strcmp(name, "..")) return false;
  char folder[1024];
  LGetResourceSoundFolder(folder, sizeof folder);
  if (!folder[0]) return false;
  return LPlayResourceSoundFile((std::string(folder) + "/" + name + ".wav").c_str());
}

bool LPlayResourceSound(int id) {
  char name[32];
  snprintf(name, sizeof name, "%d", id);
  return LPlayResourceSoundByName(name);
}

bool LPlayResourceSoundThread::Play(int id) {
  if (IsRunning()) return false;
  // The former run has ended: collect it before starting again.
  Join();
  m_id = id;
  return Start(LThreadPriorityLow);
}

void LPlayResourceSoundThread::ThreadProc() {
  char name[32];
  snprintf(name, sizeof name, "%d", m_id);
  char folder[1024];
  LGetResourceSoundFolder(folder, sizeof folder);
  if (!folder[0]) return;
  LSoundSource source;
  OpenWavSoundSource(source, (std::string(folder) + "/" + name + ".wav").c_str());
  (void)PlaySource(source, this);  // a sound that cannot be played ends the run
}
