#include "uilib/events/NotificationEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "pal/wait/PalWait.h"
#include "uilib/tests/UilibTestSupport.h"

namespace uilib {
namespace {

// Counts its calls and remembers the thread and event object of the last one.
struct Observer {
  ZTResult onEvent(void* event) {
    lastEvent = event;
    lastThread = pal::currentThreadId();
    ++calls;
    return answer;
  }
  ZTResult onOther(void*) { return ZTError::eNoError; }
  std::atomic<int> calls{0};
  std::atomic<uint32_t> lastThread{0};
  void* lastEvent = nullptr;
  ZTResultCode answer = ZTError::eNoError;
};

std::shared_ptr<INotificationListener> listen(Observer& o) {
  return std::make_shared<ZTMemberListener<Observer>>(&o, &Observer::onEvent);
}

TEST(NotificationSourceTest, ListenersAreFoundByTheirTargetAndEveryOneIsCalled) {
  CNotificationSource source(u"Source");
  Observer first, second;
  EXPECT_EQ(source.addListener(listen(first)).getCode(), ZTError::eNoError);
  EXPECT_EQ(source.addListener(listen(first)).getCode(), ZTError::eExists) << "a fresh listener for the same target";
  EXPECT_EQ(source.addListener(std::make_shared<ZTMemberListener<Observer>>(&first, &Observer::onOther)).getCode(),
            ZTError::eNoError)
      << "another member function is another listener";
  EXPECT_EQ(source.addListener(listen(second)).getCode(), ZTError::eNoError);
  first.answer = ZTError::eBusy;
  second.answer = ZTError::eNotFound;
  const ZTResult fired = source.fire();
  EXPECT_EQ(fired.getCode(), ZTError::eBusy) << "the first failure's code wins";
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.calls, 1) << "a failing listener does not stop the others";
  EXPECT_EQ(source.removeListener(listen(first)).getCode(), ZTError::eNoError);
  EXPECT_EQ(source.removeListener(listen(first)).getCode(), ZTError::eNotFound);
  source.setSuspended(true);
  EXPECT_EQ(source.fire().getCode(), ZTError::eNoError);
  EXPECT_EQ(second.calls, 1) << "a suspended source notifies nobody";
}

struct EventTest : ::testing::Test {
  void SetUp() override {
    uilibtest::pump();  // what earlier tests left queued on this thread
    event->initialize(&context, uilibtest::module());
  }
  // Pumps the UI thread until the observer was called `count` times or a second has passed.
  void pumpUntil(Observer& o, int count) {
    for (int i = 0; i < 1000 && o.calls < count; ++i) {
      uilibtest::pump();
      if (o.calls < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  int context = 0;
  std::unique_ptr<NotificationEvent> event = std::make_unique<NotificationEvent>(u"Event");
};

TEST_F(EventTest, AFireFromAWorkerReachesTheListenersOnTheUiThreadWithTheContext) {
  Observer o;
  event->addListener(listen(o));
  std::thread worker([&] { EXPECT_EQ(event->fire().getCode(), ZTError::eNoError); });
  worker.join();
  EXPECT_EQ(o.calls, 0);
  pumpUntil(o, 1);
  EXPECT_EQ(o.calls, 1);
  EXPECT_EQ(o.lastThread, pal::currentThreadId());
  EXPECT_EQ(o.lastEvent, &context);
  EXPECT_EQ(event->getContext(), &context);
}

TEST_F(EventTest, ASuspendedEventOrOneWithoutListenersPostsNothing) {
  EXPECT_EQ(event->fire().getCode(), ZTError::eNoError);
  EXPECT_EQ(uilibtest::pump(), 0) << "no listener, nothing posted";
  Observer o;
  event->addListener(listen(o));
  event->setSuspended(true);
  EXPECT_EQ(event->fire().getCode(), ZTError::eNoError);
  EXPECT_EQ(uilibtest::pump(), 0) << "suspended, nothing posted";
  EXPECT_EQ(o.calls, 0);
}

TEST_F(EventTest, DestroyingAnEventDropsItsQueuedDeliveries) {
  Observer o;
  event->addListener(listen(o));
  event->fire();
  event->fire();
  event.reset();
  uilibtest::pump();
  EXPECT_EQ(o.calls, 0);
}

TEST_F(EventTest, FireAndWaitReturnsAfterEveryListenerRanOnTheUiThread) {
  Observer first, second;
  event->addListener(listen(first));
  event->addListener(listen(second));
  std::atomic<bool> done{false};
  std::atomic<int> callsWhenDone{0};
  std::thread worker([&] {
    event->fireAndWait();
    callsWhenDone = first.calls + second.calls;
    done = true;
  });
  for (int i = 0; i < 2000 && !done; ++i) {
    uilibtest::pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  worker.join();
  EXPECT_EQ(callsWhenDone.load(), 2);
  EXPECT_EQ(first.lastThread, pal::currentThreadId());
  EXPECT_EQ(second.lastThread, pal::currentThreadId());
}

TEST(UninitialisedEventTest, ListenersRunOnTheFiringThread) {
  NotificationEvent event(u"Plain");
  Observer o;
  o.answer = ZTError::eBusy;
  event.addListener(listen(o));
  uint32_t worker = 0;
  ZTResultCode answer = ZTError::eNoError;
  std::thread t([&] {
    worker = pal::currentThreadId();
    answer = event.fire().getCode();
  });
  t.join();
  EXPECT_EQ(o.calls, 1);
  EXPECT_EQ(o.lastThread, worker);
  EXPECT_EQ(answer, ZTError::eBusy) << "without a switcher the listeners' answer is the answer";
}

}  // namespace
}  // namespace uilib
