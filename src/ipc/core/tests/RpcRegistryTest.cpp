#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "ipc/core/IRemotable.h"
#include "ipc/core/RpcComInterface.h"
#include "ipc/core/RpcFactory.h"
#include "ipc/core/RpcProxyLiveManager.h"
#include "ipc/core/RpcProxyWeakLiveManager.h"
#include "ipc/core/tests/IpcTestSupport.h"
#include "runtime/tests/TestSupport.h"

namespace {

class Thing : public IRemotable {
 public:
  bool isProxy() override { return false; }
  ZTResult isAlive() override { return ZTStatus::eYes; }
};

constexpr pal::GUID kFirstId = {0x11111111, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr pal::GUID kUnknownId = {0x11111112, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { ipctest::ensureRegistries(); }
};

// The factory table lives as long as the process and keeps what a run registered (a factory that
// refers to that run's locals): each run of a test takes an id of its own.
pal::GUID freshFactoryId() {
  static uint16_t runs = 0;
  pal::GUID id = kFirstId;
  id.Data3 = static_cast<uint16_t>(id.Data3 + runs++);
  return id;
}

TEST_F(RegistryTest, FactoriesKeepTheFirstRegistrationAndLookNothingUpForNull) {
  const pal::GUID firstId = freshFactoryId();
  int made = 0;
  EXPECT_TRUE(RpcFactory::registerClientFactory(firstId, [&made](std::shared_ptr<IRemotable>& out, pal::IUnknown*) {
    made = 1;
    out = std::make_shared<Thing>();
    return ZTResult(ZTError::eNoError);
  }));
  EXPECT_FALSE(RpcFactory::registerClientFactory(firstId, [&made](std::shared_ptr<IRemotable>&, pal::IUnknown*) {
    made = 2;
    return ZTResult(ZTError::eNoError);
  })) << "the second registration is refused";

  std::shared_ptr<IRemotable> out = std::make_shared<Thing>();
  EXPECT_EQ(RpcFactory::createClientObject(kUnknownId, out, nullptr).getCode(), ZTError::eNoError);
  EXPECT_FALSE(out) << "a null pointer gives an empty object";
  auto* some = reinterpret_cast<pal::IUnknown*>(0x10);  // never called through
  EXPECT_EQ(RpcFactory::createClientObject(kUnknownId, out, some).getCode(), ZTError::eNotFound);
  EXPECT_EQ(RpcFactory::createClientObject(firstId, out, some).getCode(), ZTError::eNoError);
  EXPECT_EQ(made, 1) << "the first factory stayed";
  EXPECT_TRUE(out);

  pal::IUnknown* adapter = some;
  EXPECT_EQ(RpcFactory::createServerObject(kUnknownId, nullptr, &adapter).getCode(), ZTError::eNoError);
  EXPECT_EQ(adapter, nullptr);
  EXPECT_EQ(RpcFactory::createServerObject(kUnknownId, out, &adapter).getCode(), ZTError::eNotFound);

  zttest::LogCaptureScope log;
  const RpcFactoryRegistration clear{u"Clear", firstId, false, true};
  EXPECT_TRUE(IsEqualGUID(clear.clientInterfaceId(), firstId)) << "the id is answered regardless";
  EXPECT_TRUE(log.capture->contains(u"Clear::_bInitRpcClientFactory must be always true"));
}

TEST_F(RegistryTest, TheSweepCursorVisitsOneEntryPerLookupAndWraps) {
  CRpcProxyWeakLiveManager weak;
  auto a = std::make_shared<Thing>(), b = std::make_shared<Thing>(), c = std::make_shared<Thing>();
  EXPECT_EQ(weak.add(0, a).getCode(), ZTError::ePreconditionFailed);
  ASSERT_FALSE(weak.add(1, a).isError());
  ASSERT_FALSE(weak.add(2, b).isError());
  ASSERT_FALSE(weak.add(3, c).isError());  // the cursor is on 3
  a.reset();
  c.reset();
  EXPECT_EQ(weak.find(3), nullptr) << "an expired entry is found empty";
  EXPECT_EQ(weak.size(), 2u) << "the lookup swept 3, the cursor wrapped to 1";
  EXPECT_EQ(weak.find(99), nullptr);
  EXPECT_EQ(weak.size(), 1u) << "then 1";
  EXPECT_EQ(weak.find(2), b);
  EXPECT_EQ(weak.find(2), b);
  EXPECT_EQ(weak.size(), 1u) << "live entries stay";

  auto d = std::make_shared<Thing>();
  ASSERT_FALSE(weak.add(2, d).isError());
  EXPECT_EQ(weak.find(2), d) << "adding a known key replaces its object";
}

TEST_F(RegistryTest, ALoneExpiredEntryEmptiesTheMap) {
  CRpcProxyWeakLiveManager weak;
  auto a = std::make_shared<Thing>();
  ASSERT_FALSE(weak.add(42, a).isError());
  a.reset();
  EXPECT_EQ(weak.find(7), nullptr);
  EXPECT_EQ(weak.size(), 0u);
  EXPECT_EQ(weak.find(7), nullptr) << "an empty map sweeps nothing";
}

TEST_F(RegistryTest, ADeadProxyUnderThreeKeysIsDroppedUnderAllThree) {
  CRpcProxyLiveManager live;
  auto proxy = std::make_shared<Thing>();
  auto other = std::make_shared<Thing>();
  live.add(1, proxy);
  live.add(2, proxy);
  live.add(2, other);
  live.add(3, proxy);
  live.proxyDied(proxy.get());
  EXPECT_EQ(live.size(), 1u);
  EXPECT_EQ(proxy.use_count(), 1) << "no entry holds it";
  EXPECT_EQ(live.remove(2).getCode(), ZTError::eNoError) << "the other object stays under 2";
  EXPECT_EQ(live.remove(2).getCode(), ZTCCLError::eNotRetained);
}

TEST_F(RegistryTest, TheProcessManagerHearsOfDeadProxiesThroughARegistryMadeAnew) {
  CRpcProxyLiveManager& live = CRpcProxyLiveManager::instance();
  ASSERT_EQ(CRpcProxyLiveManagers::destroy().getCode(), ZTError::eNoError);
  ASSERT_EQ(CRpcProxyLiveManagers::create().getCode(), ZTError::eNoError);
  auto proxy = std::make_shared<Thing>();
  CRpcProxyLiveManager::instance().add(77, proxy);
  CRpcProxyLiveManager::instance().add(78, proxy);
  EXPECT_EQ(live.size(), 2u);
  CRpcProxyLiveManagers::instance().proxyDied(proxy.get());
  EXPECT_EQ(live.size(), 0u) << "the new registry told the process's manager";
  EXPECT_EQ(proxy.use_count(), 1);
}

TEST_F(RegistryTest, TwoEntriesUnderOneKeyGoOneRemovalEachAndClearLogsOnlyLeftovers) {
  zttest::LogCaptureScope log;
  CRpcProxyLiveManager live;
  live.clear();
  EXPECT_FALSE(log.capture->contains(u"There are proxy objects")) << "clearing an empty manager logs nothing";
  auto a = std::make_shared<Thing>(), b = std::make_shared<Thing>();
  live.add(5, a);
  live.add(5, b);
  EXPECT_EQ(live.remove(5).getCode(), ZTError::eNoError);
  EXPECT_EQ(live.size(), 1u);
  live.clear();
  EXPECT_EQ(live.size(), 0u);
  EXPECT_TRUE(log.capture->contains(u"CRpcProxyLiveManager::clear - There are proxy objects! It should be empty."));
}

// A kept object whose destructor, like a proxy's, calls out: here it asks the manager, from another
// thread, to take an entry. Under the manager's lock that would never return.
class CallsOutOnDestruction : public Thing {
 public:
  explicit CallsOutOnDestruction(CRpcProxyLiveManager* live, bool* reached) : live_(live), reached_(reached) {}
  ~CallsOutOnDestruction() override {
    auto done = std::async(std::launch::async, [this] { live_->add(77, std::make_shared<Thing>()); });
    *reached_ = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  }

 private:
  CRpcProxyLiveManager* live_;
  bool* reached_;
};

TEST_F(RegistryTest, NoKeptObjectIsReleasedUnderTheRegistryLock) {
  CRpcProxyLiveManager live;
  struct Case {
    const char* what;
    void (*drop)(CRpcProxyLiveManager&, const IRemotable*);
  };
  const Case cases[] = {
      {"remove", [](CRpcProxyLiveManager& m, const IRemotable*) { m.remove(1); }},
      {"proxyDied", [](CRpcProxyLiveManager& m, const IRemotable* p) { m.proxyDied(p); }},
      {"clear", [](CRpcProxyLiveManager& m, const IRemotable*) { m.clear(); }},
  };
  for (const Case& c : cases) {
    bool reached = false;
    auto kept = std::make_shared<CallsOutOnDestruction>(&live, &reached);
    const IRemotable* raw = kept.get();
    live.add(1, std::move(kept));
    c.drop(live, raw);
    EXPECT_TRUE(reached) << c.what << ": the destructor's call waited for the registry lock";
    live.remove(77);
  }
}

}  // namespace
