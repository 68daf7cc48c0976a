// The plug-in manager's own rules, the bootstrap adapters and both providers, in one process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "pal/exception/PalException.h"
#include "pal/objcall/PalComApartment.h"
#include "pal/objcall/PalObjectCall.h"
#include "processes/adapters/CPluginIpcAdapters.h"
#include "processes/manager/CPluginManager.h"
#include "processes/plugins/CPluginHost.h"
#include "processes/providers/CIpcProviderPlugin.h"
#include "processes/providers/IpcProviderCA.h"
#include "processes/tests/support/ProcessesTestSupport.h"

namespace {

using proctest::LogCapture;
using proctest::narrow;

TEST(PluginManagerTest, LogFilterFromTheCommLine) {
  const struct {
    const char16_t* line;
    bool debug, stat, statDb;
  } cases[] = {{u"tvq_comm_customer", false, true, true},
               {u"tvq_comm_customer Debug=on", true, true, true},
               {u"tvq_comm_customer \"Debug=Off&Stat=OFF&StatDb=off\"", false, false, false},
               {u"tvq_comm_customer Stat=no", false, true, true}};
  for (const auto& c : cases) {
    CPluginManager manager(c.line, nullptr);
    bool debug = false, stat = false, statDb = false;
    manager.getLogFilter(debug, stat, statDb);
    EXPECT_EQ(debug, c.debug) << narrow(c.line);
    EXPECT_EQ(stat, c.stat) << narrow(c.line);
    EXPECT_EQ(statDb, c.statDb) << narrow(c.line);
  }
}

TEST(PluginManagerTest, FilesAreFoundIgnoringCaseAndNeverStartedOnesHaveNoPid) {
  CPluginManager manager(u"tvq_comm_customer", nullptr);
  CPluginFile* file = nullptr;
  EXPECT_EQ(manager.declareProcess(u"", true, 0, false, u"", &file).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(manager.declareProcess(u"tvq_host.exe", true, 1, false, u"", nullptr).getCode(), ZTError::ePreconditionFailed);
  ASSERT_EQ(manager.declareProcess(u"tvq_host.exe", true, 1, false, u"", &file).getCode(), ZTError::eNoError);
  ASSERT_EQ(manager.addPlugin(file, u"Host").getCode(), ZTError::eNoError);
  CPluginFile* found = nullptr;
  EXPECT_EQ(manager.findProcess(u"TVQ_HOST.EXE", &found).getCode(), ZTError::eNoError);
  EXPECT_EQ(found, file);
  EXPECT_EQ(manager.isMultiInstance(u"tvq_host.exe").getCode(), ZTStatus::eNo);
  EXPECT_EQ(manager.isMultiInstance(u"TVQ_HOST.EXE").getCode(), ZTError::eNotFound) << "the exact name only";
  std::vector<int32_t> pids;
  manager.getProcessIds(pids);
  EXPECT_TRUE(pids.empty());
  int32_t pid = 0;
  EXPECT_EQ(manager.getPluginProcessId(u"Host", 0, pid).getCode(), ZTError::eNotFound);
  EXPECT_EQ(manager.beforeModuleQuit(4242, 0).getCode(), ZTError::eNotFound);
  ZTString module;
  EXPECT_EQ(manager.getModuleFileName(u"Host", module).getCode(), ZTError::eNoError);
  EXPECT_EQ(narrow(module), "tvq_host.exe");
}

TEST(PluginManagerTest, APidQueryForAnotherIndexMakesNoInstance) {
  LogCapture log;
  CPluginManager manager(u"tvq_comm_customer", nullptr);
  CPluginFile* file = nullptr;
  ASSERT_EQ(manager.declareProcess(u"tvq_session.exe", false, 0, false, u"", &file).getCode(), ZTError::eNoError);
  ASSERT_EQ(manager.addPlugin(file, u"SESSION").getCode(), ZTError::eNoError);
  int32_t pid = 0;
  EXPECT_EQ(manager.getPluginProcessId(u"SESSION", 4, pid).getCode(), ZTError::eNotFound);
  bool created = false;
  EXPECT_TRUE(file->getInstance(4, created));
  EXPECT_TRUE(created) << "the query left no instance behind";
  EXPECT_EQ(manager.getPluginLaunch(u"SESSION", -1), nullptr);
  EXPECT_TRUE(log.contains("CPluginManager::getPluginLaunch() - incorrect index (-1) requested for plugin (SESSION)"));
}

TEST(PluginAdaptersTest, ReferenceCountsOfTheBootstrapObjects) {
  LogCapture log;
  // Heap objects: the analyser cannot see that a count of -1 never deletes.
  const auto manager = std::make_unique<CPluginManagerIpcAdapter>(nullptr, nullptr, false);
  EXPECT_EQ(manager->Release(), static_cast<uint32_t>(-1));
  EXPECT_TRUE(log.contains("Release() called on non-positive reference count: 0"));
  EXPECT_EQ(manager->referenceCount(), -1);
  CPluginHostIpcAdapter host(nullptr, false);
  host.AddRef();
  host.AddRef();
  EXPECT_EQ(host.Release(), 1u);
  EXPECT_EQ(host.Release(), 0u) << "made without delete-on-zero, the host adapter stays";
  void* other = nullptr;
  EXPECT_EQ(host.QueryInterface(IPluginManagerIpcAdapter::kIid, &other), pal::hr::E_NOINTERFACE_);
  EXPECT_EQ(other, nullptr);
  const int32_t live = CPluginHostIpcAdapter::liveCount();
  auto* counted = new CPluginHostIpcAdapter(nullptr);
  counted->AddRef();
  counted->AddRef();
  EXPECT_EQ(counted->Release(), 1u);
  EXPECT_EQ(CPluginHostIpcAdapter::liveCount(), live + 1);
  EXPECT_EQ(counted->Release(), 0u);
  EXPECT_EQ(CPluginHostIpcAdapter::liveCount(), live) << "the last reference deletes it";
}

TEST(PluginAdaptersTest, AnUnknownPluginComesBackAsTheHostsCodeWithTheCallSucceeding) {
  CPluginHost host;
  CPluginHostIpcAdapter adapter(&host);
  pal::BSTR name = pal::sysAllocString(u"NOSUCH");
  auto* untouched = reinterpret_cast<pal::IUnknown*>(0x1);
  pal::IUnknown* plugin = untouched;
  int32_t code = 0;
  pal::BSTR message = nullptr;
  EXPECT_EQ(adapter.getPlugin(name, &plugin, &code, &message), pal::hr::S_OK_);
  EXPECT_EQ(code, ZTError::eNotFound);
  EXPECT_EQ(plugin, untouched);
  EXPECT_NE(narrow(ztStringFromBstr(message)).find("Error returned at"), std::string::npos);
  pal::sysFreeString(name);
  pal::sysFreeString(message);
  LogCapture log;
  const auto manager = std::make_unique<CPluginManagerIpcAdapter>(nullptr, &host, false);
  EXPECT_EQ(manager->getCommandLineString(nullptr), pal::hr::E_POINTER_);
  EXPECT_TRUE(log.contains("CPluginManagerIpcAdapter::impl_getCommandLineString() - output parameter is NULL"));
}

// A factory whose creation raises, as a faulting plug-in would.
class RaisingFactory : public CPluginFactoryBase {
 public:
  RaisingFactory() : CPluginFactoryBase(u"View", 0) {}
  ZTResult create(std::shared_ptr<IPlugin>&) override {
    pal::raiseException(0xE0004321, 0, 0, nullptr);
    return ZTError::eNoError;
  }
  ZTResult shutdown() override { return ZTError::eNoError; }
};

constexpr int kKilledByTerminate = 9;

// As in the generated adapters, an exception inside a call ends the serving process at once
// rather than unwinding into the object-call layer.
TEST(PluginAdaptersDeathTest, AnExceptionInsideACallEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* adapter;
    bool manager;
  } cases[] = {{"CPluginHostIpcAdapter", false}, {"CPluginManagerIpcAdapter", true}};
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          CPluginHost host;
          host.addFactory(std::make_shared<RaisingFactory>());
          CPluginHostIpcAdapter hostAdapter(&host);
          CPluginManagerIpcAdapter managerAdapter(nullptr, &host, false);
          pal::BSTR name = pal::sysAllocString(u"View");
          pal::IUnknown* plugin = nullptr;
          int32_t code = 0;
          pal::BSTR message = nullptr;
          if (c.manager)
            managerAdapter.getPlugin(name, &plugin, &code, &message);
          else
            hostAdapter.getPlugin(name, &plugin, &code, &message);
          std::_Exit(3);  // not reached
        },
        ::testing::KilledBySignal(kKilledByTerminate), "")
        << c.adapter;
  }
}

