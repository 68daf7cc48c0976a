// The service's start-here loader: the start request, the forwarding, the process-factory bridge,
// the listener container, the credential data and who may call what.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pal/clock/PalClock.h"
#include "processes/service/CStartHereLoader.h"
#include "pal/text/PalText.h"
#include "runtime/core/ZTClock.h"
#include "runtime/startup/ZTRuntimeInit.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqSysRoot.h"

namespace {

std::string narrowText(const char16_t* text) { return pal::utf16ToUtf8(text ? text : u""); }

// A listener in this process that counts what reaches it.
class CountingListener final : public IServiceListenerIpcAdapter {
 public:
  pal::HRESULT QueryInterface(const pal::GUID& iid, void** object) override {
    if (iid != pal::IID_IUnknown_ && iid != IServiceListenerIpcAdapter::kIid) return pal::hr::E_NOINTERFACE_;
    *object = static_cast<IServiceListenerIpcAdapter*>(this);
    AddRef();
    return pal::hr::S_OK_;
  }
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override { return --refs; }
  pal::HRESULT consoleConnect(int32_t) override { return ++connects, pal::hr::S_OK_; }
  pal::HRESULT consoleDisconnect(int32_t) override { return pal::hr::S_OK_; }
  pal::HRESULT remoteConnect(int32_t) override { return pal::hr::S_OK_; }
  pal::HRESULT remoteDisconnect(int32_t) override { return pal::hr::S_OK_; }
  pal::HRESULT reservedNotice7(int32_t) override { return pal::hr::S_OK_; }
  pal::HRESULT reservedNotice8(int32_t) override { return pal::hr::S_OK_; }
  pal::HRESULT sessionLogon(int32_t) override { return ++logons, pal::hr::S_OK_; }
  pal::HRESULT sessionLogoff(int32_t) override { return ++logoffs, pal::hr::S_OK_; }
  pal::HRESULT windowsShutDown() override { return pal::hr::S_OK_; }
  pal::HRESULT serviceStop() override { return ++stops, pal::hr::S_OK_; }
  pal::HRESULT logoffPending() override { return pal::hr::S_OK_; }
  pal::HRESULT startSupportSession(pal::BSTR line) override {
    started = narrowText(line);
    return pal::hr::S_OK_;
  }
  std::atomic<int> refs{0}, connects{0}, logons{0}, logoffs{0}, stops{0};
  std::string started;
};

class StartHereLoaderTest : public ::testing::Test {
 protected:
  // A caller from another process: root or nobody, product process or not.
  void callFrom(uint32_t uid, bool product) {
    loader_.setCallerSourceForTesting([uid](pal::CallerIdentity& c) {
      c.pid = 4242;
      c.uid = uid;
      c.gid = uid;
      return true;
    });
    loader_.setProductProcessCheckForTesting([product](int32_t) { return product; });
  }
  ZTRuntimeInit runtime_;
  tvqtest::SysRoot root_;
  // Before the loader, which releases what it holds as it goes.
  CountingListener listener_;
  CStartHereLoader loader_;
};

TEST_F(StartHereLoaderTest, StartSessionBeforeAListenerIsKeptEncodedWithItsKeysOnly) {
  int32_t code = 0;
  pal::BSTR message = nullptr;
  pal::BSTR line = pal::sysAllocString(u"Action=Join%26StartID%3D{1}&ExecuteFile=/bin/sh&MeetingID=m 1\"x");
  ASSERT_EQ(loader_.startSession(line, &code, &message), pal::hr::S_OK_);
  pal::sysFreeString(line);
  EXPECT_EQ(code, 2000);
  EXPECT_EQ(loader_.sessionInfoAvailable().isSet(), ZTStatus::eYes);
  const ZTQueryString kept = loader_.sessionInfo();
  ZTString value;
  EXPECT_TRUE(kept.getValue(u"ExecuteFile", value).isError()) << "a key a session start does not take was kept";
  ASSERT_FALSE(kept.getValue(u"Action", value).isError());
  // Decoded once, as the comm process reads its line, the value is the text that came.
  EXPECT_EQ(narrowText(value.c_str()), "Join%2526StartID%253D%7b1%7d");
  ZTQueryString asComm(kept.encode(false), true);
  EXPECT_TRUE(asComm.getValue(u"StartID", value).isError()) << "the request added a StartID";
  ASSERT_FALSE(asComm.getValue(u"MeetingID", value).isError());
  EXPECT_EQ(narrowText(value.c_str()), "m 1\"x");
}

TEST_F(StartHereLoaderTest, StartSessionAfterAListenerGoesToTheListener) {
  int32_t cookie = 0;
  ASSERT_EQ(loader_.registerListener(&listener_, &cookie), pal::hr::S_OK_);
  EXPECT_EQ(cookie, 1);
  int32_t code = 0;
  pal::BSTR message = nullptr;
  pal::BSTR line = pal::sysAllocString(u"Action=Join");
  loader_.startSession(line, &code, &message);
  pal::sysFreeString(line);
  EXPECT_EQ(listener_.started, "Action=Join");
  EXPECT_NE(loader_.sessionInfoAvailable().isSet(), ZTStatus::eYes);
  loader_.stopNotifications();
  EXPECT_EQ(listener_.refs.load(), 0) << "the container kept a reference";
}

TEST_F(StartHereLoaderTest, CancelSessionSetsTheFlagAndTheEvent) {
  loader_.cancelSession();
  EXPECT_TRUE(loader_.isSessionCancelled());
  EXPECT_EQ(loader_.sessionInfoAvailable().isSet(), ZTStatus::eYes);
}

TEST_F(StartHereLoaderTest, SetPluginHostWithoutImplementationIsUnexpectedAndReleasesTheLock) {
  EXPECT_EQ(loader_.setPluginHost(nullptr), pal::hr::E_UNEXPECTED_);
  pal::IUnknown* manager = nullptr;
  EXPECT_EQ(loader_.getPluginManager(&manager), pal::hr::E_UNEXPECTED_);
  // The lock is set, so a forwarding does not wait its 60 s.
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_EQ(loader_.setImplementation(nullptr), pal::hr::S_OK_);
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5));
}

