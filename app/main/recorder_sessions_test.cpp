// Recorder sessions: ids only grow; removing takes every item of an id.
#include "app/main/recorder_sessions.h"

#include <gtest/gtest.h>

TEST(RecorderSessionsTest, IdsGrowAndRemovalTakesEveryItemOfAnId) {
  LRecorderSessionManager sessions;
  EXPECT_EQ(sessions.AddSession("KOVScreenCapture 0 0 10 10"), 1);
  EXPECT_EQ(sessions.AddSession(nullptr), 2);
  EXPECT_EQ(sessions.AddSession(""), 3);
  sessions.RemoveSession(2);
  EXPECT_FALSE(sessions.HasSession(2));
  // Ids are never given again, and removing an unknown id changes nothing.
  EXPECT_EQ(sessions.AddSession("x"), 4);
  sessions.RemoveSession(99);
  EXPECT_EQ(sessions.GetCount(), 3u);
  EXPECT_TRUE(sessions.HasSession(1) && sessions.HasSession(3) && sessions.HasSession(4));
  LRecorderSessionManager other;
  EXPECT_EQ(other.AddSession("y"), 1);
}
