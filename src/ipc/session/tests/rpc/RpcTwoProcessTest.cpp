// The rpc bindings between two processes: this process is a plug-in process holding proxies, the
// child (RpcIpcChild) plays the comm process with fake rpc objects.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "ipc/core/tests/IpcTwoProcessFixture.h"
#include "ipc/session/rpc/RpcManagerIpc.h"
#include "testsupport/TvqEventually.h"

namespace {

using namespace comm::rpcapi;

using ipctest::narrow;
bool holds(const ZTResult& r, const std::string& part) { return narrow(r).find(part) != std::string::npos; }

class CrossListener final : public CRemotableObject<IConnectionListener> {
 public:
  ZTResult handleConnectionStatus(int32_t neighborId, int32_t status, const ZTResult& reason) override {
    heard = ZTString::formatFromString(u"%d %d %d %d %s", neighborId, status, reason.getCode(), reason.getLevel(),
                                       reason.getMessage());
    return ZTError::eNoError;
  }
  ZTString heard;
};

class CrossEventListener final : public CRemotableObject<IServiceEventListener> {
 public:
  ZTResult handleNameChange(int32_t, const ZTString&) override { return ZTError::eNoError; }
};

// Answers with the request's own form: service, method, time-out, options, body and binary sizes.
class CrossHandler final : public CRemotableObject<IServiceHandler> {
 public:
  ZTResult handleRequest(const std::shared_ptr<RpcRequest>& request, std::shared_ptr<RpcResponse>& response) override {
    const ZTString seen = ZTString::formatFromString(
        u"%s %s %d %u %u body=%d binary=%d", request->service().c_str(), request->procedure().c_str(),
        request->timeout(), request->flag1(), request->flag2(), request->body() ? int32_t(request->body()->size()) : -1,
        request->binary() ? int32_t(request->binary()->size()) : -1);
    if (std::u16string_view(request->procedure().c_str()) == u"empty") return ZTResult(ZTError::eNoError, u"%s", seen.c_str());
    auto binary = std::make_shared<ZTMemBlock>();
    binary->assign("xyz", 3);
    ZTContainer params;
    params.setInt32(u"out", 9);
    response = std::make_shared<RpcResponse>(RpcResponse::fromResult(ZTResult(7002, u"handler: %s", seen.c_str()), params, binary));
    return ZTResult(7002, u"handler: %s", seen.c_str());
  }
};

class RpcTwoProcessTest : public ipctest::TwoProcessTest {
 protected:
  const char* childProgram() const override { return TVQ_IPC_SESSION_RPC_CHILD; }
  void SetUp() override {
    ipctest::TwoProcessTest::SetUp();
    if (HasFatalFailure()) return;
    manager_ = service<IRpcManager>(RpcManagerIpc::kInterfaceId);
    ASSERT_TRUE(manager_);
  }
  void TearDown() override {
    manager_.reset();
    ipctest::TwoProcessTest::TearDown();
  }
  std::shared_ptr<IRpcNeighbor> neighbor() {
    std::shared_ptr<IRpcNeighbor> n;
    EXPECT_FALSE(manager_->getRpcNeighbor(n).isError());
    EXPECT_TRUE(n && n->isProxy());
    return n;
  }

  std::shared_ptr<IRpcManager> manager_;
};

TEST_F(RpcTwoProcessTest, EachDoRpcFormReachesItsOwnFormDespiteTheSwappedOrder) {
  ZTContainer params;
  params.setInt32(u"in", 41);
  ZTContainer result;
  ZTMemBlockPtr binaryResult;
  const ZTResult plain = manager_->doRpc(0, u"Svc.1", u"getOptions", params, 45000, 1, 2, result, binaryResult);
  ASSERT_EQ(plain.getCode(), ZTError::eNoError) << narrow(plain);
  EXPECT_EQ(narrow(plain), "plain|0|Svc.1|getOptions|45000|1|2|0");
  int32_t in = 0;
  EXPECT_FALSE(result.getInt32(u"in", in).isError());
  EXPECT_EQ(in, 41) << "the parameters crossed as a container";

  auto binary = std::make_shared<ZTMemBlock>();
  binary->assign("12345", 5);
  const ZTResult withBinary = manager_->doRpc(3, u"Svc.1", u"put", params, binary, 999, 1, 0, result, binaryResult);
  ASSERT_EQ(withBinary.getCode(), ZTError::eNoError) << narrow(withBinary);
  EXPECT_EQ(narrow(withBinary), "binary|3|Svc.1|put|999|1|0|5");
  ASSERT_TRUE(binaryResult);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(binaryResult->data()), binaryResult->size()), "ab");
}

