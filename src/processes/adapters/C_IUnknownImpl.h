// C_IUnknownImpl: the reference counting of the hand-written bootstrap objects (the plug-in
// manager's adapter and the start-here object). The count is guarded by a mutex; a Release from a
// count of 0 or less is logged and still counted down; with delete-on-zero set the object deletes
// itself when a Release brings the count from 1 to 0.
#pragma once

#include <cstdint>

#include "pal/objcall/PalUnknown.h"
#include "processes/rpc/RpcStubGuard.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTString.h"
#include "runtime/sync/ZTMutex.h"

// The bracket of an incoming inter-process call: the call's name becomes the thread's log context.
class CIncomingCallFrame {
 public:
  explicit CIncomingCallFrame(const char16_t* name) { ztEnterRpcCall(name, savedSuppression_, hadContext_); }
  ~CIncomingCallFrame() { ztLeaveRpcCall(savedSuppression_, hadContext_); }
  CIncomingCallFrame(const CIncomingCallFrame&) = delete;
  CIncomingCallFrame& operator=(const CIncomingCallFrame&) = delete;

 private:
  bool savedSuppression_ = false;
  bool hadContext_ = false;
};

// An incoming call's body inside its frame and the stub guard, as the generated adapters run
// theirs: an exception that escapes the body ends the process (RpcStubGuard.h).
template <class Body>
pal::HRESULT ztServeIncomingCall(const char16_t* name, Body&& body) {
  CIncomingCallFrame frame(name);
  pal::HRESULT h = pal::hr::E_UNEXPECTED_;
  rpcRunStub([&] { h = body(); });
  return h;
}

template <class Outer, class Interface>
class C_IUnknownImpl : public Interface {
 public:
  C_IUnknownImpl(const char16_t* name, int32_t deleteOnZero) : name_(name), deleteOnZero_(deleteOnZero), mutex_(u"C_IUnknownImpl") {}
  C_IUnknownImpl(const C_IUnknownImpl&) = delete;
  C_IUnknownImpl& operator=(const C_IUnknownImpl&) = delete;

  pal::HRESULT QueryInterface(const pal::GUID& iid, void** object) override {
    if (!object) return pal::hr::E_POINTER_;
    if (iid == pal::IID_IUnknown_ || iid == Interface::kIid) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return pal::hr::S_OK_;
    }
    *object = nullptr;
    return pal::hr::E_NOINTERFACE_;
  }

  uint32_t AddRef() override {
    ZTGuard<ZTMutex> guard(&mutex_);
    return static_cast<uint32_t>(++count_);
  }

  uint32_t Release() override {
    ZTString frameName;
    frameName.format(u"C_IUnknownImpl<class %s>::Release()", name_.c_str());
    int32_t now = 0;
    ztServeIncomingCall(frameName.c_str(), [&] {
      {
        ZTGuard<ZTMutex> guard(&mutex_);
        if (count_ <= 0)
          ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"Release() called on non-positive reference count: %d", count_);
        now = --count_;
      }
      if (now == 0 && deleteOnZero_) delete this;
      return pal::hr::S_OK_;
    });
    return static_cast<uint32_t>(now);
  }

  int32_t referenceCount() {
    ZTGuard<ZTMutex> guard(&mutex_);
    return count_;
  }
  const ZTString& objectName() const { return name_; }

 protected:
  virtual ~C_IUnknownImpl() = default;

 private:
  ZTString name_;
  int32_t count_ = 0;
  int32_t deleteOnZero_;
  ZTMutex mutex_;
};

