/*
 * Checks how messages and commands reach windows, both from the main thread and from worker
 * threads. Receiver stores what a window's message handler is given, CommandWindow stores commands
 * and can act once its window is ready. StartSenders makes the traffic and ExpectPerThreadOrder
 * judges the result. In the tests with workers the main thread must keep running its event loop
 * until the traffic is done and may join the threads only afterwards, because a sending worker
 * waits for the main thread.
 */
#include "gui/window/command.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "gui/window/window.h"
#include "gui/window/window_test_app.h"

namespace {

constexpr int kThreads = 4;
constexpr int kPerThread = 250;
constexpr uint32_t kMessage = 4711;

// Records every message: data1 the sending thread, data2 its sequence.
class Receiver : public LInterWinMessageHandler {
 public:
  // These vectors have no lock. The tests read them on the main thread while workers are still
  // sending, so they rely on OnMessage running on the main thread.
  std::vector<std::pair<intptr_t, intptr_t>> received;
  std::vector<uint32_t> ids;
  // Runs after the message has been recorded, so a callback that looks at received.size() already
  // counts the current message.
  std::function<void()> afterEach;
  void OnMessage(uint32_t message, intptr_t data1, intptr_t data2) override {
    ids.push_back(message);
    received.emplace_back(data1, data2);
    if (afterEach) afterEach();
  }
};

class CommandWindow : public LTestCommandRecorder<LDialog> {
 public:
  std::function<void()> onReady;
  void OnWindowReady() override {
    if (onReady) onReady();
  }
};

// Each thread posts its messages in order; thread 3 sends (waits for each).
std::vector<std::thread> StartSenders(LWindowHandle handle, std::atomic<int>& failures) {
  // The handle and t are captured by value because both are gone before the threads end. failures
  // is captured by reference, so the caller has to join the threads before its counter goes out of
  // scope.
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([handle, t, &failures]() {
      for (int i = 0; i < kPerThread; ++i) {
        const bool ok = t == 3 ? LSendMessage(handle, kMessage, t, i) : LPostMessage(handle, kMessage, t, i);
        if (!ok) ++failures;
      }
    });
  }
  return threads;
}

void ExpectPerThreadOrder(const Receiver& receiver) {
  ASSERT_EQ(receiver.received.size(), static_cast<size_t>(kThreads * kPerThread));
  // next[t] is the sequence number expected from thread t. Arrivals (0,0), (3,0), (0,1) pass
  // although the threads are mixed; (0,1) before (0,0) fails.
  std::vector<intptr_t> next(kThreads, 0);
  for (const auto& [thread, sequence] : receiver.received) {
    ASSERT_GE(thread, 0);
    ASSERT_LT(thread, kThreads);
    EXPECT_EQ(sequence, next[static_cast<size_t>(thread)]) << "thread " << thread;
    // Counting goes on from the number that arrived, so one gap gives one failure: for 0, 1, 3, 4
    // just the 3 is reported.
    next[static_cast<size_t>(thread)] = sequence + 1;
  }
}

}  // namespace

TEST(CommandTest, WorkerMessagesArriveInPerThreadOrder) {
  LTestApp();
  LWindow window;
  ASSERT_TRUE(window.CreateDialogWindow(200, 100));
  Receiver receiver;
  receiver.Register(&window, 0);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads = StartSenders(window.GetHandle(), failures);
  // This wait has to come before the joins. Thread 3 needs the main thread to deliver its sends,
  // so joining first would leave both waiting for each other.
  EXPECT_TRUE(LTestRunUntil([&]() { return receiver.received.size() == kThreads * kPerThread; }));
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  ExpectPerThreadOrder(receiver);
  window.Destroy();
}

