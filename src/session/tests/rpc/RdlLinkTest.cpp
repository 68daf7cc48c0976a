#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pal/clock/PalClock.h"
#include "session/rpc/RpcManager.h"

namespace {

namespace sr = comm::session::rpc;

// The link with its connection attempts, pauses and calls scripted.
class ScriptedLink : public sr::CRdlLink {
 public:
  explicit ScriptedLink(comm::AdjustedTime* clock, std::shared_ptr<pal::ManualClock> manual)
      : CRdlLink(
            nullptr,
            [](const ZTString&, std::vector<ZTString>& out) {
              out = {ZTString(u"10.9.9.9")};
              return ZTResult(ZTError::eNoError);
            },
            clock),
        manual_(std::move(manual)) {}
  ZTResult connect(const sr::MCSDefinition& definition, int64_t timeoutMs) override {
    attempts.push_back(timeoutMs);
    addresses.push_back(definition.ips.empty() ? ZTString() : definition.ips[0]);
    manual_->advanceMillis(static_cast<uint64_t>(timeoutMs));
    ZTResultCode code = outcomes.empty() ? ZTError::eTimeout : outcomes.front();
    if (!outcomes.empty()) outcomes.erase(outcomes.begin());
    return code;
  }
  bool waitInterrupt(int64_t ms) override {
    pauses.push_back(ms);
    manual_->advanceMillis(static_cast<uint64_t>(ms));
    return pauses.size() >= interruptAfterPauses;
  }
  ZTResult doRpc(const sr::RpcCallRequest& request, ZTContainer& reply, ZTMemBlock&) override {
    services.push_back(request.service());
    timeouts.push_back(request.timeout());
    if (moves.empty()) return ZTError::eNoError;
    reply = ZTContainer();
    reply.setString(u"BrokerServiceSuffix", moves.front());
    moves.erase(moves.begin());
    return sr::kServiceMoved;
  }
  std::vector<int64_t> attempts, pauses;
  std::vector<ZTString> addresses, services, moves;
  std::vector<int32_t> timeouts;
  std::vector<ZTResultCode> outcomes;
  size_t interruptAfterPauses = 1;

