// The machinery within one process: the proxy calls the adapter's methods directly, so these
// tests see the stub and the call procedure without a peer process.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ipc/core/LoggingIpc.h"
#include "ipc/core/ServicesManagerIpc.h"
#include "ipc/core/tests/IpcFakes.h"
#include "ipc/core/tests/IpcTestSupport.h"
#include "pal/exception/PalException.h"
#include "pal/objcall/PalComApartment.h"
#include "pal/objcall/PalObjectCall.h"
#include "processes/providers/CIpcProviderPlugin.h"
#include "processes/providers/IpcProviderBase.h"
#include "processes/providers/IpcProviderCA.h"
#include "runtime/core/ZTLog.h"
#include "runtime/tests/TestSupport.h"
#include "runtime/threads/ZTGlobalThreadPool.h"

namespace {

using ipctest::FakeLogging;

std::u16string text(const ZTResult& r) { return r.getMessage() ? r.getMessage() : u""; }
std::string narrow(const ZTResult& r) {
  const std::u16string t = text(r);
  return std::string(t.begin(), t.end());
}
bool startsWith(const ZTResult& r, std::u16string_view prefix) { return text(r).rfind(prefix, 0) == 0; }

class BindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ipctest::ensureRegistries();
    fake_ = std::make_shared<FakeLogging>();
    ASSERT_FALSE(CLoggingIpcAdapter::createInstance(&adapter_, fake_).isError());
    std::shared_ptr<IRemotable> made;
    ASSERT_FALSE(RpcFactory::createClientObject(LoggingIpc::kInterfaceId, made, adapter_).isError());
    proxy_ = std::dynamic_pointer_cast<ILogging>(made);
    ASSERT_TRUE(proxy_);
  }
  void TearDown() override {
    proxy_.reset();
    if (adapter_) adapter_->Release();
  }

  // The adapter's dispose, as a remote proxy's destructor would call it.
  void disposeAdapter() {
    void* typed = nullptr;
    ASSERT_EQ(adapter_->QueryInterface(ILoggingIpcAdapter::kIid, &typed), pal::hr::S_OK_);
    auto* com = static_cast<ILoggingIpcAdapter*>(typed);
    int32_t code = 0;
    BstrHolder message;
    (com->*ipcSlotPointer<LoggingIpc, ipcOpCount<LoggingIpc> + eIpcDispose>())(&code, message.out());
    com->Release();
    EXPECT_EQ(code, ZTError::eNoError);
  }

  std::shared_ptr<FakeLogging> fake_;
  pal::IUnknown* adapter_ = nullptr;
  std::shared_ptr<ILogging> proxy_;
};

TEST_F(BindingTest, ALogLineArrivesWithTheStubsThreadNameWhichIsClearedAfterwards) {
  ASSERT_FALSE(ztHasThreadLogContext());
  const ZTResult r = proxy_->log(2, u"12:00:01.250", u"ScreenShare", u"Main", u"hello", 3);
  ASSERT_EQ(r.getCode(), ZTError::eNoError) << narrow(r);
  ZTString expected;
  expected.format(u"RPCThread:ILogging.log_%d|2|12:00:01.250|ScreenShare|Main|hello|3",
                  static_cast<int32_t>(pal::coGetCurrentProcess()));
  EXPECT_EQ(text(r), std::u16string(expected.c_str()));
  EXPECT_FALSE(ztHasThreadLogContext()) << "the stub clears the thread's name after the call";

  const ZTResult empty = proxy_->log(0, u"", u"", u"", u"", 0);
  EXPECT_NE(text(empty).find(u"|0|||||0"), std::u16string::npos) << "four empty texts arrive empty: " << narrow(empty);
}

TEST_F(BindingTest, AnImplementationErrorAnswersWithItsCodeAndMessageAndPercentSignsStay) {
  const ZTResult failed = proxy_->setLogFileName(u"C:\\logs\\100%s.log");
  EXPECT_EQ(failed.getCode(), ZTError::eBadParameter);
  EXPECT_TRUE(startsWith(failed, u"refused C:\\logs\\100%s.log")) << narrow(failed);

  fake_->flushAnswer = u"100% done, %s %d %%";
  const ZTResult ok = proxy_->flush();
  EXPECT_EQ(ok.getCode(), ZTError::eNoError);
  EXPECT_EQ(text(ok), u"100% done, %s %d %%") << "a success's message arrives exactly";
}

