// The gateway stand-in's scripted services and connect answers, in memory: each procedure's
// answer as the client reads it, resends answered from memory without running a handler again,
// and reconnects taken back only with the token the stand-in handed out.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../GatewayHandlers.h"
#include "../GatewayStandIn.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/core/ZTURLCoder.h"
#include "session/rpc/RpcConvert.h"

namespace {

namespace sr = comm::session::rpc;

std::shared_ptr<sr::RpcRequestMessage> request(int32_t id, const char16_t* service, const char16_t* procedure,
                                               const ZTContainer& params = ZTContainer()) {
  std::shared_ptr<sr::RpcRequestMessage> out;
  const sr::RpcCallRequest call(service, procedure, params, nullptr, 45, 0, 0);
  EXPECT_EQ(sr::toRequestMessage(id, call, 1, out).getCode(), ZTError::eNoError);
  return out;
}

std::shared_ptr<sr::RpcCallResponse> read(const std::shared_ptr<sr::RpcResponseMessage>& message) {
  std::shared_ptr<sr::RpcCallResponse> out;
  if (message) {
    EXPECT_EQ(sr::toCallResponse(*message, out).getCode(), ZTError::eNoError);
  }
  return out;
}

class GatewayHandlersTest : public ::testing::Test {
 protected:
  standin::GatewayScript script() {
    standin::GatewayScript s;
    s.enableRemote = "terse";
    s.suffix = ".two";
    s.record = [this](const std::string& line) { records.push_back(line); };
    return s;
  }
  std::vector<std::string> records;
  standin::GatewayHandlers handlers{script()};
};

TEST_F(GatewayHandlersTest, EachProcedureAnswersAsScripted) {
  struct Case {
    const char16_t* service;
    const char16_t* procedure;
    ZTResultCode status;  // the rpc layer's
    ZTResultCode result;  // the service's, within status 8000
    const char16_t* member;
    const char16_t* value;
  };
  const Case cases[] = {
      {u"REMOTELOGGING.1", u"log", 8000, ZTError::eNoError, u"enableRemote", u"terse"},
      {u"DidezezEdazuv.1", u"logStat", 8000, ZTError::eNoError, nullptr, nullptr},
      {u"Broker", u"echo", 8000, ZTError::eNoError, u"service", u"Broker"},
      {u"Broker", u"redirect", 8000, 7105, u"BrokerServiceSuffix", u".two"},
      {u"Broker.two", u"redirect", 8000, ZTError::eNoError, u"service", u"Broker.two"},
      {u"Broker", u"fail", 8102, ZTError::eNoError, nullptr, nullptr},
      {u"Broker", u"nothing", 8200, ZTError::eNoError, nullptr, nullptr},
  };
  int32_t id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(ZTUTF8String(ZTString(c.procedure)).data());
    auto response = read(handlers.answer("gw1-1", *request(++id, c.service, c.procedure)));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->errorStatus().getCode(), c.status);
    if (c.status != 8000) continue;
    EXPECT_EQ(response->result().getCode(), c.result) << "the version 1 body's ztResult must come through";
    if (!c.member) continue;
    ZTContainer body, params;
    ASSERT_EQ(response->getResultParams(body).getCode(), ZTError::eNoError);
    ASSERT_EQ(body.getContainer(u"params", params).getCode(), ZTError::eNoError) << "version 1: {ztResult, params}";
    ZTString value;
    EXPECT_EQ(params.getString(c.member, value).getCode(), ZTError::eNoError);
    EXPECT_EQ(value, ZTString(c.value));
  }
  EXPECT_FALSE(handlers.answer("gw1-1", *request(++id, u"Broker", u"silent"))) << "silence has no answer";
}

TEST_F(GatewayHandlersTest, AResendIsAnsweredAgainWithoutRunningTheHandler) {
  ZTContainer batch;
  ZTString encoded;
  ZTURLCoder::encode(encoded, ZTString(u"T=1&L=i&M=[a b]&N=01&X=x\r\n"));
  batch.setString(u"message", encoded);
  auto first = handlers.answer("gw1-1", *request(9, u"REMOTELOGGING.1", u"log", batch));
  auto again = handlers.answer("gw1-1", *request(9, u"REMOTELOGGING.1", u"log", batch));
  EXPECT_EQ(first, again);
  ASSERT_EQ(records.size(), 1u) << "a resent batch must not be recorded twice";
  EXPECT_EQ(records[0], "log T=1&L=i&M=[a b]&N=01&X=x\r\n");
  handlers.answer("gw1-2", *request(9, u"REMOTELOGGING.1", u"log", batch));
  EXPECT_EQ(records.size(), 2u) << "the same id on another connection is another request";
  EXPECT_FALSE(handlers.answer("gw1-1", *request(10, u"Broker", u"silent")));
  EXPECT_FALSE(handlers.answer("gw1-1", *request(10, u"Broker", u"silent"))) << "a resent silent call stays silent";
}

TEST_F(GatewayHandlersTest, ABusyCallIsAnsweredOnItsResend) {
  auto first = read(handlers.answer("gw1-1", *request(4, u"Broker", u"busy")));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->errorStatus().getCode(), 8100);
  auto resent = read(handlers.answer("gw1-1", *request(4, u"Broker", u"busy")));
  ASSERT_TRUE(resent);
  EXPECT_EQ(resent->errorStatus().getCode(), 8000);
  EXPECT_EQ(resent->result().getCode(), ZTError::eNoError);
}

TEST(GatewayConnectTest, AReconnectIsTakenBackOnlyWithItsToken) {
  standin::GatewayOptions options;
  options.secret = "e2e";
  standin::GatewayStandIn first(options);
  sr::ConnectProperties connect;
  const sr::ConnectResponse given = first.answer(connect);
  EXPECT_EQ(given.result, ZTError::eNoError);
  EXPECT_NE(given.serverToken.size(), 0u);
  EXPECT_NE(first.answer(connect).serverConnection, given.serverConnection) << "every first connect is new";

  sr::ConnectProperties reconnect;
  reconnect.kind = 2;
  reconnect.serverConnection = given.serverConnection;
  reconnect.serverToken = given.serverToken;
  standin::GatewayStandIn restarted(options);
  const sr::ConnectResponse back = restarted.answer(reconnect);
  EXPECT_EQ(back.result, ZTError::eNoError) << "a restarted stand-in with the same secret takes it back";
  EXPECT_EQ(back.serverConnection, given.serverConnection);
  reconnect.serverToken.data()[0] ^= 1;
  EXPECT_EQ(restarted.answer(reconnect).result, ZTError::eVerifyFailed);
  reconnect.serverToken = ZTMemBlock();
  EXPECT_EQ(restarted.answer(reconnect).result, ZTError::eVerifyFailed);
}

}  // namespace
