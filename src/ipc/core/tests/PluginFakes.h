// A plug-in with a control and a parent view, and a status listener, for the plug-in binding tests
// in this process and in their child.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ipc/core/PluginControlIpc.h"
#include "ipc/core/PluginIpc.h"
#include "processes/plugins/CPluginControlBase.h"

namespace ipctest {

// An id the plug-in offers but for which no process registers factories.
// {3C7E0AF1-5B2D-4E61-9A0F-1D2C3B4A5E01}
inline constexpr pal::GUID kNoFactoryId = {0x3C7E0AF1, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};

class FakeControl : public CPluginControlBase {
 public:
  explicit FakeControl(std::shared_ptr<ZTDynamicThreadPool> pool) : CPluginControlBase(std::move(pool)) {}
  ZTResult start(const ZTContainer&) override { return setStatus(PluginStatus::ePS_Started); }
  ZTResult stop(const ZTContainer&) override { return setStatus(PluginStatus::ePS_Stopped); }
  ZTResult canStop(bool& can) override {
    can = true;
    return ZTError::eNoError;
  }
  ZTResultCode holds(const std::shared_ptr<IPluginStatusChangeListener>& listener) {
    return listeners().findListener(listener).getCode();
  }
};

// childTerminated answers 2000 with "<name>/<index>".
class FakeParent : public IPluginParent {
 public:
  bool isProxy() override { return false; }
  ZTResult isAlive() override { return ZTStatus::eYes; }
  ZTResult childTerminated(const ZTString& name, int32_t index) override {
    return ZTResult(ZTError::eNoError, u"%s/%d", name.c_str(), index);
  }
};

class Opaque : public IRemotable {
 public:
  bool isProxy() override { return false; }
  ZTResult isAlive() override { return ZTStatus::eYes; }
};

// Offers its control, its parent view and, under kNoFactoryId, an object nobody can wrap; any
// other id answers 2026.
class FakePlugin : public CRemotableObject<IPlugin> {
 public:
  explicit FakePlugin(std::shared_ptr<ZTDynamicThreadPool> pool) : control(std::make_shared<FakeControl>(pool)) {}
  ZTResult queryInterface(const pal::GUID& id, std::shared_ptr<IRemotable>& out) override {
    if (id == kPluginControlInterfaceId) out = control;
    else if (id == kPluginParentInterfaceId) out = parent;
    else if (id == kNoFactoryId) out = opaque;
    else return ztErrorAt(ZTError::eInvalidType, ZT_HERE);
    return ZTError::eNoError;
  }
  std::shared_ptr<FakeControl> control;
  std::shared_ptr<FakeParent> parent = std::make_shared<FakeParent>();
  std::shared_ptr<Opaque> opaque = std::make_shared<Opaque>();
};

// Records the statuses it hears of; with `echo` also writes "event N" lines to stderr.
class FakeStatusListener : public CRemotableObject<IPluginStatusChangeListener> {
 public:
  explicit FakeStatusListener(bool echo = false) : echo_(echo) {}
  ZTResult statusChangeEvent(int32_t status) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      seen_.push_back(status);
    }
    if (echo_) {
      std::fprintf(stderr, "event %d\n", status);
      std::fflush(stderr);
    }
    return ZTError::eNoError;
  }
  std::vector<int32_t> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  bool echo_;
  std::mutex mutex_;
  std::vector<int32_t> seen_;
};

}  // namespace ipctest
