/*
 * Decodes audio by running helper programs as child processes. The stream decoders keep one child
 * with a pipe each way: Write feeds it, Read collects the result, and a failed transfer closes
 * both pipes, after which IsOpen is false. The file decoders run a component to its end on a path
 * or on a temporary copy and remove the output unless the result is 0. LReportSoundFileOpenError
 * turns a failed open into a text for the job.
 */
#include "codecs/audio/component_decoders.h"

#include <fcntl.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/files/output_file.h"
#include "codecs/audio/byte_order.h"
#include "codecs/audio/sound_file.h"
#include "codecs/audio/wav_file.h"
#include "core/files/file.h"
#include "core/threads/process_interface.h"

namespace {

constexpr uint8_t kAmrMagic[6] = {'#', '!', 'A', 'M', 'R', '\n'};
// Where the texts send the user for the formats and codecs we read.
constexpr const char* kFormatsPage = "https://movra.org/formats";
constexpr const char* kCodecsPage = "https://movra.org/codecs";

// A new empty file from "0XXXXXX" plus ext in the temporary folder, mode
// 0666; empty when none could be made.
std::string MakeTempFile(const char* ext) {
  // mkstemps replaces the six X characters in place, so path holds the real name afterwards; it
  // needs the length of ext to find them. It creates the file with mode 0600, hence the fchmod.
  // Only the name is kept, and the caller has to delete the file.
  char folder[260];
  LFile::GetTempFolder(folder);
  std::string path = std::string(folder) + "/0XXXXXX" + ext;
  const int fd = mkstemps(path.data(), int(strlen(ext)));
  if (fd < 0) return {};
  fchmod(fd, 0666);
  close(fd);
  return path;
}

bool CopyFile(const char* from, const std::string& to) {
  const int in = LOpenNamedFileForReading(from);
  if (in < 0) return false;
  // No O_CREAT: the target was already made by MakeTempFile.
  const int out = LOpenOutputFile(to.c_str(), O_WRONLY | O_TRUNC, 0);
  bool ok = out >= 0;
  uint8_t block[65536];
  for (int64_t n; ok && (n = LReadFully(in, block, sizeof block)) > 0;) ok = LWriteFully(out, block, n);
  close(in);
  if (out >= 0) close(out);
  return ok;
}

// The decoders that copy their source first and write next to the copy.
int DecodeCopy(LProcessInterface* job, LDecodePaths& paths, const char* component, const char* title, const char* ext,
               bool dashW) {
  // With a job a missing component may be installed; without one it is only looked up.
  const std::string path = job ? LComponentGetPathOrInstall(*job, component) : LComponentGetPath(component);
  if (path.empty() || !LComponentPathFits(paths.source)) return 2;
  const std::string copy = MakeTempFile(ext);
  if (copy.empty()) return 2;
  // The suffix is swapped for ".wav": "0aB3dEf.voc" gives "0aB3dEf.wav". With an empty ext nothing
  // is cut and ".wav" is appended.
  std::string output = copy.substr(0, copy.size() - strlen(ext)) + ".wav";
  // The length has to be tested before the strcpy below, since paths.output is a fixed array.
  if (!CopyFile(paths.source, copy) || output.size() > kLComponentMaxPath) {
    unlink(copy.c_str());
    return 2;
  }
  strcpy(paths.output, output.c_str());
  std::vector<std::string> argv = {path};
  if (dashW) argv.push_back("-w");
  argv.push_back(copy);
  // The component is given only the copy's name, so the output name worked out above must match
  // the one it writes beside the copy.
  const int result = LRunComponent(job, title, paths.source, argv);
  // The copy goes whatever the result. The output stays only after 0, and then it belongs to the
  // caller.
  unlink(copy.c_str());
  if (result != 0) unlink(output.c_str());
  return result;
}

}  // namespace

// The component's path is put in front as argv[0], so callers pass only the arguments that follow
// it.
bool LCodecComponentDecoder::Start(const char* component, std::vector<std::string> arguments) {
  const std::string path = LComponentGetPath(component);
  if (path.empty()) return false;
  arguments.insert(arguments.begin(), path);
  return m_child.Start(arguments, LChildProcess::PipeInput | LChildProcess::PipeOutput);
}

// IsOpen tests the read end, so closing it is what marks the decoder as finished; closing the
// input as well stops later Writes.
void LCodecComponentDecoder::Close() {
  m_child.CloseInput();
  m_child.CloseOutput();
}

LAMRComponentDecoder::LAMRComponentDecoder(bool& failed) {
  m_rate = 8000;
  m_channels = 1;
  failed = !Start("amrdec2", {"-x", "-", "-"});
}