// A parent in this very process: its start-here object answers a manager that stays busy.
class BusyManager final : public C_IUnknownImpl<BusyManager, IPluginManagerIpcAdapter> {
 public:
  BusyManager() : C_IUnknownImpl(u"BusyManager", 0) {}
  ~BusyManager() override = default;
  int calls = 0;
  int commandLineCalls = 0;
  pal::HRESULT getCommandLineString(pal::BSTR* line) override {
    ++commandLineCalls;
    *line = pal::sysAllocString(u"Debug=Off");
    return pal::hr::S_OK_;
  }
  pal::HRESULT getPlugin(pal::BSTR, pal::IUnknown**, int32_t* code, pal::BSTR*) override {
    ++calls;
    *code = ZTError::eBadStatus;
    return pal::hr::S_OK_;
  }
  pal::HRESULT getIndexedPlugin(pal::BSTR, int32_t, pal::IUnknown**, int32_t* code, pal::BSTR*) override {
    ++calls;
    *code = ZTError::eNotFound;
    return pal::hr::S_OK_;
  }
  pal::HRESULT beforeModuleQuit(int32_t, int32_t value) override {
    quitValue = value;
    return pal::hr::S_OK_;
  }
  pal::HRESULT setLogFilter(int32_t, int32_t, int32_t) override { return pal::hr::S_OK_; }
  pal::HRESULT getPluginProcessId(pal::BSTR, int32_t, int32_t*, int32_t* code, pal::BSTR*) override {
    *code = ZTError::eNotFound;
    return pal::hr::S_OK_;
  }
  int32_t quitValue = -1;
};

