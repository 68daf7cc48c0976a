// Shared commands between two participants: delivery, statuses, time-outs and replacement.
#include <gtest/gtest.h>

#include "sessioncontrol/tests/core/CoreTestSupport.h"

namespace {

using namespace coretest;

class SharedCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The time-out check runs only when the test calls it.
    fixture.clock->manual = true;
    a = &fixture.add();
    b = &fixture.add();
    ASSERT_FALSE(fixture.join(*a).isError());
    ASSERT_FALSE(fixture.join(*b).isError());
    commandsA = a->core->getSharedCommandManager();
    commandsB = b->core->getSharedCommandManager();
    int32_t id = 0;
    ASSERT_FALSE(commandsA->registerListener(heardA, id).isError());
    ASSERT_FALSE(commandsB->registerListener(heardB, id).isError());
  }
  void TearDown() override { fixture.clock->manual = false; }

  CoreFixture fixture;
  Participant* a = nullptr;
  Participant* b = nullptr;
  std::shared_ptr<CCoreSharedCommandManager> commandsA;
  std::shared_ptr<CCoreSharedCommandManager> commandsB;
  std::shared_ptr<Recorder> heardA = std::make_shared<Recorder>();
  std::shared_ptr<Recorder> heardB = std::make_shared<Recorder>();
};

TEST_F(SharedCommandsTest, CommandReachesItsRecipientsAndTheStatusItsPublisher) {
  ASSERT_FALSE(commandsA->registerCommand(5, 0).isError());
  ASSERT_FALSE(commandsB->registerCommand(5, 0).isError());
  EXPECT_EQ(commandsA->registerCommand(5, 0).getCode(), ZTError::eExists);
  ASSERT_FALSE(commandsA->publishCommandToParticipant(5, 1, value(3), b->id).isError());
  ASSERT_TRUE(heardB->awaitCount(1));
  const CCoreEvent received = heardB->events()[0];
  EXPECT_EQ(received.getKind(), CoreEventKind::eSharedCommandReceived);
  EXPECT_EQ(received.getPublishedInfo().getPublisher(), a->id);
  EXPECT_EQ(valueOf(received.getPublishedInfo().getData()), 3);

  ASSERT_FALSE(commandsB->publishStatus(5, a->id, value(4)).isError());
  EXPECT_EQ(commandsB->publishStatus(5, a->id, value(4)).getCode(), ZTError::eNotFound);
  ASSERT_TRUE(heardA->awaitCount(1));
  const CCoreEvent status = heardA->events()[0];
  EXPECT_EQ(status.getKind(), CoreEventKind::eSharedCommandStatus);
  EXPECT_EQ(status.getPublishedInfo().getPublisher(), b->id);
  EXPECT_EQ(valueOf(status.getPublishedInfo().getData()), 4);
  EXPECT_EQ(commandsA->publishCommandToParticipant(5, 1, value(3), b->id).getCode(), ZTError::eExists);
  EXPECT_FALSE(commandsA->removeCommand(5).isError());
  EXPECT_EQ(commandsA->removeCommand(5).getCode(), ZTError::eNotFound);
}

// The two settings' updates reach the manager on the pool in no fixed order: an answer can come
// before the publisher's own update of its command, and must not be lost. A does not listen to
// id 5 here, so that only the updates the test hands it arrive, in the order it chooses.
TEST_F(SharedCommandsTest, AnAnswerBeforeThePublishersOwnUpdateIsKeptTillThen) {
  const auto update = [](const char16_t* name, int32_t participant, const ZTContainer& value) {
    return CCoreEvent(CCoreSettingUpdate(ZTString(name), participant, value));
  };
  ZTContainer answer;
  answer.setInt32(u"CommandPublisher", a->id);
  answer.setContainer(u"Status", value(4));
  answer.setInt32(u"CommandId", 5);
  ZTContainer recipients;
  recipients.setInt32(u"Type", 1);
  recipients.setInt32Set(u"Participants", ParticipantSet{b->id});
  ZTContainer command;
  command.setContainer(u"CommandArguments", value(3));
  command.setContainer(u"CommandRecipients", recipients);
  command.setInt32(u"CommandId", 5);
  command.setInt32(u"CommandType", 1);
  // An answer to a command A never wrote stays ignored, before and after.
  ASSERT_FALSE(commandsA->handleCoreEvent(update(u"SharedStatus_5", b->id, answer)).isError());
  ASSERT_FALSE(commandsA->publishCommandToParticipant(5, 1, value(3), b->id).isError());
  ASSERT_FALSE(commandsA->handleCoreEvent(update(u"SharedStatus_5", b->id, answer)).isError());
  fixture.settle();
  EXPECT_EQ(heardA->count(), 0u) << "not before the command is seen";
  ASSERT_FALSE(commandsA->handleCoreEvent(update(u"SharedCommand_5", a->id, command)).isError());
  fixture.settle();
  ASSERT_EQ(heardA->count(), 1u) << "the answer kept till the command was seen";
  const CCoreEvent status = heardA->events()[0];
  EXPECT_EQ(status.getKind(), CoreEventKind::eSharedCommandStatus);
  EXPECT_EQ(status.getPublishedInfo().getPublisher(), b->id);
  EXPECT_EQ(valueOf(status.getPublishedInfo().getData()), 4);
  EXPECT_FALSE(commandsA->removeCommand(5).isError());
  fixture.settle();
  EXPECT_EQ(heardA->count(), 1u) << "handed on once";
}