// Bits 3 to 6 of a frame's first byte select its size, which the table gives without that byte.
// For 0x3C the index is 7, so the step is 1 + 31 = 32 bytes and 64 such bytes are 2 frames. Types
// of size 0 still advance by one byte, so the loop ends. A frame cut off at the end is counted
// too.
int LAMRComponentDecoder::CountFrames(const uint8_t* data, size_t length) {
  static const int kSizes[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 0, 0, 0, 0, 0, 0, 0};
  int frames = 0;
  for (size_t at = 0; at < length; frames++) at += 1 + size_t(kSizes[(data[at] >> 3) & 15]);
  return frames;
}

void LAMRComponentDecoder::Write(const void* data, size_t length) {
  if (m_child.GetWriteFd() < 0) return;
  bool ok = true;
  if (!m_headerSent) {
    ok = m_child.Write(kAmrMagic, sizeof kAmrMagic);
    m_headerSent = true;
  }
  // The count is replaced, not added to, so the frames of one Write have to be Read before the
  // next Write.
  m_frames = CountFrames(static_cast<const uint8_t*>(data), length);
  if (!ok || (length > 0 && !m_child.Write(data, length))) Close();
}

// Blocks until the child has delivered 320 bytes (160 samples) for each frame of the last Write,
// so buffer must hold that many. A short frame is still included in the total, and Close then ends
// the loop through IsOpen. Clearing m_frames makes a second Read return 0 instead of waiting for
// audio that was never requested.
size_t LAMRComponentDecoder::Read(void* buffer) {
  size_t total = 0;
  for (int f = 0; f < m_frames && IsOpen(); f++) {
    const size_t got = m_child.ReadFully(static_cast<uint8_t*>(buffer) + total, 320);
    total += got;
    if (got != 320) Close();
  }
  m_frames = 0;
  return total;
}

// An empty packet is not sent at all. The length goes first, high byte first: 300 is sent as 00 00
// 01 2C.
void LPacketComponentDecoder::Write(const void* data, size_t length) {
  if (length == 0 || m_child.GetWriteFd() < 0) return;
  uint8_t size[4];
  LStore32BE(size, uint32_t(length));
  if (!m_child.Write(size, 4) || !m_child.Write(data, length)) Close();
}

// Waits for one whole packet. The child chooses the length, so buffer must have room for
// kMaxPacket, 1048576 bytes. A short read or a larger length closes the decoder, because the start
// of the next packet can no longer be found.
size_t LPacketComponentDecoder::Read(void* buffer) {
  if (!IsOpen()) return 0;
  uint8_t size[4];
  if (m_child.ReadFully(size, 4) != 4) {
    Close();
    return 0;
  }
  const uint32_t length = LLoad32BE(size);
  // A length beyond the caller's block is a broken component.
  if (length > kMaxPacket || m_child.ReadFully(buffer, length) != length) {
    Close();
    return 0;
  }
  return length;
}

LAACComponentDecoder::LAACComponentDecoder(int objectType, int sampleRate, bool& failed) {
  m_rate = sampleRate;
  m_channels = 2;
  failed = !Start("aacdec3", {"-s", std::to_string(sampleRate), "-l", std::to_string(objectType), "-d", "-w", "-"});
  if (!failed) {
    // A component that answers before it was asked is not a decoder.
    struct pollfd p = {m_child.GetReadFd(), POLLIN, 0};
    // A timeout of 0 only looks and does not wait. poll also reports a hang-up that was not asked
    // for, so a child that has already exited is rejected here too.
    if (poll(&p, 1, 0) > 0) {
      m_child.Kill();
      failed = true;
    }
  }
}

LAC3ComponentDecoder::LAC3ComponentDecoder(int sampleRate, bool& failed) {
  m_rate = sampleRate;
  m_channels = 2;
  failed = !Start("a52dec3", {"-o", "raw"});
}

int LDecodeQCPToWav(LProcessInterface* job, LDecodePaths& paths) {
  return DecodeCopy(job, paths, "qcpdec", "Decoding QCP File", "", false);
}

int LDecodeRCAVocToWav(LProcessInterface* job, LDecodePaths& paths) {
  return DecodeCopy(job, paths, "devoc", "Decoding RCA VOC file", ".voc", true);
}

