// test-labels: x11
// Clipboard text exchanged with another X client (xclip).
#include <gtest/gtest.h>

#include "gui/window/clipboard.h"
#include "gui/window/window_test_app.h"

TEST(ClipboardX11, OtherProgramsReadOurTextAndWeReadTheirs) {
  LTestApp("xcb");
  LClipboardSetText(u"héllo wörld");
  EXPECT_EQ(LTestRunXclip({"-selection", "clipboard", "-o"}), QByteArray("h\xC3\xA9llo w\xC3\xB6rld"));

  // xclip keeps serving the selection from the background.
  LTestRunXclip({"-selection", "clipboard", "-i"}, QByteArray("caf\xC3\xA9 \xE2\x82\xAC"));
  LStringLongTemplate<char16_t> text;
  EXPECT_TRUE(LTestRunUntil([&] { return LClipboardGetText(text) && std::u16string(text.data) == u"café €"; }));
  // Taking the clipboard back ends the background xclip.
  LClipboardSetText("");
}
