// A service listener in the test's process that records the session notices reaching it. Its
// reference count is not kept: it lives on the test's stack, longer than the service.
#pragma once

#include <atomic>

#include "processes/service/ServiceIpcInterfaces.h"

class RecordingServiceListener final : public IServiceListenerIpcAdapter {
 public:
  pal::HRESULT QueryInterface(const pal::GUID& iid, void** object) override {
    if (iid != pal::IID_IUnknown_ && iid != IServiceListenerIpcAdapter::kIid) return pal::hr::E_NOINTERFACE_;
    *object = static_cast<IServiceListenerIpcAdapter*>(this);
    return pal::hr::S_OK_;
  }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  pal::HRESULT consoleConnect(int32_t) override { return pal::hr::S_OK_; }
  pal::HRESULT consoleDisconnect(int32_t) override { return pal::hr::S_OK_; }
  pal::HRESULT remoteConnect(int32_t) override { return pal::hr::S_OK_; }
  pal::HRESULT remoteDisconnect(int32_t) override { return pal::hr::S_OK_; }
  pal::HRESULT reservedNotice7(int32_t) override { return pal::hr::S_OK_; }
  pal::HRESULT reservedNotice8(int32_t) override { return pal::hr::S_OK_; }
  pal::HRESULT sessionLogon(int32_t id) override { return lastLogon = id, ++logons, pal::hr::S_OK_; }
  pal::HRESULT sessionLogoff(int32_t id) override { return lastLogoff = id, ++logoffs, pal::hr::S_OK_; }
  pal::HRESULT windowsShutDown() override { return ++shutdowns, pal::hr::S_OK_; }
  pal::HRESULT serviceStop() override { return pal::hr::S_OK_; }
  pal::HRESULT logoffPending() override { return pal::hr::S_OK_; }
  pal::HRESULT startSupportSession(pal::BSTR) override { return pal::hr::S_OK_; }

  std::atomic<int> logons{0}, logoffs{0}, shutdowns{0}, lastLogon{-1}, lastLogoff{-1};
};
