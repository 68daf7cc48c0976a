/*
 * Exercises the path of a message from a dispatcher's outbox through the manager's shared queue
 * into the receiving dispatcher's inbox and on to its handler. The tests play both ends on one
 * thread: push moves outboxes into shared queues, and drain pulls and delivers on the other side.
 * Error cases check that a failed push loses nothing and that a queue is closed only by its owner.
 * One test uses a second thread to hold a queue's lock.
 */
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "comm/queue/QueueDispatcher.h"
#include "comm/queue/QueueMgr.h"
#include "comm/tests/CommTestSupport.h"

namespace {

using namespace comm::queue;

constexpr int32_t kTestType = 21;

class NumberMessage : public IQueueMessage {
 public:
  explicit NumberMessage(int n) : n(n) {}
  int32_t type() const override { return kTestType; }
  int n;
};

class Collector : public IMessageHandler {
 public:
  void handle(int32_t, const std::shared_ptr<IQueueMessage>& m) override {
    // The cast is unchecked, so a Collector may be registered only for kTestType, the type that
    // NumberMessage reports.
    numbers.push_back(static_cast<NumberMessage&>(*m).n);
  }
  std::vector<int> numbers;
};

std::shared_ptr<IQueueMessage> number(int n) { return std::make_shared<NumberMessage>(n); }

void fill(MessageQueueRecord& box, int from, int to) {
  for (int n = from; n < to; ++n) box.push(number(n));
}

// Pulls and delivers everything in the dispatcher's own queue.
void drain(QueueDispatcher& d) {
  // pull moves messages from the shared queue into the record stored under the dispatcher's own
  // id, which serves as its inbox. Popping an empty record leaves the pointer null, and that ends
  // the loop.
  int32_t count = 0;
  d.pull(count);
  MessageQueueRecord& inbox = d.outbox(d.queueId());
  std::shared_ptr<IQueueMessage> m;
  for (inbox.pop(m); m; inbox.pop(m)) d.deliver(d.queueId(), m);
}

class QueueTest : public commtest::LoggingTest {
 protected:
  QueueMgr manager;
};

TEST_F(QueueTest, OnlyDynamicQueuesCanBeDestroyed) {
  ASSERT_EQ(manager.createQueue(4095).getCode(), ZTError::eNoError);
  // 4095 lies just below the first dynamic id, 4096, so destroyQueue answers not found although
  // the queue exists, and the queue stays.
  EXPECT_EQ(manager.destroyQueue(4095).getCode(), ZTError::eNotFound);
  EXPECT_TRUE(manager.find(4095));
  int32_t id = 0;
  ASSERT_EQ(manager.allocateQueueId(id).getCode(), ZTError::eNoError);
  EXPECT_EQ(id, 4096);
  ASSERT_EQ(manager.createQueue(id).getCode(), ZTError::eNoError);
  EXPECT_EQ(manager.destroyQueue(4096).getCode(), ZTError::eNoError);
  EXPECT_EQ(manager.destroyQueue(4096).getCode(), ZTError::eNotFound);
}

TEST_F(QueueTest, ADispatcherForATakenIdFailsAndLeavesTheOwnersQueue) {
  std::shared_ptr<QueueDispatcher> owner, second;
  ASSERT_EQ(manager.createDispatcher(12, false, owner).getCode(), ZTError::eNoError);
  // Both ways of claiming a taken id are refused. The failed dispatcher must also not close queue
  // 12 on its way out, since it never owned it; the last check covers that.
  EXPECT_EQ(manager.createQueue(12).getCode(), ZTError::eExists);
  EXPECT_EQ(manager.createDispatcher(12, false, second).getCode(), ZTError::eExists);
  EXPECT_FALSE(second);
  EXPECT_TRUE(log->contains(u"QueueDispatcher[12]:: init: failed to create queue with id 12 [(2009)"));
  EXPECT_TRUE(manager.find(12)) << "the failed dispatcher closed the owner's queue";
}

TEST_F(QueueTest, MessagesKeepTheirOrderThroughOutboxQueueAndInbox) {
  std::shared_ptr<QueueDispatcher> sender, receiver;
  ASSERT_EQ(manager.createDispatcher(0, false, sender).getCode(), ZTError::eNoError);
  ASSERT_EQ(manager.createDispatcher(30, false, receiver).getCode(), ZTError::eNoError);
  Collector collector;
  receiver->addHandler(kTestType, &collector);
  fill(sender->outbox(30), 0, 50);
  int32_t count = 0;
  EXPECT_EQ(sender->push(count).getCode(), ZTError::eNoError);
  EXPECT_EQ(count, 50);
  EXPECT_TRUE(sender->outbox(30).isEmpty());
  // The second batch is pushed while the first 50 messages still wait in the shared queue, so it
  // must be appended behind them for the numbers to come out as 0 to 59.
  fill(sender->outbox(30), 50, 60);
  sender->push(count);
  drain(*receiver);
  std::vector<int> expected;
  for (int n = 0; n < 60; ++n) expected.push_back(n);
  EXPECT_EQ(collector.numbers, expected);
}

TEST_F(QueueTest, ClosingAQueueMakesOtherDispatchersDropTheirOutboxForIt) {
  std::shared_ptr<QueueDispatcher> closing, other;
  ASSERT_EQ(manager.createDispatcher(40, false, closing).getCode(), ZTError::eNoError);
  ASSERT_EQ(manager.createDispatcher(41, false, other).getCode(), ZTError::eNoError);
  fill(other->outbox(40), 0, 3);
  // Releasing the dispatcher closes queue 40 at once, but the other dispatcher learns of it
  // through a control message in its own queue. Its outbox for 40 therefore stays until drain
  // delivers that message.
  closing.reset();
  EXPECT_FALSE(manager.find(40));
  EXPECT_TRUE(other->hasOutbox(40)) << "dropped before the control message was delivered";
  drain(*other);
  EXPECT_FALSE(other->hasOutbox(40));
  EXPECT_EQ(manager.closeQueue(40).getCode(), ZTError::eNotFound);
}

TEST_F(QueueTest, PushToAMissingQueueIsLoggedWithTheCodeAndKeepsTheOutbox) {
  std::shared_ptr<QueueDispatcher> d;
  ASSERT_EQ(manager.createDispatcher(3, false, d).getCode(), ZTError::eNoError);
  fill(d->outbox(4100), 0, 5);
  int32_t count = -1;
  // push answers success even though one destination failed; the failure shows in the count of 0,
  // in the log and in the five messages still waiting in the outbox.
  EXPECT_EQ(d->push(count).getCode(), ZTError::eNoError);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(d->outbox(4100).size(), 5u);
  const auto texts = log->texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back().level, 3);
  EXPECT_EQ(texts.back().text,
            u"QueueDispatcher[3]:: push: failed to push 5 messages to queue 4100 [(2008) \"ZTError::eNotFound\"]");
}

