#include <gtest/gtest.h>

#include <memory>

#include "session/dstate/NotifyRegistry.h"
#include "session/dstate/UniqueShareList.h"
#include "session/dstate/ViewProcessingEngine.h"

namespace comm::session::mcast::dstate {
namespace {

struct CountingInput : BaseViewInput {
  ZTResult pull(BaseViewInputMapper&) override { return ZTError::eNoError; }
  bool hasPending() const override { return false; }
  ZTResult applyPending() override { return ZTError::eNoError; }
  void markAll() override { ++marked; }
  void clearPending() override {}
  using BaseViewInput::addSource;
  int marked = 0;
};

struct IdleSource : BaseViewInputMapper {
  void rearm() override {}
};

struct CountingOutput : BaseViewOutput {
  ZTResult flush(BaseViewOutputMapper&) override { return ZTError::eNoError; }
  void markAll() override { ++marked; }
  void clearChanges() override {}
  using BaseViewOutput::addMapper;
  int marked = 0;
};

struct IdleMapper : BaseViewOutputMapper {
  void setVersion(uint16_t) override {}
};

struct IdleCollection : BaseViewCollection {
  ZTResult render() override {
    ++rendered;
    return ZTError::eNoError;
  }
  int rendered = 0;
};

// An engine with one collection whose registration pass has run.
class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.add(collection);
    ASSERT_FALSE(engine.process().isError());
  }
  ViewProcessingEngine engine;
  std::shared_ptr<IdleCollection> collection = std::make_shared<IdleCollection>();
};

TEST_F(RegistrationTest, AnAddedInputRunsItsChangedStepAndReachesTheEngine) {
  auto input = std::make_shared<CountingInput>();
  collection->addInput(input);
  EXPECT_EQ(input->marked, 1);
  EXPECT_TRUE(engine.hasPending());
  ASSERT_FALSE(engine.process().isError());

  collection->addInput(input);
  EXPECT_EQ(collection->inputs().size(), 1u) << "an input registered twice";
  collection->addInput(nullptr);
  EXPECT_EQ(collection->inputs().size(), 1u);
  ASSERT_FALSE(engine.process().isError());

  collection->removeInput(*input);
  input->changed();
  EXPECT_FALSE(engine.hasPending()) << "a removed input still reached the engine";
}

TEST_F(RegistrationTest, AnAddedOutputMakesEveryInputRunItsChangedStep) {
  auto first = std::make_shared<CountingInput>();
  auto second = std::make_shared<CountingInput>();
  collection->addInput(first);
  collection->addInput(second);
  collection->addOutput(std::make_shared<CountingOutput>());
  EXPECT_EQ(first->marked, 2);
  EXPECT_EQ(second->marked, 2);
  collection->addOutput(nullptr);
  EXPECT_EQ(first->marked, 2) << "a null output touched the inputs";
  EXPECT_EQ(collection->outputs().size(), 1u);
}

TEST_F(RegistrationTest, AnAddedSourceMakesItsInputChangeAndItsNotificationsReachTheEngine) {
  auto input = std::make_shared<CountingInput>();
  collection->addInput(input);
  ASSERT_FALSE(engine.process().isError());
  auto source = std::make_shared<IdleSource>();
  input->addSource(source);
  EXPECT_EQ(input->marked, 2);
  ASSERT_FALSE(engine.process().isError());

  source->net().notify(0);
  EXPECT_TRUE(engine.hasPending()) << "a source's notification did not reach the engine";
  ASSERT_FALSE(engine.process().isError());
  input->removeSource(*source);
  source->net().notify(0);
  EXPECT_FALSE(engine.hasPending());
}

TEST_F(RegistrationTest, AnInputSharedByTwoCollectionsReachesBoth) {
  auto other = std::make_shared<IdleCollection>();
  engine.add(other);
  auto input = std::make_shared<CountingInput>();
  collection->addInput(input);
  other->addInput(input);
  ASSERT_FALSE(engine.process().isError());
  const int before[] = {collection->rendered, other->rendered};
  input->changed();
  ASSERT_FALSE(engine.process().isError());
  EXPECT_EQ(collection->rendered, before[0] + 1);
  EXPECT_EQ(other->rendered, before[1] + 1);
}

TEST(BaseViewOutput, AnAddedMapperLearnsEveryKeyOnce) {
  CountingOutput output;
  auto mapper = std::make_shared<IdleMapper>();
  output.addMapper(mapper);
  output.addMapper(mapper);
  output.addMapper(nullptr);
  EXPECT_EQ(output.mappers().size(), 1u);
  EXPECT_EQ(output.marked, 2);
  output.removeMapper(*mapper);
  EXPECT_TRUE(output.mappers().empty());
}

TEST(NotifyRegistry, AReRegisteredItemMovesToTheEndWithAFreshId) {
  notify::NotifyNet<int64_t> owner;
  int added = 0;
  NotifyRegistry<IdleSource> registry(owner, [&added](IdleSource&) { ++added; });
  auto a = std::make_shared<IdleSource>();
  auto b = std::make_shared<IdleSource>();
  registry.add(a);
  registry.add(b);
  registry.add(a);
  ASSERT_EQ(registry.size(), 2u);
  EXPECT_EQ(registry.entries()[0].item, b);
  EXPECT_EQ(registry.entries()[1].item, a);
  EXPECT_EQ(registry.entries()[1].id, 3);
  EXPECT_EQ(added, 3);
  EXPECT_EQ(owner.targetCount(), 2u) << "the first target of a was not removed";
}

TEST(UniqueShareList, AppendingAPresentItemMovesItToTheEnd) {
  UniqueShareList<int> list;
  auto one = std::make_shared<int>(1);
  auto two = std::make_shared<int>(2);
  EXPECT_TRUE(list.append(one));
  EXPECT_TRUE(list.append(two));
  EXPECT_TRUE(list.append(one));
  EXPECT_FALSE(list.append(nullptr));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.items()[0], two);
  EXPECT_EQ(list.items()[1], one);
  EXPECT_TRUE(list.erase(*one));
  EXPECT_FALSE(list.erase(*one));
  EXPECT_EQ(list.size(), 1u);
}

}  // namespace
}  // namespace comm::session::mcast::dstate