TEST_F(BindingTest, ADisposedAdapterAnswers12501AndTheProxyReportsItselfOnce) {
  ipctest::DeadCounter dead;
  disposeAdapter();
  const ZTResult r = proxy_->log(1, u"t", u"p", u"c", u"m", 0);
  EXPECT_EQ(r.getCode(), ZTCCLError::eDeadObject);
  EXPECT_EQ(fake_->logged, 0) << "nothing was called through an empty implementation";
  EXPECT_EQ(dead.count, 1);
  EXPECT_EQ(dead.last, static_cast<IRemotable*>(proxy_.get()));
  EXPECT_EQ(proxy_->isAlive().getCode(), ZTStatus::eYes) << "a strong adapter answers isAlive after dispose";
  EXPECT_EQ(proxy_->cloneIpcPointer(), nullptr) << "a failed clone hands out nothing";
}

TEST_F(BindingTest, AProxyStaysAliveForItsOwnCallWhenItsLastOwnerDropsIt) {
  // The proxy's only owner is the live manager, which drops it when the call reports it dead.
  ILogging* raw = proxy_.get();
  std::weak_ptr<ILogging> watch = proxy_;
  CRpcProxyLiveManager::instance().add(1234, proxy_);
  proxy_.reset();
  disposeAdapter();
  EXPECT_EQ(raw->log(1, u"t", u"p", u"c", u"m", 0).getCode(), ZTCCLError::eDeadObject);
  EXPECT_TRUE(watch.expired()) << "released once its call was over";
}

TEST_F(BindingTest, CloneGivesAFreshAdapterOfTheSameObjectAndIdsAnswerWithoutACall) {
  pal::IUnknown* clone = proxy_->cloneIpcPointer();
  ASSERT_NE(clone, nullptr);
  std::shared_ptr<IRemotable> second;
  ASSERT_FALSE(RpcFactory::createClientObject(LoggingIpc::kInterfaceId, second, clone).isError());
  clone->Release();
  auto logging = std::dynamic_pointer_cast<ILogging>(second);
  EXPECT_EQ(logging->flush().getCode(), ZTError::eNoError);
  EXPECT_EQ(logging->getObjectId(), fake_->getObjectId());
  EXPECT_EQ(logging->getProcessId(), fake_->getProcessId());
  EXPECT_TRUE(logging->isProxy());
  EXPECT_FALSE(fake_->isProxy());
}

TEST(BindingProxy, AProxyWithoutAPointerAnswers12500) {
  CLoggingIpcProxy proxy;
  EXPECT_EQ(proxy.flush().getCode(), ZTCCLError::eNullIpcAdapter);
  EXPECT_EQ(proxy.isAlive().getCode(), ZTCCLError::eNullIpcAdapter);
  EXPECT_EQ(proxy.init(nullptr).getCode(), ZTError::ePreconditionFailed);
}

