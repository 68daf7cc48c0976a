// The gateway logging service over an RPC manager whose link answers in the test: its interface
// calls, log lines through the sink to the remote logging calls, statistics rows through the
// sender with their machine, session and participant ids, retries, and its two threads.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ipc/core/LoggingPlugin.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/core/ZTURLCoder.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqTempFolder.h"

namespace {

namespace sr = comm::session::rpc;

struct SeenCall {
  std::string service;
  std::string method;
  ZTContainer params;
};

// Records every call; answers the scripted codes in turn, then 2000.
class RecordingLink : public sr::CRdlLink {
 public:
  RecordingLink() : CRdlLink(nullptr) {}
  ZTResult doRpc(const sr::RpcCallRequest& request, ZTContainer&, ZTMemBlock&) override {
    std::lock_guard<std::mutex> guard(lock_);
    SeenCall call{ZTUTF8String(request.service()).data(), ZTUTF8String(request.procedure()).data(), ZTContainer()};
    request.getParams(call.params);
    calls_.push_back(call);
    if (codes_.empty()) return ZTError::eNoError;
    const ZTResultCode code = codes_.front();
    codes_.erase(codes_.begin());
    return code;
  }
  void script(std::vector<ZTResultCode> codes) {
    std::lock_guard<std::mutex> guard(lock_);
    codes_ = std::move(codes);
  }
  std::vector<SeenCall> calls(const std::string& method) {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<SeenCall> out;
    for (const SeenCall& c : calls_)
      if (c.method == method) out.push_back(c);
    return out;
  }

 private:
  std::mutex lock_;
  std::vector<SeenCall> calls_;
  std::vector<ZTResultCode> codes_;
};

int64_t int64Of(const ZTContainer& row, const char16_t* name) {
  int64_t value = -1;
  row.getInt64(name, value);
  return value;
}

int32_t int32Of(const ZTContainer& row, const char16_t* name) {
  int32_t value = -1;
  row.getInt32(name, value);
  return value;
}

std::string textOf(const ZTContainer& row, const char16_t* name) {
  ZTString value;
  if (row.getString(name, value).isError()) return "<none>";
  return ZTUTF8String(value).data();
}

ZTContainer statRow(int32_t type) {
  ZTContainer row;
  row.setInt32(u"Format", 1);
  row.setInt32(u"Type", type);
  row.setInt32(u"Value1", 42);
  return row;
}

class LoggingPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rpc_ = std::make_shared<sr::RpcManager>(link_);
    LoggingPlugin::Timing timing;
    timing.statRetryMs = 50;
    timing.statDrainPauseMs = 100;
    timing.logDrainMs = 500;
    ZTString folder;
    folder.fromUTF8(folder_.file("logs").c_str());
    store_ = std::make_shared<sr::CRemoteLoggingUnsentMessages>(folder.c_str());
    plugin_ = std::make_shared<LoggingPlugin>(rpc_, store_, timing);
  }
  void TearDown() override { plugin_.reset(); }
  // A fresh link and service, for the next case of a table.
  void restart() {
    plugin_.reset();
    link_ = std::make_shared<RecordingLink>();
    SetUp();
  }
  // The log batches' decoded text, all together.
  std::string sentLogText() {
    std::string all;
    for (const SeenCall& call : link_->calls("log")) {
      ZTString encoded, decoded;
      call.params.getString(u"message", encoded);
      ZTURLCoder::decode(decoded, encoded);
      all += ZTUTF8String(decoded).data();
    }
    return all;
  }

  tvqtest::TempFolder folder_{"tvq-logging-plugin"};
  std::shared_ptr<RecordingLink> link_ = std::make_shared<RecordingLink>();
  std::shared_ptr<sr::RpcManager> rpc_;
  std::shared_ptr<sr::CRemoteLoggingUnsentMessages> store_;
  std::shared_ptr<LoggingPlugin> plugin_;
};