TEST_F(StartHereLoaderTest, AFactoryOfAnotherSessionIsNotImplementedAfterAboutFourSeconds) {
  std::vector<int32_t> pauses;
  loader_.setFactoryLookupPauseForTesting([&](int32_t ms) {
    pauses.push_back(ms);
    ZTSleep(ms);
  });
  pal::IUnknown* factory = nullptr;
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_EQ(loader_.getPFImplementation(&factory, 3), pal::hr::E_NOTIMPL_);
  EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(3800));
  // Counted, not timed: a loaded machine stretches every pause.
  EXPECT_EQ(pauses, std::vector<int32_t>(40, 100)) << "41 lookups, 100 ms apart";
  EXPECT_EQ(factory, nullptr);
}

TEST_F(StartHereLoaderTest, UnregisteringAnUnknownCookieAnswers0x80040300) {
  EXPECT_EQ(static_cast<uint32_t>(loader_.unregisterListener(0)), 0x80040300u);
  int32_t first = 0, second = 0;
  loader_.registerListener(&listener_, &first);
  loader_.unregisterListener(first);
  loader_.registerListener(&listener_, &second);
  EXPECT_EQ(second, first + 1) << "cookies are never reused";
}

TEST_F(StartHereLoaderTest, LogonRelaysOnceUntilALogoffAndLockReachesNoListener) {
  int32_t cookie = 0;
  loader_.registerListener(&listener_, &cookie);
  loader_.notifySessionLogon(2);
  loader_.notifySessionLogon(2);
  loader_.notifySessionLock(2);
  EXPECT_EQ(listener_.logons.load(), 1);
  loader_.notifySessionLogoff(2);
  EXPECT_TRUE(tvqtest::eventually([&] { return listener_.logoffs.load() == 1; }));
  loader_.notifySessionLogon(2);
  EXPECT_EQ(listener_.logons.load(), 2);
}

