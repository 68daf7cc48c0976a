// The fixture of the launcher's session tests: a launcher over the fixture's stand-ins with a
// fake launcher UI, the console user "anna", a recorder of stored salts and verifiers, and reads
// of what reached session control and the launcher UI.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "crypto/entry/ZTSecureEntry.h"
#include "launcher/storage/Preferences.h"
#include "launcher/tests/matchmaking/MatchMakingFakes.h"
#include "launcher/tests/plugin/LauncherPluginFixture.h"
#include "runtime/core/ZTMemBlock.h"
#include "testsupport/TvqEventually.h"

namespace launchertest {

inline constexpr const char* kNoticeStartLine = "RDLAddress=127.0.0.1&RDLPort=443";
inline constexpr const char* kNoticeJoinLine = "Action=Join&MeetingID=123-456-789&RDLAddress=127.0.0.1&RDLPort=443";

class LauncherNoticesTest : public LauncherPluginTest {
 protected:
  LauncherServices noticeServices(const char* line) {
    LauncherServices s = services(line);
    s.unattendedSetup.consoleUser = [] { return ZTString(u"anna"); };
    s.storeSaltAndVerifier = [this](const ZTMemBlock& salt, const ZTMemBlock& verifier) {
      stored_.push_back({salt, verifier});
      return ZTResult(ZTError::eNoError);
    };
    return s;
  }
  void startReady(CLauncherCustomerPlugin& launcher, FakeBroker* broker = nullptr) {
    scriptBroker(309, broker);
    launcher.setUIClient(ui_);
    ASSERT_FALSE(launcher.start(ZTContainer()).isError());
    ASSERT_TRUE(tvqtest::eventually([&] { return launcher.isReady(); }));
  }
  void joinSession(CLauncherCustomerPlugin& launcher, FakeBroker* broker = nullptr) {
    startReady(launcher, broker);
    ASSERT_TRUE(tvqtest::eventually([&] { return sessionPlugin_->control->listener() != nullptr; }));
    ASSERT_TRUE(tvqtest::eventually([&] { return launcher.actionManager()->inSession(); }));
  }
  // Session control leaves; the launcher UI keeps the launcher.
  void endSession(CLauncherCustomerPlugin& launcher) {
    sessionPlugin_->control->listener()->leaveEvent();
    ASSERT_TRUE(tvqtest::eventually([&] { return launcher.actionManager()->sessionCount() == 0; }));
  }
  void stop(CLauncherCustomerPlugin& launcher) {
    launcher.setUIClient(nullptr);
    launcher.stop(ZTContainer());
  }
  bool sent(int32_t id) { return times(id) > 0; }
  int32_t times(int32_t id) {
    int32_t n = 0;
    for (const std::string& line : journal_.lines()) n += line == "command " + std::to_string(id) ? 1 : 0;
    return n;
  }
  ZTContainer payload(int32_t id) { return sessionPlugin_->control->container(id); }
  bool uiBool(int32_t id) {
    bool value = false;
    for (const UICommand& c : ui_->commands())
      if (c.id == id) c.payload.getBool(u"Value", value);
    return value;
  }
  int32_t uiInt(int32_t id) {
    int32_t value = -1;
    for (const UICommand& c : ui_->commands())
      if (c.id == id) c.payload.getInt32(u"Value", value);
    return value;
  }
  static int32_t status(const ZTContainer& record) {
    int32_t value = -1;
    record.getInt32(u"Status", value);
    return value;
  }
  static ZTString text(const ZTContainer& record, const char16_t* key) {
    ZTString value;
    record.getString(key, value);
    return value;
  }

  std::shared_ptr<FakeLauncherUI> ui_ = std::make_shared<FakeLauncherUI>();
  std::vector<std::pair<ZTMemBlock, ZTMemBlock>> stored_;
};

class LauncherSessionEventsTest : public LauncherNoticesTest {
 protected:
  // The launcher takes the next session for an unattended one (as a rejoin record says).
  static void markUnattendedSession(CLauncherCustomerPlugin& launcher) {
    std::unique_ptr<ZTRegistryEntry> entry(ZTSecureEntry::create(u"Software/Orvane/PQT", u"", 0, 0));
    entry->writeString(u"IsUnattendedSession", u"true");
    entry.reset();
    ASSERT_FALSE(launcher.loadRejoinRecord().isError());
    ASSERT_TRUE(launcher.unattendedSession());
  }
  static ZTContainer joinReply(bool present, int32_t restartReason) {
    ZTContainer params, reply;
    params.setBool(u"IsUserPresent", present);
    params.setInt32(u"RestartReason", restartReason);
    reply.setContainer(u"ActionParams", params);
    reply.setString(u"CustomerName", u"Anna");
    return reply;
  }
};

}  // namespace launchertest