TEST_F(RpcTwoProcessTest, AReplyErrorArrivesWithItsMessageAndTheFilledOutValues) {
  ZTContainer result;
  ZTMemBlockPtr binaryResult;
  const ZTResult r = manager_->doRpc(0, u"Svc.1", u"failNow", ZTContainer(), 45000, 1, 2, result, binaryResult);
  EXPECT_EQ(r.getCode(), 7001);
  EXPECT_TRUE(holds(r, "broker said no: plain|0|Svc.1|failNow")) << narrow(r);
  int32_t reply = 0;
  EXPECT_FALSE(result.getInt32(u"reply", reply).isError()) << "the container arrives with the error";
  EXPECT_EQ(reply, 1);
  ASSERT_TRUE(binaryResult);
  EXPECT_EQ(binaryResult->size(), 2u);
}

TEST_F(RpcTwoProcessTest, AnUnwritableResultContainerTurnsSuccessInto12504ButLeavesAnError) {
  ZTContainer result;
  ZTMemBlockPtr binaryResult;
  const ZTResult ok = manager_->doRpc(0, u"Svc.1", u"unwritable", ZTContainer(), 1000, 1, 2, result, binaryResult);
  EXPECT_EQ(ok.getCode(), ZTCCLError::eParamSerializationFailed) << narrow(ok);
  const ZTResult failed = manager_->doRpc(0, u"Svc.1", u"failUnwritable", ZTContainer(), 1000, 1, 2, result, binaryResult);
  EXPECT_EQ(failed.getCode(), 7001) << narrow(failed);
}

TEST_F(RpcTwoProcessTest, TheManagersOtherOperationsCarryTheirValuesUnchanged) {
  EXPECT_EQ(narrow(manager_->configure(u"127.0.0.1 10.0.0.1", u"8200,443", u"", 1, 120000, true)),
            "127.0.0.1 10.0.0.1|1|120000|1");
  EXPECT_EQ(narrow(manager_->newRdlContext(5, true, u".eu")), "new 5 1 .eu");
  EXPECT_EQ(manager_->deleteRdlContext(6).getCode(), ZTError::eNotFound);
  EXPECT_EQ(narrow(manager_->setRdlContextSuffix(2, u"")), "suffix 2 ");
  int32_t status = 0;
  EXPECT_FALSE(manager_->getCurrentStatus(status).isError());
  EXPECT_EQ(status, -5);
  EXPECT_FALSE(manager_->getStableStatus(status).isError());
  EXPECT_EQ(status, 4);
  EXPECT_EQ(manager_->isAlive().getCode(), ZTStatus::eYes);
}

TEST_F(RpcTwoProcessTest, TheSameClientAskedForTwiceIsTheSameProxy) {
  auto n = neighbor();
  ASSERT_TRUE(n);
  std::shared_ptr<IRpcClient> made;
  ASSERT_FALSE(n->createClient(made).isError());
  int32_t id = 0;
  ASSERT_FALSE(made->getId(id).isError());
  std::shared_ptr<IRpcClient> first;
  std::shared_ptr<IRpcClient> second;
  ASSERT_FALSE(n->getClient(id, first).isError());
  ASSERT_FALSE(n->getClient(id, second).isError());
  EXPECT_EQ(first.get(), made.get());
  EXPECT_EQ(first.get(), second.get());
  std::shared_ptr<IRpcNeighbor> again;
  ASSERT_FALSE(manager_->getRpcNeighbor(again).isError());
  EXPECT_EQ(again.get(), n.get()) << "the neighbour, too, is one proxy while it lives";
  EXPECT_EQ(n->hasService().getCode(), ZTStatus::eNo) << "hasService answers in its code";
  int32_t count = 0;
  ASSERT_FALSE(n->numClients(count).isError());
  EXPECT_EQ(count, 1);
}

TEST_F(RpcTwoProcessTest, CancelEndsAWaitingInvoke) {
  auto n = neighbor();
  std::shared_ptr<IRpcClient> client;
  ASSERT_FALSE(n->createClient(client).isError());
  auto request = std::make_shared<RpcRequest>(u"Svc.1", u"wait", nullptr, nullptr, 60, 1, 2);
  auto waiting = std::async(std::launch::async, [&] {
    std::shared_ptr<RpcResponse> response;
    return client->invoke(request, response);
  });
  // The cancel may arrive before the invoke starts waiting; repeat it until the invoke has ended.
  std::future_status state = std::future_status::timeout;
  ASSERT_TRUE(tvqtest::eventually([&] {
    client->cancel();
    state = waiting.wait_for(std::chrono::milliseconds(50));
    return state == std::future_status::ready;
  }));
  EXPECT_EQ(waiting.get().getCode(), ZTError::eUserCanceled);
  std::shared_ptr<RpcResponse> none;
  EXPECT_EQ(client->invoke(nullptr, none).getCode(), ZTError::eNullPointer) << "an empty request is refused here";
}

