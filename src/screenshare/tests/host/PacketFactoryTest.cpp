#include "screenshare/host/PacketFactory.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "runtime/tests/TestSupport.h"
#include "screenshare/tests/channels/FakeChannelSession.h"

// Hands out ascending packet ids and records the destroy calls; either call can be made to fail.
class PacketStoreSession : public channeltest::FakeSession {
 public:
  explicit PacketStoreSession(channeltest::FakeNet& net) : FakeSession(net, 1) {}
  ZTResult createPackets(const std::vector<ZTMemBlockPtr>& data, std::vector<int32_t>& ids) override {
    ++createCalls;
    if (failCreate) return ZTError::eSomeError;
    ids.clear();
    for (const auto& block : data) {
      ids.push_back(nextId++);
      contents.push_back(block);
    }
    return ZTError::eNoError;
  }
  ZTResult destroyPackets(const comm::mcapi::IdSet& ids) override {
    if (failDestroy) return ZTError::eSomeError;
    destroyed.emplace_back(ids.begin(), ids.end());
    return ZTError::eNoError;
  }
  int32_t nextId = 100;
  int createCalls = 0;
  bool failCreate = false;
  bool failDestroy = false;
  std::vector<ZTMemBlockPtr> contents;
  std::vector<std::vector<int32_t>> destroyed;
};

namespace {

std::shared_ptr<ZTByteBuffer> buffer(uint8_t type) {
  auto b = std::make_shared<ZTByteBuffer>();
  b->appendUInt8(type);
  return b;
}

}  // namespace

class PacketFactoryTest : public ::testing::Test {
 protected:
  channeltest::FakeNet net;
  std::shared_ptr<PacketStoreSession> session = std::make_shared<PacketStoreSession>(net);
};

TEST_F(PacketFactoryTest, CommitCreatesAllPendingPacketsInOneCall) {
  PacketFactory factory;
  ASSERT_FALSE(factory.setSession(session).isError());
  auto a = factory.createPacket(buffer(201));
  auto b = factory.createPacket(buffer(202));
  EXPECT_TRUE(PacketFactory::isPending(a));
  EXPECT_TRUE(PacketFactory::isPending(PacketFactory::Handle()));
  ASSERT_FALSE(factory.commitPackets().isError());
  EXPECT_EQ(session->createCalls, 1);
  ASSERT_FALSE(PacketFactory::isPending(a));
  EXPECT_EQ(a->id(), 100u);
  EXPECT_EQ(b->id(), 101u);
  EXPECT_EQ(session->contents[1]->data()[0], 202);
  EXPECT_EQ(factory.createdCount(), 2u);
  EXPECT_EQ(factory.pendingCount(), 0u);
  ASSERT_FALSE(factory.commitPackets().isError());
  EXPECT_EQ(session->createCalls, 1) << "nothing pending, no call";
}

TEST_F(PacketFactoryTest, ReleasedPacketsAreDestroyedAtTheNextDestroyCallNotAtOnce) {
  PacketFactory factory;
  ASSERT_FALSE(factory.setSession(session).isError());
  auto a = factory.createPacket(buffer(201));
  auto b = factory.createPacket(buffer(201));
  auto pendingOne = factory.createPacket(buffer(201));
  ASSERT_FALSE(factory.commitPackets().isError());
  auto later = factory.createPacket(buffer(201));
  later.reset();  // pending: the factory still holds it
  a.reset();
  b.reset();
  EXPECT_TRUE(session->destroyed.empty());
  EXPECT_EQ(factory.releasedIds(), (std::set<uint32_t>{100, 101}));
  ASSERT_FALSE(factory.destroyReleasedPackets().isError());
  ASSERT_EQ(session->destroyed.size(), 1u);
  EXPECT_EQ(session->destroyed[0], (std::vector<int32_t>{100, 101}));
  EXPECT_EQ(factory.createdCount(), 1u);
  ASSERT_FALSE(factory.destroyReleasedPackets().isError());
  EXPECT_EQ(session->destroyed.size(), 1u) << "empty set, no call";
}