// Unlike the copying decoders, this one reads the source in place, writes to the name the caller
// put in paths.output, and never installs a missing component.
int LDecodeAMRToWav(LProcessInterface* job, LDecodePaths& paths) {
  const std::string path = LComponentGetPath("amrdec3x64");
  if (path.empty() || !LComponentPathFits(paths.source) || !LComponentPathFits(paths.output)) return 2;
  const int result = LRunComponent(job, "Decoding AMR file", paths.source, {path, paths.source, paths.output});
  if (result != 0) unlink(paths.output);
  return result;
}

int LReportSoundFileOpenError(LProcessInterface* job, const LSoundSource* source, const char* path,
                              const char* decodedPath) {
  if (!job) return 0;
  // What the name leads to, when that is why: a named pipe, a device, ...
  if (const std::string refusal = LNamedFileRefusalText(path); !refusal.empty()) {
    job->SetError(refusal.c_str());
    return 0;
  }
  // A missing source counts as error 1, which gets the general text.
  const unsigned code = source ? source->Get()->GetError() : 1;
  char ext[260];
  LFile::_GetFileExtensionFromPath(ext, path);
  auto is = [&](std::initializer_list<const char*> list) {
    for (const char* e : list)
      if (strcasecmp(ext, e) == 0) return true;
    return false;
  };
  auto codecText = [&](const char* file, const char* tail) {
    char name[260];
    LWavFormatInfo().GetFormatName(name, file);
    return std::string("Cannot open the file \"") + path + "\" because the required codec (\"" + name +
           "\") is not installed. See " + kFormatsPage + " " + tail;
  };
  std::string text;
  // This text by code is the default. The chain by extension further down may replace it: an
  // ".mp3" gets its own text even with code 4.
  if (code == 4)
    text = std::string("Cannot open the file \"") + path + "\". Check it exists and you have read access.";
  else if (code == 3)
    text = std::string("Cannot open the file \"") + path + "\" because it is corrupt.";
  else
    text = "Error: " + std::to_string(code) + ". Cannot open the file \"" + path +
           "\". It is possible the file format is not supported by Movra. The formats it reads are listed at " +
           kFormatsPage + ".";
  const bool decoded = is({".oga", ".ogg", ".flac", ".wma", ".wmv", ".act", ".rec", ".rcd", ".shn", ".mpc"});
  // Tested ahead of the extensions, so a rate change is reported as such for every format.
  if (code == LSoundErrorRateChanges) {
    text = std::string("Cannot open the file \"") + path +
           "\" because its sample rate changes within the stream, which Movra cannot play at one rate.";
  } else if (is({".wav"}) && code == 5) {
    char name[260];
    LWavFormatInfo().GetFormatName(name, path);
    text = std::string("Cannot open the file \"") + path + "\" because the required codec (\"" + name +
           "\") is not installed. See " + kCodecsPage +
           (strcmp(name, "Microsoft Unknown Wave Format") == 0
                ? std::string(".")
                : std::string(" to find out if this codec is supported in this product on Linux."));
  } else if (is({".mp3"})) {
    text = std::string("Cannot open the file \"") + path +
           "\". It is possibly either corrupt or not a true layer-3 MPEG file.";
  } else if (is({".cda"})) {
    text = "Error: " + std::to_string(code) + ". Cannot open the file \"" + path +
           "\". Please check your CD for scratches, or if the CD player is still working.";
  } else if (is({".mid", ".midi", ".smf"})) {
    text = "Unable to decode MIDI file.";
  } else if (is({".dct"}) && code == 6) {
    text = std::string("Cannot open the file \"") + path +
           "\" because it is encrypted.\r\n\r\nEncrypted dictations open with the dictation player of their "
           "maker, with the key they were made with.";
    // At most 259 characters are kept, so a long path costs the end of the text.
    text = text.substr(0, 259);
  } else if ((is({".dct"}) || decoded) && code == 5) {
    text =
        codecText(decodedPath ? decodedPath : "", "to find out if this codec is supported in this product on Linux.");
  } else if (decoded) {
    // The folder named is the one of the decoded file, where the decoder writes, not the one of
    // the source.
    char folder[260] = {};
    LFile::_GetFolderFromPath(folder, decodedPath ? decodedPath : "");
    text = std::string("The decoder process failed when decompressing the file \"") + path +
           "\" to wave format. It is possible your logon account does not have write access to the folder \"" + folder +
           "\"";
  } else if (is({".aac", ".m4a", ".mp4", ".amr"})) {
    text = std::string("The FFmpeg libraries were unable to decode the file \"") + path +
           "\". Please open the file in a media player and verify it plays correctly.";
  } else if (is({".dss", ".msv", ".dvf"})) {
    text = std::string("Cannot open the file \"") + path + "\" because this format is not supported on Linux.";
  }
  job->SetError(text.c_str());
  return 0;
}
