// The plug-in and plug-in control bindings within one process: the proxy calls the adapter
// directly, so these tests see what the bindings carry without a peer process.
#include <gtest/gtest.h>

#include <memory>

#include "ipc/core/tests/IpcTestSupport.h"
#include "ipc/core/tests/PluginFakes.h"
#include "processes/plugins/CPluginApplication.h"
#include "processes/plugins/PluginProvider.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqEventually.h"

namespace {

using zttest::narrow;

// Calls the dispose operation straight on an adapter, past any proxy. The adapter is asked for the
// typed interface of Desc, and the slot is found by counting: the dispose slot lies eIpcDispose
// places after the interface's own ipcOpCount operations. The caller's reference to the adapter
// stays with the caller.
template <class Desc>
void disposeAdapter(pal::IUnknown* adapter) {
  void* typed = nullptr;
  // A failed ASSERT leaves just this helper, not the test that called it, so the test goes on with
  // an adapter that was not disposed.
  ASSERT_EQ(adapter->QueryInterface(IpcComInterface<Desc>::kIid, &typed), pal::hr::S_OK_);
  auto* com = static_cast<IpcComInterface<Desc>*>(typed);
  int32_t code = 0;
  BstrHolder message;
  (com->*ipcSlotPointer<Desc, ipcOpCount<Desc> + eIpcDispose>())(&code, message.out());
  // Gives back the reference QueryInterface added. It comes before the check of the code, so a
  // failed dispose does not leak it.
  com->Release();
  EXPECT_EQ(code, ZTError::eNoError);
}

// Puts one fake plug-in behind an adapter and a proxy in front of it. A call on proxy_ runs
// through adapter_ into plugin_, and the tests look at plugin_ directly to see what arrived.
class PluginBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before createClientObject below, which finds the factory by interface id.
    ipctest::ensureRegistries();
    plugin_ = std::make_shared<ipctest::FakePlugin>(pool_);
    ASSERT_FALSE(CPluginIpcAdapter::createInstance(&adapter_, plugin_).isError());
    std::shared_ptr<IRemotable> made;
    ASSERT_FALSE(RpcFactory::createClientObject(kPluginInterfaceId, made, adapter_).isError());
    proxy_ = std::dynamic_pointer_cast<IPlugin>(made);
    ASSERT_TRUE(proxy_);
  }
  void TearDown() override {
    // The proxy goes while the fixture still holds its adapter reference, then that reference is
    // given back. The pool stops last because the fake control was built on it.
    proxy_.reset();
    // Null when createInstance failed in SetUp, since gtest runs TearDown after a fatal SetUp
    // failure too.
    if (adapter_) adapter_->Release();
    pool_->stop();
  }
  // Asks the plug-in through the proxy and casts the answer to I. An error is recorded without
  // ending the test, and an answer of another type gives null, so callers assert the result before
  // they use it.
  template <class I>
  std::shared_ptr<I> query(const pal::GUID& id) {
    std::shared_ptr<IRemotable> out;
    const ZTResult r = proxy_->queryInterface(id, out);
    EXPECT_FALSE(r.isError()) << narrow(r.getMessage());
    return std::dynamic_pointer_cast<I>(out);
  }

  std::shared_ptr<ZTDynamicThreadPool> pool_ = std::make_shared<ZTDynamicThreadPool>(u"PluginBindingTest", 3, 10, 30);
  std::shared_ptr<ipctest::FakePlugin> plugin_;
  pal::IUnknown* adapter_ = nullptr;
  std::shared_ptr<IPlugin> proxy_;
};

