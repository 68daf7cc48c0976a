/*
 * Tests how entry points dispatch commands to handlers and how the factory registers entry points
 * with an agent. Handlers are put into tables by namespace-level constants, before any test runs;
 * sendCommand and postCommand then find a handler by the message's full name, parse the value and
 * call it. The factory tests replace the agent lookup with one they control: a plugin-created
 * event refreshes the agent and registers the entries in the order they were added, and a
 * plugin-released event unregisters them.
 */
#include <gtest/gtest.h>

#include "automation/ChatPlugin.pb.h"
#include "automation/ZTError.pb.h"
#include "automation/entrypoints/EntryPointFactory.h"
#include "automation/entrypoints/QBNEntryPoint.h"

namespace {

using namespace TVQ::Chat;

constexpr ZTResultCode kUnknownRequest = QBNAgentLib::ZTError::ZTResult::ZTQBNAgentError_eUnknownRequest;

// Has a handler for each situation the tests need: synchronous, asynchronous, registered twice,
// and present in both tables. sent and posted record the calls, so a test can see that a refused
// command never reached its handler.
class ProbeEntryPoint final : public QBNEntryPointLazy<ProbeEntryPoint> {
 public:
  ZTResult send(const SendChatMessageCommand& c, std::string& response) {
    sent.push_back(c.message());
    response = "answer";
    return ZTError::eNoError;
  }
  // Returns an error on purpose: if the second registration did not replace this one, the
  // InitializeChatCommand test would get eSomeError instead of success.
  ZTResult initFirst(const InitializeChatCommand&, std::string&) { return ZTError::eSomeError; }
  ZTResult initSecond(const InitializeChatCommand&, std::string&) { return ZTError::eNoError; }
  ZTResult get(const GetChatMessagesCommand&, const std::shared_ptr<IQBNAsyncCallback>& cb) {
    posted.push_back(cb);
    return ZTError::eNoError;
  }
  // Both tables: the synchronous one answers getCommandType.
  ZTResult closeSync(const CloseChatCommand&, std::string&) { return ZTError::eNoError; }
  ZTResult closeAsync(const CloseChatCommand&, const std::shared_ptr<IQBNAsyncCallback>&) { return ZTError::eNoError; }
  std::vector<std::string> sent;
  std::vector<std::shared_ptr<IQBNAsyncCallback>> posted;
};

// Registers no handler. Its refusals, next to ProbeEntryPoint in the same program, show that each
// class has tables of its own.
class EmptyEntryPoint final : public QBNEntryPointLazy<EmptyEntryPoint> {};

// These constants exist for their initializers, which do the registering. Within one source file
// they run in the order written, so kInit2 comes after kInit1 and its handler is the one that
// stays. The results are asserted in the first test.
const bool kSend = addQBNSyncCommand<ProbeEntryPoint, SendChatMessageCommand>(&ProbeEntryPoint::send);
const bool kInit1 = addQBNSyncCommand<ProbeEntryPoint, InitializeChatCommand>(&ProbeEntryPoint::initFirst);
const bool kInit2 = addQBNSyncCommand<ProbeEntryPoint, InitializeChatCommand>(&ProbeEntryPoint::initSecond);
const bool kGet = addQBNAsyncCommand<ProbeEntryPoint, GetChatMessagesCommand>(&ProbeEntryPoint::get);
const bool kCloseS = addQBNSyncCommand<ProbeEntryPoint, CloseChatCommand>(&ProbeEntryPoint::closeSync);
const bool kCloseA = addQBNAsyncCommand<ProbeEntryPoint, CloseChatCommand>(&ProbeEntryPoint::closeAsync);

// SerializeAsString expects the required fields to be set. Pass partial = true to build a command
// that lacks one, as the refusal tests do.
QBNObject command(const google::protobuf::Message& m, bool partial = false) {
  QBNObject o;
  o.set_name(m.GetDescriptor()->full_name());
  o.set_value(partial ? m.SerializePartialAsString() : m.SerializeAsString());
  return o;
}

std::u16string text(const ZTResult& r) { return r.getMessage(); }

TEST(EntryPointBaseTest, CommandTypesFollowTheTables) {
  ASSERT_TRUE(kSend && kInit1 && kInit2 && kGet && kCloseS && kCloseA);
  ProbeEntryPoint ep;
  struct Case {
    const char* name;
    ZTResultCode code;
    int32_t type;
  } cases[] = {
      {"TVQ.Chat.SendChatMessageCommand", ZTError::eNoError, 1},
      {"TVQ.Chat.GetChatMessagesCommand", ZTError::eNoError, 2},
      {"TVQ.Chat.CloseChatCommand", ZTError::eNoError, 1},
      {"TVQ.Chat.ClearAllNewChatMessagesCommand", kUnknownRequest, 77},
  };
  for (const Case& c : cases) {
    // Preset to a value that is no command type, so the last case shows that a failed lookup
    // leaves the output untouched. Otherwise 1 means synchronous and 2 asynchronous.
    int32_t type = 77;
    const ZTResult r = ep.getCommandType(c.name, type);
    EXPECT_EQ(r.getCode(), c.code) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
  }
  int32_t type = 0;
  EXPECT_NE(text(ep.getCommandType("nothing", type)).find(u"This command is not implemented"), std::u16string::npos);
}

TEST(EntryPointBaseTest, InterfacesAreThePackagesOfTheHandlers) {
  ProbeEntryPoint ep;
  EmptyEntryPoint empty;
  EXPECT_EQ(ep.implementInterface("TVQ.Chat").getCode(), ZTStatus::eYes);
  EXPECT_EQ(ep.implementInterface("TVQ.FileTransfer").getCode(), ZTStatus::eNo);
  EXPECT_EQ(empty.implementInterface("TVQ.Chat").getCode(), ZTStatus::eNo);
  EXPECT_EQ(empty.hasEvent("TVQ.Chat.CloseChatCommand").getCode(), ZTStatus::eNo);
  std::string response;
  EXPECT_EQ(empty.sendCommand(command(CloseChatCommand()), response).getCode(), kUnknownRequest);
  EXPECT_EQ(empty.postCommand(command(CloseChatCommand()), nullptr).getCode(), kUnknownRequest);
  EXPECT_EQ(empty.waitForEvent(command(CloseChatCommand()), 0).getCode(), kUnknownRequest);
  EXPECT_EQ(ep.stopDelegator(5).getCode(), ZTError::eNoError);
  // The low 32 bits of the id carry the process id.
  EXPECT_EQ(ep.getId() & 0xFFFFFFFFu, static_cast<uint32_t>(ep.getProcessId()));
}

TEST(EntryPointBaseTest, SendCommandParsesTheValueForItsHandler) {
  ProbeEntryPoint ep;
  SendChatMessageCommand good;
  // The explicit length of 8 keeps the zero byte and what follows; without it the string would end
  // after "hi". The handler must receive the text uncut.
  good.set_message(std::string("hi\0there", 8));
  std::string response;
  EXPECT_EQ(ep.sendCommand(command(good), response).getCode(), ZTError::eNoError);
  EXPECT_EQ(response, "answer");
  ASSERT_EQ(ep.sent.size(), 1u);
  EXPECT_EQ(ep.sent[0], std::string("hi\0there", 8));

  // The required message is missing: refused, the handler not called.
  const ZTResult bad = ep.sendCommand(command(SendChatMessageCommand(), true), response);
  EXPECT_EQ(bad.getCode(), ZTError::eBadFormat);
  EXPECT_NE(text(bad).find(u"Can't parse the command"), std::u16string::npos);
  EXPECT_EQ(ep.sent.size(), 1u);

  // An empty value of a type without required fields reaches its handler; the later one wins.
  EXPECT_EQ(ep.sendCommand(command(InitializeChatCommand()), response).getCode(), ZTError::eNoError);

  // GetChatMessagesCommand has an asynchronous handler alone, so sending it is refused even though
  // the entry point knows the name.
  const ZTResult wrongKind = ep.sendCommand(command(GetChatMessagesCommand()), response);
  EXPECT_EQ(wrongKind.getCode(), kUnknownRequest);
  EXPECT_NE(text(wrongKind).find(u"this sync command is not implemented"), std::u16string::npos);
}

TEST(EntryPointBaseTest, PostCommandHandsOverTheCallback) {
  ProbeEntryPoint ep;
  // A null callback is not refused on the way: the handler is called and gets the null pointer, so
  // handlers have to expect it.
  EXPECT_EQ(ep.postCommand(command(GetChatMessagesCommand()), nullptr).getCode(), ZTError::eNoError);
  EXPECT_EQ(ep.posted.size(), 1u);
  QBNObject garbage;
  garbage.set_name("TVQ.Chat.GetChatMessagesCommand");
  // Each byte has its high bit set, so the first varint never ends and the value cannot be parsed,
  // even for a type without required fields.
  garbage.set_value("\xff\xff\xff");
  EXPECT_EQ(ep.postCommand(garbage, nullptr).getCode(), ZTError::eBadFormat);
  // This command has no asynchronous handler and also lacks its required field. The answer names
  // the missing handler, so that is decided before the value is parsed.
  const ZTResult wrongKind = ep.postCommand(command(SendChatMessageCommand(), true), nullptr);
  EXPECT_NE(text(wrongKind).find(u"this async command is not implemented"), std::u16string::npos);
  EXPECT_EQ(ep.posted.size(), 1u);
}

// An agent that accepts entries until it has taken `accept` of them.
class ScriptedAgent final : public IQBNEntryPointRegistry {
 public:
  explicit ScriptedAgent(size_t accept) : accept_(accept) {}
  ZTResult registerApplicationEntryPoint(const Addressee& a, const std::shared_ptr<IQBNApplicationEntryPoint>&) override {
    if (registered.size() == accept_) return ztErrorAt(ZTError::eExists, ZT_HERE);
    registered.push_back(a.module());
    return ZTError::eNoError;
  }
  ZTResult unregisterApplicationEntryPoint(const Addressee& a) override {
    // Records the call, then reports an error each time, which lets a test check that the factory
    // carries on regardless.
    unregistered.push_back(a.module());
    return ZTError::eSomeError;
  }
  std::vector<int32_t> registered, unregistered;