TEST_F(LoggingPluginTest, EveryInterfaceCallAnswersNoErrorAndTheServiceIsLocalAndAlive) {
  const std::vector<std::pair<const char*, std::function<ZTResult(LoggingPlugin&)>>> calls{
      {"setRemoteLoggingMode", [](LoggingPlugin& p) { return p.setRemoteLoggingMode(sr::RemoteLevel::eTerse); }},
      {"setUserData", [](LoggingPlugin& p) { return p.setUserData(u"machine", u"account"); }},
      {"sessionStart", [](LoggingPlugin& p) { return p.sessionStart(sr::RemoteLevel::eNormal); }},
      {"setParticipantId", [](LoggingPlugin& p) { return p.setParticipantId(7u, 2); }},
      {"setSessionId", [](LoggingPlugin& p) { return p.setSessionId(99, 2); }},
      {"resetSessionInfo", [](LoggingPlugin& p) { return p.resetSessionInfo(2); }},
      {"logStatDb", [](LoggingPlugin& p) { return p.logStatDb(statRow(121), 0); }},
      {"log", [](LoggingPlugin& p) { return p.log(3, u"t", u"tvq_comm", u"Main", u"a line", 0); }},
  };
  for (const auto& [name, call] : calls) EXPECT_EQ(call(*plugin_).getCode(), ZTError::eNoError) << name;
  EXPECT_FALSE(plugin_->isProxy());
  EXPECT_EQ(plugin_->isAlive().getCode(), ZTStatus::eYes);
}

TEST_F(LoggingPluginTest, TheGatewayLoggingContextExistsFromTheStart) {
  std::shared_ptr<sr::CRdlContext> context;
  ASSERT_EQ(rpc_->getRdlContext(LoggingPlugin::kContext, context).getCode(), ZTError::eNoError);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->number(), 1);
}

TEST_F(LoggingPluginTest, SinkLinesGoOutAsRemoteLogBatchesByTheLevel) {
  const struct {
    int32_t level;
    bool sent;
  } cases[] = {{sr::RemoteLevel::eOff, false}, {sr::RemoteLevel::eFull, true}};
  for (const auto& c : cases) {
    restart();
    // Batches go out only with a machine key.
    plugin_->setUserData(u"machine", u"account");
    ASSERT_EQ(plugin_->setRemoteLoggingMode(c.level).getCode(), ZTError::eNoError);
    ASSERT_EQ(plugin_->log(3, u"2026-12-17 01:00:00", u"tvq_comm", u"Main", u"markerline", 0).getCode(),
              ZTError::eNoError);
    ASSERT_EQ(plugin_->flush().getCode(), ZTError::eNoError);
    const std::string text = sentLogText();
    EXPECT_EQ(text.find("markerline") != std::string::npos, c.sent) << c.level << ": " << text;
    if (c.sent) {
      const std::vector<SeenCall> calls = link_->calls("log");
      ASSERT_FALSE(calls.empty());
      EXPECT_EQ(calls.front().service, "REMOTELOGGING.1");
    }
  }
}

TEST_F(LoggingPluginTest, AStatisticsRowCarriesTheMachineSessionAndParticipantOfItsIndex) {
  plugin_->setUserData(u"machine-7", u"account");
  plugin_->setSessionId(77, 3);
  plugin_->setParticipantId(5u, 3);
  plugin_->setSessionId(11, 0);
  ASSERT_EQ(plugin_->logStatDb(statRow(121), 3).getCode(), ZTError::eNoError);
  ASSERT_TRUE(tvqtest::eventually([&] { return link_->calls("logStat").size() == 1; }));
  ASSERT_EQ(plugin_->logStatDb(statRow(122), 30).getCode(), ZTError::eNoError);
  ASSERT_TRUE(tvqtest::eventually([&] { return link_->calls("logStat").size() == 2; }));
  const std::vector<SeenCall> rows = link_->calls("logStat");
  EXPECT_EQ(rows[0].service, "DidezezEdazuv.1");
  EXPECT_EQ(textOf(rows[0].params, u"MachineId"), "machine-7");
  EXPECT_EQ(int64Of(rows[0].params, u"SessionId"), 77);
  EXPECT_EQ(int32Of(rows[0].params, u"ParticipantId"), 5);
  EXPECT_EQ(int32Of(rows[0].params, u"Type"), 121);
  EXPECT_EQ(int64Of(rows[1].params, u"SessionId"), 11) << "index 30 shares entry 0";
  EXPECT_EQ(int32Of(rows[1].params, u"ParticipantId"), 0);
}