TEST_F(PluginBindingTest, TheProxyCarriesTheRemoteIdsAndEveryAnswerIsWrappedByTheFactoriesOfItsId) {
  EXPECT_TRUE(proxy_->isProxy());
  EXPECT_EQ(proxy_->getObjectId(), plugin_->getObjectId()) << "the remote object's id, not the proxy's own";
  EXPECT_EQ(proxy_->getProcessId(), plugin_->getProcessId());

  auto control = query<IPluginControl>(kPluginControlInterfaceId);
  ASSERT_TRUE(control);
  EXPECT_TRUE(control->isProxy()) << "a control proxy, made by the client factory of the control's id";
  // Set through the proxy but read back from the plug-in's own control below, which shows that the
  // call reached the real object and not some state kept in the proxy.
  ASSERT_FALSE(control->setStatus(PluginStatus::ePS_Started).isError());
  int32_t status = -1;
  ASSERT_FALSE(plugin_->control->getStatus(status).isError());
  EXPECT_EQ(status, PluginStatus::ePS_Started);
  bool can = false;
  ASSERT_FALSE(control->canStop(can).isError());
  EXPECT_TRUE(can);

  // Starts out filled, so that the empty pointer checked below can only come from the call itself.
  // The next test does the same.
  std::shared_ptr<IRemotable> out = std::make_shared<ipctest::Opaque>();
  EXPECT_EQ(proxy_->queryInterface(pal::GUID{}, out).getCode(), ZTError::eInvalidType);
  EXPECT_FALSE(out) << "an id the plug-in does not offer empties the caller's pointer";
}

TEST_F(PluginBindingTest, AnOfferedIdWithoutServerFactoryIsLoggedAndAnswers12504WithNoPointer) {
  zttest::LogCaptureScope log;
  std::shared_ptr<IRemotable> out = std::make_shared<ipctest::Opaque>();
  // The plug-in itself answers this id with success and its Opaque object. The error arises
  // afterwards, when the answer has to be wrapped for the way back, hence a code other than the
  // eInvalidType of an unknown id.
  const ZTResult r = proxy_->queryInterface(ipctest::kNoFactoryId, out);
  EXPECT_EQ(r.getCode(), ZTCCLError::eParamSerializationFailed) << narrow(r.getMessage());
  EXPECT_FALSE(out);
  EXPECT_TRUE(log.capture->contains(u"ZTError::eNotFound")) << "the wrapping failure was logged";
}

TEST_F(PluginBindingTest, AnEmptyChildNameCrossesAsAnEmptyString) {
  auto parent = query<IPluginParent>(kPluginParentInterfaceId);
  ASSERT_TRUE(parent);
  // The fake parent formats its answer as name/index, so an empty name with 7 gives "/7"; a null
  // or lost name could not give this text.
  EXPECT_EQ(narrow(parent->childTerminated(u"", 7).getMessage()), "/7");
  EXPECT_EQ(narrow(parent->childTerminated(u"DIAGNOSTICS", -1).getMessage()), "DIAGNOSTICS/-1");
}

TEST_F(PluginBindingTest, IsAliveAnswers1001AfterDisposeAndEachCloneIsDisposedAlone) {
  // The clone is an adapter of its own with a reference that this test gives back below. Disposing
  // it must not touch the adapter behind proxy_.
  pal::IUnknown* clone = proxy_->cloneIpcPointer();
  ASSERT_NE(clone, nullptr);
  std::shared_ptr<IRemotable> other;
  ASSERT_FALSE(RpcFactory::createClientObject(kPluginInterfaceId, other, clone).isError());
  disposeAdapter<PluginIpc>(clone);
  clone->Release();
  // A disposed adapter still answers isAlive with yes, while a real operation such as
  // queryInterface answers eDeadObject.
  EXPECT_EQ(other->isAlive().getCode(), ZTStatus::eYes);
  std::shared_ptr<IRemotable> out;
  EXPECT_EQ(std::dynamic_pointer_cast<IPlugin>(other)->queryInterface(kPluginControlInterfaceId, out).getCode(),
            ZTCCLError::eDeadObject);
  EXPECT_FALSE(proxy_->queryInterface(kPluginControlInterfaceId, out).isError()) << "the first adapter still serves";

  // The same rule for the parent binding: parentObject is still held here, so the dead answer
  // comes from the dispose and not from a vanished target.
  auto parentObject = std::make_shared<ipctest::FakeParent>();
  pal::IUnknown* parentAdapter = nullptr;
  ASSERT_FALSE(CPluginParentIpcAdapter::createInstance(&parentAdapter, parentObject).isError());
  std::shared_ptr<IRemotable> parent;
  ASSERT_FALSE(RpcFactory::createClientObject(kPluginParentInterfaceId, parent, parentAdapter).isError());
  disposeAdapter<PluginParentIpc>(parentAdapter);
  EXPECT_EQ(parent->isAlive().getCode(), ZTStatus::eYes);
  EXPECT_EQ(std::dynamic_pointer_cast<IPluginParent>(parent)->childTerminated(u"x", 1).getCode(),
            ZTCCLError::eDeadObject);
  parent.reset();
  parentAdapter->Release();
}

