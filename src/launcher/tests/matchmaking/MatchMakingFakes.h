// A launcher UI that records the commands matchmaking sends it and answers them from a script,
// a clock that moves only when slept on, and a recorder of a flow's outcomes.
#pragma once

#include <atomic>
#include <climits>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "ipc/customer/UICustomerLauncherIpc.h"
#include "launcher/matchmaking/BrokerActionListener.h"
#include "launcher/matchmaking/MMFlowData.h"
#include "processes/plugins/IPlugin.h"
#include "processes/rpc/IRemotable.h"

namespace launchertest {

struct UICommand {
  int32_t id;
  ZTContainer payload;
};

class FakeLauncherUI final : public CRemotableObject<IUICustomerLauncher> {
 public:
  // Called for each command after it is recorded, with the listener that is registered.
  using Script = std::function<void(const UICommand&, IUICustomerLauncherListener&)>;
  Script script;
  bool canShowApproval = true;
  // The milliseconds since the last local input (query 38); kNoIdleTime answers 2008.
  static constexpr int64_t kNoIdleTime = INT64_MIN;
  int64_t idleMs = 0;
  // Whether the join dialog is open (query 48).
  std::atomic<bool> joinDialogOpen{false};
  // Commands that fail as if the launcher UI could not show them.
  std::set<int32_t> failing;

  std::vector<UICommand> commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }
  int32_t count(int32_t id) {
    int32_t n = 0;
    for (const UICommand& c : commands()) n += c.id == id ? 1 : 0;
    return n;
  }
  std::shared_ptr<IUICustomerLauncherListener> registeredListener() {
    std::lock_guard<std::mutex> lock(mutex_);
    return listener_;
  }
  bool listening() {
    std::lock_guard<std::mutex> lock(mutex_);
    return listener_ != nullptr;
  }

  ZTResult registerListener(const std::shared_ptr<IUICustomerLauncherListener>& l) override {
    std::lock_guard<std::mutex> lock(mutex_);
    listener_ = l;
    return ZTError::eNoError;
  }
  ZTResult unregisterListener(const std::shared_ptr<IUICustomerLauncherListener>&) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      listener_.reset();
    }
    if (onUnregister) onUnregister();
    return ZTError::eNoError;
  }
  // Runs once the listener is unregistered (a test's call that meets the launcher's release).
  std::function<void()> onUnregister;
  ZTResult dispatchCommand(const int32_t& id) override { return take(id, ZTContainer()); }
  // A plain value is kept under "Value" in the recorded payload.
  ZTResult dispatchCommand(const int32_t& id, int32_t v) override { return take(id, valued([&](ZTContainer& c) { c.setInt32(u"Value", v); })); }
  ZTResult dispatchCommand(const int32_t& id, int64_t v) override { return take(id, valued([&](ZTContainer& c) { c.setInt64(u"Value", v); })); }
  ZTResult dispatchCommand(const int32_t& id, bool v) override { return take(id, valued([&](ZTContainer& c) { c.setBool(u"Value", v); })); }
  ZTResult dispatchCommand(const int32_t& id, const ZTString&) override { return take(id, ZTContainer()); }
  ZTResult dispatchCommand(const int32_t& id, const std::set<int32_t>&) override { return take(id, ZTContainer()); }
  ZTResult dispatchCommand(const int32_t& id, const ZTContainer& c) override { return take(id, c); }
  ZTResult dispatchQuery(const int32_t&, int32_t&) override { return ZTError::eNotFound; }
  ZTResult dispatchQuery(const int32_t& id, int64_t& v) override {
    if (id != 38 || idleMs == kNoIdleTime) return ZTError::eNotFound;
    v = idleMs;
    return ZTError::eNoError;
  }
  ZTResult dispatchQuery(const int32_t& id, bool& v) override {
    if (id != 47 && id != 48) return ZTError::eNotFound;
    v = id == 47 ? canShowApproval : joinDialogOpen.load();
    return ZTError::eNoError;
  }
  ZTResult dispatchQuery(const int32_t&, ZTString&) override { return ZTError::eNotFound; }
  ZTResult dispatchQuery(const int32_t&, std::set<int32_t>&) override { return ZTError::eNotFound; }
  ZTResult dispatchQuery(const int32_t&, ZTContainer&) override { return ZTError::eNotFound; }
  ZTResult dispatchQuery(const int32_t&, int32_t, ZTContainer&) override { return ZTError::eNotFound; }
  ZTResult dispatchQuery(const int32_t&, int64_t, ZTContainer&) override { return ZTError::eNotFound; }
  ZTResult dispatchQuery(const int32_t&, bool, ZTContainer&) override { return ZTError::eNotFound; }
  ZTResult dispatchQuery(const int32_t&, const ZTString&, ZTContainer&) override { return ZTError::eNotFound; }
  ZTResult dispatchQuery(const int32_t&, const std::set<int32_t>&, ZTContainer&) override { return ZTError::eNotFound; }
  ZTResult dispatchQuery(const int32_t&, const ZTContainer&, ZTContainer&) override { return ZTError::eNotFound; }

 private:
  template <class F>
  static ZTContainer valued(F&& set) {
    ZTContainer c;
    set(c);
    return c;
  }
  ZTResult take(int32_t id, const ZTContainer& payload) {
    std::shared_ptr<IUICustomerLauncherListener> listener;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      commands_.push_back({id, payload});
      listener = listener_;
    }
    if (failing.count(id) != 0) return ZTError::eSomeError;
    if (script && listener) script({id, payload}, *listener);
    return ZTError::eNoError;
  }

  std::mutex mutex_;
  std::vector<UICommand> commands_;
  std::shared_ptr<IUICustomerLauncherListener> listener_;
};