TEST(CommandTest, WorkerMessagesReachADialogInsideItsModalLoop) {
  LTestApp();
  CommandWindow dialog;
  ASSERT_TRUE(dialog.CreateDialogWindow(200, 100));
  Receiver receiver;
  receiver.Register(&dialog, 0);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // The 1000th message (4 threads times 250) ends the dialog from inside its own handler, which is
  // what lets RunModal below return.
  receiver.afterEach = [&]() {
    if (receiver.received.size() == kThreads * kPerThread) dialog.EndDialog(static_cast<int32_t>(kLCommandOK));
  };
  // The senders start once the modal loop runs.
  dialog.onReady = [&]() { threads = StartSenders(dialog.GetHandle(), failures); };
  EXPECT_TRUE(dialog.RunModal(nullptr, 2));
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  ExpectPerThreadOrder(receiver);
}

TEST(CommandTest, PostedCommandsArriveInOrderAfterTheCurrentEvent) {
  LTestApp();
  CommandWindow window;
  ASSERT_TRUE(window.CreateDialogWindow(200, 100));
  window.ShowModeless(nullptr, 2, true);
  QCoreApplication::processEvents();
  // Drops whatever was recorded while the window was shown, so the counts below start from zero.
  window.commands.clear();
  EXPECT_TRUE(window.PostCommand(7));
  EXPECT_TRUE(window.PostCommand(8));
  EXPECT_TRUE(window.commands.empty());
  // A sent command runs inside the call and so overtakes the two posted ones, which wait for the
  // event loop. The final order is therefore 9, 7, 8.
  EXPECT_TRUE(window.SendCommand(9));
  ASSERT_EQ(window.commands.size(), 1u);
  EXPECT_TRUE(LTestRunUntil([&]() { return window.commands.size() == 3; }));
  EXPECT_EQ(window.commands, (std::vector<uint32_t>{9, 7, 8}));

  // A command posted to a window destroyed before delivery is dropped.
  window.PostCommand(10);
  window.Destroy();
  QCoreApplication::processEvents();
  // The count stays at 3: command 10 was posted but never recorded.
  EXPECT_EQ(window.commands.size(), 3u);
}

TEST(CommandTest, SendingOkEndsTheDialogBeforeReturning) {
  LTestApp();
  CommandWindow dialog;
  ASSERT_TRUE(dialog.CreateDialogWindow(200, 100));
  // Starts as true so that the test also fails when onReady never runs.
  bool windowAfterSend = true;
  dialog.onReady = [&]() {
    dialog.SendCommand(kLCommandOK);
    windowAfterSend = dialog.IsWindow();
  };
  EXPECT_TRUE(dialog.RunModal(nullptr, 2));
  EXPECT_FALSE(windowAfterSend);
}

TEST(CommandTest, MessageEdgeCases) {
  LTestApp();
  CommandWindow window;
  ASSERT_TRUE(window.CreateDialogWindow(200, 100));
  window.ShowModeless(nullptr, 2, true);
  // No handler yet: no message gets through, commands do.
  EXPECT_FALSE(LSendMessage(window.GetHandle(), kMessage, 1, 2));
  EXPECT_FALSE(LPostMessage(window.GetHandle(), kMessage, 1, 2));
  EXPECT_FALSE(LSendMessage(nullptr, kMessage, 1, 2));
  // A command can travel as a message too: data1 carries its id, so 55 is what the window records,
  // with no handler registered.
  EXPECT_TRUE(LSendMessage(window.GetHandle(), kLMessageCommand, 55, 3));
  ASSERT_FALSE(window.commands.empty());
  EXPECT_EQ(window.commands.back(), 55u);

  Receiver receiver;
  receiver.Register(&window, -1);  // a negative id registers nothing
  EXPECT_EQ(receiver.GetRegisteredWindow(), nullptr);
  receiver.Register(&window, 0);
  receiver.Register(&window, 0);  // again: nothing more
  // On the main thread a sent message is delivered before the call
  // returns, a posted one later.
  EXPECT_TRUE(LSendMessage(window.GetHandle(), kMessage, 1, 0));
  // One entry, not two, shows that the repeated registration did not double the delivery.
  EXPECT_EQ(receiver.received.size(), 1u);
  EXPECT_TRUE(LPostMessage(window.GetHandle(), kMessage, 2, 0));
  EXPECT_EQ(receiver.received.size(), 1u);
  EXPECT_TRUE(LTestRunUntil([&]() { return receiver.received.size() == 2; }));
  window.Destroy();
}

