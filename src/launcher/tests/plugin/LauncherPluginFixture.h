// The launcher plug-in's test fixture: a scripted broker behind the connection manager, a fake
// session-control plug-in, gateway logging, recorded timers and a fake random source.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "launcher/plugin/CLauncherCustomerPlugin.h"
#include "launcher/tests/broker/FakeBroker.h"
#include "launcher/tests/plugin/LauncherPluginFakes.h"
#include "testsupport/TvqSysRoot.h"

namespace launchertest {


inline std::string narrow(const ZTString& text) {
  std::string out;
  for (int32_t i = 0; i < text.length(); ++i) out += static_cast<char>(text.charAt(i));
  return out;
}

class LauncherPluginTest : public ::testing::Test {
 protected:
  LauncherServices services(const std::string& commandLine) {
    LauncherServices s;
    s.commandLine = [commandLine] { return ZTString(std::u16string(commandLine.begin(), commandLine.end()).c_str()); };
    s.getRdlLogging = [this](std::shared_ptr<IRdlLogging>& out) {
      out = logging_;
      return ZTResult(ZTError::eNoError);
    };
    s.getPlugin = [](const ZTString&, std::shared_ptr<IPlugin>&) { return ZTResult(ZTError::eNotFound); };
    s.makeTimers = [this](INotificationListener* l) -> std::shared_ptr<ILauncherTimers> {
      l->notifierReadyEvent();
      return timers_;
    };
    s.random = [this](uint32_t& v) {
      v = random_;
      return randomWorks_ ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eUnexpected);
    };
    s.setLogFilter = [this](bool debug, bool, bool) { journal_.add(debug ? "filter debug" : "filter quiet"); };
    s.inSession.getPlugin = [this](const ZTString& name, std::shared_ptr<IPlugin>& out) {
      journal_.add("plugin " + narrow(name));
      if (!sessionControlRegistered_) return ZTResult(ZTError::eNotFound);
      out = sessionPlugin_;
      return ZTResult(ZTError::eNoError);
    };
    s.inSession.getRdlLogging = s.getRdlLogging;
    s.inSession.setLogFilter = s.setLogFilter;
    s.inSession.applyStoredLogSettings = [this] { journal_.add("stored log settings"); };
    s.showConnectionFailedPage = [this] { journal_.add("page"); };
    s.unattendedSetup = UnattendedSetupServices::defaults();
    return s;
  }
  // Scripts the fixture's broker, or `broker` (a test's own for a second launcher).
  void scriptBroker(int32_t build = 309, FakeBroker* broker = nullptr) {
    FakeBroker& b = broker ? *broker : *scope_.broker;
    b.on(u"test", [](const ZTContainer&, ZTContainer&, ZTMemBlock&) { return ZTResult(ZTError::eNoError); });
    b.on(u"checkForUpdate", [build](const ZTContainer&, ZTContainer& r, ZTMemBlock&) {
      r.setInt32(u"Build", build);
      return ZTResult(ZTError::eNoError);
    });
    b.on(u"joinMeeting", [](const ZTContainer&, ZTContainer& r, ZTMemBlock&) {
      r.setInt64(u"SessionId", 4242);
      r.setString(u"SessionToken", u"token");
      r.setInt32(u"MeetingType", 1);
      r.setString(u"LogLevel", u"Full");
      r.setString(u"Debug", u"On");
      r.setString(u"Stat", u"Off");
      r.setString(u"StatDb", u"Off");
      return ZTResult(ZTError::eNoError);
    });
  }
  std::vector<std::string> sessionCommands() {
    std::vector<std::string> out;
    for (const std::string& l : journal_.lines())
      if (l.rfind("command ", 0) == 0 || l.rfind("query ", 0) == 0) out.push_back(l);
    return out;
  }

  tvqtest::SysRoot root_;
  FakeBrokerScope scope_;
  Journal journal_;
  std::shared_ptr<FakeRdlLogging> logging_ = std::make_shared<FakeRdlLogging>(journal_);
  std::shared_ptr<TimerRecorder> timers_ = std::make_shared<TimerRecorder>();
  std::shared_ptr<FakeSessionControlPlugin> sessionPlugin_ =
      std::make_shared<FakeSessionControlPlugin>(journal_);
  bool sessionControlRegistered_ = true;
  uint32_t random_ = 0;
  bool randomWorks_ = true;
};

}  // namespace launchertest
