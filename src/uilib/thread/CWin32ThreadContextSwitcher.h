// CWin32ThreadContextSwitcher: delivers notification sources on the thread that created it,
// through a hidden window there that receives one message per delivery.
//
// Threads: create, and the destructor, on the receiving (UI) thread; post, send and cancel from
// any thread. The cancelled set is only touched under the lock, which is never held while a
// message is sent or a source fires. A cancel is honoured when the delivery comes up, so a source
// cancelled after its message was posted is not delivered. Posts from one thread are delivered in
// posting order.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>

#include "pal/window/PalWindow.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"
#include "runtime/sync/ZTMutex.h"
#include "uilib/thread/IThreadContextSwitcher.h"
#include "uilib/window/BaseWindow.h"

namespace uilib {

class CWin32ThreadContextSwitcher : public IThreadContextSwitcher {
 public:
  static constexpr uint32_t kDeliveryMessage = 0x81AE;  // lParam: the source

  CWin32ThreadContextSwitcher();
  ~CWin32ThreadContextSwitcher() override;
  CWin32ThreadContextSwitcher(const CWin32ThreadContextSwitcher&) = delete;
  CWin32ThreadContextSwitcher& operator=(const CWin32ThreadContextSwitcher&) = delete;

  // The window on the calling thread; 2020 (ZTError::eUnexpected) when it cannot be created.
  ZTResult create(ModuleInstance module);
  void post(CNotificationSource* event) override;
  // As post, but waits until the receiving thread has delivered the source.
  void send(CNotificationSource* event);
  void cancel(CNotificationSource* event) override;
  pal::WindowHandle getWindow() const { return window_.load(); }

 private:
  static int64_t windowProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
  void deliver(CNotificationSource* event);
  // Lock held: takes the source out of the cancelled set, saying so.
  void reenable(CNotificationSource* event);

  std::atomic<pal::WindowHandle> window_{0};
  ZTString className_;
  std::set<CNotificationSource*> cancelled_;
  ZTMutex lock_;
};

}  // namespace uilib
