// The service listener's reference count and notices: identifiers it does not serve, a count that
// reaches 0 (the listener stays), a release at 0, and the notices reaching the launcher.
#include "launcher/plugin/CServiceListener.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/tests/plugin/ServiceFakes.h"

namespace {

using launchertest::FakeConnectionPoint;
using launchertest::NotAService;
using launchertest::RegisteredClass;

class Target final : public IServiceListenerTarget {
 public:
  void registered() override { heard.push_back("registered"); }
  void unregistered() override { heard.push_back("unregistered"); }
  void windowsShutDown() override { heard.push_back("shutdown"); }
  void consoleDisconnect(int32_t id) override { heard.push_back("disconnect " + std::to_string(id)); }
  void consoleConnect(int32_t id) override { heard.push_back("connect " + std::to_string(id)); }
  void sessionLogon(int32_t id) override { heard.push_back("logon " + std::to_string(id)); }
  void serviceStop() override { heard.push_back("stop"); }
  void logoffPending() override { heard.push_back("logoff"); }
  void startSupportSession(const ZTString& line) override { heard.push_back("support " + std::to_string(line.length())); }
  std::vector<std::string> heard;
};

TEST(CServiceListenerTest, AnUnservedIdentifierIsRefusedWithoutTouchingTheCount) {
  Target target;
  CServiceListener listener(&target);
  void* object = reinterpret_cast<void*>(1);
  const pal::GUID other = {0x1, 0x2, 0x3, {0, 0, 0, 0, 0, 0, 0, 4}};
  EXPECT_EQ(listener.QueryInterface(other, &object), pal::hr::E_NOINTERFACE_);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(listener.unknownImpl().count(), 0);
  ASSERT_EQ(listener.QueryInterface(IServiceListenerIpcAdapter::kIid, &object), pal::hr::S_OK_);
  EXPECT_EQ(object, static_cast<IServiceListenerIpcAdapter*>(&listener));
  ASSERT_EQ(listener.QueryInterface(pal::IID_IUnknown_, &object), pal::hr::S_OK_);
  EXPECT_EQ(listener.unknownImpl().count(), 2);
}

// The count reaching 0 deletes nothing (the owner deletes the listener); a release at 0 is logged
// and answers -1.
TEST(CServiceListenerTest, ReleasesToZeroKeepTheListenerAndOneMoreAnswersMinusOne) {
  Target target;
  CServiceListener listener(&target);
  EXPECT_EQ(listener.AddRef(), 1u);
  EXPECT_EQ(listener.Release(), 0u);
  EXPECT_EQ(static_cast<int32_t>(listener.Release()), -1);
  EXPECT_EQ(listener.consoleConnect(3), pal::hr::S_OK_);
  EXPECT_EQ(target.heard, (std::vector<std::string>{"connect 3"}));
}

TEST(CServiceListenerTest, NoticesReachTheLauncherAndRemoteOnesOnlyTrace) {
  Target target;
  CServiceListener listener(&target);
  char16_t line[] = u"Action=Join";
  for (pal::HRESULT h : {listener.consoleConnect(1), listener.consoleDisconnect(2), listener.remoteConnect(5),
                         listener.remoteDisconnect(6), listener.sessionLogon(3), listener.windowsShutDown(),
                         listener.serviceStop(), listener.logoffPending(), listener.startSupportSession(line),
                         listener.sessionLogoff(4)})
    EXPECT_EQ(h, pal::hr::S_OK_);
  EXPECT_EQ(target.heard, (std::vector<std::string>{"connect 1", "disconnect 2", "logon 3", "shutdown", "stop",
                                                    "logoff", "support 11"}));
}

// Named by the StartID given, the service's start-here object takes the listener and gives it
// back, by its cookie, when the listener goes.
TEST(CServiceListenerTest, RegistersWithTheStartHereObjectOfItsStartIdUntilItGoes) {
  FakeConnectionPoint service;
  const RegisteredClass registered(&service);
  Target target;
  {
    CServiceListener listener(&target, registered.startId());
    EXPECT_TRUE(listener.isRegistered());
    EXPECT_EQ(service.listener, static_cast<IServiceListenerIpcAdapter*>(&listener));
    EXPECT_TRUE(service.unregistered.empty());
  }
  EXPECT_EQ(service.unregistered, std::vector<int32_t>{7});
  EXPECT_EQ(target.heard, (std::vector<std::string>{"registered", "unregistered"}));
}

// The pending reboot reconnect reaches the service with its meeting id; unregistered it is refused.
TEST(CServiceListenerTest, ARebootReconnectNamesTheMeetingToTheService) {
  FakeConnectionPoint service;
  const RegisteredClass registered(&service);
  Target target;
  CServiceListener listener(&target, registered.startId());
  ASSERT_TRUE(listener.isRegistered());
  EXPECT_FALSE(listener.rebootReconnectEvent(u"123456789").isError());
  EXPECT_EQ(service.notices, std::vector<std::string>{"reboot reconnect 123456789"});
  CServiceListener alone(&target);
  EXPECT_EQ(alone.rebootReconnectEvent(u"1").getCode(), ZTError::ePreconditionFailed);
}

// Without a service (no StartID, one that names nothing or no start-here object, or a refusal)
// the listener stays unregistered and unregisters nothing when it goes.
TEST(CServiceListenerTest, WithoutAServiceToRegisterWithItStaysUnregistered) {
  FakeConnectionPoint refusing;
  refusing.refuse = true;
  const RegisteredClass refused(&refusing);
  NotAService plain;
  const RegisteredClass other(&plain);
  const struct {
    const char* what;
    ZTString startId;
  } cases[] = {{"none", ZTString()},
               {"not a class id", ZTString(u"StartHere")},
               {"no such class", ZTString(u"{0D5B7C11-3A2E-4F60-9B1C-2E7F4A6D8CFF}")},
               {"no start-here object", other.startId()},
               {"refused", refused.startId()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Target target;
    {
      CServiceListener listener(&target, c.startId);
      EXPECT_FALSE(listener.isRegistered());
    }
    EXPECT_TRUE(target.heard.empty());
  }
  EXPECT_TRUE(refusing.unregistered.empty());
}

}  // namespace
