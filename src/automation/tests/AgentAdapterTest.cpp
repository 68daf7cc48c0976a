// The agent's serving side in one process: the addressee order of its retained entry points, and
// what registering and unregistering keep.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "automation/agent/QBNAgentIpcAdapter.h"
#include "automation/agent/QBNAgentKeys.h"
#include "ipc/core/tests/IpcTestSupport.h"

namespace {

// An agent that accepts every registration and counts them.
class CountingAgent final : public CRemotableObject<IQBNAgent> {
 public:
  ZTResult sendCommand(const Addressee&, const QBNCommand&, std::string&) override { return ZTError::eNoError; }
  ZTResult sendCommand(const QBNCommand&, std::string&) override { return ZTError::eNoError; }
  ZTResult getPostResponse(const QBNAsyncCookie&, std::string&) override { return ZTError::eNoError; }
  ZTResult clearAllConfigurations() override { return ZTError::eNoError; }
  ZTResult saveConfigurations() override { return ZTError::eNoError; }
  ZTResult getConfiguration(const Addressee&, std::string&) override { return ZTError::eNoError; }
  ZTResult setConfiguration(const Addressee&, const QBNConfiguration&) override { return ZTError::eNoError; }
  ZTResult waitForEvent(const Addressee&, const QBNEvents&, std::string&) override { return ZTError::eNoError; }
  ZTResult waitForEvent(const QBNEvents&, std::string&) override { return ZTError::eNoError; }
  ZTResult registerApplicationEntryPoint(const Addressee&, const std::shared_ptr<IQBNApplicationEntryPoint>&) override {
    ++registrations;
    return ZTError::eNoError;
  }
  ZTResult unregisterApplicationEntryPoint(const Addressee&) override {
    ++unregistrations;
    return ZTError::eNoError;
  }
  ZTResult stopDelegator(int32_t) override { return ZTError::eNoError; }
  ZTResult rpcSign(const ZTMemBlockPtr&, ZTMemBlockPtr&) override { return ZTError::eNotImplemented; }
  int registrations = 0;
  int unregistrations = 0;
};

class NamedEntryPoint final : public CRemotableObject<IQBNApplicationEntryPoint> {
 public:
  ZTResult implementInterface(const std::string&) override { return ZTStatus::eNo; }
  ZTResult getCommandType(const std::string&, int32_t&) override { return ZTError::eNotImplemented; }
  ZTResult sendCommand(const QBNObject&, std::string&) override { return ZTError::eNotImplemented; }
  ZTResult postCommand(const QBNObject&, const std::shared_ptr<IQBNAsyncCallback>&) override {
    return ZTError::eNotImplemented;
  }
  ZTResult hasEvent(const std::string&) override { return ZTStatus::eNo; }
  ZTResult waitForEvent(const QBNObject&, int32_t) override { return ZTError::eNotImplemented; }
  ZTResult stopDelegator(int32_t) override { return ZTError::eNoError; }
};

Addressee at(int module) {
  Addressee a;
  a.set_application(Addressee::eTVQCustomer);
  a.set_module(static_cast<Addressee::EModule>(module));
  return a;
}

TEST(QBNAddresseeLessTest, FieldsDecideInOrderAndAnAbsentFieldComesFirst) {
  struct Case {
    const char* what;
    Addressee a, b;
    bool less;
  };
  Addressee withInstance = at(44);
  withInstance.set_instanceid(1);
  Addressee highInstance = at(44);
  highInstance.set_instanceid(0xFFFFFFFFu);  // unsigned: the largest
  Addressee withSession = at(44);
  withSession.set_sessionid(0);
  Addressee laterSublayer = withInstance;
  laterSublayer.set_sublayerid(3);
  const Case cases[] = {
      {"module first", at(21), at(44), true},
      {"module first, reversed", at(44), at(21), false},
      {"absent before present", at(44), withInstance, true},
      {"present after absent", withInstance, at(44), false},
      {"instance compares unsigned", withInstance, highInstance, true},
      {"an earlier field decides before a later one", withSession, withInstance, true},
      {"sublayer decides last", withInstance, laterSublayer, true},
      {"equal is not less", withInstance, withInstance, false},
  };
  for (const Case& c : cases) EXPECT_EQ(QBNAddresseeLess()(c.a, c.b), c.less) << c.what;
}

// Two registrations of one addressee reach the agent twice and keep one entry; the second
// unregistration finds nothing kept.
TEST(AgentAdapterTest, RegisteringTwiceKeepsOneEntryAndASecondUnregisterIsNotRetained) {
  ipctest::ensureRegistries();
  auto agent = std::make_shared<CountingAgent>();
  std::shared_ptr<IQBNAgent> served;
  ASSERT_FALSE(QBNAgentIpcAdapter::serve(agent, served).isError());
  EXPECT_EQ(served->getObjectId(), agent->getObjectId());
  const size_t before = QBNAgentIpcAdapter::retainedEntryPoints();
  const auto first = std::make_shared<NamedEntryPoint>();
  EXPECT_FALSE(served->registerApplicationEntryPoint(at(44), first).isError());
  EXPECT_FALSE(served->registerApplicationEntryPoint(at(44), std::make_shared<NamedEntryPoint>()).isError());
  EXPECT_FALSE(served->registerApplicationEntryPoint(at(45), nullptr).isError());  // kept empty
  EXPECT_EQ(agent->registrations, 3);
  EXPECT_EQ(QBNAgentIpcAdapter::retainedEntryPoints(), before + 2);
  EXPECT_FALSE(served->unregisterApplicationEntryPoint(at(44)).isError());
  EXPECT_EQ(served->unregisterApplicationEntryPoint(at(44)).getCode(), ZTCCLError::eNotRetained);
  EXPECT_FALSE(served->unregisterApplicationEntryPoint(at(45)).isError());
  EXPECT_EQ(agent->unregistrations, 3);
  EXPECT_EQ(QBNAgentIpcAdapter::retainedEntryPoints(), before);
}

// A key that signs whatever it is handed would sign for anyone.
TEST(AgentAdapterTest, OnlyAChallengeIsSigned) {
  std::shared_ptr<IQBNAgent> served;
  ASSERT_FALSE(QBNAgentIpcAdapter::serve(std::make_shared<CountingAgent>(), served).isError());
  for (const uint32_t size : {0u, kQBNChallengeSize - 1, kQBNChallengeSize + 1}) {
    auto data = std::make_shared<ZTMemBlock>(std::string(size, 'c').data(), size);
    ZTMemBlockPtr signature;
    EXPECT_EQ(served->rpcSign(data, signature).getCode(), ZTError::eBadParameter) << size;
  }
  ZTMemBlockPtr signature;
  EXPECT_EQ(served->rpcSign(nullptr, signature).getCode(), ZTError::eBadParameter);
}

}  // namespace
