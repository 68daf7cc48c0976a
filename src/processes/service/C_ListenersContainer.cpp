#include "processes/service/C_ListenersContainer.h"

#include "runtime/core/ZTLog.h"

C_ListenersContainer::C_ListenersContainer() : mutex_(u"C_ListenersContainer") {}

C_ListenersContainer::~C_ListenersContainer() { clear(true); }

pal::HRESULT C_ListenersContainer::registerListener(IServiceListenerIpcAdapter* listener, int32_t* cookie) {
  if (!listener) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr,
          u"C_ListenersContainer::registerListener() returning error - Invalid argument - listener is NULL.");
    return pal::hr::E_INVALIDARG_;
  }
  if (!cookie) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr,
          u"C_ListenersContainer::registerListener() returning error - Invalid argument - cookie is NULL.");
    return pal::hr::E_POINTER_;
  }
  ZTGuard<ZTMutex> guard(&mutex_);
  dropDeadListeners();
  listener->AddRef();
  *cookie = ++lastCookie_;
  listeners_[*cookie] = listener;
  return pal::hr::S_OK_;
}

void C_ListenersContainer::dropDeadListeners() {
  for (auto it = listeners_.begin(); it != listeners_.end();) {
    void* unknown = nullptr;
    if (pal::hrFailed(it->second->QueryInterface(pal::IID_IUnknown_, &unknown)) || !unknown) {
      it->second->Release();
      it = listeners_.erase(it);
      continue;
    }
    static_cast<pal::IUnknown*>(unknown)->Release();
    ++it;
  }
}

pal::HRESULT C_ListenersContainer::unregisterListener(int32_t cookie) {
  IServiceListenerIpcAdapter* held = nullptr;
  {
    ZTGuard<ZTMutex> guard(&mutex_);
    auto it = listeners_.find(cookie);
    if (it != listeners_.end()) {
      held = it->second;
      listeners_.erase(it);
    }
  }
  if (!held) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"C_ListenersContainer::unregisterListener(%d) - cookie not found",
          cookie);
    return kCookieNotFound;
  }
  held->Release();
  return pal::hr::S_OK_;
}

void C_ListenersContainer::clear(bool release) {
  ZTGuard<ZTMutex> guard(&mutex_);
  if (release)
    for (auto& entry : listeners_) entry.second->Release();
  listeners_.clear();
}

void C_ListenersContainer::notifyListeners(Notify operation, int32_t argument) {
  if (!operation) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"C_ListenersContainer::notifyListeners() - notify function pointer is NULL.");
    return;
  }
  ZTGuard<ZTMutex> guard(&mutex_);
  for (auto& entry : listeners_) (entry.second->*operation)(argument);
}

void C_ListenersContainer::notifyListeners(NotifyNoArgument operation) {
  if (!operation) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"C_ListenersContainer::notifyListeners() - notify function pointer is NULL.");
    return;
  }
  ZTGuard<ZTMutex> guard(&mutex_);
  for (auto& entry : listeners_) (entry.second->*operation)();
}

void C_ListenersContainer::notifyListeners(NotifyText operation, const char16_t* text) {
  if (!operation) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"C_ListenersContainer::notifyListeners() - notify function pointer is NULL.");
    return;
  }
  ZTGuard<ZTMutex> guard(&mutex_);
  for (auto& entry : listeners_) {
    pal::BSTR copy = pal::sysAllocString(text ? text : u"");
    (entry.second->*operation)(copy);
    pal::sysFreeString(copy);
  }
}

size_t C_ListenersContainer::size() {
  ZTGuard<ZTMutex> guard(&mutex_);
  return listeners_.size();
}