TEST_F(SharedCommandsTest, ThirtySecondTimeOutFiresOnceJustAfterItsEnd) {
  ASSERT_FALSE(commandsA->registerCommand(5, 30).isError());
  ASSERT_FALSE(commandsA->registerCommand(6, 0).isError());
  fixture.hub.freezeTime(true);
  fixture.hub.setTime(1000000);
  // Sent to all, the publisher included: its own kind 10 shows the publication was seen.
  ASSERT_FALSE(commandsA->publishCommandToAll(5, 1, value(1)).isError());
  ASSERT_TRUE(heardA->awaitCount(1));
  fixture.hub.setTime(1030000);
  commandsA->checkTimeouts();
  fixture.hub.setTime(1030001);
  commandsA->checkTimeouts();
  commandsA->checkTimeouts();
  // Id 6 has no time-out; its delivery closes the sequence.
  ASSERT_FALSE(commandsA->publishCommandToAll(6, 1, value(2)).isError());
  ASSERT_TRUE(heardA->awaitCount(3));
  fixture.hub.freezeTime(false);
  EXPECT_EQ(heardA->kinds(), (std::vector<int32_t>{10, 12, 10}));
  EXPECT_EQ(heardA->events()[1].getCommand(), 5);
  EXPECT_EQ(commandsA->removeCommand(5).getCode(), ZTError::eNotFound);
}

TEST_F(SharedCommandsTest, AnotherParticipantsGlobalCommandReplacesTheOwnWithoutEvents) {
  ASSERT_FALSE(commandsA->registerCommand(5, 30).isError());
  ASSERT_FALSE(commandsB->registerCommand(5, 30).isError());
  ASSERT_FALSE(commandsA->publishCommandToParticipant(5, 0, value(1), b->id).isError());
  ASSERT_TRUE(heardB->awaitCount(1));
  ASSERT_FALSE(commandsB->publishCommandToParticipant(5, 0, value(2), b->id).isError());
  ASSERT_TRUE(heardB->awaitCount(2));
  ASSERT_TRUE(tvqtest::eventually([&] { return commandsA->removeCommand(5).getCode() == ZTError::eNotFound; }));
  EXPECT_EQ(heardA->count(), 0u);
}

TEST_F(SharedCommandsTest, AFailedWriteIsTheCallersToKnow) {
  ASSERT_FALSE(commandsA->registerCommand(5, 0).isError());
  fixture.hub.sessions()[0]->faults.time = true;
  EXPECT_TRUE(commandsA->publishCommandToAll(5, 1, value(1)).isError());
  EXPECT_TRUE(commandsA->publishCommandToAll(5, 0, value(1)).isError());
  fixture.hub.sessions()[0]->faults.time = false;
  // Nothing was published: the same id goes out once the session answers again.
  ASSERT_FALSE(commandsA->publishCommandToAll(5, 1, value(1)).isError());
  ASSERT_TRUE(heardA->awaitCount(1));
}

TEST_F(SharedCommandsTest, StatusOfAFailedWriteAnswersTheError) {
  ASSERT_FALSE(commandsA->registerCommand(5, 0).isError());
  ASSERT_FALSE(commandsB->registerCommand(5, 0).isError());
  ASSERT_FALSE(commandsA->publishCommandToAll(5, 1, value(1)).isError());
  ASSERT_TRUE(heardB->awaitCount(1));
  fixture.hub.sessions()[1]->faults.time = true;
  EXPECT_TRUE(commandsB->publishStatus(5, a->id, value(2)).isError());
  fixture.hub.sessions()[1]->faults.time = false;
}

TEST(SharedCommandsBeforeInitTest, RegisterAnswers2021AndPublicationsWaitForInit) {
  CoreFixture fixture;
  Participant& a = fixture.add();
  Participant& b = fixture.add();
  const auto commands = a.core->getSharedCommandManager();
  EXPECT_EQ(commands->registerCommand(5, 0).getCode(), ZTError::ePreconditionFailed);
  ASSERT_FALSE(commands->publishCommandToAll(5, 1, value(1)).isError());
  EXPECT_EQ(commands->publishCommandToAll(5, 1, value(1)).getCode(), ZTError::eExists);
  ASSERT_FALSE(fixture.join(b).isError());
  auto heard = std::make_shared<Recorder>();
  int32_t id = 0;
  b.core->getSharedCommandManager()->registerListener(heard, id);
  ASSERT_FALSE(b.core->getSharedCommandManager()->registerCommand(5, 0).isError());
  ASSERT_FALSE(fixture.join(a).isError());
  ASSERT_TRUE(heard->awaitCount(1));
  EXPECT_EQ(heard->events()[0].getPublishedInfo().getPublisher(), a.id);
}

TEST(SharedCommandsChainTest, LeaveEndsTheTimeOutChain) {
  CoreFixture fixture;
  fixture.clock->manual = true;
  Participant& a = fixture.add();
  ASSERT_FALSE(fixture.join(a).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return fixture.clock->waitsBegun() == 1; }));
  fixture.clock->step();
  ASSERT_TRUE(tvqtest::eventually([&] { return fixture.clock->waitsBegun() == 2; }));
  // The waiting check ends at the interrupt; the core thread then stops.
  EXPECT_FALSE(a.core->leave().isError());
  EXPECT_EQ(fixture.clock->waitsBegun(), 2);
  fixture.clock->manual = false;
}

}  // namespace
