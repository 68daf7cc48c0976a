// CPluginControlBase: the status store of a plug-in control and its fan-out to the status
// listeners. Derived controls supply start, stop and canStop.
//
// A status change is posted to every listener on the executor, never run on the thread of
// setStatus; each listener receives the changes in the order they were made. The control's
// mutex is taken before the listener list's own.
#pragma once

#include <cstdint>
#include <memory>

#include "processes/listeners/ListenersManagerBase.h"
#include "processes/plugins/IPluginControl.h"
#include "runtime/sync/ZTMutex.h"

class CPluginControlBase : public IPluginControl {
 public:
  // Notifications run on `executor`, by default the plug-in application's.
  explicit CPluginControlBase(std::shared_ptr<ZTDynamicThreadPool> executor = nullptr);

  bool isProxy() override { return false; }
  ZTResult isAlive() override { return ZTStatus::eYes; }
  ZTResult getStatus(int32_t& status) override;
  // The stored status again: 2000 and nothing else.
  ZTResult setStatus(int32_t status) override;
  ZTResult registerStatusChangeListener(const std::shared_ptr<IPluginStatusChangeListener>& listener) override;
  ZTResult unregisterStatusChangeListener(const std::shared_ptr<IPluginStatusChangeListener>& listener) override;

  // The name of a status value, empty for an unnamed one.
  static const char16_t* statusName(int32_t status);

 protected:
  ListenersManagerBase<IPluginStatusChangeListener>& listeners() { return listenersManager_; }

 private:
  ZTMutex mutex_;
  int32_t status_ = PluginStatus::ePS_Stopped;
  ListenersManagerBase<IPluginStatusChangeListener> listenersManager_;
};
