/*
 * Drives both kinds of receiver with a polled queue that the test runs by hand, so it decides when
 * deliveries happen. Receivers record what arrives, and the tests compare those records before and
 * after the queue has run. Covered are payload copying, order across threads, teardown with
 * notifications still queued, and posting without a queue. Tests that post from several threads
 * number the posts under a mutex, because only then is there a posting order to compare with.
 */
#include "core/threads/queued_notify.h"

#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/threads/main_queue_poll.h"

namespace {

struct Received {
  unsigned code;
  bool hasData;
  unsigned long length;
  std::vector<unsigned char> bytes;
};

class Receiver : public LQueuedNotifyDataHandler {
public:
  void EvQueuedNotifyData(unsigned int code, const void* data, unsigned long length) override {
    EXPECT_TRUE(queue->IsQueueThread());
    Received item{code, data != nullptr, length, {}};
    // With null data the length is a plain number and not a byte count, so nothing may be copied
    // then.
    if (data) item.bytes.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + length);
    received.push_back(item);
    // Zero switches this off. The call comes from inside a delivery and so depends on the
    // dispatcher's recursive lock.
    if (destroyOnCode && code == destroyOnCode) QueuedNotifyDataHandlerDestroy();
  }
  LPollMainQueue* queue = nullptr;
  std::vector<Received> received;
  unsigned destroyOnCode = 0;
};

class QueuedNotify : public ::testing::Test {
protected:
  // Posts look up the current queue at the time of the call, so it has to be set before a test
  // body runs.
  void SetUp() override { m_queue.MakeCurrent(); }
  LPollMainQueue m_queue;
};

}  // namespace

TEST_F(QueuedNotify, PayloadForms) {
  Receiver receiver;
  receiver.queue = &m_queue;
  LQueuedNotifyDataSender sender(&receiver);
  char buffer[4] = {'a', 'b', 'c', 'd'};
  // The integer travels as the length with a null pointer; no bytes are queued.
  sender.NotifyData(7, 123456789L);
  // A non-null pointer with length 0 takes the payload path and arrives with length 0.
  sender.NotifyData(5, buffer, 0);
  sender.NotifyData(9, buffer, 4);
  buffer[0] = 'z';  // copied at posting
  sender.NotifyData(11);
  sender.NotifyData();
  EXPECT_TRUE(receiver.received.empty());  // never inside the post
  m_queue.RunPending();
  ASSERT_EQ(receiver.received.size(), 5u);
  EXPECT_EQ(receiver.received[0].code, 7u);
  EXPECT_FALSE(receiver.received[0].hasData);
  EXPECT_EQ(receiver.received[0].length, 123456789ul);
  EXPECT_EQ(receiver.received[1].code, 5u);
  EXPECT_EQ(receiver.received[1].length, 0ul);
  EXPECT_EQ(receiver.received[2].bytes, (std::vector<unsigned char>{'a', 'b', 'c', 'd'}));
  EXPECT_EQ(receiver.received[3].code, 11u);
  EXPECT_FALSE(receiver.received[3].hasData);
  EXPECT_EQ(receiver.received[3].length, 0ul);
  EXPECT_EQ(receiver.received[4].code, 0u);
}

TEST_F(QueuedNotify, PostsFromSeveralThreadsArriveInPostingOrder) {
  Receiver receiver;
  receiver.queue = &m_queue;
  LQueuedNotifyDataSender sender(&receiver);
  std::mutex postOrder;
  unsigned next = 0;
  std::vector<std::thread> workers;
  for (int t = 0; t < 6; t++)
    workers.emplace_back([&, t] {
      for (int i = 0; i < 200; i++) {
        std::lock_guard<std::mutex> guard(postOrder);  // makes the posting order well defined
        const int payload[2] = {t, i};
        // The number is taken and posted under one lock. Otherwise a worker could take 4, another
        // take 5 and post first, and code k would no longer be the k-th delivery.
        sender.NotifyData(next++, payload, sizeof payload);
      }
    });
  // Deliver while the workers post.
  m_queue.RunUntil([&] { return receiver.received.size() == 1200; }, 60000);
  for (auto& worker : workers) worker.join();
  // All 6 * 200 = 1200 posts may have arrived already; this extra run would bring out a duplicate.
  m_queue.RunPending();
  ASSERT_EQ(receiver.received.size(), 1200u);
  // Starting at -1 lets the first payload of each thread, 0, pass the "previous + 1" check.
  std::vector<int> lastPerThread(6, -1);
  for (unsigned k = 0; k < 1200; k++) {
    EXPECT_EQ(receiver.received[k].code, k);
    int payload[2];
    // Copied out, because the byte vector makes no promise about alignment for int.
    memcpy(payload, receiver.received[k].bytes.data(), sizeof payload);
    EXPECT_EQ(payload[1], lastPerThread[payload[0]] + 1);
    lastPerThread[payload[0]] = payload[1];
  }
}

