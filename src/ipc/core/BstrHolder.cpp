#include "ipc/core/BstrHolder.h"

#include "runtime/core/ZTAllocator.h"

namespace {
BstrHolder::FreeFunction gFree = &pal::sysFreeString;
}  // namespace

BstrHolder::BstrHolder(const char16_t* text, bool wipe) : bstr_(pal::sysAllocString(text)), wipe_(wipe) {}

void BstrHolder::release() {
  pal::BSTR s = bstr_;
  bstr_ = nullptr;
  if (!s) return;
  if (wipe_) ztSecureZero(s, pal::sysStringByteLen(s));
  gFree(s);
}

pal::BSTR* BstrHolder::out() {
  release();
  return &bstr_;
}

BstrHolder::FreeFunction BstrHolder::setFreeFunction(FreeFunction free) {
  const FreeFunction old = gFree;
  gFree = free ? free : &pal::sysFreeString;
  return old;
}