 private:
  size_t accept_;
};

Addressee addressee(Addressee::EModule module) {
  Addressee a;
  a.set_application(Addressee::eTVQCustomer);
  a.set_module(module);
  return a;
}

// Connects a factory with three entries to a scripted agent. The lookup reads online at each call,
// so a test can make the agent vanish and come back. It reports success even when it hands out
// null: a missing agent shows in the pointer, not in the result.
struct FactoryFixture {
  explicit FactoryFixture(size_t accept) : agent(std::make_shared<ScriptedAgent>(accept)) {
    factory->setAgentLookup([this](std::shared_ptr<IQBNEntryPointRegistry>& out) {
      ++lookups;
      out = online ? agent : nullptr;
      return ZTResult(ZTError::eNoError);
    });
    for (auto m : {Addressee::eSystemLauncher, Addressee::eChatPlugin, Addressee::eFileTransferPlugin})
      factory->addEntryPoint(std::make_shared<EmptyEntryPoint>(), addressee(m));
  }
  std::shared_ptr<EntryPointFactory> factory = std::make_shared<EntryPointFactory>(ZTString(u"UICUSTOMERLAUNCHER"));
  std::shared_ptr<ScriptedAgent> agent;
  bool online = true;
  int lookups = 0;
};

TEST(EntryPointFactoryTest, RegistersInOrderAndStopsAtTheFirstRefusal) {
  FactoryFixture all(3);
  EXPECT_EQ(all.factory->pluginCreatedEvent(u"UICUSTOMERLAUNCHER").getCode(), ZTError::eNoError);
  EXPECT_EQ(all.agent->registered, (std::vector<int32_t>{21, 44, 45}));

  FactoryFixture two(1);
  // The agent takes one entry and refuses the next, and its eExists becomes the result of the
  // event. The entry accepted before stays registered.
  EXPECT_EQ(two.factory->pluginCreatedEvent(u"UICUSTOMERLAUNCHER").getCode(), ZTError::eExists);
  EXPECT_EQ(two.agent->registered, (std::vector<int32_t>{21}));

  // Unregistering ignores the agent's refusals and reaches every entry.
  EXPECT_EQ(two.factory->pluginReleasedEvent(u"UICUSTOMERLAUNCHER").getCode(), ZTError::eNoError);
  // Includes 44 and 45, which the agent never accepted. The exact list also shows that the refusal
  // above did not unregister anything by itself.
  EXPECT_EQ(two.agent->unregistered, (std::vector<int32_t>{21, 44, 45}));
}

TEST(EntryPointFactoryTest, OtherPluginsAndAMissingAgentRegisterNothing) {
  FactoryFixture f(3);
  // Setting the lookup does not call it; the agent is first looked up at a plugin event.
  EXPECT_FALSE(f.factory->hasAgent());
  EXPECT_EQ(f.factory->pluginCreatedEvent(u"Chat").getCode(), ZTError::eNoError);
  EXPECT_EQ(f.lookups, 1);  // refreshed all the same
  EXPECT_TRUE(f.factory->hasAgent());
  f.online = false;
  EXPECT_EQ(f.factory->pluginCreatedEvent(u"UICUSTOMERLAUNCHER").getCode(), ZTError::eNoError);
  // A lookup that finds nothing also drops the agent kept from before.
  EXPECT_FALSE(f.factory->hasAgent());
  EXPECT_TRUE(f.agent->registered.empty());
  // Without an agent kept, a release unregisters nothing either.
  EXPECT_EQ(f.factory->pluginReleasedEvent(u"UICUSTOMERLAUNCHER").getCode(), ZTError::eNoError);
  EXPECT_TRUE(f.agent->unregistered.empty());
  // The agent started later: registered at the next creation.
  f.online = true;
  EXPECT_EQ(f.factory->pluginCreatedEvent(u"UICUSTOMERLAUNCHER").getCode(), ZTError::eNoError);
  EXPECT_EQ(f.agent->registered.size(), 3u);
}

TEST(EntryPointFactoryTest, AReleasedFactoryRegistersNothingMore) {
  FactoryFixture f(3);
  f.factory->release();
  EXPECT_EQ(f.factory->pluginCreatedEvent(u"UICUSTOMERLAUNCHER").getCode(), ZTError::eNoError);
  EXPECT_TRUE(f.agent->registered.empty());
  // After release() the event still succeeds, but the agent is not even looked up.
  EXPECT_EQ(f.lookups, 0);
}

TEST(EntryPointFactoryTest, TheProcessHasOneFactory) {
  const auto first = EntryPointFactory::get(u"UICUSTOMERLAUNCHER");
  // The name counts at the first call alone; later calls get the existing factory whatever they
  // pass. The factory lasts as long as the process, so code that ran earlier in this program and
  // asked with another name would make the name check below fail.
  EXPECT_EQ(EntryPointFactory::get(u"LAUNCHERCUSTOMER"), first);
  EXPECT_EQ(first->pluginName(), ZTString(u"UICUSTOMERLAUNCHER"));
}

}  // namespace