TEST_F(PluginBindingTest, ALocalListenerHandedAcrossAndBackRegistersAsItself) {
  auto control = query<IPluginControl>(kPluginControlInterfaceId);
  ASSERT_TRUE(control);
  auto listener = std::make_shared<ipctest::FakeStatusListener>();
  ASSERT_FALSE(control->registerStatusChangeListener(listener).isError());
  // Asked of the real control with the local pointer: the listener was wrapped for the call and
  // must have been unwrapped to the same object on arrival.
  EXPECT_EQ(plugin_->control->holds(listener), ZTStatus::eYes) << "the control holds the listener, not a proxy of it";
  EXPECT_EQ(control->registerStatusChangeListener(listener).getCode(), ZTError::eExists);

  ASSERT_FALSE(control->setStatus(PluginStatus::ePS_Started).isError());
  ASSERT_FALSE(control->setStatus(PluginStatus::ePS_Started).isError());
  ASSERT_FALSE(control->setStatus(PluginStatus::ePS_Failed).isError());
  // Polls because the events may arrive after setStatus has returned. Three calls give two events:
  // 1, then 1 again without an event, then 2.
  ASSERT_TRUE(tvqtest::eventually([&] { return listener->seen().size() == 2; }));
  EXPECT_EQ(listener->seen(), (std::vector<int32_t>{1, 2})) << "the stored status again notifies nobody";

  ASSERT_FALSE(control->unregisterStatusChangeListener(listener).isError());
  EXPECT_EQ(plugin_->control->holds(listener), ZTStatus::eNo);
  EXPECT_EQ(control->unregisterStatusChangeListener(listener).getCode(), ZTCCLError::eNotRetained);
}

// A provider that answers every plug-in request with an adapter of one plug-in, as the comm
// process's plug-in manager would answer from another process.
class AdapterProvider : public IIpcProvider {
 public:
  explicit AdapterProvider(std::shared_ptr<IPlugin> plugin) : plugin_(std::move(plugin)) {}
  ZTResult start(CPluginHost*) override { return ZTError::eNoError; }
  ZTResult postStart() override { return ZTError::eNoError; }
  ZTResult stop(int32_t) override { return ZTError::eNoError; }
  // Makes a new adapter over the same plug-in on each call; the reference in out belongs to the
  // caller.
  ZTResult getPlugin(const ZTString&, pal::IUnknown** out) override {
    return CPluginIpcAdapter::createInstance(out, plugin_);
  }
  ZTResult getIndexedPlugin(const ZTString&, int32_t, pal::IUnknown** out) override {
    return CPluginIpcAdapter::createInstance(out, plugin_);
  }
  ZTResult getPluginProcessId(const ZTString&, int32_t, int32_t& processId) override {
    processId = 0;
    return ZTError::eNoError;
  }
  ZTResult setLogFilter(bool, bool, bool) override { return ZTError::eNoError; }
  ZTResult getCommandLineString(ZTString& out) override {
    out = u"";
    return ZTError::eNoError;
  }

 private:
  std::shared_ptr<IPlugin> plugin_;
};

TEST_F(PluginBindingTest, ThePluginProviderWrapsAProvidersAnswerIntoAPluginProxy) {
  CPluginApplication app(u"tvq_user.exe Index=1");
  AdapterProvider provider(plugin_);
  app.setProvider(&provider);
  // One negative and one ordinary index. Both provider methods above answer with the same plug-in,
  // so the expectations are the same for both.
  for (const int32_t index : {-1, 3}) {
    std::shared_ptr<IPlugin> found;
    ASSERT_FALSE(PluginProvider::getPlugin(u"UICUSTOMER", index, found).isError()) << index;
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->isProxy()) << "made by the client factory registered for IPlugin";
    // Equal ids show that the proxy leads to plugin_ itself, through an adapter other than the
    // fixture's.
    EXPECT_EQ(found->getObjectId(), plugin_->getObjectId());
    std::shared_ptr<IRemotable> control;
    ASSERT_FALSE(found->queryInterface(kPluginControlInterfaceId, control).isError());
    EXPECT_TRUE(std::dynamic_pointer_cast<IPluginControl>(control));
  }
}

}  // namespace
