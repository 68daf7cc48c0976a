// The network-service, authentication-service and connection-spec listener bindings within one
// process: the proxy calls the adapter's methods directly.
#include <gtest/gtest.h>

#include "ipc/core/tests/IpcTestSupport.h"
#include "ipc/core/tests/IpcTwoProcessFixture.h"
#include "ipc/core/tests/NetFakes.h"

namespace {

using ipctest::narrow;

// A bound adapter around `impl` and a proxy over it.
template <class Desc, class Proxy, class I>
std::shared_ptr<I> bind(const std::shared_ptr<I>& impl, pal::IUnknown*& adapter) {
  EXPECT_FALSE(CIpcAdapter<Desc>::createInstance(&adapter, impl).isError());
  std::shared_ptr<I> proxy;
  EXPECT_FALSE(ipcCreateProxy<Proxy>(proxy, adapter).isError());
  return proxy;
}

template <class Desc>
IpcComInterface<Desc>* comOf(pal::IUnknown* adapter) {
  void* typed = nullptr;
  EXPECT_EQ(adapter->QueryInterface(IpcComInterface<Desc>::kIid, &typed), pal::hr::S_OK_);
  return static_cast<IpcComInterface<Desc>*>(typed);
}

class NetBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ipctest::ensureRegistries();
    proxy_ = bind<INetIpc, CINetIpcProxy>(std::static_pointer_cast<IINet>(net_), adapter_);
    ASSERT_TRUE(proxy_);
  }
  void TearDown() override {
    proxy_.reset();
    if (adapter_) adapter_->Release();
  }
  std::shared_ptr<ipctest::FakeINet> net_ = std::make_shared<ipctest::FakeINet>();
  pal::IUnknown* adapter_ = nullptr;
  std::shared_ptr<IINet> proxy_;
};

TEST_F(NetBindingTest, AnyNonZeroLogOnValueArrivesAsTrue) {
  EXPECT_EQ(narrow(proxy_->setUserLoggedOn(true).getMessage()), "true");
  EXPECT_EQ(narrow(proxy_->setUserLoggedOn(false).getMessage()), "false");
  auto* com = comOf<INetIpc>(adapter_);
  int32_t code = 0;
  BstrHolder message;
  (com->*ipcSlotPointer<INetIpc, 4>())(2, 0, 0, &code, message.out());
  com->Release();
  EXPECT_EQ(code, ZTError::eNoError);
  EXPECT_EQ(narrow(message.get()), "true") << "a raw 2 is true";
}

TEST_F(NetBindingTest, WakeupListsCrossInOrderAndEmptyListsCrossAsNoArray) {
  EXPECT_EQ(narrow(proxy_->requestWakeup({u"a", u"b"}, {u"00AABBCCDDEE"}).getMessage()), "[a;b;][00AABBCCDDEE;]");
  EXPECT_EQ(narrow(proxy_->requestWakeup({}, {}).getMessage()), "[][]");
  auto* com = comOf<INetIpc>(adapter_);
  int32_t code = 0;
  BstrHolder message;
  (com->*ipcSlotPointer<INetIpc, 9>())(nullptr, nullptr, 0, 0, &code, message.out());
  com->Release();
  EXPECT_EQ(narrow(message.get()), "[][]") << "no arrays are two empty lists";
}

TEST_F(NetBindingTest, AFailedLookupStillHandsBackTheTextItLeft) {
  ZTString addresses;
  const ZTResult r = proxy_->dnsLookup(u"host.example", addresses);
  EXPECT_EQ(r.getCode(), ZTError::eUnexpected);
  EXPECT_EQ(narrow(addresses.c_str()), "10.0.0.1,");
  EXPECT_NE(narrow(r.getMessage()).find("CINetInterface::dnsLookup() : host.example - failed:"), std::string::npos)
      << narrow(r.getMessage());
  uint32_t address = 0;
  ASSERT_FALSE(proxy_->getLocalHostAddress(address).isError());
  EXPECT_EQ(address, 0x0100007Fu);
  ZTString info;
  ASSERT_FALSE(proxy_->getConnectionInfo(info).isError());
  EXPECT_EQ(narrow(info.c_str()), "cda_stats");
  EXPECT_EQ(narrow(proxy_->probe(u"h1 h2", u"443,80").getMessage()), "h1 h2|443,80");
}