TEST_F(StartHereLoaderTest, CredentialDataIsCollectedOnce) {
  callFrom(0, false);
  pal::BSTR user = pal::sysAllocString(u"anna"), domain = pal::sysAllocString(u"HOST"),
            password = pal::sysAllocString(u"s3cret");
  ASSERT_EQ(loader_.setCPData(1, user, domain, password), pal::hr::S_OK_);
  EXPECT_EQ(narrowText(password), "") << "the caller's password was not wiped";
  for (pal::BSTR b : {user, domain, password}) pal::sysFreeString(b);
  int32_t kind = 0;
  pal::BSTR u = nullptr, d = nullptr, p = nullptr;
  ASSERT_EQ(loader_.getCPData(&kind, &u, &d, &p), pal::hr::S_OK_);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(narrowText(p), "s3cret");
  for (pal::BSTR b : {u, d, p}) pal::sysFreeString(b);
  ASSERT_EQ(loader_.getCPData(&kind, &u, &d, &p), pal::hr::S_OK_);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(narrowText(u) + narrowText(d) + narrowText(p), "");
  for (pal::BSTR b : {u, d, p}) pal::sysFreeString(b);
}

TEST_F(StartHereLoaderTest, UncollectedCredentialDataIsWipedAfterThirtySeconds) {
  auto clock = std::make_shared<pal::ManualClock>();
  pal::setClock(clock);
  callFrom(0, false);
  pal::BSTR user = pal::sysAllocString(u"anna"), password = pal::sysAllocString(u"pw");
  loader_.setCPData(1, user, nullptr, password);
  pal::sysFreeString(user);
  pal::sysFreeString(password);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  clock->advanceMillis(29000);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(loader_.hasCPData()) << "wiped before 30 s";
  clock->advanceMillis(1500);
  EXPECT_TRUE(tvqtest::eventually([&] { return !loader_.hasCPData(); })) << "not wiped after 30 s";
  pal::setClock(nullptr);
}

// Callers that are neither root nor a product process are refused by every checked call.
TEST_F(StartHereLoaderTest, EveryCheckedCallRefusesAnOtherUser) {
  callFrom(65534, false);
  pal::IUnknown* out = nullptr;
  int32_t value = 0;
  pal::BSTR user = pal::sysAllocString(u"x");
  EXPECT_EQ(loader_.getPluginManager(&out), pal::hr::E_ACCESSDENIED_);
  EXPECT_EQ(loader_.setPluginHost(nullptr), pal::hr::E_ACCESSDENIED_);
  EXPECT_EQ(loader_.setImplementation(nullptr), pal::hr::E_ACCESSDENIED_);
  EXPECT_EQ(loader_.setPFImplementation(nullptr, 1), pal::hr::E_ACCESSDENIED_);
  EXPECT_EQ(loader_.setUnattendedSupport(1), pal::hr::E_ACCESSDENIED_);
  EXPECT_EQ(loader_.getServiceProcessId(&value), pal::hr::E_ACCESSDENIED_);
  EXPECT_FALSE(loader_.isManagedByClient());
  EXPECT_EQ(loader_.setCPData(1, user, user, user), pal::hr::E_ACCESSDENIED_);
  pal::sysFreeString(user);
  pal::BSTR u = nullptr, d = nullptr, p = nullptr;
  EXPECT_EQ(loader_.getCPData(&value, &u, &d, &p), pal::hr::E_ACCESSDENIED_);
  EXPECT_EQ(loader_.startSAS(), pal::hr::E_ACCESSDENIED_);
  uint32_t unattended = 0;
  CStartHereLoader::readUnattendedSupport(unattended);
  EXPECT_EQ(unattended, 0u);
}

TEST_F(StartHereLoaderTest, AProductProcessMayManageButNotCollectCredentials) {
  callFrom(1000, true);
  int32_t pid = 0;
  EXPECT_EQ(loader_.getServiceProcessId(&pid), pal::hr::S_OK_);
  EXPECT_TRUE(loader_.isManagedByClient());
  int32_t kind = 0;
  pal::BSTR u = nullptr, d = nullptr, p = nullptr;
  EXPECT_EQ(loader_.getCPData(&kind, &u, &d, &p), pal::hr::E_ACCESSDENIED_) << "only an elevated administrator collects";
}

}  // namespace
