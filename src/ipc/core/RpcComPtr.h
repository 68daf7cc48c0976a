// C_ComPtr: holds one reference to a component-object interface T and gives it back through
// safeRelease, so that a peer that died or misbehaves while releasing cannot take this process
// down. Used on the thread (apartment) that filled it.
#pragma once

#include "ipc/core/RpcComInterface.h"
#include "pal/objcall/PalUnknown.h"

// Calls Release inside an exception guard. An exception is reported through the runtime's crash
// dump (a report thread, waited for at most a minute) and then swallowed.
void safeRelease(pal::IUnknown* object);

template <class T>
class C_ComPtr {
 public:
  C_ComPtr() = default;
  C_ComPtr(C_ComPtr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  C_ComPtr& operator=(C_ComPtr&& other) noexcept {
    if (this != &other) {
      T* p = other.p_;
      other.p_ = nullptr;
      attach(p);
    }
    return *this;
  }
  C_ComPtr(const C_ComPtr&) = delete;
  C_ComPtr& operator=(const C_ComPtr&) = delete;
  virtual ~C_ComPtr() { attach(nullptr); }

  // Adds a reference to `p` and gives back the one held.
  void assign(T* p) {
    if (p) p->AddRef();
    attach(p);
  }
  // Takes over the caller's reference to `p` and gives back the one held.
  void attach(T* p) {
    T* old = p_;
    p_ = p;
    if (old) safeRelease(old);
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};
