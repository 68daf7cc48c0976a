// The rpc bindings within one process (the proxy calls its adapter directly): the records' byte
// forms, and the comm process's rpc objects over real rpc adaptors behind a recording gate.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ipc/core/tests/IpcTestSupport.h"
#include "ipc/session/rpc/RpcApiObjects.h"
#include "ipc/session/rpc/RpcManagerIpc.h"
#include "session/tests/rpc/RecordingGate.h"

namespace {

namespace sr = comm::session::rpc;
using namespace comm::rpcapi;

using ipctest::bytesOf;

TEST(RpcRecordFormTest, AnEmptyRequestIsTwoStringsTheTimeOutTwoBytesAndAZeroLength) {
  const RpcRequest empty(u"Svc", u"m", nullptr, nullptr, 45, 1, 2);
  IpcBstr form;
  ASSERT_FALSE(ipcrpc::recordToBstr(empty, form.out()).isError());
  const std::vector<uint8_t> expected{0, 0, 0, 4, 'S', 'v', 'c', 0, 0, 0, 0, 2, 'm', 0,
                                      0, 0, 0, 45, 1, 2, 0, 0, 0, 0};
  EXPECT_EQ(bytesOf(form.get()), expected);

  auto binary = std::make_shared<ZTMemBlock>();
  binary->assign("\x07\x08", 2);
  const RpcRequest onlyBinary(u"Svc", u"m", nullptr, binary, 45, 1, 2);
  ASSERT_FALSE(ipcrpc::recordToBstr(onlyBinary, form.out()).isError());
  std::vector<uint8_t> withBinary = expected;
  withBinary.push_back(7);
  withBinary.push_back(8);
  EXPECT_EQ(bytesOf(form.get()), withBinary) << "a zero length, then the binary part's bytes";

  std::shared_ptr<RpcRequest> back;
  ASSERT_FALSE(ipcrpc::recordFromBstr(form.get(), back).isError());
  EXPECT_FALSE(back->body());
  ASSERT_TRUE(back->binary());
  EXPECT_EQ(back->binary()->size(), 2u);
}

TEST(RpcRecordFormTest, AResponseThatCannotBeReadKeepsWhatWasReadAndFails) {
  IpcBstr form;
  ASSERT_FALSE(RpcComTranslators::toBstrBuffer("\x00\x00", 2, form.out()).isError());
  std::shared_ptr<RpcResponse> response;
  EXPECT_TRUE(ipcrpc::recordFromBstr(form.get(), response).isError());
  EXPECT_TRUE(response) << "the partly read record stays with the caller";
}

using Gate = rpcsessiontest::RecordingGate;

class EventListener final : public CRemotableObject<IServiceEventListener> {
 public:
  ZTResult handleNameChange(int32_t neighborId, const ZTString& name) override {
    heard = ZTString::formatFromString(u"%d %s", neighborId, name.c_str());
    return ZTError::eNoError;
  }
  ZTString heard;
};

class Handler final : public CRemotableObject<IServiceHandler> {
 public:
  ZTResult handleRequest(const std::shared_ptr<RpcRequest>&, std::shared_ptr<RpcResponse>&) override {
    return ZTError::eNoError;
  }
};

class ConnectionListener final : public CRemotableObject<IConnectionListener> {
 public:
  ZTResult handleConnectionStatus(int32_t, int32_t status, const ZTResult&) override {
    last = status;
    return ZTError::eNoError;
  }
  int32_t last = -1;
};

class RpcObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ipctest::ensureRegistries();
    adaptor_ = std::make_shared<sr::NeighborAdaptor>(2, sr::MCSDefinition::oneHost(u"127.0.0.1", 1), gate_);
    ASSERT_EQ(adaptor_->init().getCode(), ZTError::eNoError);
    neighbor_ = std::make_shared<RpcNeighborObject>(adaptor_);
  }
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
  std::shared_ptr<sr::NeighborAdaptor> adaptor_;
  std::shared_ptr<RpcNeighborObject> neighbor_;
};

TEST_F(RpcObjectsTest, AClientIsOneObjectWhileItsAdaptorLives) {
  std::shared_ptr<IRpcClient> made;
  ASSERT_FALSE(neighbor_->createClient(made).isError());
  int32_t id = 0;
  ASSERT_FALSE(made->getId(id).isError());
  std::shared_ptr<IRpcClient> found;
  ASSERT_FALSE(neighbor_->getClient(id, found).isError());
  EXPECT_EQ(found.get(), made.get());
  EXPECT_EQ(found->getObjectId(), made->getObjectId());
  ASSERT_FALSE(neighbor_->removeClient(id).isError());
  EXPECT_TRUE(neighbor_->getClient(id, found).isError());
  EXPECT_FALSE(found);
}