TEST_F(QueueTest, ABusyQueueAnswersInProgressAndKeepsTheMessages) {
  std::shared_ptr<QueueDispatcher> sender;
  ASSERT_EQ(manager.createDispatcher(0, false, sender).getCode(), ZTError::eNoError);
  ASSERT_EQ(manager.createQueue(50).getCode(), ZTError::eNoError);
  std::shared_ptr<SharedMessageQueue> queue = manager.find(50);
  // The two promises fix the order: held tells the test that the lock attempt is over, and release
  // keeps the lock taken until the checks are done. Waiting on held also makes it sound to read
  // locked here, since it was written before the promise was set.
  std::promise<void> held, release;
  bool locked = false;
  std::thread holder([&] {
    locked = queue->lock(true) == ZTStatus::eYes;
    held.set_value();
    release.get_future().wait();
    if (locked) queue->unlock();
  });
  held.get_future().wait();
  if (!locked) {
    // FAIL returns from the test, and destroying a thread that is still joinable ends the process,
    // so the holder must be released and joined first.
    release.set_value();
    holder.join();
    FAIL() << "the holder could not take the queue's lock";
  }
  fill(sender->outbox(50), 0, 4);
  int32_t count = -1;
  EXPECT_EQ(sender->push(count).getCode(), ZTStatus::eInProgress);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(sender->outbox(50).size(), 4u);
  // Without waiting, a push to the locked queue answers eNo and drops nothing into it. Had the 9
  // got in, it would be popped ahead of the 0 checked at the end.
  EXPECT_EQ(manager.pushMessage(50, number(9), false).getCode(), ZTStatus::eNo);
  release.set_value();
  holder.join();
  EXPECT_EQ(sender->push(count).getCode(), ZTError::eNoError);
  EXPECT_EQ(count, 4);
  std::shared_ptr<IQueueMessage> first;
  EXPECT_EQ(manager.popMessage(50, first, true).getCode(), ZTError::eNoError);
  ASSERT_TRUE(first);
  EXPECT_EQ(static_cast<NumberMessage&>(*first).n, 0);
}

TEST_F(QueueTest, ManagerOperationsAnswerTheirCodes) {
  std::shared_ptr<IQueueMessage> m;
  EXPECT_EQ(manager.pushMessage(60, nullptr, true).getCode(), ZTError::eNullPointer);
  EXPECT_EQ(manager.pushMessage(60, number(1), true).getCode(), ZTError::eNotFound);
  EXPECT_EQ(manager.popMessage(60, m, true).getCode(), ZTError::eNotFound);
  ASSERT_EQ(manager.createQueue(60).getCode(), ZTError::eNoError);
  // Popping from an existing but empty queue is a success with a null message, unlike popping from
  // a missing queue.
  EXPECT_EQ(manager.popMessage(60, m, true).getCode(), ZTError::eNoError);
  EXPECT_FALSE(m);
  // Queue 60 exists while 61 and 62 do not. The call answers the error, yet queue 60 still gets
  // its message, so an error does not mean that nothing was sent.
  EXPECT_EQ(manager.pushToAll({60, 61, 62}, number(1)).getCode(), ZTError::eNotFound);
  EXPECT_EQ(manager.popMessage(60, m, true).getCode(), ZTError::eNoError);
  EXPECT_TRUE(m) << "pushToAll stopped at the first failing id";
}

TEST_F(QueueTest, UnknownManagerMessagesAreLoggedAsWarnings) {
  std::shared_ptr<QueueDispatcher> d;
  ASSERT_EQ(manager.createDispatcher(0, false, d).getCode(), ZTError::eNoError);
  // This message has the manager's own type but an unknown kind, 3, while the next one has a type
  // without a handler. They take different branches and log different warnings.
  d->handleMessage(std::make_shared<QueueMgrMessage>(5, 3));
  d->handleMessage(number(1));
  EXPECT_TRUE(log->contains(u"QueueDispatcher[0]:: handleMessage: unknown QueueMgr message type 3 received"));
  EXPECT_TRUE(log->contains(u"QueueDispatcher[0]:: handleMessage: unknown message type 21 received"));
  int32_t count = -1;
  EXPECT_EQ(d->pull(count).getCode(), ZTError::eNoError) << "a dispatcher without a queue pulls nothing";
  EXPECT_EQ(count, 0);
}

}  // namespace
