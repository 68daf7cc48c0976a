/*
 * Drives an event manager with two recording listeners. Posted events wait until runQuantum, which
 * hands them out as one batch per type, in ascending type order, to the listeners whose mask holds
 * that type. The cases cover mask replacement, refused events, batching, and posting or removing
 * listeners from inside a callback.
 */
#include "session/base/EventMgr.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace comm::session::mcast {
namespace {

// Stores each batch before calling the optional hook, so a test can post or remove listeners in
// the middle of a dispatch and still see the batch that set it off.
struct Recorder : IMCEventListener {
  std::vector<EventList> batches;
  std::function<void()> during;
  void handleEvents(const EventList& events) override {
    batches.push_back(events);
    if (during) during();
  }
};

std::shared_ptr<const Event> event(int32_t type) { return std::make_shared<Event>(type); }

class EventMgrTest : public ::testing::Test {
 protected:
  EventMgr events;
  Recorder a, b;
};

TEST_F(EventMgrTest, ASecondMaskReplacesTheFirst) {
  events.addListener(&a, EventType::eSession);
  events.addListener(&a, EventType::eMCS);
  ASSERT_FALSE(events.postEvents({event(EventType::eSession), event(EventType::eMCS)}).isError());
  events.runQuantum();
  ASSERT_EQ(a.batches.size(), 1u);
  EXPECT_EQ(a.batches[0][0]->type(), EventType::eMCS);
}

TEST_F(EventMgrTest, RefusesEmptyAndTypelessEventsAndQueuesNothing) {
  events.addListener(&a, -1);
  EXPECT_EQ(events.postEvent(nullptr).getCode(), ZTError::eNullPointer);
  EXPECT_EQ(events.postEvent(event(0)).getCode(), ZTError::eInvalidType);
  // The typeless event stands before the null one, and its code is the answer. The type 8 event is
  // still queued, as the single batch of one event below shows.
  EXPECT_EQ(events.postEvents({event(0), nullptr, event(8)}).getCode(), ZTError::eInvalidType);
  events.runQuantum();
  ASSERT_EQ(a.batches.size(), 1u);
  EXPECT_EQ(a.batches[0].size(), 1u);
  events.runQuantum();
  EXPECT_EQ(a.batches.size(), 1u);
}

TEST_F(EventMgrTest, OneBatchPerTypeInPostingOrderToEveryMatchingListenerByAscendingType) {
  events.addListener(&a, 4 | 8 | 32 | 64 | 256);
  events.addListener(&b, EventType::eCommand);
  auto first = event(EventType::eSession), second = event(EventType::eSession), command = event(EventType::eCommand);
  events.postEvents({first, second, command});
  // Posting gives the events their sequence numbers, so the order within a type can be checked on
  // the shared objects.
  EXPECT_LT(first->sequence(), second->sequence());
  events.runQuantum();
  ASSERT_EQ(a.batches.size(), 2u);
  EXPECT_EQ(a.batches[0], (EventList{command}));
  // The command was posted last but its batch comes first, because batches go by type; within the
  // session batch the posting order holds.
  EXPECT_EQ(a.batches[1], (EventList{first, second}));
  ASSERT_EQ(b.batches.size(), 1u);
}

TEST_F(EventMgrTest, EventsPostedDuringDispatchGoOutNowWhenLaterElseNextQuantum) {
  events.addListener(&a, EventType::eSession | EventType::eMCS);
  bool posted = false;
  a.during = [&] {
    // Without this guard each session batch would post another one and the counts below would not
    // settle.
    if (posted) return;
    posted = true;
    events.postEvents({event(EventType::eSession), event(EventType::eMCS)});
  };
  events.postEvent(event(EventType::eSession));
  events.runQuantum();
  ASSERT_EQ(a.batches.size(), 2u);
  EXPECT_EQ(a.batches[1][0]->type(), EventType::eMCS);
  events.runQuantum();
  ASSERT_EQ(a.batches.size(), 3u);
  EXPECT_EQ(a.batches[2][0]->type(), EventType::eSession);
}

TEST_F(EventMgrTest, AListenerRemovedDuringADispatchGetsNothingMore) {
  events.addListener(&a, EventType::eGroup);
  events.addListener(&b, EventType::eGroup);
  // Listener a is registered first, so b is removed before its turn in the same dispatch.
  a.during = [&] { events.removeListener(&b); };
  events.postEvent(event(EventType::eGroup));
  events.runQuantum();
  EXPECT_EQ(a.batches.size(), 1u);
  EXPECT_TRUE(b.batches.empty());
}

}  // namespace
}  // namespace comm::session::mcast