TEST_F(RpcTwoProcessTest, ARequestCrossesToTheHandlerAndItsErrorResponseComesBackWhole) {
  auto n = neighbor();
  auto handler = std::make_shared<CrossHandler>();
  std::shared_ptr<IRpcService> service;
  ASSERT_FALSE(n->createService(handler, service).isError());
  ASSERT_TRUE(service && service->isProxy());
  EXPECT_EQ(n->hasService().getCode(), ZTStatus::eYes);
  std::shared_ptr<IRpcClient> client;
  ASSERT_FALSE(n->createClient(client).isError());

  std::shared_ptr<RpcResponse> response;
  const auto empty = std::make_shared<RpcRequest>(u"Svc.1", u"empty", nullptr, nullptr, 45, 1, 2);
  const ZTResult r = client->invoke(empty, response);
  EXPECT_EQ(narrow(r), "Svc.1 empty 45 1 2 body=-1 binary=-1") << "no parameter block and no binary part arrive";
  EXPECT_FALSE(response) << "a handler that left the response empty sends none";

  auto binary = std::make_shared<ZTMemBlock>();
  binary->assign("\x00\x01\x02", 3);
  const auto onlyBinary = std::make_shared<RpcRequest>(u"Svc.1", u"data", nullptr, binary, 5, 0, 0);
  const ZTResult failed = client->invoke(onlyBinary, response);
  EXPECT_EQ(failed.getCode(), 7002);
  EXPECT_TRUE(holds(failed, "handler: Svc.1 data 5 0 0 body=-1 binary=3")) << narrow(failed);
  ASSERT_TRUE(response) << "the error's response crosses with it";
  ZTContainer params;
  ASSERT_FALSE(response->getResultParams(params).isError());
  int32_t out = 0;
  EXPECT_FALSE(params.getInt32(u"out", out).isError());
  EXPECT_EQ(out, 9);
  ASSERT_TRUE(response->binary());
  EXPECT_EQ(response->binary()->size(), 3u);
}

TEST_F(RpcTwoProcessTest, ADoubleServiceListenerRegistrationKeepsTwoEntriesAndAThirdUnregisterAnswers12502) {
  auto n = neighbor();
  std::shared_ptr<IRpcService> service;
  ASSERT_FALSE(n->createService(nullptr, service).isError());
  auto listener = std::make_shared<CrossEventListener>();
  ASSERT_EQ(service->registerListener(listener).getCode(), ZTError::eNoError);
  ASSERT_EQ(service->registerListener(listener).getCode(), ZTError::eNoError);
  EXPECT_EQ(service->unregisterListener(listener).getCode(), ZTError::eNoError);
  EXPECT_EQ(service->unregisterListener(listener).getCode(), ZTError::eNoError);
  EXPECT_EQ(service->unregisterListener(listener).getCode(), ZTCCLError::eNotRetained);
  EXPECT_EQ(service->registerListener(nullptr).getCode(), ZTError::eNullPointer) << "the service's own answer";
  int32_t id = 0;
  ASSERT_FALSE(service->getNeighborId(id).isError());
  EXPECT_EQ(id, -7);
  ZTString name;
  ASSERT_FALSE(service->getName(name).isError());
  EXPECT_EQ(std::u16string(name.c_str()), u"svc");
}

TEST_F(RpcTwoProcessTest, AConnectionListenerHearsTheReasonLiterallyAtLevelZero) {
  auto n = neighbor();
  auto listener = std::make_shared<CrossListener>();
  ASSERT_EQ(n->registerListener(listener).getCode(), ZTError::eNoError);
  ASSERT_EQ(n->connect().getCode(), ZTError::eNoError);
  EXPECT_EQ(std::u16string(listener->heard.c_str()), u"4 2 2024 0 100% %s done");
  EXPECT_EQ(n->unregisterListener(listener).getCode(), ZTError::eNoError);
  EXPECT_EQ(n->unregisterListener(listener).getCode(), ZTCCLError::eNotRetained) << "nothing is kept any more";
}

TEST_F(RpcTwoProcessTest, AfterTheCommProcessDiedTheManagerAnswers12503AndIsNotReportedDead) {
  ipctest::DeadCounter dead;
  ASSERT_EQ(endChild(), 0);
  ZTContainer result;
  ZTMemBlockPtr binaryResult;
  for (int i = 0; i < 2; ++i) {
    const ZTResult r = manager_->doRpc(0, u"Svc.1", u"m", ZTContainer(), 1000, 1, 2, result, binaryResult);
    EXPECT_EQ(r.getCode(), ZTCCLError::eServerException) << narrow(r);
    EXPECT_TRUE(holds(r, "doRpc")) << "the message names the method: " << narrow(r);
  }
  int32_t status = 0;
  EXPECT_EQ(manager_->getStableStatus(status).getCode(), ZTCCLError::eServerException);
  EXPECT_EQ(dead.count, 0) << "a plain proxy is never reported dead";
}

}  // namespace