TEST(BindingAdapter, InitRefusesAnEmptyImplementationAndASecondOne) {
  ipctest::ensureRegistries();
  CLoggingIpcAdapter adapter;
  EXPECT_EQ(adapter.init(nullptr).getCode(), ZTError::ePreconditionFailed);
  auto first = std::make_shared<FakeLogging>();
  EXPECT_FALSE(adapter.init(first).isError());
  EXPECT_EQ(adapter.init(std::make_shared<FakeLogging>()).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(adapter.implementation(), first) << "the first implementation stays";
  EXPECT_EQ(CRpcProxyWeakLiveManager::instance().find(rpcIdentityKey(first->getProcessId(), first->getObjectId())),
            first)
      << "an identified implementation is found by its identity";
}

// The services manager's id parameter: exactly 16 bytes or nothing.
TEST(BindingServicesManager, AnIdOfAnyOtherLengthIsRefused) {
  ipctest::ensureRegistries();
  auto manager = std::make_shared<ipctest::FakeServicesManager>();
  CServicesManagerIpcAdapter adapter;
  ASSERT_FALSE(adapter.init(manager).isError());
  for (const uint32_t length : {15u, 17u, 0u}) {
    uint8_t bytes[17] = {};
    BstrHolder id;
    *id.out() = pal::sysAllocStringByteLen(bytes, length);
    int32_t code = 0;
    BstrHolder message;
    adapter.m0(id.get(), nullptr, 0, 0, &code, message.out());
    EXPECT_EQ(code, ZTCCLError::eParamUnserializationFailed) << length;
  }
  EXPECT_EQ(manager->added, 0);
}

TEST(BindingServicesManager, ServicesCrossByIdAndANullServiceArrivesEmpty) {
  ipctest::ensureRegistries();
  auto manager = std::make_shared<ipctest::FakeServicesManager>();
  pal::IUnknown* unknown = nullptr;
  ASSERT_FALSE(CServicesManagerIpcAdapter::createInstance(&unknown, manager).isError());
  std::shared_ptr<IRemotable> made;
  ASSERT_FALSE(RpcFactory::createClientObject(ServicesManagerIpc::kInterfaceId, made, unknown).isError());
  unknown->Release();
  auto proxy = std::dynamic_pointer_cast<IServicesManager>(made);

  auto logging = std::make_shared<FakeLogging>();
  ASSERT_FALSE(proxy->addService(LoggingIpc::kInterfaceId, logging).isError());
  auto held = std::dynamic_pointer_cast<ILogging>(manager->held(LoggingIpc::kInterfaceId));
  ASSERT_TRUE(held);
  EXPECT_TRUE(held->isProxy()) << "the services manager keeps a proxy of the service";
  ASSERT_FALSE(proxy->addService(RdlLoggingIpc::kInterfaceId, nullptr).isError());
  EXPECT_EQ(manager->added, 2);
  EXPECT_FALSE(manager->held(RdlLoggingIpc::kInterfaceId)) << "a null service reaches it empty";

  std::shared_ptr<IRemotable> found;
  ASSERT_FALSE(proxy->queryService(LoggingIpc::kInterfaceId, found).isError());
  ASSERT_TRUE(std::dynamic_pointer_cast<ILogging>(found));
  EXPECT_EQ(std::dynamic_pointer_cast<ILogging>(found)->flush().getCode(), ZTError::eNoError);
  constexpr pal::GUID kNothing = {0x77, 0, 0, {0}};
  EXPECT_FALSE(proxy->queryService(kNothing, found).isError());
  EXPECT_FALSE(found) << "no service under that id";
  EXPECT_EQ(proxy->addService(kNothing, logging).getCode(), ZTError::eNotFound)
      << "an id without factories is refused before any call";
}

// pal's terminateProcess ends a process with SIGKILL.
constexpr int kKilledByTerminate = 9;

// The logging interface again, with proxies that keep their pointer in the global interface table.
struct GitLoggingIpc : LoggingIpc {
  static constexpr const char* kComName = "IGitLoggingIpcAdapter";
  static constexpr pal::GUID kComIid = {0x3C7E0AD0, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  static constexpr bool kGlobalTable = true;
};

class CGitLoggingIpcProxy final : public CIpcProxy<GitLoggingIpc> {
 public:
  ZTResult log(int32_t level, const ZTString& timeStamp, const ZTString& processLogName,
               const ZTString& threadContext, const ZTString& text, int32_t processIndex) override {
    return call<0>(level, timeStamp, processLogName, threadContext, text, processIndex);
  }
  ZTResult setLogFileName(const ZTString& fileName) override { return call<1>(fileName); }
  ZTResult flush() override { return call<2>(); }
};

TEST(BindingGlobalTable, AProxyBoundOnASingleThreadedApartmentMovesToThePoolAndServesEveryThread) {
  ipctest::ensureRegistries();
  ASSERT_FALSE(ZTGlobalThreadPool::getInstance()) << "another test left the pool running";
  auto fake = std::make_shared<FakeLogging>();
  pal::IUnknown* adapter = nullptr;
  ASSERT_FALSE(CIpcAdapter<GitLoggingIpc>::createInstance(&adapter, fake).isError());

  std::shared_ptr<ILogging> proxy;
  ZTResult withoutPool, withPool;
  std::thread sta([&] {
    pal::coInitializeEx(false);
    withoutPool = ipcCreateProxy<CGitLoggingIpcProxy>(proxy, adapter);
    ZTGlobalThreadPool::init();
    withPool = ipcCreateProxy<CGitLoggingIpcProxy>(proxy, adapter);
    pal::coUninitialize();
  });
  sta.join();
  EXPECT_EQ(withoutPool.getCode(), ZTError::ePreconditionFailed) << "no pool to move to";
  ASSERT_FALSE(withPool.isError()) << narrow(withPool);
  ZTResult fromHere = proxy->flush(), fromAnother;
  std::thread([&] { fromAnother = proxy->flush(); }).join();
  EXPECT_EQ(fromHere.getCode(), ZTError::eNoError);
  EXPECT_EQ(fromAnother.getCode(), ZTError::eNoError);
  proxy.reset();
  ZTGlobalThreadPool::shutdown();
  adapter->Release();
}

// The logging interface served by listener adapters, which only watch their object.
struct ListenerLoggingIpc : LoggingIpc {
  static constexpr const char* kComName = "IListenerLoggingIpcAdapter";
  static constexpr pal::GUID kComIid = {0x3C7E0AD1, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  static constexpr bool kListener = true;
};

TEST(BindingListenerAdapter, AGoneListenerAnswers12501ToEverythingAndMayBeReplaced) {
  ipctest::ensureRegistries();
  CIpcAdapter<ListenerLoggingIpc> adapter;
  auto listener = std::make_shared<FakeLogging>();
  ASSERT_FALSE(adapter.init(listener).isError());
  EXPECT_EQ(listener.use_count(), 1) << "the adapter does not keep its listener alive";
  EXPECT_EQ(adapter.init(std::make_shared<FakeLogging>()).getCode(), ZTError::ePreconditionFailed)
      << "bound while the listener lives";

  auto codes = [&adapter] {
    int32_t alive = 0, flushed = 0, ids = 0, pid = 0, oid = 0;
    BstrHolder m1, m2, m3;
    adapter.m3(&alive, m1.out());
    adapter.m2(0, 0, &flushed, m2.out());
    adapter.m6(&pid, &oid, &ids, m3.out());
    return std::vector<int32_t>{alive, flushed, ids};
  };
  EXPECT_EQ(codes(), (std::vector<int32_t>{ZTStatus::eYes, ZTError::eNoError, ZTError::eNoError}));
  listener.reset();
  EXPECT_EQ(codes(), (std::vector<int32_t>(3, ZTCCLError::eDeadObject)));
  EXPECT_FALSE(adapter.init(std::make_shared<FakeLogging>()).isError()) << "a gone listener's adapter may be bound again";
}

TEST(IpcProvider, SetsUpItsOwnInterfacesUntilTheFirstThatFails) {
  zttest::LogCaptureScope log;
  ASSERT_FALSE(pal::hrFailed(pal::coInitializeEx(true)));
  ASSERT_FALSE(pal::hrFailed(pal::startObjectCalls()));
  constexpr pal::GUID kNoSuchInterface = {0x3C7E0AC0, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  {
    IpcProviderBase provider({LoggingIpc::kComIid});
    const ZTResult r = provider.setupMarshalers();
    EXPECT_FALSE(r.isError()) << narrow(r);
  }
  IpcProviderBase failing({kNoSuchInterface, LoggingIpc::kComIid});
  EXPECT_TRUE(failing.setupMarshalers().isError());
  EXPECT_TRUE(log.capture->contains(u"Failed to setup marshaller for interface {3C7E0AC0-5B2D-4E61-9A0F-1D2C3B4A5E01}"));
  CRpcComInterfaceMarshalersManager::instance().revokeMarshalers();
  pal::stopObjectCalls();
  pal::coUninitialize();
}

// Each process's provider registers the announced marshallers for the thread that starts it,
// whether or not it then reaches its parent.
TEST(IpcProvider, BothProvidersSetUpTheAnnouncedMarshallersWhenTheyStart) {
  ipctest::ensureRegistries();
  const struct {
    const char* provider;
    std::function<std::unique_ptr<IIpcProvider>()> make;
  } cases[] = {
      {"IpcProviderCA", [] { return std::make_unique<IpcProviderCA>(nullptr); }},
      {"CIpcProviderPlugin", [] { return std::make_unique<CIpcProviderPlugin>(u"tvq_host.exe \"Index=0\""); }},
  };
  for (const auto& c : cases) {
    ZTResultCode revoked = 0;
    std::thread starter([&] {
      ASSERT_FALSE(pal::hrFailed(pal::coInitializeEx(true)));
      {
        const auto provider = c.make();
        provider->start(nullptr);
        revoked = CRpcComInterfaceMarshalersManager::instance().revokeMarshalers().getCode();
        provider->stop(0);
      }
      pal::coUninitialize();
    });
    starter.join();
    EXPECT_EQ(revoked, ZTError::eNoError) << c.provider << " registered no marshaller for its thread";
  }
  pal::stopObjectCalls();
}

class RaisingLogging : public FakeLogging {
 public:
  ZTResult flush() override {
    pal::raiseException(0xE0004321, 0, 0, nullptr);
    return ZTError::eNoError;
  }
};

TEST(BindingStubDeathTest, AnExceptionInsideAStubEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ipctest::ensureRegistries();
        auto raising = std::make_shared<RaisingLogging>();
        CLoggingIpcAdapter adapter;
        adapter.init(raising);
        int32_t code = 0;
        BstrHolder message;
        adapter.m2(0, 0, &code, message.out());
        std::_Exit(3);  // not reached
      },
      ::testing::KilledBySignal(kKilledByTerminate), "");
}

}  // namespace