TEST_F(RpcObjectsTest, ARegisteredServiceListenerHearsNameChangesUntilItIsUnregistered) {
  std::shared_ptr<IRpcService> service;
  ASSERT_EQ(neighbor_->createService(nullptr, service).getCode(), ZTError::eNullPointer)
      << "the adaptor wants a handler";
  ASSERT_FALSE(neighbor_->createService(std::make_shared<Handler>(), service).isError())
      << "the neighbour object keeps the handler's bridge, which the adaptor holds weakly";
  ASSERT_EQ(neighbor_->hasService().getCode(), ZTStatus::eYes);
  auto listener = std::make_shared<EventListener>();
  ASSERT_EQ(service->registerListener(listener).getCode(), ZTError::eNoError);
  ASSERT_EQ(service->registerListener(nullptr).getCode(), ZTError::eNullPointer);
  std::shared_ptr<sr::ServiceAdaptor> adaptor;
  ASSERT_FALSE(adaptor_->getService(adaptor).isError());
  ASSERT_FALSE(adaptor->handleNameChange(u"Svc.2").isError());
  EXPECT_EQ(std::u16string(listener->heard.c_str()), u"2 Svc.2");
  ASSERT_EQ(service->unregisterListener(listener).getCode(), ZTError::eNoError);
  listener->heard = ZTString();
  ASSERT_FALSE(adaptor->handleNameChange(u"Svc.3").isError());
  EXPECT_TRUE(listener->heard.empty()) << "an unregistered listener hears nothing";
}

TEST_F(RpcObjectsTest, AConnectionListenerHearsTheNeighboursStatusWhileRegistered) {
  auto listener = std::make_shared<ConnectionListener>();
  ASSERT_EQ(neighbor_->registerListener(listener).getCode(), ZTError::eNoError);
  ASSERT_FALSE(adaptor_->handleConnectionStatus(1, ZTError::eNoError).isError());
  EXPECT_EQ(listener->last, 1);
  ASSERT_EQ(neighbor_->unregisterListener(listener).getCode(), ZTError::eNoError);
  adaptor_->handleConnectionStatus(2, ZTError::eNoError);
  EXPECT_EQ(listener->last, 1);
}

TEST(RpcManagerServiceTest, ALinkWithoutNeighbourAnswersTheManagersErrorAndNoNeighbour) {
  ipctest::ensureRegistries();
  auto link = std::make_shared<sr::CRdlLink>([](int64_t, std::shared_ptr<sr::SessionAdaptor>&) {
    return ZTResult(ZTError::eNotImplemented);
  });
  auto service = std::make_shared<CRpcManagerService>(std::make_shared<sr::RpcManager>(link));
  pal::IUnknown* adapter = nullptr;
  ASSERT_FALSE(CRpcManagerIpcAdapter::createInstance(&adapter, service).isError());
  std::shared_ptr<IRemotable> made;
  ASSERT_FALSE(RpcFactory::createClientObject(RpcManagerIpc::kInterfaceId, made, adapter).isError());
  auto proxy = std::dynamic_pointer_cast<IRpcManager>(made);
  ASSERT_TRUE(proxy && proxy->isProxy());
  std::shared_ptr<IRpcNeighbor> neighbor;
  EXPECT_EQ(proxy->getRpcNeighbor(neighbor).getCode(), ZTError::eNotInitialized);
  EXPECT_FALSE(neighbor);
  ZTContainer result;
  ZTMemBlockPtr binary;
  EXPECT_EQ(proxy->doRpc(7, u"Svc", u"m", ZTContainer(), 1000, 1, 2, result, binary).getCode(), ZTError::eNotFound)
      << "no context 7 and no default context";
  ASSERT_EQ(proxy->newRdlContext(0, false, u".x").getCode(), ZTError::eNoError);
  EXPECT_EQ(proxy->deleteRdlContext(0).getCode(), ZTError::eNoError);
  EXPECT_EQ(proxy->deleteRdlContext(0).getCode(), ZTError::eNotFound);
  proxy.reset();
  made.reset();
  adapter->Release();
}

}  // namespace