TEST_F(PacketFactoryTest, SessionFailuresKeepEverythingForTheNextRound) {
  PacketFactory factory;
  auto a = factory.createPacket(buffer(201));
  EXPECT_EQ(factory.commitPackets().getCode(), ZTError::ePreconditionFailed) << "no session";
  ASSERT_FALSE(factory.setSession(session).isError());
  session->failCreate = true;
  ZTResult r = factory.commitPackets();
  EXPECT_EQ(r.getCode(), ZTError::eSomeError);
  EXPECT_TRUE(PacketFactory::isPending(a));
  EXPECT_EQ(factory.pendingCount(), 1u);
  session->failCreate = false;
  ASSERT_FALSE(factory.commitPackets().isError());
  EXPECT_FALSE(PacketFactory::isPending(a));

  a.reset();
  session->failDestroy = true;
  EXPECT_EQ(factory.destroyReleasedPackets().getCode(), ZTError::eSomeError);
  EXPECT_EQ(factory.releasedIds().size(), 1u);
  session->failDestroy = false;
  ASSERT_FALSE(factory.destroyReleasedPackets().isError());
  EXPECT_EQ(factory.createdCount(), 0u);
}

TEST_F(PacketFactoryTest, SetSessionTwiceOrNullFails) {
  PacketFactory factory;
  EXPECT_EQ(factory.setSession(nullptr).getCode(), ZTError::ePreconditionFailed);
  EXPECT_FALSE(factory.setSession(session).isError());
  EXPECT_EQ(factory.setSession(session).getCode(), ZTError::ePreconditionFailed);
}

TEST_F(PacketFactoryTest, PoolDoublesWhenItRunsOutAndReusesReleasedStubs) {
  PacketFactory factory;
  ASSERT_FALSE(factory.setSession(session).isError());
  std::vector<PacketFactory::Handle> held;
  for (int i = 0; i < 64; ++i) held.push_back(factory.createPacket(buffer(201)));
  EXPECT_EQ(factory.pool().chunkCount(), 1u);
  held.push_back(factory.createPacket(buffer(201)));
  ASSERT_EQ(factory.pool().chunkCount(), 2u);
  EXPECT_EQ(factory.pool().chunkSize(1), 64u);
  while (held.size() < 129) held.push_back(factory.createPacket(buffer(201)));
  ASSERT_EQ(factory.pool().chunkCount(), 3u);
  EXPECT_EQ(factory.pool().chunkSize(2), 128u);

  ASSERT_FALSE(factory.commitPackets().isError());
  auto* first = held.front().get();
  held.front().reset();
  auto again = factory.createPacket(buffer(201));
  EXPECT_EQ(again.get(), first) << "a released stub goes back to the head of the free list";
  EXPECT_EQ(factory.pool().chunkCount(), 3u);
}

TEST_F(PacketFactoryTest, FactoryGoneWithLiveHandlesLogsTheirCountAndLaterReleasesAreSafe) {
  std::vector<PacketFactory::Handle> survivors;
  zttest::LogCaptureScope log;
  {
    PacketFactory factory;
    ASSERT_FALSE(factory.setSession(session).isError());
    for (int i = 0; i < 3; ++i) survivors.push_back(factory.createPacket(buffer(201)));
    ASSERT_FALSE(factory.commitPackets().isError());
    survivors.push_back(factory.createPacket(buffer(201)));  // still pending at the end
  }
  EXPECT_TRUE(log.capture->contains(u"PacketFactory::~PacketFactory() : 3 packets haven't been destroyed"));
  // The handles outlive the factory: their release must touch neither it nor freed chunks.
  survivors.clear();
  EXPECT_TRUE(session->destroyed.empty());
}
