#include "session/service/SessionTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "session/tests/service/TestServiceFactory.h"

namespace comm::session::service {
namespace {

namespace IoMode = ::comm::io::schedule::IoMode;

struct FakeSession : IBaseSession {
  FakeSession(int64_t id, std::set<int64_t>* destroyed) : id_(id), destroyed_(destroyed) {}
  ~FakeSession() override { destroyed_->insert(id_); }
  int64_t sessionId() const override { return id_; }
  ZTResult runQuantum() override { return ZTError::eNoError; }
  int64_t id_;
  std::set<int64_t>* destroyed_;
};

class SessionTableTest : public ::testing::Test {
 protected:
  std::shared_ptr<pal::ManualClock> clock = std::make_shared<pal::ManualClock>(pal::kFileTimeUnixEpoch + 10000000ull, 1000000);
  AdjustedTime time{clock};
  uint32_t randomValue = 19999;  // 9,999 ms, the longest delay
  bool haveRandom = true;
  // Before the factory: the sessions its table still holds record their end here when it goes.
  std::set<int64_t> destroyed;
  sessiontest::TestServiceFactory factory{clock, &time, [this](uint32_t& v) {
                                            v = randomValue;
                                            return haveRandom;
                                          }};
  SessionTable& table = factory.table;
  std::unique_ptr<IBaseSession> session(int64_t id) { return std::make_unique<FakeSession>(id, &destroyed); }
  void SetUp() override { ASSERT_TRUE(factory.ready); }
};

TEST_F(SessionTableTest, AddAnnouncesTheSessionAndADuplicateIdKeepsTheFirst) {
  ASSERT_FALSE(table.add(session(5)).isError());
  IBaseSession* first = nullptr;
  ASSERT_FALSE(table.find(5, first).isError());
  EXPECT_EQ(table.add(session(5)).getCode(), ZTError::eExists);
  IBaseSession* found = nullptr;
  table.find(5, found);
  EXPECT_EQ(found, first);
  EXPECT_EQ(table.add(nullptr).getCode(), ZTError::eNullPointer);
  EXPECT_EQ(factory.announcements(), (std::vector<std::tuple<int64_t, int32_t, int32_t>>{{5, IoMode::eMonitor, 7}}));
}

TEST_F(SessionTableTest, RemoveTakesTheSessionOutAtOnceAndASecondRemoveAnswersNotFound) {
  table.add(session(5));
  ASSERT_FALSE(table.remove(5).isError());
  EXPECT_FALSE(table.contains(5));
  IBaseSession* found = nullptr;
  EXPECT_EQ(table.find(5, found).getCode(), ZTError::eNotFound);
  EXPECT_EQ(table.remove(5).getCode(), ZTError::eNotFound);
  EXPECT_EQ(std::get<1>(factory.announcements().back()), IoMode::eUnmonitor);
}

TEST_F(SessionTableTest, KeepsTheLastHundredRemovalsOfNonNegativeIds) {
  for (int64_t id = 0; id < 150; ++id) table.add(session(id));
  table.add(session(-3));
  for (int64_t id = 0; id < 150; ++id) table.remove(id);
  table.remove(-3);
  const auto& recent = table.getRecentlyRemoved();
  ASSERT_EQ(recent.size(), 100u);
  EXPECT_EQ(recent.front().second, 50);
  EXPECT_EQ(recent.back().second, 149);
  EXPECT_EQ(recent.back().first, time.now(TimeUnit::eMilliseconds));
}

TEST_F(SessionTableTest, DestroysARemovedSessionWithinTheRandomDelayOnTheSchedulingThread) {
  const struct {
    uint32_t random;
    bool have;
    int64_t delay;
  } cases[] = {{19999, true, 9999}, {20000, true, 0}, {7, false, 10000}};
  int64_t id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delay);
    randomValue = c.random;
    haveRandom = c.have;
    table.add(session(++id));
    table.remove(id);
    if (c.delay > 0) {
      clock->advanceMillis(static_cast<uint64_t>(c.delay - 1));
      factory.service->run();
      EXPECT_EQ(destroyed.count(id), 0u);
      clock->advanceMillis(1);
    } else {
      clock->advanceMillis(1);
    }
    factory.service->run();
    EXPECT_EQ(destroyed.count(id), 1u);
  }
}

TEST_F(SessionTableTest, DestroyingTheTableDestroysItsSessions) {
  {
    SessionTable own(&time);
    ASSERT_FALSE(own.add(session(77)).isError());
  }
  EXPECT_EQ(destroyed.count(77), 1u);
}

}  // namespace
}  // namespace comm::session::service
