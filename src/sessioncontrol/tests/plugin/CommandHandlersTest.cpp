// The shared-command handlers on a recording stand-in for the shared-command manager, and the
// fire-and-forget round trip between two participants on real core sessions.
#include <gtest/gtest.h>

#include "sessioncontrol/plugin/SpecialCommands.h"
#include "sessioncontrol/records/SessionRecords.h"
#include "sessioncontrol/tests/core/CoreTestSupport.h"

namespace {

struct Call {
  std::string op;
  int32_t command = 0;
  int32_t peer = 0;  // recipient or publisher; 0 = all
  ZTContainer data;
};

class RecordingCommands : public ISharedCommands {
 public:
  ZTResult publishCommandToAll(int32_t id, int32_t type, const ZTContainer& data) override {
    EXPECT_EQ(type, 0);
    return record("publish", id, 0, data);
  }
  ZTResult publishCommandToParticipant(int32_t id, int32_t type, const ZTContainer& data, int32_t peer) override {
    EXPECT_EQ(type, 0);
    return record("publish", id, peer, data);
  }
  ZTResult publishStatus(int32_t id, int32_t publisher, const ZTContainer& status) override {
    return record("status", id, publisher, status);
  }
  ZTResult removeCommand(int32_t id) override { return record("remove", id, 0, ZTContainer()); }

  ZTResult record(const std::string& op, int32_t id, int32_t peer, const ZTContainer& data) {
    calls.push_back({op, id, peer, data});
    return failing == op ? ztErrorAt(ZTError::eExists, ZT_HERE) : ZTResult(ZTError::eNoError);
  }
  std::vector<std::string> ops() const {
    std::vector<std::string> out;
    for (const Call& call : calls) out.push_back(call.op + " " + std::to_string(call.command));
    return out;
  }

  std::vector<Call> calls;
  std::string failing;
};

ZTContainer valued(int32_t n) {
  ZTContainer c;
  c.setInt32(u"N", n);
  return c;
}

int32_t nOf(const ZTContainer& c) { return corepayload::readInt32(c, u"N", ZT_HERE); }

CCoreEvent commandEvent(int32_t kind, int32_t command, int32_t publisher, const ZTContainer& data) {
  return CCoreEvent(kind, CCorePublishedInfo(command, publisher, data));
}

class CommandHandlersTest : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingCommands> commands = std::make_shared<RecordingCommands>();
};

TEST_F(CommandHandlersTest, ThreeSendsPublishTheFirstAndTheLastOnceAnswered) {
  FireAndForgetCommand<commandform::Data> handler(9, commands, nullptr);
  ASSERT_FALSE(handler.send(valued(1)).isError());
  ASSERT_FALSE(handler.sendTo(valued(2), 7).isError());
  ASSERT_FALSE(handler.send(valued(3)).isError());
  ASSERT_EQ(commands->ops(), (std::vector<std::string>{"publish 9"}));
  EXPECT_EQ(nOf(commands->calls[0].data), 1);
  EXPECT_TRUE(handler.sendPending());

  ASSERT_FALSE(handler.handleCoreEvent(commandEvent(11, 9, 7, ZTContainer())).isError());
  ASSERT_EQ(commands->ops(), (std::vector<std::string>{"publish 9", "remove 9", "publish 9"}));
  EXPECT_EQ(nOf(commands->calls[2].data), 3);
  EXPECT_EQ(commands->calls[2].peer, 0);
  EXPECT_FALSE(handler.canSend());
  EXPECT_FALSE(handler.sendPending());

  // An answer with nothing kept only removes the command and frees the handler.
  ASSERT_FALSE(handler.handleCoreEvent(commandEvent(11, 9, 7, ZTContainer())).isError());
  EXPECT_EQ(commands->calls.size(), 4u);
  EXPECT_EQ(commands->calls[3].op, "remove");
  EXPECT_TRUE(handler.canSend());
}