TEST_F(LoggingPluginTest, AfterResetSessionInfoRowsOfThatIndexCarrySessionZero) {
  plugin_->setUserData(u"machine-7", u"");
  plugin_->setSessionId(77, 4);
  plugin_->resetSessionInfo(4);
  plugin_->logStatDb(statRow(121), 4);
  ASSERT_TRUE(tvqtest::eventually([&] { return link_->calls("logStat").size() == 1; }));
  EXPECT_EQ(int64Of(link_->calls("logStat")[0].params, u"SessionId"), 0);
}

TEST_F(LoggingPluginTest, ARowWaitsForTheMachineIdAndIsThenSentWithIt) {
  plugin_->logStatDb(statRow(121), 0);
  // Several retry periods pass without a machine id.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(link_->calls("logStat").empty());
  plugin_->setUserData(u"late-machine", u"");
  ASSERT_TRUE(tvqtest::eventually([&] { return link_->calls("logStat").size() == 1; }));
  EXPECT_EQ(textOf(link_->calls("logStat")[0].params, u"MachineId"), "late-machine");
}

TEST_F(LoggingPluginTest, RowsThatWereNotDeliveredAreRetriedAndRefusedOnesDropped) {
  const struct {
    ZTResultCode first;
    size_t callsOfTheRow;
  } cases[] = {{ZTError::eTimeout, 2}, {ZTError::eNotInitialized, 2}, {8200, 1}};
  for (const auto& c : cases) {
    restart();
    link_->script({c.first});
    plugin_->setUserData(u"machine", u"");
    plugin_->logStatDb(statRow(121), 0);
    ASSERT_TRUE(tvqtest::eventually([&] { return link_->calls("logStat").size() >= c.callsOfTheRow; }));
    plugin_->logStatDb(statRow(122), 0);
    ASSERT_TRUE(tvqtest::eventually([&] { return link_->calls("logStat").size() == c.callsOfTheRow + 1; }));
    const std::vector<SeenCall> rows = link_->calls("logStat");
    for (size_t i = 0; i < c.callsOfTheRow; ++i) EXPECT_EQ(int32Of(rows[i].params, u"Type"), 121) << c.first;
    EXPECT_EQ(int32Of(rows.back().params, u"Type"), 122) << c.first;
  }
}

TEST_F(LoggingPluginTest, ThreadsRunFromTheStartAndFlushDrainsAndStopsTheSender) {
  EXPECT_TRUE(plugin_->statSenderRunning());
  EXPECT_TRUE(plugin_->flushThreadRunning());
  plugin_->setUserData(u"machine", u"");
  plugin_->logStatDb(statRow(121), 0);
  ASSERT_EQ(plugin_->flush().getCode(), ZTError::eNoError);
  EXPECT_EQ(link_->calls("logStat").size(), 1u) << "the queued row went out before the sender stopped";
  EXPECT_TRUE(tvqtest::eventually([&] { return !plugin_->statSenderRunning(); }));
  const auto started = std::chrono::steady_clock::now();
  plugin_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "both threads end promptly";
}

TEST_F(LoggingPluginTest, TheRemoteLoggingInterfaceSetsTheSameLevel) {
  CRemoteLogLevelService service(plugin_);
  plugin_->setUserData(u"machine", u"account");
  ASSERT_EQ(service.setRemoteLogLevel(sr::RemoteLevel::eFull).getCode(), ZTError::eNoError);
  plugin_->log(3, u"t", u"tvq_comm", u"Main", u"levelmarker", 0);
  plugin_->flush();
  EXPECT_NE(sentLogText().find("levelmarker"), std::string::npos);
}

}  // namespace
