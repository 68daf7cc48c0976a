#include "runtime/platform/ZTCom.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "pal/objcall/PalComApartment.h"
#include "pal/wait/PalWait.h"
#include "runtime/threads/ZTThread.h"
#include "runtime/tests/TestSupport.h"

namespace {

pal::GUID guid(uint8_t last) {
  pal::GUID g{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, last}};
  return g;
}

// Stands in for the object-call layer: hands out class objects and records registrations.
class FakeRegistrar : public pal::MarshalerRegistrar {
 public:
  pal::HRESULT getClassObject(const pal::GUID& id, void** object) override {
    std::lock_guard<std::mutex> g(lock);
    if (id == failFor) return pal::hr::CLASS_E_CLASSNOTAVAILABLE_;
    *object = nullObject ? nullptr : this;
    return pal::hr::S_OK_;
  }
  pal::HRESULT registerClassObject(const pal::GUID& id, void*, uint32_t* cookie) override {
    std::lock_guard<std::mutex> g(lock);
    *cookie = next++;
    registered.push_back(*cookie);
    threads.push_back(pal::currentThreadId());
    return pal::hr::S_OK_;
  }
  pal::HRESULT registerPSClsid(const pal::GUID& iid, const pal::GUID& clsid) override {
    std::lock_guard<std::mutex> g(lock);
    psSame += iid == clsid;
    return pal::hr::S_OK_;
  }
  pal::HRESULT revokeClassObject(uint32_t cookie) override {
    std::lock_guard<std::mutex> g(lock);
    revoked.push_back(cookie);
    return pal::hr::S_OK_;
  }
  std::mutex lock;
  pal::GUID failFor{};
  bool nullObject = false;
  uint32_t next = 100;
  int psSame = 0;
  std::vector<uint32_t> registered, revoked;
  std::vector<uint32_t> threads;
};

class ComStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    pal::setMarshalerRegistrar(&registrar_);
    auto& m = CRpcComInterfaceMarshalersManager::instance();
    m.addInterface(guid(2), u"IChatIpcAdapter");
    m.addInterface(guid(1), u"ILoggingIpcAdapter");
  }
  void TearDown() override { pal::setMarshalerRegistrar(nullptr); }
  FakeRegistrar registrar_;
};

TEST_F(ComStartup, SingleThreadedModeRegistersOncePerThreadAndRevokesAtTheEnd) {
  auto& m = CRpcComInterfaceMarshalersManager::instance();
  EXPECT_EQ(std::u16string(m.interfaceName(guid(1))), u"ILoggingIpcAdapter");
  EXPECT_EQ(m.interfaceName(guid(9)), nullptr);
  zttest::LogCaptureScope log;
  ztEnableDebugLines(true);
  std::thread t([] {
    ZTCom::initialize(ZTComMode::eApartmentThreaded);
    ZTCom::initialize(ZTComMode::eApartmentThreaded);
    EXPECT_EQ(pal::currentApartment(), pal::Apartment::SingleThreaded);
    EXPECT_FALSE(ZTCom::isMultithreadedApartmentAllowed());
    ZTCom::uninitialize(ZTComMode::eApartmentThreaded);
    EXPECT_EQ(CRpcComInterfaceMarshalersManager::instance().revokeMarshalers().getCode(), ZTError::eNotFound)
        << "revoked already";
    ZTCom::uninitialize(ZTComMode::eApartmentThreaded);
    EXPECT_EQ(pal::currentApartment(), pal::Apartment::None);
  });
  t.join();
  ztEnableDebugLines(false);
  EXPECT_EQ(registrar_.registered, (std::vector<uint32_t>{100, 101})) << "two interfaces, registered once";
  EXPECT_EQ(registrar_.revoked, (std::vector<uint32_t>{100, 101}));
  EXPECT_EQ(registrar_.psSame, 2) << "the proxy/stub class id is the interface id";
  EXPECT_TRUE(log.capture->contains(u"Register 2 Interface Marshalers:"));
  EXPECT_TRUE(log.capture->contains(u"1. ILoggingIpcAdapter; 2. IChatIpcAdapter; ")) << "in id order";
  EXPECT_TRUE(log.capture->contains(u"Revoke 2 Interface Marshalers:"));
}