class LocalStartHere final : public C_IUnknownImpl<LocalStartHere, IStartHereIpcAdapter> {
 public:
  explicit LocalStartHere(BusyManager* manager) : C_IUnknownImpl(u"LocalStartHere", 0), manager_(manager) {}
  ~LocalStartHere() override {
    if (pluginHost) pluginHost->Release();
  }
  pal::HRESULT getPluginManager(pal::IUnknown** manager) override {
    manager_->AddRef();
    *manager = static_cast<IPluginManagerIpcAdapter*>(manager_);
    return pal::hr::S_OK_;
  }
  pal::HRESULT setPluginHost(pal::IUnknown* host) override {
    handedOver = host != nullptr;
    void* typed = nullptr;
    if (host && host->QueryInterface(IPluginHostIpcAdapter::kIid, &typed) == pal::hr::S_OK_)
      pluginHost = static_cast<IPluginHostIpcAdapter*>(typed);
    return pal::hr::S_OK_;
  }
  bool handedOver = false;
  // What the comm process keeps of the child's host (one reference).
  IPluginHostIpcAdapter* pluginHost = nullptr;

 private:
  BusyManager* manager_;
};

TEST(PluginProcessProviderTest, ConnectsByStartIdRetryingABusyManagerTwentyTimesAndAsksForTheLineOnce) {
  pal::coInitializeEx(true);
  pal::startObjectCalls();
  const auto busy = std::make_unique<BusyManager>();
  BusyManager& manager = *busy;
  const auto local = std::make_unique<LocalStartHere>(&manager);
  LocalStartHere& startHere = *local;
  pal::GUID classId{};
  ASSERT_EQ(pal::clsidFromString(u"{0D5B7C11-3A2E-4F60-9B1C-2E7F4A6D8C01}", classId), pal::hr::S_OK_);
  uint32_t cookie = 0;
  ASSERT_EQ(pal::coRegisterClassObject(classId, static_cast<IStartHereIpcAdapter*>(&startHere), &cookie), pal::hr::S_OK_);
  CPluginHost host;
  {
    CIpcProviderPlugin provider(u"tvq_user_customer \"StartID={0D5B7C11-3A2E-4F60-9B1C-2E7F4A6D8C01}&Index=0\"");
    provider.setBusyRetryMs(1);
    ASSERT_EQ(provider.connect(&host).getCode(), ZTError::eNoError);
    EXPECT_TRUE(startHere.handedOver);
    pal::IUnknown* plugin = nullptr;
    EXPECT_EQ(provider.getPlugin(u"UICUSTOMER", &plugin).getCode(), ZTError::eBadStatus);
    EXPECT_EQ(manager.calls, CIpcProviderPlugin::kBusyAttempts) << "20 attempts, then the last answer";
    manager.calls = 0;
    EXPECT_EQ(provider.getIndexedPlugin(u"SESSION", 2, &plugin).getCode(), ZTError::eNotFound);
    EXPECT_EQ(manager.calls, 1) << "any other answer at once";
    ZTString line;
    EXPECT_EQ(provider.getCommandLineString(line).getCode(), ZTError::eNoError);
    EXPECT_EQ(provider.getCommandLineString(line).getCode(), ZTError::eNoError);
    EXPECT_EQ(manager.commandLineCalls, 1);
    EXPECT_EQ(narrow(line), "Debug=Off");
    EXPECT_EQ(provider.stop(3).getCode(), ZTError::eNoError);
    EXPECT_EQ(manager.quitValue, 3) << "the manager hears of the quit with the process index";
  }
  pal::coRevokeClassObject(cookie);
}