TEST_F(QueuedNotify, NothingArrivesAfterDestroy) {
  auto receiver = std::make_unique<Receiver>();
  receiver->queue = &m_queue;
  LQueuedNotifyDataSender sender(receiver.get());
  sender.NotifyData(1);
  sender.NotifyData(2, "xy", 2);
  // Codes 1 and 2 are still queued at this point and must be dropped when their tasks run.
  receiver->QueuedNotifyDataHandlerDestroy();
  receiver->QueuedNotifyDataHandlerDestroy();  // twice is fine
  // This one is refused at posting, since the dispatcher is already closed.
  sender.NotifyData(3);
  m_queue.RunPending();
  EXPECT_TRUE(receiver->received.empty());
  // The object itself may go right away; what is still queued must not
  // touch it (the sanitizer would see it).
  sender.NotifyData(4);
  // The sender still holds the old pointer after this, so nothing more may be posted through it.
  receiver.reset();
  auto other = std::make_unique<Receiver>();
  other->queue = &m_queue;
  LQueuedNotifyDataSender otherSender(other.get());
  otherSender.NotifyData(5);
  // No explicit Destroy here: the base destructor alone has to detach the receiver from the queued
  // code 5.
  other.reset();
  m_queue.RunPending();
}

TEST_F(QueuedNotify, DestroyWhileWorkersPostStopsDeliveryAtOnce) {
  auto receiver = std::make_unique<Receiver>();
  receiver->queue = &m_queue;
  receiver->destroyOnCode = 100;  // the handler tears itself down on code 100
  LQueuedNotifyDataSender sender(receiver.get());
  std::atomic<bool> stop{false};
  std::mutex postOrder;
  unsigned next = 1;
  std::vector<std::thread> workers;
  for (int t = 0; t < 3; t++)
    workers.emplace_back([&] {
      // The workers go on posting after the teardown. That is allowed because the receiver object
      // itself lives until they are joined.
      while (!stop) {
        std::lock_guard<std::mutex> guard(postOrder);  // codes are posted in increasing order
        sender.NotifyData(next++);
      }
    });
  // The test for empty must come first, as back() needs an element. Using >= lets the loop end
  // even if code 100 were missed.
  m_queue.RunUntil([&] { return !receiver->received.empty() && receiver->received.back().code >= 100; }, 60000);
  // The condition is never true, so the queue runs for the whole time limit and late posts get
  // their chance to arrive.
  m_queue.RunUntil([] { return false; }, 50);
  stop = true;
  for (auto& worker : workers) worker.join();
  m_queue.RunPending();
  ASSERT_FALSE(receiver->received.empty());
  EXPECT_EQ(receiver->received.back().code, 100u);
  for (const Received& item : receiver->received) EXPECT_LE(item.code, 100u);
}

namespace {
class Waker : public LThreadQueuedNotify {
public:
  void EvThreadQueuedNotify() override { calls++; }
  int calls = 0;
};
}  // namespace

TEST_F(QueuedNotify, ThreadQueuedNotifyRunsAtOnceOnTheMainThreadAndLaterFromWorkers) {
  Waker waker;
  // The test runs on the queue's thread, so the call is direct and counted without running the
  // queue.
  waker.PostQueueNotify();
  EXPECT_EQ(waker.calls, 1);
  std::thread worker([&] {
    waker.PostQueueNotify();
    waker.PostQueueNotify();
    waker.PostQueueNotify();
  });
  worker.join();
  // The worker's three posts are still queued, so the count has not moved.
  EXPECT_EQ(waker.calls, 1);
  m_queue.RunPending();
  // One direct call plus three queued ones make 4.
  EXPECT_EQ(waker.calls, 4);  // once per post, not merged
  std::thread late([&] { waker.PostQueueNotify(); });
  late.join();
  // The late wake-up is queued but not yet run, so the teardown must drop it and the count stays
  // at 4.
  waker.ThreadQueuedNotifyDestroy();
  m_queue.RunPending();
  EXPECT_EQ(waker.calls, 4);
  // A closed dispatcher also refuses the direct call on the queue's own thread.
  waker.PostQueueNotify();
  EXPECT_EQ(waker.calls, 4);
}

// Uses no fixture, so no queue is made current here. The receiver's queue pointer stays null, and
// a delivery would fail on it.
TEST(QueuedNotifyNoQueue, PostsWithoutAQueueAreDropped) {
  Receiver receiver;
  LQueuedNotifyDataSender sender(&receiver);
  sender.NotifyData(1);
  LQueuedNotifyDataSender empty;
  empty.NotifyData(2);
  EXPECT_TRUE(receiver.received.empty());
}