TEST_F(CommandHandlersTest, KeptPublicationKeepsItsRecipient) {
  FireAndForgetCommand<commandform::Trigger> handler(10, commands, nullptr);
  ASSERT_FALSE(handler.send(valued(1)).isError());
  ASSERT_FALSE(handler.sendTo(valued(2), 5).isError());
  ASSERT_FALSE(handler.handleCoreEvent(commandEvent(11, 10, 5, ZTContainer())).isError());
  ASSERT_EQ(commands->calls.size(), 3u);
  EXPECT_EQ(commands->calls[2].peer, 5);
  EXPECT_EQ(nOf(commands->calls[2].data), 2);
}

TEST_F(CommandHandlersTest, TimeOutFreesTheHandlerAndSendsWhatItKept) {
  FireAndForgetCommand<commandform::Trigger> handler(2, commands, nullptr);
  ASSERT_FALSE(handler.send(valued(1)).isError());
  ASSERT_FALSE(handler.send(valued(2)).isError());
  EXPECT_EQ(handler.handleCoreEvent(CCoreEvent::commandTimeout(2)).getCode(), ZTError::eUnexpected);
  // The manager dropped the timed-out command itself: no remove, the kept one goes out.
  ASSERT_EQ(commands->ops(), (std::vector<std::string>{"publish 2", "publish 2"}));
  EXPECT_EQ(nOf(commands->calls[1].data), 2);
  EXPECT_FALSE(handler.sendPending());

  EXPECT_EQ(handler.handleCoreEvent(CCoreEvent::commandTimeout(2)).getCode(), ZTError::eUnexpected);
  EXPECT_TRUE(handler.canSend());
  ASSERT_FALSE(handler.send(valued(3)).isError());
  EXPECT_EQ(commands->calls.size(), 3u);
}

TEST_F(CommandHandlersTest, TimeOutWithItsOwnHandlerAnswersThat) {
  int32_t timedOut = 0;
  FireAndForgetCommand<commandform::Trigger> handler(5, commands, nullptr, [&](int32_t id) {
    timedOut = id;
    return ZTResult(ZTError::eNoError);
  });
  ASSERT_FALSE(handler.send(ZTContainer()).isError());
  EXPECT_FALSE(handler.handleCoreEvent(CCoreEvent::commandTimeout(5)).isError());
  EXPECT_EQ(timedOut, 5);
  EXPECT_TRUE(handler.canSend());
}

TEST_F(CommandHandlersTest, RefusedPublicationDoesNotHoldTheHandler) {
  FireAndForgetCommand<commandform::Trigger> handler(9, commands, nullptr);
  commands->failing = "publish";
  EXPECT_EQ(handler.send(valued(1)).getCode(), ZTError::eExists);
  EXPECT_TRUE(handler.canSend());
  commands->failing.clear();
  ASSERT_FALSE(handler.send(valued(2)).isError());
  EXPECT_EQ(commands->calls.size(), 2u);
}

TEST_F(CommandHandlersTest, EventsOfAnotherIdAnswer2021AndChangeNothing) {
  FireAndForgetCommand<commandform::Trigger> fire(9, commands, nullptr);
  FireWithManualResponseRPC manual(13, commands, nullptr);
  BlockScreenPlaybackCommand block(commands, {});
  ASSERT_FALSE(fire.send(ZTContainer()).isError());
  const std::vector<CCoreEvent> events = {commandEvent(10, 4, 1, ZTContainer()),
                                          commandEvent(11, 4, 1, ZTContainer()), CCoreEvent::commandTimeout(4)};
  for (const CCoreEvent& event : events) {
    SCOPED_TRACE(event.getKind());
    EXPECT_EQ(fire.handleCoreEvent(event).getCode(), ZTError::ePreconditionFailed);
    EXPECT_EQ(manual.handleCoreEvent(event).getCode(), ZTError::ePreconditionFailed);
    EXPECT_EQ(block.handleCoreEvent(event).getCode(), ZTError::ePreconditionFailed);
  }
  EXPECT_EQ(commands->calls.size(), 1u);
  EXPECT_FALSE(fire.canSend());
  EXPECT_EQ(fire.handleCoreEvent(CCoreEvent(CoreEventKind::eParticipantsJoined, ParticipantSet{1})).getCode(),
            ZTError::eNoError);
}

