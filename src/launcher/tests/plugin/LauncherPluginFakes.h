// Stand-ins for what the launcher plug-in reaches in other processes: the session-control plug-in
// (recording the commands and queries it is sent, and able to end its session), the gateway
// logging service, and a recorder of the launcher's timers.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ipc/core/LoggingIpc.h"
#include "ipc/customer/SessionControlCustomerIpc.h"
#include "launcher/plugin/NotificationThread.h"
#include "processes/plugins/IPlugin.h"
#include "processes/rpc/IRemotable.h"

namespace launchertest {

class Journal {
 public:
  void add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  bool has(const std::string& line) {
    for (const std::string& l : lines())
      if (l == line) return true;
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class FakeSessionControl final : public CRemotableObject<ISessionControlCustomer> {
 public:
  explicit FakeSessionControl(Journal& journal) : journal_(journal) {}
  int32_t participantId = 1000;
  // The listener that session control would call; null once unregistered.
  std::shared_ptr<ISessionControlCustomerListener> listener() {
    std::lock_guard<std::mutex> lock(mutex_);
    return listener_;
  }
  // The last container and flag a command carried.
  ZTContainer container(int32_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return containers_[id];
  }
  bool flag(int32_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return flags_[id];
  }
  // A command that answers 2008.
  std::atomic<int32_t> failingCommand{-1};

  ZTResult stopListening() override { return ZTError::eNoError; }
  ZTResult registerListener(const std::shared_ptr<ISessionControlCustomerListener>& l) override {
    std::lock_guard<std::mutex> lock(mutex_);
    listener_ = l;
    journal_.add("register");
    return ZTError::eNoError;
  }
  ZTResult unregisterListener(const std::shared_ptr<ISessionControlCustomerListener>&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    listener_.reset();
    journal_.add("unregister");
    return ZTError::eNoError;
  }
  ZTResult dispatchCommand(const int32_t& id) override { return cmd(id); }
  ZTResult dispatchCommand(const int32_t& id, int32_t) override { return cmd(id); }
  ZTResult dispatchCommand(const int32_t& id, int64_t) override { return cmd(id); }
  ZTResult dispatchCommand(const int32_t& id, bool value) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      flags_[id] = value;
    }
    return cmd(id);
  }
  ZTResult dispatchCommand(const int32_t& id, const ZTString&) override { return cmd(id); }
  ZTResult dispatchCommand(const int32_t& id, const std::set<int32_t>&) override { return cmd(id); }
  ZTResult dispatchCommand(const int32_t& id, const ZTContainer& value) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      containers_[id] = value;
    }
    return cmd(id);
  }
  ZTResult dispatchQuery(const int32_t& id, int32_t& v) override {
    journal_.add("query " + std::to_string(id));
    v = participantId;
    return ZTError::eNoError;
  }
  ZTResult dispatchQuery(const int32_t&, int64_t&) override { return ZTError::eNotFound; }
  ZTResult dispatchQuery(const int32_t&, bool&) override { return ZTError::eNotFound; }
  ZTResult dispatchQuery(const int32_t&, ZTString&) override { return ZTError::eNotFound; }
  ZTResult dispatchQuery(const int32_t&, std::set<int32_t>&) override { return ZTError::eNotFound; }
  ZTResult dispatchQuery(const int32_t&, ZTContainer&) override { return ZTError::eNotFound; }
  ZTResult dispatchQuery(const int32_t&, int32_t, ZTContainer&) override { return ZTError::eNotFound; }
  ZTResult dispatchQuery(const int32_t&, int64_t, ZTContainer&) override { return ZTError::eNotFound; }
  ZTResult dispatchQuery(const int32_t&, bool, ZTContainer&) override { return ZTError::eNotFound; }
  ZTResult dispatchQuery(const int32_t&, const ZTString&, ZTContainer&) override { return ZTError::eNotFound; }
  ZTResult dispatchQuery(const int32_t&, const std::set<int32_t>&, ZTContainer&) override { return ZTError::eNotFound; }
  ZTResult dispatchQuery(const int32_t& id, const ZTContainer&, ZTContainer&) override {
    journal_.add("query " + std::to_string(id));
    return ZTError::eNoError;
  }

 private:
  ZTResult cmd(int32_t id) {
    journal_.add("command " + std::to_string(id));
    return id == failingCommand ? ZTResult(ZTError::eNotFound) : ZTResult(ZTError::eNoError);
  }
  Journal& journal_;
  std::mutex mutex_;
  std::map<int32_t, ZTContainer> containers_;
  std::map<int32_t, bool> flags_;
  std::shared_ptr<ISessionControlCustomerListener> listener_;
};

class FakeSessionControlPlugin final : public CRemotableObject<IPlugin> {
 public:
  explicit FakeSessionControlPlugin(Journal& journal) : control(std::make_shared<FakeSessionControl>(journal)) {}
  ZTResult queryInterface(const pal::GUID& id, std::shared_ptr<IRemotable>& out) override {
    if (id != SessionControlCustomerIpc::kInterfaceId) return ZTError::eInvalidType;
    out = control;
    return ZTError::eNoError;
  }
  std::shared_ptr<FakeSessionControl> control;
};

class FakeRdlLogging final : public IRdlLogging {
 public:
  explicit FakeRdlLogging(Journal& journal) : journal_(journal) {}
  bool isProxy() override { return false; }
  ZTResult isAlive() override { return ZTStatus::eYes; }
  ZTResult setRemoteLoggingMode(int32_t mode) override { return note("mode " + std::to_string(mode)); }
  ZTResult setUserData(const ZTString&, const ZTString&) override { return note("user"); }
  ZTResult sessionStart(int32_t value) override { return note("sessionStart " + std::to_string(value)); }
  ZTResult setParticipantId(uint32_t id, int32_t) override { return note("participant " + std::to_string(id)); }
  ZTResult setSessionId(int64_t id, int32_t) override { return note("sessionId " + std::to_string(id)); }
  ZTResult resetSessionInfo(int32_t) override { return note("reset"); }
  ZTResult logStatDb(const ZTContainer&, int32_t) override { return ZTError::eNoError; }

 private:
  ZTResult note(const std::string& line) {
    journal_.add("logging " + line);
    return ZTError::eNoError;
  }
  Journal& journal_;
};

// Records every timer the launcher arms; never fires on its own.
class TimerRecorder final : public ILauncherTimers {
 public:
  bool setTimer(int32_t id, int64_t ms, bool repeating) override {
    if (id < 0 || id > 12) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    armed_[id] = ms;
    return true;
  }
  void killTimer(int32_t id) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      armed_.erase(id);
    }
    if (onKill) onKill(id);
  }
  // Runs once a timer is killed (a test's timer that fires as the stop kills it).
  std::function<void(int32_t id)> onKill;
  void holdTimer(int32_t id, bool hold) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (hold) held_.insert(id);
    else held_.erase(id);
  }
  std::set<int32_t> held() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
  }
  // The last delay of an armed timer, -1 when it is not armed.
  int64_t delay(int32_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = armed_.find(id);
    return it == armed_.end() ? -1 : it->second;
  }

 private:
  std::mutex mutex_;
  std::map<int32_t, int64_t> armed_;
  std::set<int32_t> held_;
};

}  // namespace launchertest