// The launcher UI plug-in, answering its fake launcher UI.
class FakeUIPlugin final : public CRemotableObject<IPlugin> {
 public:
  ZTResult queryInterface(const pal::GUID& id, std::shared_ptr<IRemotable>& out) override {
    if (id != UICustomerLauncherIpc::kInterfaceId) return ZTError::eInvalidType;
    out = ui;
    return ZTError::eNoError;
  }
  std::shared_ptr<FakeLauncherUI> ui = std::make_shared<FakeLauncherUI>();
};

class FakeFlowClock final : public FlowClock {
 public:
  int64_t nowMs() override { return now_; }
  void sleepMs(int32_t ms) override { now_ += ms; }

 private:
  std::atomic<int64_t> now_{5000};
};

class OutcomeRecorder final : public IBrokerActionListener {
 public:
  struct Outcome {
    std::u16string event;
    int32_t code = 0;
    ZTContainer payload;
  };
  void sessionJoinedEvent(const ZTContainer& r) override { add(u"sessionJoined", 0, r); }
  void sessionJoinErrorEvent(const ZTContainer& r) override { add(u"sessionJoinError", 0, r); }
  void wrongBuildEvent(const std::shared_ptr<CAction>&, const ZTContainer& r) override { add(u"wrongBuild", 0, r); }
  void unattendedSetupEvent(const ZTContainer& r) override { add(u"unattendedSetup", 0, r); }
  void unattendedRemovedEvent(const ZTContainer& r) override { add(u"unattendedRemoved", 0, r); }
  void actionCancelledEvent(int32_t code) override { add(u"actionCancelled", code, ZTContainer()); }
  void actionEndedEvent(int32_t kind) override { add(u"actionEnded", kind, ZTContainer()); }

  std::vector<Outcome> outcomes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return outcomes_;
  }
  // The events in order, e.g. "actionCancelled 14, actionEnded 14".
  std::u16string summary() {
    std::u16string out;
    for (const Outcome& o : outcomes()) {
      if (!out.empty()) out += u", ";
      out += o.event;
      if (o.event == u"actionCancelled" || o.event == u"actionEnded") out += u" " + std::u16string(ZTString(o.code, 10).c_str());
    }
    return out;
  }

 private:
  void add(const char16_t* event, int32_t code, const ZTContainer& payload) {
    std::lock_guard<std::mutex> lock(mutex_);
    outcomes_.push_back({event, code, payload});
  }
  std::mutex mutex_;
  std::vector<Outcome> outcomes_;
};

}  // namespace launchertest