// Each typed form hands its decoding to the plug-in, then an empty status goes to the publisher.
TEST_F(CommandHandlersTest, TypedFormsDecodeTheCommandAndAnswerAtOnce) {
  std::string seen;
  ZTContainer data;
  data.setBool(u"Value", true);
  ZTContainer text;
  text.setString(u"Value", u"hello");
  ZTContainer status;
  status.setInt32(u"Status", 42);
  auto ok = [](const std::string&) { return ZTResult(ZTError::eNoError); };
  struct Case {
    std::shared_ptr<CFireAndForgetRPC> handler;
    ZTContainer data;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {std::make_shared<FireAndForgetCommand<commandform::Trigger>>(11, commands, [&] { seen = "trigger"; return ok(seen); }),
       ZTContainer(), "trigger"},
      {std::make_shared<FireAndForgetCommand<commandform::BoolValue>>(
           2, commands, [&](bool v) { seen = v ? "true" : "false"; return ok(seen); }),
       data, "true"},
      {std::make_shared<FireAndForgetCommand<commandform::StringValue>>(
           18, commands, [&](const ZTString& v) { seen = v == ZTString(u"hello") ? "hello" : "other"; return ok(seen); }),
       text, "hello"},
      {std::make_shared<FireAndForgetCommand<commandform::Status>>(
           10, commands, [&](int32_t v) { seen = std::to_string(v); return ok(seen); }),
       status, "42"},
      {std::make_shared<FireAndForgetCommand<commandform::Data>>(
           19, commands, [&](const ZTContainer& v) { seen = std::to_string(nOf(v)); return ok(seen); }),
       valued(8), "8"},
      {std::make_shared<FireAndForgetCommand<commandform::Publisher>>(
           12, commands, [&](int32_t v) { seen = "from " + std::to_string(v); return ok(seen); }),
       ZTContainer(), "from 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    commands->calls.clear();
    seen.clear();
    ASSERT_FALSE(c.handler->handleCoreEvent(commandEvent(10, c.handler->id(), 6, c.data)).isError());
    EXPECT_EQ(seen, c.expected);
    ASSERT_EQ(commands->calls.size(), 1u);
    EXPECT_EQ(commands->calls[0].op, "status");
    EXPECT_EQ(commands->calls[0].command, c.handler->id());
    EXPECT_EQ(commands->calls[0].peer, 6);
    EXPECT_EQ(commands->calls[0].data.memberCount(), 0u);
  }
}

TEST_F(CommandHandlersTest, FailingAnswerIsAppendedToTheHandlersResult) {
  FireAndForgetCommand<commandform::Trigger> handler(15, commands, [] { return ZTResult(ZTError::eNoError); });
  commands->failing = "status";
  EXPECT_EQ(handler.handleCoreEvent(commandEvent(10, 15, 3, ZTContainer())).getCode(), ZTError::eExists);
}

TEST_F(CommandHandlersTest, ManualResponseLeavesTheAnswerToItsOwner) {
  int32_t from = 0;
  int32_t answeredN = 0;
  FireWithManualResponseRPC handler(
      13, commands,
      [&](int32_t publisher, const ZTContainer& data) {
        from = publisher * 100 + nOf(data);
        return ZTResult(ZTError::eNoError);
      },
      [&](const ZTContainer& status) {
        answeredN = nOf(status);
        return ZTResult(ZTError::eNoError);
      });
  ASSERT_FALSE(handler.handleCoreEvent(commandEvent(10, 13, 4, valued(2))).isError());
  EXPECT_EQ(from, 402);
  EXPECT_TRUE(commands->calls.empty());
  ASSERT_FALSE(handler.answerStored(valued(5)).isError());
  ASSERT_EQ(commands->ops(), (std::vector<std::string>{"status 13"}));
  EXPECT_EQ(commands->calls[0].peer, 4);

  // Publications go out at once, however many.
  ASSERT_FALSE(handler.send(valued(1)).isError());
  ASSERT_FALSE(handler.sendTo(valued(1), 4).isError());
  ASSERT_FALSE(handler.handleCoreEvent(commandEvent(11, 13, 4, valued(9))).isError());
  EXPECT_EQ(commands->ops(), (std::vector<std::string>{"status 13", "publish 13", "publish 13", "remove 13"}));
  EXPECT_EQ(answeredN, 9);
  EXPECT_EQ(handler.handleCoreEvent(CCoreEvent::commandTimeout(13)).getCode(), ZTError::eUnexpected);
}

TEST_F(CommandHandlersTest, FailingRequestIsAnsweredFailedWithItsOwnData) {
  RequestCommand handler(commands, {[](int32_t, int32_t, const ZTContainer&) { return ztErrorAt(ZTError::eSomeError, ZT_HERE); }, nullptr, nullptr, nullptr, nullptr});
  EXPECT_EQ(handler.handleCoreEvent(commandEvent(10, 1, 8, valued(77))).getCode(), ZTError::eSomeError);
  ASSERT_EQ(commands->ops(), (std::vector<std::string>{"status 1"}));
  EXPECT_EQ(commands->calls[0].peer, 8);
  EXPECT_EQ(RequestInfo::getStatus(commands->calls[0].data), 2);
  EXPECT_EQ(nOf(RequestInfo::getParams(commands->calls[0].data)), 77);

  // A request that its handler takes is not answered by the handler object.
  RequestCommand quiet(commands, {});
  commands->calls.clear();
  EXPECT_FALSE(quiet.handleCoreEvent(commandEvent(10, 1, 8, valued(1))).isError());
  EXPECT_TRUE(commands->calls.empty());
}

TEST_F(CommandHandlersTest, RequestAnswersReachTheirOutcome) {
  std::string outcome;
  auto hook = [&](const char* name) {
    return [&outcome, name](int32_t command, int32_t publisher, const ZTContainer& params) {
      outcome = std::string(name) + " " + std::to_string(command) + "/" + std::to_string(publisher) + "/" +
                std::to_string(nOf(params));
      return ZTResult(ZTError::eNoError);
    };
  };
  RequestCommand handler(commands, {nullptr, hook("accepted"), hook("refused"), hook("failed"),
                                    [&](int32_t id) { outcome = "timeout " + std::to_string(id); return ZTResult(ZTError::eNoError); }});
  const std::vector<std::pair<int32_t, std::string>> cases = {
      {0, "accepted 1/3/6"}, {1, "refused 1/3/6"}, {2, "failed 1/3/6"}, {9, ""}};
  for (const auto& [status, expected] : cases) {
    SCOPED_TRACE(status);
    outcome.clear();
    commands->calls.clear();
    ZTContainer answer;
    RequestInfo::setStatus(answer, status);
    RequestInfo::setParams(answer, valued(6));
    EXPECT_FALSE(handler.handleCoreEvent(commandEvent(11, 1, 3, answer)).isError());
    EXPECT_EQ(outcome, expected);
    EXPECT_EQ(commands->ops(), (std::vector<std::string>{"remove 1"}));
  }
  // A removal that fails is only logged.
  commands->failing = "remove";
  ZTContainer accepted;
  RequestInfo::setStatus(accepted, 0);
  EXPECT_FALSE(handler.handleCoreEvent(commandEvent(11, 1, 3, accepted)).isError());
  EXPECT_FALSE(handler.handleCoreEvent(CCoreEvent::commandTimeout(1)).isError());
  EXPECT_EQ(outcome, "timeout 1");
}

TEST_F(CommandHandlersTest, RebootRepliesShareOneHandler) {
  std::vector<std::string> heard;
  RebootResponseCommand handler(commands, {[&](int32_t p) { heard.push_back("reboot " + std::to_string(p)); return ZTResult(ZTError::eNoError); },
                                           [&](int32_t p) { heard.push_back("stay " + std::to_string(p)); return ZTResult(ZTError::eNoError); },
                                           [&](int32_t id) { heard.push_back("timeout " + std::to_string(id)); return ZTResult(ZTError::eNoError); }});
  ASSERT_FALSE(handler.handleCoreEvent(commandEvent(10, 3, 2, ZTContainer())).isError());
  ASSERT_FALSE(handler.handleCoreEvent(commandEvent(10, 4, 5, ZTContainer())).isError());
  ASSERT_FALSE(handler.handleCoreEvent(commandEvent(11, 4, 5, ZTContainer())).isError());
  ASSERT_FALSE(handler.handleCoreEvent(CCoreEvent::commandTimeout(3)).isError());
  ASSERT_FALSE(handler.handleCoreEvent(CCoreEvent::commandTimeout(4)).isError());
  EXPECT_EQ(heard, (std::vector<std::string>{"reboot 2", "stay 5", "timeout 3"}));
  EXPECT_EQ(commands->ops(), (std::vector<std::string>{"status 3", "status 4", "remove 4"}));
  EXPECT_EQ(handler.handleCoreEvent(commandEvent(10, 5, 2, ZTContainer())).getCode(), ZTError::ePreconditionFailed);
  ASSERT_FALSE(handler.reply(true, 9).isError());
  EXPECT_EQ(commands->calls.back().command, 3);
  EXPECT_EQ(commands->calls.back().peer, 9);
}

TEST_F(CommandHandlersTest, UpgradeAnswersTheStoredPublisherWithItsStatus) {
  int32_t upgrades = 0;
  int32_t answered = 0;
  UpgradeToServiceCommand handler(
      commands, [&] { ++upgrades; return ZTResult(ZTError::eNoError); },
      [&](int32_t status) { answered = status; return ZTResult(ZTError::eNoError); });
  ASSERT_FALSE(handler.handleCoreEvent(commandEvent(10, 6, 12, ZTContainer())).isError());
  EXPECT_EQ(upgrades, 1);
  ASSERT_FALSE(handler.answerStatus(2000).isError());
  ASSERT_EQ(commands->ops(), (std::vector<std::string>{"status 6"}));
  EXPECT_EQ(commands->calls[0].peer, 12);
  EXPECT_EQ(corepayload::readInt32(commands->calls[0].data, u"Status", ZT_HERE), 2000);
  ZTContainer status;
  status.setInt32(u"Status", 2001);
  ASSERT_FALSE(handler.handleCoreEvent(commandEvent(11, 6, 12, status)).isError());
  EXPECT_EQ(answered, 2001);
}

TEST_F(CommandHandlersTest, SetupUnattendedAnswersItsRequester) {
  int32_t requester = 0;
  int32_t answerN = 0;
  SetupUnattendedCommand handler(commands, {[&](int32_t p) { requester = p; return ZTResult(ZTError::eNoError); },
                                            [&](const ZTContainer& d) { answerN = nOf(d); return ZTResult(ZTError::eNoError); },
                                            nullptr});
  ASSERT_FALSE(handler.handleCoreEvent(commandEvent(10, 7, 14, ZTContainer())).isError());
  EXPECT_EQ(requester, 14);
  ASSERT_FALSE(handler.answer(valued(1)).isError());
  ASSERT_FALSE(handler.handleCoreEvent(commandEvent(11, 7, 14, valued(3))).isError());
  EXPECT_EQ(answerN, 3);
  EXPECT_EQ(commands->ops(), (std::vector<std::string>{"status 7", "remove 7"}));
  EXPECT_EQ(commands->calls[0].peer, 14);
  EXPECT_FALSE(handler.handleCoreEvent(commandEvent(10, 9, 14, ZTContainer())).isError());
}

TEST_F(CommandHandlersTest, BlockPlaybackAnswersAtOnceAndReportsTheStoredState) {
  std::vector<std::string> heard;
  BlockScreenPlaybackCommand handler(
      commands, {[&](bool blocked, bool setup) {
                   heard.push_back(std::string("block ") + (blocked ? "1" : "0") + (setup ? "1" : "0"));
                   return ZTResult(ZTError::eNoError);
                 },
                 [&](bool blocked) { heard.push_back(std::string("answer ") + (blocked ? "1" : "0")); return ZTResult(ZTError::eNoError); }});
  ZTContainer data;
  data.setBool(u"Blocked", true);
  data.setBool(u"UnattendedSetup", false);
  ASSERT_FALSE(handler.handleCoreEvent(commandEvent(10, 8, 3, data)).isError());
  EXPECT_TRUE(handler.blocked());
  ASSERT_FALSE(handler.publish(false, true).isError());
  ASSERT_FALSE(handler.handleCoreEvent(commandEvent(11, 8, 3, ZTContainer())).isError());
  EXPECT_EQ(heard, (std::vector<std::string>{"block 10", "answer 0"}));
  EXPECT_EQ(commands->ops(), (std::vector<std::string>{"status 8", "publish 8", "remove 8"}));
  EXPECT_TRUE(corepayload::readBool(commands->calls[1].data, u"UnattendedSetup", ZT_HERE));
}

// Two participants on real core sessions: B's handler answers A's publications, which frees A's.
TEST(CommandHandlersOnCoreTest, AnswerFromThePeerReleasesTheKeptPublication) {
  coretest::CoreFixture fixture;
  coretest::Participant& a = fixture.add();
  coretest::Participant& b = fixture.add();
  ASSERT_FALSE(fixture.join(a).isError());
  ASSERT_FALSE(fixture.join(b).isError());
  std::vector<int32_t> heardByB;
  std::mutex mutex;
  auto sender = std::make_shared<FireAndForgetCommand<commandform::Data>>(19, std::make_shared<CoreSharedCommands>(a.core),
                                                                          nullptr);
  auto receiver = std::make_shared<FireAndForgetCommand<commandform::Data>>(
      19, std::make_shared<CoreSharedCommands>(b.core), [&](const ZTContainer& data) {
        std::lock_guard<std::mutex> lock(mutex);
        heardByB.push_back(nOf(data));
        return ZTResult(ZTError::eNoError);
      });
  int32_t id = 0;
  ASSERT_FALSE(a.core->getSharedCommandManager()->registerCommand(19, 0).isError());
  ASSERT_FALSE(b.core->getSharedCommandManager()->registerCommand(19, 0).isError());
  // Only what is addressed elsewhere reaches each handler: the peer's commands and one's own statuses.
  class Only : public ICoreEventListener {
   public:
    Only(std::shared_ptr<ICoreEventListener> to, int32_t kind) : to_(std::move(to)), kind_(kind) {}
    ZTResult handleCoreEvent(const CCoreEvent& e) override {
      return e.getKind() == kind_ ? to_->handleCoreEvent(e) : ZTResult(ZTError::eNoError);
    }
   private:
    std::shared_ptr<ICoreEventListener> to_;
    int32_t kind_;
  };
  // The managers keep their listeners by weak reference.
  auto toSender = std::make_shared<Only>(sender, 11);
  auto toReceiver = std::make_shared<Only>(receiver, 10);
  ASSERT_FALSE(a.core->getSharedCommandManager()->registerListener(toSender, id).isError());
  ASSERT_FALSE(b.core->getSharedCommandManager()->registerListener(toReceiver, id).isError());

  ASSERT_FALSE(sender->sendTo(valued(1), b.id).isError());
  ASSERT_FALSE(sender->sendTo(valued(2), b.id).isError());
  ASSERT_FALSE(sender->sendTo(valued(3), b.id).isError());
  ASSERT_TRUE(tvqtest::eventually([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return heardByB.size() == 2;
  }));
  ASSERT_TRUE(tvqtest::eventually([&] { return sender->canSend(); }));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(heardByB, (std::vector<int32_t>{1, 3}));
}

}  // namespace