TEST_F(NetBindingTest, UnregisteringAListenerThatWasNeverRegisteredAnswers12502AfterTheCall) {
  auto listener = std::make_shared<ipctest::FakeConnSpecListener>();
  EXPECT_EQ(proxy_->unregisterConnSpecMonitorListener(listener).getCode(), ZTCCLError::eNotRetained);
  ASSERT_FALSE(proxy_->registerConnSpecMonitorListener(listener).isError());
  ASSERT_EQ(net_->listeners.size(), 1u);
  EXPECT_EQ(net_->listeners[0], listener) << "a local object comes home as itself";
  EXPECT_FALSE(proxy_->unregisterConnSpecMonitorListener(listener).isError());
  EXPECT_TRUE(net_->listeners.empty());
}

TEST(ConnSpecRecordForm, EmptyTextsMakeA31ByteRecordAndShortValuesCrossAsTheirLow16Bits) {
  ConnSpecRecord record;
  record.method = -1;
  record.proto = 1;
  record.targetPort = 443;
  record.proxyAddress = 0x0A000001;
  record.proxyPort = 65536;
  record.proxyKind = 2;
  record.originalDetector = 4;
  auto block = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(block);
  ASSERT_FALSE(record.serialize(writer).isError());
  ASSERT_EQ(writer.position(), 31u);
  const std::string bytes(reinterpret_cast<const char*>(block->data()), 31);
  EXPECT_EQ(bytes, std::string("\xFF\xFF\x00\x01\x01\xBB\x0A\x00\x00\x01\x00\x00\x00\x02\x00\x04"
                               "\x00\x00\x00\x01\x00\x00\x00\x00\x01\x00\x00\x00\x00\x01\x00",
                               31));

  ZTMemReader reader(block.get());
  ConnSpecRecord back;
  ASSERT_FALSE(back.deserialize(reader).isError());
  EXPECT_EQ(back.method, 65535);
  EXPECT_EQ(back.proxyPort, 0);
  EXPECT_EQ(back.targetPort, 443);
  EXPECT_EQ(back.proxyAddress, 0x0A000001u);

  ZTMemReader shortReader(block.get(), 0, 30);
  EXPECT_TRUE(ConnSpecRecord().deserialize(shortReader).isError());
}

TEST(AuthenticationServiceBinding, TheAdapterAnswersAliveEvenAfterDisposeAndRefusesCallsThen) {
  ipctest::ensureRegistries();
  auto service = std::make_shared<ipctest::FakeAuthenticationService>();
  pal::IUnknown* adapter = nullptr;
  ASSERT_FALSE(CAuthenticationServiceIpcAdapter::createInstance(&adapter, service).isError());
  auto* com = comOf<AuthenticationServiceIpc>(adapter);
  constexpr size_t kTail = ipcOpCount<AuthenticationServiceIpc>;
  int32_t code = 0;
  BstrHolder message;
  (com->*ipcSlotPointer<AuthenticationServiceIpc, kTail + eIpcDispose>())(&code, message.out());
  EXPECT_EQ(code, ZTError::eNoError);
  (com->*ipcSlotPointer<AuthenticationServiceIpc, kTail + eIpcIsAlive>())(&code, message.out());
  EXPECT_EQ(code, ZTStatus::eYes);
  (com->*ipcSlotPointer<AuthenticationServiceIpc, 1>())(0, 0, &code, message.out());
  EXPECT_EQ(code, ZTCCLError::eDeadObject) << "no implementation is called after dispose";
  pal::IUnknown* clone = nullptr;
  (com->*ipcSlotPointer<AuthenticationServiceIpc, kTail + eIpcClone>())(&clone, &code, message.out());
  EXPECT_NE(code, ZTError::eNoError);
  EXPECT_FALSE(clone);
  com->Release();
  adapter->Release();
}

}  // namespace
