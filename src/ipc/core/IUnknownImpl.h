// The component-object base of every adapter: IUnknown over an interface T, with an optional outer
// object (aggregation: the three IUnknown calls go to it) and an optional inner delegate (asked for
// ids the object does not know itself, or an embedded part asked without delegation). None is
// owned. Reference counting is interlocked; the last Release deletes the object through its
// virtual destructor.
#pragma once

#include <atomic>
#include <cstdint>

#include "ipc/core/RpcComInterface.h"
#include "pal/objcall/PalUnknown.h"

// The non-delegating QueryInterface, which an outer object calls to reach its inner one.
class IUnknownNoDelegate {
 public:
  virtual pal::HRESULT nonDelegatingQueryInterface(const pal::GUID& iid, void** object) = 0;

 protected:
  ~IUnknownNoDelegate() = default;
};

template <class T>
class IUnknownImpl : public T, public IUnknownNoDelegate {
 public:
  IUnknownImpl() = default;
  IUnknownImpl(const IUnknownImpl&) = delete;
  IUnknownImpl& operator=(const IUnknownImpl&) = delete;
  virtual ~IUnknownImpl() = default;

  pal::HRESULT QueryInterface(const pal::GUID& iid, void** object) override {
    if (outer_) return outer_->QueryInterface(iid, object);
    return nonDelegatingQueryInterface(iid, object);
  }

  uint32_t AddRef() override {
    if (outer_) return outer_->AddRef();
    return static_cast<uint32_t>(refCount_.fetch_add(1) + 1);
  }

  // 1 while references remain, not the count: callers must not learn it.
  uint32_t Release() override {
    if (outer_) return outer_->Release();
    if (refCount_.fetch_sub(1) - 1 == 0) {
      delete this;
      return 0;
    }
    return 1;
  }

  pal::HRESULT nonDelegatingQueryInterface(const pal::GUID& iid, void** object) override {
    if (!object) return pal::hr::E_POINTER_;
    if (IsEqualGUID(iid, pal::IID_IUnknown_) || IsEqualGUID(iid, rpcIidOf<T>())) {
      *object = static_cast<T*>(this);
      AddRef();
      return pal::hr::S_OK_;
    }
    if (innerPart_) return innerPart_->nonDelegatingQueryInterface(iid, object);
    if (inner_) return inner_->QueryInterface(iid, object);
    *object = nullptr;
    return pal::hr::E_NOINTERFACE_;
  }

  void setOuter(pal::IUnknown* outer) { outer_ = outer; }
  void setInnerDelegate(pal::IUnknown* inner) { inner_ = inner; }
  // An embedded part whose own calls go to this object: asked without delegation, so that the
  // query does not come back here.
  void setInnerPart(IUnknownNoDelegate* part) { innerPart_ = part; }

 private:
  pal::IUnknown* outer_ = nullptr;
  pal::IUnknown* inner_ = nullptr;
  IUnknownNoDelegate* innerPart_ = nullptr;
  std::atomic<int32_t> refCount_{0};
};
