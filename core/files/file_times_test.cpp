/*
 * Checks the file time lookup on a temporary file whose modification time is set far back, so the
 * two possible sources give clearly different answers.
 */
#include "core/files/file_times.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <ctime>

#include "core/testing/test_support.h"

TEST(FileTimes, BirthTimeOrTheModificationTime) {
  const std::string folder = movra_testing::MakeTempFolder("movra-file-times");
  const std::string path = folder + "/clip.mp4";
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  const time_t made = time(nullptr);
  // The modification time moved far into the past.
  struct utimbuf past {};
  past.actime = past.modtime = 1000000000;
  // utime moves only the access and modification times; a birth time stays at the moment of
  // creation.
  ASSERT_EQ(utime(path.c_str(), &past), 0);

  LFileTime t;
  ASSERT_TRUE(LGetFileCreationTime(path.c_str(), &t));
  if (t.isBirthTime) {
    EXPECT_GE(t.seconds, made - 60);
    EXPECT_LE(t.seconds, made + 60);
  } else {
    EXPECT_EQ(t.seconds, 1000000000);
  }
  // Where no birth time is kept, the date is the modification time.
  LFileTimesIgnoreBirthTime(true);
  ASSERT_TRUE(LGetFileCreationTime(path.c_str(), &t));
  // The flag is shared by the whole process, so it is cleared for later lookups.
  LFileTimesIgnoreBirthTime(false);
  EXPECT_FALSE(t.isBirthTime);
  EXPECT_EQ(t.seconds, 1000000000);

  EXPECT_FALSE(LGetFileCreationTime((folder + "/missing").c_str(), &t));
  EXPECT_FALSE(LGetFileCreationTime("", &t));
  movra_testing::RemoveTree(folder);
}
