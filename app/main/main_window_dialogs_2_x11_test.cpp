// The windows the menu bar opens, share 2 of 3 (see dialog_walk_test_support.h).
// test-labels: x11 pulse
#include <gtest/gtest.h>

#include "app/main/dialog_walk_test_support.h"

TEST(MenuWindowsTest, ShareFitsTheScreenAndItsContents) { movra_dialog_walk::WalkMenuItems("movra-dialogs-2", 1, 3); }