 private:
  std::shared_ptr<pal::ManualClock> manual_;
};

class RdlLinkTest : public ::testing::Test {
 protected:
  std::shared_ptr<pal::ManualClock> manual = std::make_shared<pal::ManualClock>(pal::kFileTimeUnixEpoch + 10000000000ull, 1000000000);
  comm::AdjustedTime time{manual};
  std::shared_ptr<ScriptedLink> link = std::make_shared<ScriptedLink>(&time, manual);
};

TEST_F(RdlLinkTest, OnlyAddressChangesOfTheSourceInUseAskForAReconnection) {
  sr::MCSDefinition out;
  bool useDns = true;
  EXPECT_EQ(link->updateServerDefinition(u"gw.example", u"10.0.0.1", u"443", useDns, out).getCode(),
            ZTError::eIncomplete);
  link->outcomes = {ZTError::eNoError};
  ASSERT_EQ(link->configure(u"10.0.0.1, 10.0.0.2", u"443;80", u"gw.example", 1, 30000, false).getCode(), 2000);
  EXPECT_EQ(link->connectionMode(), 1);
  EXPECT_EQ(link->currentDefinition().ports, (std::vector<int32_t>{443, 80}));
  struct Case {
    const char16_t* dns;
    const char16_t* ips;
    const char16_t* ports;
    ZTResultCode expected;
  };
  for (const Case& c : {Case{u"gw.example", u"10.0.0.1 10.0.0.2", u"8443", 2000},
                        Case{u"other.example", u"10.0.0.1,10.0.0.2", u"443 80", 2000},
                        Case{u"gw.example", u"10.0.0.3", u"443 80", 2013}})
    EXPECT_EQ(link->updateServerDefinition(c.dns, c.ips, c.ports, useDns, out).getCode(), c.expected);
  // Unchanged and not forced: nothing is tried.
  EXPECT_EQ(link->configure(u"10.0.0.1,10.0.0.2", u"1", u"gw.example", 1, 30000, false).getCode(), 2000);
  EXPECT_EQ(link->attempts.size(), 1u);
}

TEST_F(RdlLinkTest, ModeZeroWaitsFiveMinutesAndAlternatesSourcesUntilInterrupted) {
  link->interruptAfterPauses = 2;
  ZTResult result = link->configure(u"10.0.0.1", u"443", u"gw.example", 0, 10000, false);
  EXPECT_EQ(result.getCode(), sr::kLinkWaitInterrupted);
  EXPECT_NE(std::u16string(result.getMessage()).find(u"wait was interrupted"), std::u16string::npos);
  EXPECT_EQ(link->attempts, (std::vector<int64_t>{300000, 60000}));
  EXPECT_EQ(link->pauses, (std::vector<int64_t>{240000, 240000}));
  // The first try uses the IP list, the next the resolved name.
  EXPECT_EQ(link->addresses, (std::vector<ZTString>{u"10.0.0.1", u"10.9.9.9"}));
}

TEST_F(RdlLinkTest, ModeOneReturnsAfterTheInitialAttempt) {
  ZTResult result = link->configure(u"10.0.0.1", u"443", u"gw.example", 1, 30000, false);
  EXPECT_EQ(result.getCode(), ZTError::eTimeout);
  EXPECT_NE(std::u16string(result.getMessage()).find(u"Returned after initial attempt (30 seconds)"),
            std::u16string::npos);
  EXPECT_EQ(link->attempts, (std::vector<int64_t>{30000}));
  // Not connected: the next configure tries again even without force.
  EXPECT_EQ(link->connectionMode(), 0);
  link->outcomes = {ZTError::eNoError};
  EXPECT_EQ(link->configure(u"10.0.0.1", u"443", u"gw.example", 1, 30000, false).getCode(), 2000);
  EXPECT_EQ(link->attempts.size(), 2u);
  EXPECT_EQ(link->connectionMode(), 1);
}

TEST_F(RdlLinkTest, ContextsFollowRedirectionsAndCopyTheDefaultSuffix) {
  sr::RpcManager manager(link);
  ZTContainer params, reply;
  ZTMemBlock block;
  EXPECT_EQ(manager.doRpc(3, u"Broker", u"get", params, nullptr, 45000, 1, 2, reply, block).getCode(),
            ZTError::eNotFound);
  ASSERT_EQ(manager.newRdlContext(0, false, u".a").getCode(), ZTError::eNoError);
  link->moves = {u".b"};
  ASSERT_EQ(manager.doRpc(0, u"Broker", u"get", params, nullptr, 45000, 1, 2, reply, block).getCode(), 2000);
  EXPECT_EQ(link->services, (std::vector<ZTString>{u"Broker.a", u"Broker.b"}));
  EXPECT_EQ(link->timeouts.back(), 45);

  ASSERT_EQ(manager.doRpc(5, u"Log", u"m", params, nullptr, 999, 0, 0, reply, block).getCode(), 2000);
  EXPECT_EQ(link->services.back(), u"Log.b");
  EXPECT_EQ(link->timeouts.back(), 0);
  manager.setRdlContextSuffix(0, u".c");
  manager.doRpc(5, u"Log", u"m", params, nullptr, 20000, 0, 0, reply, block);
  EXPECT_EQ(link->services.back(), u"Log.b");

  // An empty suffix sends the bare name; a broker that never stops moving is given up on.
  link->moves = {u""};
  manager.doRpc(5, u"Log", u"m", params, nullptr, 20000, 0, 0, reply, block);
  EXPECT_EQ(link->services.back(), u"Log");
  link->services.clear();
  link->moves = std::vector<ZTString>(10, ZTString(u".x"));
  EXPECT_EQ(manager.doRpc(5, u"Log", u"m", params, nullptr, 20000, 0, 0, reply, block).getCode(), sr::kServiceMoved);
  EXPECT_EQ(link->services.size(), static_cast<size_t>(sr::CRdlContext::kMaxRedirects + 1));
}

}  // namespace
