// The channels managers: the factory, a second init, and channels made by a manager whose init
// never ran.
#include "screenshare/channels/MulticastChannelsManager.h"

#include <gtest/gtest.h>

#include "screenshare/tests/channels/FakeChannelSession.h"

namespace managertest {

using namespace channeltest;

// Runs the managers against a FakeSession on an in-memory FakeNet, so no server or second process
// is needed. New objects come back through out parameters, so the tests look at both the returned
// code and the pointer. The last test observes ownership from outside, through a weak_ptr to the
// shared space and the session's use count.
TEST(ChannelsManagerTest, FactoryHandsOutAnInitialisedRecordableManager) {
  FakeNet net;
  auto session = std::make_shared<FakeSession>(net, 1);
  std::shared_ptr<IChannelsManager> manager;
  ASSERT_FALSE(RecordableChannelsManagerFactory::create(session, RecordableChannelsManagerFactory::kDiagnosticsSpace,
                                                        manager)
                   .isError());
  ASSERT_TRUE(manager);
  EXPECT_TRUE(manager->isRecordable());
  std::shared_ptr<IWriteChannel> out;
  ASSERT_FALSE(manager->createWriteChannel(30, IdSet{2}, 0, out).isError());
  EXPECT_EQ(out->getChannelNumber(), 30);
  std::shared_ptr<IReadChannel> in;
  ASSERT_FALSE(manager->createReadChannel(30, {2}, nullptr, in).isError());
  EXPECT_EQ(in->getChannelNumber(), 30);
  std::shared_ptr<IChannelsManager> none;
  // Without a session the factory must refuse and leave the out pointer empty.
  EXPECT_EQ(RecordableChannelsManagerFactory::create(nullptr, 8926, none).getCode(), ZTError::ePreconditionFailed);
  EXPECT_FALSE(none);
}

TEST(ChannelsManagerTest, SecondInitFailsAndKeepsTheFirstSpace) {
  FakeNet net;
  auto session = std::make_shared<FakeSession>(net, 1);
  MulticastChannelsManager manager;
  ASSERT_FALSE(manager.init(8926, session).isError());
  // Kept so the check after the refused init compares the very same space object, not an equal new
  // one.
  const auto space = manager.sharedSpace();
  EXPECT_EQ(manager.init(8925, session).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(manager.sharedSpace(), space);
}

TEST(ChannelsManagerTest, ChannelsOfAnUninitialisedManagerFailInTheirOwnInit) {
  MulticastChannelsManager manager;
  std::shared_ptr<IWriteChannel> out;
  std::shared_ptr<IReadChannel> in;
  EXPECT_EQ(manager.createWriteChannel(30, IdSet{2}, 0, out).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(manager.createReadChannel(30, {2}, nullptr, in).getCode(), ZTError::ePreconditionFailed);
  EXPECT_FALSE(out);
  EXPECT_FALSE(in);
}

// Destroyed without init it releases nothing; destroyed after it, it lets go of the shared space
// and of its session reference.
TEST(ChannelsManagerTest, DestructionReleasesOnlyWhatInitSet) {
  FakeNet net;
  auto session = std::make_shared<FakeSession>(net, 1);
  { MulticastChannelsManager never; }
  // The baseline is read before init, so a session reference the manager failed to give back would
  // show in the last check.
  const long before = session.use_count();
  // Weak, because a shared_ptr here would itself keep the space alive and expired() could not turn
  // true.
  std::weak_ptr<MSharedSpace> space;
  {
    MulticastChannelsManager manager;
    ASSERT_FALSE(manager.init(8926, session).isError());
    space = manager.sharedSpace();
    EXPECT_GT(session.use_count(), before);
  }
  EXPECT_TRUE(space.expired());
  EXPECT_EQ(session.use_count(), before);
}

}  // namespace managertest