TEST_F(ComStartup, AFailedRegistrationLeavesTheThreadUnregistered) {
  registrar_.failFor = guid(2);
  std::thread t([&] {
    pal::coInitializeEx(false);
    auto& m = CRpcComInterfaceMarshalersManager::instance();
    const ZTResult r = m.registerMarshalers();
    EXPECT_TRUE(r.isError());
    EXPECT_NE(std::u16string(r.getMessage()).find(u"DllGetClassObject()"), std::u16string::npos);
    EXPECT_EQ(m.revokeMarshalers().getCode(), ZTError::eNotFound);
    registrar_.failFor = pal::GUID{};
    registrar_.nullObject = true;
    EXPECT_EQ(m.registerMarshalers().getCode(), ZTError::eNullPointer);
    registrar_.nullObject = false;
    EXPECT_EQ(m.registerMarshalers().getCode(), ZTError::eNoError) << "tries again";
    EXPECT_EQ(m.revokeMarshalers().getCode(), ZTError::eNoError);
    pal::coUninitialize();
  });
  t.join();
  // The first interface was registered by the failed attempt too and stays so.
  EXPECT_EQ(registrar_.registered.size(), 3u);
  EXPECT_EQ(registrar_.revoked.size(), 2u);
}

TEST_F(ComStartup, ThreadsEnterTheirModeAndRegisterOnThemselves) {
  class ModeThread : public ZTThread {
   public:
    explicit ModeThread(int32_t mode) : ZTThread(u"ComMode", mode) {}
    ZTResult run() override {
      apartment = pal::currentApartment();
      id = pal::currentThreadId();
      return ZTError::eNoError;
    }
    pal::Apartment apartment = pal::Apartment::None;
    uint32_t id = 0;
  };
  struct Case {
    int32_t mode;
    pal::Apartment apartment;
    size_t registrations;
  };
  const Case cases[] = {
      {ZTComMode::eNone, pal::Apartment::None, 0},
      {ZTComMode::eMultiThreaded, pal::Apartment::MultiThreaded, 0},
      {ZTComMode::eOle, pal::Apartment::SingleThreaded, 0},
      {ZTComMode::eApartmentThreaded, pal::Apartment::SingleThreaded, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    registrar_.registered.clear();
    registrar_.revoked.clear();
    registrar_.threads.clear();
    ModeThread t(c.mode);
    ASSERT_EQ(t.start().getCode(), ZTError::eNoError);
    ASSERT_EQ(t.join(5000, true, false).getCode(), ZTError::eNoError);
    EXPECT_EQ(t.apartment, c.apartment);
    EXPECT_EQ(registrar_.registered.size(), c.registrations);
    EXPECT_EQ(registrar_.revoked.size(), c.registrations) << "revoked when the thread ends";
    for (uint32_t id : registrar_.threads) EXPECT_EQ(id, t.id);
  }
}

TEST(ComStartupModes, ChangingTheApartmentIsReported) {
  std::thread t([] {
    zttest::LogCaptureScope log;
    pal::coInitializeEx(false);
    EXPECT_FALSE(ZTCom::isMultithreadedApartmentAllowed());
    ZTCom::initialize(ZTComMode::eMultiThreaded);
    EXPECT_TRUE(log.capture->contains(u"CoInitializeEx() failed"));
    pal::coUninitialize();
    EXPECT_TRUE(ZTCom::isMultithreadedApartmentAllowed());
    EXPECT_EQ(pal::currentApartment(), pal::Apartment::None) << "the probe is balanced";
  });
  t.join();
}

TEST(ComStartupModes, ConnectionErrors) {
  struct Case {
    uint32_t hr;
    ZTResultCode expected;
  };
  const Case cases[] = {
      {0x800706BA, ZTStatus::eYes},  // RPC_S_SERVER_UNAVAILABLE
      {0x800706BE, ZTStatus::eYes},  // RPC_S_CALL_FAILED
      {0x800706BF, ZTStatus::eYes},  // RPC_S_CALL_FAILED_DNE
      {0x80010108, ZTStatus::eYes},  // RPC_E_DISCONNECTED, facility RPC
      {0x80070005, ZTStatus::eNo},   // access denied
      {0x800706BB, ZTStatus::eNo},   // another Win32 code near them
      {0x00000000, ZTStatus::eNo},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RpcComHelper::isConnectionError(static_cast<pal::HRESULT>(c.hr)), c.expected) << std::hex << c.hr;
}

}  // namespace
