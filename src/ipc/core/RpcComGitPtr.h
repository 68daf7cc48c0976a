// C_GIT_ComPtr: keeps a component-object interface T in the process's global interface table, so
// that any thread can fetch a pointer valid for itself. The table holds the reference while the
// registration lasts; the holder keeps the cookie and a reference to the table.
#pragma once

#include <cstdint>
#include <memory>

#include "ipc/core/RpcComInterface.h"
#include "ipc/core/RpcComPtr.h"
#include "pal/objcall/PalUnknown.h"
#include "runtime/threads/ZTGlobalThreadPool.h"
#include "runtime/core/ZTResult.h"
#include "runtime/threads/ZTTask.h"

template <class T>
class C_GIT_ComPtr {
 public:
  C_GIT_ComPtr() = default;
  C_GIT_ComPtr(const C_GIT_ComPtr&) = delete;
  C_GIT_ComPtr& operator=(const C_GIT_ComPtr&) = delete;
  virtual ~C_GIT_ComPtr() { release(); }

  // Replaces the registration with one of `p` (none for null). The table is fetched on first use.
  ZTResult put(T* p) {
    release();
    if (!p) return ZTError::eNoError;
    pal::HRESULT h = pal::hr::S_OK_;
    if (!git_) {
      h = pal::createGlobalInterfaceTable(&git_);
      if (pal::hrFailed(h)) {
        git_ = nullptr;
        return ztResultAt(ztResultFromHRESULT(u"StdGlobalInterfaceTable::put", h), ZT_HERE);
      }
    }
    h = git_->RegisterInterfaceInGlobal(p, rpcIidOf<T>(), &cookie_);
    if (pal::hrFailed(h)) {
      cookie_ = 0;
      return ztResultAt(ztResultFromHRESULT(u"StdGlobalInterfaceTable::put", h), ZT_HERE);
    }
    return ZTError::eNoError;
  }

  // Registers T of `object` (null drops the registration).
  ZTResult assign(pal::IUnknown* object) {
    if (!object) {
      release();
      return ZTError::eNoError;
    }
    void* typed = nullptr;
    const pal::HRESULT h = object->QueryInterface(rpcIidOf<T>(), &typed);
    if (pal::hrFailed(h) || !typed) return ztResultAt(ztResultFromHRESULT(u"QueryInterface", h), ZT_HERE);
    C_ComPtr<T> queried;
    queried.attach(static_cast<T*>(typed));
    return put(queried.get());
  }

  // A pointer valid on the calling thread, for one call; empty when nothing is registered or the
  // table refuses (logged).
  C_ComPtr<T> get() const {
    C_ComPtr<T> out;
    if (!git_ || cookie_ == 0) return out;
    void* typed = nullptr;
    const pal::HRESULT h = git_->GetInterfaceFromGlobal(cookie_, rpcIidOf<T>(), &typed);
    if (pal::hrFailed(h)) {
      ztLogCOMError(h, ZT_HERE);
      return out;
    }
    out.attach(static_cast<T*>(typed));
    return out;
  }

  // Revokes the registration and lets go of the table.
  void release() {
    if (!git_) return;
    if (cookie_ != 0) git_->RevokeInterfaceFromGlobal(cookie_);
    cookie_ = 0;
    safeRelease(git_);
    git_ = nullptr;
  }

  // Whether a pointer is registered.
  explicit operator bool() const { return git_ != nullptr && cookie_ != 0; }
  uint32_t cookie() const { return cookie_; }

  // Registers the interface again from a thread of the global pool and waits for that without a
  // time limit: a holder filled on a single-threaded apartment thread then serves the pool's
  // apartment. 2021 without a pool.
  ZTResult moveIntoThreadPoolApartment();

  class MoveIntoThreadPoolApartmentTask : public ZTTask {
   public:
    explicit MoveIntoThreadPoolApartmentTask(C_GIT_ComPtr* holder)
        : ZTTask(u"MoveIntoThreadPoolApartmentTask", 0), holder_(holder) {}
    ZTResult run(ZTThread*) override {
      if (!holder_) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
      C_ComPtr<T> p = holder_->get();
      // Nothing fetched: keep the registration rather than lose the pointer.
      if (!p) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
      holder_->release();
      const ZTResult r = holder_->put(p.get());
      return r.isError() ? ztResultAt(r, ZT_HERE) : r;
    }

   private:
    C_GIT_ComPtr* holder_;
  };

 private:
  pal::IGlobalInterfaceTable* git_ = nullptr;
  uint32_t cookie_ = 0;
};

template <class T>
ZTResult C_GIT_ComPtr<T>::moveIntoThreadPoolApartment() {
  const std::shared_ptr<ZTGlobalThreadPool> pool = ZTGlobalThreadPool::getInstance();
  if (!pool) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  auto task = std::make_shared<MoveIntoThreadPoolApartmentTask>(this);
  ZTResult r = pool->addTask(task);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = task->wait(-1);  // no time limit
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return task->result();
}
