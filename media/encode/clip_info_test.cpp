/*
 * Checks the clip information as bytes in memory and as a stored file. The in-memory cases read
 * fields at fixed offsets, so a layout change breaks them even where the values stay right. The
 * file case overwrites longer content and compares text printed by a Python script, which needs a
 * working directory containing testdata. It then provokes a lock conflict and a failed open.
 */
#include "media/encode/clip_info.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(ClipInfo, LayoutRules) {
  LClipInfoInput in;
  in.sourcePackets = 1024;
  in.startOffset = 54000000;
  in.lastPesTime = 54000000 + 900000;  // 10 s
  in.largestPts = in.lastPesTime;
  std::vector<uint8_t> b = LClipInfoBuild(in);
  ASSERT_EQ(b.size(), 336u);
  EXPECT_EQ(memcmp(b.data(), "HDMV0100", 8), 0);
  EXPECT_EQ((b[20] << 24) | (b[21] << 16) | (b[22] << 8) | b[23], 332);  // no key frame
  // 1024 packets x 192 bytes / 10 s is 19660.8, cut to 19660.
  EXPECT_EQ((b[52] << 24) | (b[53] << 16) | (b[54] << 8) | b[55], 19660);
  struct {
    double rate;
    uint8_t byte;
  } rates[] = {{25.0, 0x43}, {24000.0 / 1001.0, 0x61}, {30.0, 0x40}, {30000.0 / 1001.0, 0x44}, {15.0, 0x60}};
  for (auto& r : rates) {
    in.frameRate = r.rate;
    // ProgramInfo starts at 246; 4 length bytes, 10 fixed bytes and 4 of the video stream's lead
    // to the rate byte. Its high half is 4 from 25 fps up, otherwise 6.
    EXPECT_EQ(LClipInfoBuild(in)[246 + 14 + 4], r.byte) << r.rate;
  }
  // One key frame is kept; of several the first is left out.
  in.keyFrames = {{54000000, 0}};
  b = LClipInfoBuild(in);
  EXPECT_EQ(b.size(), 336u + 8 + 4);
  // The two frames kept share coarse PTS 103, with fine values 1105 and 1189 and rising packet
  // numbers, so one 8-byte coarse entry serves two 4-byte fine ones.
  in.keyFrames = {{54000000, 0}, {54000000 + 3600 * 12, 100}, {54000000 + 3600 * 24, 200}};
  b = LClipInfoBuild(in);
  EXPECT_EQ(b.size(), 336u + 8 + 8);
}

namespace {

uint32_t BE32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

}  // namespace

TEST(ClipInfo, CoarseEntriesWhereFineValuesWrap) {
  LClipInfoInput in;
  in.sourcePackets = 0x30000;
  // P in 90 kHz: fine PTS is bits 9..19, coarse bits 19..32. Entries 1..4
  // (entry 0 is left out): rising, fine PTS wraps (new coarse), SPN fine
  // wraps past 0x1FFFF (new coarse), rising.
  int64_t base = int64_t(3) << 19;
  // The kept entries have fine PTS 1025, 0, 2, 4 and fine SPN 10, 20, 5, 16, so runs start at fine
  // indexes 0, 1 and 2.
  in.keyFrames = {{base, 0},
                  {base + 512, 10},
                  {base + (int64_t(1) << 19), 20},
                  {base + (int64_t(1) << 19) + 1024, 0x20005},
                  {base + (int64_t(1) << 19) + 2048, 0x20010}};
  std::vector<uint8_t> b = LClipInfoBuild(in);
  size_t cpi = BE32(b, 16);
  ASSERT_EQ(cpi, 308u);
  uint64_t packed = (uint64_t((b[cpi + 10] << 8) | b[cpi + 11]) << 32) | BE32(b, cpi + 12);
  EXPECT_EQ((packed >> 34) & 0xF, 1u);     // EP stream type
  EXPECT_EQ((packed >> 18) & 0xFFFF, 3u);  // coarse entries
  EXPECT_EQ(packed & 0x3FFFF, 4u);         // fine entries
  // The stored offset 14 counts from cpi + 6, giving 328.
  size_t ep = cpi + 6 + BE32(b, cpi + 16);
  EXPECT_EQ(BE32(b, ep), 4u + 8 * 3);
  uint32_t refs[3] = {BE32(b, ep + 4) >> 14, BE32(b, ep + 12) >> 14, BE32(b, ep + 20) >> 14};
  EXPECT_EQ(refs[0], 0u);
  EXPECT_EQ(refs[1], 1u);
  EXPECT_EQ(refs[2], 2u);
  EXPECT_EQ(BE32(b, ep + 24), 0x20005u);  // full SPN in the coarse entry
  // The fine table follows a 4-byte offset and 24 bytes of coarse entries; 8 more bytes reach its
  // third entry, whose SPN part is 5.
  EXPECT_EQ(BE32(b, ep + 4 + 24 + 8) & 0x1FFFF, 0x20005u & 0x1FFFF);
}

