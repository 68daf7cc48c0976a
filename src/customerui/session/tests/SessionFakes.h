// Fakes shared by the session UI model tests: an event sink that records its calls, a listener
// that counts notifications and a switcher that keeps its posts until the test delivers them.
#pragma once

#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "customerui/session/FeatureNotificationSource.h"
#include "customerui/session/IUIEventSink.h"
#include "uilib/events/CNotificationSource.h"
#include "uilib/events/INotificationSource.h"

namespace customerui::test {

class RecordingSink : public IUIEventSink {
 public:
  std::vector<std::u16string> calls;
  ZTResult answer = ZTError::eNoError;

  ZTResult leaveEvent() override { return heard(u"leave"); }
  ZTResult rebootCustomer(bool safeMode) override { return heard(safeMode ? u"reboot(safe)" : u"reboot"); }
  ZTResult raiseRequest(const ZTString& text) override { return heard(u"request(" + std::u16string(text.c_str()) + u")"); }
  ZTResult viewMenuAction(int32_t which) override { return heard(u"menu(" + number(which) + u")"); }
  ZTResult stopScreenSharingEvent() override { return heard(u"stopScreenSharing"); }
  ZTResult pauseScreenSharingEvent() override { return heard(u"pauseScreenSharing"); }
  ZTResult resumeScreenSharingEvent() override { return heard(u"resumeScreenSharing"); }
  ZTResult startAnnotatingEvent(int32_t tool) override { return heard(u"startAnnotating(" + number(tool) + u")"); }
  ZTResult stopAnnotatingEvent() override { return heard(u"stopAnnotating"); }
  ZTResult clearAnnotationsEvent() override { return heard(u"clearAnnotations"); }
  ZTResult requestChatEvent() override { return heard(u"requestChat"); }
  ZTResult typeStatusChangedEvent(int32_t status) override { return heard(u"typing(" + number(status) + u")"); }
  ZTResult requestFileTransferEvent() override { return heard(u"requestFileTransfer"); }
  ZTResult unattendedLoginEvent(const ZTContainer& c) override { return heard(u"usLogin(" + text(c, u"Email") + u")"); }
  ZTResult unattendedNicknameEvent(const ZTContainer& c) override {
    return heard(u"usNickname(" + text(c, u"NickName") + u")");
  }
  ZTResult unattendedAccessCodeEvent(const ZTContainer& c) override {
    return heard(u"usAccessCode(" + text(c, u"AccessCode") + u")");
  }
  ZTResult unattendedCompanyEvent(const ZTContainer& c) override {
    ZTContainer company;
    c.getContainer(u"CurrentCompany", company);
    return heard(u"usCompany(" + text(company, u"CompanyName") + u")");
  }
  ZTResult unattendedFinishEvent() override { return heard(u"usFinish"); }
  ZTResult unattendedCancelEvent(int32_t reason) override { return heard(u"usCancel(" + number(reason) + u")"); }

 private:
  static std::u16string text(const ZTContainer& c, const char16_t* name) {
    ZTString value;
    c.getString(name, value);
    return value.c_str();
  }
  static std::u16string number(int32_t value) {
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
  }
  ZTResult heard(std::u16string call) {
    calls.push_back(std::move(call));
    return answer;
  }
};

// Counts its notifications; `onHeard` runs inside each.
class CountingListener : public uilib::INotificationListener {
 public:
  int count = 0;
  std::function<void()> onHeard;
  ZTResult onNotification(void*) override {
    ++count;
    if (onHeard) onHeard();
    return ZTError::eNoError;
  }
};

inline std::shared_ptr<CountingListener> listenTo(uilib::CNotificationSource& source) {
  auto listener = std::make_shared<CountingListener>();
  source.addListener(listener);
  return listener;
}

// Keeps posted sources until deliver(); installs itself as the UI-thread switcher for its life.
class HeldSwitcher : public uilib::IThreadContextSwitcher {
 public:
  std::vector<uilib::CNotificationSource*> posted;
  std::vector<uilib::CNotificationSource*> cancelled;
  void post(uilib::CNotificationSource* event) override { posted.push_back(event); }
  void cancel(uilib::CNotificationSource* event) override { cancelled.push_back(event); }
  void deliver() {
    auto queued = std::move(posted);
    posted.clear();
    for (auto* source : queued) source->fire();
  }
};

class InstalledSwitcher {
 public:
  InstalledSwitcher() : switcher(std::make_shared<HeldSwitcher>()) { setUIThreadSwitcher(switcher); }
  ~InstalledSwitcher() { setUIThreadSwitcher(nullptr); }
  std::shared_ptr<HeldSwitcher> switcher;
};

}  // namespace customerui::test
