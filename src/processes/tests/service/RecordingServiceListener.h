// A service listener in the test's process that records the session notices reaching it. One in
// the fixture, handed to a service in the same process, keeps no count: it outlives that service.
// One handed to a service in another process is made by shared() and counts its references: that
// process's last releases (and the drop of what it held when it ends) are served on the
// object-call threads after the test has seen the service end, so such a listener may not go
// before its last reference does.
#pragma once

#include <atomic>
#include <memory>

#include "processes/service/ServiceIpcInterfaces.h"

class RecordingServiceListener final : public IServiceListenerIpcAdapter {
 public:
  RecordingServiceListener() = default;
  RecordingServiceListener(const RecordingServiceListener&) = delete;
  RecordingServiceListener& operator=(const RecordingServiceListener&) = delete;

  // A counted listener on the heap; the pointer holds the test's reference and gives it back.
  static std::shared_ptr<RecordingServiceListener> shared() {
    auto* made = new RecordingServiceListener;
    made->counted_ = true;
    return std::shared_ptr<RecordingServiceListener>(made, [](RecordingServiceListener* l) { l->Release(); });
  }
  // References others hold besides the test's own (a counted listener only).
  uint32_t heldByOthers() const { return refs_.load() - 1; }

  pal::HRESULT QueryInterface(const pal::GUID& iid, void** object) override {
    if (iid != pal::IID_IUnknown_ && iid != IServiceListenerIpcAdapter::kIid) return pal::hr::E_NOINTERFACE_;
    *object = static_cast<IServiceListenerIpcAdapter*>(this);
    AddRef();
    return pal::hr::S_OK_;
  }
  uint32_t AddRef() override { return counted_ ? ++refs_ : 1; }
  uint32_t Release() override {
    if (!counted_) return 1;
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }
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

 private:
  bool counted_ = false;
  std::atomic<uint32_t> refs_{1};
};
