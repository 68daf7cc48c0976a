// A platform UI without windows for the launcher UI plug-in: it records what reaches it and
// answers what the test sets.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "customerui/launcher/LauncherUIInterfaces.h"

namespace launchertest {

// Stands in for the launcher's UI by writing each call as a line into one list, the kind of
// argument first and then the id: dispatchCommand(41, true) becomes "bool(true) 41". A mutex
// guards the list and the registered sink, so calls may come from other threads while the test
// reads. The three public fields are outside that lock and should be set before such threads
// start.
class FakeLauncherUI : public IUICustomerLauncherUI {
 public:
  // Returns a copy, so the list may grow while the test goes through it.
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> guard(mutex_);
    return calls_;
  }
  // Null before registration, after unregistering, or once the sink's owner has let it go.
  std::shared_ptr<IUICustomerLauncherEventSink> sink() {
    std::lock_guard<std::mutex> guard(mutex_);
    return sink_.lock();
  }
  ZTResult startResult = ZTError::eNoError;
  int32_t connectionStatus = 0;
  bool joinDialogVisible = false;

  ZTResult dispatchCommand(int32_t id, const ZTContainer&) override { return add("container", id); }
  ZTResult dispatchCommand(int32_t id, const std::set<int32_t>&) override { return add("set", id); }
  ZTResult dispatchCommand(int32_t id, const ZTString&) override { return add("string", id); }
  ZTResult dispatchCommand(int32_t id, bool v) override { return add(v ? "bool(true)" : "bool(false)", id); }
  ZTResult dispatchCommand(int32_t id, int64_t) override { return add("int64", id); }
  ZTResult dispatchCommand(int32_t id, int32_t v) override { return add("int32(" + std::to_string(v) + ")", id); }
  ZTResult dispatchCommand(int32_t id) override { return add("none", id); }
  // Except for the bool and int32 outputs below, queries leave the caller's output untouched and
  // still report success.
  ZTResult dispatchQuery(int32_t id, const ZTContainer&, ZTContainer&) override { return add("q", id); }
  ZTResult dispatchQuery(int32_t id, const std::set<int32_t>&, ZTContainer&) override { return add("q", id); }
  ZTResult dispatchQuery(int32_t id, const ZTString&, ZTContainer&) override { return add("q", id); }
  ZTResult dispatchQuery(int32_t id, bool, ZTContainer&) override { return add("q", id); }
  ZTResult dispatchQuery(int32_t id, int64_t, ZTContainer&) override { return add("q", id); }
  ZTResult dispatchQuery(int32_t id, int32_t, ZTContainer&) override { return add("q", id); }
  ZTResult dispatchQuery(int32_t id, ZTContainer&) override { return add("q", id); }
  ZTResult dispatchQuery(int32_t id, std::set<int32_t>&) override { return add("q", id); }
  ZTResult dispatchQuery(int32_t id, ZTString&) override { return add("q", id); }
  ZTResult dispatchQuery(int32_t id, bool& out) override {
    out = joinDialogVisible;
    return add("query bool", id);
  }
  ZTResult dispatchQuery(int32_t id, int64_t&) override { return add("q", id); }
  ZTResult dispatchQuery(int32_t id, int32_t& out) override {
    out = connectionStatus;
    return add("query int32", id);
  }
  ZTResult registerListener(const std::shared_ptr<IUICustomerLauncherEventSink>& sink, int32_t& id) override {
    std::lock_guard<std::mutex> guard(mutex_);
    // One sink only: a second registration replaces the first and gets the same id, 7.
    sink_ = sink;
    id = 7;
    // Written directly, as add() would lock the mutex already held here and never return.
    calls_.push_back("registerListener");
    return ZTError::eNoError;
  }
  ZTResult unregisterListener(int32_t id) override {
    std::lock_guard<std::mutex> guard(mutex_);
    sink_.reset();
    calls_.push_back("unregisterListener " + std::to_string(id));
    return ZTError::eNoError;
  }
  ZTResult start(const ZTString& parameter) override {
    // Recorded before the result is returned, so a start that is set to fail shows up too.
    add(parameter.empty() ? "start" : "start with parameter", 0);
    return startResult;
  }
  ZTResult stop() override { return add("stop", 0); }

 private:
  ZTResult add(const std::string& what, int32_t id) {
    std::lock_guard<std::mutex> guard(mutex_);
    // An id of 0 is left out, which gives plain "stop".
    calls_.push_back(id ? what + " " + std::to_string(id) : what);
    return ZTError::eNoError;
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
  // Weak, as the UI's listener list keeps it: the plug-in owns the UI.
  std::weak_ptr<IUICustomerLauncherEventSink> sink_;
};

}  // namespace launchertest