TEST(ClipInfo, WrittenFileReadsBackAndLockIsHonoured) {
  char dir[] = "/tmp/movra-clpi-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string m2ts = std::string(dir) + "/00001.m2ts";
  char path[260];
  LClipInfoMakePath(path, m2ts.c_str());
  EXPECT_EQ(std::string(path), std::string(dir) + "/00001.clpi");
  LClipInfoInput in;
  in.sourcePackets = 2048;
  in.startOffset = 54000000;
  in.lastPesTime = 54000000 + 450000;
  in.largestPts = 54000000 + 441000;
  in.frameRate = 25.0;
  in.wideScreen = false;
  in.keyFrames = {{54000000, 0}, {54000000 + 43200, 700}};
  // Old content is replaced.
  FILE* f = fopen(path, "w");
  // Longer than the 348 bytes expected below, so leftovers would show in the size.
  fputs(std::string(5000, 'x').c_str(), f);
  fclose(f);
  char error[256];
  ASSERT_TRUE(LClipInfoWrite(path, in, error)) << error;
  std::string out;
  {
    std::string cmd = std::string("/usr/bin/python3 testdata/clpi_read.py ") + path;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0);
  }
  EXPECT_NE(out.find("\"errors\": []"), std::string::npos) << out;
  EXPECT_NE(out.find("\"size\": 348"), std::string::npos) << out;
  EXPECT_NE(out.find("\"ts_recording_rate\": 78643"), std::string::npos) << out;  // 2048 x 192 / 5 s
  EXPECT_NE(out.find("\"source_packets\": 2048"), std::string::npos) << out;
  EXPECT_NE(out.find("\"presentation_start\": 27000000, \"presentation_end\": 27243000"), std::string::npos) << out;
  // 67 is 0x43 for 25 fps; 32 is 0x20 for a picture that is not wide.
  EXPECT_NE(out.find("\"b1\": 67, \"b2\": 32"), std::string::npos) << out;
  EXPECT_NE(out.find("\"coarse\": [{\"fine_ref\": 0, \"pts_coarse\": 103, \"spn\": 700}]"), std::string::npos) << out;

  // Another process holding the file exclusively: nothing is written and that is said.
  int fd = open(path, O_RDWR);
  ASSERT_GE(fd, 0);
  pid_t pid = fork();
  if (pid == 0) {
    // The lock belongs to the open file description that parent and child share. LClipInfoWrite
    // opens the path anew, so its own lock request conflicts.
    flock(fd, LOCK_EX);
    sleep(3);
    _exit(0);
  }
  // Gives the child time to lock; its 3 s sleep outlasts this pause plus the 1 s lock time-out.
  usleep(200000);
  EXPECT_FALSE(LClipInfoWrite(path, in, error));
  EXPECT_NE(std::string(error).find("in use"), std::string::npos) << error;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(fd);
  EXPECT_FALSE(LClipInfoWrite((std::string(dir) + "/missing/x.clpi").c_str(), in, error));
  EXPECT_NE(std::string(error).find("cannot be opened"), std::string::npos) << error;
  unlink(path);
  rmdir(dir);
}