// The comm process may hold the host adapter past the child's stop, or past a provider that went
// without one; its calls then must not reach a host being torn down, and its last reference frees
// the adapter.
TEST(PluginProcessProviderTest, AtStopTheHostAdapterIsCutFromTheHost) {
  pal::coInitializeEx(true);
  pal::startObjectCalls();
  const auto busy = std::make_unique<BusyManager>();
  const auto local = std::make_unique<LocalStartHere>(busy.get());
  pal::GUID classId{};
  ASSERT_EQ(pal::clsidFromString(u"{0D5B7C11-3A2E-4F60-9B1C-2E7F4A6D8C02}", classId), pal::hr::S_OK_);
  uint32_t cookie = 0;
  ASSERT_EQ(pal::coRegisterClassObject(classId, static_cast<IStartHereIpcAdapter*>(local.get()), &cookie), pal::hr::S_OK_);
  CPluginHost host;
  for (const bool stopped : {true, false}) {
    const int32_t live = CPluginHostIpcAdapter::liveCount();
    auto provider = std::make_unique<CIpcProviderPlugin>(
        u"tvq_user_customer \"StartID={0D5B7C11-3A2E-4F60-9B1C-2E7F4A6D8C02}&Index=0\"");
    ASSERT_EQ(provider->connect(&host).getCode(), ZTError::eNoError);
    IPluginHostIpcAdapter* kept = local->pluginHost;
    local->pluginHost = nullptr;
    ASSERT_NE(kept, nullptr);
    pal::BSTR name = pal::sysAllocString(u"NOSUCH");
    pal::IUnknown* plugin = nullptr;
    int32_t code = 0;
    pal::BSTR message = nullptr;
    EXPECT_EQ(kept->getPlugin(name, &plugin, &code, &message), pal::hr::S_OK_);
    EXPECT_EQ(code, ZTError::eNotFound) << "before the stop the host answers";
    pal::sysFreeString(message);
    message = nullptr;
    if (stopped) {
      EXPECT_EQ(provider->stop(0).getCode(), ZTError::eNoError);
    }
    provider.reset();
    code = 0;
    EXPECT_EQ(kept->getPlugin(name, &plugin, &code, &message), pal::hr::RPC_E_DISCONNECTED_) << stopped;
    EXPECT_EQ(code, 0) << "the host is not asked after the stop";
    EXPECT_EQ(kept->setLogFilter(1, 1, 1), pal::hr::RPC_E_DISCONNECTED_);
    EXPECT_EQ(kept->childTerminated(name, 1), pal::hr::RPC_E_DISCONNECTED_);
    EXPECT_EQ(CPluginHostIpcAdapter::liveCount(), live + 1) << "the comm side's reference keeps it";
    EXPECT_EQ(kept->Release(), 0u);
    EXPECT_EQ(CPluginHostIpcAdapter::liveCount(), live) << "its last reference frees it; stopped: " << stopped;
    pal::sysFreeString(name);
  }
  pal::coRevokeClassObject(cookie);
}

TEST(PluginProcessProviderTest, WithoutStartIdOrWithAnInvalidOneTheStartFails) {
  CPluginHost host;
  CIpcProviderPlugin none(u"tvq_user_customer Index=0");
  EXPECT_EQ(none.connect(&host).getCode(), ZTError::eNotFound);
  CIpcProviderPlugin invalid(u"tvq_user_customer StartID=not-a-guid");
  EXPECT_TRUE(invalid.connect(&host).isError());
}

TEST(CommProviderTest, CleanExitEventNameAndForwardingWithoutManager) {
  EXPECT_EQ(narrow(getCleanExitEventName(u"tvq_comm_customer")), "COMM_AGENT_EXIT_OK");
  EXPECT_EQ(narrow(getCleanExitEventName(u"tvq_comm_customer UniqueId=7")), "COMM_AGENT_EXIT_OK_7");
  IpcProviderCA provider(nullptr);
  pal::IUnknown* plugin = nullptr;
  EXPECT_EQ(provider.getPlugin(u"Host", &plugin).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(provider.setLogFilter(true, true, true).getCode(), ZTError::ePreconditionFailed);
}

TEST(CommProviderTest, ExecuteFileRunsOnlyTheProductsOwnExecutables) {
  LogCapture log;
  EXPECT_FALSE(executeFile(u"\"C:\\bin\\tvq_comm_customer ExecuteFile=x")) << "no closing quote";
  EXPECT_FALSE(executeFile(u"\"C:\\bin\\tvq_comm_customer\" Index=0")) << "no ExecuteFile";
  EXPECT_TRUE(executeFile(u"\"C:\\bin\\tvq_comm_customer\" \"ExecuteFile=%2Fbin%2Fsh&Debug=On\""));
  EXPECT_TRUE(log.contains("refused to run /bin/sh"));
  EXPECT_TRUE(executeFile(u"\"C:\\bin\\tvq_comm_customer\" \"ExecuteFile=..%5Cevil.exe\""));
  EXPECT_TRUE(log.contains("refused to run ..\\evil.exe"));
}

}  // namespace
