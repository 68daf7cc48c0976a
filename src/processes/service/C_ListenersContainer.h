// C_ListenersContainer: the service listeners other processes registered with the loader, by
// cookie. Cookies start at 1 and are never reused. Every operation holds the container's lock,
// notifyListeners for its whole round of outgoing calls, so a registration waits for a round that
// runs. A listener whose process has died is dropped at the next registration.
#pragma once

#include <cstdint>
#include <map>

#include "pal/objcall/PalUnknown.h"
#include "processes/service/ServiceIpcInterfaces.h"
#include "runtime/sync/ZTMutex.h"

class C_ListenersContainer {
 public:
  // 0x80040300: the answer for a cookie the container does not hold.
  static constexpr pal::HRESULT kCookieNotFound = static_cast<pal::HRESULT>(0x80040300u);

  using Notify = pal::HRESULT (IServiceListenerIpcAdapter::*)(int32_t);
  using NotifyNoArgument = pal::HRESULT (IServiceListenerIpcAdapter::*)();
  using NotifyText = pal::HRESULT (IServiceListenerIpcAdapter::*)(pal::BSTR);

  C_ListenersContainer();
  ~C_ListenersContainer();
  C_ListenersContainer(const C_ListenersContainer&) = delete;
  C_ListenersContainer& operator=(const C_ListenersContainer&) = delete;

  // E_INVALIDARG for a null listener, E_POINTER for a null cookie; the container takes a reference.
  pal::HRESULT registerListener(IServiceListenerIpcAdapter* listener, int32_t* cookie);
  pal::HRESULT unregisterListener(int32_t cookie);
  // With release false the held interfaces are dropped without a Release.
  void clear(bool release);
  // Calls each listener in cookie order; results are ignored.
  void notifyListeners(Notify operation, int32_t argument);
  void notifyListeners(NotifyNoArgument operation);
  void notifyListeners(NotifyText operation, const char16_t* text);
  size_t size();

 private:
  void dropDeadListeners();

  std::map<int32_t, IServiceListenerIpcAdapter*> listeners_;
  int32_t lastCookie_ = 0;
  ZTMutex mutex_;
};
