/*
 * Checks a notification net that passes a target id and a value to its listeners and on to the
 * targets of other nets. Values sent through the net itself carry id 0, while those sent through a
 * created target carry that target's id. A recorder on the net sorts what arrives by that
 * difference.
 */
#include "session/base/NotifyNet.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace comm::notify {
namespace {

struct Calls : INotifyListener<int64_t> {
  std::vector<std::pair<int64_t, int32_t>> seen;
  void notify(int64_t target, int32_t value) override { seen.emplace_back(target, value); }
};

TEST(NotifyNet, TargetsCountFromOneAndARemovedTargetNotifiesNobody) {
  NotifyNet<int64_t> net;
  Calls calls;
  net.addListener(&calls);
  auto one = net.createTarget(), two = net.createTarget();
  EXPECT_EQ(one->id(), 1);
  EXPECT_EQ(two->id(), 2);
  two->notify(5);
  net.removeTarget(2);
  // The test still holds the removed target, so the object is alive, but its value 6 reaches
  // nobody.
  two->notify(6);
  EXPECT_EQ(calls.seen, (std::vector<std::pair<int64_t, int32_t>>{{2, 5}}));
  net.removeListener(&calls);
}

TEST(NotifyNet, ListenersStandOnceAtTheEndOfTheirLatestRegistration) {
  NotifyNet<int64_t> net;
  std::vector<int> order;
  struct Named : INotifyListener<int64_t> {
    Named(std::vector<int>* o, int n) : order(o), name(n) {}
    std::vector<int>* order;
    int name;
    void notify(int64_t, int32_t) override { order->push_back(name); }
  } first(&order, 1), second(&order, 2);
  net.addListener(&first);
  net.addListener(&second);
  // Registering first again moves it behind second instead of adding another entry, so the order
  // is 2, 1 with one call each.
  net.addListener(&first);
  net.notify(0);
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

TEST(NotifyNet, ForwardsAlongChainsAndDropsTargetsOfDestroyedNets) {
  NotifyNet<int64_t> source;
  Calls calls;
  auto far = std::make_unique<NotifyNet<int64_t>>();
  far->addListener(&calls);
  auto target = far->createTarget();
  source.addForward(target);
  source.addForward(target);
  source.addForward(nullptr);
  // The repeated target and the null one add nothing.
  EXPECT_EQ(source.forwardCount(), 1u);
  source.notify(3);
  EXPECT_EQ(calls.seen, (std::vector<std::pair<int64_t, int32_t>>{{target->id(), 3}}));
  far->removeListener(&calls);
  far.reset();
  // Once the far net is gone, its target no longer counts as a forward, even though the test still
  // holds a pointer to it.
  source.notify(4);
  EXPECT_EQ(source.forwardCount(), 0u);
}

TEST(NotificationRecorder, IdZeroSetsTheFlagOthersTheirIds) {
  NotifyNet<int64_t> net;
  NotificationRecorder<int64_t> recorder(net);
  EXPECT_FALSE(recorder.isNotified());
  net.notify(9);
  EXPECT_TRUE(recorder.allNotified());
  // The first created target has id 1, so the ids hold 1 and not the value 2. The values gather
  // both notifications.
  net.createTarget()->notify(2);
  EXPECT_EQ(recorder.ids(), (std::set<int64_t>{1}));
  EXPECT_EQ(recorder.values(), (std::set<int32_t>{2, 9}));
  recorder.clear();
  EXPECT_FALSE(recorder.isNotified());
}

}  // namespace
}  // namespace comm::notify
