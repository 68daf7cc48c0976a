// The launcher UI inside the user process: the plug-in reaches the platform UI (the tray and its
// dialogs) through IUICustomerLauncherUI and hears the customer's answers as numbered events of
// IUICustomerLauncherEventSink. Values come in seven kinds, always in the order container, set,
// string, bool, int64, int32, none.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"
#include "runtime/containers/ZTContainer.h"

class IUICustomerLauncherEventSink {
 public:
  virtual ~IUICustomerLauncherEventSink() = default;
  virtual ZTResult dispatchEvent(int32_t eventId, const ZTContainer& value) = 0;
  virtual ZTResult dispatchEvent(int32_t eventId, const std::set<int32_t>& value) = 0;
  virtual ZTResult dispatchEvent(int32_t eventId, const ZTString& value) = 0;
  virtual ZTResult dispatchEvent(int32_t eventId, bool value) = 0;
  virtual ZTResult dispatchEvent(int32_t eventId, int64_t value) = 0;
  virtual ZTResult dispatchEvent(int32_t eventId, int32_t value) = 0;
  virtual ZTResult dispatchEvent(int32_t eventId) = 0;

  // A text literal would otherwise pick the bool overload.
  ZTResult dispatchEvent(int32_t eventId, const char16_t* value) = delete;
};

class IUICustomerLauncherUI {
 public:
  virtual ~IUICustomerLauncherUI() = default;
  virtual ZTResult dispatchCommand(int32_t cmdId, const ZTContainer& value) = 0;
  virtual ZTResult dispatchCommand(int32_t cmdId, const std::set<int32_t>& value) = 0;
  virtual ZTResult dispatchCommand(int32_t cmdId, const ZTString& value) = 0;
  virtual ZTResult dispatchCommand(int32_t cmdId, bool value) = 0;
  virtual ZTResult dispatchCommand(int32_t cmdId, int64_t value) = 0;
  virtual ZTResult dispatchCommand(int32_t cmdId, int32_t value) = 0;
  virtual ZTResult dispatchCommand(int32_t cmdId) = 0;
  virtual ZTResult dispatchQuery(int32_t cmdId, const ZTContainer& in, ZTContainer& out) = 0;
  virtual ZTResult dispatchQuery(int32_t cmdId, const std::set<int32_t>& in, ZTContainer& out) = 0;
  virtual ZTResult dispatchQuery(int32_t cmdId, const ZTString& in, ZTContainer& out) = 0;
  virtual ZTResult dispatchQuery(int32_t cmdId, bool in, ZTContainer& out) = 0;
  virtual ZTResult dispatchQuery(int32_t cmdId, int64_t in, ZTContainer& out) = 0;
  virtual ZTResult dispatchQuery(int32_t cmdId, int32_t in, ZTContainer& out) = 0;
  virtual ZTResult dispatchQuery(int32_t cmdId, ZTContainer& out) = 0;
  virtual ZTResult dispatchQuery(int32_t cmdId, std::set<int32_t>& out) = 0;
  virtual ZTResult dispatchQuery(int32_t cmdId, ZTString& out) = 0;
  virtual ZTResult dispatchQuery(int32_t cmdId, bool& out) = 0;
  virtual ZTResult dispatchQuery(int32_t cmdId, int64_t& out) = 0;
  virtual ZTResult dispatchQuery(int32_t cmdId, int32_t& out) = 0;
  virtual ZTResult registerListener(const std::shared_ptr<IUICustomerLauncherEventSink>& sink, int32_t& id) = 0;
  virtual ZTResult unregisterListener(int32_t id) = 0;
  virtual ZTResult start(const ZTString& parameter) = 0;
  virtual ZTResult stop() = 0;
};

// The process's one maker of the platform UI. createUI answers 2004 when nothing could be made.
class UIPlatformFactory {
 public:
  using Maker = std::function<std::shared_ptr<IUICustomerLauncherUI>()>;

  // The process-wide instance; null when the process has none.
  static UIPlatformFactory* find();

  explicit UIPlatformFactory(Maker maker = {}) : maker_(std::move(maker)) {}
  virtual ~UIPlatformFactory() = default;
  virtual ZTResult createUI(std::shared_ptr<IUICustomerLauncherUI>& ui);
  // The process instance makes the launcher main UI; tests give their own maker.
  void setMaker(Maker maker) { maker_ = std::move(maker); }

 private:
  Maker maker_;
};