TEST(CommandTest, SecondHandlerTakesOverAndGivesBack) {
  LTestApp();
  LWindow window;
  ASSERT_TRUE(window.CreateDialogWindow(200, 100));
  Receiver first;
  Receiver second;
  first.Register(&window, 0);
  second.Register(&window, 0);
  LSendMessage(window.GetHandle(), kMessage, 1, 0);
  EXPECT_EQ(first.received.size(), 0u);
  EXPECT_EQ(second.received.size(), 1u);
  second.Unregister();
  // The first handler still has its window's messages.
  EXPECT_TRUE(LSendMessage(window.GetHandle(), kMessage, 2, 0));
  EXPECT_EQ(first.received.size(), 1u);
  // Now the handlers leave in the other order: the older one goes while the newer one is in
  // charge. Message 3 must still reach second, which then holds messages 1 and 3.
  second.Register(&window, 0);
  first.Unregister();
  EXPECT_TRUE(LSendMessage(window.GetHandle(), kMessage, 3, 0));
  EXPECT_EQ(second.received.size(), 2u);
  second.Unregister();
  EXPECT_FALSE(LSendMessage(window.GetHandle(), kMessage, 4, 0));
  window.Destroy();
}

TEST(CommandTest, WorkerSendingWhileTheMainThreadFreesWindowsIsSafe) {
  LTestApp();
  // Windows with handlers come and go on the main thread while a worker
  // keeps sending to whichever handle is current; under the address
  // sanitizer any touch of a freed window fails the test.
  std::atomic<LWindowHandle> current{nullptr};
  std::atomic<bool> stop{false};
  std::atomic<int> delivered{0};
  std::atomic<bool> finished{false};
  std::thread worker([&]() {
    while (!stop) {
      if (LSendMessage(current.load(), kMessage, 0, 0)) ++delivered;
      LPostMessage(current.load(), kMessage, 0, 0);
    }
    finished = true;
    LPostToMainQueue([]() {});  // wakes the main thread's wait
  });
  for (int round = 0; round < 40; ++round) {
    auto window = std::make_unique<LWindow>();
    ASSERT_TRUE(window->CreateDialogWindow(50, 50));
    auto receiver = std::make_unique<Receiver>();
    receiver->Register(window.get(), 0);
    current = window->GetHandle();
    // The result is ignored on purpose: a round in which no message arrives in time is no failure,
    // since the check at the end asks for one successful send over all rounds.
    LTestRunUntil([&]() { return !receiver->received.empty(); }, 2000);
    // The worker may have loaded the handle just before this line and still send to it while the
    // window is being freed. That overlap is the case under test.
    current = nullptr;
    receiver.reset();
    window.reset();
    // Lets messages still queued for the freed window come up before the next round makes a new
    // one.
    QCoreApplication::processEvents();
  }
  stop = true;
  // A send waiting for the main thread needs it to run once more.
  EXPECT_TRUE(LTestRunUntil([&]() { return finished.load(); }));
  worker.join();
  EXPECT_GT(delivered.load(), 0);
}

TEST(CommandTest, CommandTargets) {
  LTestApp();
  LWindow owner;
  ASSERT_TRUE(owner.CreateDialogWindow(300, 200));
  LDialog dialog;
  ASSERT_TRUE(dialog.CreateDialogWindow(100, 100));
  dialog.ShowModeless(&owner, 1, true);
  EXPECT_EQ(LGetCommandTargetView(dialog.GetHandle()), owner.GetHandle());

  LWindow panel;
  ASSERT_NE(panel.CreateEmbeddedContentView(&owner, false, false), nullptr);
  QWidget* control = panel.CreateButton(31, "In panel");
  // A control's target is the window it sits in. A content view's target is the next window
  // outward, so asking for the panel's own view gives the owner and not the panel.
  EXPECT_EQ(LGetCommandTargetView(control), panel.GetHandle());
  EXPECT_EQ(LGetCommandTargetView(panel.GetHandle()), owner.GetHandle());
  panel.Destroy();
  dialog.Destroy();
  owner.Destroy();
}
